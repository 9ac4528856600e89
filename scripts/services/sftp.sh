#!/usr/bin/env bash
# A private SFTP server for the tests: OpenSSH's sshd on a free loopback port, with a host key
# and a user key generated for it, for the user who runs the tests. Runs beside any system sshd.
#   sftp.sh start STATEDIR   starts it and appends DS_SFTP_* lines to STATEDIR/env
#   sftp.sh stop STATEDIR    stops it and removes its folder
set -euo pipefail
action=${1:?start or stop}
state=${2:?state folder}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start() {
  if [[ ! -x /usr/sbin/sshd ]]; then
    echo "sftp: /usr/sbin/sshd missing (Debian package openssh-server); not started" >&2
    return 0
  fi
  mkdir -p "$state"
  local dir port user
  dir=$(mktemp -d /tmp/ds-sftp.XXXXXX)
  chmod 755 "$dir"
  echo "$dir" > "$state/sftp.dir"
  port=$(free_port)
  user=$(id -un)
  mkdir -p "$dir/files"
  ssh-keygen -q -t ed25519 -N '' -C ds-host -f "$dir/host_ed25519"
  ssh-keygen -q -t ed25519 -N '' -C ds-user -f "$dir/user_ed25519"
  # A second host key: the tests pin it to show that a changed key is refused.
  ssh-keygen -q -t ed25519 -N '' -C ds-other -f "$dir/other_ed25519"
  cp "$dir/user_ed25519.pub" "$dir/authorized_keys"
  chmod 600 "$dir/authorized_keys"
  # The privilege separation folder sshd insists on.
  [[ $(id -u) == 0 ]] && mkdir -p /run/sshd && chmod 755 /run/sshd
  cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $dir/host_ed25519
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
AllowUsers $user
Subsystem sftp internal-sftp
LogLevel ERROR
CONF
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" >"$dir/sshd.log" 2>&1 &
  echo $! > "$state/sftp.pid"
  local i
  for ((i = 0; i < 100; i++)); do
    if ssh-keyscan -p "$port" -t ed25519 127.0.0.1 >/dev/null 2>&1; then
      {
        echo "DS_SFTP_HOST=127.0.0.1"
        echo "DS_SFTP_PORT=$port"
        echo "DS_SFTP_USER=$user"
        echo "DS_SFTP_KEY=$dir/user_ed25519"
        echo "DS_SFTP_ROOT=$dir/files"
        echo "DS_SFTP_HOST_KEY=$dir/host_ed25519.pub"
        echo "DS_SFTP_OTHER_HOST_KEY=$dir/other_ed25519.pub"
      } >> "$state/env"
      echo "sftp: private sshd on 127.0.0.1:$port (folder $dir)"
      return 0
    fi
    sleep 0.1
  done
  echo "sftp: the private sshd did not answer; its output:" >&2
  cat "$dir/sshd.log" >&2 || true
  stop
  return 1
}

stop() {
  if [[ -f $state/sftp.pid ]]; then
    local pid i
    pid=$(cat "$state/sftp.pid")
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) == Z ]] && break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$state/sftp.pid"
  fi
  if [[ -f $state/sftp.dir ]]; then
    local dir
    dir=$(cat "$state/sftp.dir")
    [[ $dir == /tmp/ds-sftp.* ]] && rm -rf "$dir"
    rm -f "$state/sftp.dir"
  fi
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: sftp.sh start|stop STATEDIR" >&2; exit 2 ;;
esac
