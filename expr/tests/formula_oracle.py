#!/usr/bin/env python3
"""Independent evaluator for arithmetic formulas, used as an outside checker.

Reads one formula per line (integers, decimal floats, + - * / mod ^, one
sign before an operand, brackets and at most one comparison), lets Python's
own parser build the tree (after spelling `mod` as % and `^` as **, whose
precedence and grouping match the formula language), and evaluates it with
the language's rules: 64-bit wrapping integers, `/` always a float, `mod`
with the sign of the dividend, `^` always a float; float faults and
infinities are errors. Prints "<type>\t<value>" or "error\t<kind>" per line.
"""
import ast
import math
import re
import sys

MASK = (1 << 64) - 1


def wrap(v):
    v &= MASK
    return v - (1 << 64) if v >= 1 << 63 else v


class Fault(Exception):
    pass


def checked(x):
    if math.isnan(x) or math.isinf(x):
        raise Fault("overflow")
    return x


def power(b, e):
    if e == 0:
        return 1.0
    if b == 0:
        if e > 0:
            return 0.0
        raise Fault("zerodivide")
    try:
        if b < 0:
            if e != math.trunc(e):
                raise Fault("invalid")
            r = checked(math.exp(e * math.log(-b)))
            if abs(e) >= 2.0 ** 63:
                raise Fault("convert")
            return -r if int(e) % 2 else r
        return checked(math.exp(e * math.log(b)))
    except OverflowError:
        raise Fault("overflow")


def stype(n):
    """Static type of a node; `mod` of a float is refused before evaluation."""
    if isinstance(n, ast.Expression):
        return stype(n.body)
    if isinstance(n, ast.Constant):
        return "I" if isinstance(n.value, int) else "F"
    if isinstance(n, ast.UnaryOp):
        return stype(n.operand)
    if isinstance(n, ast.Compare):
        stype(n.left), stype(n.comparators[0])
        return "B"
    if isinstance(n, ast.BinOp):
        lt, rt = stype(n.left), stype(n.right)
        if isinstance(n.op, ast.Mod):
            if lt != "I" or rt != "I":
                raise Fault("type")
            return "I"
        if isinstance(n.op, (ast.Pow, ast.Div)):
            return "F"
        return "F" if "F" in (lt, rt) else "I"
    raise Fault("unsupported " + type(n).__name__)


def ev(n):
    if isinstance(n, ast.Expression):
        return ev(n.body)
    if isinstance(n, ast.Constant):
        return ("I", n.value) if isinstance(n.value, int) else ("F", float(n.value))
    if isinstance(n, ast.UnaryOp):
        t, v = ev(n.operand)
        if isinstance(n.op, ast.USub):
            return (t, wrap(-v)) if t == "I" else (t, -v)
        return t, v
    if isinstance(n, ast.Compare):
        (lt, lv), (rt, rv) = ev(n.left), ev(n.comparators[0])
        if "F" in (lt, rt):
            lv, rv = float(lv), float(rv)
        op = n.ops[0]
        res = {ast.Lt: lv < rv, ast.Gt: lv > rv, ast.LtE: not (lv > rv),
               ast.GtE: not (lv < rv), ast.Eq: lv == rv, ast.NotEq: lv != rv}[type(op)]
        return "B", res
    if isinstance(n, ast.BinOp):
        (lt, lv), (rt, rv) = ev(n.left), ev(n.right)
        op = n.op
        if isinstance(op, ast.Pow):
            return "F", power(float(lv), float(rv))
        if isinstance(op, ast.Div):
            a, b = float(lv), float(rv)
            if b == 0:
                raise Fault("invalid" if a == 0 else "zerodivide")
            return "F", checked(a / b)
        if isinstance(op, ast.Mod):
            if lt != "I" or rt != "I":
                raise Fault("type")
            if rv == 0:
                raise Fault("zerodivide")
            r = abs(lv) % abs(rv)
            return "I", wrap(-r if lv < 0 else r)
        if lt == "I" and rt == "I":
            f = {ast.Add: lambda a, b: a + b, ast.Sub: lambda a, b: a - b,
                 ast.Mult: lambda a, b: a * b}[type(op)]
            return "I", wrap(f(lv, rv))
        a, b = float(lv), float(rv)
        f = {ast.Add: lambda a, b: a + b, ast.Sub: lambda a, b: a - b,
             ast.Mult: lambda a, b: a * b}[type(op)]
        return "F", checked(f(a, b))
    raise Fault("unsupported " + type(n).__name__)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    out = []
    with open(src) as f:
        for line in f:
            text = line.rstrip("\n")
            py = re.sub(r"\bmod\b", "%", text).replace("^", "**").replace("<>", "!=")
            py = re.sub(r"(?<![<>!=])=(?!=)", "==", py)
            try:
                tree = ast.parse(py, mode="eval")
                stype(tree)
                t, v = ev(tree)
                if t == "I":
                    out.append("rtInteger\t%d" % v)
                elif t == "F":
                    out.append("rtFloat\t%r" % v)
                else:
                    out.append("rtBoolean\t%s" % ("True" if v else "False"))
            except Fault as e:
                out.append("error\t%s" % e)
    with open(dst, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
