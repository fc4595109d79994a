#!/usr/bin/python3
"""Writes the bundled sample: the table data/test.dbf with its memo file
data/test.dbt (dBase III, code page 1252, written by python3-dbf) and the
report design data/test.json that the button's run lays out over it.

The table holds 30 customers sorted by country (the report groups them by
country, and groups follow the record order); IDs count up in record order.
The design shows what the report engine does on two A4 pages: a page header,
a title band with a picture, group headers that repeat on a new page, data
rows with a check box, bold markup and the notes of the memo field, wrapped
and stretching the band, group footers and a data footer with totals (aggregates in memo text),
a summary and a page footer with "Page n of m".

The run binds the table (an unnamed data source, so formulas name fields
bare: [NAME]) to the bands DataHeaderBand1 and DataBand1 and to every band
whose "Data" name equals DataBand1's ("Customers").

Run from anywhere: /usr/bin/python3 data/make_sample.py
"""
import datetime
import json
import os
import struct
import zlib

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# The table

CUSTOMERS = [
    # country, name, city, born, balance, active, notes
    ("Germany", "Anna Müller", "Berlin", (1957, 6, 12), 1520.40, True,
     "Prefers contact by e-mail."),
    ("Germany", "Jürgen Schäfer", "Hamburg", (1964, 11, 23), 310.00, True,
     "Two invoices per order, please; ship to the warehouse address."),
    ("Germany", "Mia Schneider", "München", (1988, 3, 2), -45.90, True, ""),
    ("Germany", "Lukas Weber", "Köln", (1979, 8, 30), 2875.15, False,
     "Account on hold until the signed direct debit mandate arrives."),
    ("Germany", "Petra Vogel", "Dresden", (1969, 1, 17), 640.00, True, ""),
    ("Germany", "Stefan Braun", "Stuttgart", (1991, 5, 5), 98.60, True, ""),
    ("France", "Zoë Martin", "Paris", (1983, 9, 14), 1210.75, True,
     "Paid the last invoice in two parts — check the second transfer."),
    ("France", "Élodie Lefèvre", "Lyon", (1975, 12, 1), 0.00, True, ""),
    ("France", "Chloé Dubois", "Marseille", (1990, 7, 21), 455.30, True, ""),
    ("France", "Hugo Bernard", "Lille", (1966, 4, 9), -120.00, False,
     "Credit note for the damaged delivery of March; to be set off against the "
     "next order. Customer asked to be called before any new shipment leaves."),
    ("France", "Camille Moreau", "Nantes", (1985, 10, 28), 780.00, True, ""),
    ("Italy", "Sofia Rossi", "Milano", (1972, 2, 14), 1995.00, True,
     "Key account: yearly contract renewed in January."),
    ("Italy", "Luca Bianchi", "Roma", (1981, 6, 3), 235.40, True, ""),
    ("Italy", "Giulia Ricci", "Torino", (1994, 11, 11), 512.80, True, ""),
    ("Italy", "Marco Esposito", "Napoli", (1960, 8, 19), 1340.00, False,
     "Invoices go to the accountant, not to the shop address."),
    ("Spain", "Inés García", "Madrid", (1977, 3, 27), 860.25, True, ""),
    ("Spain", "Jorge Pérez", "Sevilla", (1968, 9, 8), -310.50, True,
     "Overpaid invoice 2291; the difference stays on the account."),
    ("Spain", "Lucía Martínez", "Valencia", (1986, 1, 30), 120.00, True, ""),
    ("Spain", "Pablo Sánchez", "Bilbao", (1973, 5, 16), 2210.10, True,
     "Orders every month; delivery only on Tuesdays and Thursdays, between eight "
     "and noon, at the gate on the back street."),
    ("United Kingdom", "Emma Wilson", "London", (1982, 12, 24), 3120.00, True,
     "Pays in pounds; invoice in euros with the exchange rate of the day."),
    ("United Kingdom", "Oliver Brown", "Leeds", (1959, 4, 2), 75.00, True, ""),
    ("United Kingdom", "Amelia Taylor", "Bristol", (1992, 10, 13), 430.60, True, ""),
    ("United Kingdom", "Harry Evans", "Cardiff", (1976, 7, 7), -15.20, False,
     "Closed his shop in May."),
    ("United Kingdom", "Isla Campbell", "Edinburgh", (1989, 2, 20), 905.45, True, ""),
    ("USA", "John Smith", "Springfield", (1963, 3, 3), 1780.00, True,
     "Ships by sea freight; allow six weeks."),
    ("USA", "Mary Johnson", "Austin", (1980, 8, 25), 260.90, True, ""),
    ("USA", "Noah Davis", "Boston", (1995, 6, 18), 615.00, True, ""),
    ("USA", "Grace Lee", "Seattle", (1971, 11, 5), 2450.35, True,
     "Wants the catalogue on paper."),
    ("USA", "Ethan Miller", "Denver", (1967, 1, 9), 150.00, False, ""),
    ("USA", "Ava Garcia", "Miami", (1987, 9, 29), 388.00, True, ""),
]


