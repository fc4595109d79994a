#!/usr/bin/python3
"""Writes the inputs of the 'lumreport render' end-to-end tests: two dBase III
tables written by python3-dbf and a master/detail design over them.

customers.dbf (ID, NAME) is the master, orders.dbf (CUSTID, ITEM, AMOUNT) the
detail; the orders are not sorted by customer. The design's detail band shows
an order only under its customer (VisibleExpr Orders.CUSTID = Customers.ID), so
hidden detail copies take no space. Every band height is fixed, which makes
every position on the page follow from the design:

  page header  top 10, height 10   "Orders by customer"
  customer     height 8            memo at top 1, height 6, left 0 (+1 margin)
  order        height 6            item memo at left 10 (+1), amount right-aligned
                                   in a memo from 150 to 190 (-1 margin)
  page footer  height 10 at the bottom margin: "Page n of m" centred

Run from this directory: /usr/bin/python3 make_render_fixtures.py
"""
import json
import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))

CUSTOMERS = [(1, "Alpha"), (2, "Bravo"), (3, "Charlie")]
ORDERS = [(1, "Apples", 12.5), (2, "Bread", 3.0), (1, "Cherries", 7.25), (3, "Dates", 9.9),
          (3, "Eggs", 4.4)]


def table(name, fields, rows):
    path = os.path.join(HERE, name)
    if os.path.exists(path):
        os.remove(path)
    t = dbf.Table(path, fields, dbf_type="db3", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    t.close()


NONE = 2147483648


def element(name, box):
    left, top, width, height = box
    return {"Name": name, "Layout": {"Top": top, "Left": left, "Width": width, "Height": height},
            "Frame": {"Color": 0, "Pen": "psSolid", "Width": 1, "Shape": "fsNone", "Lines": 0,
                      "BackgroundColor": NONE},
            "Visible": True, "VisibleExpr": "", "StretchMode": "smDontStretch"}


def memo(name, box, text, align="taLeftJustified", font=None):
    m = element(name, box)
    m.update({"Text": text, "CullThreshold": 75, "UseParentFont": font is None})
    if font:
        m.update({"FontName": font, "FontSize": 10, "FontColor": 0})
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
    bands = [
        band("PageHeaderBand", "PageHeaderBand1", 10,
             [memo("HeaderMemo", (0, 1, 190, 6), "Orders by customer")]),
        band("DataBand", "CustomerBand", 8,
             [memo("CustomerMemo", (0, 1, 100, 6), "[Customers.NAME]",
                   font="LiberationSans-Bold")], Data="Customers"),
        band("DataBand", "OrderBand", 6,
             [memo("ItemMemo", (10, 0.5, 100, 5), "[Orders.ITEM]"),
              memo("AmountMemo", (150, 0.5, 40, 5),
                   "[formatfloat('0.00', Orders.AMOUNT)]", "taRightJustified")],
             Data="Orders", MasterBand="CustomerBand"),
        band("PageFooterBand", "PageFooterBand1", 10,
             [memo("PageMemo", (0, 2, 190, 6), "Page [PageNo] of [PageCount]", "taCentered")]),
    ]
    bands[2]["DataBand"]["VisibleExpr"] = "Orders.CUSTID = Customers.ID"
    page = element("Page1", (0, 0, 0, 0))
    page.update({"Orientation": "poPortrait", "PageSize.PaperName": "A4",
                 "PageSize.Width": 210, "PageSize.Height": 297, "FontName": "LiberationSans",
                 "FontSize": 10, "FontColor": 0, "Data": "",
                 "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
                 "Children": {str(i): b for i, b in enumerate(bands)}})
    return {"Report": {"Name": "OrdersReport", "Title": "Orders", "Author": "lumreport tests",
                       "TwoPass": True, "DateCreated": "20260101T000000", "Images": {},
                       "Pages": {"0": page}, "Variables": {}}}


def main():
    table("customers.dbf", "ID N(5,0); NAME C(20)", CUSTOMERS)
    table("orders.dbf", "CUSTID N(5,0); ITEM C(20); AMOUNT N(8,2)", ORDERS)
    with open(os.path.join(HERE, "orders.json"), "w", encoding="utf-8") as f:
        json.dump(design(), f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
