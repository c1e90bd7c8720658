#!/usr/bin/env bash
# Where the JACK output puts timed messages, at JACK periods of 64 and 1024 frames (48 kHz), on
# a JACK server of the script's own: bench/midi_placement.sh [BUILD_DIR] [MESSAGES]
# (bench/midi_placement.cpp says what is printed). For each period, messages handed over at
# their moment and messages whose moment lies up to 500 us back.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
messages=${2:-1000}
server=${QUORVANE_PLACEMENT_SERVER:-quorvane-placement-$$}
work=$(mktemp -d /tmp/quorvane-placement-XXXXXX)
trap '"$top/tests/jack/jackd-stop.sh" "$server" "$work/jackd.pid" || true; rm -rf "$work"' EXIT
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
# The server goes with this script, however it ends.
export QUORVANE_JACKD_OWNER=$$
status=0
for period in 64 1024; do
    QUORVANE_JACK_PERIOD=$period "$top/tests/jack/jackd-start.sh" "$server" "$work/jackd.pid" \
        "$work/jackd.log" >/dev/null
    for age in 0 500; do
        "$build/bench/quorvane_midi_placement" "$messages" "$age" || status=1
    done
    echo "  xruns in the JACK server's log: $(grep -ci xrun "$work/jackd.log" || true)"
    "$top/tests/jack/jackd-stop.sh" "$server" "$work/jackd.pid"
done
exit "$status"
