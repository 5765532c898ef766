#!/usr/bin/env bash
# The plugin as the desktop's GStreamer tools see it from the build tree
# (GST_PLUGIN_PATH=<build>/gst): typefinding, gst-discoverer, playbin, and a
# transcode through quenlodemux read back by GStreamer's own demuxer.
# Usage: plugin_tools.sh PLUGIN_DIR MOVIE.vid
set -euo pipefail
export GST_PLUGIN_PATH=$1
movie=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# (Whole outputs into grep: grep -q would stop reading early, and pipefail
# would take the writer's broken pipe for a failure.)
grep -q ' - video/x-vid$' <<<"$(gst-typefind-1.0 "$movie")" || fail "typefind does not find video/x-vid"
cp "$movie" "$work/no-extension"
grep -q ' - video/x-vid$' <<<"$(gst-typefind-1.0 "$work/no-extension")" || fail "typefind needs the extension"

gst-discoverer-1.0 "$movie" >"$work/discovered.txt" || fail "gst-discoverer-1.0 failed"
grep -q 'Duration: 0:00:24.163265306' "$work/discovered.txt" || fail "wrong duration: $(grep Duration "$work/discovered.txt")"
grep -q 'Width: 320' "$work/discovered.txt" || fail "no width 320"
grep -q 'Height: 200' "$work/discovered.txt" || fail "no height 200"
grep -q 'Sample rate: 11025' "$work/discovered.txt" || fail "no 11025 Hz sound"
grep -q 'Seekable: yes' "$work/discovered.txt" || fail "not seekable"

timeout 60 gst-launch-1.0 -q playbin uri="file://$movie" video-sink=fakesink audio-sink=fakesink \
  || fail "playbin did not play to the end"

# Pictures out of the demuxer, and out of a Matroska file made from them.
count_pictures() { grep -c 'last-message = chain' || true; }
demuxed=$(timeout 60 gst-launch-1.0 -v filesrc location="$movie" ! quenlodemux ! fakesink silent=false 2>&1 | count_pictures)
timeout 60 gst-launch-1.0 -q filesrc location="$movie" ! quenlodemux name=d \
  d.video_0 ! queue ! videoconvert ! jpegenc ! matroskamux name=m ! filesink location="$work/out.mkv" \
  d.audio_0 ! queue ! audioconvert ! m. || fail "the transcode failed"
read_back=$(timeout 60 gst-launch-1.0 -v filesrc location="$work/out.mkv" ! matroskademux ! jpegdec \
  ! fakesink silent=false 2>&1 | count_pictures)
[ "$demuxed" -gt 200 ] || fail "the demuxer gave $demuxed pictures"
[ "$read_back" -eq "$demuxed" ] || fail "the transcode read back $read_back of $demuxed pictures"
gst-discoverer-1.0 "$work/out.mkv" >"$work/out.txt" || true
grep -q "Duration: 0:00:24.1" "$work/out.txt" || fail "the transcode has the wrong duration: $(cat "$work/out.txt")"
echo "plugin tools: all passed"
