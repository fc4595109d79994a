#!/usr/bin/python3
"""Writes the inputs of the linked master/detail end-to-end test: the same
customers and orders as dBase III tables (python3-dbf), CSV files (Python's
csv module) and one SQLite database (Python's sqlite3), and a design over
them with no VisibleExpr: the detail is limited by a link given on the
command line.

Customer Delta has no orders (its detail header must not print); the orders
are not sorted by customer. The detail header names the customer, the detail
footer totals that customer's orders only and names the largest (the
aggregates start again with each customer's key):

  page header   "Orders by customer"
  customer      [Customers.NAME]
  detail header "Orders of [Customers.NAME]"
  order         [Orders.ITEM]  [Orders.AMOUNT]
  detail footer "Total [OrderTotal], largest [OrderMax]"

Run from this directory: /usr/bin/python3 make_linked_fixtures.py
"""
import csv
import json
import os
import sqlite3

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))

CUSTOMERS = [(1, "Alpha"), (2, "Bravo"), (4, "Delta"), (3, "Charlie")]
ORDERS = [(1, "Apples", 12.5), (2, "Bread", 3.0), (1, "Cherries", 7.25), (3, "Dates", 9.9),
          (3, "Eggs", 4.4), (1, "Figs", 1.0)]


def path(name):
    p = os.path.join(HERE, name)
    if os.path.exists(p):
        os.remove(p)
    return p


def dbf_table(name, fields, rows):
    t = dbf.Table(path(name), fields, dbf_type="db3", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    t.close()


def csv_file(name, header, rows):
    with open(path(name), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(header)
        w.writerows(rows)


def sqlite_db(name):
    db = sqlite3.connect(path(name))
    db.executescript(
        "CREATE TABLE customers (ID INTEGER NOT NULL, NAME TEXT);"
        "CREATE TABLE orders (CUSTID INTEGER, ITEM TEXT, AMOUNT REAL);"
        "CREATE INDEX orders_custid ON orders(CUSTID);")
    db.executemany("INSERT INTO customers VALUES (?, ?)", CUSTOMERS)
    db.executemany("INSERT INTO orders VALUES (?, ?, ?)", ORDERS)
    db.commit()
    db.close()


NONE = 2147483648


def element(name, box):
    left, top, width, height = box
    return {"Name": name, "Layout": {"Top": top, "Left": left, "Width": width, "Height": height},
            "Frame": {"Color": 0, "Pen": "psSolid", "Width": 1, "Shape": "fsNone", "Lines": 0,
                      "BackgroundColor": NONE},
            "Visible": True, "VisibleExpr": "", "StretchMode": "smDontStretch"}


def memo(name, box, text, align="taLeftJustified"):
    m = element(name, box)
    m.update({"Text": text, "CullThreshold": 75, "UseParentFont": True, "LineSpacing": 1,
              "LinkColor": 255, "Options": "",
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
             [memo("CustomerMemo", (0, 1, 100, 6), "[Customers.NAME]")], Data="Customers"),
        band("DataHeaderBand", "OrderHead", 6,
             [memo("OrderHeadMemo", (10, 0.5, 100, 5), "Orders of [Customers.NAME]")],
             Data="Orders"),
        band("DataBand", "OrderBand", 6,
             [memo("ItemMemo", (10, 0.5, 100, 5), "[Orders.ITEM]"),
              memo("AmountMemo", (150, 0.5, 40, 5), "[formatfloat('0.00', Orders.AMOUNT)]",
                   "taRightJustified")],
             Data="Orders", MasterBand="CustomerBand"),
        band("DataFooterBand", "OrderFoot", 6,
             [memo("OrderFootMemo", (10, 0.5, 180, 5),
                   "Total [formatfloat('0.00', OrderTotal)], largest [formatfloat('0.00', OrderMax)]")],
             Data="Orders"),
    ]
    page = element("Page1", (0, 0, 0, 0))
    page.update({"Orientation": "poPortrait", "PageSize.PaperName": "A4",
                 "PageSize.Width": 210, "PageSize.Height": 297, "FontName": "LiberationSans",
                 "FontSize": 10, "FontColor": 0, "Data": "",
                 "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
                 "Children": {str(i): b for i, b in enumerate(bands)}})
    variables = {
        "0": {"Name": "OrderTotal", "DataType": "rtFloat", "Expression": "sum(Orders.AMOUNT)",
              "ResetValueExpression": "Orders.CUSTID", "ResetType": "rtGroup"},
        "1": {"Name": "OrderMax", "DataType": "rtFloat", "Expression": "max(Orders.AMOUNT)",
              "ResetValueExpression": "Orders.CUSTID", "ResetType": "rtGroup"},
    }
    return {"Report": {"Name": "LinkedReport", "Title": "Linked orders", "TwoPass": False,
                       "Variables": variables, "Pages": {"0": page}}}


dbf_table("customers.dbf", "ID N(5,0); NAME C(20)", CUSTOMERS)
dbf_table("orders.dbf", "CUSTID N(5,0); ITEM C(20); AMOUNT N(8,2)", ORDERS)
csv_file("customers.csv", ["ID", "NAME"], CUSTOMERS)
csv_file("orders.csv", ["CUSTID", "ITEM", "AMOUNT"], ORDERS)
sqlite_db("shop.db")
with open(path("linked.json"), "w") as f:
    json.dump(design(), f, indent=1)
    f.write("\n")
