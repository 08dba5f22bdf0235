#!/usr/bin/env bash
# Ours against the tools people would use instead, each pair measured in the same run.
#
#   tests/bench/compare.sh BUILD_DIR [ROUNDS]
#
# BUILD_DIR is a release build with its benchmarks (cmake --preset release && cmake --build
# --preset release gives build/release); nothing is built here.  Every line times ours and its
# anchor in turn, ROUNDS times (5 unless given), and reports the medians and their ratio, ours
# over the anchor: below 1 we are faster.  The benchmarks that carry their anchor inside them
# (the page flip, the loader) alternate the two in every iteration.  An anchor that is not
# installed is skipped with a message: vim (start-up, terminal keys), Python 3 (the writer), node
# and its package WanaKana (romaji: npm install --prefix BUILD_DIR wanakana, or WANAKANA=DIR), xxd.
#
# Prints a Markdown table on standard output and its progress on standard error.  Each command
# runs on the last processor when taskset is there, as every figure in the README was measured;
# the terminal keys are measured that way and also where the system puts the programs.
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [ROUNDS]" >&2
    exit 2
fi
build="$(cd "$1" && pwd)" || exit 2
rounds="${2:-5}"
here="$(cd "$(dirname "$0")" && pwd)"
bench="$build/tests/bench"
for tool in screen_bench jisfile_bench romakana_bench startup_bench terminal_bench; do
    if [ ! -x "$bench/$tool" ]; then
        echo "no $bench/$tool: build the release preset with its benchmarks first" >&2
        exit 2
    fi
done
for program in zolt/zolt tovik/tovik; do
    [ -x "$build/$program" ] || { echo "no $build/$program: build it first" >&2; exit 2; }
done

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

say() { echo "compare: $*" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fixed() { awk -v v="$1" -v d="$2" 'BEGIN { printf "%.*f", d, v }'; }
thousandth() { awk -v v="$1" -v d="$2" 'BEGIN { printf "%.*f", d, v / 1000 }'; }
# Microseconds that a command takes, from its start to its end.
elapsed_us() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || return 1
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", (b - a) * 1e6 }'
}
# A field of the benchmark called NAME in Google Benchmark's JSON output on standard input.
field() {
    awk -v name="\"$1\"" -v key="\"$2\":" '
        $1 == "\"name\":" { current = $2; sub(/,$/, "", current) }
        current == name && $1 == key { v = $2; sub(/,$/, "", v); print v; exit }'
}

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }
skipped() {
    say "$1: skipped, $2"
    row "$1" "—" "skipped: $2" "—" "$3"
}

# ---- the page flip against memcpy of the same bytes
say "page flip"
json="$("${pin[@]}" "$bench/screen_bench" --benchmark_filter='^BM_pageflip_against_copy$' \
    --benchmark_format=json 2>/dev/null)"
flip="$(field BM_pageflip_against_copy flip_ns <<<"$json")"
copy="$(field BM_pageflip_against_copy memcpy_ns <<<"$json")"
row "page flip" "$(thousandth "$flip" 2) µs" "memcpy of its 130,880 bytes: $(thousandth "$copy" 2) µs" \
    "$(ratio "$flip" "$copy") ×" "≤ 3 ×"

# ---- loading a 64 KiB JIS file against iconv(3) decoding the same bytes
say "loading"
json="$("${pin[@]}" "$bench/jisfile_bench" --benchmark_filter='^BM_load_against_iconv/0$' \
    --benchmark_repetitions="$rounds" --benchmark_format=json 2>/dev/null)"
ours="$(field BM_load_against_iconv/0_median load_us <<<"$json")"
anchor="$(field BM_load_against_iconv/0_median iconv_us <<<"$json")"
row "load a 64 KiB JIS file (\`load_jis\`, in process)" "$(fixed "$ours" 0) µs" \
    "iconv(3) decoding the same bytes in memory: $(fixed "$anchor" 0) µs" \
    "$(ratio "$ours" "$anchor") ×" "≤ 1.0 ×"

# ---- saving it against Python's C codec encoding it
say "saving"
python=""
for p in /usr/bin/python3 python3; do command -v "$p" >/dev/null && { python="$p"; break; }; done
what="save it (\`save_jis\` to /dev/null: encoding and writes)"
if [ -z "$python" ]; then
    skipped "$what" "no python3" "≤ 1.0 ×"
