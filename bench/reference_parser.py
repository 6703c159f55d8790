#!/usr/bin/env python3
"""Plain reference for the calibration benchmark: reads the same table with the csv module into
a dict from wavelength to row, and reports the best and the median wall and CPU time of a few
runs.

    python3 bench/reference_parser.py FILE [--runs N]
"""

import argparse
import csv
import statistics
import time


def load(path):
    with open(path, newline="") as f:
        first = f.readline()
        if "[default_settings]" in first:
            for line in f:
                if "[look_up_table]" in line:
                    break
        else:
            f.seek(0)
        table = {}
        rows = 0
        for cells in csv.reader(f, delimiter=";"):
            if not cells or all(c == "" for c in cells):
                continue
            values = [float(c) for c in cells[:5]]
            flag = int(float(cells[5].strip())) == 1
            rows += 1
            if not flag:
                table[values[4]] = (values[0], values[1], values[2], values[3], rows - 1)
        return rows, table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("path")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    walls, cpus = [], []
    for _ in range(args.runs):
        wall, cpu = time.perf_counter(), time.process_time()
        rows, table = load(args.path)
        walls.append(time.perf_counter() - wall)
        cpus.append(time.process_time() - cpu)
        del table
    print("rows %d, best of %d: wall %.1f ms, cpu %.1f ms; median: wall %.1f ms, cpu %.1f ms"
          % (rows, args.runs, min(walls) * 1000.0, min(cpus) * 1000.0,
             statistics.median(walls) * 1000.0, statistics.median(cpus) * 1000.0))


if __name__ == "__main__":
    main()
