#!/usr/bin/env bash
# Times `quenlo-tool export` of samples/demo.vid beside GStreamer making an AVI
# of the same 24-bit pictures and sound (rawvideoparse -> jpegenc or nothing
# -> avimux), for MJPEG and uncompressed, in one run, best of RUNS each.
# Goal: ours at least as fast as the peer. The peer starts from raw pictures,
# ours from the .vid movie (decoding and 24-bit conversion included).
#
# usage: bench/gst_peer.sh [BUILD_DIR] [RUNS]     (BUILD_DIR default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
tool=$build/tool/quenlo-tool
bench=$build/bench/bench_export_bench
command -v gst-launch-1.0 >/dev/null || { echo "gst_peer.sh: gst-launch-1.0 is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --peer-input "$work"
frames=$(cat "$work/frames.txt")
picture=$((320 * 200 * 3))

# Best wall time of `runs` runs of the command, in seconds.
best_of() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(awk -v a="$start" -v b="$end" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
  done
  echo "$best"
}

peer() {
  # $1: the video encoder ("" for none)
  gst-launch-1.0 -q \
    filesrc location="$work/frames.bgr" blocksize=$picture \
    ! rawvideoparse width=320 height=200 format=bgr framerate=2205/222 \
    ${1:+! $1} ! avimux name=mux ! filesink location="$work/peer.avi" \
    filesrc location="$work/sound.u8" \
    ! rawaudioparse format=pcm pcm-format=u8 sample-rate=11025 num-channels=1 ! mux.
}

printf '%-14s %12s %12s %12s %12s\n' "$frames frames" "ours s" "ours fps" "peer s" "peer fps"
for codec in mjpeg dib; do
  encoder=""
  [ "$codec" = mjpeg ] && encoder="jpegenc quality=100"
  ours=$(best_of "$tool" export "$work/movie.vid" "$work/ours.avi" --codec "$codec")
  theirs=$(best_of peer "$encoder")
  awk -v c="$codec" -v f="$frames" -v o="$ours" -v p="$theirs" \
    'BEGIN { printf "%-14s %12.3f %12.0f %12.3f %12.0f\n", c, o, f / o, p, f / p }'
done
