#pragma once
// Quenlo's GStreamer features: the video/x-vid typefinder and the
// quenlodemux element, built on the core library.
#include <gst/gst.h>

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
