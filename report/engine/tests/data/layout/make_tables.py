#!/usr/bin/python3
"""Writes the small DBF tables of the layout cases with python3-dbf.

Each case folder gets the tables its design names, as <NAME>.dbf (dBase III,
no memo file); the test opens every such file as the data source NAME.
Run from anywhere: /usr/bin/python3 make_tables.py
"""
import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))


def rows(n):
    return ("ID N(3,0)", [(i,) for i in range(1, n + 1)])


GROUPS_AAB = ("GRP C(1); NAME C(5)", [("A", "a1"), ("A", "a2"), ("B", "b1")])
AMOUNTS = ("CUST C(1); AMOUNT N(6,2)", [("A", 10), ("A", 5), ("B", 7)])

# case folder -> {table name: (field definitions, records)}
CASES = {
    "fill_13x20": {"ROWS": rows(14)},
    "max_height_band": {"ROWS": rows(2)},
    "fill_exact_page_footer": {"ROWS": rows(14)},
    "column_footer_stacked": {"ROWS": rows(14)},
    "title_header_summary": {"ROWS": rows(14)},
    "summary_new_page": {"ROWS": rows(3)},
    "summary_no_room": {"ROWS": rows(13)},
    "group_aab": {"G": GROUPS_AAB},
    "group_nested": {
        "C": ("COUNTRY C(2); CITY C(10)",
              [("NL", "Delft"), ("NL", "Leiden"), ("BE", "Gent")])},
    "group_footer_prev": {
        "G": ("GRP C(1); NAME C(5)",
              [("A", "a1"), ("A", "a2"), ("B", "b1"), ("B", "b2")])},
    "group_last_single": {"G": GROUPS_AAB},
    "group_reprinted_header": {
        "G": ("GRP C(1); NAME C(5)",
              [("A", "a%d" % i) for i in range(1, 9)] + [("B", "b1"), ("B", "b2")])},
    "group_new_page": {
        "G": ("GRP C(1); NAME C(5)",
              [("A", "a1"), ("A", "a2"), ("B", "b1"), ("C", "c1")])},
    "group_intermediate_footer": {
        "G": ("GRP C(1); NAME C(5)",
              [("A", "a%d" % i) for i in range(1, 9)] + [("B", "b1")])},
    "master_detail": {
        "M": ("ID N(2,0); NAME C(5)", [(1, "m1"), (2, "m2")]),
        "DA": ("NAME C(5)", [("a1",), ("a2",)]),
        "DB": ("NAME C(5)", [("b1",)]),
    },
    "two_columns": {"ROWS": rows(8)},
    "grand_total": {"AMT": AMOUNTS},
    "group_total": {"AMT": AMOUNTS},
    "page_of_pagecount": {"ROWS": rows(7)},
    "visible_expr_band": {"ROWS": rows(4)},
    "visible_memo_pageno": {"ROWS": rows(5)},
    "visible_on_page": {"ROWS": rows(7)},
    "stretch_memo": {
        "S": ("TXT C(40)", [("alpha beta gamma delta epsilon",), ("short",)])},
    "hostile_tall_band": {"ROWS": rows(2)},
    "hostile_two_pass_stretch": {
        "S": ("TXT C(40)", [("alpha beta gamma delta epsilon",), ("short",),
                            ("one two three four five six seven",), ("x",),
                            ("alpha beta gamma delta epsilon",), ("y",), ("z",)] * 2)},
    "hostile_header_footer": {"ROWS": rows(3)},
    "hostile_no_height": {"ROWS": rows(2)},
    "title_pushes_band": {"ROWS": rows(2)},
    "child_keep_together": {"ROWS": rows(2)},
    "child_not_kept": {"ROWS": rows(2)},
    "group_header_moves": {
        "G": ("GRP C(1); NAME C(5)",
              [("A", "a1"), ("A", "a2"), ("A", "a3"), ("B", "b1"), ("B", "b2")])},
    "data_header_footer": {"ROWS": rows(5)},
    "empty_data": {"G": ("GRP C(1); NAME C(5)", [])},
    "suppress_repeated": {
        "G": ("GRP C(1); NAME C(5)",
              [("A", "a%d" % i) for i in range(1, 6)] + [("B", "b1")])},
    "visible_on_page_one_pass": {"ROWS": rows(7)},
    "page_data_loop": {"P": ("NAME C(5)", [("p1",), ("p2",)]), "ROWS": rows(2)},
    "hostile_group_keep": {"G": ("GRP C(1); NAME C(5)", [("A", "a1"), ("A", "a2")])},
    "group_total_footer_moves": {
        "G": ("GRP C(1); AMT N(4,0)",
              [("A", i) for i in range(1, 8)] + [("B", 10), ("C", 100)])},
    "group_total_intermediate": {
        "G": ("GRP C(1); AMT N(4,0)", [("A", i) for i in range(1, 9)] + [("B", 10)])},
    "running_total_two_pass": {"ROWS": rows(3)},
    "group_new_page_no_footer": {"G": GROUPS_AAB},
    "group_header_total": {"AMT": AMOUNTS},
    "page_data_title": {"P": ("NAME C(5)", [("p1",), ("p2",)]), "ROWS": rows(4)},
    "clip_above_footer": {"ROWS": rows(2)},
    "barcode_visible_stretch": {"ROWS": rows(3)},
}


def write(folder, name, fields, records):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".dbf")
    if os.path.exists(path):
        os.remove(path)
    t = dbf.Table(path, fields, dbf_type="db3", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    for r in records:
        t.append(r)
    t.close()


def main():
    for case, tables in CASES.items():
        for name, (fields, records) in tables.items():
            write(os.path.join(HERE, case), name, fields, records)


if __name__ == "__main__":
    main()
