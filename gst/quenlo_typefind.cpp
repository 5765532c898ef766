#include "gst/quenlo_typefind.h"

#include <algorithm>

#include "vid/vid_file.h"

namespace {

// Enough for a palette and a typical first frame.
constexpr guint64 kPeekBytes = 64 * 1024;

void FindVidType(GstTypeFind* find, gpointer caps)
{
    const guint64 length = gst_type_find_get_length(find);
    // A stream of unknown length may be shorter than the peek: halve it
    // down to the header.
    guint64 size = length != 0 ? std::min(length, kPeekBytes) : kPeekBytes;
    const guint8* data = gst_type_find_peek(find, 0, guint(size));
    while (data == nullptr && size > kVidHeaderSize) {
        size = std::max<guint64>(size / 2, kVidHeaderSize);
        data = gst_type_find_peek(find, 0, guint(size));
    }
    const guint probability = QuenloTypeFindProbability(data, size, length);
    if (probability != 0)
        gst_type_find_suggest(find, probability, static_cast<GstCaps*>(caps));
}

}  // namespace

guint QuenloTypeFindProbability(const guint8* data, guint64 size, guint64 length)
{
    if (data == nullptr || size < kVidHeaderSize || !CVidFile::IsVidHeader(data, kVidHeaderSize))
        return 0;
    const uint16_t width = ReadU16(data + 7);
    const uint16_t height = ReadU16(data + 9);
    // The magic is short: let a picture size and a first block that make
    // sense raise the certainty, and leave odd ones to the demuxer's message.
    //   POSSIBLE        no picture size, or a first block of no known kind;
    //   LIKELY          nothing seen past the header, whether more may follow
    //                   or the file is the header alone (which does not load),
    //                   or the whole data ends inside its first block;
    //   NEARLY_CERTAIN  a first block that runs past the bytes peeked of a
    //                   longer or unknown stream;
    //   MAXIMUM         a whole first block.
    // Whether the length is known (GStreamer 1.26's helpers tell it for data
    // in memory, 1.22's don't) changes only the last but one.
    if (width == 0 || height == 0)
        return GST_TYPE_FIND_POSSIBLE;
    if (size == kVidHeaderSize)
        return GST_TYPE_FIND_LIKELY;
    const uint8_t kind = data[kVidHeaderSize];
    if (!IsFrameKind(kind) && !IsSoundKind(kind) && !IsKind(kind, VidBlockKind::Palette)
        && !IsKind(kind, VidBlockKind::End))
        return GST_TYPE_FIND_POSSIBLE;
    const uint32_t remaining = uint32_t(size - kVidHeaderSize);
    const bool whole = length != 0 && size == length;
    const CBlockPtr first = CVidFile::MakeBlock(data + kVidHeaderSize, remaining, width, height);
    if (!first.IsEmpty())
        return GST_TYPE_FIND_MAXIMUM;
    return whole ? GST_TYPE_FIND_LIKELY : GST_TYPE_FIND_NEARLY_CERTAIN;
}

gboolean QuenloTypeFindRegister(GstPlugin* plugin)
{
    GstCaps* caps = gst_caps_new_empty_simple("video/x-vid");
    // The typefinder keeps the caps for the life of the process.
    return gst_type_find_register(plugin, "video/x-vid", GST_RANK_PRIMARY, FindVidType, "vid", caps, caps,
                                  reinterpret_cast<GDestroyNotify>(gst_caps_unref));
}
