#!/usr/bin/env bash
# Builds the Debian package datensicherung_<version>_amd64.deb with CPack into build/package/
# (or $DS_BUILD_DIR/package) and prints its path. Needs dpkg-dev (dpkg-shlibdeps).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DS_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target datensicherung ds_packaging_files
rm -f "$build"/package/datensicherung_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/package/datensicherung_*.deb
