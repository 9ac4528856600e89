#!/usr/bin/env bash
# The backup step (3) and the restore step (4) against gbak, LOCAL protocol (the embedded
# engine, which runs inside both processes): the whole program started with a job's name
# against "gbak -b -v -se service_mgr" and "gbak -c -rep -p 4096 -v -se service_mgr" (and the
# restore also against that gbak followed by a count of the restored table, the check the
# program makes after every restore), in
# interleaved pairs (the order alternating from pair to pair), then the medians of the pair
# ratios (program / gbak) of wall-clock time and of processor time (user + system of the whole
# process, all its threads). With CALLGRIND=1 it also counts both sides' instructions with
# callgrind on a smaller database (CALLGRIND_ROWS, default 200,000 rows): a figure that does not
# depend on the machine's load. CALLGRIND_OUT=<folder> keeps the callgrind files there.
# Usage: [RUNS=5] [ONLY=restore] [CALLGRIND=1] [PROG=<program>] bench/dbsteps.sh [rows]   (default 2,000,000 rows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-2000000}
runs=${RUNS:-5}
prog=${PROG:-$root/build/src/app/datensicherung} # PROG: another build of the program
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
export ISC_USER=${ISC_USER:-SYSDBA}
mkdir -p "$work/db" "$work/gbak" "$work/home" "$work/unc"

source "$root/bench/buchung.sh"
make_database() { # file rows
    isql-fb -q -user "$ISC_USER" <<SQL
CREATE DATABASE '$1' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
$(buchung_sql "$2" 'CREATE INDEX BUCHUNG_KONTO ON BUCHUNG (KONTO);')
SQL
}

# The program reads Backup.ini from DATENSICHERUNG_HOME. Fields of a job line: Art, Protocol,
# Servername, Datenpfad, Zielpfad, UNCPfad, ... The backup file is <database stem>.GBK beside
# the database, the restore writes <stem>_NEU.GDB there.
write_jobs() { # database
    {
        printf 'JOB_Sichern=3~LOCAL~~%s~~%s~~~~~~~~~~~~~~~\r\n' "$1" "$work/unc"
        printf 'JOB_Rueck=4~LOCAL~~%s~~%s~~~~~~~~~~~~~~~\r\n' "$1" "$work/unc"
    } >"$work/home/Backup.ini"
}
export DATENSICHERUNG_HOME="$work/home"

source "$root/bench/timing.sh"

db="$work/db/Bench.gdb"
gbk="$work/db/Bench.GBK"
keep="$work/Keep.GBK"
# The sides of each comparison. gbak with the embedded engine sometimes crashes at its exit
# after its work is done, so its result is judged by the file it wrote.
gbak_backup() { rm -f "$work/gbak/Bench.GBK"; gbak -b -v -se service_mgr "$db" "$work/gbak/Bench.GBK" || test -s "$work/gbak/Bench.GBK"; }
prog_backup() { rm -f "$gbk"; "$prog" Sichern && test -s "$gbk"; }
gbak_restore() { rm -f "$work/gbak/Bench_NEU.GDB"; gbak -c -rep -p 4096 -v -se service_mgr "$keep" "$work/gbak/Bench_NEU.GDB" || test -s "$work/gbak/Bench_NEU.GDB"; }
prog_restore() { rm -f "$work/db/Bench_NEU.GDB"; "$prog" Rueck && test -s "$work/db/Bench_NEU.GDB"; }
# gbak followed by what the program's check of a restored database does: a count(*) of every
# user table (the bench database has one), here with isql over the embedded engine.
gbak_restore_counted() {
    gbak_restore && echo 'select count(*) from BUCHUNG;' | isql-fb -q "$work/gbak/Bench_NEU.GDB" >/dev/null
}
put_backup_back() { cp "$keep" "$gbk"; }
export -f gbak_backup prog_backup gbak_restore gbak_restore_counted prog_restore
export work db gbk keep prog

