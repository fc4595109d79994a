#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's archive.
# Quick when everything is already installed: apt-get runs only for what is missing.
# Extra package names given as arguments are installed as well.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev nettle-dev nlohmann-json3-dev libsqlite3-dev libpq-dev
  postgresql-15
  qt6-base-dev
  libzint-dev
  libcairo2-dev libfreetype-dev qt6-pdf-dev xvfb xauth librsvg2-bin
  libdeflate-dev
  qpdf poppler-utils mupdf-tools ghostscript python3 python3-fonttools python3-dbf python3-dbfread libharfbuzz-bin
  libharfbuzz-dev libicu-dev fonts-noto-core fonts-noto-cjk
  zbar-tools dmtx-utils zxing-cpp-tools
  clang-format git
  python3-jsonschema lintian dpkg-dev file man-db gzip
  parallel python3-yaml
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
