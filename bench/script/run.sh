#!/usr/bin/env bash
# The interpreter against Lua 5.4 (Debian package lua5.4) on the same programs, and the cost of a bound run-line
# hook. Build first: cmake --build build --target script_bench
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="$here/../../build/bench/script/script_bench"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for p in count fib string methods stringlist; do
  [ "$("$bin" "$here/$p.pas")" = "$(lua5.4 "$here/$p.lua")" ] || { echo "results differ: $p"; exit 1; }
done
hyperfine --warmup 1 --runs 10 -N --export-markdown "$out/lang.md" --export-json "$out/lang.json" \
  -n "count 10M (script)" "$bin $here/count.pas" -n "count 10M (lua5.4)" "lua5.4 $here/count.lua" \
  -n "fib(27) (script)" "$bin $here/fib.pas" -n "fib(27) (lua5.4)" "lua5.4 $here/fib.lua" \
  -n "1 MB string (script)" "$bin $here/string.pas" -n "1 MB string (lua5.4)" "lua5.4 $here/string.lua" \
  -n "methods (script)" "$bin $here/methods.pas" -n "methods (lua5.4)" "lua5.4 $here/methods.lua" \
  -n "string list (script)" "$bin $here/stringlist.pas" -n "string list (lua5.4)" "lua5.4 $here/stringlist.lua"
hyperfine --warmup 1 --runs 10 -N --export-markdown "$out/hook.md" --export-json "$out/hook.json" \
  -n "count 10M free" "$bin $here/count.pas" -n "count 10M hook" "$bin --hook $here/count.pas" \
  -n "fib(27) free" "$bin $here/fib.pas" -n "fib(27) hook" "$bin --hook $here/fib.pas" \
  -n "methods free" "$bin $here/methods.pas" -n "methods hook" "$bin --hook $here/methods.pas"
cat "$out/lang.md" "$out/hook.md"
# The machine is shared: CPU time in user mode varies less than the wall clock.
python3 - "$out/lang.json" "$out/hook.json" <<'PY'
import json, sys
for f in sys.argv[1:]:
    for r in json.load(open(f))["results"]:
        print(f"{r['command']:24s} user {1000 * r['user']:7.1f} ms  wall median {1000 * r['median']:7.1f} ms")
PY
# Instructions counted by callgrind do not depend on what else the machine is doing.
if command -v valgrind >/dev/null; then
  count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
            sed -n 's/.*Collected : //p'; }
  for p in count fib string methods stringlist; do
    echo "instructions $p: script $(count "$bin" "$here/$p.pas")  lua5.4 $(count lua5.4 "$here/$p.lua")"
  done
  for p in count fib string methods stringlist; do
    echo "instructions $p: free $(count "$bin" "$here/$p.pas")  hook $(count "$bin" --hook "$here/$p.pas")"
  done
fi
