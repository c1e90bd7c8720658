#!/usr/bin/env bash
# A running process's anonymous resident memory (what RssAnon counts) by what it is mapped from:
# each library's private pages (the data the dynamic loader relocated), the heap, the stacks and
# the unnamed mappings (threads' stacks, malloc's arenas), in KiB, largest first.
#   bench/anon_by_mapping.sh PID
set -euo pipefail
pid=${1:?pid}
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 }
     /^Anonymous:/ { n = name == "" ? "(unnamed)" : name; sub(/.*\//, "", n); sub(/\.so.*/, "", n)
                     kib[n] += $2 }
     END { for (n in kib) if (kib[n] > 0) printf "%6d %s\n", kib[n], n }' "/proc/$pid/smaps" |
    sort -rn
grep RssAnon "/proc/$pid/status"
