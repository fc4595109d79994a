#!/usr/bin/env python3
"""Writes the world address-list sample: data/world.json (the design) and
data/world.csv (its data), customers whose names and addresses are written in
Latin, Greek, Cyrillic, Arabic, Hebrew, Devanagari, Thai, Chinese and
Japanese. Run from the repository root: python3 data/make_world.py"""
import csv
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))

ROWS = [
    ("Latin", "Zoë Müller-Łukasiewicz", "Große Straße 12", "80331 München", "Deutschland"),
    ("Greek", "Αθηνά Παπαδοπούλου", "Οδός Ερμού 25", "105 63 Αθήνα", "Ελλάδα"),
    ("Cyrillic", "Анна Сергеевна Иванова", "ул. Тверская, д. 7", "125009 Москва", "Россия"),
    ("Arabic", "محمد عبد الله", "شارع الملك فهد 120", "الرياض 12271", "المملكة العربية السعودية"),
    ("Hebrew", "דוד כהן", "רחוב הרצל 15", "תל אביב 6100001", "ישראל"),
    ("Devanagari", "अनिल कुमार शर्मा", "महात्मा गांधी मार्ग 42", "नई दिल्ली 110001", "भारत"),
    ("Thai", "สมชาย ใจดี", "ถนนสุขุมวิท 55", "กรุงเทพมหานคร 10110", "ประเทศไทย"),
    ("Chinese", "王小明", "北京市朝阳区建国路88号", "100022 北京", "中华人民共和国"),
    ("Japanese", "山田太郎", "東京都千代田区丸の内一丁目1番1号", "〒100-0005 東京", "日本"),
]

FALLBACK = [
    "NotoSans-Regular",
    "NotoSansArabic-Regular",
    "NotoSansHebrew-Regular",
    "NotoSansDevanagari-Regular",
    "NotoSansThai-Regular",
    "NotoSansCJKsc-Regular",
    "NotoSansCJKjp-Regular",
]

NO_FRAME = {"Color": 0, "Pen": "psSolid", "Width": 1, "Shape": "fsNone", "Lines": 0,
            "BackgroundColor": 2147483648}


def memo(name, text, left, top, width, height, size=10, font="NotoSans-Regular",
         align="taLeftJustified", options=""):
    return {"Memo": {
        "Name": name, "Layout": {"Top": top, "Left": left, "Width": width, "Height": height},
        "Frame": NO_FRAME, "Visible": True, "StretchMode": "smDontStretch", "Text": text,
        "CullThreshold": 75, "UseParentFont": False, "FontName": font, "FontSize": size,
        "FontColor": 0, "LineSpacing": 1, "LinkColor": 255, "Options": options,
        "TextAlignment": {"Horizontal": align, "Vertical": "tlTop", "LeftMargin": 1,
                          "RightMargin": 1, "TopMargin": 0, "BottomMargin": 0}}}


def band(kind, name, height, children, **extra):
    b = {"Name": name, "Layout": {"Top": 0, "Left": 0, "Width": 190, "Height": height},
         "Frame": NO_FRAME, "Visible": True, "StretchMode": "smDontStretch",
         "UseParentFont": True, "BandPosition": "bpNormal",
         "Children": {str(i): c for i, c in enumerate(children)}}
    b.update(extra)
    return {kind: b}


def design():
    header = band("PageHeaderBand", "PageHeader", 16, [
        memo("Title", "Customers around the world", 0, 1, 190, 8, 14, "NotoSans-Bold"),
        memo("Columns", "Script", 0, 10, 25, 5, 8, "NotoSans-Bold"),
        memo("ColName", "Name", 25, 10, 55, 5, 8, "NotoSans-Bold"),
        memo("ColStreet", "Address", 80, 10, 110, 5, 8, "NotoSans-Bold"),
    ])
    # Each address field starts at the side its script reads from: the
    # paragraph direction comes from the text, and taLeftJustified means
    # "at the start of the line".
    data = band("DataBand", "CustomerBand", 16, [
        memo("Script", "[Customers.script]", 0, 1, 25, 5, 8),
        memo("Name", "[Customers.name]", 25, 1, 55, 6, 10),
        memo("Street", "[Customers.street]", 80, 1, 110, 5, 9),
        memo("City", "[Customers.city] · [Customers.country]", 80, 7, 110, 8, 9,
             options="moKerning"),
    ], Data="Customers")
    footer = band("PageFooterBand", "PageFooter", 8, [
        memo("Note", "Shaped with HarfBuzz; ordered by the Unicode bidi algorithm.", 0, 2, 190,
             5, 7),
    ])
    return {"Report": {
        "Name": "WorldReport", "Title": "Customers around the world",
        "Author": "lumreport sample", "TwoPass": False, "FallbackFonts": FALLBACK,
        "Pages": {"0": {
            "Name": "Page1", "Layout": {"Top": 0, "Left": 0, "Width": 0, "Height": 0},
            "Frame": NO_FRAME, "Visible": True, "StretchMode": "smDontStretch",
            "Orientation": "poPortrait", "PageSize.PaperName": "A4", "PageSize.Width": 210,
            "PageSize.Height": 297, "FontName": "NotoSans-Regular", "FontSize": 10,
            "FontColor": 0, "Data": "",
            "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
            "Children": {"0": header, "1": data, "2": footer}}}}}


def main():
    with open(os.path.join(HERE, "world.json"), "w", encoding="utf-8") as f:
        json.dump(design(), f, ensure_ascii=False, indent=1)
        f.write("\n")
    with open(os.path.join(HERE, "world.csv"), "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(["script", "name", "street", "city", "country"])
        w.writerows(ROWS)


if __name__ == "__main__":
    main()