def write_table():
    for ext in (".dbf", ".dbt"):
        p = os.path.join(HERE, "test" + ext)
        if os.path.exists(p):
            os.remove(p)
    t = dbf.Table(os.path.join(HERE, "test.dbf"),
                  "ID N(5,0); NAME C(30); CITY C(20); COUNTRY C(15); BIRTHDATE D; "
                  "BALANCE N(12,2); ACTIVE L; NOTES M",
                  dbf_type="db3", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    for i, (country, name, city, born, balance, active, notes) in enumerate(CUSTOMERS, 1):
        t.append((i, name, city, country, datetime.date(*born), balance, active, notes))
    t.close()


# ---------------------------------------------------------------------------
# The picture: a 64 x 64 truecolour PNG (a blue tile with a small bar chart)


def logo_png():
    size, radius = 64, 12
    blue, white = (0x1F, 0x4E, 0x79), (0xFF, 0xFF, 0xFF)
    bars = [(14, 22, 40), (28, 36, 26), (42, 50, 14)]  # x from, x to, top y

    def pixel(x, y):
        # Rounded corners: outside the quarter circles the tile is white.
        cx = min(max(x, radius), size - 1 - radius)
        cy = min(max(y, radius), size - 1 - radius)
        if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
            return white
        for x0, x1, top in bars:
            if x0 <= x < x1 and top <= y < 52:
                return white
        return blue

    raw = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel(x, y))
                   for y in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------
# The design

NONE = 2147483648  # no colour
BLUE, GREY, DARK, WHITE, LIGHT = 0x1F4E79, 0x7F7F7F, 0x404040, 0xFFFFFF, 0xDCE6F1
REGULAR, BOLD, ITALIC = "LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic"


def layout(left, top, width, height):
    return {"Top": top, "Left": left, "Width": width, "Height": height}


def frame(lines=0, fill=NONE, shape="fsNone", color=0):
    if fill != NONE:
        shape, color = "fsRectangle", NONE
    return {"Color": color, "Pen": "psSolid", "Width": 1, "Shape": shape, "Lines": lines,
            "BackgroundColor": fill}


def common(name, box, fr=None, stretch="smDontStretch"):
    return {"Name": name, "Layout": layout(*box), "Frame": fr or frame(), "Visible": True,
            "VisibleExpr": "", "StretchMode": stretch}


def memo(name, box, text, font=None, size=None, color=0, align="taLeftJustified",
         valign="tlTop", fr=None, stretch="smDontStretch", options="", left_margin=1):
    m = common(name, box, fr, stretch)
    m.update({"Text": text, "CullThreshold": 75, "UseParentFont": font is None})
    if font is not None:
        m.update({"FontName": font, "FontSize": size, "FontColor": color})
    m.update({"LineSpacing": 1, "LinkColor": 255, "Options": options,
              "TextAlignment": {"Horizontal": align, "Vertical": valign,
                                "LeftMargin": left_margin, "RightMargin": 1,
                                "TopMargin": 0, "BottomMargin": 0}})
    return {"Memo": m}


def shape(name, box, kind, orientation="orNorth", color=0):
    s = common(name, box)
    s.update({"ShapeType": kind, "Orientation": orientation, "CornerRadius": 5,
              "Color": color})
    return {"Shape": s}


def image(name, box, index):
    i = common(name, box)
    i.update({"ImageIndex": index, "Stretched": True, "FieldName": ""})
    return {"Image": i}


def checkbox(name, box, expression):
    c = common(name, box)
    c["Expression"] = expression
    return {"Checkbox": c}


