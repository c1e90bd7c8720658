# shellcheck shell=bash
# Sourced by the benchmarks of the built program that run on a JACK server of their own
# (bench/startup.sh, bench/pedal_timing.sh, bench/fault_soak.sh), which set top first.
#   start_jack_session TAG SERVER
# starts the server (at QUORVANE_JACK_PERIOD's period, when set) with its pid file and log in
# $work, points the clients at it and prints the machine and the load. When the script exits
# the server is stopped, and its log is kept in /tmp/quorvane-TAG-PID-jackd.log if $status is
# not 0 then.
: "${top:?}"

start_jack_session() {
    jack_session_tag=$1
    server=$2
    work=$(mktemp -d "/tmp/quorvane-$jack_session_tag-jack-XXXXXX")
    status=0
    trap stop_jack_session EXIT
    # The server goes with the script, however it ends (CTest's timeout kills it outright).
    export QUORVANE_JACKD_OWNER=$$
    "$top/tests/jack/jackd-start.sh" "$server" "$work/jackd.pid" "$work/jackd.log"
    export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
    echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
}

stop_jack_session() {
    "$top/tests/jack/jackd-stop.sh" "$server" "$work/jackd.pid" || true
    if [[ $status -ne 0 && -s $work/jackd.log ]]; then
        local kept="/tmp/quorvane-$jack_session_tag-$$-jackd.log"
        cp "$work/jackd.log" "$kept"
        echo "the JACK server's log is kept in $kept"
    fi
    rm -rf "$work"
}
