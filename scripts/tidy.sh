#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the sources under src/ (the build
# directory, default build/, provides compile_commands.json). Non-zero when a check fires.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${DS_BUILD_DIR:-$root/build}}
mapfile -t files < <(cd "$root" && git ls-files 'src/*.cpp' | sed "s|^|$root/|")
exec run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${files[@]}"
