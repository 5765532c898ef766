// The entry GStreamer looks for in libgstquenlo.so.
#include "gst/gst_quenlo.h"

#define PACKAGE "quenlo"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quenlo, QUENLO_GST_DESCRIPTION, gst_quenlo_plugin_init,
                  QUENLO_VERSION, QUENLO_GST_LICENSE, QUENLO_GST_PACKAGE, QUENLO_HOMEPAGE)