else
    "$bench/jisfile_bench" --document="$work/PROSE.JIS" || exit 1
    ours=() anchor=()
    for ((r = 0; r < rounds; r++)); do
        ours+=("$("${pin[@]}" "$bench/jisfile_bench" \
            --benchmark_filter='^BM_save_jis_to_dev_null/0$' --benchmark_min_time=0.2 \
            --benchmark_format=json 2>/dev/null | field BM_save_jis_to_dev_null/0 real_time)")
        anchor+=("$("${pin[@]}" "$python" "$here/codec_anchor.py" "$work/PROSE.JIS" 0.2)")
    done
    o="$(printf '%s\n' "${ours[@]}" | median)" a="$(printf '%s\n' "${anchor[@]}" | median)"
    version="$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
    row "$what" "$(fixed "$o" 0) µs" "Python $version's C codec encoding it: $(fixed "$a" 0) µs" \
        "$(ratio "$o" "$a") ×" "≤ 1.0 ×"
fi

# ---- a 64 KiB UTF-8 document, loaded and saved, against iconv(3) between UTF-8 and the JIS format
say "UTF-8"
json="$("${pin[@]}" "$bench/jisfile_bench" --benchmark_filter='^BM_utf8_(load|save)_against_iconv$' \
    --benchmark_repetitions="$rounds" --benchmark_format=json 2>/dev/null)"
for what in load save; do
    ours="$(field "BM_utf8_${what}_against_iconv_median" ours_us <<<"$json")"
    anchor="$(field "BM_utf8_${what}_against_iconv_median" iconv_us <<<"$json")"
    plain="$(field "BM_utf8_${what}_against_iconv_median" ucs4_us <<<"$json")"
    if [ "$what" = load ]; then
        title="load a 64 KiB UTF-8 file (\`load_jis\`, in process)"
        how="iconv(3) converting the same bytes to ISO-2022-JP: $(fixed "$anchor" 0) µs (to UCS-4: $(fixed "$plain" 0) µs)"
    else
        title="save the UTF-8 file (\`save_jis\` to /dev/null)"
        how="iconv(3) converting the same text from ISO-2022-JP: $(fixed "$anchor" 0) µs (from UCS-4: $(fixed "$plain" 0) µs)"
    fi
    row "$title" "$(fixed "$ours" 0) µs" "$how" "$(ratio "$ours" "$anchor") ×" "≤ 1.0 ×"
done

# ---- romaji against WanaKana on the same 100,000 words
say "romaji"
wanakana="${WANAKANA:-$build/node_modules/wanakana}"
what="romaji, per word (\`kanatransl\`, 100,000 words)"
if ! command -v node >/dev/null; then
    skipped "$what" "no node" "≤ 0.05 ×"
elif [ ! -f "$wanakana/package.json" ]; then
    skipped "$what" "no WanaKana in $wanakana (npm install --prefix $build wanakana)" "≤ 0.05 ×"
else
    "$bench/romakana_bench" --words="$work/words.txt" || exit 1
    ours=() anchor=()
    for ((r = 0; r < rounds; r++)); do
        ours+=("$("${pin[@]}" "$bench/romakana_bench" --benchmark_filter='^kanatransl' \
            --benchmark_min_time=0.05 2>/dev/null | awk '$1 == "kanatransl" { print $2 }')")
        anchor+=("$("${pin[@]}" node "$here/wanakana_anchor.js" "$wanakana" "$work/words.txt")")
    done
    o="$(printf '%s\n' "${ours[@]}" | median)" a="$(printf '%s\n' "${anchor[@]}" | median)"
    version="$(awk -F'"' '$2 == "version" { print $4; exit }' "$wanakana/package.json")"
    row "$what" "$(fixed "$o" 0) ns" "WanaKana $version \`toHiragana\` under node: $(fixed "$a" 0) ns" \
        "$(ratio "$o" "$a") ×" "≤ 0.05 ×"
fi

# ---- TOVIK on 10 MiB against cat writing as much, then against xxd -i on the same file
say "TOVIK"
# A text as the editor writes it: ASCII lines, and lines with runs of kanji (rows 0x30..0x4F)
# between ESC $ @ and ESC ( J; CR LF line ends; exactly 10 MiB.
LC_ALL=C awk 'BEGIN {
    srand(7); size = 0; limit = 10485760
    while (size < limit) {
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
        if (size + length(line) > limit) line = substr(line, 1, limit - size)
        printf "%s", line
        size += length(line)
    }
}' >"$work/IN.TXT"
(cd "$work" && "$build/tovik/tovik" IN.TXT >/dev/null) || { say "TOVIK failed"; exit 1; }
head -c "$(stat -c %s "$work/TOVIK.OUT")" /dev/zero >"$work/SAME.SIZE"
cat "$work/SAME.SIZE" >"$work/CAT.OUT"  # both write over a file of that size from the start
# Every run starts on a quiet disk: the text the last one left for the kernel to write out is on
# the disk first, untimed, so that no run pays for another's.
quiet() { sync; }
ours=() anchor=()
for ((r = 0; r < rounds; r++)); do
    quiet
    ours+=("$(cd "$work" && elapsed_us "${pin[@]}" "$build/tovik/tovik" IN.TXT)")
    quiet
    anchor+=("$(elapsed_us "${pin[@]}" sh -c 'cat "$1" >"$2"' sh "$work/SAME.SIZE" "$work/CAT.OUT")")
