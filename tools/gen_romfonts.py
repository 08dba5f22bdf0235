#!/usr/bin/env python3
"""Generate pc/romfont.cpp: the VGA BIOS 8 x 8 and 8 x 16 fonts.

The emulated video ROM needs the real code page 437 fonts.  SeaBIOS's VGA option ROM carries
them in exactly the layout the BIOS exposes (glyph c at 8c or 16c, top scan line first, bit 7
leftmost, 1 = ink), so this script takes them from Debian's `seabios` package.  The tables are
located by their shape rather than by a fixed offset, so a rebuilt ROM with a different layout
still works; the SHA-256 check then guarantees the glyphs themselves did not change.

Usage: tools/gen_romfonts.py [--out PATH]   (default: pc/romfont.cpp next to this script)

Needs apt-get and dpkg; nothing is installed system-wide.  On any failed check the script stops
and writes nothing.
"""

import argparse
import glob
import hashlib
import os
import subprocess
import sys
import tempfile

PACKAGE = "seabios"
PREFERRED_ROM = "usr/share/seabios/vgabios-stdvga.bin"
FALLBACK_GLOB = "usr/share/seabios/vgabios-*.bin"

# The glyphs this system was built and tested with.  A different hash means the font changed and
# every picture-based test downstream would need a look before accepting it.
EXPECTED_SHA256 = {
    8: "75c79a7e7fa423dda67ec6d6d76cec86b63f85677726368750c75b0920ddf319",
    16: "c7dd5990fa5401649cf69e9bbb4c8a51f86865939b9318281a27de7f314eda3a",
}

BLANK_CODES = (0x00, 0x20, 0xFF)


class Failure(Exception):
    pass


def run(args, cwd=None):
    proc = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    if proc.returncode != 0:
        raise Failure("command failed (%d): %s\n%s" % (proc.returncode, " ".join(args),
                                                       proc.stderr.strip()))
    return proc.stdout


def fetch_rom(tmp):
    """Download and unpack the package; return (version, rom path relative, rom bytes)."""
    run(["apt-get", "download", PACKAGE], cwd=tmp)
    debs = glob.glob(os.path.join(tmp, PACKAGE + "_*.deb"))
    if len(debs) != 1:
        raise Failure("expected one %s .deb after apt-get download, found %d" %
                      (PACKAGE, len(debs)))
    deb = debs[0]
    name = run(["dpkg-deb", "-f", deb, "Package"]).strip()
    version = run(["dpkg-deb", "-f", deb, "Version"]).strip()
    root = os.path.join(tmp, "root")
    run(["dpkg", "-x", deb, root])

    rel = PREFERRED_ROM
    if not os.path.isfile(os.path.join(root, rel)):
        found = sorted(glob.glob(os.path.join(root, FALLBACK_GLOB)))
        if not found:
            raise Failure("no %s in %s" % (FALLBACK_GLOB, os.path.basename(deb)))
        rel = os.path.relpath(found[0], root)
    with open(os.path.join(root, rel), "rb") as f:
        data = f.read()
    print("read: package %s, version %s, file %s (%d bytes)" % (name, version, rel, len(data)))
    return name, version, rel, data


def glyph(table, h, c):
    return table[c * h:(c + 1) * h]


def looks_like_font(table, h):
    """The shape test: a plausible code page 437 table of 256 glyphs of h bytes."""
    if any(any(glyph(table, h, c)) for c in BLANK_CODES):
        return False
    if glyph(table, h, 0xDB) != b"\xff" * h:
        return False
    if glyph(table, h, 0xB0) == glyph(table, h, 0xB1):
        return False
    return any(glyph(table, h, 0x01)) and any(glyph(table, h, ord("A")))


def find_font(data, h):
    size = 256 * h
    hits = [off for off in range(len(data) - size + 1)
            if looks_like_font(data[off:off + size], h)]
    if len(hits) != 1:
        raise Failure("8 x %d font: expected exactly one table by shape, found %d (%s)" %
                      (h, len(hits), ", ".join("0x%X" % o for o in hits[:10])))
    return hits[0], data[hits[0]:hits[0] + size]


