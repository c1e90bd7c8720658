#!/usr/bin/python3
"""Plots single presses' pedal-to-wire times from the per-press CSV files of
quorvane_pedal_timing (bench/pedal_timing.sh ... --presses N --csv FILE).

    bench/plot-pedal-timing.py docs/pedal-timing.png "LABEL=FILE" ["LABEL=FILE" ...]

One panel: each file's distribution as a CDF, with its median and its p1 to p99 span in the
legend (nearest rank, as the benchmark prints them).

Uses Debian's python3-matplotlib, hence /usr/bin/python3 rather than whatever python3 is first
on the PATH.
"""

import csv
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def nearest_rank(sorted_values, q):
    i = max(math.ceil(q * len(sorted_values)) - 1, 0)
    return sorted_values[min(i, len(sorted_values) - 1)]


def load(path):
    with open(path, newline="") as f:
        return sorted(float(row["pedal_to_wire_ms"]) for row in csv.DictReader(f))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    fig, ax = plt.subplots(figsize=(8, 4.5))
    for arg in sys.argv[2:]:
        label, _, path = arg.partition("=")
        values = load(path)
        p1, p50, p99 = (nearest_rank(values, q) for q in (0.01, 0.5, 0.99))
        ys = [(i + 1) / len(values) for i in range(len(values))]
        ax.step(values, ys, where="post",
                label=f"{label}: median {p50:.2f} ms, p99 - p1 {p99 - p1:.2f} ms")
    ax.set_xlabel("pedal to wire (ms): the instrument's frame moment minus the pedal's")
    ax.set_ylabel("share of presses")
    ax.set_ylim(0, 1.01)
    ax.grid(True, alpha=0.3)
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(out, dpi=100)


if __name__ == "__main__":
    main()
