#!/usr/bin/env bash
# Builds the fuzz targets (build-asan, clang) and runs each for SECONDS against its seed corpus and
# dictionary under fuzz/, with no network. Inputs found along the way are kept in
# build-asan/fuzz-runs/<target>/corpus for the next run; a crash, leak, hang (over 2 s) or an input
# asking for over 512 MB in one allocation is saved in build-asan/fuzz-runs/<target>/artifacts and
# fails the run. The process as a whole may grow to 2 GB: the sanitizer keeps freed memory in its
# quarantine and caches, so after a few hundred thousand inputs a target with no leak passes 512 MB.
# Usage: scripts/fuzz.sh SECONDS [target ...]   (FUZZ_JOBS=N runs N targets at a time; default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:?usage: scripts/fuzz.sh SECONDS [target ...]}
shift
parallel=${FUZZ_JOBS:-1}

scripts/configure-checked.sh
cmake --build build-asan --target fuzzers

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/fuzz_*.cpp; do
    name=${source#fuzz/fuzz_}
    targets+=("${name%.cpp}")
  done
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo -E"

run_one() {
  local name=$1 run=$root/build-asan/fuzz-runs/$1
  mkdir -p "$run/corpus" "$run/artifacts"
  local status=0
  # libFuzzer stops itself after SECONDS; the outer bound only catches a target that never ends (status 124).
  $sudo timeout --kill-after=10 $((seconds + 60)) unshare --net -- "$root/build-asan/fuzz/fuzz_$name" \
    -max_total_time="$seconds" -timeout=2 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 -dict="$root/fuzz/dictionaries/$name.dict" \
    -artifact_prefix="$run/artifacts/" "$run/corpus" "$root/fuzz/corpus/$name" >"$run/log" 2>&1 || status=$?
  echo "$status" >"$run/status"
}

for name in "${targets[@]}"; do
  [[ -x build-asan/fuzz/fuzz_$name ]] || { echo "no fuzz target $name" >&2; exit 2; }
done
running=0
for name in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
  echo "fuzzing $name for ${seconds}s"
  run_one "$name" &
  running=$((running + 1))
done
wait

failed=0
printf '%-22s %12s %8s %8s %8s %6s  %s\n' target executions cov ft corpus secs result
for name in "${targets[@]}"; do
  run=build-asan/fuzz-runs/$name
  status=$(cat "$run/status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$run/log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$run/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  result=clean
  if [[ $status != 0 ]]; then
    result="FAILED (exit $status; see $run/log and $run/artifacts)"
    failed=1
  fi
  printf '%-22s %12s %8s %8s %8s %6s  %s\n' "$name" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
    "${corpus:-?}" "${secs:-?}" "$result"
done
if ((failed)); then
  for name in "${targets[@]}"; do
    [[ $(cat "build-asan/fuzz-runs/$name/status") == 0 ]] || { echo "==== $name"; tail -60 "build-asan/fuzz-runs/$name/log"; }
  done
fi
exit $failed