# pairs NAME ANCHOR PROGRAM [PREPARE]: interleaved runs, then the medians of the pair ratios.
pairs() {
    local name=$1 anchor=$2 program=$3 prepare=${4:-true} a p walls=() cpus=()
    for ((i = 1; i <= runs; i++)); do
        $prepare
        if ((i % 2)); then
            a=$(measure bash -c "$anchor")
            $prepare
            p=$(measure bash -c "$program")
        else
            p=$(measure bash -c "$program")
            $prepare
            a=$(measure bash -c "$anchor")
        fi
        read -r pw pc <<<"$p"
        read -r aw ac <<<"$a"
        walls+=("$(echo "$pw / $aw" | bc -l)")
        cpus+=("$(echo "$pc / $ac" | bc -l)")
        printf '%s run %d: program %.2f s wall, %.2f s cpu; gbak %.2f s wall, %.2f s cpu (load %s)\n' \
            "$name" "$i" "$pw" "$pc" "$aw" "$ac" "$(cut -d' ' -f1 /proc/loadavg)"
    done
    printf '%s, medians of the pair ratios: wall %.3f, cpu %.3f (%d cores)\n' "$name" \
        "$(printf '%s\n' "${walls[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)" "$(nproc)"
}

# Instructions of one command, all its threads (callgrind).
count() { # name command...
    local name=$1 out=/dev/null
    shift
    if [[ -n ${CALLGRIND_OUT:-} ]]; then
        mkdir -p "$CALLGRIND_OUT"
        out="$CALLGRIND_OUT/callgrind.$name"
    fi
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>&1 >/dev/null |
        sed -n 's/.*refs: *//p' | tr -d ,
}

setup() { # rows
    rm -f "$db" "$gbk" "$keep"
    echo "== building a database of $1 rows (embedded engine)"
    make_database "$db" "$1"
    (gbak -b -se service_mgr "$db" "$keep" || :) 2>/dev/null
    test -s "$keep"
    write_jobs "$db"
    printf 'database: %d MB, backup file: %d MB, %d cores\n' "$(($(stat -c %s "$db") / 1048576))" \
        "$(($(stat -c %s "$keep") / 1048576))" "$(nproc)"
}

setup "$rows"
if [[ ${ONLY:-} != restore ]]; then
    echo "== backup: program by job name against gbak -b -v -se service_mgr"
    pairs backup gbak_backup prog_backup
fi
echo "== restore: program by job name against gbak -c -rep -p 4096 -v -se service_mgr"
pairs restore gbak_restore prog_restore put_backup_back
echo "== restore: program by job name against gbak -c ... followed by a count of the restored table"
pairs restore+count gbak_restore_counted prog_restore put_backup_back

if [[ -n ${CALLGRIND:-} ]]; then
    setup "${CALLGRIND_ROWS:-200000}"
    rm -f "$work/gbak/Bench.GBK" "$gbk"
    ib=$(count backup.gbak gbak -b -v -se service_mgr "$db" "$work/gbak/Bench.GBK")
    pb=$(count backup.program "$prog" Sichern)
    put_backup_back
    rm -f "$work/gbak/Bench_NEU.GDB" "$work/db/Bench_NEU.GDB"
    ir=$(count restore.gbak gbak -c -rep -p 4096 -v -se service_mgr "$keep" "$work/gbak/Bench_NEU.GDB")
    ic=$(echo 'select count(*) from BUCHUNG;' | count restore.count isql-fb -q "$work/gbak/Bench_NEU.GDB")
    pr=$(count restore.program "$prog" Rueck)
    printf 'instructions, backup: program %d, gbak %d, ratio %.4f\n' "$pb" "$ib" "$(echo "$pb / $ib" | bc -l)"
    printf 'instructions, restore: program %d, gbak %d, ratio %.4f\n' "$pr" "$ir" "$(echo "$pr / $ir" | bc -l)"
    printf 'instructions, restore: program %d, gbak and a count %d, ratio %.4f\n' "$pr" "$((ir + ic))" \
        "$(echo "$pr / ($ir + $ic)" | bc -l)"
fi
