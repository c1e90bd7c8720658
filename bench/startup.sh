#!/usr/bin/env bash
# Start-up time and phases, idle cost and resident memory of the built program beside a bare
# reference, on a JACK server of its own (bench/startup_probe.cpp says what is measured and
# how).
#   bench/startup.sh [BUILD_DIR] [RUNS] [PRESSES] [IDLE_SECONDS] [IDLE_ROUNDS] [SETTLE_MS]
#   (defaults: build/, 20 runs, 10000 presses, 10 s, 3 rounds, 1000 ms)
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-startup-PID).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-20}
presses=${3:-10000}
idle=${4:-10}
rounds=${5:-3}
settle=${6:-1000}

for f in app/quorvane bench/quorvane_startup_probe bench/quorvane_reference \
    bench/libquorvane_phase_clock.so tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "startup.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_startup_probe" --program "$build/app/quorvane" \
    --reference "$build/bench/quorvane_reference" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" \
    --phase-clock "$build/bench/libquorvane_phase_clock.so" \
    --runs "$runs" --presses "$presses" --idle-seconds "$idle" --idle-rounds "$rounds" \
    --settle-ms "$settle"
