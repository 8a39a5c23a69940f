#!/usr/bin/python3
"""Prints the rows the benchmark programs wrote (bench/table.h) as one table,
under the date and the machine they ran on.

Usage: table.py ROWS [FAILED_PROGRAM...]
"""
import datetime
import math
import os
import platform
import sys

HEADINGS = ("benchmark", "ours", "peer", "peer's figure", "ratio", "better", "note")


def number(text):
    return float(text) if text else math.nan


def significant(value, digits=3):
    """Three significant digits without an exponent: 1.23, 12.3, 123, 1234."""
    if value == 0 or not math.isfinite(value):
        return f"{value:g}"
    decimals = max(0, digits - 1 - math.floor(math.log10(abs(value))))
    return f"{value:.{decimals}f}"


def figure(value, unit):
    if not math.isfinite(value):
        return ""
    if unit == "s":
        for scale, name in ((1e-6, "ns"), (1e-3, "\u00b5s"), (1, "ms")):
            if value < scale:
                return f"{significant(value / scale * 1e3)} {name}"
        return f"{significant(value)} s"
    if unit == "B/s":
        for scale, name in ((1e9, "GB/s"), (1e6, "MB/s"), (1e3, "kB/s")):
            if value >= scale:
                return f"{significant(value / scale)} {name}"
        return f"{significant(value)} B/s"
    shown = f"{value:.0f}" if value >= 100 or value == int(value) else significant(value)
    return f"{shown} {unit}".strip()


def ratio(value):
    if not math.isfinite(value):
        return ""
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    if value >= 0.1:
        return f"{value:.2f}"
    return significant(value, 2)


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("model name"):
                model = " ".join(line.split(":", 1)[1].split())
                break
    memory = ""
    with open("/proc/meminfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                memory = f"{int(line.split()[1]) / 1024 ** 2:.1f} GiB memory"
                break
    cores = len(os.sched_getaffinity(0))
    return f"{cores} cores (nproc), {model}, {memory}, Linux {platform.release()}"


def main(path, failed):
    rows, programs = [], []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 9:
                continue
            program, name, ours, unit, peer, theirs, quotient, better, note = fields
            has_ratio = quotient != ""
            if rows and program != programs[-1]:
                rows.append(None)  # a blank line between programs
            programs.append(program)
            rows.append((
                name,
                figure(number(ours), unit),
                peer or "(none)",
                figure(number(theirs), unit),
                ratio(number(quotient)),
                better if has_ratio else "",
                note,
            ))

    print()
    print(f"date: {datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}")
    print(f"machine: {machine()}")
    print("ratio: our figure over the peer's, measured in the same run")
    print()
    lines = [HEADINGS] + rows
    widths = [max(len(r[i]) for r in lines if r) for i in range(len(HEADINGS))]
    right = {1, 3, 4}  # figures line up on their units
    for r in lines:
        cells = [c.rjust(w) if i in right else c.ljust(w)
                 for i, (c, w) in enumerate(zip(r or ("",) * len(HEADINGS), widths))]
        print("  ".join(cells).rstrip())
    if not rows:
        print("(no rows)")
    for program in failed:
        print(f"FAILED: {program}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
