#!/usr/bin/env bash
# Soak run against a JACK server of its own: bench/soak.sh [MINUTES] [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
build=${2:-$top/build}
server=${QUORVANE_SOAK_SERVER:-quorvane-soak-$$}
pidfile=$(mktemp --suffix=.pid)
log=${pidfile%.pid}.log
# The server goes with this script, however it ends.
export QUORVANE_JACKD_OWNER=$$
"$top/tests/jack/jackd-start.sh" "$server" "$pidfile" "$log"
trap '"$top/tests/jack/jackd-stop.sh" "$server" "$pidfile"; rm -f "$pidfile"' EXIT
rc=0
JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 "$build/bench/quorvane_soak" "$minutes" || rc=$?
# A cycle some client did not finish in time (an xrun) can drop MIDI events inside JACK; the
# server's log names the clients.
echo "xrun lines in the JACK server's log: $(grep -c XRun "$log" || true)"
rm -f "$log"
exit $rc
