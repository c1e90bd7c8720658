#!/usr/bin/env bash
# The route under faults through the built program, on a JACK server of its own that the soak
# stops and starts again itself (bench/fault_soak.cpp says what is done and checked).
#   bench/fault_soak.sh [--pipewire] [BUILD_DIR] [ROUNDS] [PRESSES]
#   (defaults: build/, 20 rounds, 10 presses)
# --pipewire: PipeWire with WirePlumber as the server, reached through PipeWire's libjack.
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-soak-PID).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
on=()
if [[ ${1:-} == --pipewire ]]; then
    shift
    on=(--pipewire)
fi
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-20}
presses=${3:-10}

for f in app/quorvane bench/quorvane_fault_soak tests/support/libquorvane_test_pedalboard.so; do
    [[ -e $build/$f ]] || { echo "fault_soak.sh: $build/$f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_fault_soak" --program "$build/app/quorvane" \
    --pedalboard "$build/tests/support/libquorvane_test_pedalboard.so" \
    --rounds "$rounds" --presses "$presses" "${on[@]}"
