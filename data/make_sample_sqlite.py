#!/usr/bin/python3
"""Writes the SQLite sample: the database data/shop.db (customers and their
orders, written with Python's sqlite3) and the design data/shop.json, a
grouped master/detail report over it.

customers (id, name, country) is the master, orders (id, customer_id,
ordered DATE, item, amount REAL) the detail, indexed on customer_id; the
orders are stored in the order they were placed, not by customer, and one
customer has none. The design groups the customers by country (the query
given on the command line sorts them), prints each customer's orders under
a detail header, and closes them with a detail footer that totals that
customer's orders only (the aggregate starts again with each customer's
key); the link on the command line limits the orders to the customer's own:

    lumreport render --design data/shop.json \\
        --data Customers=sqlite:data/shop.db \\
        --sql "Customers=SELECT * FROM customers ORDER BY country, name" \\
        --data "Orders=sqlite:data/shop.db?table=orders" \\
        --link Orders.customer_id=Customers.id -o shop.pdf

Run from anywhere: /usr/bin/python3 data/make_sample_sqlite.py
"""
import datetime
import json
import os
import sqlite3

HERE = os.path.dirname(os.path.abspath(__file__))

CUSTOMERS = [
    (1, "Anna Müller", "Germany"), (2, "Zoë Martin", "France"), (3, "Jürgen Schäfer", "Germany"),
    (4, "Olivia Smith", "United Kingdom"), (5, "Élodie Lefèvre", "France"),
    (6, "Noah Brown", "United Kingdom"), (7, "Mia Schneider", "Germany"),
    (8, "Hugo Bernard", "France"),
]
ITEMS = [("Apples", 3.20), ("Bread", 2.45), ("Cheese", 7.90), ("Dates", 5.10), ("Eggs", 2.99),
         ("Flour", 1.35), ("Grapes", 4.60), ("Honey", 8.25)]


def orders():
    rows = []
    day = datetime.date(2026, 1, 5)
    for n in range(40):
        customer = [1, 2, 3, 4, 5, 6, 7, 1, 3, 5][n % 10]  # Hugo Bernard orders nothing
        item, price = ITEMS[(n * 3) % len(ITEMS)]
        quantity = 1 + n % 4
        rows.append((n + 1, customer, (day + datetime.timedelta(days=n * 2)).isoformat(), item,
                     round(price * quantity, 2)))
    return rows


def write_database():
    path = os.path.join(HERE, "shop.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(
        "CREATE TABLE customers (id INTEGER NOT NULL, name TEXT NOT NULL, country TEXT);"
        "CREATE TABLE orders (id INTEGER NOT NULL, customer_id INTEGER NOT NULL, ordered DATE,"
        " item TEXT, amount REAL);"
        "CREATE INDEX orders_customer ON orders(customer_id);")
    db.executemany("INSERT INTO customers VALUES (?, ?, ?)", CUSTOMERS)
    db.executemany("INSERT INTO orders VALUES (?, ?, ?, ?, ?)", orders())
    db.commit()
    db.close()


NONE = 2147483648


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
        band("PageHeaderBand", "PageHeader", 12,
             [memo("Heading", (0, 1, 190, 8), "Orders by country and customer", bold=True,
                   size=14)]),
        band("GroupHeaderBand", "CountryHeader", 9,
             [memo("CountryMemo", (0, 2, 190, 6), "[Customers.country]", bold=True, size=12)],
             Data="Customers", GroupCondition="Customers.country"),
        band("DataBand", "CustomerBand", 7,
             [memo("CustomerMemo", (5, 1, 120, 5), "[Customers.name]", bold=True)],
             Data="Customers"),
        band("DataHeaderBand", "OrderHeader", 6,
             [memo("DateHead", (15, 0.5, 30, 5), "Date"), memo("ItemHead", (50, 0.5, 60, 5), "Item"),
              memo("AmountHead", (150, 0.5, 40, 5), "Amount", "taRightJustified")],
             Data="Orders"),
        band("DataBand", "OrderBand", 5.5,
             [memo("DateMemo", (15, 0.25, 30, 5), "[formatdatetime('yyyy-mm-dd', Orders.ordered)]"),
              memo("ItemMemo", (50, 0.25, 60, 5), "[Orders.item]"),
              memo("AmountMemo", (150, 0.25, 40, 5), money % "Orders.amount", "taRightJustified")],
             Data="Orders", MasterBand="CustomerBand"),
        band("DataFooterBand", "OrderFooter", 8,
             [memo("CustomerTotal", (50, 0.5, 140, 5),
                   "Total of [Customers.name]: " + money % "CustomerTotal", "taRightJustified",
                   bold=True)],
             Data="Orders"),
        band("PageFooterBand", "PageFooter", 10,
             [memo("PageMemo", (0, 2, 190, 6), "Page [PageNo] of [PageCount]",
                   "taCentered")]),
    ]
    page = element("Page1", (0, 0, 0, 0))
    page.update({"Orientation": "poPortrait", "PageSize.PaperName": "A4",
                 "PageSize.Width": 210, "PageSize.Height": 297, "FontName": "LiberationSans",
                 "FontSize": 10, "FontColor": 0, "Data": "",
                 "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
                 "Children": {str(i): b for i, b in enumerate(bands)}})
    variables = {
        "0": {"Name": "CustomerTotal", "DataType": "rtFloat", "Expression": "sum(Orders.amount)",
              "ResetValueExpression": "Orders.customer_id", "ResetType": "rtGroup"},
    }
    return {"Report": {"Name": "ShopReport", "Title": "Orders by country and customer",
                       "Author": "lumreport sample", "TwoPass": True,
                       "Variables": variables, "Pages": {"0": page}}}


write_database()
with open(os.path.join(HERE, "shop.json"), "w", encoding="utf-8") as f:
    json.dump(design(), f, indent=1, ensure_ascii=False)
    f.write("\n")
