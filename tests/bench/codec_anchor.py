#!/usr/bin/env python3
"""Python's C codec for ISO-2022-JP encoding a text, the anchor for ZOLT's writer.

Usage: codec_anchor.py FILE [SECONDS]

Decodes the JIS file FILE once, then encodes the text again and again for SECONDS (0.2 unless
given) and prints the median time of one encoding in microseconds.
"""
import statistics
import sys
import time


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    with open(sys.argv[1], "rb") as f:
        text = f.read().decode("iso2022_jp")
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 0.2
    times = []
    end = time.perf_counter() + seconds
    while time.perf_counter() < end or len(times) < 5:
        t0 = time.perf_counter_ns()
        text.encode("iso2022_jp")
        times.append(time.perf_counter_ns() - t0)
    print(f"{statistics.median(times) / 1000:.1f}")


main()
