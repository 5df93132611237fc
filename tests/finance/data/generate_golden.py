#!/usr/bin/env python3
"""Writes the golden tables of the finance tests.

The tables come from Python's own decimal module (28 significant digits,
ROUND_HALF_EVEN), independently of the C++ code: a set of decimal operations
with their exact results, and the schedules of the three calculators for a
handful of inputs. Every number is stored as text (repr of a float, str of a
Decimal) so that the tests read it exactly.

Run from anywhere: python3 tests/finance/data/generate_golden.py
"""

import json
import math
import os
import random
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, getcontext

CTX = getcontext()
CTX.prec = 28
CTX.rounding = ROUND_HALF_EVEN

HERE = os.path.dirname(os.path.abspath(__file__))


def dec(x):
    return Decimal(repr(float(x)))


def num(d):
    """A decimal's output value as the text of its nearest double."""
    return repr(float(d))


def periods(years, per_year):
    n = int((years * Decimal(per_year)).to_integral_value(rounding=ROUND_HALF_UP))
    return max(1, n)


def label(p, per_year):
    return "A\u00f1o %d / Per\u00edodo %d" % ((p - 1) // per_year + 1, (p - 1) % per_year + 1)


def compound(initial_fund, rate_percent, per_year, years, contribution):
    i = dec(initial_fund)
    c = dec(contribution)
    y = dec(years)
    n = periods(y, per_year)
    r = dec(rate_percent) / Decimal(100) / Decimal(per_year)
    b = i
    cum = i
    rows = []
    for p in range(1, n + 1):
        start = b
        interest = b * r
        b = b + interest + c
        cum = cum + c
        rows.append([p, label(p, per_year), num(start), num(interest), num(c), num(b), num(cum),
                     num(b - cum)])
    own = i + c * Decimal(n)
    return {
        "input": {"initial_fund": repr(float(initial_fund)),
                  "annual_rate_percent": repr(float(rate_percent)),
                  "periods_per_year": per_year, "years": repr(float(years)),
                  "periodic_contribution": repr(float(contribution))},
        "total_periods": n,
        "total_contributed": num(cum),
        "own_capital": num(own),
        "interest_earned": num(b - own),
        "final_balance": num(b),
        "rows": rows,
    }


def loan(amount, rate_percent, per_year, years, method):
    p_amt = dec(amount)
    y = dec(years)
    n = periods(y, per_year)
    r = dec(rate_percent) / Decimal(100) / Decimal(per_year)
    b = p_amt
    ci = Decimal(0)
    cp = Decimal(0)
    rows = []
    if method == "french":
        a = p_amt / Decimal(n) if r == 0 else p_amt * r / (1 - (1 + r) ** (-n))
    else:
        k = p_amt / Decimal(n)
    for p in range(1, n + 1):
        interest = b * r
        if method == "french":
            if p < n:
                principal = a - interest
                payment = a
            else:
                principal = b
                payment = b + interest
        else:
            principal = k if p < n else b
            payment = principal + interest
        ending = b - principal
        ci = ci + interest
        cp = cp + principal
        shown = ending if ending > 0 else Decimal(0)
        rows.append([p, label(p, per_year), num(b), num(payment), num(interest), num(principal),
                     num(shown), num(ci), num(cp)])
        b = ending
    total_paid = sum(Decimal(row[3]) for row in rows)
    return {
        "input": {"loan_amount": repr(float(amount)),
                  "annual_rate_percent": repr(float(rate_percent)),
                  "periods_per_year": per_year, "years": repr(float(years)), "method": method},
        "total_periods": n,
        "payment_initial": rows[0][3],
        "payment_final": rows[-1][3],
        "total_paid": num(total_paid),
        "total_interest": num(ci),
        "total_principal": num(cp),
        "rows": rows,
    }


def savings(target, years, per_year, initial, rate_percent, contribution):
    t = dec(target)
    y = dec(years)
    i = dec(initial)
    n = periods(y, per_year)
    r = dec(rate_percent) / Decimal(100) / Decimal(per_year)
    if r == 0:
        required = max(Decimal(0), (t - i) / Decimal(n))
    else:
        g = (1 + r) ** n
        factor = (g - 1) / r
        required = Decimal(0) if factor <= 0 else max(Decimal(0), (t - i * g) / factor)
    c = required if contribution is None else dec(contribution)
    b = i
    rows = []
    for p in range(1, n + 1):
        start = b
        interest = b * r
        b = b + interest + c
        rows.append([p, label(p, per_year), num(start), num(interest), num(c), num(b),
                     num(b / t * 100)])
    f = Decimal(rows[-1][5])
    return {
        "input": {"target_amount": repr(float(target)), "years": repr(float(years)),
                  "periods_per_year": per_year, "initial_amount": repr(float(initial)),
                  "annual_rate_percent": repr(float(rate_percent)),
                  "periodic_contribution": None if contribution is None
                  else repr(float(contribution))},
        "total_periods": n,
        "periodic_contribution": num(c),
        "required_contribution": num(required),
        "final_amount": num(f),
        "gap_amount": num(t - f),
        "completion_percent": num(f / t * 100),
        "is_reachable": f >= t,
        "rows": rows,
    }


def random_operand(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return "0" if rng.random() < 0.5 else "-0.00"
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 40))).lstrip("0")
    digits = digits or "7"
    exponent = rng.randint(-60, 40) if kind < 4 else rng.randint(-400, 400)
    sign = "-" if rng.random() < 0.3 else ""
    return "%s%sE%d" % (sign, digits, exponent)


