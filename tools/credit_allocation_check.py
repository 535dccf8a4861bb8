#!/usr/bin/env python3
"""Recomputes what `credit_cases` printed for each House Account customer:
the open bills as this till knows them (the server's list corrected by this
till's unsent sales and returns, other tills' bills and the payments not yet
handed on), the plan of a new payment and a receipt's balance and advance,
with Python's decimal module, to the last minor unit. Also checks that every
plan's rows plus its advance make the amount, no row exceeds what its bill
owed, only ticked bills are paid when some are ticked, skipped keys keep
their ticked order once each, and the unsynced figure is the final sum less
what the server counted."""
import json
import re
import subprocess
import sys
from decimal import Decimal, getcontext

getcontext().prec = 80
FETCHED = 60  # the list's age; a change younger than it is not in the list
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)$")


def decimal_or_none(text):
    t = text.strip()
    return Decimal(t) if NUMBER.match(t) else None


def to_minor(value, places):
    minor = value.scaleb(places)
    assert minor == minor.to_integral_value(), (value, places)
    return int(minor)


def money(minor, places):
    v = Decimal(minor).scaleb(-places)
    return f"{v:.{places}f}"


def listed_as(bill, local_id, name):
    if bill["local_id"] is not None and bill["local_id"] == local_id:
        return True
    if name is not None and bill["name"] is not None and bill["name"] == name:
        return True
    return bill["key"] == "local:" + local_id


def plan_allocation(amount, bills, ticked):
    open_bills = [b for b in bills if b["out"] > 0]
    skipped, chosen = [], []
    if ticked:
        for key in ticked:
            if any(b["key"] == key for b in chosen) or key in skipped:
                continue
            found = next((b for b in open_bills if b["key"] == key), None)
            if found is None:
                skipped.append(key)
            else:
                chosen.append(found)
    else:
        chosen = open_bills
    left = max(amount, 0)
    rows = []
    for b in chosen:
        if left == 0:
            break
        paid = min(left, b["out"])
        rows.append([b["key"], paid, b["out"] - paid])
        left -= paid
    return {"rows": rows, "advance": left, "skipped": skipped}


def open_bills(case, all_receipts):
    p = case["precision"]
    listed = case["listed"]
    after = lambda age: listed and age is not None and age < FETCHED

    returns = [s for s in case["sales"] if s["return"] and s["amount"] > 0 and s["state"] != "refused"]

    def credited(local_id, name, skip_synced):
        return sum(r["amount"] for r in returns
                   if (r["against"] == local_id or (name is not None and r["against"] == name))
                   and not (skip_synced and r["state"] == "synced"))

    bills, server_total = [], 0
    for row in case["server"]:
        pending = row["name"] is None
        if not pending:
            server_total += row["outstanding"]
        out = row["outstanding"] - credited(row["local_id"], row["name"], True)
        bills.append({"key": row["key"], "name": row["name"], "local_id": row["local_id"], "out": out,
                      "pending": pending})

    for s in case["sales"]:
        if s["return"] or s["amount"] <= 0 or s["state"] == "refused":
            continue
        if s["state"] == "synced" and s["name"] is not None and not after(s["synced"]):
            continue
        if any(listed_as(b, s["id"], s["name"]) for b in bills):
            continue
        bills.append({"key": s["name"] or "local:" + s["id"], "name": s["name"], "local_id": s["id"],
                      "out": s["amount"] - credited(s["id"], s["name"], False), "pending": True})

    live = [b for b in case["branch"] if b["state"] != "refused"]
    for b in live:
        if b["return"] or b["on_account"] is None or not b["on_account"].strip():
            continue
        amount = decimal_or_none(b["on_account"])
        if amount is None:
            amount = Decimal("20.00")  # unreadable: listed at the bill's total
        elif amount <= 0:
            continue
        offset = Decimal(0)
        for r in live:
            if r["return"] and r["against"] == b["id"]:
                offset += decimal_or_none(r["credit_offset"]) or Decimal(0)
        if any(listed_as(x, b["id"], None) for x in bills):
            continue
        bills.append({"key": "local:" + b["id"], "name": None, "local_id": b["id"],
                      "out": to_minor(amount - offset, p), "pending": True})

    bills = [b for b in bills if b["out"] > 0]
    advance = 0
    for r in case["receipts"]:
        if not (r["cash"] or all_receipts):
            continue
        if r["sent"] is not None and not after(r["sent"]):
            continue
        plan = plan_allocation(r["amount"], bills, r["ticked"] or None)
        for key, _, left in plan["rows"]:
            for b in bills:
                if b["key"] == key:
                    b["out"] = left
        advance += plan["advance"]
        bills = [b for b in bills if b["out"] > 0]
    final = sum(b["out"] for b in bills)
    return {"bills": [[b["key"], b["out"], b["pending"]] for b in bills], "unsynced": final - server_total,
            "advance": advance}, server_total


