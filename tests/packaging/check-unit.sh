#!/usr/bin/env bash
# The package's systemd user unit as systemd itself reads it: systemd-analyze verify finds
# nothing wrong with it and the packaged program it starts, it starts "quorvane --headless",
# reloads with SIGHUP, restarts on failure only, and the package does not enable it.
#   check-unit.sh DEB-DIR
set -uo pipefail
debdir=$1
debs=("$debdir"/*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "FAIL: no .deb in $debdir"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
failed() {
    echo "FAIL: $*"
    fail=1
}

dpkg-deb -x "$deb" "$work/root"
unit=$work/root/usr/lib/systemd/user/quorvane-headless.service
[ -f "$unit" ] || { echo "FAIL: the package has no usr/lib/systemd/user/quorvane-headless.service"; exit 1; }
value() { sed -n "s/^$1=//p" "$unit"; }
[ "$(value ExecStart)" = "/usr/bin/quorvane --headless" ] || failed "ExecStart=$(value ExecStart)"
[ "$(value ExecReload)" = '/bin/kill -HUP $MAINPID' ] || failed "ExecReload=$(value ExecReload)"
[ "$(value Restart)" = on-failure ] || failed "Restart=$(value Restart)"
[ "$(value WantedBy)" = default.target ] || failed "WantedBy=$(value WantedBy)"
# Enabled would mean a link in a .wants directory, which only the user's own systemctl makes.
links=$(find "$work/root" -path '*.wants*' -o -type l -name '*.service' | sed "s|^$work/root||")
[ -z "$links" ] || failed "the package enables the unit: $links"

# systemd checks that ExecStart names an executable: the packaged program, where it lies here.
# A user manager's paths need a runtime directory; the man page is the package's own, not the
# system's.
mkdir -m 700 "$work/run"
sed "s|^ExecStart=/usr/bin/quorvane|ExecStart=$work/root/usr/bin/quorvane|" "$unit" \
    >"$work/quorvane-headless.service"
out=$(XDG_RUNTIME_DIR=$work/run systemd-analyze verify --user --man=no \
    "$work/quorvane-headless.service" 2>&1)
rc=$?
[ -z "$out" ] || echo "$out"
[ "$rc" -eq 0 ] && [ -z "$out" ] || failed "systemd-analyze verify (exit code $rc)"
[ "$fail" -eq 0 ] && echo "OK: the user unit verifies, starts quorvane --headless and is not enabled"
exit "$fail"
