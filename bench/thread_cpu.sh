#!/usr/bin/env bash
# The CPU time each thread of a running process takes over a while (/proc/PID/task/*/schedstat),
# in ms, by thread name.
#   bench/thread_cpu.sh PID [SECONDS]   (default 10 s)
set -euo pipefail
pid=${1:?pid}
seconds=${2:-10}
declare -A before
for t in /proc/"$pid"/task/*; do before[$t]=$(cut -d' ' -f1 "$t/schedstat"); done
sleep "$seconds"
for t in /proc/"$pid"/task/*; do
    after=$(cut -d' ' -f1 "$t/schedstat")
    printf "%8.1f ms  %s (%s)\n" "$(( after - ${before[$t]:-0} ))e-6" "$(cat "$t/comm")" "${t##*/}"
done | sort -rn
