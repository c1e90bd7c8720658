#!/usr/bin/env bash
# Shows from outside what the installed PipeWire does with a JACK client's stated period
# (node.latency, from PIPEWIRE_LATENCY at the client's open), scenario by scenario, each on a
# PipeWire and WirePlumber of its own (tests/pipewire/pipewire-start.sh). The probe's watcher
# prints the quantum in force as its cycles see it; docs/pipewire-latency.md reads the results.
#   bench/pipewire_latency_proof.sh [BUILD_DIR] [SCENARIO...]   (default: build/, all of them)
# Scenarios: alone linked user-env user-conf min-quantum force-quantum synth-first synth-after
# set-buffer-size unlocked-conf later-need rate props jack-bufsize cpu. The synthesizer is FluidSynth (packages fluidsynth and
# timgm6mb-soundfont); cpu needs it, the others take jackd2's jack_midi_dump without it.
# CPU_SECONDS (default 60) is the time each cpu round measures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$top/build}" && cd "${1:-$top/build}" && pwd)
shift || true
scenarios=("$@")
((${#scenarios[@]})) || scenarios=(alone linked user-env user-conf min-quantum force-quantum
    synth-first synth-after set-buffer-size unlocked-conf later-need rate props jack-bufsize cpu)

jacklib=
for d in /usr/lib/*/pipewire-0.3/jack /usr/lib/pipewire-0.3/jack; do
    [[ -e $d/libjack.so.0 ]] && jacklib=$d && break
done
[[ -n $jacklib ]] || { echo "pipewire_latency_proof: no PipeWire libjack (package pipewire-jack)" >&2; exit 1; }

probe=$build/pipewire-proof/pipewire_quantum_probe
mkdir -p "$(dirname "$probe")"
# shellcheck disable=SC2046 # pkg-config's words are meant to split
c++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$probe" "$top/bench/pipewire_quantum_probe.cpp" \
    $(pkg-config --cflags --libs jack) -pthread

run=/tmp/quorvane-pwproof-$$
export XDG_RUNTIME_DIR=$run PIPEWIRE_RUNTIME_DIR=$run PIPEWIRE_REMOTE=quorvane-pwproof-$$
export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus JACK_NO_START_SERVER=1
export XDG_CONFIG_HOME=$run-config
unset JACK_DEFAULT_SERVER PIPEWIRE_LATENCY PIPEWIRE_QUANTUM PIPEWIRE_PROPS
log=$run-log
up() { "$top/tests/pipewire/pipewire-start.sh" "$run" "$PIPEWIRE_REMOTE" "$jacklib" "$run-logs" >/dev/null; }
down() { "$top/tests/pipewire/pipewire-stop.sh" "$run"; }
trap 'down; rm -rf "$run-config" "$run-logs" "$log"' EXIT

jack() { LD_LIBRARY_PATH=$jacklib "$@"; }
# The watcher reads no user's configuration: it only watches.
watch() { XDG_CONFIG_HOME=$run-watcher jack "$probe" watch probe "$1" >>"$log" & }
client() { jack "$probe" client quorv "$@" >>"$log"; }
mark() { printf '%s mark: %s\n' "$("$probe" now)" "$1" >>"$log"; }

# A plain JACK client as the synthesizer (libjack's defaults: it holds the quantum).
synth_port=
synth_start() {
    if command -v fluidsynth >/dev/null && [[ -e /usr/share/sounds/sf2/TimGM6mb.sf2 ]]; then
        LD_LIBRARY_PATH=$jacklib fluidsynth -a jack -m jack -o midi.jack.id=synth \
            -o audio.jack.id=synth -o audio.jack.autoconnect=0 -i -s \
            /usr/share/sounds/sf2/TimGM6mb.sf2 </dev/null >/dev/null 2>&1 &
        synth_port=synth:midi_00
    else
        LD_LIBRARY_PATH=$jacklib jack_midi_dump synth >/dev/null 2>&1 &
        synth_port=synth:input
    fi
    synth_pid=$!
    for _ in $(seq 250); do
        jack jack_lsp 2>/dev/null | grep -qxF "$synth_port" && break
        sleep 0.02
    done
    mark "synthesizer up ($synth_port)"
}
synth_stop() {
    kill "$synth_pid"
    while kill -0 "$synth_pid" 2>/dev/null; do sleep 0.02; done
    mark "synthesizer gone"
}

user_conf() {
    mkdir -p "$XDG_CONFIG_HOME/pipewire/jack.conf.d"
    printf 'jack.properties = {\n    %s\n}\n' "$1" >"$XDG_CONFIG_HOME/pipewire/jack.conf.d/50-user.conf"
    mark "the user's jack.conf.d: $1"
}

# The log in time order, then for each open of the client the quantum in force just before its
# close, and the first change after it.
report() {
    sort -s -n -k1,1 "$log" | awk '
        { print "  " $0 }
        $2 == "client(quorv):" && $3 == "opened" { n++; closed[n] = ""; after[n] = "" }
        $2 == "client(quorv):" && $3 == "closed" { closed[n] = $1 }
        $2 == "watch:" && $3 == "frames" {
            quantum = $4
            if (n && closed[n] != "" && after[n] == "") { after[n] = $4; afterAt[n] = $1 }
        }
        $2 == "client(quorv):" && $3 == "jack_get_buffer_size" { during[n] = quantum }
        $2 == "watch:" && $3 == "end," { end = $1 }
        END {
            for (i = 1; i <= n; i++) {
                printf "  => open %d: quantum %s while open", i, during[i]
                if (closed[i] == "") { print ""; continue }
                if (after[i] != "")
                    printf "; %s %.0f ms after the close\n", after[i], 1000 * (afterAt[i] - closed[i])
                else
                    printf "; unchanged for the %.1f s watched after the close\n", end - closed[i]
            }
        }'
    : >"$log"
}

scenario() {
    echo "== $1: $2"
    rm -rf "$XDG_CONFIG_HOME"
    up
}
finish() { wait; report; down; }

cpu_ns() { # all threads of a process, from schedstat
    local sum=0 f t
    for f in /proc/"$1"/task/*/schedstat; do read -r t _ <"$f" && sum=$((sum + t)); done
    echo "$sum"
}

for s in "${scenarios[@]}"; do
    case $s in
    alone)
        scenario "$s" "the client states 256/48000, linked to nothing; no other need on the graph"
        watch 5; sleep 1
        client ask=256/48000 open sleep=2 period close
        finish ;;
    linked)
        scenario "$s" "the same, the client connected to the watcher's MIDI input"
        watch 5; sleep 1
        client ask=256/48000 open connect=probe:midi_in sleep=2 period close
        finish ;;
    user-env)
        scenario "$s" "the user's PIPEWIRE_LATENCY=512/48000; the client would state 256/48000"
        watch 5; sleep 1
        PIPEWIRE_LATENCY=512/48000 client ask=256/48000 open sleep=2 period close
        finish ;;
    user-conf)
        scenario "$s" "the user's jack.conf.d sets node.latency; the client opens without, then with a need"
        user_conf "node.latency = 512/48000"
        watch 8; sleep 1
        client open sleep=2 period close sleep=1
        mark "the second open states 256/48000"
        client ask=256/48000 open sleep=2 period close
        finish ;;
    min-quantum)
        scenario "$s" "the server's clock.min-quantum 512 (settings metadata); the client states 256/48000"
        pw-metadata -n settings 0 clock.min-quantum 512 >/dev/null
        watch 5; sleep 1
        client ask=256/48000 open sleep=2 period close
        finish ;;
    force-quantum)
        scenario "$s" "the user's clock.force-quantum 128; the client states 256/48000"
        pw-metadata -n settings 0 clock.force-quantum 128 >/dev/null
        watch 5; sleep 1
        client ask=256/48000 open sleep=2 period close
        finish ;;
    synth-first)
        scenario "$s" "a plain JACK synthesizer runs first; the client states 256/48000 and connects to it"
        watch 7; sleep 0.5
        synth_start; sleep 1
        client ask=256/48000 open "connect=$synth_port" sleep=2 period close
        sleep 1; synth_stop
        finish ;;
    synth-after)
        scenario "$s" "the client states 256/48000 first; a plain JACK synthesizer joins; the client ends, the synthesizer stays 3 s"
        watch 10; sleep 0.5
        client ask=256/48000 open sleep=4 period close &
        sent=$!
        sleep 1; synth_start
        wait "$sent"
        sleep 3; synth_stop
        finish ;;
    set-buffer-size)
        scenario "$s" "a plain JACK synthesizer runs first; the client calls jack_set_buffer_size(256), later (0), then ends"
        watch 10; sleep 0.5
        synth_start; sleep 1
        client open bufsize=256 sleep=2 period bufsize=0 sleep=2 period close
        sleep 2; synth_stop
        finish ;;
    unlocked-conf)
        scenario "$s" "the user's jack.conf.d unlocks every JACK client's quantum; the synthesizer first; the client states 256/48000"
        user_conf "node.lock-quantum = false"
        watch 7; sleep 0.5
        synth_start; sleep 1
        client ask=256/48000 open "connect=$synth_port" sleep=2 period close
        sleep 1; synth_stop
        finish ;;
    later-need)
        scenario "$s" "the client states 256/48000; a second plain JACK client joins stating 128/48000 (a DAW), first with the client's quantum locked (libjack's default), then unlocked"
        watch 10; sleep 0.5
        client ask=256/48000 open sleep=3.5 period close &
        sent=$!
        sleep 1
        PIPEWIRE_LATENCY=128/48000 jack "$probe" client daw open sleep=1.5 period close >>"$log"
        wait "$sent"; sleep 0.5
        mark "the client again, its node.lock-quantum false"
        PIPEWIRE_PROPS=node.lock-quantum=false client ask=256/48000 open sleep=3.5 period close &
        sleep 1
        PIPEWIRE_LATENCY=128/48000 jack "$probe" client daw open sleep=1.5 period close >>"$log"
        finish ;;
    rate)
        scenario "$s" "the graph at 44100 Hz (clock.force-rate); the client states 256/48000, then 256/44100"
        pw-metadata -n settings 0 clock.force-rate 44100 >/dev/null
        watch 6; sleep 1
        client ask=256/48000 open sleep=1.5 period close sleep=0.5 ask=256/44100 open sleep=1.5 period close
        finish ;;
    props)
        scenario "$s" "the need in PIPEWIRE_PROPS instead: alone, against the user's PIPEWIRE_LATENCY, and PIPEWIRE_PROPS={} against the user's jack.conf.d"
        watch 11; sleep 1
        client "props={ node.latency = 256/48000 }" open sleep=1.5 period close sleep=0.5
        mark "the user's PIPEWIRE_LATENCY=512/48000"
        PIPEWIRE_LATENCY=512/48000 client "props={ node.latency = 256/48000 }" open sleep=1.5 period close sleep=0.5
        user_conf "node.latency = 512/48000"
        client "props={}" open sleep=1.5 period close sleep=0.5
        client "props={ node.latency = 256/48000 }" open sleep=1.5 period close
        finish ;;
    jack-bufsize)
        scenario "$s" "what jackd2's jack_bufsize prints while the client holds the graph at 256"
        watch 5; sleep 1
        client ask=256/48000 open sleep=3 period close &
        sleep 1.5
        mark "jack_bufsize prints: $(jack jack_bufsize 2>&1 | tr '\n' ' ')"
        finish ;;
    cpu)
        command -v fluidsynth >/dev/null || { echo "== cpu: needs fluidsynth"; continue; }
        seconds=${CPU_SECONDS:-60}
        scenario "$s" "PipeWire's CPU over $seconds s: the client (stating 256/48000 or nothing) connected to FluidSynth"
        for round in 1 2; do
            for ask in nothing 256/48000; do
                steps=(open connect=synth:midi_00 "sleep=$((seconds + 3))" period close)
                [[ $ask == nothing ]] || steps=("ask=$ask" "${steps[@]}")
                client "${steps[@]}" &
                sent=$!
                sleep 0.5; synth_start; sleep 1.5
                pw=$(cat "$run/pipewire.pid") wp=$(cat "$run/wireplumber.pid")
                a=$(cpu_ns "$pw") b=$(cpu_ns "$wp") c=$(cpu_ns "$synth_pid") t0=$(date +%s%N)
                sleep "$seconds"
                a=$(($(cpu_ns "$pw") - a)) b=$(($(cpu_ns "$wp") - b))
                c=$(($(cpu_ns "$synth_pid") - c)) t=$(($(date +%s%N) - t0))
                wait "$sent"
                synth_stop
                quantum=$(awk '$3 == "jack_get_buffer_size" { q = $4 + 0 } END { print q }' "$log")
                : >"$log"
                awk -v r="$round" -v ask="$ask" -v q="$quantum" -v a="$a" -v b="$b" -v c="$c" -v t="$t" \
                    -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
                    printf "  round %s, stating %s (quantum %s): pipewire %.3f %%, wireplumber %.3f %%, fluidsynth %.3f %% of one core over %.1f s; load average %s\n",
                        r, ask, q, 100 * a / t, 100 * b / t, 100 * c / t, t / 1e9, load }'
            done
        done
        down ;;
    *) echo "pipewire_latency_proof: no scenario $s" >&2; exit 2 ;;
    esac
done
