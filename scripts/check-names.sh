#!/usr/bin/env bash
# Checks the naming of data members with clang-tidy (readability-identifier-naming, see .clang-tidy): the
# C++ files changed against main (committed, staged or not), or every file of the build with --all.
# Needs a configured and built tree (compile_commands.json, and the generated moc files some sources include).
# Usage: scripts/check-names.sh [--all] [--fix] [BUILD_DIR]   (default build dir: build; JOBS=N, default 2)
# --fix renames in place (clang-tidy's fixes, merged with clang-apply-replacements) instead of failing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
all=""
fix=""
build=build
for arg in "$@"; do
  case $arg in
    --all) all=1 ;;
    --fix) fix=1 ;;
    -*) echo "usage: scripts/check-names.sh [--all] [--fix] [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
database=$build/compile_commands.json
[[ -f $database ]] || { echo "no $database: configure and build first" >&2; exit 2; }

# The translation units of the compilation database under the source folders (not the generated ones).
mapfile -t units < <(python3 - "$database" "$root" <<'PY'
import json, sys
database, root = sys.argv[1], sys.argv[2]
folders = ("src/", "libs/", "tests/", "bench/", "tools/", "fuzz/")
for entry in json.load(open(database)):
    path = entry["file"]
    if path.startswith(root + "/") and path[len(root) + 1:].startswith(folders):
        print(path)
PY
)

if [[ -z $all ]]; then
  # Changed files against main; a changed header brings in the units that name it.
  base=$(git merge-base HEAD main 2>/dev/null || echo HEAD)
  mapfile -t changed < <({ git diff --name-only --diff-filter=d "$base"; git ls-files --others --exclude-standard; } |
    grep -E '\.(h|cpp)$' | sort -u)
  selected=()
  for unit in "${units[@]}"; do
    relative=${unit#"$root"/}
    for file in "${changed[@]}"; do
      if [[ $file == "$relative" ]] || { [[ $file == *.h ]] && grep -qF "$(basename "$file")" "$unit"; }; then
        selected+=("$unit")
        break
      fi
    done
  done
  units=("${selected[@]}")
fi
if ((${#units[@]} == 0)); then
  echo "check-names: no C++ files to check"
  exit 0
fi

# Each unit is given as an exact path (run-clang-tidy reads its arguments as patterns).
patterns=()
for unit in "${units[@]}"; do
  patterns+=("^$(printf '%s' "$unit" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$")
done
args=(-p "$build" -quiet -j "${JOBS:-2}")
[[ -n $fix ]] && args+=(-fix)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy "${args[@]}" "${patterns[@]}" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?
# Only the findings, once each (a header's finding comes from every unit that includes it).
grep -E '^/.*: (warning|error): ' "$log" | sort -u || true
if [[ -n $fix ]]; then
  # Longer names can push a line past the column limit: the changed files go through clang-format.
  git diff --name-only -z -- '*.cpp' '*.h' | xargs -0 -r clang-format -i
fi
if ((status != 0)) && [[ -z $fix ]]; then
  grep -qE '^/.*: (warning|error): ' "$log" || tail -n 20 "$log"
  echo "check-names: ${#units[@]} files checked, names to fix (scripts/check-names.sh --fix renames them)" >&2
  exit 1
fi
echo "check-names: ${#units[@]} files checked"
