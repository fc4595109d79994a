#!/usr/bin/python3
"""Tables as other programs write them, and what independent readers see.

  foreign.py make          writes every fixture of this directory, each
                           <name>.expected.jsonl holding the reading of an
                           independent reader (python3-dbfread, or python3-dbf
                           where it is the one that honours a feature)
  foreign.py read NAME     prints that reading of fixture NAME (the tests run
                           it to check the engine against the reader live)

Readings are JSON lines in the form of `lumreport dbf dump --json`: names
upper case, texts, numbers, booleans, dates "yyyy-mm-dd", date-times
"yyyy-mm-ddThh:mm:ss", bytes as {"base64": ...}, null for null, plus "_deleted".

Hand-built files follow what the named writers produce: Clipper and other
dBase III writers (NUL and '*' filled values, long character fields in the
decimals byte, a record length one off), GDAL (wide numbers, tables without
fields, .cpg files), FoxPro writers with any memo block size, Visual FoxPro
null flags and binary fields, and files copied from case-insensitive
systems (x.dbf with x.FPT).
"""
import base64
import datetime
import decimal
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def table(fields, records, version=0x03, lang=0x00, vfp=False, count=None, reclen=None,
          tail=b"\x1a"):
    """A table image: fields are (name, type, width, decimals, flags); a
    character width over 255 goes into the size byte modulo 256 with the
    high byte in decimals, as Clipper writes it."""
    out = bytearray(32)
    out[0] = version
    out[1:4] = bytes([124, 1, 2])
    offset = 1
    descs = bytearray()
    for name, typ, size, dec, flags in fields:
        d = bytearray(32)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord(typ)
        struct.pack_into("<I", d, 12, offset)
        d[16] = size % 256
        d[17] = dec
        d[18] = flags
        descs += d
        offset += size
    header = out + descs + b"\x0d" + (bytes(263) if vfp else b"")
    field_sum = 1 + sum(f[2] for f in fields)
    struct.pack_into("<I", header, 4, len(records) if count is None else count)
    struct.pack_into("<H", header, 8, len(header))
    struct.pack_into("<H", header, 10, field_sum if reclen is None else reclen)
    header[29] = lang
    return bytes(header) + b"".join(records) + tail


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def remove(*names):
    for n in names:
        if os.path.exists(path(n)):
            os.remove(path(n))


# ----------------------------------------------------------------- writers

def python_dbf_table(name, spec, dbf_type, codepage, rows):
    import dbf
    t = dbf.Table(path(name), spec, dbf_type=dbf_type, codepage=codepage)
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    t.close()


def make_memo_case():
    # FoxPro table x.dbf with its memo as x.FPT, and an upper-case dBase III
    # table whose memo file name is lower case.
    remove("casefox.dbf", "casefox.fpt", "casefox.FPT")
    python_dbf_table("casefox.dbf", "code C(4); note M", "fp", "cp1252",
                     [("a", "first memo"), ("b", "second " * 30)])
    os.rename(path("casefox.fpt"), path("casefox.FPT"))
    remove("CASEDB3.DBF", "CASEDB3.DBT", "casedb3.dbt")
    python_dbf_table("CASEDB3.DBF", "code C(4); note M", "db3", "cp1252",
                     [("x", "dBase memo"), ("y", "another")])
    os.rename(path("CASEDB3.DBT"), path("casedb3.dbt"))


def make_missing_memo():
    remove("nomemo.dbf", "nomemo.dbt")
    python_dbf_table("nomemo.dbf", "code C(4); note M", "db3", "cp1252",
                     [("a", "lost"), ("b", "")])
    remove("nomemo.dbt")


def make_trailing():
    # Two counted records, the end marker, then an older last record that a
    # pack left behind.
    f = [("NAME", "C", 6, 0, 0), ("QTY", "N", 4, 0, 0)]
    write("trailing.dbf", table(f, [b" first    1", b" second   2"],
                                tail=b"\x1a" + b" stale    3"))


def make_vfp_nulls():
    # Every field may be null; record 1 has every null bit set over bytes that
    # would read as values, record 2 holds values with the bits clear.
    f = [("NAME", "C", 5, 0, 2), ("NUM", "I", 4, 0, 2), ("DBL", "B", 8, 2, 2),
         ("CUR", "Y", 8, 4, 2), ("TS", "T", 8, 0, 2), ("AMT", "N", 6, 2, 2),
         ("DAY", "D", 8, 0, 2), ("FLAG", "L", 1, 0, 2), ("_NullFlags", "0", 1, 0, 5)]
    ts = struct.pack("<II", 2460000, 3723000)
    full = (b"abcde" + struct.pack("<i", 7) + struct.pack("<d", 1.5) + struct.pack("<q", 25000)
            + ts + b"  1.25" + b"20240102" + b"T")
    write("vfpnulls.dbf", table(f, [b" " + full + b"\xff", b" " + full + b"\x00"],
                                version=0x30, lang=0x03, vfp=True))
    # Nullable flags but no _NullFlags column (written so by other tools):
    # the flags are ignored.
    g = [("NAME", "C", 5, 0, 2), ("NUM", "I", 4, 0, 2)]
    write("vfpnoflags.dbf", table(g, [b" hello" + struct.pack("<i", -3)], version=0x30,
                                  lang=0x03, vfp=True))


