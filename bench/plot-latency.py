#!/usr/bin/python3
"""Plots the pedal-to-wire latency distribution from the per-press CSV files of
pedal_to_wire_bench.

    QUORVANE_LATENCY_CSV_DIR=DIR build/bench/pedal_to_wire_bench
    bench/plot-latency.py docs/latency.png DIR/pedal_to_wire_20ms.csv DIR/pedal_to_wire_10ms.csv

Four panels: the total as a CDF and as a histogram, the two waits (for the next sample, and for
JACK's next cycle) as CDFs, and the program's own share as a histogram in microseconds. Medians
and 99th percentiles use the nearest rank, as the benchmark's own table does.

Uses Debian's python3-matplotlib, hence /usr/bin/python3 rather than whatever python3 is first
on the PATH.
"""

import csv
import math
import re
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd"]


def nearest_rank(sorted_values, q):
    i = max(math.ceil(q * len(sorted_values)) - 1, 0)
    return sorted_values[min(i, len(sorted_values) - 1)]


def load(path):
    columns = {"sampling_us": [], "program_us": [], "wire_us": [], "total_us": []}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            for name, values in columns.items():
                values.append(float(row[name]))
    if not columns["total_us"]:
        sys.exit(f"{path}: no presses in the file")
    return {name: sorted(values) for name, values in columns.items()}


def label_of(path):
    m = re.search(r"_(\d+)ms\.csv$", path.name)
    return f"{m.group(1)} ms sampling period" if m else path.stem


def cdf(ax, values_ms, colour, label, style="-"):
    n = len(values_ms)
    ax.step(values_ms, [(i + 1) / n for i in range(n)], where="post", color=colour,
            linestyle=style, label=label)


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: plot-latency.py OUT.png FILE.csv [FILE.csv ...]")
    out = Path(argv[1])
    runs = [(label_of(Path(p)), load(p)) for p in argv[2:]]

    fig, axes = plt.subplots(2, 2, figsize=(12, 8.5))
    total_cdf, total_hist, parts_cdf, program_hist = axes.flat
    top_ms = max(r["total_us"][-1] for _, r in runs) / 1000.0
    bins_ms = [i * 0.25 for i in range(int(top_ms / 0.25) + 2)]

    for (label, r), colour in zip(runs, COLOURS):
        total_ms = [v / 1000.0 for v in r["total_us"]]
        p50, p99 = nearest_rank(total_ms, 0.5), nearest_rank(total_ms, 0.99)
        summary = f"{label}: median {p50:.1f}, p99 {p99:.1f}, max {total_ms[-1]:.1f} ms"
        cdf(total_cdf, total_ms, colour, summary)
        for q, v in ((0.5, p50), (0.99, p99)):
            total_cdf.plot([v], [q], "o", color=colour)
        total_hist.hist(total_ms, bins=bins_ms, color=colour, alpha=0.55,
                        label=f"{label} (n = {len(total_ms)})")

        cdf(parts_cdf, [v / 1000.0 for v in r["sampling_us"]], colour,
            f"{label}: press to sample")
        cdf(parts_cdf, [v / 1000.0 for v in r["wire_us"]], colour,
            f"{label}: sendMessage to receiver (JACK)", style=":")

        program = r["program_us"]
        width = 1.0
        program_bins = [i * width for i in range(int(program[-1] / width) + 2)]
        program_hist.hist(program, bins=program_bins, color=colour, alpha=0.55,
                          label=f"{label}: median {nearest_rank(program, 0.5):.1f}, "
                                f"p99 {nearest_rank(program, 0.99):.1f}, "
                                f"max {program[-1]:.1f} us")

    total_cdf.set(title="Pedal to wire, total (CDF)", xlabel="latency (ms)",
                  ylabel="fraction of presses", xlim=(0, None), ylim=(0, 1.02))
    total_hist.set(title="Pedal to wire, total (histogram, 0.25 ms bins)",
                   xlabel="latency (ms)", ylabel="presses", xlim=(0, None))
    parts_cdf.set(title="The two waits (CDF)", xlabel="time (ms)", ylabel="fraction of presses",
                  xlim=(0, None), ylim=(0, 1.02))
    program_hist.set(title="The program's own share, timer to sendMessage (1 us bins)",
                     xlabel="time (us)", ylabel="presses", xlim=(0, None))
    for ax in axes.flat:
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8, loc="lower right" if ax in (total_cdf, parts_cdf) else "upper right")
    fig.suptitle("Quorvane: virtual pedal press to MIDI bytes at a JACK client")
    fig.tight_layout()
    out.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=100)
    print(f"wrote {out}")


if __name__ == "__main__":
    main(sys.argv)
