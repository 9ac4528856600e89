#!/usr/bin/env bash
# Kills the program at random moments of a run "3,4,7" (backup, restore, replace) against a
# private server and checks after every kill that the live database is there and whole: its
# header says online, the server opens it, and it holds every row. Every fifth run is left to
# finish. Usage: bench/killrun.sh [kills] [rows]   (default 60 kills, 200,000 rows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-60}
rows=${2:-200000}
prog="$root/build/src/app/datensicherung"
source "$root/bench/privateserver.sh"
export QT_QPA_PLATFORM=offscreen
db="$DS_FB_DATA/Kill.gdb"

isql-fb -q -user "$ISC_USER" -password "$ISC_PASSWORD" <<SQL
CREATE DATABASE '$server:$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE BUCHUNG (ID INTEGER NOT NULL PRIMARY KEY, BETRAG NUMERIC(15,2), TEXT VARCHAR(60));
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $rows) DO BEGIN
    INSERT INTO BUCHUNG VALUES (:I, :I * 1.25, 'Buchungstext Nummer ' || :I);
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
mkdir -p "$work/unc"
cp "$prog" "$work/"
printf 'JOB_Kill=3,4,7~TCP~%s~%s~~%s~~~~~~~~~~~~~~~~\r\n' "$server" "$db" "$work/unc" > "$work/Backup.ini"

# Header of the live file: "online", "shutdown" or "no database" (no engine involved).
header() {
  python3 - "$1" <<'PY'
import struct, sys
try:
    b = open(sys.argv[1], 'rb').read(44)
except OSError:
    print('missing'); sys.exit()
if len(b) < 44 or b[0] != 1:
    print('no database'); sys.exit()
print('shutdown' if struct.unpack_from('<H', b, 42)[0] & 0x1080 else 'online')
PY
}
count() {
  echo "SELECT 'ROWS=' || COUNT(*) FROM BUCHUNG;" |
    isql-fb -q -user "$ISC_USER" -password "$ISC_PASSWORD" "$server:$db" 2>&1 | sed -n 's/.*ROWS=\([0-9]*\).*/\1/p'
}

# One whole run first: how long it takes sets the range of the kill moments.
start=$(date +%s%N)
(cd "$work" && ./datensicherung Kill >/dev/null 2>&1) || { echo "the first run failed"; exit 1; }
full_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "whole run: $full_ms ms"

killed=0 finished=0 failed_runs=0 bad=0 runs=0
declare -A stage_after=()
while [ "$killed" -lt "$kills" ]; do
  runs=$((runs + 1))
  (cd "$work" && exec ./datensicherung Kill >/dev/null 2>&1) &
  pid=$!
  if [ $((runs % 5)) -eq 0 ]; then
    if wait "$pid"; then finished=$((finished + 1)); else failed_runs=$((failed_runs + 1)); fi
  else
    delay_ms=$(( RANDOM % (full_ms + 200) ))
    sleep "$(awk -v m="$delay_ms" 'BEGIN { printf "%.3f", m / 1000 }')"
    if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
    wait "$pid" 2>/dev/null || true
  fi
  # What the kill left beside the live file.
  left=""
  [ -e "${db%.*}.GBK" ] && left="${left}GBK "
  [ -e "${db%.*}_NEU.GDB" ] && left="${left}NEU "
  [ -e "${db%.*}_ALT.GDB" ] && left="${left}ALT"
  stage_after["${left:-none}"]=$(( ${stage_after["${left:-none}"]:-0} + 1 ))
  h=$(header "$db")
  n=$(count || true)
  if [ "$h" != online ] || [ "$n" != "$rows" ]; then
    bad=$((bad + 1))
    echo "run $runs: live database $h, rows '${n}' (beside it: ${left:-nothing})"
  fi
done
echo "runs: $runs, killed: $killed, finished: $finished, failed: $failed_runs, live database missing or damaged after: $bad"
for k in "${!stage_after[@]}"; do echo "  files beside the live one afterwards [$k]: ${stage_after[$k]}"; done
