#!/usr/bin/env bash
# The print step over the demo database (embedded engine): the customer list over 10 000,
# 20 000 and 50 000 rows and the grouped invoice example over 10 000 and 50 000 positions,
# plain and with computed expressions (examples/rechnungen-netto.frf):
# prepare, PDF and CSV export, the whole step, and the prepared report's memory per row.
# Then the time of the engine test that writes 36 RTF pages and has LibreOffice convert them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bench/report_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench() { # rows [grouped]
  local dir="$work/$1${2:-}"
  mkdir -p "$dir"
  bash "$root/scripts/make-demo-db.sh" "$dir/Demo.gdb" >/dev/null
  "$bin" "$dir/Demo.gdb" "$1" "$dir" ${2:+"$2"}
}
for rows in 10000 20000 50000; do bench "$rows"; done
for rows in 10000 50000; do bench "$rows" grouped; done
for rows in 10000 50000; do bench "$rows" expressions; done
if command -v soffice >/dev/null; then
  # 36 RTF pages of the engine (the test's customer list of 1 600 rows), opened (converted to
  # PDF) by LibreOffice headless with a fresh profile.
  kept=$(cd "$root/build" && DS_KEEP_OUTPUT=1 QT_QPA_PLATFORM=offscreen \
    tests/platform/reportengine/test_reportengine rtfOpensInLibreOffice 2>&1 |
    sed -n 's/.*output in "\(.*\)".*/\1/p')
  /usr/bin/time -f "rtf: 36 pages through LibreOffice: wall %e s, cpu %U s user + %S s system" \
    soffice --headless --norestore "-env:UserInstallation=file://$work/lo" \
    --convert-to pdf --outdir "$work" "$kept/gross.rtf" >/dev/null
  pdfinfo "$work/gross.pdf" | grep Pages
  rm -rf "$kept"
fi
