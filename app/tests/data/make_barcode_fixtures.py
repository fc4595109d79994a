#!/usr/bin/python3
"""Writes the inputs of the barcode scan tests: one dBase III table whose memo
field VAL holds the values, and one design per case over it.

codes.dbf (GRP, VAL) lists every value with its case in GRP. A case's design
has one data band over the table, as tall as the page's printable area, shown
only for the records of its case (VisibleExpr Codes.GRP = '<case>', on the
band so that other records take no space and on the barcode so that they are
not encoded), so each value prints on a page of its own. The band holds one barcode whose Data is
[Codes.VAL]. cases.json tells the test, per case, the design, the decoder
and the text each page must decode to.

Run from this directory: /usr/bin/python3 make_barcode_fixtures.py
"""
import json
import os

import dbf

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "barcodes")
NONE = 2147483648

ALNUM = "".join(chr(ord("A") + i % 26) for i in range(40))
ALNUM85 = "".join(chr(ord("A") + i % 26) for i in range(85))
DIGITS90 = "".join(str(i % 10) for i in range(90))


def text(n):
    # Printable ASCII in a pattern no decoder could guess.
    return "".join(chr(33 + (i * 7) % 94) for i in range(n))


# zbar reads the linear codes and QR, dmtxread Data Matrix and ZXing PDF417.
# Non-ASCII text goes into QR only: Code 128 carries Latin-1 bytes, which the
# readers turn into text by guessing.
# case, symbology, rotation, box (width, height), module width, decoder,
# [(value, decoded text)]
CASES = [
    # text(60) is the longest of its kind that Code 128 takes.
    ("c128", "Code128", 0, (150, 30), 0, "zbar",
     [("CUST-00042", "CUST-00042"), ("0123456789", "0123456789"),
      (text(60), text(60))]),
    ("c128rot", "Code128", 90, (30, 150), 0, "zbar", [("ROT-090", "ROT-090")]),
    ("c128rot180", "Code128", 180, (150, 30), 0, "zbar", [("ROT-180", "ROT-180")]),
    ("c128rot270", "Code128", 270, (30, 150), 0, "zbar", [("ROT-270", "ROT-270")]),
    ("ean13", "EAN13", 0, (60, 30), 0, "zbar",
     [("400638133393", "4006381333931"), ("4006381333931", "4006381333931"),
      ("9780201379624", "9780201379624")]),
    ("ean13small", "EAN13", 0, (26, 12), 0, "zbar", [("590123412345", "5901234123457")]),
    ("ean8", "EAN8", 0, (40, 25), 0, "zbar",
     [("9638507", "96385074"), ("96385074", "96385074")]),
    ("upca", "UPCA", 0, (60, 30), 0, "zbar-upca",
     [("03600029145", "036000291452"), ("036000291452", "036000291452")]),
    ("code39", "Code39", 0, (150, 30), 0, "zbar",
     [("ABC-123", "ABC-123"), ("PARCEL 7.5%", "PARCEL 7.5%"), (ALNUM, ALNUM)]),
    ("i2of5", "Interleaved2of5", 0, (120, 30), 0, "zbar",
     [("123456", "123456"), ("00998877665544332211", "00998877665544332211")]),
    # The longest values zint takes: 90 digits, 85 characters of Code 39
    # (turned to run along the page), 1158 characters of PDF417.
    ("i2of5max", "Interleaved2of5", 0, (190, 30), 0, "zbar", [(DIGITS90, DIGITS90)]),
    ("code39max", "Code39", 90, (40, 270), 0, "zbar", [(ALNUM85, ALNUM85)]),
    ("pdf417max", "PDF417", 0, (190, 190), 0, "zxing", [(text(1158), text(1158))]),
    ("qr", "QRCode", 0, (60, 60), 0, "zbar",
     [("Alpha Ltd, 1 Main St", "Alpha Ltd, 1 Main St"), ("Grüße aus Köln – 5 €", "Grüße aus Köln – 5 €"),
      ("https://example.org/pay?id=42&amt=12.50", "https://example.org/pay?id=42&amt=12.50")]),
    ("qrmax", "QRCode", 0, (190, 190), 0, "zbar", [(text(2953), text(2953))]),
    ("qrrot", "QRCode", 90, (60, 60), 0, "zbar", [("QR-090", "QR-090")]),
    ("qrrot180", "QRCode", 180, (60, 60), 0, "zbar", [("QR-180", "QR-180")]),
    ("qrrot270", "QRCode", 270, (60, 60), 0, "zbar", [("QR-270", "QR-270")]),
    ("qrsmall", "QRCode", 0, (12, 12), 0, "zbar", [("SMALL-1", "SMALL-1")]),
    ("dm", "DataMatrix", 0, (40, 40), 0, "dmtx",
     [("hello", "hello"), ("PARCEL-0042-XY", "PARCEL-0042-XY")]),
    # dmtxread finds no symbol of the largest size (144 x 144); ZXing reads it.
    ("dmmax", "DataMatrix", 0, (190, 190), 0, "zxing", [(text(1556), text(1556))]),
    ("dmlong", "DataMatrix", 0, (120, 120), 0, "dmtx", [(text(400), text(400))]),
    ("dmrot", "DataMatrix", 90, (40, 40), 0.5, "dmtx", [("DM-090", "DM-090")]),
    ("pdf417", "PDF417", 0, (150, 60), 0, "zxing",
     [("PDF417 text 123", "PDF417 text 123"), (text(300), text(300))]),
    ("pdf417rot", "PDF417", 270, (60, 150), 0, "zxing", [("PDF-270", "PDF-270")]),
]


