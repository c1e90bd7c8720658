#!/usr/bin/env bash
# Chords and single presses through the built program, on a JACK server of its own with the
# period asked for (bench/pedal_timing.cpp says what is measured and how).
#   bench/pedal_timing.sh BUILD_DIR FRAMES [quorvane_pedal_timing options]
# e.g. bench/pedal_timing.sh build 64 --presses 500
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-timing-PID).
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
frames=${2:?frames per JACK period}
shift 2

for f in app/quorvane bench/quorvane_pedal_timing tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "pedal_timing.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_pedal_timing" --program "$build/app/quorvane" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" --jack-period "$frames" "$@"
