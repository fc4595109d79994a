#!/usr/bin/env python3
"""The design schema against an outside validator (python3-jsonschema).

Checks that `lumreport design schema` prints the committed schema, that it
is a valid draft 2020-12 schema, that every design in the source tree
conforms to it, and that a table of wrong designs is refused both by the
validator and by `lumreport design check --strict`, which names the JSON
pointer with the line and column of each problem, while plain `design check`
stays tolerant. Usage: test-design-schema.py LUMREPORT SOURCE_DIR
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

lumreport, src = sys.argv[1], sys.argv[2]
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def run(*args):
    return subprocess.run([lumreport, *args], capture_output=True, text=True)


schema_file = os.path.join(src, "share/lumreport/lumreport-design.schema.json")
schema = json.load(open(schema_file, encoding="utf-8"))
printed = run("design", "schema")
if printed.returncode != 0 or printed.stdout != open(schema_file, encoding="utf-8").read():
    fail("design schema does not print the committed schema")
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

# Every design of the tree (the fuzz corpora hold deliberately broken ones).
designs = 0
for root, dirs, files in os.walk(src):
    rel = os.path.relpath(root, src)
    dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"
               and not (rel == "." and d == "fuzz")]
    for f in files:
        if not f.endswith(".json"):
            continue
        path = os.path.join(root, f)
        try:
            doc = json.load(open(path, encoding="utf-8"))
        except ValueError:
            continue
        if not isinstance(doc, dict) or "Report" not in doc:
            continue
        designs += 1
        for e in validator.iter_errors(doc):
            fail("%s: /%s: %s" % (os.path.relpath(path, src),
                                  "/".join(map(str, e.absolute_path)), e.message[:200]))
if designs < 50:
    fail("only %d designs found" % designs)

base = json.load(open(os.path.join(src, "app/tests/data/orders.json"), encoding="utf-8"))
bands = base["Report"]["Pages"]["0"]["Children"]
first_type = next(iter(bands["0"]))
band_path = ["Report", "Pages", "0", "Children", "0", first_type]


def first_memo(doc):
    for entry in doc["Report"]["Pages"]["0"]["Children"].values():
        for band in entry.values():
            for i, child in band.get("Children", {}).items():
                if "Memo" in child:
                    return child["Memo"], list(band_path[:4]) + [
                        k for k, v in doc["Report"]["Pages"]["0"]["Children"].items()
                        if band in v.values()] + [next(iter(entry)), "Children", i, "Memo"]
    raise AssertionError("no memo")


def at(doc, path):
    for p in path:
        doc = doc[p]
    return doc


# (name, change, pointer of the problem, marker whose place the message names)
def case_enum(d):
    at(d, band_path)["BandPosition"] = "bpSomewhere"
    return band_path + ["BandPosition"], '"bpSomewhere"'


def case_unknown(d):
    at(d, band_path)["Colour"] = 424242
    return band_path + ["Colour"], "424242"


def case_type(d):
    at(d, band_path)["Visible"] = "yes please"
    return band_path + ["Visible"], '"yes please"'


def case_number(d):
    at(d, band_path)["Layout"]["Height"] = "tall"
    return band_path + ["Layout", "Height"], '"tall"'


def case_set(d):
    memo, path = first_memo(d)
    memo["Options"] = "moHideZeros,moNothing"
    return path + ["Options"], '"moHideZeros,moNothing"'


def case_element(d):
    at(d, band_path)["Children"]["7"] = {"Widget": {"Name": "W1"}}
    return band_path + ["Children", "7", "Widget"], '{\n'


def case_report(d):
    d["Report"]["TwoPass"] = 1
    return ["Report", "TwoPass"], None


cases = [("wrong enumeration word", case_enum), ("unknown member", case_unknown),
         ("boolean as text", case_type), ("length as text", case_number),
         ("unknown set word", case_set), ("unknown element type", case_element),
         ("number for a boolean", case_report)]

with tempfile.TemporaryDirectory() as tmp:
    for name, change in cases:
        doc = copy.deepcopy(base)
        path, marker = change(doc)
        pointer = "/" + "/".join(path)
        text = json.dumps(doc, indent=2)
        file = os.path.join(tmp, "wrong.json")
        open(file, "w", encoding="utf-8").write(text)
        errors = list(validator.iter_errors(doc))
        if not any("/" + "/".join(map(str, e.absolute_path)) in (pointer, pointer.rsplit("/", 1)[0])
                   for e in errors):
            fail("%s: jsonschema does not refuse %s: %s" % (name, pointer, [e.message for e in errors]))
        strict = run("design", "check", "--strict", file)
        if strict.returncode != 1 or pointer not in strict.stderr:
            fail("%s: design check --strict: %d %s" % (name, strict.returncode, strict.stderr))
        if marker is not None:
            # The place of the value, found here on its own.
            key = '"%s": ' % path[-1]
            offset = text.index(key + marker) + len(key)
            line = text.count("\n", 0, offset) + 1
            column = offset - (text.rfind("\n", 0, offset) + 1) + 1
            where = "%s (line %d, column %d)" % (pointer, line, column)
            if where not in strict.stderr:
                fail("%s: expected '%s' in: %s" % (name, where, strict.stderr))
        lax = run("design", "check", file)
        if name != "unknown element type" and lax.returncode != 0:
            fail("%s: plain design check refused it: %s" % (name, lax.stderr))

    # "$schema" is accepted by the reader, the strict check and a run.
    doc = copy.deepcopy(base)
    doc = {"$schema": schema["$id"], **doc}
    file = os.path.join(tmp, "named.json")
    json.dump(doc, open(file, "w", encoding="utf-8"), indent=2)
    for e in validator.iter_errors(doc):
        fail("$schema: " + e.message)
    r = run("design", "check", "--strict", file)
    if r.returncode != 0:
        fail("$schema: design check --strict: " + r.stderr)
    data = os.path.join(src, "app/tests/data")
    r = run("render", "--design", file, "--data", "Customers=" + data + "/customers.dbf",
            "--data", "Orders=" + data + "/orders.dbf", "--fonts", os.path.join(src, "fonts"),
            "-o", os.path.join(tmp, "named.pdf"))
    if r.returncode != 0 or not os.path.exists(os.path.join(tmp, "named.pdf")):
        fail("$schema: render: " + r.stderr)

    # A syntax error is told at its line and column.
    file = os.path.join(tmp, "broken.json")
    open(file, "w", encoding="utf-8").write('{\n  "Report": {\n    "Name": "x",,\n  }\n}\n')
    r = run("design", "check", file)
    if r.returncode != 1 or (file + ":3:17: cannot read design") not in r.stderr:
        fail("syntax error: " + r.stderr)

print("%d designs conform; %d wrong designs refused" % (designs, len(cases)))
sys.exit(1 if failures else 0)
