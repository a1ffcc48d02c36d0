#!/usr/bin/python3
"""Prints the goals that the benchmark programs of one `make bench` run added to a file
(tab-separated: program, what, goal, figure, met) as one table, with the machine's cores and load
and how many goals were met.

    bench/goals_table.py FILE
"""

import os
import sys


def main():
    path = sys.argv[1]
    rows = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as goals:
            rows = [line.rstrip("\n").split("\t") for line in goals if line.strip()]
    if not rows:
        print("No goals were reported.")
        return
    with open("/proc/loadavg") as load:
        print("Goals (%d cores, load %s)" % (os.cpu_count(), " ".join(load.read().split()[:3])))
    header = ["program", "what", "goal", "figure", "met"]
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(5)]
    for row in [header] + rows:
        print(" | ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    met = sum(row[4] == "yes" for row in rows)
    missed = sum(row[4] == "NO" for row in rows)
    print("%d met, %d missed, %d not measured" % (met, missed, len(rows) - met - missed))


if __name__ == "__main__":
    main()