def element(name, box):
    left, top, width, height = box
    return {"Name": name, "Layout": {"Top": top, "Left": left, "Width": width, "Height": height},
            "Frame": {"Color": 0, "Pen": "psSolid", "Width": 1, "Shape": "fsNone", "Lines": 0,
                      "BackgroundColor": NONE},
            "Visible": True, "VisibleExpr": "", "StretchMode": "smDontStretch"}


def design(case, symbology, rotation, size, module):
    code = element("Code", (5, 5) + size)
    code.update({"Symbology": symbology, "Data": "[Codes.VAL]", "ShowText": False,
                 "TextFontName": "LiberationSans", "TextFontSize": 8, "QRErrorLevel": "L",
                 "QuietZone": True, "ModuleWidth": module, "Rotation": rotation, "Color": 0,
                 "EmptyPrintsNothing": False, "VisibleExpr": "Codes.GRP = '%s'" % case})
    band = element("Band", (0, 0, 190, 270))
    band.update({"UseParentFont": True, "BandPosition": "bpNormal", "Data": "Codes",
                 "VisibleExpr": "Codes.GRP = '%s'" % case, "VisibleOnPage": "vpAll",
                 "Children": {"0": {"Barcode": code}}})
    page = element("Page1", (0, 0, 0, 0))
    page.update({"Orientation": "poPortrait", "PageSize.PaperName": "A4",
                 "PageSize.Width": 210, "PageSize.Height": 297, "FontName": "LiberationSans",
                 "FontSize": 10, "FontColor": 0, "Data": "",
                 "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
                 "Children": {"0": {"DataBand": band}}})
    return {"Report": {"Name": "Barcodes", "Title": case, "TwoPass": False,
                       "Pages": {"0": page}, "Variables": {}}}


def main():
    os.makedirs(HERE, exist_ok=True)
    for name in os.listdir(HERE):
        os.remove(os.path.join(HERE, name))
    t = dbf.Table(os.path.join(HERE, "codes.dbf"), "GRP C(12); VAL M", dbf_type="db3",
                  codepage="cp1252")
    t.open(dbf.READ_WRITE)
    manifest = []
    for case, symbology, rotation, size, module, decoder, values in CASES:
        for value, _ in values:
            t.append((case, value))
        with open(os.path.join(HERE, case + ".json"), "w", encoding="utf-8") as f:
            json.dump(design(case, symbology, rotation, size, module), f, indent=1)
            f.write("\n")
        manifest.append({"case": case, "decoder": decoder,
                         "expected": [decoded for _, decoded in values]})
    t.close()
    with open(os.path.join(HERE, "cases.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