done
o="$(printf '%s\n' "${ours[@]}" | median)" a="$(printf '%s\n' "${anchor[@]}" | median)"
size_mb="$(awk -v b="$(stat -c %s "$work/TOVIK.OUT")" 'BEGIN { printf "%.1f", b / 1048576 }')"
row "TOVIK, 10 MiB, whole run (its output synced to the disk)" "$(thousandth "$o" 1) ms" \
    "\`cat\` writing a file of TOVIK.OUT's size ($size_mb MiB): $(thousandth "$a" 1) ms" \
    "$(ratio "$o" "$a") ×" "≤ 2 ×"
if command -v xxd >/dev/null; then
    ours=() anchor=()
    for ((r = 0; r < rounds; r++)); do
        quiet
        ours+=("$(cd "$work" && elapsed_us "${pin[@]}" "$build/tovik/tovik" IN.TXT)")
        quiet
        anchor+=("$(cd "$work" && elapsed_us "${pin[@]}" sh -c 'xxd -i IN.TXT >XXD.OUT')")
    done
    o="$(printf '%s\n' "${ours[@]}" | median)" x="$(printf '%s\n' "${anchor[@]}" | median)"
    row "TOVIK, the same 10 MiB" "$(thousandth "$o" 1) ms" \
        "\`xxd -i\` on the same file: $(thousandth "$x" 1) ms" "$(ratio "$o" "$x") ×" "—"
else
    skipped "TOVIK against xxd -i" "no xxd" "—"
fi

# ---- TOVIK on 10 MiB of UTF-8 against cat writing as much: the guess reads the whole file before
# the conversion reads it again
say "TOVIK, UTF-8"
# The same kind of text: ASCII lines, and lines with runs of letters and of kanji of the first
# level (rows 0x30..0x4E, all of whose places are filled), made as EUC-JP and turned into UTF-8 by
# iconv; CR LF line ends; ASCII letters after the last line make it exactly 10 MiB.
if command -v iconv >/dev/null; then
    LC_ALL=C awk 'BEGIN {
        srand(11); size = 0; limit = 8388608
        while (size < limit) {
            line = ""
            if (int(rand() * 3) == 0) {
                n = 10 + int(rand() * 60)
                for (k = 0; k < n; k++) line = line sprintf("%c", 32 + int(rand() * 95))
            } else {
                runs = 1 + int(rand() * 3)
                for (r = 0; r < runs; r++) {
                    n = 2 + int(rand() * 8)
                    for (k = 0; k < n; k++) line = line sprintf("%c", 97 + int(rand() * 26))
                    n = 4 + int(rand() * 30)
                    for (k = 0; k < n; k++)
                        line = line sprintf("%c%c", 176 + int(rand() * 31), 161 + int(rand() * 94))
                }
            }
            printf "%s\n", line
            size += length(line) + 1
        }
    }' | iconv -f EUC-JP -t UTF-8 | LC_ALL=C awk -v limit=10485760 '
        { if (size + length($0) + 2 > limit) exit; printf "%s\r\n", $0; size += length($0) + 2 }
        END { while (size < limit) { printf "a"; size++ } }' >"$work/UTF8.TXT"
    (cd "$work" && "$build/tovik/tovik" UTF8.TXT >/dev/null) || { say "TOVIK failed on UTF-8"; exit 1; }
    head -c "$(stat -c %s "$work/TOVIK.OUT")" /dev/zero >"$work/SAME.SIZE"
    cat "$work/SAME.SIZE" >"$work/CAT.OUT"
    ours=() anchor=()
    for ((r = 0; r < rounds; r++)); do
        quiet
        ours+=("$(cd "$work" && elapsed_us "${pin[@]}" "$build/tovik/tovik" UTF8.TXT)")
        quiet
        anchor+=("$(elapsed_us "${pin[@]}" sh -c 'cat "$1" >"$2"' sh "$work/SAME.SIZE" "$work/CAT.OUT")")
    done
    o="$(printf '%s\n' "${ours[@]}" | median)" a="$(printf '%s\n' "${anchor[@]}" | median)"
    size_mb="$(awk -v b="$(stat -c %s "$work/TOVIK.OUT")" 'BEGIN { printf "%.1f", b / 1048576 }')"
    row "TOVIK, 10 MiB of UTF-8, whole run (its output synced to the disk)" "$(thousandth "$o" 1) ms" \
        "\`cat\` writing a file of TOVIK.OUT's size ($size_mb MiB): $(thousandth "$a" 1) ms" \
        "$(ratio "$o" "$a") ×" "≤ 3 ×"
