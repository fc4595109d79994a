#!/usr/bin/python3
"""Writes the DBF fixtures of the dbf tests with independent tools.

Tables come from python3-dbf (dBase III with .dbt, FoxPro and Visual FoxPro
with .fpt) and from ogr2ogr (dBase as written by GDAL's shapefile driver).
Next to each table, <name>.expected.jsonl holds the values the writer was
given, one JSON object per record in the form `lumreport dbf dump --json
--deleted` prints; the tests compare the engine's dump with it.

Run from this directory: /usr/bin/python3 make_fixtures.py
"""
import datetime
import json
import os
import subprocess
import tempfile

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def remove(base, exts):
    for e in exts:
        p = out(base + e)
        if os.path.exists(p):
            os.remove(p)


def write_expected(base, rows):
    with open(out(base + ".expected.jsonl"), "w", encoding="utf-8") as f:
        for r in rows:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")


def db3():
    base = "py_db3"
    remove(base, [".dbf", ".dbt"])
    t = dbf.Table(out(base + ".dbf"),
                  "name C(20); qty N(5,0); price N(10,2); born D; ok L; notes M; big N(12,0)",
                  dbf_type="db3", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    long_text = "".join("line %03d of a long memo\r\n" % i for i in range(60))
    exact = "x" * 510  # with the two end markers: exactly one 512-byte block
    rows = [
        ("Müller", 42, 12.5, datetime.date(1980, 5, 17), True, "hello memo", 1234567890),
        ("Smith", -3, -0.25, datetime.date(2000, 2, 29), False, long_text, -5),
        ("Deleted", 1, 1.0, datetime.date(1999, 12, 31), True, "gone", 7),
        ("Zoë & Co \"quoted\"", 0, 0.0, datetime.date(2024, 1, 1), False, exact, 0),
    ]
    for r in rows:
        t.append(r)
    with t[2] as rec:
        dbf.delete(rec)
    t.close()
    exp = []
    for i, r in enumerate(rows):
        exp.append({"NAME": r[0], "QTY": r[1], "PRICE": r[2], "BORN": r[3].isoformat(),
                    "OK": r[4], "NOTES": r[5], "BIG": r[6], "_deleted": i == 2})
    write_expected(base, exp)


def foxpro():
    base = "py_fp"
    remove(base, [".dbf", ".fpt"])
    t = dbf.Table(out(base + ".dbf"),
                  "code C(8); amount N(9,3); flag L; day D; memo M; wide C(40)",
                  dbf_type="fp", codepage="cp437")
    t.open(dbf.READ_WRITE)
    rows = [
        ("A1", 3.125, True, datetime.date(2010, 10, 10), "fox memo " * 20, "wide text"),
        ("B2", -1000.5, False, datetime.date(1900, 1, 1), "", "ÄÖÜ äöü ß"),
    ]
    for r in rows:
        t.append(r)
    t.close()
    exp = []
    for r in rows:
        exp.append({"CODE": r[0], "AMOUNT": r[1], "FLAG": r[2], "DAY": r[3].isoformat(),
                    "MEMO": r[4], "WIDE": r[5], "_deleted": False})
    write_expected(base, exp)


def vfp():
    base = "py_vfp"
    remove(base, [".dbf", ".fpt"])
    t = dbf.Table(out(base + ".dbf"),
                  "name C(20) null; num I; cur Y; ts T; dbl B; memo M; nn N(6,1) null; "
                  "day D null; flag L",
                  dbf_type="vfp", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    rows = [
        ("abc", 5, 12.5, datetime.datetime(2024, 1, 2, 3, 4, 5), 1.25, "x" * 100, None,
         datetime.date(2020, 2, 2), True),
        (None, -2147483647, -0.25, datetime.datetime(1999, 12, 31, 23, 59, 59), -3.5e10,
         "välue", 12.5, None, False),
    ]
    for r in rows:
        t.append(r)
    t.close()
    exp = []
    for r in rows:
        # python3-dbf leaves the null bits clear and blanks the field: a
        # null text reads back as an empty text.
        exp.append({"NAME": r[0] if r[0] is not None else "", "NUM": r[1], "CUR": r[2],
                    "TS": r[3].isoformat(), "DBL": r[4], "MEMO": r[5], "NN": r[6],
                    "DAY": r[7].isoformat() if r[7] else None, "FLAG": r[8],
                    "_deleted": False})
    write_expected(base, exp)


def ogr():
    base = "ogr_dbase"
    remove(base, [".dbf", ".cpg", ".shp", ".shx", ".prj"])
    rows = [
        ("Anna", 3, 1.5, "2024-01-02"),
        ("Bob", -7, 22.25, "1999-12-31"),
        ("Chloé", 0, 0.0, "2000-02-29"),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        csv = os.path.join(tmp, base + ".csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("name,qty,price,day\n")
            for r in rows:
                f.write("%s,%d,%s,%s\n" % r)
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", out(base + ".dbf"), csv,
                        "-oo", "AUTODETECT_TYPE=YES"], check=True)
    remove(base, [".cpg", ".shp", ".shx", ".prj"])
    exp = []
    for r in rows:
        exp.append({"NAME": r[0], "QTY": r[1], "PRICE": r[2], "DAY": r[3], "_deleted": False})
    write_expected(base, exp)


if __name__ == "__main__":
    import sys
    if "--sample" in sys.argv:
        sys.exit("The bundled sample is written by data/make_sample.py.")
    db3()
    foxpro()
    vfp()
    ogr()
