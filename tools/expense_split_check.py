#!/usr/bin/env python3
"""Recomputes the till's expense tax split and line shares with Python's
decimal module and compares them with what `expense-cases` printed, to the
last minor unit, refusals included."""
import json
import re
import subprocess
import sys
from decimal import Decimal, ROUND_HALF_EVEN, getcontext

getcontext().prec = 80
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)$")


def parse(text):
    t = text.strip()
    return Decimal(t) if NUMBER.match(t) else None


def rnd(value, places):
    return value.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_EVEN)


def money(value, places):
    v = rnd(value, places)
    if v == 0:
        v = abs(v)
    return f"{v:.{places}f}"


def decimals(value):
    n = value.normalize()
    return max(0, -n.as_tuple().exponent)


def allocate(total, weights, places):
    positive = sum((w for w in weights if w > 0), Decimal(0))
    if positive == 0:
        return [Decimal(0)] * (len(weights) - 1) + [total]
    shares, running, previous = [], Decimal(0), Decimal(0)
    for w in weights[:-1]:
        running += max(w, Decimal(0))
        target = rnd(total * running / positive, places)
        shares.append(target - previous)
        previous = target
    shares.append(total - previous)
    return shares


def expected(case):
    p = case["precision"]
    lines = [Decimal(a) for a in case["lines"]]
    total = sum(lines, Decimal(0))
    tax, rows = Decimal(0), []
    if case["vat"]:
        if not case["template"] or not case["rates"]:
            return {"refusal": "This outlet has no purchase tax: record the expense without VAT"}
        rates = [parse(r) if parse(r) is not None else Decimal(0) for r in case["rates"]]
        manual = None
        if case["tax"] is not None and case["tax"].strip():
            manual = parse(case["tax"])
            if manual is None:
                return {"refusal": "The tax: not an amount"}
        rate_sum = sum(rates, Decimal(0))
        amounts = [Decimal(0)] * len(rates)
        if rate_sum > 0:
            if manual is not None:
                if decimals(manual) > p:
                    return {"refusal": f"The tax has more than {p} decimals"}
                tax = manual
            else:
                tax = rnd(total * rate_sum / (100 + rate_sum), p)
            if tax < 0 or tax >= total:
                return {"refusal": "The tax must be 0 or more and less than the amount paid"}
            amounts = allocate(tax, rates, p)
        rows = [money(a, p) for a in amounts]
    net = total - tax
    shares = allocate(net, lines, p)
    for i, s in enumerate(shares):
        if s <= 0:
            return {"refusal": f"Line {i + 1}: the amount is too small to book after the tax"}
    # The shares and rows add up exactly.
    assert sum(shares, Decimal(0)) == net
    if case["vat"] and rows:
        assert sum((Decimal(r) for r in rows), Decimal(0)) == tax
    assert net + tax == total
    return {"tax": money(tax, p), "net": money(net, p), "shares": [money(s, p) for s in shares], "rows": rows}


def main():
    tool, count, seed = sys.argv[1], sys.argv[2], sys.argv[3]
    out = subprocess.run([tool, count, seed], check=True, capture_output=True, text=True, timeout=300).stdout
    cases = [json.loads(line) for line in out.splitlines()]
    if len(cases) != int(count):
        print(f"expected {count} cases, got {len(cases)}")
        return 1
    bad = 0
    kinds = {"refusal": 0, "booked": 0}
    for case in cases:
        want = expected(case)
        got = case["result"]
        kinds["refusal" if "refusal" in got else "booked"] += 1
        if want != got:
            bad += 1
            if bad <= 10:
                print("differs:", json.dumps(case), "python:", json.dumps(want))
    print(f"{len(cases)} cases, {kinds['booked']} booked, {kinds['refusal']} refused, {bad} differ")
    return 1 if bad or kinds["booked"] == 0 or kinds["refusal"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
