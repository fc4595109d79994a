#!/usr/bin/env python3
"""Writes data/statement.json: a statement of account per customer over the
SQLite sample data/shop.db (written by make_sample_sqlite.py), for bursting
into one PDF per customer:

    lumreport render --design data/statement.json --data Statement=sqlite:data/shop.db \\
        --sql Statement=@data/statement.sql --burst-by Statement.account \\
        -o 'statements/{value}.pdf' --manifest statements/manifest.jsonl

Each file has its own title (the customer), its orders, the customer's total
in the summary and "Page n of m" counted within the file.
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
NONE = 2147483648

QUERY = """SELECT printf('C%04d', c.id) AS account, c.name, c.country,
       o.id AS order_id, o.ordered, o.item, o.amount
FROM customers c JOIN orders o ON o.customer_id = c.id
ORDER BY c.id, o.ordered, o.id
"""


def element(name, box):
    left, top, width, height = box
    return {"Name": name, "Layout": {"Top": top, "Left": left, "Width": width, "Height": height},
            "Frame": {"Color": 0, "Pen": "psSolid", "Width": 1, "Shape": "fsNone", "Lines": 0,
                      "BackgroundColor": NONE},
            "Visible": True, "VisibleExpr": "", "StretchMode": "smDontStretch"}


def memo(name, box, text, align="taLeftJustified", bold=False, size=10):
    m = element(name, box)
    m.update({"Text": text, "CullThreshold": 75, "UseParentFont": not bold and size == 10})
    if bold or size != 10:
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


def design():
    money = "[formatfloat('#,##0.00', %s)]"
    bands = [
        band("ReportTitleBand", "Title", 30,
             [memo("Heading", (0, 0, 190, 9), "Statement of account", bold=True, size=16),
              memo("Customer", (0, 11, 120, 6), "[Statement.name]", bold=True, size=12),
              memo("Country", (0, 17, 120, 5), "[Statement.country]"),
              memo("Account", (120, 11, 70, 6), "Account [Statement.account]",
                   "taRightJustified")]),
        band("DataHeaderBand", "Columns", 7,
             [memo("DateHead", (0, 1, 30, 5), "Date", bold=True),
              memo("OrderHead", (32, 1, 25, 5), "Order", bold=True),
              memo("ItemHead", (60, 1, 80, 5), "Item", bold=True),
              memo("AmountHead", (150, 1, 40, 5), "Amount", "taRightJustified", bold=True)],
             Data="Statement"),
        band("DataBand", "Line", 5.5,
             [memo("Date", (0, 0.25, 30, 5), "[formatdatetime('yyyy-mm-dd', Statement.ordered)]"),
              memo("Order", (32, 0.25, 25, 5), "[Statement.order_id]"),
              memo("Item", (60, 0.25, 80, 5), "[Statement.item]"),
              memo("Amount", (150, 0.25, 40, 5), money % "Statement.amount", "taRightJustified")],
             Data="Statement"),
        band("ReportSummaryBand", "Summary", 12,
             [memo("Total", (60, 3, 130, 6),
                   "Total of [OrderCount] orders: " + money % "StatementTotal",
                   "taRightJustified", bold=True)],
             StartNewPage=False),
        band("PageFooterBand", "PageFooter", 10,
             [memo("PageMemo", (0, 2, 190, 6),
                   "[Statement.account] - Page [PageNo] of [PageCount]", "taCentered")]),
    ]
    page = element("Page1", (0, 0, 0, 0))
    page.update({"Orientation": "poPortrait", "PageSize.PaperName": "A4",
                 "PageSize.Width": 210, "PageSize.Height": 297, "FontName": "LiberationSans",
                 "FontSize": 10, "FontColor": 0, "Data": "",
                 "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
                 "Children": {str(i): b for i, b in enumerate(bands)}})
    variables = {
        "0": {"Name": "StatementTotal", "DataType": "rtFloat",
              "Expression": "sum(Statement.amount)", "ResetValueExpression": "",
              "ResetType": "rtNone"},
        "1": {"Name": "OrderCount", "DataType": "rtInteger",
              "Expression": "count", "ResetValueExpression": "", "ResetType": "rtNone"},
    }
    return {"Report": {"Name": "Statement", "Title": "Statement of account",
                       "Author": "lumreport sample", "TwoPass": True,
                       "Variables": variables, "Pages": {"0": page}}}


with open(os.path.join(HERE, "statement.json"), "w", encoding="utf-8") as f:
    json.dump(design(), f, indent=1, ensure_ascii=False)
    f.write("\n")
with open(os.path.join(HERE, "statement.sql"), "w", encoding="utf-8") as f:
    f.write(QUERY)
