#pragma once
// The movie's current picture: an 8-bit, 256-colour, top-down DIB section of
// the movie's size, and the pixel sink the frame decoders write into.
//
// Who owns what: the surface owns the DIB section, and the section owns the
// pixel bits; both are null before the first Create and after a Create whose
// picture could not be allocated. The surface also owns its colour table (256
// entries, made with the surface; null only when that allocation failed, and
// then palettes are not taken) and the section's own copy of it, which
// ColorTable() returns and which is never null. The palette block belongs to
// the movie: the surface only points at it, from SetPalette until the next
// Create. Bits(), Bitmap() and ColorTable() stay valid until the next Create
// or the surface's end.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dib.h"
#include "vid/pixel_sink.h"

class CVidMovie;
class CVidPaletteBlock;

class CPictureSurface : public IPixelSink
{
public:
    CPictureSurface(uint16_t width, uint16_t height);
    CPictureSurface(const CPictureSurface&) = delete;
    CPictureSurface& operator=(const CPictureSurface&) = delete;
    virtual ~CPictureSurface();

    // (Re)creates the section at this size, all pixels 0 and all colours
    // black. Pixel writes are ignored until the next SetPalette. When the
    // picture can't be allocated the surface is left without one.
    void Create(uint16_t width, uint16_t height);
    // Whether a picture of this size is within the sections' size limit (its
    // memory may still be refused).
    static bool CanHold(uint16_t width, uint16_t height);

    // Takes the block's 256 colours at once; the pixels are not touched.
    void SetPalette(const CVidPaletteBlock* palette) override;
    // Writes cover row-major positions from (x, y); positions past the end of
    // the picture are not written. Only the low 8 bits of count count.
    void SetPixel(uint16_t x, uint16_t y, uint8_t value) override;
    void CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source) override;
    void FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value) override;
    // The same writes as the runs of the frame's codes, straight into the
    // picture, with the changed rows recorded once.
    void TakeFrame(const CVidFrameBlock& block) override;

    // A palette made from the colour table; the caller owns it.
    LOGPALETTE CreateLogicalPalette() const;
    // The picture as a packed DIB (40-byte header, 256 colours, rows
    // bottom-up); empty when there is no picture. The caller owns the bytes.
    std::vector<uint8_t> CopyOutDib() const;

    uint16_t Width() const { return m_width; }
    uint16_t Height() const { return m_height; }
    // True once the first Create has run (the picture's "memory DC").
    bool MemoryDC() const { return m_memoryDC; }
    // The section, or null when there is no picture.
    HBITMAP Bitmap() const { return m_bitmap.get(); }
    // Pixel rows, top-down, Stride() bytes apart; null when there is no picture.
    const uint8_t* Bits() const { return m_bits; }
    uint32_t Stride() const;
    // The section's colour table: what the picture is shown with.
    const RGBQUAD* ColorTable() const { return m_sectionColors; }
    // The palette block taken last since Create; null while writes are ignored.
    const CVidPaletteBlock* PaletteBlock() const { return m_paletteBlock; }

    // Rows [First, End) that changed (pixels or colours) since the last call,
    // for a caller that keeps a converted copy of the picture up to date.
    struct RowRange
    {
        uint32_t First;
        uint32_t End;
        // The rows of both (an empty range adds none).
        RowRange With(RowRange other) const
        {
            if (First >= End)
                return other;
            if (other.First >= other.End)
                return *this;
            return {First < other.First ? First : other.First, End > other.End ? End : other.End};
        }
    };
    RowRange TakeChangedRows();

private:
    // Row-major writes of count pixels from (x, y), clipped at the picture's end.
    template <typename Write> void WriteRun(uint16_t x, uint16_t y, uint32_t count, Write write);
    void MarkChanged(uint32_t firstRow, uint32_t endRow);

    bool m_memoryDC = false;
    std::unique_ptr<CDibSection> m_bitmap;
    uint16_t m_width;
    uint16_t m_height;
    const CVidPaletteBlock* m_paletteBlock = nullptr;  // not owned; null: writes ignored
    RGBQUAD* m_colorTable;  // owned, 256 entries
    uint8_t* m_bits = nullptr;  // owned by m_bitmap
    RGBQUAD m_sectionColors[256] {};  // the section's own table
    RowRange m_changedRows {0, 0};  // since the last TakeChangedRows
};

// The player's open path after a good load of the file called `name`: a
// movie whose pictures pass the surface's size limit is reset, as the tool
// refuses it, rather than shown as a window of gigabytes with nothing in it.
// The message for it, or empty when the pictures fit.
std::string RefuseOversizedMovie(CVidMovie& movie, std::string_view name);
