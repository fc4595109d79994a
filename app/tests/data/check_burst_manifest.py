#!/usr/bin/env python3
"""Checks a burst manifest (JSON Lines) against its files with outside tools.

    check_burst_manifest.py MANIFEST

Each line must be an object with exactly the keys index, value, file, pages,
records and sha256 in that order, indexes ascending; each file (relative to
the manifest's folder) must have that SHA-256 (hashlib), that many pages
(pdfinfo) and pass qpdf --check. Prints "index value pages records file" per
line, or the first fault (exit 1).
"""
import hashlib
import json
import os
import re
import subprocess
import sys

KEYS = ["index", "value", "file", "pages", "records", "sha256"]
path = sys.argv[1]
folder = os.path.dirname(path) or "."
last = 0
with open(path, encoding="utf-8") as f:
    for number, line in enumerate(f, 1):
        entry = json.loads(line)
        if list(entry) != KEYS:
            sys.exit("line %d has the keys %s" % (number, list(entry)))
        if entry["index"] <= last:
            sys.exit("line %d: index %d after %d" % (number, entry["index"], last))
        last = entry["index"]
        pdf = os.path.join(folder, entry["file"])
        with open(pdf, "rb") as p:
            digest = hashlib.sha256(p.read()).hexdigest()
        if digest != entry["sha256"]:
            sys.exit("line %d: %s has SHA-256 %s" % (number, pdf, digest))
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
        if pages != entry["pages"]:
            sys.exit("line %d: %s has %d pages" % (number, pdf, pages))
        check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
        if check.returncode != 0:
            sys.exit("line %d: qpdf --check %s: %s" % (number, pdf, check.stdout))
        print(entry["index"], entry["value"], entry["pages"], entry["records"], entry["file"])
