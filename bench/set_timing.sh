#!/usr/bin/env bash
# Toggles, preset steps and long presses through the built program, on a JACK server of its own
# with the period asked for (bench/set_timing.cpp says what is measured and how).
#   bench/set_timing.sh BUILD_DIR FRAMES [quorvane_set_timing options]
# e.g. bench/set_timing.sh build 64 --toggles 200 --steps 200 --holds 100
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-set-PID).
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
frames=${2:?frames per JACK period}
shift 2

for f in app/quorvane bench/quorvane_set_timing tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "set_timing.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_set_timing" --program "$build/app/quorvane" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" --jack-period "$frames" "$@"
