#!/usr/bin/env bash
# The SQL export against the plain ISC API fetch of the same rows (bench/fetch_anchor.c):
# a table of 9 columns (integer, smallint, bigint, two doubles, varchar(40), char(10), date,
# timestamp) exported into one dBase table, embedded engine (protocol LOCAL). Interleaved
# pairs, the order alternating, then the medians of the pair ratios (export / fetch) of
# wall-clock and processor time; with CALLGRIND_ROWS set, also both sides' instruction counts
# on that many rows (callgrind; independent of the machine's load).
# Usage: bench/sqlexport_anchor.sh [rows] [runs]   (default 2,000,000 rows, 5 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-2000000}
runs=${2:-5}
anchor="$root/build/bench/fetch_anchor"
bin="$root/build/bench/sqlexport_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ISC_USER=${ISC_USER:-SYSDBA}
db="$work/wide.gdb"
echo "== building a table of $rows rows (embedded engine)"
isql-fb -q -user "$ISC_USER" <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE WIDE (I INTEGER, S SMALLINT, B BIGINT, D1 DOUBLE PRECISION, D2 DOUBLE PRECISION,
  V VARCHAR(40), C CHAR(10), T DATE, TS TIMESTAMP);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $rows) DO BEGIN
    INSERT INTO WIDE VALUES (:I, MOD(:I, 9999), :I * 100003, :I * 1.25, :I / 7.0,
      'Kunde Nr. ' || :I || ' Müller', 'K' || MOD(:I, 9999),
      DATEADD(MOD(:I, 20000) DAY TO DATE '1990-01-01'),
      DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00'));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
select="select I, S, B, D1, D2, V, C, T, TS from WIDE"

source "$root/bench/timing.sh"
walls=() cpus=()
for ((i = 1; i <= runs; i++)); do
  if ((i % 2)); then
    a=$(measure "$anchor" "$db" "$select"); e=$(measure "$bin" export - "$db" 0 "$work/out.dbf" "$select")
  else
    e=$(measure "$bin" export - "$db" 0 "$work/out.dbf" "$select"); a=$(measure "$anchor" "$db" "$select")
  fi
  read -r aw ac <<<"$a"
  read -r ew ec <<<"$e"
  walls+=("$(echo "$ew / $aw" | bc -l)")
  cpus+=("$(echo "$ec / $ac" | bc -l)")
  printf 'run %d: export %.2f s wall, %.2f s cpu; fetch %.2f s wall, %.2f s cpu\n' "$i" "$ew" "$ec" "$aw" "$ac"
done
printf 'export / fetch, medians of the pair ratios: wall %.3f, cpu %.3f (%d cores)\n' \
  "$(printf '%s\n' "${walls[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)" "$(nproc)"
/usr/bin/time -f "peak memory of the export: %M kB" "$bin" export - "$db" 0 "$work/out.dbf" "$select" >/dev/null
/usr/bin/time -f "peak memory of the fetch: %M kB" "$anchor" "$db" "$select" >/dev/null
if [[ -n ${CALLGRIND_ROWS:-} ]]; then
  part="$select where I < $CALLGRIND_ROWS"
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*refs: *//p' | tr -d ,
  }
  ia=$(count "$anchor" "$db" "$part")
  ie=$(count "$bin" export - "$db" 0 "$work/out.dbf" "$part")
  printf 'instructions on %d rows: export %d, fetch %d, ratio %.3f\n' "$CALLGRIND_ROWS" "$ie" "$ia" \
    "$(echo "$ie / $ia" | bc -l)"
fi
