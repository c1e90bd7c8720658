#!/usr/bin/env bash
# Runs the program on the current X display as a user would: closes the start-up boxes that
# this machine earns (no pedalboard, no MIDI service, no tray), waits for the main window,
# closes it, and exits with the program's exit code.
#   run-program.sh PROGRAM XWINDOW-HELPER LOG
set -uo pipefail
program=$1 xwindow=$2 log=$3
caption='Quorvanev1.1a (default)'

"$program" >"$log" 2>&1 &
pid=$!

stop() {
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

main=
closed=" "
deadline=$((SECONDS + 60))
while [ -z "$main" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "FAIL: the program ended (exit code $?) before its main window appeared"
        exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "FAIL: no main window named \"$caption\" within 60 s"
        stop
        exit 1
    fi
    for w in $(xdotool search --onlyvisible --name '^Quorvane' 2>/dev/null); do
        name=$(xdotool getwindowname "$w" 2>/dev/null) || continue
        if [ "$("$xwindow" kind "$w")" = dialog ]; then
            case "$closed" in *" $w "*) continue ;; esac
            echo "closing a start-up box titled \"$name\""
            closed="$closed$w "
            "$xwindow" close "$w"
        elif [ "$name" = "$caption" ]; then
            main=$w
        fi
    done
    [ -n "$main" ] || sleep 0.2
done
echo "main window \"$caption\" is up; closing it"
sleep 0.5
"$xwindow" close "$main"

for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end within 20 s of its window being closed"
    stop
    exit 1
fi
wait "$pid"
rc=$?
echo "the program ended with exit code $rc"
exit "$rc"
