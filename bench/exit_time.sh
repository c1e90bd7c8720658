#!/usr/bin/env bash
# How long the built program takes to end after its JACK server was stopped under it
# (bench/exit_time.cpp says what is done and checked).
#   bench/exit_time.sh [BUILD_DIR] [TRIES]   (defaults: build/, 50 tries)
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-exit-PID).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
tries=${2:-50}

for f in app/quorvane bench/quorvane_exit_time tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "exit_time.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_exit_time" --program "$build/app/quorvane" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" --tries "$tries"
