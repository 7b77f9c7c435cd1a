#!/usr/bin/env bash
# Fails, naming each place, when a C++ source differs from the repository's .clang-format style.
# Fix with: clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find src libs tests bench tools -name node_modules -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
clang-format --dry-run --Werror "${files[@]}"
