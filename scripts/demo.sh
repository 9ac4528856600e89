#!/usr/bin/env bash
# The demo: builds the program (only it), puts it into demo-run/ with a small example database
# (made with the embedded Firebird engine, no server needed) and a Backup.ini holding the job "Demo"
# ("Sichern=3,4,5" over LOCAL: backup, test restore into Firma_NEU.GDB, zip with a time stamp
# and a comment), runs that job unattended by name, then prints the run log, the protocol line
# and the archive's listing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
# The program alone: the test and benchmark programs are scripts/test.sh's.
DS_BUILD_TARGET=datensicherung bash "$root/scripts/build.sh"
demo="$root/demo-run"
rm -rf "$demo"
mkdir -p "$demo/db" "$demo/archiv"
cp "$root/build/src/app/datensicherung" "$demo/"
bash "$root/scripts/make-demo-db.sh" "$demo/db/Firma.gdb"
sed -e "s|@DEMO@|$demo|g" "$root/examples/demo/Backup.ini" > "$demo/Backup.ini"
echo "== run log"
status=0
(cd "$demo" && LC_ALL=de_DE.UTF-8 ./datensicherung Demo) || status=$?
echo "== protocol (BackUp.Pro)"
{ iconv -f CP1252 -t UTF-8 "$demo/BackUp.Pro" 2>/dev/null || echo "(none)"; }
echo "== archive"
for archive in "$demo"/archiv/*.zip; do
  [ -e "$archive" ] && unzip -l "$archive"
done
echo "== exit code $status"
exit $status