def barcode(name, box, symbology, data):
    b = common(name, box)
    b.update({"Symbology": symbology, "Data": data, "ShowText": False,
              "TextFontName": REGULAR, "TextFontSize": 6, "QRErrorLevel": "M",
              "QuietZone": True, "ModuleWidth": 0, "Rotation": 0, "Color": 0,
              "EmptyPrintsNothing": False})
    return {"Barcode": b}


def band(kind, name, height, children, data=None, stretch="smDontStretch", **own):
    b = common(name, (0, 0, 180, height), stretch=stretch)
    b.update({"UseParentFont": True, "BandPosition": "bpNormal"})
    b.update(own)
    b["Children"] = {str(i): c for i, c in enumerate(children)}
    if data is not None:
        b["Data"] = data
    b.update({"VisibleOnPage": "vpAll", "KeepTogetherWithChildren": True})
    return {kind: b}


# Table columns: name, left, width, alignment, heading, row text.
COLUMNS = [
    ("ID", 0, 10, "taRightJustified", "ID", "[ID]"),
    ("Name", 10, 48, "taLeftJustified", "Name", "[NAME]"),
    ("City", 58, 30, "taLeftJustified", "City", "[CITY]"),
    ("Born", 88, 22, "taLeftJustified", "Born", "[BIRTHDATE]"),
    ("Balance", 110, 28, "taRightJustified", "Balance ([Currency])",
     "[formatfloat('#,##0.00', BALANCE)]"),
    ("Active", 138, 14, "taCentered", "Active", None),
    ("Status", 152, 28, "taLeftJustified", "Status",
     "[IFS(ACTIVE, '<B>Active</B> customer', '<I>Inactive</I>')]"),
]
TOTAL = "[formatfloat('#,##0.00', sum(BALANCE))]"