def make_vfp_pointers():
    # General, picture and memo fields with 4-byte binary block numbers.
    remove("vfpptr.dbf", "vfpptr.fpt")
    python_dbf_table("vfpptr.dbf", "code C(3); gen G; pic P; note M", "vfp", "cp1252",
                     [("one", b"OLE\x00\x01", b"\x89PNG", "text memo")])


def make_clipper_text():
    # A dBase III writer's nulls: '*' overflow marks, blanks, zero dates,
    # unknown logicals; Y/N logicals; text padded with NULs.
    f = [("NAME", "C", 6, 0, 0), ("QTY", "N", 5, 0, 0), ("PRICE", "N", 8, 2, 0),
         ("DAY", "D", 8, 0, 0), ("OK", "L", 1, 0, 0)]
    rows = [
        b" ab\x00\x00\x00\x00" + b"*****" + b"    3.50" + b"00000000" + b"?",
        b" cd    " + b"  -12" + b"        " + b"        " + b"Y",
        b" ef    " + b"     " + b"********" + b"20240229" + b"n",
        b" gh    " + b"   42" + b"   12,75" + b"19991231" + b" ",
    ]
    write("clipper.dbf", table(f, rows))


def make_gdal_numbers():
    # GDAL writes reals as N(24,15); other writers go up to 50 digits; a
    # width of 0 holds nothing.
    f = [("REAL", "N", 24, 15, 0), ("HUGE", "N", 50, 0, 0), ("NONE", "N", 0, 0, 0)]
    rows = [b" " + b"%24.15f" % 3.141592653589793 + b"%50d" % 12345678901234567890 + b"",
            b" " + b"%24.15f" % -0.5 + b"%50d" % -7 + b""]
    write("gdalnum.dbf", table(f, rows, lang=0x57))


def make_vfp_zero_double():
    remove("vfpdbl.dbf", "vfpdbl.fpt")
    python_dbf_table("vfpdbl.dbf", "name C(3); dbl B", "vfp", "cp1252",
                     [("z", 0.0), ("h", 1.5)])


def make_fpt_block1():
    # A FoxPro memo file whose block size is 1: block numbers are byte offsets.
    memos = [b"memo at a byte offset", b"x" * 300]
    fpt = bytearray(512)
    struct.pack_into(">H", fpt, 6, 1)
    blocks = []
    for m in memos:
        blocks.append(len(fpt))
        fpt += struct.pack(">II", 1, len(m)) + m
    struct.pack_into(">I", fpt, 0, len(fpt))
    f = [("CODE", "C", 2, 0, 0), ("NOTE", "M", 10, 0, 0)]
    rows = [b" a " + b"%10d" % blocks[0], b" b " + b"%10d" % blocks[1]]
    write("fptblock1.dbf", table(f, rows, version=0xF5, lang=0x03))
    write("fptblock1.fpt", bytes(fpt))


def make_clipper_long_char():
    # Clipper's long character field: width 300 as size 44, decimals 1.
    f = [("TEXT", "C", 300, 1, 0), ("N", "N", 3, 0, 0)]
    rows = [b" " + (b"long " * 60) + b" 17", b" " + b"short".ljust(300) + b"  2"]
    write("clipperlong.dbf", table(f, rows))


def make_off_by_one():
    # Record length one more (and one less) than the fields add up to; the
    # records themselves follow the fields.
    f = [("NAME", "C", 4, 0, 0), ("QTY", "N", 3, 0, 0)]
    rows = [b" abcd  1", b" efgh 22", b" ijkl333"]
    write("offplus.dbf", table(f, rows, reclen=9))
    write("offminus.dbf", table(f, rows, reclen=7))


def make_binary_fields():
    # Binary-flagged character and memo fields holding bytes valid in the
    # code page (text to dbfread, which ignores the flag), and holding bytes
    # that are not (bytes to python3-dbf, which honours it).
    remove("vfpbin.dbf", "vfpbin.fpt")
    python_dbf_table("vfpbin.dbf", "raw C(6) binary; blob M binary; txt C(5)", "vfp", "cp1252",
                     [(b"a\x00b  \xff", b"\x00\x01\xe9 ", "\u00e9t\u00e9")])
    remove("vfpbinraw.dbf", "vfpbinraw.fpt")
    python_dbf_table("vfpbinraw.dbf", "raw C(4) binary; blob M binary", "vfp", "cp1252",
                     [(b"\x81\x8d\x8f\x90", b"\x9d\x00x")])


