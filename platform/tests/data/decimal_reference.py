#!/usr/bin/env python3
"""Reference for the number formatting tests, built on Python's decimal
module: reads one double per line (17 significant digits) and prints, per
line, the value rounded half away from zero first to 15 significant digits of
its shortest text and then to the given decimals, as "#,##0.000" and "0.00"."""
import sys
from decimal import Decimal, ROUND_HALF_UP, localcontext


def fifteen(v):
    d = Decimal(repr(float(v)))
    if d == 0:
        return Decimal(0)
    with localcontext() as ctx:
        ctx.prec = 15
        ctx.rounding = ROUND_HALF_UP
        return +d  # unary plus applies the context precision and rounding


def fixed(d, places, grouping):
    q = d.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)
    text = format(q, (",." if grouping else ".") + str(places) + "f")
    return text[1:] if text.startswith("-") and q == 0 else text


for line in sys.stdin:
    line = line.strip()
    if line:
        d = fifteen(line)
        print(fixed(d, 3, True), fixed(d, 2, False))
