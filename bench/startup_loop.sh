#!/usr/bin/env bash
# The built program started again and again on PipeWire's JACK under load, each start to show
# its window or box within 10 s (bench/startup_loop.cpp says what is checked), on a PipeWire
# and WirePlumber of the script's own with their session bus (tests/pipewire/pipewire-start.sh).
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
jacklib=
for d in /usr/lib/"$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"/pipewire-0.3/jack \
    /usr/lib/pipewire-0.3/jack; do
    [[ -e $d/libjack.so.0 ]] && { jacklib=$d; break; }
done
[[ -n $jacklib ]] || { echo "startup_loop.sh: no PipeWire libjack (package pipewire-jack)" >&2; exit 1; }

# Short and under /tmp: a unix socket's path holds at most 107 bytes.
work=$(mktemp -d /tmp/quorvane-loop-XXXXXX)
core=quorvane-loop-$$
stop() { "$top/tests/pipewire/pipewire-stop.sh" "$work/run" || true; rm -rf "$work"; }
trap stop EXIT
"$top/tests/pipewire/pipewire-start.sh" "$work/run" "$core" "$jacklib" "$work/logs"
export PIPEWIRE_RUNTIME_DIR=$work/run PIPEWIRE_REMOTE=$core JACK_NO_START_SERVER=1
export LD_LIBRARY_PATH=$jacklib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
unset JACK_DEFAULT_SERVER
"$build/bench/quorvane_startup_loop" --program "$programs/app/quorvane" \
    --pedalboard "$programs/tests/support/libquorvane_test_pedalboard.so" \
    --starts "$starts" --load "$load" --session-bus "unix:path=$work/run/bus"
