#!/usr/bin/env python3
"""Writes bench/orders.json: the orders listing of the report benchmark as a design.

The listing: A4 portrait, 10 mm margins, Liberation Sans throughout; a page
header with the title and "Page X of Y", a column header, two nested groups
(COUNTRY outer, CITY inner) with headers and footers carrying count and sum of
AMOUNT, a detail band of six columns and a grand-total summary. The layout is
given in points below and converted to the design's millimetres.

Usage: make_orders_design.py [OUT.json]     (default: orders.json beside this file)
"""
import json
import os
import sys

PT = 25.4 / 72.0          # millimetres per point
CAP_HEIGHT = 1409 / 2048  # Liberation Sans Regular, OS/2 cap height per em
FONT = "LiberationSans"
DATA = "Orders"
NO_COLOR = 2147483648
CONTENT_W = 538.583       # points: A4 width minus two 10 mm margins


def mm(points):
    return round(points * PT, 5)


def frame(lines=0):
    return {"Color": 0, "Pen": "psSolid", "Width": 1, "Shape": "fsNone", "Lines": lines,
            "BackgroundColor": NO_COLOR}


def common(name, left, top, width, height, lines=0):
    return {"Name": name,
            "Layout": {"Top": mm(top), "Left": mm(left), "Width": mm(width), "Height": mm(height)},
            "Frame": frame(lines), "Visible": True, "VisibleExpr": "", "StretchMode": "smDontStretch"}


def memo(name, text, x, width, band_height, size, baseline, align="left", pad=2.0):
    """A one-line memo as tall as its band; its first baseline lies `baseline`
    points below the band's top (the text block's top sits at the memo's top
    margin and its baseline one cap height lower)."""
    m = common(name, x, 0, width, band_height)
    m.update({"Text": text, "CullThreshold": 75, "UseParentFont": False, "FontName": FONT,
              "FontSize": size, "FontColor": 0, "LineSpacing": 1, "LinkColor": 255,
              "Options": "moDisableWordWrap",
              "TextAlignment": {
                  "Horizontal": "taRightJustified" if align == "right" else "taLeftJustified",
                  "Vertical": "tlTop", "LeftMargin": mm(pad) if align == "left" else 0,
                  "RightMargin": mm(pad) if align == "right" else 0,
                  "TopMargin": mm(baseline - CAP_HEIGHT * size), "BottomMargin": 0}})
    return {"Memo": m}


def rule(name, y, height=1.0):
    """A horizontal line across the content width, centred on y."""
    s = common(name, 0, y - height / 2, CONTENT_W, height)
    s.update({"ShapeType": "stLine", "Orientation": "orEast", "CornerRadius": 5, "Color": 0})
    return {"Shape": s}


def band(kind, name, height, children, lines=0, **own):
    b = common(name, 0, 0, CONTENT_W, height, lines)
    b.update({"UseParentFont": True, "BandPosition": "bpNormal"})
    b.update(own)
    b["Children"] = {str(i): c for i, c in enumerate(children)}
    # Only bands that take data name it (the reader ignores it elsewhere).
    if kind not in ("PageHeaderBand", "PageFooterBand", "ReportTitleBand", "ReportSummaryBand",
                    "ChildBand"):
        b["Data"] = DATA
    b.update({"VisibleOnPage": "vpAll", "KeepTogetherWithChildren": False})
    return {kind: b}


def group_header(name, height, condition, children, parent=None):
    # Each group is an entry of the PDF's outline, named by its value.
    own = {"GroupCondition": condition, "StartOnNewSection": "rsNone", "ReprintedHeader": "",
           "IntermediateFooter": "", "OverflowedFooterNeedsReprintedHeader": "",
           "OverflowWithFirstDataBand": "", "OutlineText": "[%s]" % condition}
    if parent:
        own["ParentGroupHeader"] = parent
    return band("GroupHeaderBand", name, height, children, **own)


# Columns: name, x, width, right-aligned, detail formula.
COLUMNS = [
    ("ID", 0, 40, True, "[Orders.ID]", "ID"),
    ("Customer", 40, 140, False, "[Orders.CUSTOMER]", "Customer"),
    ("OrderDate", 180, 52, False, "[formatdatetime('yyyy-mm-dd', Orders.ORDERDATE)]", "Order date"),
    ("Amount", 232, 80, True, "[formatfloat('#,##0.00', Orders.AMOUNT)]", "Amount"),
    ("Paid", 312, 26, False, "[IFS(Orders.PAID, 'Yes', 'No')]", "Paid"),
    ("Note", 338, CONTENT_W - 338, False, "[Orders.NOTE]", "Note"),
]
AMOUNT_X, AMOUNT_W = 232, 80


