#!/usr/bin/env bash
# What the check of the restored database adds to the restore step: a run "3,4" in one process
# (bench/database_bench backup+restore) on a database of 2,000,000 rows in 14 tables, over TCP
# (private server) and LOCAL (embedded engine), three runs each.
# Usage: bench/restorecheck.sh [rows]   (default 2,000,000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-2000000}
source "$root/bench/privateserver.sh"
db="$DS_FB_DATA/Check.gdb"
step="$root/build/bench/database_bench"

echo "== building a database of $rows rows in 14 tables"
{
  echo "CREATE DATABASE '$server:$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;"
  for t in $(seq 1 14); do
    echo "CREATE TABLE T$t (ID INTEGER NOT NULL PRIMARY KEY, KONTO INTEGER, BETRAG NUMERIC(15,2), DATUM DATE, TEXT VARCHAR(60));"
  done
  echo "COMMIT;"
  echo "SET TERM ^;"
  for t in $(seq 1 14); do
    # The first table takes the rest, so that the total is exact.
    n=$((rows / 14)); [ "$t" = 1 ] && n=$((rows - 13 * (rows / 14)))
    echo "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < $n) DO BEGIN INSERT INTO T$t VALUES (:I, MOD(:I, 9973), :I * 1.25, DATEADD(MOD(:I, 3650) DAY TO DATE '2000-01-01'), 'Buchungstext Nummer ' || :I); I = I + 1; END END^"
  done
  echo "SET TERM ;^"
  echo "COMMIT;"
} | isql-fb -q -user "$ISC_USER" -password "$ISC_PASSWORD"
ls -l "$db" | awk '{printf "database: %.0f MB\n", $5/1048576}'

echo "== TCP"
for _ in 1 2 3; do "$step" backup+restore TCP "$server" "$db"; done
echo "== LOCAL (embedded engine, server stopped)"
local_db="$work/Local.gdb"
cp "$db" "$local_db"
bash "$root/scripts/services/firebird.sh" stop "$state" >/dev/null
for _ in 1 2 3; do "$step" backup+restore LOCAL "" "$local_db"; done
