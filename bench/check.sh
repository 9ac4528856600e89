#!/usr/bin/env bash
# "datensicherung --check" against a full journal (10,000 lines, 30 run-log lines each):
# the job that ran last, a job whose every run failed (the whole journal parsed), a job that
# never ran (the whole journal searched).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/build/src/app/datensicherung" "$work/"
python3 - "$work" <<'PY'
import json, sys
from datetime import datetime, timedelta, timezone
work = sys.argv[1]
with open(f"{work}/Backup.ini", "wb") as f:
    for i in range(100):
        f.write((f"JOB_Job{i:02d}=Sichern=3,4,5~TCP~db~/srv/db/f{i}.gdb~/srv/zip/f{i}.zip~/srv/unc~"
                 + "~" * 15 + "\r\n").encode("cp1252"))
    f.write(("JOB_Fehler=" + "~" * 21 + "\r\n").encode("cp1252"))
    f.write(("JOB_Nie=" + "~" * 21 + "\r\n").encode("cp1252"))
now = datetime.now(timezone.utc)
with open(f"{work}/Datensicherung.journal", "w", encoding="utf-8", newline="") as f:
    for n in range(10000):
        end = now - timedelta(minutes=10000 - n)
        job = "Fehler" if n % 2 else f"Job{n % 100:02d}"
        entry = {"archive": {"bytes": 734003200, "path": f"/srv/zip/f_{n}.zip"},
                 "end": end.isoformat(timespec="seconds"),
                 "exit_code": 1 if job == "Fehler" else 0,
                 "job": job,
                 "log": [f"02:{s:02d}:05 Zeile {s} des Laufs mit etwas Text" for s in range(30)],
                 "result": "fehler" if job == "Fehler" else "ok",
                 "start": (end - timedelta(seconds=300)).isoformat(timespec="seconds"),
                 "steps": [3, 4, 5]}
        f.write(json.dumps(entry, separators=(",", ":"), ensure_ascii=False) + "\r\n")
PY
bin="$work/datensicherung"
ls -l "$work/Datensicherung.journal"
for job in Job98 Fehler Nie; do "$bin" --check "$job" || true; done
hyperfine --warmup 3 --runs 20 -N -i --export-markdown "$work/result.md" \
  -n "last run of the job at the end" "$bin --check Job98" \
  -n "every run failed (all 5,000 parsed)" "$bin --check Fehler" \
  -n "never ran (10,000 lines searched)" "$bin --check Nie" \
  -n "program start alone (version)" "$bin --version"
cat "$work/result.md"
# The machine is shared: CPU time (user + system, the mean of 20 runs) and the instructions
# counted by callgrind do not depend on what else it is doing.
for job in Job98 Fehler Nie; do
  python3 - "$bin" "$job" <<'PY'
import os, subprocess, sys, time
runs = 20
total = 0.0
for _ in range(runs):
    before = os.times()
    subprocess.run([sys.argv[1], "--check", sys.argv[2]], stdout=subprocess.DEVNULL)
    after = os.times()
    total += (after.children_user - before.children_user) + (after.children_system - before.children_system)
print(f"cpu time --check {sys.argv[2]}: {total / runs * 1000:.0f} ms")
PY
done
if command -v valgrind >/dev/null; then
  for args in "--check Job98" "--check Fehler" "--check Nie" "--version"; do
    n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" $args 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p')
    echo "instructions $args: $n"
  done
fi
