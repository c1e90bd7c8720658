#!/usr/bin/env bash
# Memory, idle CPU and start-up to the first press of --headless against the window's mode, in
# one run, on a JACK server of its own (bench/headless_cost.cpp says what is measured and how).
#   bench/headless_cost.sh BUILD_DIR [quorvane_headless_cost options]
# e.g. bench/headless_cost.sh build --rounds 5 --idle-seconds 10 --starts 10
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-headless-PID).
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
shift

for f in app/quorvane bench/quorvane_headless_cost tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "headless_cost.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_headless_cost" --program "$build/app/quorvane" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" "$@"
