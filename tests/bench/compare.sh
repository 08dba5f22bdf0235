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
# runs on the last processor the script may run on when taskset is there (under `taskset -c N`,
# on N), as every figure in the README was measured; the cheap terminal keys are measured that
# way and also where the system puts the programs.  Takes about two and a half minutes with 5
# rounds.
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [ROUNDS]" >&2
    exit 2
fi
build="$(cd "$1" && pwd)" || exit 2
rounds="${2:-5}"
here="$(cd "$(dirname "$0")" && pwd)"
bench="$build/tests/bench"
for tool in screen_bench jisfile_bench romakana_bench startup_bench terminal_bench keykinds_bench; do
    if [ ! -x "$bench/$tool" ]; then
        echo "no $bench/$tool: build the release preset with its benchmarks first" >&2
        exit 2
    fi
done
for program in zolt/zolt tovik/tovik; do
    [ -x "$build/$program" ] || { echo "no $build/$program: build it first" >&2; exit 2; }
done

# The last processor this script may run on: the machine's last, or under `taskset -c N` N, so
# that a run kept to one processor stays on it.
pin=()
if command -v taskset >/dev/null; then
    last_cpu="$(taskset -cp $$ | awk -F': ' '{ n = split($2, c, /[,-]/); print c[n] }')"
    pin=(taskset -c "${last_cpu:-$(($(nproc --all) - 1))}")
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The editor's recovery copies of the documents it is given here go with the work folder, not into
# the user's own folder, where a later run would offer them.
export XDG_STATE_HOME="$work/state"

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

# ---- every kind of key on a document of 540 lines, the most the editor's Enter allows
# Headless: each key's whole pass of the edit loop, ZOLT's main in process, against the least the
# kind must do to display memory.  In a terminal: ZOLT, Vim and a program that only answers each
# key, sent the same keys in turn, on one processor: CPU and bytes a key, and the time from a key
# to the last byte of its output (keykinds_bench says how each is taken).
say "key kinds"
# Paragraphs of nine lines and a blank line: Japanese prose (compounds of one or two kanji of the
# first level with kana after them, katakana words, a word of ASCII now and then, 、 and 。) and
# lines of English, 16 to 58 cells wide and of 12 characters at least; the JIS format ZOLT
# reads, CR LF line ends.  KINDS.TXT gives each line's characters and cells, for the keys below.
LC_ALL=C awk -v side="$work/KINDS.TXT" 'BEGIN {
    srand(28)
    nv = split("the of and to in is that for it as with was on be by this are at from or an have " \
        "not which but all were when we there can more one their if has will each about how up out " \
        "them then she many some so these would other into her two like him time see could no make " \
        "than first been its who now people my made over did down only way find use may water long " \
        "little very after words called just where most know get through back much before go good " \
        "new write our used me man too any day same right look think also around another came come " \
        "work three word must because does part even place well such here take why things help put " \
        "years different away again off went old number", vocab, " ")
    # after a kanji: no ha wo ni ga to de mo ru ta shi te i u ku ka na su (second bytes of row 24h)
    np = split("78 79 114 75 44 72 71 98 107 63 55 70 36 38 47 43 74 57", kana, " ")
    na = split("ZOLT JIS 2027 80 25 OK PC DOS VGA", ascii, " ")
    for (line = 1; line <= 540; line++) {
        out = ""; width = 0; chars = 0
        if (line % 10 == 0) { printf "\r\n"; print 0, 0 > side; continue }
        if (int(rand() * 3) == 0) {
            target = 16 + int(rand() * 43)
            for (;;) {
                w = vocab[1 + int(rand() * nv)]
                if (chars == 0) w = toupper(substr(w, 1, 1)) substr(w, 2)
                add = (chars ? 1 : 0) + length(w)
                if (width + add + 1 > (chars >= 12 ? target : 58)) break
                out = out (chars ? " " : "") w; width += add; chars += add
            }
            out = out "."; width++; chars++
        } else {
            target = 28 + int(rand() * 31)
            inkanji = 0; comma = 1
            for (;;) {
                k = int(rand() * 10)
                if (k < 6) {
                    n = 1 + int(rand() * 2); m = int(rand() * 3); t = ""
                    for (i = 0; i < n; i++)
                        t = t sprintf("%c%c", 48 + int(rand() * 31), 33 + int(rand() * 94))
                    for (i = 0; i < m; i++) t = t sprintf("%c%c", 36, kana[1 + int(rand() * np)])
                    tw = 2 * (n + m); tc = n + m; wide = 1
                } else if (k < 8) {
                    n = 3 + int(rand() * 3); t = ""
                    for (i = 0; i < n; i++) t = t sprintf("%c%c", 37, 33 + int(rand() * 86))
                    tw = 2 * n; tc = n; wide = 1
                } else if (k < 9) {
                    t = " " ascii[1 + int(rand() * na)] " "; tw = length(t); tc = tw; wide = 0
                } else {
                    if (comma) continue
                    t = "\041\042"; tw = 2; tc = 1; wide = 1
                }
                if (width + tw + 2 > (chars >= 12 ? target : 58)) break
                if (wide && !inkanji) { out = out "\033$@"; inkanji = 1 }
                if (!wide && inkanji) { out = out "\033(J"; inkanji = 0 }
                out = out t; width += tw; chars += tc; comma = k >= 9
            }
            if (!inkanji) out = out "\033$@"
            out = out "\041\043\033(J"; width += 2; chars++
        }
        printf "%s\r\n", out
        print chars, width > side
    }
}' >"$work/KINDS.JIS"
# The same text for Vim: UTF-8, LF line ends.
iconv -f ISO-2022-JP -t UTF-8 "$work/KINDS.JIS" | tr -d '\r' >"$work/kinds.txt" ||
    { say "iconv failed on the key kinds' document"; exit 1; }
