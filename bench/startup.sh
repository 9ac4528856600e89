#!/usr/bin/env bash
# Start-up with 0 and with 1000 jobs (interleaved pairs, hyperfine, callgrind), and the switch
# to "Historie" with a full protocol file. PAIRS: the number of interleaved pairs (default 40).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bench/startup_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/none" "$work/many"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
with open(f"{work}/many/Backup.ini", "wb") as f:
    for i in range(1000):
        fields = ["Sichern=3,4,5", "TCP", "dbserver", f"/srv/db/firma{i}.gdb", f"/srv/zip/f{i}.zip",
                  f"/srv/unc/{i}", "mail.firma.de", "Backup", "backup@firma.de", "admin@firma.de",
                  "chef@firma.de", "", "", f"Job {i}", "", "", "1", "", "", "", ""]
        f.write((f"JOB_Job{i:04d}=" + "".join(v + "~" for v in fields) + "\r\n").encode("cp1252"))
with open(f"{work}/many/BackUp.Pro", "wb") as f:
    for i in range(500):
        body = "".join(f"22:10:{s:02d} Zeile {s} des Laufs~" for s in range(30))
        f.write((f"Job0000_05.03.2004_22:{i % 60:02d}:05=" + body + "\r\n").encode("cp1252"))
PY
"$bin" "$work/none"; "$bin" "$work/many"; "$bin" "$work/many" history
source "$root/bench/timing.sh"
# Interleaved pairs (the order alternating), wall clock in nanoseconds: the median of the pair
# ratios 1,000 jobs / 0 jobs.
ns() { local s e; s=$(date +%s%N); "$bin" "$1" >/dev/null; e=$(date +%s%N); echo $((e - s)); }
ratios=()
for ((i = 1; i <= ${PAIRS:-40}; i++)); do
  if ((i % 2)); then n=$(ns "$work/none"); m=$(ns "$work/many"); else m=$(ns "$work/many"); n=$(ns "$work/none"); fi
  ratios+=("$(echo "$m / $n" | bc -l)")
done
printf 'start-up, 1000 jobs / 0 jobs, median of %d interleaved pair ratios (wall): %.3f (%d cores)\n' \
  "${#ratios[@]}" "$(printf '%s\n' "${ratios[@]}" | median)" "$(nproc)"
hyperfine --warmup 2 --runs 15 -N --export-markdown "$work/result.md" \
  -n "0 jobs" "$bin $work/none" -n "1000 jobs" "$bin $work/many" \
  -n "1000 jobs + Historie (500 lines)" "$bin $work/many history"
cat "$work/result.md"
# Instructions counted by callgrind do not depend on what else the machine is doing.
if command -v valgrind >/dev/null; then
  for case in none many; do
    n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" "$work/$case" 2>&1 |
        sed -n 's/.*Collected : //p')
    echo "instructions $case: $n"
  done
fi
