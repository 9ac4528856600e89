#!/usr/bin/env bash
# Checks the example units with systemd-analyze verify, for an instance "Nacht" and with
# ExecStart pointing at the given program (the built one). Exit 77 (skipped) without systemd.
set -euo pipefail
program=${1:?Aufruf: verify.sh <Programm>}
command -v systemd-analyze >/dev/null || { echo "systemd-analyze fehlt"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/datensicherung|$program|" "$here/datensicherung@.service" >"$work/datensicherung@Nacht.service"
cp "$here/datensicherung@.timer" "$work/datensicherung@Nacht.timer"
out=$(cd "$work" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify \
  "$work/datensicherung@Nacht.service" "$work/datensicherung@Nacht.timer" 2>&1) || {
  echo "$out"; exit 1; }
# verify reports some problems without failing: any message about our units is one.
if grep -q "datensicherung@" <<<"$out"; then echo "$out"; exit 1; fi
echo "units ok"
