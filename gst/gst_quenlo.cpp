/*
 * Registers the typefinder and the demuxer for an installed plugin or statically, where a
 * once-guard makes concurrent first callers wait for a single registration and later calls return
 * its stored result, even when that was a failure.
 */
#include "gst/gst_quenlo.h"

#include "gst/quenlo_demux.h"
#include "gst/quenlo_typefind.h"

#ifndef QUENLO_VERSION
#define QUENLO_VERSION "0"
#endif

gboolean gst_quenlo_plugin_init(GstPlugin* plugin)
{
    return QuenloTypeFindRegister(plugin) && QuenloDemuxRegister(plugin);
}

gboolean gst_quenlo_register_static(void)
{
    static gsize once = 0;
    static gboolean registered = FALSE;
    if (g_once_init_enter(&once)) {
        registered = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "quenlo", QUENLO_GST_DESCRIPTION,
                                                gst_quenlo_plugin_init, QUENLO_VERSION, QUENLO_GST_LICENSE, "quenlo",
                                                QUENLO_GST_PACKAGE, QUENLO_HOMEPAGE);
        g_once_init_leave(&once, 1);
    }
    return registered;
}
