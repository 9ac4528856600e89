# Sourced by the benchmarks that need a Firebird server: starts a private one on loopback (as
# the tests do), exports its credentials as ISC_USER/ISC_PASSWORD, sets $state, $work (a
# scratch folder) and $server (host/port), and stops it all again when the script ends.
# Expects $root (the repository).
state=$(mktemp -d)
work=$(mktemp -d)
cleanup() { bash "$root/scripts/services/firebird.sh" stop "$state" >/dev/null 2>&1 || true; rm -rf "$work" "$state"; }
trap cleanup EXIT
bash "$root/scripts/services/firebird.sh" start "$state" >/dev/null
set -a; source "$state/env"; set +a
export ISC_USER=$DS_FB_USER ISC_PASSWORD=$DS_FB_PASSWORD
server="$DS_FB_HOST/$DS_FB_PORT"
