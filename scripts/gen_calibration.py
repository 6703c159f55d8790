#!/usr/bin/env python3
"""Writes calibration files: the example tables in examples/calibration/ and large tables for
the benchmarks.

    python3 scripts/gen_calibration.py examples            # korrin_example.csv, talven_demo.csv
    python3 scripts/gen_calibration.py table OUT --rows N  # N-row "TALVEN" table, longest first

Tables run from the longest wavelength to the shortest, as the driver board's cycler sweeps them.
A mode-hop sequence is a run of rows flagged 1 that carry the wavelength of the ordinary row right
after them; every row between two sequences belongs to one cavity mode. The heater values follow
a smooth drift with a little seeded noise, so the files are the same on every run.
"""

import argparse
import math
import os
import random
import sys

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "calibration")

TALVEN_SETTINGS = """[default_settings]
laser_model = talven
laser_srn = VL-T-0042
tune_diode_current = 250.0
tune_tec_target = 25.0
tune_method = file
anti_hyst_phase_v_squared = [30.0, 5.0, 0.0]
anti_hyst_interval = [20.0]
sweep_diode_current = 260.0
sweep_tec_target = 25.0
sweep_interval = 200
[look_up_table]
"""

KORRIN_SETTINGS = """[default_settings]
laser_model = korrin
laser_srn = VL-K-0007
tune_diode_current = 280.0
tune_tec_target = 25.0
tune_method = file
anti_hyst_phase_v_squared = [35.0, 0.0]
anti_hyst_interval = [10.0]
[look_up_table]
"""


def heaters(wavelength, mode, rng):
    """Four drive values (phase section, large ring, small ring, coupler) for a wavelength."""
    span = wavelength - 1527.0
    phase = 0.5 + 3.5 * ((span * 0.37 + 0.11 * mode) % 1.0)
    large = 8.0 + 6.0 * math.sin(span * 0.21) ** 2 + rng.uniform(-0.02, 0.02)
    small = 5.0 + 4.0 * math.cos(span * 0.57 + mode) ** 2 + rng.uniform(-0.02, 0.02)
    coupler = 1.2 + 0.4 * math.sin(span * 0.05) + rng.uniform(-0.01, 0.01)
    return phase, large, small, coupler


def row(values, wavelength, flag, decimals):
    cells = ["%.4f" % v for v in values] + ["%.*f" % (decimals, wavelength), str(flag)]
    return ";".join(cells)


def talven_rows(longest_pm, shortest_pm, step_pm, hop_every, hop_length, seed):
    """Rows from the longest wavelength to the shortest; wavelengths are whole picometres so
    that every row is an exact decimal with three places."""
    rng = random.Random(seed)
    lines = []
    mode = 1
    count = 0
    pm = longest_pm
    while pm >= shortest_pm:
        wl = pm / 1000.0
        if count > 0 and count % hop_every == 0:
            mode += 1
            for _ in range(hop_length):
                lines.append(row(heaters(wl, mode, rng), wl, 1, 3))
        lines.append(row(heaters(wl, mode, rng), wl, 0, 3))
        count += 1
        pm -= step_pm
    return lines


def korrin_rows(seed):
    rng = random.Random(seed)
    lines = []
    for i in range(41):
        wl = (1551000 - 25 * i) / 1000.0
        values = heaters(wl, 1, rng)
        lines.append(";".join("%.4f" % v for v in values) + ";%.3f" % wl)
    return lines


def write(path, header, lines):
    with open(path, "w", newline="\n") as f:
        f.write(header)
        for line in lines:
            f.write(line + "\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("examples", help="write the example files into examples/calibration/")
    table = sub.add_parser("table", help="write a large TALVEN table")
    table.add_argument("out")
    table.add_argument("--rows", type=int, required=True, help="number of ordinary rows")
    args = parser.parse_args(argv)

    if args.what == "examples":
        # 1527.6 to 1567.2 nm every 10 pm: 3961 ordinary rows, a mode hop of three rows every
        # 800 rows (8 nm).
        write(os.path.join(EXAMPLES, "talven_demo.csv"), TALVEN_SETTINGS,
              talven_rows(1567200, 1527600, 10, 800, 3, seed=1))
        write(os.path.join(EXAMPLES, "korrin_example.csv"), KORRIN_SETTINGS, korrin_rows(seed=2))
    else:
        # Start high enough that the rows stay positive however many there are; 1 pm apart.
        longest = max(1567200, args.rows + 1000)
        write(args.out, TALVEN_SETTINGS,
              talven_rows(longest, longest - args.rows + 1, 1, 2000, 3, seed=3))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
