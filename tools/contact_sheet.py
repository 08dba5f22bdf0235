#!/usr/bin/env python3
"""Draw the generated 16 x 16 glyphs as a PNG contact sheet, for a look by eye.

Reads avio/KANA.cpp and avio/JOYO.cpp as written by tools/gen_chartables.py (32 bytes a glyph,
16 rows top first, left byte then right byte, bit 7 leftmost, 0 = ink) and draws every kana,
then the first kanji, in a grid: dark ink on white, each pixel scaled up.  A table that is
mirrored, upside down or not inverted shows at once; so do small kana that are not small.

Usage: tools/contact_sheet.py [OUT.png] [--kanji N] [--columns N] [--scale N]
       (default /tmp/contact_sheet.png, 200 kanji, 20 columns, scale 2)

Standard library only: the PNG is written with zlib and struct.
"""

import argparse
import os
import re
import struct
import sys
import zlib

GAP = 2          # background pixels between cells (before scaling)
SECTION_GAP = 8  # extra space between the kana and the kanji
INK = (0x20, 0x20, 0x30)
PAPER = (0xFF, 0xFF, 0xFF)
GUTTER = (0xE0, 0xE8, 0xF0)  # around the cells, so each 16 x 16 box is visible


def read_glyphs(path, name):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"\b%s\s*\[[^\]]*\]\s*=\s*\{(.*?)\};" % re.escape(name), text, re.S)
    if not m:
        sys.exit("contact_sheet: no table %s in %s" % (name, path))
    body = re.sub(r"//[^\n]*", "", m.group(1))
    data = bytes(int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", body))
    if len(data) % 32:
        sys.exit("contact_sheet: %s holds %d bytes, not whole glyphs" % (name, len(data)))
    return [data[i:i + 32] for i in range(0, len(data), 32)]


def png(width, height, rows):
    """rows: height byte strings of width RGB pixels."""
    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    avio = os.path.join(here, "..", "avio")
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", nargs="?", default="/tmp/contact_sheet.png")
    ap.add_argument("--kanji", type=int, default=200, help="how many kanji (default 200)")
    ap.add_argument("--columns", type=int, default=20)
    ap.add_argument("--scale", type=int, default=2)
    args = ap.parse_args()

    kana = read_glyphs(os.path.join(avio, "KANA.cpp"), "kana_bitmap16x16")
    kanji = read_glyphs(os.path.join(avio, "JOYO.cpp"), "joyokanji_bitmap16x16")[:args.kanji]
    cols = args.columns
    cell = 16 + GAP

    def rows_of(n):
        return (n + cols - 1) // cols

    width = GAP + cols * cell
    height = GAP + rows_of(len(kana)) * cell + SECTION_GAP + rows_of(len(kanji)) * cell
    pixels = [[GUTTER] * width for _ in range(height)]

    def draw(glyphs, y0):
        for n, g in enumerate(glyphs):
            ox = GAP + (n % cols) * cell
            oy = y0 + (n // cols) * cell
            for y in range(16):
                bits = (g[2 * y] << 8) | g[2 * y + 1]
                for x in range(16):
                    pixels[oy + y][ox + x] = PAPER if bits & (0x8000 >> x) else INK

    draw(kana, GAP)
    draw(kanji, GAP + rows_of(len(kana)) * cell + SECTION_GAP)

    s = args.scale
    rows = []
    for line in pixels:
        scaled = b"".join(bytes(p) * s for p in line)
        rows.extend([scaled] * s)
    with open(args.out, "wb") as f:
        f.write(png(width * s, height * s, rows))
    print("wrote %s: %d kana and %d kanji, %d x %d pixels" %
          (args.out, len(kana), len(kanji), width * s, height * s))


if __name__ == "__main__":
    main()
