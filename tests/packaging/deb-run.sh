#!/usr/bin/env bash
# Starts the packaged program the way a user of the package does and checks what it leaves:
# a window that comes up, exit code 0 after the window is closed, and the settings written to
# the per-user configuration directory because the program's own directory is not writable.
#
#   deb-run.sh extracted DEB XWINDOW-HELPER RUN-SCRIPT
#       (DEB: the package, or a directory holding just it) unpacks the package into a temporary directory and runs it from there; installs nothing.
#   deb-run.sh installed DEB XWINDOW-HELPER RUN-SCRIPT
#       installs the package with dpkg, runs /usr/bin/quorvane and removes the package again.
#       Only on a disposable machine: CI=true and root; skipped (77) anywhere else.
#
# As root every directory is writable, so the per-user rule could never show: the program then
# runs as the unprivileged user "nobody". The home directory is a fresh one of its own.
set -euo pipefail
mode=$1 deb=$2 xwindow=$3 runner=$4
if [ -d "$deb" ]; then
    debs=("$deb"/*.deb)
    deb=${debs[0]}
fi
[ -f "$deb" ] || { echo "FAIL: no package at $2"; exit 1; }

if [ "$mode" = installed ] && { [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; }; then
    echo "SKIP: installs a package system-wide, done only where CI=true and as root"
    exit 77
fi

work=$(mktemp -d)
cleanup_package=false
cleanup() {
    if $cleanup_package; then
        dpkg -r quorvane >/dev/null || echo "WARNING: dpkg -r quorvane failed"
    fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    user=nobody
else
    user=$(id -un)
fi

case "$mode" in
extracted)
    dpkg-deb -x "$deb" "$work/root"
    program=$work/root/usr/bin/quorvane
    chmod -R a-w "$work/root/usr/bin"
    ;;
installed)
    if ! dpkg -i "$deb"; then
        # Pull in what the package depends on and is missing here.
        DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q --no-install-recommends
    fi
    cleanup_package=true
    dpkg -s quorvane | grep -q '^Status: install ok installed' ||
        { echo "FAIL: the package did not install"; exit 1; }
    program=/usr/bin/quorvane
    ;;
*)
    echo "usage: $0 extracted|installed DEB XWINDOW-HELPER RUN-SCRIPT" >&2
    exit 2
    ;;
esac
program_dir=$(dirname "$program")

home=$work/home
logs=$work/logs
runtime=$work/runtime
mkdir "$home" "$logs" "$runtime"
chmod 700 "$runtime"
install -m 755 "$xwindow" "$work/xwindow"
install -m 755 "$runner" "$work/run-program.sh"
[ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$home" "$logs" "$runtime"

# A clean environment like a fresh login's: no XDG_CONFIG_HOME, so the default ~/.config
# applies; no JACK server may be started behind the test's back.
status=0
for attempt in 1 2 3; do
    rm -f "$logs/result"
    "${as_user[@]}" env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
        LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime" JACK_NO_START_SERVER=1 \
        xvfb-run -a -s "-screen 0 1024x768x24" \
        bash -c '"$1" "$2" "$3" "$4/program.log"; echo $? >"$4/result"' \
        run "$work/run-program.sh" "$program" "$work/xwindow" "$logs" || true
    # No result: Xvfb itself failed to start (a display number taken meanwhile); try again.
    [ -f "$logs/result" ] && break
    sleep 1
done
if [ ! -f "$logs/result" ]; then
    echo "FAIL: could not start Xvfb"
    exit 1
fi
status=$(cat "$logs/result")

echo "--- the program's output"
cat "$logs/program.log" 2>/dev/null || true
echo "---"
[ "$status" -eq 0 ] || { echo "FAIL: run ended with $status"; exit 1; }

fail=0
ini=$home/.config/quorvane/quorvane.ini
if [ ! -f "$ini" ]; then
    echo "FAIL: no settings at $ini"
    fail=1
else
    expected=$(printf '%s\n' "[Quorvane]" "version=v1.1a" "midi_device=0" \
        "preset_path=$home/.config/quorvane/default.qv" "Left=320" "Top=200")
    if [ "$(cat "$ini")" != "$expected" ]; then
        echo "FAIL: $ini holds"
        cat "$ini"
        echo "expected"
        echo "$expected"
        fail=1
    fi
fi
if [ -e "$program_dir/quorvane.ini" ]; then
    echo "FAIL: settings were written beside the program, $program_dir/quorvane.ini"
    [ "$mode" != installed ] || rm -f "$program_dir/quorvane.ini"
    fail=1
fi
[ "$fail" -eq 0 ] && echo "OK: window shown, closed, exit code 0, settings in $ini"
exit "$fail"
