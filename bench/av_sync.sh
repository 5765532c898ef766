#!/usr/bin/env bash
# How far the sound a person hears is from the picture, through a real desktop
# sound server: a private PipeWire server (PulseAudio protocol, ALSA plugin)
# with a null sink, a test movie of a white flash and a 1 kHz burst every
# 2 s written by quenlo-tool, the player under Xvfb, and bench_av_probe,
# which records the sink's monitor with parec and reads the picture from the
# X server. Prints the offset per flash, then mean, spread and drift per play.
#   bench/av_sync.sh [--player BIN] [--peer BIN] [--seconds S] [--plays N] [--paths "pulse alsa"]
# --player defaults to the player built here (build/bench); --peer measures
# another build (an older one, say) in the same run, on the same server,
# play for play beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
player=""
peer=""
seconds=30
plays=3
paths="pulse alsa"
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --player) player=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --plays) plays=$2; shift 2 ;;
    --paths) paths=$2; shift 2 ;;
    *) echo "usage: bench/av_sync.sh [--player BIN] [--peer BIN] [--seconds S] [--plays N] [--paths \"pulse alsa\"]" >&2; exit 1 ;;
  esac
done

# Built first, then run again under a private sound server whose default
# sink is a null sink, so that nothing of a desktop session is touched.
if [ -z "${QUENLO_TEST_SINK:-}" ]; then
  "$root/scripts/bootstrap"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target quenlo quenlo-tool bench_av_probe >/dev/null
  exec "$root/tests/shell/with_sound_server.sh" "$0" "${args[@]}"
fi
sink=$QUENLO_TEST_SINK
player=${player:-$build/app/quenlo}

work=$(mktemp -d)
pids=()
# Ends one of the processes started here, by force when it will not go.
Stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  for pid in "${pids[@]}"; do Stop "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

# The test movie: 320 x 200 frames of 6 ticks (1110 samples, 100.7 ms), every
# 20th white and the rest black; a 100 ms 1 kHz burst starts with each white
# frame. Long enough for the play plus a margin.
python3 - "$work" "$seconds" <<'PY'
import math, struct, sys, wave
work, seconds = sys.argv[1], float(sys.argv[2])
w, h = 320, 200
def bmp(path, rgb):
    row = (w + 3) & ~3
    pal = bytes([rgb[2], rgb[1], rgb[0], 0]) + bytes(4 * 255)
    pixels = bytes(row * h)
    off = 14 + 40 + len(pal)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', off + len(pixels), 0, 0, off))
        f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, 256, 0))
        f.write(pal + pixels)
bmp(f'{work}/white.bmp', (255, 255, 255))
bmp(f'{work}/black.bmp', (0, 0, 0))
frame, period = 1110, 20
frames = int((seconds + 4) * 11025 / frame) // period * period + 1
track = bytearray([128]) * (frames * frame)
for k in range(period // 2, frames, period):
    for i in range(1102):
        track[k * frame + i] = 128 + round(100 * math.cos(2 * math.pi * 1000 * i / 11025))
with wave.open(f'{work}/sound.wav', 'wb') as f:
    f.setnchannels(1); f.setsampwidth(1); f.setframerate(11025); f.writeframes(bytes(track))
with open(f'{work}/frames.txt', 'w') as f:
    f.write('\n'.join(f'{work}/white.bmp' if k % period == period // 2 else f'{work}/black.bmp' for k in range(frames)))
PY
mapfile -t frames < "$work/frames.txt"
"$build/tool/quenlo-tool" encode "$work/flash.vid" "${frames[@]}" --delay 6 --audio "$work/sound.wav" >/dev/null

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

players=("player=$player")
[ -n "$peer" ] && players+=("peer=$peer")
for p in "${players[@]}"; do echo "$p"; done
echo "server: $(pactl info | sed -n 's/^Server Name: //p'), null sink at $(pactl list sinks short | awk -v sink="$sink" '$2 == sink {print $4, $5, $6}')"
for path in $paths; do
  case $path in
    pulse) driver=pulseaudio ;;
    alsa) driver=alsa ;;
    *) echo "unknown path $path" >&2; exit 1 ;;
  esac
  for play in $(seq "$plays"); do
    for p in "${players[@]}"; do
      name=${p%%=*}
      echo "== $name, $path path (SDL_AUDIODRIVER=$driver), play $play of $plays"
      QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=$driver "${p#*=}" "$work/flash.vid" >"$work/player.log" 2>&1 &
      ppid=$!
      wid=$(timeout 15 xdotool search --sync --onlyvisible --pid "$ppid" 2>/dev/null | head -1)
      if [ -z "$wid" ]; then echo "the player showed no window:"; cat "$work/player.log"; Stop "$ppid"; continue; fi
      sleep 1
      eval "$(xdotool getwindowgeometry --shell "$wid")"
      # The picture's middle, and the toolbar's Play button.
      "$build/bench/bench_av_probe" --device "$sink.monitor" --x $((X + WIDTH / 2)) --y $((Y + HEIGHT / 2)) \
        --seconds "$seconds" --start "xdotool mousemove --window $wid 92 34 click 1" \
        --offsets "$work/offsets-$name-$path" || true
      Stop "$ppid"
    done
  done
done

# Every flash of every play, per path: the figures to hold against the goal.
echo "== all plays"
for path in $paths; do
  for p in "${players[@]}"; do
    python3 - "${p%%=*}, $path" "$plays" "$work/offsets-${p%%=*}-$path" <<'PY'
import statistics, sys
path, plays, name = sys.argv[1:]
try:
    v = [float(line) for line in open(name)]
except OSError:
    v = []
if len(v) < 2:
    print(f"{path}: too few flashes measured")
else:
    print(f"{path}: {len(v)} flashes over {plays} plays  mean {statistics.mean(v):+.1f} ms  "
          f"sd {statistics.stdev(v):.1f} ms  min {min(v):+.1f}  max {max(v):+.1f}")
PY
  done
done
