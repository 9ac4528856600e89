# Sourced by the benchmark scripts that compare two commands in interleaved pairs. Needs $work,
# a scratch folder; both functions below write into it.

# One run of a command: "wall cpu" in seconds (cpu: user + system of all its processes and
# threads). Its standard error stays in $work/err for the caller to read.
measure() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  awk 'END {print $1, $2 + $3}' "$work/time"
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
