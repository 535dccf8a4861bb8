#!/usr/bin/env python3
"""Recomputes the money of seeded random carts with Python's decimal module.

Runs pricing_cases COUNT SEED and checks, to the last digit, every line's
rate, amount, net amount and tax, the sale's taxes and cash-rounded total,
the line discount total, and the bill discount taken on the rounded total
(half to even at the currency's precision). The final total after spreading
the bill discount over the lines must be the rounded total less what the
spreading took, and no further from the discount than the unit the rounded
total moves in (the smallest coin, or one unit of the last decimal when that
is larger), unless no line's rate moves the total in steps that fine.
"""
import json
import subprocess
import sys
from decimal import ROUND_HALF_EVEN, Decimal, getcontext

getcontext().prec = 60
TAX = Decimal(15)


def rnd(value, places):
    return value.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_EVEN)


def fmt(value, places):
    rounded = rnd(value, places)
    if rounded == 0:
        rounded = abs(rounded)
    return format(rounded, "f")


def check(case):
    p = case["precision"]
    unit = Decimal(case["smallest"])
    if unit <= 0:
        unit = Decimal(1)
    problems = []
    total_net = Decimal(0)
    taxes = Decimal(0)
    line_discount = Decimal(0)
    for i, line in enumerate(case["lines"], 1):
        qty = Decimal(line["qty"])
        price = Decimal(line["price"])
        discount = Decimal(line["discount"]) if line["discount"].strip() else Decimal(0)
        base = Decimal(line["rate"]) if line["rate"] is not None else price
        if discount != 0:
            base = base * (1 - discount / 100)
        rate = rnd(base, p)
        amount = rnd(qty * rate, p)
        net = amount
        tax = net * TAX / 100
        want = {"got_rate": rate, "got_amount": amount, "got_net": net, "got_tax": rnd(tax, p)}
        for key, value in want.items():
            if line[key] != fmt(value, p):
                problems.append(f"line {i} {key}: {line[key]} != {fmt(value, p)}")
        total_net += net
        taxes += tax
        listed = rnd(qty * price, p) - amount
        line_discount += max(listed, Decimal(0))
    rule_total = rnd(taxes, p)
    grand = total_net + rule_total
    rounded = rnd(unit * rnd(grand / unit, 0), p)
    for key, value in (("got_taxes", rule_total), ("got_rounded", rounded), ("got_line_discount", line_discount)):
        if case[key] != fmt(value, p):
            problems.append(f"{key}: {case[key]} != {fmt(value, p)}")
    if "bill_kind" in case:
        value = Decimal(case["bill_value"])
        if case["bill_kind"] == "percentage":
            bill = rnd(rounded * value / 100, p)
        else:
            bill = value
        if bill == 0:
            want_bill = fmt(Decimal(0), p)
        elif bill > rounded:
            want_bill = "Discount is more than the bill total"
        else:
            want_bill = fmt(bill, p)
        if case["got_bill"] != want_bill:
            problems.append(f"bill discount: {case['got_bill']} != {want_bill}")
        elif "got_final" in case and bill <= rounded:
            spread = Decimal(case["got_spread"])
            if spread < 0 or Decimal(case["got_final"]) != rounded - spread:
                problems.append(f"final total {case['got_final']} != {rounded} - {spread}")
            # Unit rates move in steps of the last decimal and the total in
            # steps of the coin, so the spread lands near the discount, not
            # always on it.
            last = Decimal(1).scaleb(-p)
            allowed = max(unit, last)
            steps = [Decimal(l["qty"]) * last * (1 + TAX / 100) for l in case["lines"]
                     if Decimal(l["qty"]) > 0 and Decimal(l["got_amount"]) > 0]
            if steps:
                allowed = max(allowed, min(steps))
            if abs(spread - bill) > allowed:
                problems.append(f"spread {spread} is more than {allowed} away from the discount {bill}")
    return problems


def main():
    program, count, seed = sys.argv[1], sys.argv[2], sys.argv[3]
    run = subprocess.run([program, count, seed], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    cases = [json.loads(line) for line in run.stdout.splitlines()]
    if len(cases) != int(count):
        print(f"expected {count} carts, got {len(cases)}", file=sys.stderr)
        return 1
    failed = 0
    for n, case in enumerate(cases):
        problems = check(case)
        if problems:
            failed += 1
            if failed <= 10:
                print(f"cart {n}: " + "; ".join(problems), file=sys.stderr)
    print(f"{len(cases)} carts, {failed} with differences")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
