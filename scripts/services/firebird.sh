#!/usr/bin/env bash
# A private Firebird 3 server for the tests: its own configuration folder, lock folder and
# security database, listening on a free loopback port only. Runs beside any system server.
#   firebird.sh start STATEDIR   starts it and appends DS_FB_* lines to STATEDIR/env
#                                (DS_FB_ALIAS: an alias of its databases.conf for the file
#                                DS_FB_ALIAS_FILE, which the tests create)
#   firebird.sh stop STATEDIR    stops it and removes its folder
set -euo pipefail
action=${1:?start or stop}
state=${2:?state folder}
libdir=/usr/lib/x86_64-linux-gnu/firebird/3.0
[[ -d $libdir ]] || libdir=$(dirname "$(dirname "$(readlink -f /usr/sbin/firebird)")")/lib/firebird/3.0
sqldir=/usr/share/firebird/3.0

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The server runs as the firebird user when we are root (so that folder permissions apply to it
# as they would on a real server), else as ourselves.
as_server=()
if [[ $(id -u) == 0 ]] && id firebird >/dev/null 2>&1; then
  as_server=(setpriv --reuid firebird --regid firebird --init-groups --)
fi

start() {
  mkdir -p "$state"
  local dir port password
  dir=$(mktemp -d /tmp/ds-firebird.XXXXXX)
  chmod 755 "$dir"
  echo "$dir" > "$state/firebird.dir"
  port=$(free_port)
  password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
  mkdir -p "$dir/root/intl" "$dir/lock" "$dir/data" "$dir/log"
  # A real copy: through a link the engine does not find its character sets.
  cp "$libdir/intl/libfbintl.so" "$dir/root/intl/"
  cp "$(readlink -f "$libdir/intl/fbintl.conf")" "$dir/root/intl/fbintl.conf"
  cp "$(readlink -f "$libdir/plugins.conf")" "$dir/root/plugins.conf"
  cp "$libdir/firebird.msg" "$dir/root/" 2>/dev/null || true
  cat > "$dir/root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/root/security3.fdb
UdfAccess = None
CONF
  # An alias as real installations have them; the tests create the file behind it.
  cat > "$dir/root/databases.conf" <<CONF
ds_alias = $dir/data/ds_alias.fdb
CONF
  # The security database, made with the embedded engine under this configuration.
  FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" isql-fb -q <<SQL >/dev/null
create database '$dir/root/security3.fdb';
input '$sqldir/security.sql';
create or alter user SYSDBA password '$password' using plugin Srp;
commit;
exit;
SQL
  if ((${#as_server[@]})); then
    chown -R firebird:firebird "$dir/root" "$dir/lock" "$dir/data" "$dir/log"
  fi
  chmod 770 "$dir/data"
  # A UTF-8 locale, as systemd gives an installed server: the server converts file names to its
  # locale's character set, and without one no path with an umlaut opens.
  env FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_MSG="$dir/root" LANG=C.UTF-8 \
    "${as_server[@]}" /usr/sbin/firebird >"$dir/log/server.out" 2>&1 &
  echo $! > "$state/firebird.pid"
  local i
  for ((i = 0; i < 100; i++)); do
    if fbsvcmgr "127.0.0.1/$port:service_mgr" -user SYSDBA -password "$password" \
         info_server_version >/dev/null 2>&1; then
      {
        echo "DS_FB_HOST=127.0.0.1"
        echo "DS_FB_PORT=$port"
        echo "DS_FB_USER=SYSDBA"
        echo "DS_FB_PASSWORD=$password"
        echo "DS_FB_DATA=$dir/data"
        echo "DS_FB_ALIAS=ds_alias"
        echo "DS_FB_ALIAS_FILE=$dir/data/ds_alias.fdb"
      } >> "$state/env"
      echo "firebird: private server on 127.0.0.1:$port (folder $dir)"
      return 0
    fi
    sleep 0.2
  done
  echo "firebird: the private server did not answer; its output:" >&2
  cat "$dir/log/server.out" >&2 || true
  stop
  return 1
}

stop() {
  if [[ -f $state/firebird.pid ]]; then
    local pid i
    pid=$(cat "$state/firebird.pid")
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      # Gone, or a zombie that nobody reaps (its parent was the start script).
      kill -0 "$pid" 2>/dev/null || break
      [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) == Z ]] && break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$state/firebird.pid"
  fi
  if [[ -f $state/firebird.dir ]]; then
    local dir
    dir=$(cat "$state/firebird.dir")
    [[ $dir == /tmp/ds-firebird.* ]] && rm -rf "$dir"
    rm -f "$state/firebird.dir"
  fi
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: firebird.sh start|stop STATEDIR" >&2; exit 2 ;;
esac
