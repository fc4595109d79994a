#!/usr/bin/env python3
"""Writes the reference values of the bundled fonts, read with fontTools (an
independent font library), for the parser tests.

Usage (from the repository root):
  python3 fonts/tests/data/make_expected.py > fonts/tests/data/bundled_fonts_expected.txt
"""
import os

from fontTools.ttLib import TTFont

FONTS = ["LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf",
         "LiberationSans-Italic.ttf", "LiberationSans-BoldItalic.ttf"]
# Code points looked up: ASCII, Latin-1, a few composite accented letters,
# Euro, Cyrillic, Greek, and characters the fonts do not have.
CODES = (list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)) +
         [0x20AC, 0x2013, 0x2014, 0x2026, 0x0410, 0x044F, 0x03A9, 0x0107, 0x0161,
          0x4E00, 0xE000, 0xFFFD, 0xFFFF, 0x0000, 0x0001])


def name(font, name_id):
    rec = font["name"].getName(name_id, 3, 1, 0x409)
    return rec.toUnicode() if rec else ""


def main():
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    for fn in FONTS:
        f = TTFont(os.path.join(root, fn))
        os2, head, hhea, post = f["OS/2"], f["head"], f["hhea"], f["post"]
        cmap = f["cmap"].getcmap(3, 1).cmap
        order = f.getGlyphOrder()
        hmtx = f["hmtx"].metrics
        print("font", fn)
        ps = f["name"].getName(6, 3, 1, 0x409)
        print("postScriptName", ps.toUnicode())
        print("familyName", name(f, 1))
        print("humanFriendlyName", name(f, 4))
        print("unitsPerEm", head.unitsPerEm)
        print("ascender", os2.sTypoAscender)
        print("descender", os2.sTypoDescender)
        print("capHeight", os2.sCapHeight if os2.version >= 2 else os2.sTypoAscender)
        print("numGlyphs", f["maxp"].numGlyphs)
        print("numberOfHMetrics", hhea.numberOfHMetrics)
        print("italicAngleX65536", int(round(post.italicAngle * 65536)))
        print("isFixedPitch", post.isFixedPitch)
        print("fsSelection", os2.fsSelection)
        print("fsType", os2.fsType)
        print("bbox", head.xMin, head.yMin, head.xMax, head.yMax)
        for c in CODES:
            gname = cmap.get(c)
            gid = f.getGlyphID(gname) if gname is not None else 0
            if c == 0xFFFF:
                gid = 0  # never mapped
            print("glyph", c, gid, hmtx[order[gid]][0])
        print("end")


if __name__ == "__main__":
    main()
