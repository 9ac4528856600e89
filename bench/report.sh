#!/usr/bin/env bash
# The print step over 10 000 and 20 000 customers of the demo database (embedded engine):
# prepare, PDF and CSV export, the whole step, and the prepared report's memory per row.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bench/report_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for rows in 10000 20000; do
  mkdir -p "$work/$rows"
  bash "$root/scripts/make-demo-db.sh" "$work/$rows/Demo.gdb" >/dev/null
  "$bin" "$work/$rows/Demo.gdb" "$rows" "$work/$rows"
  ls -l "$work/$rows"/liste.pdf "$work/$rows"/liste.csv | awk '{print $5, $9}'
done
