#!/usr/bin/env python3
"""Draws the player's pictures and writes them beside this script:

  toolbar.bmp      bitmap 128: 96 x 15, 4 bits per pixel, the six button images
  quenlo.ico       icon 128: 32 x 32 and 16 x 16, 16 colours, masks empty
  quenlo-16.png ... quenlo-256.png   the icon for desktops, at 16, 32, 48, 64,
                   128 and 256 pixels (256 is the 32-pixel drawing, 8 times)
  quenlo.svg       the same icon, scalable: the 32-pixel drawing as squares

Every picture uses the standard 16-colour palette; one letter per pixel.
Run it again after changing a picture and commit what it writes.
"""
import os
import struct
import zlib

# The standard 16 colours, in their usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# k black, r maroon, g green, o olive, n navy, p purple, t teal, . light grey,
# d dark grey, R red, G lime, Y yellow, B blue, M fuchsia, C aqua, W white.
LETTERS = "krgonpt.dRGYBMCW"

OPEN = """
................
..........kkk...
.........k...k.k
..............kk
.kkk.........kkk
kYWYkkkkkkk.....
kWYWYWYWYWk.....
kYWYWYWYWYk.....
kWYWYkkkkkkkkkk.
kYWYkoooooooook.
kWYkoooooooook..
kYkoooooooook...
kkoooooooook....
kkkkkkkkkkk.....
................
"""

MOVE_BACK = """
................
................
.....k..........
....kk...k.k.k..
...k.k...k.k.k..
..k..kkk.k.k.k..
.k.....k.k.k.k..
k......k.k.k.k..
.k.....k.k.k.k..
..k..kkk.k.k.k..
...k.k...k.k.k..
....kk...k.k.k..
.....k..........
................
................
"""

COPY = """
................
kkkkkk..........
kWWWWkk.........
kWkkWkWk........
kWWWWkkkk.......
kWkkknnnnnn.....
kWWWWnWWWWnn....
kWkkknWkkWnWn...
kWWWWnWWWWnnnn..
kkkkknWkkkkkWn..
.....nWWWWWWWn..
.....nWkkkkkWn..
.....nWWWWWWWn..
.....nnnnnnnnn..
................
"""

ABOUT = """
................
.....kkkkk......
....kYYYYYk.....
...kYYkkkYYk....
...kYYk.kYYk....
....kk..kYYk....
.......kYYk.....
......kYYk......
......kYYk......
.......kk.......
......kYYk......
......kYYk......
.......kk.......
................
................
"""


def parse(art, width, height):
    rows = art.strip("\n").split("\n")
    assert len(rows) == height, (len(rows), height)
    for row in rows:
        assert len(row) == width, row
    return [[LETTERS.index(c) for c in row] for row in rows]


def mirrored(picture):
    return [list(reversed(row)) for row in picture]


def play_picture():
    """A solid dark grey triangle pointing right, outlined in black."""
    picture = [[7] * 16 for _ in range(15)]
    for y in range(2, 13):
        reach = 5 - abs(y - 7)
        for x in range(4, 5 + 2 * reach):
            edge = y in (2, 12) or x == 4 or x >= 3 + 2 * reach
            picture[y][x] = 0 if edge else 8
    return picture


def icon_picture(size):
    """A strip of film with a yellow play triangle on it; every pixel set."""
    band = size // 6 + 1          # black band with sprocket holes, top and bottom
    hole = max(1, size // 16)
    step = hole * 3 if size >= 32 else 3
    picture = [[6] * size for _ in range(size)]   # teal picture area
    for y in range(size):
        for x in range(size):
            if y < band or y >= size - band:
                picture[y][x] = 0
                in_row = (band - hole) // 2 <= (y if y < band else y - (size - band)) < (band - hole) // 2 + hole
                if in_row and (x % step) >= 1 and (x % step) < 1 + hole:
                    picture[y][x] = 15
    top, bottom = band + 1, size - band - 2
    mid = (top + bottom) / 2
    left = size // 4
    for y in range(top, bottom + 1):
        reach = int(((mid - top) - abs(y - mid)) * 1.7)
        for x in range(left, left + reach + 1):
            edge = x == left or x >= left + reach - 1
            picture[y][x] = 0 if edge else 11
    return picture


def pack4(row):
    """A row of 4-bit pixels, padded to a multiple of 4 bytes."""
    data = bytearray()
    for i in range(0, len(row), 2):
        high = row[i]
        low = row[i + 1] if i + 1 < len(row) else 0
        data.append(high << 4 | low)
    while len(data) % 4:
        data.append(0)
    return bytes(data)


def info_header(width, height, image_bytes):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_bytes, 0, 0, 16, 16)


