#!/usr/bin/env bash
# Configures and builds the project into build/ (or $DS_BUILD_DIR). DS_CMAKE_ARGS: further
# configure options (e.g. -DDS_SANITIZE=ON); DS_BUILD_TARGET: build only this target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DS_BUILD_DIR:-$root/build}
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${DS_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)" ${DS_BUILD_TARGET:+--target "$DS_BUILD_TARGET"}