def design(png):
    page_header = band("PageHeaderBand", "PageHeaderBand1", 9, [
        memo("HeaderAuthorMemo", (0, 1, 110, 5), "[AUTHOR] – Accounts receivable",
             REGULAR, 8, GREY),
        memo("HeaderTitleMemo", (90, 1, 90, 5), "[TITLE]", REGULAR, 8, GREY,
             "taRightJustified"),
        shape("HeaderLine", (0, 6, 180, 1), "stLine", "orEast", GREY),
    ])
    title = band("ReportTitleBand", "ReportTitleBand1", 25, [
        image("LogoImage", (0, 2, 18, 18), 0),
        memo("TitleMemo", (22, 3, 158, 9), "[TITLE]", BOLD, 18, BLUE),
        memo("SubtitleMemo", (22, 13, 158, 5),
             "Open balances per customer, grouped by country (amounts in [Currency])",
             REGULAR, 9, DARK),
        shape("TitleLine", (0, 22, 180, 2), "stLine", "orEast", BLUE),
    ])
    data_header = band("DataHeaderBand", "DataHeaderBand1", 7, [
        memo("IntroMemo", (0, 1, 180, 5),
             "Customers in the order of their account number; notes come from the "
             "account managers.", ITALIC, 8, DARK),
    ], data="Customers")
    headings = [memo("Heading" + c[0], (c[1], 8.5, c[2], 5), c[4], BOLD, 9, 0, c[3],
                     fr=frame(lines=2)) for c in COLUMNS]
    group_header = band("GroupHeaderBand", "GroupHeaderBand1", 14, [
        memo("CountryMemo", (0, 1, 180, 6.5),
             "[COUNTRY][IFS(InRepeatedGroupHeader, ' (continued)', '')]", BOLD, 11, WHITE,
             valign="tlCenter", fr=frame(fill=BLUE), left_margin=7),
        shape("CountryMarker", (2, 2.5, 3, 3.5), "stTriangle", "orEast", WHITE),
    ] + headings, data="Customers", GroupCondition="COUNTRY", StartOnNewSection="rsNone",
        ReprintedHeader="rsPage", IntermediateFooter="",
        OverflowedFooterNeedsReprintedHeader="", OverflowWithFirstDataBand="rsPage,rsColumn")
    cells = [memo("Field" + c[0], (c[1], 1, c[2], 5), c[5], align=c[3],
                  options="moAllowHTML,moDisableWordWrap" if c[0] == "Status" else "")
             for c in COLUMNS if c[5] is not None]
    data_band = band("DataBand", "DataBand1", 11, cells + [
        checkbox("ActiveCheckbox", (143.4, 0.5, 3.2, 3.2), "ACTIVE"),
        memo("NotesMemo", (10, 6, 128, 4), "[NOTES]", ITALIC, 8, DARK,
             stretch="smActualHeight"),
    ], data="Customers", stretch="smActualHeight")
    group_footer = band("GroupFooterBand", "GroupFooterBand1", 9, [
        memo("GroupCountMemo", (10, 1.5, 100, 5), "[count] customers in [COUNTRY]",
             ITALIC, 9, DARK),
        memo("GroupTotalMemo", (110, 1, 28, 5.5), TOTAL, BOLD, 9, 0, "taRightJustified",
             valign="tlBottom", fr=frame(lines=1)),
    ], data="Customers", GroupHeader="GroupHeaderBand1")
    data_footer = band("DataFooterBand", "DataFooterBand1", 16, [
        memo("AllCountMemo", (0, 2, 110, 6.5), "All countries: [count] customers", BOLD,
             10, 0, valign="tlCenter", fr=frame(fill=LIGHT)),
        memo("AllTotalMemo", (110, 2, 28, 6.5), TOTAL, BOLD, 10, 0, "taRightJustified",
             valign="tlCenter", fr=frame(fill=LIGHT)),
        memo("AllFillMemo", (138, 2, 42, 6.5), "", fr=frame(fill=LIGHT)),
        memo("StatisticsMemo", (0, 10, 180, 5),
             "Average balance [formatfloat('#,##0.00', avg(BALANCE))], highest "
             "[formatfloat('#,##0.00', max(BALANCE))], lowest "
             "[formatfloat('#,##0.00', min(BALANCE))]", REGULAR, 8, DARK),
    ], data="Customers")
    summary = band("ReportSummaryBand", "ReportSummaryBand1", 12, [
        memo("EndMemo", (0, 5, 180, 5), "— End of report —", ITALIC, 8, GREY, "taCentered"),
        # The contact line for a phone's camera, right of the centred end
        # line and within the band's fixed height.
        barcode("ContactQRCode", (168, 0.5, 11, 11), "QRCode",
                "[AUTHOR], accounts receivable: [TITLE]"),
    ], StartNewPage=False)
    page_footer = band("PageFooterBand", "PageFooterBand1", 10, [
        shape("FooterLine", (0, 1, 180, 1), "stLine", "orEast", GREY),
        memo("FooterAuthorMemo", (0, 3, 90, 5), "[AUTHOR]", REGULAR, 8, GREY),
        memo("PageMemo", (45, 3, 90, 5), "Page [PageNo] of [PageCount]", REGULAR, 8, 0,
             "taCentered"),
    ])
    bands = [page_header, title, data_header, group_header, data_band, group_footer,
             data_footer, summary, page_footer]
    page = common("Page1", (0, 0, 0, 0))
    page.update({
        "Orientation": "poPortrait", "PageSize.PaperName": "A4", "PageSize.Width": 210,
        "PageSize.Height": 297, "FontName": REGULAR, "FontSize": 9, "FontColor": 0,
        # An empty name: the page has no data of its own (without the member a
        # reader would take the first band's "Data" from below).
        "Data": "",
        "Margins": {"Top": 15, "Left": 15, "Bottom": 15, "Right": 15},
        "Children": {str(i): b for i, b in enumerate(bands)},
    })
    return {"Report": {
        "Name": "CustomerReport",
        "Title": "Customer balances by country",
        "Author": "ACME Trading Ltd.",
        "TwoPass": True,
        "DateCreated": "20261215T000000",
        "Images": {"0": {"ImageData": png.hex().upper()}},
        "Pages": {"0": page},
        "Variables": {"0": {"Name": "Currency", "DataType": "rtString", "Value": "EUR",
                            "Expression": "", "ResetValueExpression": "",
                            "ResetType": "rtNone"}},
    }}


def main():
    write_table()
    with open(os.path.join(HERE, "test.json"), "w", encoding="utf-8") as f:
        json.dump(design(logo_png()), f, indent=2, ensure_ascii=False)
        f.write("\n")
    print(len(CUSTOMERS), "records in data/test.dbf; design in data/test.json")


if __name__ == "__main__":
    main()