def colour_table():
    return b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)


def bmp_file(picture):
    width, height = len(picture[0]), len(picture)
    bits = b"".join(pack4(row) for row in reversed(picture))
    header = info_header(width, height, len(bits)) + colour_table()
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + header + bits


def ico_file(pictures):
    images = []
    for picture in pictures:
        size = len(picture)
        xor_bits = b"".join(pack4(row) for row in reversed(picture))
        mask_row = ((size + 31) // 32) * 4
        and_bits = bytes(mask_row * size)   # empty mask: every pixel opaque
        images.append(info_header(size, 2 * size, len(xor_bits) + len(and_bits))
                      + colour_table() + xor_bits + and_bits)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for picture, image in zip(pictures, images):
        size = len(picture)
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def png_file(picture, scale=1):
    width, height = len(picture[0]) * scale, len(picture) * scale
    raw = bytearray()
    for row in picture:
        line = b"\0" + b"".join(bytes(PALETTE[c]) * scale for c in row)
        raw += line * scale

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def svg_file(picture):
    """The picture as an SVG of 8-unit squares: the commonest colour as the
    background, then runs of one colour, merged down the rows they repeat in."""
    width, height = len(picture[0]), len(picture)
    counts = [sum(row.count(c) for row in picture) for c in range(16)]
    background = counts.index(max(counts))
    open_runs = {}    # (x, end, colour) -> [top, rows]
    shapes = []
    for y, row in enumerate(picture + [[None] * width]):
        runs = set()
        x = 0
        while x < width:
            end = x
            while end < width and row[end] == row[x]:
                end += 1
            if row[x] is not None and row[x] != background:
                runs.add((x, end, row[x]))
            x = end
        for run in list(open_runs):
            if run not in runs:
                shapes.append((run, open_runs.pop(run)))
        for run in runs:
            open_runs.setdefault(run, [y, 0])[1] += 1

    def fill(colour):
        return "#%02x%02x%02x" % PALETTE[colour]
    rects = ['<rect width="%d" height="%d" fill="%s"/>' % (width * 8, height * 8, fill(background))]
    for (x, end, colour), (top, rows) in sorted(shapes, key=lambda shape: (shape[1][0], shape[0])):
        rects.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                     % (x * 8, top * 8, (end - x) * 8, rows * 8, fill(colour)))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
            'shape-rendering="crispEdges">\n%s\n</svg>\n'
            % (width * 8, height * 8, width * 8, height * 8, "\n".join(rects))).encode()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    move_back = parse(MOVE_BACK, 16, 15)
    buttons = [parse(OPEN, 16, 15), move_back, mirrored(move_back), play_picture(),
               parse(COPY, 16, 15), parse(ABOUT, 16, 15)]
    strip = [sum((button[y] for button in buttons), []) for y in range(15)]
    icon32, icon16 = icon_picture(32), icon_picture(16)
    outputs = {
        "toolbar.bmp": bmp_file(strip),
        "quenlo.ico": ico_file([icon32, icon16]),
        "quenlo-16.png": png_file(icon16),
        "quenlo-32.png": png_file(icon32),
        "quenlo-256.png": png_file(icon32, 8),
        "quenlo.svg": svg_file(icon32),
    }
    for size in (48, 64, 128):
        outputs["quenlo-%d.png" % size] = png_file(icon_picture(size))
    for name, data in outputs.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
