#!/usr/bin/env bash
# Starts a named JACK server on the dummy driver for tests and waits until clients can connect.
# Usage: jackd-start.sh NAME PIDFILE [LOGFILE]
# QUORVANE_JACK_PERIOD sets the period in frames (default 256, at 48 kHz).
# Realtime (-R -P 70) where the system grants it, since a non-realtime server drops MIDI events
# under load; --no-realtime otherwise. Exits non-zero when the server does not come up.
# QUORVANE_JACKD_OWNER names the process the server is for (a pid, or "parent" for the caller of
# this script): once it has ended, however it ended (CTest's timeout kills it outright), the
# server is stopped too.
set -euo pipefail
name=${1:?server name}
pidfile=${2:?pid file}
logfile=${3:-${pidfile%.pid}.log}
period=${QUORVANE_JACK_PERIOD:-256}
export JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1

is_our_jackd() { [[ -r /proc/$1/cmdline ]] && tr '\0' ' ' </proc/"$1"/cmdline | grep -qF "jackd -n $name "; }

# A process's start time (in clock ticks after boot): a pid taken again by a new process differs.
start_time() {
    local stat
    stat=$(cat /proc/"$1"/stat 2>/dev/null) || return 1
    stat=${stat##*) } # the fields after the command name, which may hold spaces
    read -ra fields <<<"$stat"
    echo "${fields[19]}"
}

# Stops the server once the owner has ended: a watcher of its own, outside this script's session.
# An owner that ended while the server was starting has the server stopped at once.
owner=${QUORVANE_JACKD_OWNER:-}
[[ $owner == parent ]] && owner=$PPID
owner_started=
[[ -n $owner ]] && owner_started=$(start_time "$owner" || echo gone)
watch_owner() {
    local server=$1
    [[ -n $owner ]] || return 0
    setsid bash -c '
        owner=$1 started=$2 server=$3 name=$4
        stat_start() {
            local stat
            stat=$(cat /proc/"$1"/stat 2>/dev/null) || return 1
            stat=${stat##*) }
            read -ra fields <<<"$stat"
            echo "${fields[19]}"
        }
        ours() { [[ -r /proc/$1/cmdline ]] && tr "\0" " " </proc/"$1"/cmdline | grep -qF "jackd -n $name "; }
        while [[ $(stat_start "$owner") == "$started" ]]; do
            ours "$server" || exit 0
            sleep 0.5
        done
        ours "$server" || exit 0
        kill -TERM "$server" 2>/dev/null
        for _ in $(seq 100); do ours "$server" || exit 0; sleep 0.02; done
        kill -KILL "$server" 2>/dev/null
    ' jackd-owner-watch "$owner" "$owner_started" "$server" "$name" </dev/null >/dev/null 2>&1 &
}

# A server left behind by an aborted run would make ours fail with "server already active".
if [[ -s $pidfile ]]; then
    old=$(cat "$pidfile")
    if is_our_jackd "$old"; then
        kill -TERM "$old" 2>/dev/null || true
        for _ in $(seq 100); do is_our_jackd "$old" || break; sleep 0.02; done
        kill -KILL "$old" 2>/dev/null || true
    fi
    rm -f "$pidfile"
fi
# One whose owner ended is on its way out: its watcher stops it within a second.
for _ in $(seq 50); do
    jack_lsp >/dev/null 2>&1 || break
    sleep 0.04
done
if jack_lsp >/dev/null 2>&1; then
    echo "jackd-start: a JACK server named '$name' is already running (another test run?)" >&2
    exit 1
fi

can_realtime() {
    [[ $(id -u) -eq 0 ]] && return 0
    local limit
    limit=$(ulimit -r)
    [[ $limit == unlimited ]] || ((limit >= 70))
}

# Tries one way of starting; succeeds once jack_lsp sees the server (polled every 20 ms, 5 s).
try_start() {
    mkdir -p "$(dirname "$pidfile")"
    # Own session and no inherited pipes: the server outlives this script and CTest does not wait on it.
    # -t 5000: a client's open waits up to 5 s for a busy server (the default gives up within
    # a fraction of that when test trees run side by side on few cores).
    setsid jackd -n "$name" "$@" -t 5000 -d dummy -r 48000 -p "$period" -C 0 -P 0 </dev/null >>"$logfile" 2>&1 &
    local pid=$!
    for _ in $(seq 250); do
        if jack_lsp >/dev/null 2>&1; then
            echo "$pid" >"$pidfile"
            watch_owner "$pid"
            echo "jackd-start: '$name' up (pid $pid, $*)"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.02
    done
    kill -KILL "$pid" 2>/dev/null || true
    return 1
}

: >"$logfile"
if can_realtime && try_start -R -P 70; then
    exit 0
fi
try_start --no-realtime && exit 0
echo "jackd-start: JACK server '$name' did not come up; its output:" >&2
cat "$logfile" >&2
exit 1