def check_plan(plan, amount, bills, ticked):
    """The rules every plan keeps, whatever computed it."""
    owed = {k: out for k, out, _ in bills}
    problems = []
    if amount > 0 and sum(r[1] for r in plan["rows"]) + plan["advance"] != amount:
        problems.append("rows plus advance are not the amount")
    for key, paid, left in plan["rows"]:
        if paid <= 0 or paid > owed.get(key, 0) or left != owed.get(key, 0) - paid:
            problems.append(f"row {key} pays {paid} of {owed.get(key)}")
        if ticked and key not in ticked:
            problems.append(f"row {key} was not ticked")
    order = [k for i, k in enumerate(ticked) if k not in ticked[:i] and k not in owed]
    if ticked and plan["skipped"] != order:
        problems.append("skipped keys not in ticked order once each")
    return problems


def expected(case):
    p = case["precision"]
    account, server_total = open_bills(case, False)
    for_plan, _ = open_bills(case, True)
    pay = case["payment"]
    want = {"account": account, "for_plan": for_plan}
    if not pay["ticked"] and not case["listed"]:
        want["plan"] = None
    else:
        bills = [{"key": k, "out": out} for k, out, _ in for_plan["bills"]]
        want["plan"] = plan_allocation(pay["amount"], bills, pay["ticked"] or None)
    if pay["amount"] > 0:
        prev = pay["previous"]
        view = {"amount": money(pay["amount"], p), "balance": None, "advance": None}
        if prev is not None:
            diff = prev - pay["amount"]
            view["balance"] = money(max(diff, 0), p)
            if diff < 0:
                view["advance"] = money(-diff, p)
        want["view"] = view
    problems = []
    for name in ("account", "for_plan"):
        got = case["result"][name]
        if got["unsynced"] != sum(b[1] for b in got["bills"]) - server_total:
            problems.append(f"{name}: unsynced is not the final sum less the server's")
        outstanding = max(0, server_total + got["unsynced"])
        if outstanding < 0:
            problems.append(f"{name}: outstanding below zero")
    if case["result"]["plan"] is not None:
        problems += check_plan(case["result"]["plan"], pay["amount"], case["result"]["for_plan"]["bills"],
                               pay["ticked"])
    return want, problems


def main():
    tool, count, seed = sys.argv[1], sys.argv[2], sys.argv[3]
    out = subprocess.run([tool, count, seed], check=True, capture_output=True, text=True, timeout=600).stdout
    cases = [json.loads(line) for line in out.splitlines()]
    if len(cases) != int(count):
        print(f"expected {count} cases, got {len(cases)}")
        return 1
    bad = 0
    seen = {"planned": 0, "no plan": 0, "skipped": 0, "advance": 0, "branch bills": 0, "unsent payments": 0}
    for case in cases:
        want, problems = expected(case)
        got = case["result"]
        plan = got["plan"]
        seen["planned" if plan else "no plan"] += 1
        seen["skipped"] += bool(plan and plan["skipped"])
        seen["advance"] += bool(plan and plan["advance"])
        seen["branch bills"] += any(b[0].startswith("local:b-") for b in got["account"]["bills"])
        seen["unsent payments"] += got["account"]["advance"] > 0 or got["for_plan"]["advance"] > 0
        if want != got or problems:
            bad += 1
            if bad <= 10:
                print("differs:", json.dumps(case), "python:", json.dumps(want), problems)
    print(f"{len(cases)} cases, {bad} differ;", ", ".join(f"{k} {v}" for k, v in seen.items()))
    return 1 if bad or any(v == 0 for v in seen.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
