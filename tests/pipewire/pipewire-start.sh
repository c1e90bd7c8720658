#!/usr/bin/env bash
# Starts PipeWire as a desktop runs it, private to one test tree: a session bus, pipewire and
# wireplumber, all under the runtime directory DIR (made 0700), pipewire's socket named CORE.
# Returns once a JACK client on PipeWire's libjack (in JACKLIB) can join.
# Usage: pipewire-start.sh DIR CORE JACKLIB LOGDIR
set -euo pipefail
dir=${1:?runtime directory}
core=${2:?socket name}
jacklib=${3:?directory of the PipeWire libjack}
logdir=${4:?log directory}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/pipewire-common.sh"

# Whatever an aborted run left behind goes first: a second pipewire on the same socket fails.
stop_all
if [[ -e $dir && ! -O $dir ]]; then
    echo "pipewire-start: $dir belongs to someone else" >&2
    exit 1
fi
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
mkdir -m 0700 "$dir"
mkdir -p "$logdir"
for name in dbus pipewire wireplumber; do : >"$logdir/$name.log"; done
if [[ ! -e $jacklib/libjack.so.0 ]]; then
    echo "pipewire-start: no PipeWire libjack in $jacklib (package pipewire-jack)" >&2
    exit 1
fi

export XDG_RUNTIME_DIR=$dir PIPEWIRE_RUNTIME_DIR=$dir
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
# pipewire names its socket after PIPEWIRE_CORE, its clients look for PIPEWIRE_REMOTE: a name of
# our own means nothing can reach a desktop's pipewire-0 by mistake.
export PIPEWIRE_CORE=$core PIPEWIRE_REMOTE=$core
unset JACK_DEFAULT_SERVER

failed() {
    echo "pipewire-start: $1; the logs:" >&2
    for name in dbus pipewire wireplumber; do
        [[ -s $logdir/$name.log ]] && { echo "--- $name.log" >&2; cat "$logdir/$name.log" >&2; }
    done
    stop_all
    exit 1
}

# A child of this script that has not ended (a zombie has). Not is_ours: a child that has not
# reached its exec yet still shows this script's environment.
alive() {
    local stat
    stat=$(cat /proc/"$1"/stat 2>/dev/null) || return 1
    stat=${stat##*) } # the state follows the command name, which may hold spaces
    [[ ${stat%% *} != Z ]]
}

# Polls CMD every 20 ms for up to SECONDS while process NAME lives; a slow CI machine gets time.
wait_for() {
    local seconds=$1 name=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        alive "$(cat "$dir/$name.pid")" || failed "$name ended during its start-up"
        ((SECONDS < deadline)) || failed "$name not ready within $seconds s"
        sleep 0.02
    done
}

# Own session and no inherited pipes: the services outlive this script and CTest does not wait.
start() {
    local name=$1
    shift
    setsid "$@" </dev/null >"$logdir/$name.log" 2>&1 &
    echo $! >"$dir/$name.pid"
}

start dbus dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
wait_for 20 dbus dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    / org.freedesktop.DBus.GetId

start pipewire pipewire
wait_for 20 pipewire pw-cli info 0

start wireplumber wireplumber
wireplumber_joined() { pw-cli ls Client | grep -q 'application.name = "WirePlumber"'; }
wait_for 20 wireplumber wireplumber_joined

wait_for 20 pipewire env LD_LIBRARY_PATH="$jacklib" JACK_NO_START_SERVER=1 jack_lsp
pids=$(cat "$dir"/{dbus,pipewire,wireplumber}.pid | tr '\n' ' ')
echo "pipewire-start: up in $dir (socket $core; pids ${pids% })"
