#!/usr/bin/env bash
# A private PulseAudio server for the tests that play sound.
#
#   pulse-server.sh start DIR   starts a server whose socket is DIR/native, with one null sink,
#                               "pt_null" (44100 Hz, stereo, 32-bit float), as default sink; its
#                               monitor source "pt_null.monitor" records what is played.
#   pulse-server.sh stop DIR    stops the server started for DIR, by its process id.
#
# Clients reach it with PULSE_SERVER=unix:DIR/native. Everything the server writes stays in DIR
# (its home, runtime and state folders, and DIR/pulse.log), so servers for two build folders never
# meet. The server also stops by itself when the process that started it (CTest) has gone, or
# after an hour, so an interrupted run leaves nothing behind. Exits non-zero, with the server's
# log, when the server does not come up.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
if [ -z "$cmd" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi

stop_server() {
    [ -f "$dir/pid" ] || return 0
    local pid
    pid="$(cat "$dir/pid")"
    rm -f "$dir/pid"
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || return 0
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
}

case "$cmd" in
start)
    command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; exit 1; }
    stop_server
    mkdir -p "$dir/home" "$dir/run" "$dir/config" "$dir/state"
    chmod 700 "$dir/run"
    rm -f "$dir/native"
    owner="${PT_PULSE_OWNER_PID:-$PPID}"
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" \
           PULSE_RUNTIME_PATH="$dir/run" PULSE_STATE_PATH="$dir/state"
    unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
    # -n: no default configuration; the two modules below are all the server has. As root,
    # --system=false runs a per-user server (it warns, and works).
    setsid pulseaudio --daemonize=no --system=false -n --exit-idle-time=-1 --disable-shm=true \
        --use-pid-file=false --log-target=file:"$dir/pulse.log" --log-level=notice \
        -L "module-null-sink sink_name=pt_null rate=44100 channels=2 format=float32le" \
        -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
        </dev/null >/dev/null 2>&1 &
    pid=$!
    echo "$pid" > "$dir/pid"
    # The watchdog: ends the server when its owner has gone, or after an hour at the latest.
    setsid bash -c '
        owner=$1 pid=$2
        for _ in $(seq 1800); do
            kill -0 "$pid" 2>/dev/null || exit 0
            kill -0 "$owner" 2>/dev/null || break
            sleep 2
        done
        kill "$pid" 2>/dev/null' _ "$owner" "$pid" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do
        if PULSE_SERVER="unix:$dir/native" pactl set-default-sink pt_null >/dev/null 2>&1; then
            echo "pulse: server $pid at unix:$dir/native"
            exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "pulse: the server did not start; its log follows" >&2
    cat "$dir/pulse.log" >&2 || true
    stop_server
    exit 1
    ;;
stop)
    stop_server
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