def totals(prefix, height, size, baseline, label, count_var, sum_var):
    return [memo(prefix + "Label", "%s: [%s] orders" % (label, count_var), 0, AMOUNT_X, height,
                 size, baseline),
            memo(prefix + "Sum", "[formatfloat('#,##0.00', %s)]" % sum_var, AMOUNT_X, AMOUNT_W,
                 height, size, baseline, "right")]


def variable(name, data_type, expression, reset=None):
    return {"Name": name, "DataType": data_type, "Value": "0", "Expression": expression,
            "ResetValueExpression": reset or "", "ResetType": "rtGroup" if reset else "rtNone"}


def design():
    bands = [
        band("PageHeaderBand", "PageHeader", 24, [
            memo("TitleMemo", "Orders by Country and City", 0, 400, 24, 14, 16, pad=0),
            memo("PageMemo", "Page [PageNo] of [PageCount]", 400, CONTENT_W - 400, 24, 9, 16,
                 "right", pad=0),
            rule("HeaderRule", 22)]),
        band("ColumnHeaderBand", "ColumnHeader", 14,
             [memo("Head" + c[0], c[5], c[1], c[2], 14, 9, 10, "right" if c[3] else "left")
              for c in COLUMNS], lines=2),
        group_header("CountryHeader", 18, "Orders.COUNTRY",
                     [memo("CountryMemo", "Country: [Orders.COUNTRY]", 0, CONTENT_W, 18, 10, 13)]),
        group_header("CityHeader", 14, "Orders.CITY",
                     [memo("CityMemo", "City: [Orders.CITY]", 10, CONTENT_W - 10, 14, 9, 10)],
                     parent="CountryHeader"),
        band("DataBand", "Detail", 11,
             [memo("Field" + c[0], c[4], c[1], c[2], 11, 8, 9, "right" if c[3] else "left")
              for c in COLUMNS]),
        band("GroupFooterBand", "CityFooter", 14,
             totals("CityTotal", 14, 8, 10, "Total [Orders.CITY]", "CityCount", "CitySum"),
             lines=1, GroupHeader="CityHeader"),
        band("GroupFooterBand", "CountryFooter", 18,
             totals("CountryTotal", 18, 9, 12, "Total [Orders.COUNTRY]", "CountryCount",
                    "CountrySum"),
             lines=1, GroupHeader="CountryHeader"),
        band("ReportSummaryBand", "Summary", 22,
             totals("GrandTotal", 22, 10, 14, "Grand total", "TotalCount", "TotalSum"),
             lines=1, StartNewPage=False),
    ]
    page = common("OrdersPage", 0, 0, 0, 0)
    page.update({"Orientation": "poPortrait", "PageSize.PaperName": "A4", "PageSize.Width": 210,
                 "PageSize.Height": 297, "FontName": FONT, "FontSize": 9, "FontColor": 0,
                 "Data": DATA, "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
                 "Children": {str(i): b for i, b in enumerate(bands)}})
    city = "Orders.COUNTRY + '|' + Orders.CITY"
    variables = [
        variable("CityCount", "rtInteger", "count", city),
        variable("CitySum", "rtFloat", "sum(Orders.AMOUNT)", city),
        variable("CountryCount", "rtInteger", "count", "Orders.COUNTRY"),
        variable("CountrySum", "rtFloat", "sum(Orders.AMOUNT)", "Orders.COUNTRY"),
        variable("TotalCount", "rtInteger", "count"),
        variable("TotalSum", "rtFloat", "sum(Orders.AMOUNT)"),
    ]
    return {"Report": {"Name": "OrdersReport", "Title": "Orders by Country and City",
                       "Author": "", "TwoPass": True, "DateCreated": "20240101T000000",
                       "Images": {}, "Pages": {"0": page},
                       "Variables": {str(i): v for i, v in enumerate(variables)}}}


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "orders.json")
    with open(out, "w", encoding="utf-8") as f:
        json.dump(design(), f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main(sys.argv)
