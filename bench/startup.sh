#!/usr/bin/env bash
# Start-up time to the visible main window, resident memory and shut-down of the real program.
#   bench/startup.sh [BUILD_DIR] [RUNS] [PRESSES]      (defaults: build/, 20 runs, 10000 presses)
#
# Two set-ups, each on a private Xvfb display with a tray (trayer), a copy of the program in a
# temporary directory of its own (so the settings file beside it is used) and a fresh HOME:
#  1. A musician's rig: a JACK server of its own with a receiving client (MIDI device 0), and a
#     four-button pedalboard (bench/startup_pedalboard.cpp, preloaded). No start-up box appears;
#     the clock stops at the main window "Quorvanev1.1a (default)". The last run then presses
#     pedal 1 PRESSES times and reads VmRSS every 1,000 presses.
#  2. This bare machine: no joystick, no MIDI service. The start-up boxes appear; the clock
#     stops at the first of them (title "Quorvane"), and the run ends by SIGTERM.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-20}
presses=${3:-10000}

if [[ -z ${QUORVANE_STARTUP_DISPLAY:-} ]]; then
    exec env QUORVANE_STARTUP_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build" "$runs" "$presses"
fi

probe=$build/bench/quorvane_startup_probe
pedalboard=$build/bench/libquorvane_startup_pedalboard.so
for f in "$build/app/quorvane" "$probe" "$pedalboard"; do
    [[ -x $f || -f $f ]] || { echo "startup.sh: $f is missing; build the tree first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quorvane-startup-XXXXXX)
# A failed run is reported and left out of the figures; the script goes on and fails at the end.
status=0
server=quorvane-startup-$$
tray_pid=
cleanup() {
    [[ -n $tray_pid ]] && kill "$tray_pid" 2>/dev/null
    "$top/tests/jack/jackd-stop.sh" "$server" "$work/jackd.pid" || true
    if [[ $status -ne 0 && -s $work/jackd.log ]]; then
        cp "$work/jackd.log" "/tmp/quorvane-startup-$$-jackd.log"
        echo "the JACK server's log is kept in /tmp/quorvane-startup-$$-jackd.log"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The tray the program docks into; without one it reports that there is none.
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
tray_pid=$!
for _ in $(seq 100); do
    xdotool search --class trayer >/dev/null 2>&1 && break
    sleep 0.05
done

"$top/tests/jack/jackd-start.sh" "$server" "$work/jackd.pid" "$work/jackd.log" >/dev/null
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1

# The settings file and the default preset beside the program: device 0 (the probe's receiver),
# pedal 1 sends Note On 60, velocity 100, channel 1.
mkdir -p "$work/rig" "$work/bare" "$work/template"
cp "$build/app/quorvane" "$work/rig/quorvane"
cp "$build/app/quorvane" "$work/bare/quorvane"
printf '[Quorvane]\nmidi_device=0\n' >"$work/template/quorvane.ini"
printf '[Button0]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n' >"$work/template/default.qv"

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== 1. pedalboard and MIDI device present: exec to the main window; $presses presses in the last run"
"$probe" --runs "$runs" --template "$work/template" --preload "$pedalboard" --receiver \
    --presses "$presses" "$work/rig/quorvane" || status=1
echo
echo "== 2. no joystick, no MIDI service: exec to the first start-up box"
JACK_DEFAULT_SERVER=$server-absent "$probe" --runs "$runs" --template "$work/template" \
    --window Quorvane --box --close term "$work/bare/quorvane" || status=1
# A cycle the server could not finish in time can lose MIDI between two clients; the server's
# log tells of such cycles.
echo
echo "JACK server's reports of cycles not finished in time:"
grep -i 'xrun' "$work/jackd.log" | sort | uniq -c || echo "  none"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
