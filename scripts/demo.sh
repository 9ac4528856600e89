#!/usr/bin/env bash
# The demo: builds the program, puts it into demo-run/ with a Backup.ini that holds the job
# "Demo", runs that job unattended by name and prints its run log and protocol line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
demo="$root/demo-run"
rm -rf "$demo"
mkdir -p "$demo/unc" "$demo/db"
cp "$root/build/src/app/datensicherung" "$demo/"
# A stand-in for a restored database and the live one it replaces.
printf 'live database\n' > "$demo/db/Firma.gdb"
printf 'restored database\n' > "$demo/db/Firma_NEU.GDB"
sed -e "s|@DEMO@|$demo|g" "$root/examples/demo/Backup.ini" > "$demo/Backup.ini"
echo "== run log"
status=0
(cd "$demo" && LC_ALL=de_DE.UTF-8 ./datensicherung Demo) || status=$?
echo "== protocol (BackUp.Pro)"
cat "$demo/BackUp.Pro" 2>/dev/null || echo "(none)"
echo "== exit code $status"
exit $status
