#!/usr/bin/env bash
# The built program started again and again on PipeWire's JACK under load, each start to show
# its window or box within 10 s, on a PipeWire and WirePlumber of its own with their session bus
# (bench/startup_loop.cpp says what is checked).
#   bench/startup_loop.sh [BUILD_DIR] [STARTS] [LOAD] [PROGRAM_BUILD_DIR]
#   (defaults: build/, 100 starts, one busy process per CPU, the program of BUILD_DIR)
# PROGRAM_BUILD_DIR is the tree whose program and pedalboard are started, for instance a
# sanitizer tree, which builds no benchmarks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
starts=${2:-100}
load=${3:--1}
programs=$(cd "${4:-$build}" && pwd)

for f in "$build/bench/quorvane_startup_loop" "$programs/app/quorvane" \
    "$programs/tests/support/libquorvane_test_pedalboard.so"; do
    [[ -e $f ]] || { echo "startup_loop.sh: $f is missing; build the tree first" >&2; exit 1; }
done

exec "$build/bench/quorvane_startup_loop" --program "$programs/app/quorvane" \
    --pedalboard "$programs/tests/support/libquorvane_test_pedalboard.so" \
    --starts "$starts" --load "$load"
