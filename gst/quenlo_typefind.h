#pragma once
#include <gst/gst.h>

// The video/x-vid typefinder (extension "vid"), at primary rank.
gboolean QuenloTypeFindRegister(GstPlugin* plugin);

// How sure the header at `data` (`size` bytes peeked, `length` the stream's
// length or 0 when unknown) makes us that this is a .vid movie: 0 when not.
guint QuenloTypeFindProbability(const guint8* data, guint64 size, guint64 length);