# The keys, one file a kind or two, each from the start of the document with the cursor home:
# "KIND KEY" a line, KIND - for a key that only brings the cursor to where the counted keys begin.
repeated() { local n=$1; shift; for ((i = 0; i < n; i++)); do printf '%s\n' "$@"; done; }
{   # 20 letters typed in the middle of row 4's line, at its tenth character, and taken away again
    echo "- Enter"; repeated 4 "- Down"; repeated 10 "- Right"
    phrase="the quick brown fox "
    for ((c = 0; c < 25; c++)); do
        for ((i = 0; i < 20; i++)); do printf 'typed "%s"\n' "${phrase:i:1}"; done
        repeated 20 "backspace Backspace"
    done
} >"$work/edit.kinds"
{   # along rows 1 to 8 over their first ten characters and back, then up to row 0 again
    echo "- Enter"
    for ((n = 0; n < 500;)); do
        for ((r = 1; r <= 8; r++)); do
            echo "arrow Down"; repeated 10 "arrow Right"; repeated 10 "arrow Left"; n=$((n + 21))
        done
        repeated 8 "arrow Up"; n=$((n + 8))
    done | head -n 500
} >"$work/arrow.kinds"
{ echo "- Enter"; repeated 24 "- Down"; repeated 500 "scroll Down"; } >"$work/scroll.kinds"
{   # every key another page: down and back, the last page and the first, the other window and back
    echo "- Enter"
    repeated 63 "page PgDn" "page PgDn" "page PgUp" "page PgUp" "page End" "page Home" "page F3" \
        "page F3" | head -n 500
} >"$work/page.kinds"
# A join and the split that undoes it, in turn: row r joined onto row r - 1 (Backspace at its
# start) and split again there (Enter), so that the document keeps its 540 lines but for one.
# Row r is the first from 2 to 8 whose line and the one above fit one row of the terminal together
# (6 if none does), so that Vim too shows the joined line on one row, as ZOLT's window does.
r="$(awk 'NR >= 3 && NR <= 9 && prev > 0 && $2 > 0 && prev + $2 <= 76 { print NR - 1; exit }
          { prev = $2 }' "$work/KINDS.TXT")"
{ echo "- Enter"; repeated "${r:-6}" "- Down"; repeated 500 "join Backspace" "enter Enter"; } \
    >"$work/enterjoin.kinds"
