#!/usr/bin/env bash
# The backup step (3) and the restore step (4) of the program against gbak on the same
# database in the same run, over TCP (private server) and LOCAL (embedded engine), with the
# program's peak memory. Usage: bench/firebird.sh [rows]   (default 3,000,000 rows, ~300 MB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-3000000}
prog="$root/build/src/app/datensicherung"
source "$root/bench/privateserver.sh"
db="$DS_FB_DATA/Bench.gdb"

echo "== building a database of $rows rows"
source "$root/bench/buchung.sh"
isql-fb -q -user "$ISC_USER" -password "$ISC_PASSWORD" <<SQL
CREATE DATABASE '$server:$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
$(buchung_sql "$rows")
SQL
ls -l "$db" | awk '{printf "database: %.0f MB\n", $5/1048576}'

mkdir -p "$work/unc"
cp "$prog" "$work/"
job() { # name art protocol server path
  printf 'JOB_%s=%s~%s~%s~%s~~%s~~~~~~~~~~~~~~~~\r\n' "$1" "$2" "$3" "$4" "$5" "$work/unc"
}
{
  job BackTcp 3 TCP "$server" "$db"
  job RestTcp 4 TCP "$server" "$db"
} > "$work/Backup.ini"
gbk="$DS_FB_DATA/Bench.GBK"
step="$root/build/bench/database_bench"
# The step alone, timed inside the process (no program start and end): three runs.
step_runs() { # backup|restore TCP|LOCAL server database [backup file to put back first]
  for _ in 1 2 3; do
    if [ -n "${5:-}" ]; then cp "$5" "${4%.*}.GBK"; fi
    "$step" "$1" "$2" "$3" "$4"
  done
}

echo "== TCP"
hyperfine --runs 3 --warmup 1 -N --export-markdown "$work/tcp-backup.md" \
  -n "gbak -b -v -se (TCP)" "gbak -b -v -se $server:service_mgr -user $ISC_USER -password $ISC_PASSWORD $db $DS_FB_DATA/Gbak.GBK" \
  -n "program step 3 (TCP)" "$work/datensicherung BackTcp"
/usr/bin/time -f "peak memory, program step 3 (TCP): %M kB" "$work/datensicherung" BackTcp >/dev/null
step_runs backup TCP "$server" "$db"
cp "$gbk" "$DS_FB_DATA/Keep.GBK"
hyperfine --runs 3 --warmup 1 -N --prepare "cp $DS_FB_DATA/Keep.GBK $gbk" --export-markdown "$work/tcp-restore.md" \
  -n "gbak -c -v -se (TCP)" "gbak -rep -p 4096 -v -se $server:service_mgr -user $ISC_USER -password $ISC_PASSWORD $gbk $DS_FB_DATA/Gbak_NEU.GDB" \
  -n "program step 4 (TCP)" "$work/datensicherung RestTcp"
cp "$DS_FB_DATA/Keep.GBK" "$gbk"
/usr/bin/time -f "peak memory, program step 4 (TCP): %M kB" "$work/datensicherung" RestTcp >/dev/null
step_runs restore TCP "$server" "$db" "$DS_FB_DATA/Keep.GBK"

echo "== LOCAL (embedded engine, server stopped)"
local_db="$work/Local.gdb"
cp "$db" "$local_db"
bash "$root/scripts/services/firebird.sh" stop "$state" >/dev/null
{
  job BackLoc 3 LOCAL "" "$local_db"
  job RestLoc 4 LOCAL "" "$local_db"
} > "$work/Backup.ini"
hyperfine --runs 3 --warmup 1 -N --export-markdown "$work/local-backup.md" \
  -n "gbak -b -v -se (LOCAL)" "gbak -b -v -se service_mgr $local_db $work/Gbak.GBK" \
  -n "program step 3 (LOCAL)" "$work/datensicherung BackLoc"
/usr/bin/time -f "peak memory, program step 3 (LOCAL): %M kB" "$work/datensicherung" BackLoc >/dev/null
step_runs backup LOCAL "" "$local_db"
cp "$work/Local.GBK" "$work/Keep.GBK"
# The embedded engine sometimes crashes gbak at its exit, after the restore is done: -i.
hyperfine --runs 3 --warmup 1 -N -i --prepare "cp $work/Keep.GBK $work/Local.GBK" --export-markdown "$work/local-restore.md" \
  -n "gbak -c -v -se (LOCAL)" "gbak -rep -p 4096 -v -se service_mgr $work/Keep.GBK $work/Gbak_NEU.GDB" \
  -n "program step 4 (LOCAL)" "$work/datensicherung RestLoc"
cp "$work/Keep.GBK" "$work/Local.GBK"
/usr/bin/time -f "peak memory, program step 4 (LOCAL): %M kB" "$work/datensicherung" RestLoc >/dev/null
step_runs restore LOCAL "" "$local_db" "$work/Keep.GBK"
cat "$work"/*.md
