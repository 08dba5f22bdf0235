#!/usr/bin/env bash
# TOVIK on a 1 MiB JIS file against `xxd -i` on the same file, one timed run each.
# Usage: tests/bench/tovik_bench.sh BUILD_DIR   (the folder holding tovik/tovik)
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 1
fi
tovik="$(cd "$1" && pwd)/tovik/tovik"
[ -x "$tovik" ] || { echo "no $tovik: build the tovik target first" >&2; exit 1; }
command -v xxd >/dev/null || { echo "xxd is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A text as the editor writes it: ASCII lines, and lines with runs of kanji (rows 0x30..0x4F)
# between ESC $ @ and ESC ( J; CR LF line ends; cut at 1 MiB.
LC_ALL=C awk 'BEGIN {
    srand(7); size = 0
    while (size < 1048576) {
        line = ""
        if (int(rand() * 3) == 0) {
            n = 10 + int(rand() * 60)
            for (k = 0; k < n; k++) line = line sprintf("%c", 32 + int(rand() * 95))
        } else {
            runs = 1 + int(rand() * 3)
            for (r = 0; r < runs; r++) {
                n = 2 + int(rand() * 8)
                for (k = 0; k < n; k++) line = line sprintf("%c", 97 + int(rand() * 26))
                line = line "\033$@"
                n = 4 + int(rand() * 30)
                for (k = 0; k < n; k++)
                    line = line sprintf("%c%c", 48 + int(rand() * 32), 33 + int(rand() * 94))
                line = line "\033(J"
            }
        }
        line = line "\r\n"
        # The text ends at 1 MiB exactly; awk stops by itself, since a reader that stopped
        # early (head -c) would end it with SIGPIPE, which pipefail reports as a failure.
        if (size + length(line) > 1048576) line = substr(line, 1, 1048576 - size)
        printf "%s", line
        size += length(line)
    }
}' > "$work/IN.TXT"

now() { date +%s%N; }

cd "$work"
t0=$(now)
"$tovik" IN.TXT > /dev/null
t1=$(now)
xxd -i IN.TXT > xxd.out
t2=$(now)

awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) -v in_size="$(stat -c %s IN.TXT)" \
    -v tovik_size="$(stat -c %s TOVIK.OUT)" -v xxd_size="$(stat -c %s xxd.out)" 'BEGIN {
    printf "input    %d bytes\n", in_size
    printf "tovik    %8.2f ms  (%d bytes out)\n", a / 1e6, tovik_size
    printf "xxd -i   %8.2f ms  (%d bytes out)\n", b / 1e6, xxd_size
    printf "xxd / tovik  %.1f\n", b / a
}'
