#!/usr/bin/env bash
# Checks every tracked C++ file against the repository's .clang-format and
# lists the files that differ (fix one with `clang-format -i FILE`). Outside a
# git checkout it checks the C++ files of the source tree, build trees left out.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
# One pass over batches of files; only when it fails, one file at a time to
# name the files.
if printf '%s\0' "${files[@]}" |
  xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run -Werror >/dev/null 2>&1; then
  echo "Formatting: ${#files[@]} C++ files match .clang-format."
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (${#bad[@]} of ${#files[@]} files):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} C++ files match .clang-format."
