#!/usr/bin/python3
"""Writes the statement design of the burst benchmark (run_burst_bench.sh).

Usage: make_burst_design.py OUTPUT.json

One statement over the orders table of the peer benchmark (data "Orders",
fields CUSTOMER, ID, ORDERDATE, CITY, COUNTRY, AMOUNT): a title with the
customer, a column header, one line per order, a summary with count and sum,
and "Page X of Y" in the page footer. The same design renders the whole
sorted listing in one file (the single run) and one file per customer
(--burst-by Orders.CUSTOMER).
"""
import json
import sys

NONE = 2147483648


def element(name, box):
    left, top, width, height = box
    return {"Name": name, "Layout": {"Top": top, "Left": left, "Width": width, "Height": height},
            "Frame": {"Color": 0, "Pen": "psSolid", "Width": 1, "Shape": "fsNone", "Lines": 0,
                      "BackgroundColor": NONE},
            "Visible": True, "VisibleExpr": "", "StretchMode": "smDontStretch"}


def memo(name, box, text, align="taLeftJustified", bold=False, size=9):
    m = element(name, box)
    m.update({"Text": text, "CullThreshold": 75, "UseParentFont": not bold and size == 9})
    if bold or size != 9:
        m.update({"FontName": "LiberationSans-Bold" if bold else "LiberationSans",
                  "FontSize": size, "FontColor": 0})
    m.update({"LineSpacing": 1, "LinkColor": 255, "Options": "",
              "TextAlignment": {"Horizontal": align, "Vertical": "tlTop", "LeftMargin": 1,
                                "RightMargin": 1, "TopMargin": 0, "BottomMargin": 0}})
    return {"Memo": m}


def band(kind, name, height, children, **own):
    b = element(name, (0, 0, 190, height))
    b.update({"UseParentFont": True, "BandPosition": "bpNormal"})
    b.update(own)
    b["Children"] = {str(i): c for i, c in enumerate(children)}
    b.update({"VisibleOnPage": "vpAll", "KeepTogetherWithChildren": True})
    return {kind: b}


money = "[formatfloat('#,##0.00', %s)]"
bands = [
    band("ReportTitleBand", "Title", 22,
         [memo("Heading", (0, 0, 190, 8), "Statement of account", bold=True, size=14),
          memo("Customer", (0, 10, 190, 6), "[Orders.CUSTOMER]", bold=True, size=11)]),
    band("DataHeaderBand", "Columns", 6,
         [memo("IdHead", (0, 0.5, 20, 5), "Order", bold=True),
          memo("DateHead", (22, 0.5, 25, 5), "Date", bold=True),
          memo("CityHead", (50, 0.5, 60, 5), "City", bold=True),
          memo("CountryHead", (112, 0.5, 40, 5), "Country", bold=True),
          memo("AmountHead", (155, 0.5, 35, 5), "Amount", "taRightJustified", bold=True)],
         Data="Orders"),
    band("DataBand", "Line", 5,
         [memo("Id", (0, 0.25, 20, 4.5), "[Orders.ID]"),
          memo("Date", (22, 0.25, 25, 4.5), "[formatdatetime('yyyy-mm-dd', Orders.ORDERDATE)]"),
          memo("City", (50, 0.25, 60, 4.5), "[Orders.CITY]"),
          memo("Country", (112, 0.25, 40, 4.5), "[Orders.COUNTRY]"),
          memo("Amount", (155, 0.25, 35, 4.5), money % "Orders.AMOUNT", "taRightJustified")],
         Data="Orders"),
    band("ReportSummaryBand", "Summary", 10,
         [memo("Total", (60, 2, 130, 6), "[Orders_Count] orders, total " + money % "Orders_Sum",
               "taRightJustified", bold=True)], StartNewPage=False),
    band("PageFooterBand", "PageFooter", 8,
         [memo("PageMemo", (0, 1, 190, 5), "Page [PageNo] of [PageCount]", "taCenter")]),
]
page = element("Page1", (0, 0, 0, 0))
page.update({"Orientation": "poPortrait", "PageSize.PaperName": "A4", "PageSize.Width": 210,
             "PageSize.Height": 297, "FontName": "LiberationSans", "FontSize": 9, "FontColor": 0,
             "Data": "", "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
             "Children": {str(i): b for i, b in enumerate(bands)}})
variables = {
    "0": {"Name": "Orders_Sum", "DataType": "rtFloat", "Expression": "sum(Orders.AMOUNT)",
          "ResetValueExpression": "", "ResetType": "rtNone"},
    "1": {"Name": "Orders_Count", "DataType": "rtInteger", "Expression": "count",
          "ResetValueExpression": "", "ResetType": "rtNone"},
}
design = {"Report": {"Name": "Statements", "Title": "Statement of account",
                     "Author": "lumreport benchmark", "TwoPass": True,
                     "Variables": variables, "Pages": {"0": page}}}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(design, f, indent=1)
    f.write("\n")
