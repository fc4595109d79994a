#!/usr/bin/env python3
"""Checks the CFF font programs (FontFile3, CIDFontType0C) of a PDF against
the original font: every glyph the subset draws must draw the same outline as
the glyph of the same name in the original (fontTools RecordingPen).

usage: check_cff_subset.py FILE.pdf ORIGINAL.otf|.ttc FACE_INDEX
Prints "glyphs compared: N"; exits 1 on the first difference."""
import io
import re
import subprocess
import sys
import tempfile

from fontTools.cffLib import CFFFontSet
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def outline(charstrings, name):
    pen = RecordingPen()
    charstrings[name].draw(pen)
    return pen.value


def main():
    pdf, original, face = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with tempfile.NamedTemporaryFile(suffix=".pdf") as qdf:
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, qdf.name], check=True)
        raw = open(qdf.name, "rb").read()
    programs = []
    for m in re.finditer(rb"/Subtype /CIDFontType0C.*?stream\n(.*?)endstream", raw, re.S):
        data = m.group(1)
        if data.endswith(b"\n"):
            data = data[:-1]
        programs.append(data)
    if not programs:
        print("no CIDFontType0C program found")
        return 1
    font = TTFont(original, fontNumber=face)
    orig = font["CFF "].cff[0].CharStrings
    compared = 0
    for data in programs:
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(data), None)
        sub = cff[0].CharStrings
        for name in sub.keys():
            got = outline(sub, name)
            if not got:
                continue
            if name not in orig:
                print("glyph %s is not in the original" % name)
                return 1
            if got != outline(orig, name):
                print("glyph %s differs from the original" % name)
                return 1
            compared += 1
    print("glyphs compared: %d" % compared)
    return 0


if __name__ == "__main__":
    sys.exit(main())
