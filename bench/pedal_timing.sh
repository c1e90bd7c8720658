#!/usr/bin/env bash
# Chords, single presses and bouncing switches through the built program, on a JACK server of
# the script's own with the period asked for (bench/pedal_timing.cpp says what is measured and
# how).
#   bench/pedal_timing.sh BUILD_DIR FRAMES [quorvane_pedal_timing options]
# e.g. bench/pedal_timing.sh build 64 --presses 500
# QUORVANE_TIMING_SERVER names the JACK server (default quorvane-timing-PID).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
frames=${2:?frames per JACK period}
shift 2

for f in app/quorvane bench/quorvane_pedal_timing tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "pedal_timing.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

. "$top/bench/jack-session.sh"
QUORVANE_JACK_PERIOD=$frames start_jack_session timing "${QUORVANE_TIMING_SERVER:-quorvane-timing-$$}"
echo "JACK: dummy driver, $frames frames at 48 kHz"
"$build/bench/quorvane_pedal_timing" --program "$build/app/quorvane" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" "$@" || status=1
echo "JACK server's reports of cycles not finished in time (xruns): $(grep -ci 'xrun' "$work/jackd.log" || true)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
