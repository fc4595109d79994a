#!/usr/bin/env python3
"""Checks a subset font with fontTools (an independent font library).

Usage: check_subset.py SOURCE.ttf SUBSET.ttf MAP.txt [nohinting]
MAP.txt lines: "char CHAR_ID NEW_GLYPH" (the mapping list after subsetting)
and "glyph OLD_GLYPH NEW_GLYPH" (every glyph of the subset).

Every table of the subset must load; the cmap must map each character to its
new glyph; each kept glyph must have the source's outline (simple glyphs:
contours, points, flags, instructions; composite glyphs: components with their
ids renumbered, offsets and transforms) and the source's advance and side
bearing. With "nohinting" the subset must have no hinting tables and no glyph
instructions instead of the source's. Prints OK, or the first problem and exits 1.
"""
import struct
import sys

from fontTools.ttLib import TTFont


def fail(msg):
    print(msg)
    sys.exit(1)


def main():
    src_path, sub_path, map_path = sys.argv[1:4]
    hinting = len(sys.argv) < 5 or sys.argv[4] != "nohinting"
    src = TTFont(src_path)
    sub = TTFont(sub_path)
    for tag in sub.keys():
        if tag == "GlyphOrder":
            continue
        try:
            table = sub[tag]
            if tag == "glyf":
                for name in sub.getGlyphOrder():
                    table[name].expand(table)
        except Exception as e:  # noqa: BLE001 - any failure is a finding
            fail("table %s does not load: %r" % (tag, e))

    for tag in ("fpgm", "prep", "cvt "):
        if (tag in sub) != (hinting and tag in src):
            fail("hinting table %r present: %s" % (tag, tag in sub))

    data = open(sub_path, "rb").read()
    padded = data + b"\0" * (-len(data) % 4)
    total = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
    if total != 0xB1B0AFBA:
        fail("file checksum 0x%08X" % total)

    chars, glyphs = [], {}
    for line in open(map_path):
        kind, a, b = line.split()
        if kind == "char":
            chars.append((int(a), int(b)))
        else:
            glyphs[int(a)] = int(b)

    if sub["maxp"].numGlyphs != len(glyphs):
        fail("maxp numGlyphs %d, expected %d" % (sub["maxp"].numGlyphs, len(glyphs)))
    sub_order = sub.getGlyphOrder()
    src_order = src.getGlyphOrder()
    cmap = sub["cmap"].getcmap(3, 1).cmap
    for char, new in chars:
        if char == 0:
            continue
        got = sub.getGlyphID(cmap[char]) if char in cmap else 0
        if got != new:
            fail("cmap maps U+%04X to %d, expected %d" % (char, got, new))

    sg, tg = src["glyf"], sub["glyf"]
    for old, new in glyphs.items():
        a = sg[src_order[old]]
        b = tg[sub_order[new]]
        a.expand(sg)
        b.expand(tg)
        where = "glyph %d (new %d)" % (old, new)
        if a.numberOfContours != b.numberOfContours:
            fail(where + ": contour count differs")
        if a.isComposite():
            if len(a.components) != len(b.components):
                fail(where + ": component count differs")
            for ca, cb in zip(a.components, b.components):
                if glyphs.get(src.getGlyphID(ca.glyphName)) != sub.getGlyphID(cb.glyphName):
                    fail(where + ": component %s not renumbered" % ca.glyphName)
                mask = 0xFFFF if hinting else ~0x0100  # WE_HAVE_INSTRUCTIONS
                if (ca.x, ca.y, ca.flags & mask) != (cb.x, cb.y, cb.flags & mask):
                    fail(where + ": component placement differs")
                if getattr(ca, "transform", None) != getattr(cb, "transform", None):
                    fail(where + ": component transform differs")
            if not hinting and hasattr(b, "program") and b.program.getBytecode():
                fail(where + ": composite instructions kept")
        elif a.numberOfContours > 0:
            if list(a.coordinates) != list(b.coordinates):
                fail(where + ": points differ")
            if list(a.endPtsOfContours) != list(b.endPtsOfContours):
                fail(where + ": contours differ")
            if [f & 1 for f in a.flags] != [f & 1 for f in b.flags]:
                fail(where + ": on-curve flags differ")
            expected = a.program.getBytecode() if hinting else b""
            if b.program.getBytecode() != expected:
                fail(where + ": instructions differ")
        if src["hmtx"][src_order[old]] != sub["hmtx"][sub_order[new]]:
            fail(where + ": metrics differ")
    print("OK")


if __name__ == "__main__":
    main()