kind_files=(edit arrow scroll page enterjoin)
kinds=(typed backspace arrow scroll page enter join)
declare -A kind_title=(
    [typed]="typed (a letter in a line's middle)"
    [backspace]="Backspace (the letter before the cursor)"
    [arrow]="arrows (Right, Left, Down, Up in the screen)"
    [scroll]="scroll (Down on the bottom row)"
    [page]="page (PgDn, PgUp, End, Home, F3)"
    [enter]="Enter (splitting a line)"
    [join]="join (Backspace at a line's start)"
)
declare -A headless_goal=([typed]="≤ 5 µs" [backspace]="≤ 5 µs" [arrow]="≤ 5 µs"
    [scroll]="≤ 15 µs" [page]="≤ 20 µs" [enter]="≤ 15 µs" [join]="≤ 15 µs")
declare -A bytes_goal=([typed]="" [backspace]="" [arrow]="" [scroll]=", bytes ≤ 2 ×"
    [page]=", bytes ≤ 1 ×" [enter]=", bytes ≤ 2 ×" [join]=", bytes ≤ 2 ×")
declare -A ours_of=() floor_of=()
for ((round = 0; round < rounds; round++)); do
    for f in "${kind_files[@]}"; do
        out="$(cd "$work" && "${pin[@]}" "$bench/keykinds_bench" headless KINDS.JIS "$f.kinds")" ||
            { say "keykinds_bench headless failed on $f.kinds"; exit 1; }
        while read -r kind o fl _; do
            ours_of[$kind]+="$o " floor_of[$kind]+="$fl "
        done <<<"$out"
    done
done
for kind in "${kinds[@]}"; do
    # shellcheck disable=SC2086 # the figures, one a word
    o="$(printf '%s\n' ${ours_of[$kind]} | median)" fl="$(printf '%s\n' ${floor_of[$kind]} | median)"
    row "a key headless, 540 lines, in process: ${kind_title[$kind]}" "$(fixed "$o" 2) µs" \
        "the least it must do to display memory: $(fixed "$fl" 2) µs" "$(ratio "$o" "$fl") ×" \
        "${headless_goal[$kind]}"
done
declare -A cpu_of=() bytes_of=() latency_of=()
for f in "${kind_files[@]}"; do
    out="$(cd "$work" && "${pin[@]}" "$bench/keykinds_bench" terminal "$build/zolt/zolt" KINDS.JIS \
        kinds.txt "$f.kinds" "$rounds")" || { say "keykinds_bench terminal failed on $f.kinds"; exit 1; }
    while read -r kind who c b l _; do
        cpu_of[$kind.$who]="$c" bytes_of[$kind.$who]="$b" latency_of[$kind.$who]="$l"
    done <<<"$out"
done
figures() { echo "${cpu_of[$1]} µs, $(fixed "${bytes_of[$1]}" 0) bytes, $(fixed "${latency_of[$1]}" 0) µs"; }
for kind in "${kinds[@]}"; do
    what="a key in an 80 x 26 terminal, 540 lines, one processor: ${kind_title[$kind]}"
    how="CPU, bytes, latency to the last byte"
    floor="a program that only answers each key: $(figures "$kind.floor")"
    goal="CPU and latency ≤ 1 ×${bytes_goal[$kind]}"
    if [ -z "${cpu_of[$kind.vim]:-}" ]; then
        row "$what ($how)" "$(figures "$kind.zolt")" "no vim; $floor" "—" "$goal"
    else
        row "$what ($how)" "$(figures "$kind.zolt")" \
            "Vim: $(figures "$kind.vim"); $floor" \
            "$(ratio "${cpu_of[$kind.zolt]}" "${cpu_of[$kind.vim]}") × CPU, $(ratio "${bytes_of[$kind.zolt]}" "${bytes_of[$kind.vim]}") × bytes, $(ratio "${latency_of[$kind.zolt]}" "${latency_of[$kind.vim]}") × latency" \
            "$goal"
    fi
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Measured $(date -u +%Y-%m-%d) on ${cpu:-this machine} ($(nproc --all) processors), $rounds rounds, medians:"
echo
echo "| work | ours | anchor, same run | ratio | goal |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
