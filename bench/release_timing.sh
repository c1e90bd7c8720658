#!/usr/bin/env bash
# Releases of a sustain button on a bouncing switch through the built program, on a JACK server
# of its own with the period asked for (bench/release_timing.cpp says what is measured and how).
#   bench/release_timing.sh BUILD_DIR FRAMES [quorvane_release_timing options]
# e.g. bench/release_timing.sh build 64 --releases 200
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-release-PID).
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
frames=${2:?frames per JACK period}
shift 2

for f in app/quorvane bench/quorvane_release_timing tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "release_timing.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_release_timing" --program "$build/app/quorvane" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" --jack-period "$frames" "$@"
