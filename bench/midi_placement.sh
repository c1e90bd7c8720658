#!/usr/bin/env bash
# Where the JACK output puts timed messages, at JACK periods of 64 and 1024 frames (48 kHz), each
# on a JACK server of its own: bench/midi_placement.sh [BUILD_DIR] [MESSAGES] [PERIOD]
# (bench/midi_placement.cpp says what is printed). For each period, messages handed over at
# their moment and messages whose moment lies up to 500 us back. PERIOD (64 or 1024) runs that
# period alone.
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-placement-PID).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
messages=${2:-1000}
exec "$build/bench/quorvane_midi_placement" "$messages" ${3:+"$3"}
