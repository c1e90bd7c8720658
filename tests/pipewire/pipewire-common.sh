# shellcheck shell=bash
# Shared by pipewire-start.sh and pipewire-stop.sh, which set dir, the runtime directory.
: "${dir:?}"

# True when pid is one of the services started for $dir: each has it in its environment, which
# tells ours from any other pipewire or dbus-daemon on the machine.
is_ours() {
    [[ $1 =~ ^[0-9]+$ && -r /proc/$1/environ ]] &&
        { tr '\0' '\n' </proc/"$1"/environ; } 2>/dev/null | grep -qxF "PIPEWIRE_RUNTIME_DIR=$dir"
}

# SIGTERM to each service, session manager first and bus last; one still there after 5 s is killed.
stop_all() {
    local name pid
    for name in wireplumber pipewire dbus; do
        [[ -s $dir/$name.pid ]] || continue
        pid=$(cat "$dir/$name.pid")
        rm -f "$dir/$name.pid"
        is_ours "$pid" || continue
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 250); do
            is_ours "$pid" || continue 2
            sleep 0.02
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
}
