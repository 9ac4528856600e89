#!/usr/bin/env bash
# The zip step against Info-ZIP "zip -6" and 7-Zip on a real Firebird database file, the test
# against "unzip -tq", and the step's peak memory. Usage: bench/archive.sh [rows] (default
# 4,000,000 rows, about 500 MB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-4000000}
bin="$root/build/bench/archive_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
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
size=$(stat -c %s "$db")
echo "database file: $((size / 1048576)) MB"
hyperfine --runs 3 -N --prepare "rm -f $work/a.zip $work/b.zip $work/c.zip" --export-markdown "$work/zip.md" \
  -n "zip step (level 6, with its test)" "$bin zip $work/src Firma.gdb $work/a.zip" \
  -n "zip -6" "zip -6 -q -j $work/b.zip $db" \
  -n "7z a -tzip -mx=5" "7z a -tzip -mx=5 -bd $work/c.zip $db"
rm -f "$work"/*.zip
"$bin" zip "$work/src" Firma.gdb "$work/a.zip" >/dev/null
zip -6 -q -j "$work/b.zip" "$db"
ls -l "$work"/*.zip | awk '{print $5, $NF}'
hyperfine --runs 5 -N --export-markdown "$work/test.md" \
  -n "test of the packed file" "$bin test $work/a.zip Firma.gdb" \
  -n "unzip -tq" "unzip -tq $work/b.zip"
/usr/bin/time -f "peak memory of the zip step: %M kB" "$bin" zip "$work/src" Firma.gdb "$work/d.zip" >/dev/null
cat "$work"/*.md
