#!/bin/sh
# A private sound server with one null sink for the tests that play audio, started
# once per test run by a CTest setup fixture and stopped by its cleanup:
#   sound-server.sh start DIR   a server whose socket is DIR/pulse-native, its runtime
#                               folder, home and log in DIR; waits until it answers
#   sound-server.sh stop DIR    stops the server started in DIR
# What the tests play goes to the sink "vorel_null"; its monitor source records it.
# The server never reaches the desktop's own sound server, whose socket is elsewhere.
set -eu
action=$1
dir=$2

case $action in
start)
    if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 0700 "$dir"
    if [ "$(id -u)" -eq 0 ]; then
        echo "warning: running the test sound server as root"
    fi
    # Started in the background with its output in a file, so that this setup step ends
    # while the server runs on (CTest waits for every holder of the step's output).
    XDG_RUNTIME_DIR=$dir HOME=$dir setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --load="module-null-sink sink_name=vorel_null" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse-native" \
        </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    tries=0
    until PULSE_SERVER=unix:$dir/pulse-native pactl info >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -ge 300 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
            echo "the test sound server did not start:" >&2
            cat "$dir/server.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "test sound server at unix:$dir/pulse-native"
    ;;
stop)
    if [ -f "$dir/pid" ]; then
        pid=$(cat "$dir/pid")
        kill "$pid" 2>/dev/null || true
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        rm -f "$dir/pid"
    fi
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
