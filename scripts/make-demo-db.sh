#!/usr/bin/env bash
# Creates the demo's example database with the embedded Firebird engine (no server needed):
#   make-demo-db.sh <path.gdb>
# The file must not exist yet. Needs isql-fb (Debian package firebird3.0-utils).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: make-demo-db.sh <path.gdb>}
sql="$root/examples/demo-db.sql"
isql=$(command -v isql-fb || command -v isql || true)
[[ -n $isql ]] || { echo "make-demo-db: isql-fb not found (package firebird3.0-utils)" >&2; exit 1; }
target=$(realpath -m "$target")
if [[ -e $target ]]; then
  echo "make-demo-db: $target exists already; not overwritten" >&2
  exit 1
fi
mkdir -p "$(dirname "$target")"
# Single quotes inside the path would end the SQL string literal: double them.
quoted=${target//\'/\'\'}
quoted_sql=${sql//\'/\'\'}
"$isql" -q -b -ch UTF8 -user SYSDBA <<SQL
SET BAIL ON;
CREATE DATABASE '$quoted' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1252;
INPUT '$quoted_sql';
EXIT;
SQL
echo "make-demo-db: created $target"
