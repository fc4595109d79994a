#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, then builds examples/embed
# out of tree against it twice (CMake's find_package and the Makefile with
# pkg-config) and runs both programs over the sample tables; also checks the
# installed documents. Run by CTest: test-install.sh BUILD_DIR SOURCE_DIR.
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
libdir=$(dirname "$(find "$prefix" -name liblumreport.a | head -1)")
[ -f "$prefix/include/lumreport/lumreport.h" ] || fail "header not installed"
# The installed header stands alone: it includes nothing of the tree.
! grep -q '#include "' "$prefix/include/lumreport/lumreport.h" || fail "header includes tree headers"
[ -f "$libdir/cmake/lumreport/lumreportConfig.cmake" ] || fail "no lumreportConfig.cmake"
[ -f "$libdir/cmake/lumreport/lumreportConfigVersion.cmake" ] || fail "no version file"
[ -f "$libdir/pkgconfig/lumreport.pc" ] || fail "no lumreport.pc"
[ -x "$prefix/bin/lumreport" ] || fail "program not installed"
"$prefix/bin/lumreport" --version | grep -qx "lumreport [0-9]*\.[0-9]*\.[0-9]*" || fail "--version"
man -l "$prefix/share/man/man1/lumreport.1.gz" 2>/dev/null | grep -q "design check" || fail "man page"
bash -c "source '$prefix/share/bash-completion/completions/lumreport'; complete -p lumreport" \
  | grep -q _lumreport || fail "bash completion"
python3 -c "import json,sys; json.load(open(sys.argv[1]))" \
  "$prefix/share/lumreport/lumreport-design.schema.json" || fail "schema"

data=$src/app/tests/data
run_embed() {  # PROGRAM OUT
  "$1" "$data/orders.json" "$2" Customers="$data/customers.dbf" Orders="$data/orders.dbf" \
    --fonts "$src/fonts" >"$tmp/embed.out"
  grep -q "page(s)" "$tmp/embed.out" || fail "$1: $(cat "$tmp/embed.out")"
  qpdf --check "$2" >/dev/null || fail "$2 is not a sound PDF"
  pdftotext "$2" - | grep -q . || fail "$2 holds no text"
}

# CMake: find_package(lumreport 0.1) and lumreport::lumreport.
cmake -S "$src/examples/embed" -B "$tmp/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tmp/cmake" >/dev/null
run_embed "$tmp/cmake/embed" "$tmp/cmake.pdf"

# pkg-config and the Makefile, built in a folder of its own.
mkdir "$tmp/make"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$tmp/make" -f "$src/examples/embed/Makefile" \
  VPATH="$src/examples/embed" >/dev/null
run_embed "$tmp/make/embed" "$tmp/make.pdf"

# A failure is the one line the command line prints, exit status 1.
if "$tmp/make/embed" "$tmp/none.json" "$tmp/x.pdf" A=b.dbf 2>"$tmp/err"; then fail "no error"; fi
grep -q "^lumreport: .*none.json" "$tmp/err" || fail "error line: $(cat "$tmp/err")"
[ ! -e "$tmp/x.pdf" ] || fail "a failed run left a file"
echo "install, find_package and pkg-config builds: ok"