def make_no_fields():
    # GDAL's attribute table of a shapefile without attributes.
    write("nofields.dbf", table([], [b" ", b" ", b" "]))


def make_code_pages():
    # No language driver: Windows-1252 text; and a .cpg file naming UTF-8.
    f = [("NAME", "C", 12, 0, 0)]
    write("nolang.dbf", table(f, [b" " + "M\u00fcller \u20ac".encode("cp1252").ljust(12)]))
    write("cpgutf8.dbf", table(f, [b" " + "\u0416\u0443\u043a".encode("utf-8").ljust(12)]))
    write("cpgutf8.cpg", b"UTF-8\r\n")


MAKERS = [make_memo_case, make_missing_memo, make_trailing, make_vfp_nulls, make_vfp_pointers,
          make_clipper_text, make_gdal_numbers, make_vfp_zero_double, make_fpt_block1,
          make_clipper_long_char, make_off_by_one, make_binary_fields, make_no_fields,
          make_code_pages]

# ----------------------------------------------------------------- readers

# Fixture -> (table file, reader, options). python3-dbf where it is the reader
# that honours the feature (null flags, binary fields), python3-dbfread else.
READERS = {
    "casefox": ("casefox.dbf", "dbfread", {}),
    "casedb3": ("CASEDB3.DBF", "dbfread", {}),
    "nomemo": ("nomemo.dbf", "dbfread", {"ignore_missing_memofile": True}),
    "trailing": ("trailing.dbf", "dbfread", {}),
    "vfpnulls": ("vfpnulls.dbf", "dbf", {}),
    "vfpnoflags": ("vfpnoflags.dbf", "dbf", {}),
    "vfpptr": ("vfpptr.dbf", "dbfread", {}),
    "clipper": ("clipper.dbf", "dbfread", {"encoding": "cp1252"}),
    "gdalnum": ("gdalnum.dbf", "dbfread", {}),
    "vfpdbl": ("vfpdbl.dbf", "dbfread", {"ignore_missing_memofile": True}),
    "fptblock1": ("fptblock1.dbf", "dbfread", {}),
    "clipperlong": ("clipperlong.dbf", "dbfread", {"encoding": "cp1252"}),
    "offplus": ("offplus.dbf", "dbfread", {"encoding": "cp1252"}),
    "offminus": ("offminus.dbf", "dbfread", {"encoding": "cp1252"}),
    "vfpbin": ("vfpbin.dbf", "dbfread", {}),
    "vfpbinraw": ("vfpbinraw.dbf", "dbf", {}),
    "nofields": ("nofields.dbf", "dbfread", {}),
    "nolang": ("nolang.dbf", "dbfread", {"encoding": "cp1252"}),
    "cpgutf8": ("cpgutf8.dbf", "dbfread", {"encoding": "utf-8"}),
}


def to_json(v):
    if v is None:
        return None
    if isinstance(v, bool):
        return v
    if isinstance(v, (bytes, bytearray)):
        return {"base64": base64.b64encode(bytes(v)).decode("ascii")}
    if isinstance(v, str):
        return v
    if isinstance(v, decimal.Decimal):
        return float(v)
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(v, datetime.date):
        return v.isoformat()
    if isinstance(v, (int, float)):
        return v
    if type(v).__name__ == "NullType":
        return None
    return str(v)


def read(name):
    file, reader, options = READERS[name]
    rows = []
    if reader == "dbfread":
        import dbfread
        for r in dbfread.DBF(path(file), char_decode_errors="strict", **options):
            o = {k.upper(): to_json(v) for k, v in r.items()}
            o["_deleted"] = False
            rows.append(o)
    else:
        import dbf
        t = dbf.Table(path(file))
        t.open(dbf.READ_ONLY)
        for r in t:
            o = {}
            for n in t.field_names:
                v = r[n]
                if isinstance(v, str) and chr(t.field_info(n)[0]) in "CV":
                    v = v.rstrip(" ")  # the padding of character fields
                o[n.upper()] = to_json(v)
            o["_deleted"] = False
            rows.append(o)
        t.close()
    return rows


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "read":
        for row in read(sys.argv[2]):
            print(json.dumps(row, ensure_ascii=False))
        return
    if len(sys.argv) >= 2 and sys.argv[1] == "make":
        for m in MAKERS:
            m()
        for name in READERS:
            with open(path(name + ".expected.jsonl"), "w", encoding="utf-8") as f:
                for row in read(name):
                    f.write(json.dumps(row, ensure_ascii=False) + "\n")
        return
    print(__doc__)
    sys.exit(2)


if __name__ == "__main__":
    main()
