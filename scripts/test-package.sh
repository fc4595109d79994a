#!/usr/bin/env bash
# Makes the .deb of a built tree with cpack (dependencies from
# dpkg-shlibdeps) in a temporary folder and runs lintian on it: any error
# fails. Run by CTest: test-package.sh BUILD_DIR.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/*.deb)
dpkg-deb -f "$deb" Depends | tee "$tmp/depends"
grep -q "libc6" "$tmp/depends" || { echo "FAIL: no shared-library dependencies"; exit 1; }
dpkg-deb -c "$deb" >"$tmp/contents"
for f in usr/bin/lumreport usr/include/lumreport/lumreport.h usr/share/man/man1/lumreport.1.gz \
         usr/share/bash-completion/completions/lumreport \
         usr/share/lumreport/lumreport-design.schema.json lumreportConfig.cmake lumreport.pc; do
  grep -q "$f" "$tmp/contents" || { echo "FAIL: $f is not in the package"; exit 1; }
done
lintian --no-tag-display-limit "$deb" | tee "$tmp/lintian" || true
if grep -q "^E:" "$tmp/lintian"; then
  echo "FAIL: lintian reports errors"
  exit 1
fi
echo "package: $(basename "$deb"), no lintian errors"
