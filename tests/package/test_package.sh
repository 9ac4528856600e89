#!/usr/bin/env bash
# The Debian package: scripts/package.sh builds it; lintian finds no errors in it; it holds the
# program, the manual pages (English in man1, German in de/man1, both with every option), the
# menu entry, the icon, the examples and the documents, and names the packages the program
# calls on at run time. The unpacked program answers --version.
# In CI (CI=true, as root, on a throwaway machine) the package is also installed with dpkg -i,
# the installed program answers --version and --help without creating a file, runs the demo job
# unattended with HOME set to a fresh folder (so its files live in ~/.config/datensicherung),
# runs it again as a freshly created normal user (LOCAL, the embedded engine and its lock
# folder as a user meets them), and the package is removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export DS_BUILD_DIR=${DS_BUILD_DIR:-$root/build}
version=${DS_VERSION:?DS_VERSION: the project version}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$(bash "$root/scripts/package.sh" | tail -n 1)
echo "package: $deb"
[[ $(basename "$deb") == "datensicherung_${version}_amd64.deb" ]] || fail "package name $deb"

echo "== lintian"
lintian_out=$(lintian --allow-root --no-tag-display-limit "$deb" 2>&1 || true)
echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian reports errors"; fi

echo "== content"
listing=$(dpkg-deb -c "$deb")
for file in ./usr/bin/datensicherung ./usr/share/man/man1/datensicherung.1.gz \
  ./usr/share/man/de/man1/datensicherung.1.gz \
  ./usr/share/applications/datensicherung.desktop \
  ./usr/share/icons/hicolor/scalable/apps/datensicherung.svg \
  ./usr/share/doc/datensicherung/copyright ./usr/share/doc/datensicherung/README.md \
  ./usr/share/doc/datensicherung/examples/demo/Backup.ini; do
  grep -q " $file\$" <<<"$listing" || fail "missing $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libfbclient2 firebird3.0-server-core qt6-qpa-plugins \
  qt6-translations-l10n; do
  grep -q "\\b$package\\b" <<<"$depends" || fail "Depends lacks $package"
done
dpkg-deb -x "$deb" "$work/unpacked"
for page in man1 de/man1; do
  text=$(zcat "$work/unpacked/usr/share/man/$page/datensicherung.1.gz")
  grep -q "datensicherung $version" <<<"$text" || fail "$page: manual page without the version"
  for option in designer list check history version help; do
    grep -q -- "\\\\-\\\\-$option" <<<"$text" || fail "$page: manual page lacks --$option"
  done
  grep -q "FIREBIRD_LOCK" <<<"$text" || fail "$page: manual page says nothing of the lock folder"
done
zcat "$work/unpacked/usr/share/man/man1/datensicherung.1.gz" | grep -q '^\.SH SYNOPSIS' ||
  fail "the manual page in man1 is not the English one"
zcat "$work/unpacked/usr/share/man/de/man1/datensicherung.1.gz" | grep -q '^\.SH ÜBERSICHT' ||
  fail "the manual page in de/man1 is not the German one"

headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DATENSICHERUNG_HOME \
  -u XDG_CONFIG_HOME -u LC_ALL LANG=C.UTF-8 "$@"; }

answer=$(headless "$work/unpacked/usr/bin/datensicherung" --version)
[[ $answer == "datensicherung $version" ]] || fail "--version said '$answer'"

if [[ ${CI:-} != true || $(id -u) -ne 0 ]]; then
  echo "not installed: only in CI as root (CI=true)"
  exit 0
fi
if dpkg-query -W -f='${Status}' datensicherung 2>/dev/null | grep -q 'install ok installed'; then
  echo "not installed: datensicherung is installed on this machine already"
  exit 0
fi

echo "== dpkg -i"
dpkg -i "$deb"
trap 'dpkg -r datensicherung >/dev/null || true; rm -rf "$work"' EXIT
answer=$(headless datensicherung --version)
[[ $answer == "datensicherung $version" ]] || fail "installed --version said '$answer'"

echo "== demo job with a fresh HOME"
home="$work/home"
config="$home/.config/datensicherung"
demo="$work/demo"
mkdir -p "$home" "$demo/archiv"
bash "$root/scripts/make-demo-db.sh" "$demo/db/Firma.gdb"
help=$(HOME=$home headless datensicherung --help)
grep -q "Programmordner (Backup.ini, BackUp.Pro): $config\$" <<<"$help" || fail "--help: $help"
[[ -z $(ls -A "$home") ]] || fail "--help created files in $home"
# The first run makes the folder, for its owner only (no jobs yet: no such job).
status=0
HOME=$home headless datensicherung Demo 2>/dev/null || status=$?
[[ $status -eq 2 ]] || fail "a job without a job file ended with $status"
[[ $(stat -c %a "$config") == 700 ]] || fail "$config not 0700"
sed -e "s|@DEMO@|$demo|g" "$root/examples/demo/Backup.ini" >"$config/Backup.ini"
status=0
HOME=$home headless datensicherung Demo || status=$?
[[ $status -eq 0 ]] || fail "demo job ended with $status"
grep -q "^Demo_" "$config/BackUp.Pro" || fail "no protocol entry in $config/BackUp.Pro"
compgen -G "$demo/archiv/Firma_*.zip" >/dev/null || fail "no archive written"
[[ ! -e /usr/bin/BackUp.Pro ]] || fail "protocol written beside the installed program"

echo "== demo job as a freshly created normal user"
user=dsdemo$$
useradd -m -s /bin/bash "$user"
trap 'userdel -r "$user" >/dev/null 2>&1 || true; dpkg -r datensicherung >/dev/null || true
  rm -rf "$work"' EXIT
uhome=$(getent passwd "$user" | cut -d: -f6)
udemo="$uhome/demo"
mkdir -p "$udemo/db" "$udemo/archiv" "$uhome/.config/datensicherung"
cp "$demo/db/Firma.gdb" "$udemo/db/"
sed -e "s|@DEMO@|$udemo|g" "$root/examples/demo/Backup.ini" \
  >"$uhome/.config/datensicherung/Backup.ini"
chmod 700 "$uhome/.config/datensicherung"
chown -R "$user:" "$uhome"
status=0
runuser -u "$user" -- env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  -u DATENSICHERUNG_HOME -u XDG_CONFIG_HOME -u LC_ALL -u FIREBIRD_LOCK -u ISC_USER \
  -u ISC_PASSWORD LANG=C.UTF-8 HOME="$uhome" TMPDIR=/tmp \
  datensicherung Demo || status=$?
[[ $status -eq 0 ]] || fail "demo job as user $user ended with $status"
grep -q "^Demo_" "$uhome/.config/datensicherung/BackUp.Pro" || fail "no protocol entry for $user"
compgen -G "$udemo/archiv/Firma_*.zip" >/dev/null || fail "no archive written for $user"
userdel -r "$user" >/dev/null 2>&1 || true

echo "== dpkg -r"
trap 'dpkg -r datensicherung >/dev/null || true; rm -rf "$work"' EXIT
dpkg -r datensicherung
[[ ! -e /usr/bin/datensicherung ]] || fail "program left after removal"
trap 'rm -rf "$work"' EXIT
echo "package test passed"
