#pragma once
// Quenlo's GStreamer features: the video/x-vid typefinder and the
// quenlodemux element, built on the core library.
#include <gst/gst.h>

// What the plugin says of itself (gst-inspect-1.0 quenlo), installed or
// registered statically: its licence in GStreamer's words, and where it
// comes from (QUENLO_HOMEPAGE).
#define QUENLO_GST_DESCRIPTION "Quenlo .vid movies: typefinder and demuxer"
#define QUENLO_GST_LICENSE "MIT/X11"
#define QUENLO_GST_PACKAGE "Quenlo"

G_BEGIN_DECLS

// Registers the typefinder and quenlodemux with this process's registry, as
// if the plugin were installed, for programs that build pipelines on our
// demuxer. Call after gst_init; later calls do nothing. TRUE when the
// features are there.
gboolean gst_quenlo_register_static(void);

// Adds both features to `plugin`: the entry of the installed plugin and of
// the static registration.
gboolean gst_quenlo_plugin_init(GstPlugin* plugin);

G_END_DECLS
