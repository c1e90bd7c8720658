#!/usr/bin/env bash
# Where the memory and the idle CPU of each mode go: the built program started once with its
# window (on an Xvfb of its own with a tray) and once with --headless (no display variables),
# each beside jack_midi_dump on a JACK server of its own, the pedalboard preloaded with an event
# device; 3 s after each start, bench/thread_cpu.sh over 10 s and bench/anon_by_mapping.sh.
#   bench/headless_probe.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d /tmp/quorvane-probe-XXXXXX)
server=quorvane-probe-$$
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    "$top/tests/jack/jackd-stop.sh" "$server" "$work/jackd.pid" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$top/tests/jack/jackd-start.sh" "$server" "$work/jackd.pid" >/dev/null
Xvfb -displayfd 1 -screen 0 1024x768x24 >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=:$(head -1 "$work/display")
DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
    >/dev/null 2>&1 &
pids+=($!)
jack_midi_dump quorvane-probe-rx >/dev/null 2>&1 &
pids+=($!)
sleep 1
for mode in window headless; do
    dir=$work/$mode
    mkdir -p "$dir/bin" "$dir/runtime"
    chmod 700 "$dir/runtime"
    cp "$build/app/quorvane" "$build/app/libquorvane_window.so" "$dir/bin/"
    mkfifo "$dir/pedals" "$dir/event"
    extra=(DISPLAY="$display" QT_QPA_PLATFORM=xcb)
    args=()
    [ "$mode" = headless ] && { extra=(); args=(--headless); }
    env -i PATH=/usr/bin:/bin HOME="$dir" XDG_RUNTIME_DIR="$dir/runtime" \
        JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 "${extra[@]}" \
        LD_PRELOAD="$build/tests/support/libquorvane_test_pedalboard.so" \
        QUORVANE_TEST_PEDALS="$dir/pedals" QUORVANE_TEST_EVENT_NODE="$dir/event" \
        "$dir/bin/quorvane" "${args[@]}" >"$dir/output.log" 2>&1 &
    pid=$!
    sleep 3
    echo "== $mode"
    cat "$dir/output.log"
    "$top/bench/thread_cpu.sh" "$pid" 10
    "$top/bench/anon_by_mapping.sh" "$pid"
    kill -TERM "$pid"
    wait "$pid" || echo "the $mode run ended with $?"
done
