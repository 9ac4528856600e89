#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the test services on loopback,
# runs every test, and stops the services again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DS_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
state="$build/services"
trap 'bash "$root/scripts/services.sh" stop "$state"' EXIT
bash "$root/scripts/services.sh" start "$state"
set -a
# shellcheck disable=SC1091
source "$state/env"
set +a
cd "$build"
ctest --output-on-failure --timeout 600 "$@"
