#!/usr/bin/env bash
# Soak run on a JACK server of its own (bench/soak.cpp says what is played and checked):
#   bench/soak.sh [MINUTES] [BUILD_DIR]   (defaults: 60 minutes, build/)
# QUORVANE_BENCH_JACK_SERVER names the JACK server (default quorvane-soak-PID).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
build=${2:-$top/build}
exec "$build/bench/quorvane_soak" "$minutes"
