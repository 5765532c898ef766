#!/usr/bin/env bash
# Runs a command with a private PipeWire sound server of its own (PulseAudio
# protocol) whose default sink is a null sink; QUENLO_TEST_SINK names it, so
# that the command can record what reached the speaker from its monitor.
# Nothing of a desktop session is touched; everything started is ended.
#   tests/shell/with_sound_server.sh COMMAND [ARG...]
set -euo pipefail
work=$(mktemp -d /tmp/quenlo-sound-server.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PIPEWIRE_RUNTIME_DIR=$XDG_RUNTIME_DIR PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/dbus.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/bus" ] && break; sleep 0.1; done
pipewire >"$work/pipewire.log" 2>&1 & pids+=($!)
sleep 0.5
wireplumber >"$work/wireplumber.log" 2>&1 & pids+=($!)
pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl load-module module-null-sink sink_name=quenlotest sink_properties=device.description=quenlotest >/dev/null
for _ in $(seq 50); do pactl set-default-sink quenlotest 2>/dev/null && break; sleep 0.1; done
export QUENLO_TEST_SINK=quenlotest
"$@"
