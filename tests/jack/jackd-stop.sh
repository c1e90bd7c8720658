#!/usr/bin/env bash
# Stops a server started by jackd-start.sh. Usage: jackd-stop.sh NAME PIDFILE
set -euo pipefail
name=${1:?server name}
pidfile=${2:?pid file}
[[ -s $pidfile ]] || exit 0
pid=$(cat "$pidfile")
rm -f "$pidfile"
is_our_jackd() { [[ -r /proc/$1/cmdline ]] && tr '\0' ' ' </proc/"$1"/cmdline | grep -qF "jackd -n $name "; }
is_our_jackd "$pid" || exit 0
kill -TERM "$pid" 2>/dev/null || true
# SIGTERM takes 40-70 ms; a server stuck longer than 2 s is killed.
for _ in $(seq 100); do
    is_our_jackd "$pid" || exit 0
    sleep 0.02
done
kill -KILL "$pid" 2>/dev/null || true
