#!/usr/bin/env bash
# Ends the program from outside during its start-up (offscreen, it waits in its first message
# box) and checks that the shut-down ran: exit code 0 and the settings written.
#   exit_on_signal.sh PROGRAM SIGNAL          SIGNAL ends the program
#   exit_on_signal.sh PROGRAM HUP ignored     a SIGHUP ignored by the starter (nohup) stays
#                                             ignored; SIGTERM then ends the program
set -euo pipefail
# Job control, so the program started in the background keeps SIGINT.
set -m
program=$1
signal=$2
mode=${3:-}

dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
# A copy in a directory of its own keeps its settings file there.
cp "$program" "$dir/quorvane"
# The window's run is a library the program loads from beside itself.
cp "$(dirname "$program")/libquorvane_window.so" "$dir/"
export QT_QPA_PLATFORM=offscreen JACK_NO_START_SERVER=1
if [ "$mode" = ignored ]; then
    (trap '' HUP && exec "$dir/quorvane") >"$dir/output" 2>&1 &
else
    "$dir/quorvane" >"$dir/output" 2>&1 &
fi
pid=$!

caught() { # SIGNAL-NUMBER: whether the program itself has a handler for it
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = quorvane ] || return 1
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status")
    (((0x$mask >> ($1 - 1)) & 1))
}
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for() { # CONDITION...: up to 10 s
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

wait_for caught 15 || { echo "the program never took SIGTERM"; exit 1; }
if [ "$mode" = ignored ]; then
    caught 1 && { echo "an ignored SIGHUP was taken over"; exit 1; }
    kill -s HUP "$pid"
    sleep 0.5
    ended && { echo "an ignored SIGHUP ended the program"; exit 1; }
    signal=TERM
fi
kill -s "$signal" "$pid"
wait_for ended || { echo "still running 10 s after SIG$signal"; exit 1; }
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || { echo "exit code $rc after SIG$signal"; cat "$dir/output"; exit 1; }
settings=$(cat "$dir/quorvane.ini" 2>/dev/null || true)
expected=$'[Quorvane]\nversion=v1.1a\nmidi_device=0\npreset_path='"$dir"$'/default.qv\nLeft=320\nTop=200'
[ "$settings" = "$expected" ] || { printf 'settings after SIG%s:\n%s\n' "$signal" "$settings"; exit 1; }
echo "SIG$signal: exit code 0, settings written"
