#!/usr/bin/env bash
# The main job: builds the program and runs the button's report headless in
# the repository root (reads data/test.dbf and data/test.json, fonts from
# fonts/, writes the PDF file).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target lumreport
exec build/dev/cli/lumreport "$@"
