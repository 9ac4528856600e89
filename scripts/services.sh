#!/usr/bin/env bash
# Starts or stops every service the tests need: each scripts/services/<name>.sh takes
# "start STATEDIR" or "stop STATEDIR"; a started service appends KEY=VALUE lines to
# STATEDIR/env, which the test command exports before the tests run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
shopt -s nullglob
services=("$here"/services/*.sh)
case "$action" in
  start)
    : > "$state/env"
    for s in "${services[@]}"; do
      echo "services: starting $(basename "$s" .sh)"
      bash "$s" start "$state"
    done ;;
  stop)
    for ((i=${#services[@]}-1; i>=0; i--)); do
      bash "${services[$i]}" stop "$state" || true
    done ;;
  *) echo "usage: services.sh start|stop STATEDIR" >&2; exit 2 ;;
esac
