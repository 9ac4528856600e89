#!/usr/bin/env bash
# SQL export (step 9) against a plain forward-only fetch of the same rows through our DSQL
# layer, and the export's peak memory at 1 and 3 million rows.
#   bench/sqlexport.sh [workdir]        embedded engine (protocol LOCAL), database in workdir
#   DS_FB_PORT=... bench/sqlexport.sh   the same over TCP against the private test server
#                                       (env of scripts/services/firebird.sh; slow: every text
#                                       blob costs round trips)
# Creating the 3-million-row table takes several minutes; an existing one is reused.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bench/sqlexport_bench"
work=${1:-/tmp/sqlexport-bench}
rows=${ROWS:-1000000}
big=${BIG_ROWS:-3000000}
runs=${RUNS:-3}
mkdir -p "$work"
if [[ -n ${DS_FB_PORT:-} ]]; then
  server="${DS_FB_HOST:-127.0.0.1}/$DS_FB_PORT"
  export ISC_USER=${DS_FB_USER:-SYSDBA} ISC_PASSWORD=${DS_FB_PASSWORD:-}
  mkdir -p "$DS_FB_DATA/bench" && chmod 777 "$DS_FB_DATA/bench"
  db="$DS_FB_DATA/bench/big.gdb"
else
  server=-
  db="$work/big.gdb"
fi
[[ -e $db ]] || "$bin" create "$server" "$db" "$big"
out="$work/out"
mkdir -p "$out"
for ((i = 1; i <= runs; i++)); do
  "$bin" fetch "$server" "$db" "$rows"
  "$bin" export "$server" "$db" "$rows" "$out/big.dbf" 2>/dev/null
done | tee "$work/runs.txt"
"$bin" export "$server" "$db" "$big" "$out/big.dbf" 2>/dev/null | tee -a "$work/runs.txt"
ls -l "$out"
python3 - "$work/runs.txt" "$rows" <<'PY'
import statistics, sys
times = {"fetch": [], "export": []}
cpu = {"fetch": [], "export": []}
peak = {}
for line in open(sys.argv[1]):
    mode, n, _, ms, _, _, cpums, _, _, mb, _ = line.split()
    if n == sys.argv[2]:
        times[mode].append(int(ms))
        cpu[mode].append(int(cpums))
    peak[(mode, n)] = max(peak.get((mode, n), 0), float(mb))
for name, d in (("wall-clock", times), ("processor", cpu)):
    f, e = statistics.median(d["fetch"]), statistics.median(d["export"])
    print(f"median {name}: fetch {f:.0f} ms, export {e:.0f} ms, export/fetch {e / f:.2f}")
for (mode, n), mb in sorted(peak.items()):
    print(f"peak {mode} {n} rows: {mb:.1f} MB")
PY
rm -rf "$out"
