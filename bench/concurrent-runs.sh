#!/usr/bin/env bash
# Two unattended runs of two jobs started at the same moment, ROUNDS times, over a protocol file
# of 400 long lines: counts the rounds in which a run's protocol line was lost.
# Usage: bench/concurrent-runs.sh [PROGRAM] [ROUNDS]   (default: build/src/app/datensicherung, 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/src/app/datensicherung}
rounds=${2:-30}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/datensicherung"
mkdir "$dir/unc"
tildes=$(printf '~%.0s' $(seq 16))
printf 'JOB_Eins=~LOCAL~~%s/x.gdb~~%s/unc%s\r\nJOB_Zwei=~LOCAL~~%s/x.gdb~~%s/unc%s\r\n' \
  "$dir" "$dir" "$tildes" "$dir" "$dir" "$tildes" > "$dir/Backup.ini"
filler=$(head -c 2000 /dev/zero | tr '\0' x)
for i in $(seq 400); do printf 'Alt_01.01.2004_10:00:%s=%s~\r\n' "$i" "$filler"; done > "$dir/BackUp.Pro"
lostRounds=0
lostLines=0
expected=0
cd "$dir"
for r in $(seq "$rounds"); do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./datensicherung Eins >/dev/null 2>&1 &
  one=$!
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./datensicherung Zwei >/dev/null 2>&1 &
  two=$!
  wait "$one" "$two" || true
  expected=$((expected + 2))
  have=$(grep -c -E '^(Eins|Zwei)_' BackUp.Pro || true)
  if [ "$have" -lt "$expected" ]; then
    lostRounds=$((lostRounds + 1))
    lostLines=$((lostLines + expected - have))
    expected=$have
  fi
done
echo "$rounds rounds of two concurrent runs: $lostRounds rounds lost lines ($lostLines lines lost)"