def decimal_ops():
    rng = random.Random(20261215)
    ops = []
    # Ties and carries at the 28th digit, cancellation and far-apart operands.
    fixed = [
        ("add", "1234567890123456789012345678.5", "0"),
        ("add", "1234567890123456789012345677.5", "0"),
        ("add", "9999999999999999999999999999.5", "0"),
        ("add", "1", "-1"),
        ("add", "-0", "-0"),
        ("add", "-0", "0"),
        ("add", "1E+30", "1E-30"),
        ("add", "1E+30", "-1E-30"),
        ("add", "1E+27", "0.5"),
        ("add", "1E+27", "-0.5"),
        ("add", "1E+28", "-0.5"),
        ("add", "1E+28", "5"),
        ("add", "1E+28", "5.000000001"),
        ("add", "1E+28", "15"),
        ("add", "1E+400", "-1E-400"),
        ("sub", "1", "0.0000000000000000000000000001"),
        ("sub", "1", "0.00000000000000000000000000005"),
        ("sub", "1", "0.00000000000000000000000000015"),
        ("mul", "0.1", "0.1"),
        ("mul", "-0", "5"),
        ("mul", "3333333333333333333333333333", "3"),
        ("div", "1", "3"),
        ("div", "2", "3"),
        ("div", "-1", "7"),
        ("div", "1", "8"),
        ("div", "0", "-5"),
        ("div", "10", "4"),
        ("div", "1E+5", "1E-300"),
    ]
    for op, a, b in fixed:
        ops.append([op, a, b])
    for _ in range(800):
        op = rng.choice(["add", "sub", "mul", "div"])
        a, b = random_operand(rng), random_operand(rng)
        if op == "div" and Decimal(b) == 0:
            b = "3"
        ops.append([op, a, b])
    out = []
    for op, a, b in ops:
        x, y = Decimal(a), Decimal(b)
        r = {"add": lambda: x + y, "sub": lambda: x - y, "mul": lambda: x * y,
             "div": lambda: x / y}[op]()
        out.append([op, a, b, str(r)])
    # Integer powers as the calculators use them: 1 + a rate per period.
    for _ in range(300):
        rate = Decimal(repr(rng.uniform(0, 1000) * rng.choice([1, 1e-3, 1e-6]))) / 100 \
            / rng.choice([1, 2, 4, 12])
        base = 1 + rate
        n = rng.randint(1, 1200) * rng.choice([1, -1])
        out.append(["pow", str(base), str(n), str(base ** n)])
    for base, n in [("2", 10), ("-2", 3), ("-2", -3), ("1.5", -1), ("0.5", 60), ("7", 0)]:
        out.append(["pow", base, str(n), str(Decimal(base) ** n)])
    # Conversions to double, saturating beyond the double range.
    for text in ["0.1", "-0", "1E+400", "-1E+400", "1E-400", "4.9E-324", "2.5E-324",
                 "1.7976931348623157E+308", "1.7976931348623159E+308",
                 "1126.825030131969720661201000", "9999.999999999999999999999996"]:
        out.append(["float", text, "", repr(float(Decimal(text)))])
    return out


def write(name, data):
    # One list entry (a case, or an operation) per line, rows one per line.
    def dumps(value):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))

    lines = []
    for entry in data:
        if isinstance(entry, dict):
            head = {k: v for k, v in entry.items() if k != "rows"}
            rows = ",\n  ".join(dumps(row) for row in entry["rows"])
            lines.append(dumps(head)[:-1] + ',"rows":[\n  ' + rows + "]}")
        else:
            lines.append(dumps(entry))
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as fh:
        fh.write("[\n" + ",\n".join(lines) + "\n]\n")


def main():
    write("decimal_ops.json", decimal_ops())
    write("compound_interest.json", [
        compound(2500.75, 3.35, 4, 7.5, 125.5),
        compound(100000, 7.125, 12, 30, 0),
        compound(0.01, 0.0001, 2, 1.25, 0.01),
        compound(1234.56, 19.99, 1, 12.5, 300),
        compound(999999999999.99, 1000, 12, 100, 1e12),
    ])
    write("loan_amortization.json", [
        loan(25000, 7.9, 12, 5, "french"),
        loan(25000, 7.9, 12, 5, "german"),
        loan(180000.55, 3.0125, 4, 25.1, "french"),
        loan(180000.55, 3.0125, 4, 25.1, "german"),
        loan(0.01, 1000, 2, 0.75, "french"),
        loan(5000, 0, 12, 2.5, "german"),
        loan(1e12, 1000, 12, 50, "french"),
    ])
    write("savings_goal.json", [
        savings(50000, 8, 12, 2500, 4.35, None),
        savings(7777.77, 3.3, 4, 0, 2.5, None),
        savings(20000, 5, 2, 1000, 6.5, 1500),
        savings(1e6, 40, 1, 12345.67, 7.25, None),
        savings(100, 0.3, 12, 150, 3, None),
        savings(1e12, 100, 12, 1e12, 1000, 1e12),
    ])


if __name__ == "__main__":
    main()
