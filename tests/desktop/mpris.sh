#!/usr/bin/env bash
# The player's MPRIS 2 interfaces driven with gdbus on a private session bus,
# as media keys and the desktop's player controls drive them.
#   mpris.sh PLAYER TOOL
set -euo pipefail
player=$1
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
demo="$here/../../samples/demo.vid"

if [ -z "${QUENLO_MPRIS_INSIDE:-}" ]; then
  export QUENLO_MPRIS_INSIDE=1
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work"
chmod 700 "$work"

fail() { echo "FAILED: $*"; exit 1; }
ok() { echo "ok: $*"; }
name=org.mpris.MediaPlayer2.quenlo
call() { gdbus call --session --dest "$1" --object-path /org/mpris/MediaPlayer2 "${@:2}"; }
get() { call "$1" --method org.freedesktop.DBus.Properties.Get "$2" "$3"; }
player_get() { get "$1" org.mpris.MediaPlayer2.Player "$2"; }
wait_for_name() {
  for _ in $(seq 200); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true && return 0
    sleep 0.05
  done
  fail "the name $1 never appeared"
}
expect() {  # expect WHAT COMMAND... : the command's output matches the pattern WHAT
  local pattern=$1 out
  shift
  for _ in $(seq 100); do
    out=$("$@" 2>&1) && [[ $out =~ $pattern ]] && return 0
    sleep 0.05
  done
  fail "expected /$pattern/ from $*, got: $out"
}

# Two movies in a folder, for Next and Previous.
cp "$demo" "$work/a2.vid"
cp "$demo" "$work/a10.vid"
"$player" "$work/a2.vid" >"$work/player.log" 2>&1 &
pids+=($!)
main=$!
wait_for_name "$name"
ok "the player owns $name"

expect "'Quenlo'" get "$name" org.mpris.MediaPlayer2 Identity
expect "'quenlo'" get "$name" org.mpris.MediaPlayer2 DesktopEntry
expect "\['video/x-vid'\]" get "$name" org.mpris.MediaPlayer2 SupportedMimeTypes
ok "the root interface: Identity, DesktopEntry, SupportedMimeTypes"
expect "'xesam:title': <'a2.vid'>" player_get "$name" Metadata
expect "'mpris:length': <int64 24163000>" player_get "$name" Metadata
expect "'xesam:url': <'file://$work/a2.vid'>" player_get "$name" Metadata
expect "'mpris:trackid': <objectpath '/" player_get "$name" Metadata
ok "Metadata: the title, the length in microseconds, the URL, a track id"
for what in CanPlay CanPause CanSeek CanGoNext; do expect true player_get "$name" $what; done
expect false player_get "$name" CanGoPrevious
ok "CanPlay, CanPause, CanSeek, CanGoNext with a movie; no previous movie"

# What the player announces, read once the monitor has ended (it writes its
# output out when it ends).
gdbus monitor --session --dest "$name" >"$work/signals" 2>&1 &
monitor=$!
pids+=($monitor)
sleep 1
call "$name" --method org.mpris.MediaPlayer2.Player.Play >/dev/null
expect "'Playing'" player_get "$name" PlaybackStatus
ok "Play plays"
call "$name" --method org.mpris.MediaPlayer2.Player.PlayPause >/dev/null
expect "'Paused'" player_get "$name" PlaybackStatus
track=$(player_get "$name" Metadata | sed -E "s/.*'mpris:trackid': <objectpath '([^']*)'.*/\1/")
call "$name" --method org.mpris.MediaPlayer2.Player.SetPosition "$track" 12000000 >/dev/null
expect "int64 11980000" player_get "$name" Position
ok "SetPosition shows the frame on screen then (11.98 s)"
call "$name" --method org.mpris.MediaPlayer2.Player.Seek -- -5000000 >/dev/null
expect "int64 6946000" player_get "$name" Position
call "$name" --method org.mpris.MediaPlayer2.Player.SetPosition /not/this/track 1000000 >/dev/null
expect "int64 6946000" player_get "$name" Position
ok "Seek moves by its offset; a position for another track is ignored"
call "$name" --method org.mpris.MediaPlayer2.Player.Stop >/dev/null
expect "'Stopped'" player_get "$name" PlaybackStatus
expect "int64 0" player_get "$name" Position
ok "Stop stops at the first frame"
call "$name" --method org.mpris.MediaPlayer2.Player.Next >/dev/null
expect "'xesam:title': <'a10.vid'>" player_get "$name" Metadata
expect false player_get "$name" CanGoNext
call "$name" --method org.mpris.MediaPlayer2.Player.Previous >/dev/null
expect "'xesam:title': <'a2.vid'>" player_get "$name" Metadata
ok "Next and Previous go through the folder in natural order"
sleep 0.3
kill "$monitor"
wait "$monitor" || true
for pattern in "PropertiesChanged \('org.mpris.MediaPlayer2.Player', \{'PlaybackStatus': <'Playing'>" \
               "PropertiesChanged \('org.mpris.MediaPlayer2.Player', \{'PlaybackStatus': <'Paused'>" \
               "Seeked \(int64 11980000" "Seeked \(int64 6946000" "'xesam:title': <'a10.vid'>" \
               "PropertiesChanged \('org.mpris.MediaPlayer2.Player', \{'CanGoNext': <true>, 'CanGoPrevious': <false>"; do
  grep -qE "$pattern" "$work/signals" || { cat "$work/signals"; fail "no signal /$pattern/"; }
done
ok "PropertiesChanged for every change, Seeked for every jump"

# A second player takes a name of its own.
"$player" "$demo" >"$work/second.log" 2>&1 &
pids+=($!)
second=$!
wait_for_name "$name.instance$second"
ok "a second player owns $name.instance$second"
call "$name.instance$second" --method org.mpris.MediaPlayer2.Quit >/dev/null
status=0
wait "$second" || status=$?
[ "$status" = 1 ] || fail "Quit ends the player as File Exit does (exit $status)"
ok "Quit ends the player (exit code 1)"
kill "$main"

# No session bus: the player runs as ever.
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$player" "$demo" >"$work/nobus.log" 2>&1 &
nobus=$!
pids+=($nobus)
sleep 1.5
kill -0 "$nobus" 2>/dev/null || { cat "$work/nobus.log"; fail "the player runs without a session bus"; }
ok "without a session bus the player runs"
echo "passed: mpris"
