#!/usr/bin/python3
"""Checks the reviewed dumps (expected.txt) of the layout cases against the
designs and an independent font measurement (fontTools), so that a reviewer
only has to work out the band positions by hand:

- every memo sits at its band's position plus the memo's designed Top/Left,
  with its designed size (the height only for memos that do not stretch);
- a stretching memo is as high as its lines: n x (cap height + descender +
  LineSpacing 1);
- every text line starts at the memo's left edge + 1 (the default left text
  margin), line k at memo top + k x (cap height + descender + 1);
- every text block is as wide as fontTools measures its text in Liberation
  Sans 10 (advance widths, no kerning) and as high as cap height + descender.

Run from anywhere: /usr/bin/python3 check_texts.py   (exit status 1 on errors)
"""
import json
import os
import re
import sys

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = os.path.join(HERE, "..", "..", "..", "..", "..", "fonts", "LiberationSans-Regular.ttf")
SIZE = 10
TOL = 0.006  # the dump has two decimals

font = TTFont(FONT)
cmap, hmtx = font.getBestCmap(), font["hmtx"]
upem, os2 = font["head"].unitsPerEm, font["OS/2"]
MM = SIZE * 25.4 / (72 * upem)
LINE = (os2.sCapHeight + abs(os2.sTypoDescender)) * MM


def width(text):
    return sum(hmtx[cmap[ord(c)]][0] for c in text) * MM


def memos(design):
    """Design memos and barcodes by name: (top, left, width, height, stretches)."""
    found = {}

    def walk(obj):
        if isinstance(obj, dict):
            m = obj.get("Memo", obj.get("Barcode"))
            if isinstance(m, dict):
                l = m["Layout"]
                found[m["Name"]] = (l["Top"], l["Left"], l["Width"], l["Height"],
                                    m.get("StretchMode", "smDontStretch"))
            for v in obj.values():
                walk(v)

    walk(design)
    return found


BOX = r"top=(-?[\d.]+) left=(-?[\d.]+) w=(-?[\d.]+) h=(-?[\d.]+)"


def check(case):
    errors = []
    folder = os.path.join(HERE, case)
    with open(os.path.join(folder, "design.json"), encoding="utf-8") as f:
        design = memos(json.load(f))
    with open(os.path.join(folder, "expected.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    band = memo = None
    texts = []

    def close_memo():
        if memo and memo[5] and texts:
            want = len(texts) * (LINE + 1)
            if abs(memo[3] - want) > TOL:
                errors.append("%s: memo %s height %.2f, lines give %.2f" % (case, memo[4], memo[3], want))

    for n, line in enumerate(lines, 1):
        where = "%s:%d" % (case, n)
        if m := re.match(r"  band \S+ \S+ " + BOX, line):
            close_memo()
            band, memo, texts = tuple(map(float, m.groups())), None, []
        elif m := re.match(r"    barcode (\S+) " + BOX + r" \w+ \".*\" bars=\d+$", line):
            close_memo()
            name = m.group(1)
            top, left, w, h = map(float, m.groups()[1:])
            dt, dl, dw, dh, mode = design[name]
            if abs(top - band[0] - dt) > TOL or abs(left - band[1] - dl) > TOL:
                errors.append("%s barcode %s not at band + (%s, %s)" % (where, name, dt, dl))
            if abs(w - dw) > TOL or (mode == "smDontStretch" and abs(h - dh) > TOL):
                errors.append("%s barcode %s size %sx%s, designed %sx%s" % (where, name, w, h, dw, dh))
            if mode == "smMaxHeight" and abs(top + h - band[0] - band[3]) > TOL:
                errors.append("%s barcode %s does not reach the band's bottom" % (where, name))
            memo, texts = None, []
        elif m := re.match(r"    memo (\S+) " + BOX, line):
            close_memo()
            name = m.group(1)
            top, left, w, h = map(float, m.groups()[1:])
            dt, dl, dw, dh, mode = design[name]
            stretches = mode != "smDontStretch"
            if abs(top - band[0] - dt) > TOL or abs(left - band[1] - dl) > TOL:
                errors.append("%s memo %s not at band + (%s, %s)" % (where, name, dt, dl))
            if abs(w - dw) > TOL or (not stretches and abs(h - dh) > TOL):
                errors.append("%s memo %s size %sx%s, designed %sx%s" % (where, name, w, h, dw, dh))
            # smMaxHeight follows the band, not the lines
            memo, texts = (top, left, w, h, name, stretches and mode != "smMaxHeight"), []
        elif m := re.match(r'      text ' + BOX + r' "LiberationSans" 10 "(.*)"$', line):
            top, left, w, h = map(float, m.groups()[:4])
            text = m.group(5).replace('\\"', '"').replace("\\\\", "\\")
            want_top = memo[0] + len(texts) * (LINE + 1)
            if abs(left - memo[1] - 1) > TOL or abs(top - want_top) > TOL:
                errors.append("%s text %r at (%s, %s), expected (%.2f, %.2f)" %
                              (where, text, top, left, want_top, memo[1] + 1))
            if abs(w - width(text)) > TOL or abs(h - LINE) > TOL:
                errors.append("%s text %r is %sx%s, fontTools gives %.3fx%.3f" %
                              (where, text, w, h, width(text), LINE))
            texts.append(text)
        elif not re.match(r"page \d+ A4 portrait 210\.00x297\.00$", line):
            errors.append("%s unexpected line: %s" % (where, line))
    close_memo()
    return errors


def main():
    cases = sorted(d for d in os.listdir(HERE) if os.path.exists(os.path.join(HERE, d, "expected.txt")))
    errors = [e for c in cases for e in check(c)]
    for e in errors:
        print(e)
    print("%d cases checked, %d errors" % (len(cases), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
