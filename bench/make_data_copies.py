#!/usr/bin/python3
"""Copies of benchmark data for the data-source benchmark (run_data_bench.sh).

  make_data_copies.py orders ORDERS.dbf OUTDIR
      The orders table of the peer benchmark (make_data.py) as OUTDIR/orders.csv
      (header row, ISO dates, true/false, texts without the DBF's trailing
      blanks) and OUTDIR/orders.db (SQLite table "orders" with declared types
      INTEGER, TEXT, DATE, REAL, BOOLEAN), read with dbfread.

  make_data_copies.py linked MASTERS DETAILS OUTDIR
      A master/detail pair: MASTERS customers (ID, NAME) and DETAILS orders
      (CUSTID, ITEM, AMOUNT) with random customers, as dBase III tables
      (customers.dbf, orders.dbf, no index), CSV files and one SQLite database
      (shop.db, orders indexed on CUSTID); with linked.json (the linked design
      of report/data/sources/tests/data) and visible.json, the same design with
      the detail limited the old way, by VisibleExpr "Orders.CUSTID = Customers.ID".
"""
import csv
import datetime
import json
import os
import random
import sqlite3
import struct
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fresh(path):
    if os.path.exists(path):
        os.remove(path)
    return path


def orders(dbf_path, out):
    import dbfread
    table = dbfread.DBF(dbf_path, encoding="cp1252", char_decode_errors="strict")
    names = table.field_names
    rows = []
    for rec in table:
        row = []
        for n in names:
            v = rec[n]
            if isinstance(v, bool):
                v = "true" if v else "false"
            elif isinstance(v, datetime.date):
                v = v.isoformat()
            elif isinstance(v, str):
                v = v.rstrip(" ")
            row.append(v)
        rows.append(row)
    with open(fresh(os.path.join(out, "orders.csv")), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(names)
        w.writerows(rows)
    db = sqlite3.connect(fresh(os.path.join(out, "orders.db")))
    db.execute("CREATE TABLE orders (ID INTEGER, CUSTOMER TEXT, CITY TEXT, COUNTRY TEXT, "
               "ORDERDATE DATE, AMOUNT REAL, PAID BOOLEAN, NOTE TEXT)")
    db.executemany("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   [[1 if v == "true" else 0 if v == "false" else v for v in r] for r in rows])
    db.commit()
    db.close()


def write_dbf(path, fields, rows):
    """A plain dBase III table: fields are (name, type, length, decimals)."""
    record_len = 1 + sum(f[2] for f in fields)
    header_len = 32 + 32 * len(fields) + 1
    with open(fresh(path), "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 0x03, 126, 1, 1, len(rows), header_len, record_len))
        for name, kind, length, decimals in fields:
            f.write(struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, decimals))
        f.write(b"\r")
        for row in rows:
            f.write(b" ")
            for (name, kind, length, decimals), v in zip(fields, row):
                if kind == "N":
                    text = ("%*.*f" % (length, decimals, v)).encode()
                else:
                    text = str(v).encode("cp1252").ljust(length)
                f.write(text[:length])
        f.write(b"\x1a")


def linked(masters, details, out):
    rnd = random.Random(20240101)
    customers = [(i, "Customer %d" % i) for i in range(1, masters + 1)]
    items = [(rnd.randint(1, masters), "Item %d" % n, round(rnd.uniform(1, 500), 2))
             for n in range(1, details + 1)]
    write_dbf(os.path.join(out, "customers.dbf"), [("ID", "N", 8, 0), ("NAME", "C", 20, 0)],
              customers)
    write_dbf(os.path.join(out, "orders.dbf"),
              [("CUSTID", "N", 8, 0), ("ITEM", "C", 20, 0), ("AMOUNT", "N", 12, 2)], items)
    for name, header, rows in (("customers.csv", ["ID", "NAME"], customers),
                               ("orders.csv", ["CUSTID", "ITEM", "AMOUNT"], items)):
        with open(fresh(os.path.join(out, name)), "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f, lineterminator="\r\n")
            w.writerow(header)
            w.writerows(rows)
    db = sqlite3.connect(fresh(os.path.join(out, "shop.db")))
    db.executescript("CREATE TABLE customers (ID INTEGER, NAME TEXT);"
                     "CREATE TABLE orders (CUSTID INTEGER, ITEM TEXT, AMOUNT REAL);"
                     "CREATE INDEX orders_custid ON orders(CUSTID);")
    db.executemany("INSERT INTO customers VALUES (?, ?)", customers)
    db.executemany("INSERT INTO orders VALUES (?, ?, ?)", items)
    db.commit()
    db.close()
    with open(os.path.join(REPO, "report/data/sources/tests/data/linked.json")) as f:
        design = json.load(f)
    with open(fresh(os.path.join(out, "linked.json")), "w") as f:
        json.dump(design, f)
    for band in design["Report"]["Pages"]["0"]["Children"].values():
        for kind, b in band.items():
            if b["Name"] == "OrderBand":
                b["VisibleExpr"] = "Orders.CUSTID = Customers.ID"
    with open(fresh(os.path.join(out, "visible.json")), "w") as f:
        json.dump(design, f)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "orders":
        orders(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "linked":
        linked(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(__doc__)
