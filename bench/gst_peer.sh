#!/usr/bin/env bash
# Times `quenlo-tool export` of the demo repeated TIMES over beside GStreamer
# making an AVI of the same 24-bit pictures and sound (rawvideoparse ->
# jpegenc, pngenc or nothing -> avimux), ours on one worker (--jobs 1) and
# on one per core, each run of ours and the peer's alternating in every
# round; the median of RUNS rounds each, and the files' sizes. Goals: png at
# least 2 x the peer's speed in files no larger than pngenc's default; mjpeg
# at least 4 x with all cores. The peer starts from raw pictures, ours from
# the .vid movie (decoding and 24-bit conversion included).
#
# usage: bench/gst_peer.sh [BUILD_DIR] [RUNS] [TIMES]   (defaults: build, 5, 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
times=${3:-8}
tool=$build/tool/quenlo-tool
bench=$build/bench/bench_export_bench
command -v gst-launch-1.0 >/dev/null || { echo "gst_peer.sh: gst-launch-1.0 is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --peer-input "$work" "$times"
frames=$(cat "$work/frames.txt")
picture=$((320 * 200 * 3))

# Wall time of the command, in seconds.
wall() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

median() {
  tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

peer() {
  # $1: the video encoder and what it needs before it ("" for none); $2: the file
  gst-launch-1.0 -q \
    filesrc location="$work/frames.bgr" blocksize=$picture \
    ! rawvideoparse width=320 height=200 format=bgr framerate=2205/222 \
    ${1:+! $1} ! avimux name=mux ! filesink location="$2" \
    filesrc location="$work/sound.u8" \
    ! rawaudioparse format=pcm pcm-format=u8 sample-rate=11025 num-channels=1 ! mux.
}

encoder_of() {
  case $1 in
    mjpeg) echo "jpegenc quality=100" ;;
    png) echo "videoconvert ! pngenc" ;;
    dib) echo "" ;;
  esac
}

cores=$(nproc)
echo "$frames frames of 320 x 200, median of $runs rounds; $cores cores (a shared machine: other work runs meanwhile)"
printf '%-7s %11s %11s %11s %9s %9s %12s %12s\n' codec "jobs 1 fps" "all fps" "peer fps" "all/peer" "speed-up" "ours bytes" "peer bytes"
for codec in png mjpeg dib; do
  encoder=$(encoder_of "$codec")
  one="" all="" theirs=""
  for _ in $(seq "$runs"); do
    one+=" $(wall "$tool" export "$work/movie.vid" "$work/ours1.avi" --codec "$codec" --jobs 1)"
    theirs+=" $(wall peer "$encoder" "$work/peer.avi")"
    all+=" $(wall "$tool" export "$work/movie.vid" "$work/ours.avi" --codec "$codec")"
  done
  cmp -s "$work/ours1.avi" "$work/ours.avi" || { echo "gst_peer.sh: --jobs 1 and all cores wrote different files" >&2; exit 1; }
  t1=$(echo "$one" | median) ta=$(echo "$all" | median) tp=$(echo "$theirs" | median)
  awk -v c="$codec" -v f="$frames" -v t1="$t1" -v ta="$ta" -v tp="$tp" \
      -v ob="$(stat -c %s "$work/ours.avi")" -v pb="$(stat -c %s "$work/peer.avi")" \
    'BEGIN { printf "%-7s %11.0f %11.0f %11.0f %9.2f %9.2f %12d %12d\n", c, f / t1, f / ta, f / tp, tp / ta, t1 / ta, ob, pb }'
done
