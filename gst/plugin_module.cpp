// The entry GStreamer looks for in libgstquenlo.so.
#include "gst/gst_quenlo.h"

#define PACKAGE "quenlo"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quenlo, "Quenlo .vid movies: typefinder and demuxer",
                  gst_quenlo_plugin_init, QUENLO_VERSION, "MIT", "Quenlo", "Quenlo")
