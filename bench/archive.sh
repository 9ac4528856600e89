#!/usr/bin/env bash
# The zip step against Info-ZIP on a real Firebird database file, interleaved run by run:
#   1. the program started with a job's name (step 5 packing the file by its Include mask)
#      against "zip -6";
#   2. the step as the program runs it after a backup, its test of the packed file included
#      (bench/archive_bench zip), against "zip -6" then "unzip -tq";
# then the sizes of the archives, the test alone against "unzip -tq" and the step's peak
# memory. Every comparison prints the median of the pair ratios (program / anchor).
# Usage: bench/archive.sh [rows] [runs]   (default 2,600,000 rows, about 270 MB; 5 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-2600000}
runs=${2:-5}
bin="$root/build/bench/archive_bench"
prog="$root/build/src/app/datensicherung"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/out"
db="$work/src/Firma.gdb"
echo "== building a database of $rows rows (embedded engine)"
isql-fb -q -user SYSDBA <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE BUCHUNG (ID INTEGER NOT NULL PRIMARY KEY, KONTO INTEGER, BETRAG NUMERIC(15,2),
  DATUM DATE, TEXT VARCHAR(60));
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $rows) DO BEGIN
    INSERT INTO BUCHUNG VALUES (:I, MOD(:I, 9973), :I * 1.25,
      DATEADD(MOD(:I, 3650) DAY TO DATE '2000-01-01'), 'Buchungstext Nummer ' || :I);
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
echo "database file: $(($(stat -c %s "$db") / 1048576)) MB, $(nproc) cores"

# The program reads Backup.ini beside itself. Fields: Art, Protocol, Servername, Datenpfad,
# Zielpfad, UNCPfad, ..., Kommentar (14), Include (15), Password, Mandant (17), ...
cp "$prog" "$work/"
fields=(5 "" "" "" "$work/out/Firma.zip" "$work/src" "" "" "" "" "" "" "" "" Firma.gdb "" 0 "" "" "" "")
(IFS='~'; printf 'JOB_Zip=%s\r\n' "${fields[*]}") > "$work/Backup.ini"

source "$root/bench/timing.sh"
# One run of a command: "wall cpu main" in seconds (main: the main thread's processor time
# where the command reports it as archive_bench does, else "-").
measure_with_main() {
  local times main
  times=$(measure "$@")
  main=$(sed -n 's/^cpu: main thread \([0-9.]*\) s.*/\1/p' "$work/err" | tail -1)
  echo "$times ${main:--}"
}
cores=$(nproc)

# pairs NAME ANCHOR PROGRAM: interleaved runs (the order alternating), then the medians of
# three pair ratios: wall-clock time as measured, processor time (all the work done), and
# the program's time on idle cores, estimated as the larger of its main thread's processor
# time and its whole processor time shared out over the cores, against the anchor's
# processor time (the anchors use one thread).
pairs() {
  local name=$1 anchor=$2 program=$3 a p walls=() cpus=() idles=()
  for ((i = 1; i <= runs; i++)); do
    rm -f "$work"/*.zip "$work"/out/*
    if ((i % 2)); then
      a=$(measure_with_main $anchor); rm -f "$work"/*.zip; p=$(measure_with_main $program)
    else
      p=$(measure_with_main $program); rm -f "$work"/out/* "$work"/*.zip; a=$(measure_with_main $anchor)
    fi
    read -r pw pc pm <<<"$p"
    read -r aw ac _ <<<"$a"
    walls+=("$(echo "$pw / $aw" | bc -l)")
    cpus+=("$(echo "$pc / $ac" | bc -l)")
    if [ "$pm" != - ]; then
      idle=$(awk -v c="$pc" -v m="$pm" -v n="$cores" 'BEGIN {e = c / n; print (m > e ? m : e)}')
      idles+=("$(echo "$idle / $ac" | bc -l)")
    fi
    printf '%s run %d: program %.2f s wall, %.2f s cpu (main thread %s s); anchor %.2f s wall, %.2f s cpu\n' \
      "$name" "$i" "$pw" "$pc" "$pm" "$aw" "$ac"
  done
  printf '%s, medians of the pair ratios: wall %.3f, cpu %.3f' "$name" \
    "$(printf '%s\n' "${walls[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)"
  if ((${#idles[@]})); then
    printf ', idle-core estimate %.3f' "$(printf '%s\n' "${idles[@]}" | median)"
  fi
  echo
}
zip_only() { zip -6 -q -j "$work/b.zip" "$db"; }
zip_and_test() { zip -6 -q -j "$work/b.zip" "$db" && unzip -tq "$work/b.zip"; }
program_job() { "$work/datensicherung" Zip && test -s "$work/out/Firma.zip"; }
step_with_test() { "$bin" zip "$work/src" Firma.gdb "$work/a.zip"; }
export -f zip_only zip_and_test program_job step_with_test
export work db bin

echo "== program by job name (zip step) against zip -6"
pairs "job Zip" "bash -c zip_only" "bash -c program_job"
echo "== step with its test against zip -6 then unzip -tq"
pairs "step+test" "bash -c zip_and_test" "bash -c step_with_test"

rm -f "$work"/*.zip
"$bin" zip "$work/src" Firma.gdb "$work/a.zip" >/dev/null
zip -6 -q -j "$work/b.zip" "$db"
a=$(stat -c %s "$work/a.zip")
b=$(stat -c %s "$work/b.zip")
printf 'archive sizes: step %d B, zip -6 %d B, ratio %.4f\n' "$a" "$b" "$(echo "$a / $b" | bc -l)"
hyperfine --runs 3 -N \
  -n "test of the packed file" "$bin test $work/a.zip Firma.gdb" \
  -n "unzip -tq" "unzip -tq $work/b.zip"
rm -f "$work/a.zip"
/usr/bin/time -f "peak memory of the zip step: %M kB" "$bin" zip "$work/src" Firma.gdb "$work/a.zip" >/dev/null
