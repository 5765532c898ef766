#pragma once
// quenlodemux: a .vid movie in (sink pad video/x-vid, pulled whole when
// upstream can seek, else gathered from a stream up to its end), decoded
// pictures and the assembled sound track out:
//   video_0  video/x-raw BGR, the movie's size, variable frame rate; one
//            buffer per frame shown for some time (a frame shown for no
//            time is folded into the next picture), from Start to End:
//            samples at 11025 Hz, each rounded down to nanoseconds;
//   audio_0  audio/x-raw U8, 11025 Hz, mono, when the movie has sound.
// Flushing and non-flushing seeks in time land on the frame shown at the
// target. A stream with nothing more to show (no picture shown for some time,
// a sound track that stops at its cap, a seek past either's end) ends at
// once: EOS on its pad, or a gap to the end of a segment seek's segment,
// while the other stream goes on. A file that does not load posts the
// player's message as an error.
#include <gst/gst.h>

#define QUENLO_TYPE_DEMUX (quenlo_demux_get_type())
GType quenlo_demux_get_type(void);

// Registers quenlodemux with `plugin` at primary rank.
gboolean QuenloDemuxRegister(GstPlugin* plugin);