else
    skipped "TOVIK on UTF-8" "no iconv" "≤ 3 ×"
fi

# ---- one edit key, headless, no pictures: a long key script less an empty one
say "edit keys"
cp "$here/../../samples/SAMPLE.JIS" "$work/"
printf 'Enter\nESC\nESC\n' >"$work/none.keys"
keys=50000
{
    echo Enter
    for ((k = 0; k < keys / 4; k++)); do printf '"a"\nBackspace\nRight\nLeft\n'; done
    printf 'ESC\nESC\n'
} >"$work/edit.keys"
run_zolt() {
    (cd "$work" && elapsed_us "${pin[@]}" env -u AVIO_SHOTS -u AVIO_TEXT AVIO_DISPLAY=headless \
        AVIO_KEYS="$1" "$build/zolt/zolt" SAMPLE.JIS)
}
empty=() full=()
for ((r = 0; r < rounds; r++)); do
    empty+=("$(run_zolt none.keys)")
    full+=("$(run_zolt edit.keys)")
done
e="$(printf '%s\n' "${empty[@]}" | median)" f="$(printf '%s\n' "${full[@]}" | median)"
per_key="$(awk -v e="$e" -v f="$f" -v n="$keys" 'BEGIN { printf "%.2f", (f - e) / n }')"
row "one edit key, headless, no pictures (typing, Backspace, Right, Left)" "$per_key µs" "—" "—" \
    "≤ 5 µs"

# ---- ZOLT's whole start-up against Vim's
say "start-up"
if ! command -v vim >/dev/null; then
    skipped "start-up to exit of ZOLT headless" "no vim" "≤ 1.0 ×"
else
    out="$("${pin[@]}" "$bench/startup_bench" "$build/zolt/zolt" "$((rounds * 10))")"
    z="$(awk '$1 == "zolt" { for (i = 1; i <= NF; i++) if ($i == "median") print $(i + 1) }' <<<"$out")"
    v="$(awk '$1 == "vim" { for (i = 1; i <= NF; i++) if ($i == "median") print $(i + 1) }' <<<"$out")"
    row "start-up to exit of ZOLT headless, ESC ESC" "$(fixed "$z" 2) ms" \
        "\`vim -u NONE -es +q\`: $(fixed "$v" 2) ms" "$(ratio "$z" "$v") ×" "≤ 1.0 ×"
fi

# ---- a key in a terminal, ZOLT against Vim on the same keys
# Both runs: on one processor, as the other figures, and where the system puts them, as for a
# person typing, whose every key wakes the program on whichever processor is free.
say "terminal keys"
for where in "one processor" "any processor"; do
    what="a key in an 80 x 26 terminal, $where: CPU time (typing, Backspace, Right, Left)"
    if [ "$where" = "one processor" ]; then on=("${pin[@]}"); else on=(); fi
    out="$("${on[@]}" "$bench/terminal_bench" "$build/zolt/zolt" "$here/../../samples/SAMPLE.JIS" \
        400 "$((rounds + 2))")" || { skipped "$what" "terminal_bench failed" "≤ 30 µs"; continue; }
    z="$(awk '$1 == "zolt" { print $3 }' <<<"$out")" zb="$(awk '$1 == "zolt" { print $9 }' <<<"$out")"
    v="$(awk '$1 == "vim" { print $3 }' <<<"$out")" vb="$(awk '$1 == "vim" { print $9 }' <<<"$out")"
    f="$(awk '$1 == "floor" { print $3 }' <<<"$out")"
    floor="a program that only answers each key: $f µs"
    if [ -z "$v" ]; then
        row "$what" "$z µs, $zb bytes" "no vim; $floor" "—" "≤ 30 µs"
    else
        row "$what" "$z µs, $zb bytes" \
            "\`vim -u NONE -N -c 'set ruler'\` in insert mode: $v µs, $vb bytes; $floor" \
            "$(ratio "$z" "$v") ×" "≤ 30 µs"
    fi
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Measured $(date -u +%Y-%m-%d) on ${cpu:-this machine} ($(nproc) processors), $rounds rounds, medians:"
echo
echo "| work | ours | anchor, same run | ratio | goal |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
