#!/usr/bin/env bash
# The main job: builds the program and runs the button's report headless in
# the repository root (reads data/test.dbf and data/test.json, fonts from
# fonts/, writes lumreport.pdf there) and says where the PDF file is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target lumreport
if [ $# -gt 0 ]; then
  exec build/dev/cli/lumreport "$@"
fi
out=$(build/dev/cli/lumreport)
printf '%s\n' "$out"
# The program names no file; it writes <program name>.pdf in the current directory.
if grep -qx "File created." <<<"$out"; then
  echo "PDF file: $PWD/lumreport.pdf"
fi