def mirror(g):
    """The glyph flipped left to right, moved back to the left edge of the cell.

    The 8 x 16 glyphs are drawn in seven columns with the eighth kept clear, so a plain bit
    reversal would leave the mirror image one column off; comparing shapes flush left avoids it.
    """
    return flush_left(bytes(int("{:08b}".format(b)[::-1], 2) for b in g))


def flush_left(g):
    while any(g) and not any(b & 0x80 for b in g):
        g = bytes((b << 1) & 0xFF for b in g)
    return g


def first_ink_column(b):
    return "{:08b}".format(b).index("1")


def check_font(table, h):
    digest = hashlib.sha256(table).hexdigest()
    if digest != EXPECTED_SHA256[h]:
        raise Failure("8 x %d font: SHA-256 %s, expected %s" % (h, digest, EXPECTED_SHA256[h]))
    blank = [c for c in range(256) if not any(glyph(table, h, c))]
    if blank != list(BLANK_CODES):
        raise Failure("8 x %d font: blank glyphs at %s, expected only 0x00, 0x20, 0xFF" %
                      (h, ", ".join("0x%02X" % c for c in blank)))
    # 0xAE is « and 0xAF is »: non-blank, each the left/right mirror image of the other, and
    # not symmetric themselves (so they really point somewhere).
    left, right = glyph(table, h, 0xAE), glyph(table, h, 0xAF)
    if mirror(left) != flush_left(right) or flush_left(left) == flush_left(right):
        raise Failure("8 x %d font: 0xAE and 0xAF are not mirror-image guillemets" % h)
    # « points left: the ink of its middle row starts further left than that of its top row.
    inked = [b for b in left if b]
    if len(inked) < 3 or (first_ink_column(inked[len(inked) // 2]) >=
                          first_ink_column(inked[0])):
        raise Failure("8 x %d font: 0xAE does not look like a left-pointing «" % h)
    return digest


def emit(name, version, rel, fonts):
    out = []
    out.append("// romfont.cpp - the VGA BIOS fonts, 8 x 8 and 8 x 16, code page 437 order.")
    out.append("//")
    out.append("// Generated by tools/gen_romfonts.py - do not edit.")
    out.append("//")
    out.append("// Source: Debian package %s %s, file %s" % (name, version, rel))
    for h, (off, _table, digest) in sorted(fonts.items()):
        out.append("//   8 x %-2d at offset 0x%X, SHA-256 %s" % (h, off, digest))
    out.append("// Licence: the font source of that package (vgasrc/vgafonts.c) is stated to be in")
    out.append("// the public domain by its Debian copyright file.")
    out.append("//")
    out.append("// Layout as in the ROM: glyph c at c * height, top scan line first, bit 7 leftmost,")
    out.append("// 1 = ink.")
    out.append("")
    out.append('#include "machine.h"')
    for h, (_off, table, _digest) in sorted(fonts.items()):
        out.append("")
        out.append("const uint8_t romfont_8x%d[256 * %d] = {" % (h, h))
        for c in range(256):
            row = ", ".join("0x%02X" % b for b in glyph(table, h, c))
            out.append("    %s,  // 0x%02X" % (row, c))
        out.append("};")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "pc", "romfont.cpp"),
                    help="output file (default: pc/romfont.cpp of this repository)")
    args = ap.parse_args()
    try:
        with tempfile.TemporaryDirectory(prefix="gen_romfonts.") as tmp:
            name, version, rel, data = fetch_rom(tmp)
        fonts = {}
        for h in (8, 16):
            off, table = find_font(data, h)
            digest = check_font(table, h)
            print("found: 8 x %d at 0x%X, SHA-256 %s" % (h, off, digest))
            fonts[h] = (off, table, digest)
        text = emit(name, version, rel, fonts)
    except Failure as e:
        print("gen_romfonts: error: %s; nothing written" % e, file=sys.stderr)
        return 1
    out = os.path.normpath(args.out)
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("wrote %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
