#!/usr/bin/env python3
"""Generate the character tables: avio/JOYO.cpp, avio/KANA.cpp, avio/CONVERT_tables.inc (the
joyo kanji and the kana), avio/EXTRA.cpp and avio/CONVERT_jis2code.inc (the rest of JIS X 0208),
and avio/KANJIREF_tables.inc (every kanji of JIS X 0208 by its readings and English meanings).

The 1945 joyo kanji of 1981 (their JIS X 0208 codes, Unicode code points, stroke counts and 1989
school grades) come from KANJIDIC2 in Debian's `kanjidic-xml`; the 16 x 16 glyphs of the kanji
and of the 168 kana come from Shinonome Gothic 16 in `xfonts-shinonome`, which is indexed by the
JIS code itself.  Glyphs are stored as the library draws them: 32 bytes, 16 rows top first, left
byte then right byte, bit 7 leftmost, and inverted (0 = ink, 1 = background).

The other characters of JIS X 0208 (the symbols, digits, Latin, Greek and Cyrillic letters and
line-drawing signs of rows 1 to 8, ヮ ヴ ヵ ヶ, and the kanji of levels 1 and 2 outside the joyo
list) get the internal codes from 3000 on in ascending JIS order, their glyphs from the same font
and their Unicode code points from Python's euc_jp codec.  glibc's EUC-JP charmap (iconv) is
compared code by code and every difference printed; Python's mapping is kept (it is the one the
data notes name first, and it gives 0x2141 as U+301C WAVE DASH).  With Debian 12's Python 3.11
and glibc 2.36 the two agree on all 6,879 codes.

The readings and meanings of all 6,355 kanji, for finding a kanji by its sound or its sense, come
from KANJIDIC2 too: its on and kun readings (katakana read as hiragana; a kun reading with
okurigana is found by its stem and by the whole word) and the words of its English meanings, each
listing in the order the editor shows it.

Usage: tools/gen_chartables.py [--outdir DIR]   (default: avio/ next to this script)

Needs apt-get and dpkg; nothing is installed system-wide.  Every fact the library relies on is
checked before anything is written; on any failed check the script stops and writes nothing.
"""

import argparse
import collections
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from debpkg import Failure, unpack

KANJIDIC_PACKAGE = "kanjidic-xml"
KANJIDIC_FILE = "usr/share/edict/kanjidic2.xml.gz"
FONT_PACKAGE = "xfonts-shinonome"
FONT_FILE = "usr/share/fonts/X11/misc/shnmk16.pcf.gz"

JOYO_COUNT = 1945
KANA_BASE = 2000
EXTRA_BASE = 3000
GLYPH_BYTES = 32

# JIS X 0208: 524 characters in rows 1 to 8 and 6,355 kanji of levels 1 and 2 (rows 16 to 84).
JIS_NONKANJI = 524
JIS_KANJI = 6355
JIS_CHARACTERS = JIS_NONKANJI + JIS_KANJI
# Groups of characters whose glyphs in Shinonome Gothic 16 are pixel for pixel the same; a reader
# of the screen cannot tell their members apart.
LOOKALIKE_GROUPS = 23
IDEOGRAPHIC_SPACE = 0x2121  # the one character drawn without ink

# Today's KANJIDIC counts these differently from the customary counts the library uses.
STROKE_OVERRIDES = {"収": 5, "極": 13, "離": 18}

# The Tuttle card numbers run in the order of the 1989 grade allocation; KANJIDIC's own grade
# field follows the allocation of 2020 and must not be used.  (first card, last card, grade)
TUTT_GRADES = ((1, 80, 1), (81, 240, 2), (241, 440, 3), (441, 640, 4), (641, 825, 5),
               (826, 1006, 6))

EXPECTED_GRADE_COUNTS = {0: 939, 1: 80, 2: 160, 3: 200, 4: 200, 5: 185, 6: 181}

EXPECTED_STROKES = {
    1: 2, 2: 12, 3: 30, 4: 65, 5: 94, 6: 111, 7: 141, 8: 187, 9: 179, 10: 199, 11: 194,
    12: 199, 13: 147, 14: 106, 15: 104, 16: 68, 17: 34, 18: 34, 19: 20, 20: 11, 21: 5, 22: 2,
    23: 1,
}

# (joyo index, kanji, JIS code, Unicode, strokes, grade)
TELLING_ROWS = (
    (0, "亜", 0x3021, 0x4E9C, 7, 0),
    (2, "愛", 0x3026, 0x611B, 13, 4),
    (34, "一", 0x306C, 0x4E00, 1, 1),
    (106, "乙", 0x3235, 0x4E59, 1, 0),
    (195, "学", 0x3358, 0x5B66, 8, 1),
    (250, "鑑", 0x3455, 0x9451, 23, 0),
    (528, "護", 0x386E, 0x8B77, 20, 5),
    (1267, "丁", 0x437A, 0x4E01, 2, 3),
    (1368, "刀", 0x4561, 0x5200, 2, 2),
    (1944, "腕", 0x4F53, 0x8155, 12, 0),
)

# The kana in kana-index order (internal code 2000 + index), grouped as the input method shows
# them, with their JIS X 0208 codes.  Katakana small wa and vu are deliberately absent.
KANA_GROUPS = (
    ("あいうえお", (0x2422, 0x2424, 0x2426, 0x2428, 0x242A)),
    ("アイウエオ", (0x2522, 0x2524, 0x2526, 0x2528, 0x252A)),
    ("ゃゅょ", (0x2463, 0x2465, 0x2467)),
    ("かきくけこ", (0x242B, 0x242D, 0x242F, 0x2431, 0x2433)),
    ("カキクケコ", (0x252B, 0x252D, 0x252F, 0x2531, 0x2533)),
    ("ァィゥェォ", (0x2521, 0x2523, 0x2525, 0x2527, 0x2529)),
    ("がぎぐげご", (0x242C, 0x242E, 0x2430, 0x2432, 0x2434)),
    ("ガギグゲゴ", (0x252C, 0x252E, 0x2530, 0x2532, 0x2534)),
    ("ぁぃぅぇぉ", (0x2421, 0x2423, 0x2425, 0x2427, 0x2429)),
    ("さしすせそ", (0x2435, 0x2437, 0x2439, 0x243B, 0x243D)),
    ("サシスセソ", (0x2535, 0x2537, 0x2539, 0x253B, 0x253D)),
    ("ざじずぜぞ", (0x2436, 0x2438, 0x243A, 0x243C, 0x243E)),
    ("ザジズゼゾ", (0x2536, 0x2538, 0x253A, 0x253C, 0x253E)),
    ("たちつてと", (0x243F, 0x2441, 0x2444, 0x2446, 0x2448)),
    ("タチツテト", (0x253F, 0x2541, 0x2544, 0x2546, 0x2548)),
    ("らりるれろ", (0x2469, 0x246A, 0x246B, 0x246C, 0x246D)),
    ("ラリルレロ", (0x2569, 0x256A, 0x256B, 0x256C, 0x256D)),
    ("だぢづでど", (0x2440, 0x2442, 0x2445, 0x2447, 0x2449)),
    ("ダデド", (0x2540, 0x2547, 0x2549)),
    ("なにぬねの", (0x244A, 0x244B, 0x244C, 0x244D, 0x244E)),
    ("ナニヌネノ", (0x254A, 0x254B, 0x254C, 0x254D, 0x254E)),
    ("まみむめも", (0x245E, 0x245F, 0x2460, 0x2461, 0x2462)),
    ("マミムメモ", (0x255E, 0x255F, 0x2560, 0x2561, 0x2562)),
    ("はひふへほ", (0x244F, 0x2452, 0x2455, 0x2458, 0x245B)),
    ("ハヒフヘホ", (0x254F, 0x2552, 0x2555, 0x2558, 0x255B)),
    ("ばびぶべぼ", (0x2450, 0x2453, 0x2456, 0x2459, 0x245C)),
    ("バビブベボ", (0x2550, 0x2553, 0x2556, 0x2559, 0x255C)),
    ("ぱぴぷぺぽ", (0x2451, 0x2454, 0x2457, 0x245A, 0x245D)),
    ("パピプペポ", (0x2551, 0x2554, 0x2557, 0x255A, 0x255D)),
    ("やゆよ", (0x2464, 0x2466, 0x2468)),
    ("ヤユヨ", (0x2564, 0x2566, 0x2568)),
    ("わゐゑを", (0x246F, 0x2470, 0x2471, 0x2472)),
    ("ワヰヱヲ", (0x256F, 0x2570, 0x2571, 0x2572)),
    ("んンっッゎヵヶ々", (0x2473, 0x2573, 0x2443, 0x2543, 0x246E, 0x2575, 0x2576, 0x2139)),
    ("ャュョ", (0x2563, 0x2565, 0x2567)),
    ("ヂヅ", (0x2542, 0x2545)),
)
KANA_COUNT = 168
EXTRA_COUNT = JIS_CHARACTERS - JOYO_COUNT - KANA_COUNT  # 4766: internal codes 3000..7765

# Small kana whose glyph must differ from, and sit inside the lower part of, the full-size one.
SMALL_KANA_PAIRS = ("ゃや", "ゅゆ", "ょよ", "ャヤ", "ュユ", "ョヨ", "ぁあ", "ァア", "っつ",
                    "ッツ", "ゎわ", "ヵカ", "ヶケ")


def fetch(tmp, package, rel):
    """Download and unpack one package; return (name, version, file bytes)."""
    name, version, deb, root = unpack(tmp, package)
    path = os.path.join(root, rel)
    if not os.path.isfile(path):
        raise Failure("no %s in %s" % (rel, os.path.basename(deb)))
    with open(path, "rb") as f:
        data = f.read()
    print("read: package %s, version %s, file %s (%d bytes)" % (name, version, rel, len(data)))
    return name, version, data


def jis_to_unicode(jis):
    """The standard JIS X 0208 mapping, through EUC-JP (both bytes + 0x80)."""
    try:
        s = bytes(((jis >> 8) | 0x80, (jis & 0xFF) | 0x80)).decode("euc_jp")
    except UnicodeDecodeError:
        raise Failure("JIS code 0x%04X does not decode" % jis)
    if len(s) != 1:
        raise Failure("JIS code 0x%04X decodes to %r" % (jis, s))
    return ord(s)


# ---------------------------------------------------------------------------------------------
# KANJIDIC2

def grade_from_tutt(card):
    for first, last, grade in TUTT_GRADES:
        if card is not None and first <= card <= last:
            return grade
    return 0


def read_kanjidic(root):
    """The joyo kanji of 1981 as (jis, literal, ucs, strokes, grade), sorted by JIS code."""
    entries = []
    overridden = {}
    for ch in root.iter("character"):
        refs = {}
        for ref in ch.iter("dic_ref"):
            refs.setdefault(ref.get("dr_type"), ref.text)
        sh_kk = refs.get("sh_kk")
        if sh_kk is None or not sh_kk.isdigit() or not 1 <= int(sh_kk) <= JOYO_COUNT:
            continue
        literal = ch.findtext("literal")
        cps = {cp.get("cp_type"): cp.text for cp in ch.iter("cp_value")}
        m = re.fullmatch(r"1-(\d\d)-(\d\d)", cps.get("jis208") or "")
        if not m:
            raise Failure("%s (sh_kk %s): no JIS X 0208 code (%r)" %
                          (literal, sh_kk, cps.get("jis208")))
        rr, cc = int(m.group(1)), int(m.group(2))
        if not (1 <= rr <= 94 and 1 <= cc <= 94):
            raise Failure("%s: kuten %s out of range" % (literal, cps["jis208"]))
        jis = (rr + 0x20) * 256 + (cc + 0x20)
        ucs = int(cps.get("ucs") or "-1", 16)
        if ucs != jis_to_unicode(jis) or chr(ucs) != literal:
            raise Failure("%s: ucs %s, JIS 0x%04X decodes to U+%04X" %
                          (literal, cps.get("ucs"), jis, jis_to_unicode(jis)))
        counts = [sc.text for sc in ch.iter("stroke_count")]
        if not counts or not counts[0].isdigit():
            raise Failure("%s: no stroke count" % literal)
        strokes = int(counts[0])
        if literal in STROKE_OVERRIDES:
            overridden[literal] = strokes
            strokes = STROKE_OVERRIDES[literal]
        tutt = refs.get("tutt_cards")
        grade = grade_from_tutt(int(tutt) if tutt and tutt.isdigit() else None)
        entries.append((jis, literal, ucs, strokes, grade, int(sh_kk)))
    missing = sorted(set(STROKE_OVERRIDES) - set(overridden))
    if missing:
        raise Failure("stroke overrides for kanji not in the set: %s" % " ".join(missing))
    for k, v in sorted(overridden.items()):
        print("strokes: %s is %d in KANJIDIC, %d here" % (k, v, STROKE_OVERRIDES[k]))
    numbers = sorted(e[5] for e in entries)
    if numbers != list(range(1, JOYO_COUNT + 1)):
        raise Failure("sh_kk 1..%d: %d entries, not each number once" % (JOYO_COUNT, len(entries)))
    entries.sort()
    return [e[:5] for e in entries]


def check_kanji(entries):
    if len(entries) != JOYO_COUNT:
        raise Failure("%d joyo kanji, expected %d" % (len(entries), JOYO_COUNT))
    jis = [e[0] for e in entries]
    if any(a >= b for a, b in zip(jis, jis[1:])):
        raise Failure("JIS codes are not strictly increasing")
    if jis[0] != 0x3021 or jis[-1] != 0x4F53:
        raise Failure("JIS codes run 0x%04X..0x%04X, expected 0x3021..0x4F53" % (jis[0], jis[-1]))
    bad = [j for j in jis if not (0x30 <= j >> 8 <= 0x4F and 0x21 <= (j & 0xFF) <= 0x7E)]
    if bad:
        raise Failure("JIS codes outside level 1 (rows 0x30..0x4F): %s" %
                      ", ".join("0x%04X" % j for j in bad[:10]))
    grades = collections.Counter(e[4] for e in entries)
    if dict(grades) != EXPECTED_GRADE_COUNTS:
        raise Failure("grade counts %s, expected %s" % (dict(sorted(grades.items())),
                                                        EXPECTED_GRADE_COUNTS))
    strokes = collections.Counter(e[3] for e in entries)
    if dict(strokes) != EXPECTED_STROKES:
        diff = {s: (strokes.get(s, 0), EXPECTED_STROKES.get(s, 0))
                for s in set(strokes) | set(EXPECTED_STROKES)
                if strokes.get(s, 0) != EXPECTED_STROKES.get(s, 0)}
        raise Failure("stroke distribution differs (strokes: (got, expected)) %s" % diff)
    for row in TELLING_ROWS:
        index = row[0]
        got = (index,) + (entries[index][1], entries[index][0], entries[index][2],
                          entries[index][3], entries[index][4])
        if got != row:
            raise Failure("joyo index %d is %r, expected %r" % (index, got, row))


def kana_table():
    """(character, JIS code, Unicode) in kana-index order, checked."""
    kana = []
    for chars, codes in KANA_GROUPS:
        if len(chars) != len(codes):
            raise Failure("kana group %s has %d codes" % (chars, len(codes)))
        kana.extend(zip(chars, codes))
    if len(kana) != KANA_COUNT:
        raise Failure("%d kana, expected %d" % (len(kana), KANA_COUNT))
    codes = [j for _c, j in kana]
    if len(set(codes)) != len(codes):
        raise Failure("a JIS code appears twice in the kana table")
    if len(set(c for c, _j in kana)) != len(kana):
        raise Failure("a kana appears twice in the kana table")
    table = []
    for c, j in kana:
        uc = jis_to_unicode(j)
        if chr(uc) != c:
            raise Failure("kana %s: JIS 0x%04X decodes to %s" % (c, j, chr(uc)))
        table.append((c, j, uc))
    absent = [c for c in "ヮヴ" if c in (k for k, _j, _u in table)]
    if absent:
        raise Failure("kana table holds %s" % " ".join(absent))
    return table


# ---------------------------------------------------------------------------------------------
# The rest of JIS X 0208

def jis_x0208():
    """Every character of JIS X 0208 as (JIS code, Unicode), in JIS order, by Python's codec."""
    chars = []
    for row in range(0x21, 0x7F):
        for cell in range(0x21, 0x7F):
            try:
                s = bytes((row | 0x80, cell | 0x80)).decode("euc_jp")
            except UnicodeDecodeError:
                continue
            if len(s) != 1:
                raise Failure("JIS code 0x%02X%02X decodes to %r" % (row, cell, s))
            chars.append((row << 8 | cell, ord(s)))
    kanji = sum(1 for j, _u in chars if j >> 8 >= 0x30)
    if (len(chars) - kanji, kanji) != (JIS_NONKANJI, JIS_KANJI):
        raise Failure("Python's euc_jp gives %d characters in rows 1..15 and %d kanji, expected "
                      "%d and %d" % (len(chars) - kanji, kanji, JIS_NONKANJI, JIS_KANJI))
    if any(0x28 < j >> 8 < 0x30 for j, _u in chars):
        raise Failure("Python's euc_jp gives characters in rows 9..15, which JIS X 0208 leaves "
                      "empty (an extended mapping?)")
    ucs = [u for _j, u in chars]
    if len(set(ucs)) != len(ucs):
        raise Failure("two JIS codes decode to the same character")
    if dict(chars)[0x2141] != 0x301C:
        raise Failure("0x2141 decodes to U+%04X, not U+301C WAVE DASH: not the standard mapping" %
                      dict(chars)[0x2141])
    big = [j for j, u in chars if u > 0xFFFF]
    if big:
        raise Failure("code points above U+FFFF (JIS %s): the Unicode tables are 16-bit" %
                      ", ".join("0x%04X" % j for j in big[:10]))
    return chars


def compare_glibc(chars):
    """Every code where glibc's EUC-JP charmap differs from chars, as (JIS, Python, glibc)."""
    try:
        version = subprocess.run(["iconv", "--version"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True).stdout.splitlines()[0]
        codes = [row << 8 | cell for row in range(0x21, 0x7F) for cell in range(0x21, 0x7F)]
        # One code a line; -c leaves out what glibc does not decode, so that line is empty.
        data = b"".join(bytes(((j >> 8) | 0x80, (j & 0xFF) | 0x80, 0x0A)) for j in codes)
        proc = subprocess.run(["iconv", "-c", "-f", "EUC-JP", "-t", "UTF-32BE"], input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except (OSError, IndexError) as e:
        raise Failure("cannot run iconv to compare with glibc's mapping: %s" % e)
    out = proc.stdout
    words = [int.from_bytes(out[i:i + 4], "big") for i in range(0, len(out), 4)]
    lines, current = [], []
    for w in words:
        if w == 0x0A:
            lines.append(current)
            current = []
        else:
            current.append(w)
    if len(lines) != len(codes):
        raise Failure("iconv gave %d lines for %d codes" % (len(lines), len(codes)))
    python = dict(chars)
    diffs = []
    for j, got in zip(codes, lines):
        want = [python[j]] if j in python else []
        if got != want:
            diffs.append((j, python.get(j), got))
    print("glibc: %s: %d codes decoded, %d differ from Python's euc_jp" %
          (version, sum(1 for g in lines if g), len(diffs)))
    for j, p, g in diffs:
        print("  JIS 0x%04X: Python %s, glibc %s (Python's kept)" %
              (j, "U+%04X" % p if p is not None else "none",
               " ".join("U+%04X" % u for u in g) or "none"))
    return diffs


def extra_table(chars, entries, kana):
    """The characters of JIS X 0208 that are neither joyo kanji nor kana, as (JIS, Unicode), in
    JIS order: internal codes EXTRA_BASE, EXTRA_BASE + 1, ..."""
    held = {e[0] for e in entries} | {j for _c, j, _u in kana}
    stray = sorted(held - {j for j, _u in chars})
    if stray:
        raise Failure("joyo or kana codes outside JIS X 0208: %s" %
                      ", ".join("0x%04X" % j for j in stray))
    extra = [(j, u) for j, u in chars if j not in held]
    if len(extra) != EXTRA_COUNT:
        raise Failure("%d characters of JIS X 0208 are neither joyo kanji nor kana, expected %d "
                      "(%d - %d - %d)" % (len(extra), EXTRA_COUNT, JIS_CHARACTERS, JOYO_COUNT,
                                          KANA_COUNT))
    # A left-half cell is the code + 256; its high byte must never be 0xFF (the right half).
    if EXTRA_BASE + EXTRA_COUNT - 1 + 256 > 0xFEFF:
        raise Failure("the last internal code's cell reaches the right-half marker")
    for c in "ヮヴ":
        if ord(c) not in {u for _j, u in extra}:
            raise Failure("%s is not among the new characters" % c)
    return extra


def check_extra_glyphs(extra, extra_glyphs):
    for (j, _u), g in zip(extra, extra_glyphs):
        if len(g) != GLYPH_BYTES:
            raise Failure("JIS 0x%04X: %d bytes" % (j, len(g)))
        if any(g) != (j != IDEOGRAPHIC_SPACE):
            raise Failure("JIS 0x%04X is %s" % (j, "inked" if any(g) else "blank"))
    # A few kanji of many strokes (鬱) are mostly ink; an inverted table would be mostly ink in
    # all but a few.
    heavy = [j for (j, _u), g in zip(extra, extra_glyphs)
             if j >> 8 >= 0x30 and sum(bin(b).count("1") for b in g) >= 128]
    if len(heavy) * 100 >= len(extra):
        raise Failure("%d kanji are mostly ink: is the bitmap inverted?" % len(heavy))


def lookalikes(everyone):
    """everyone: (internal code, JIS, Unicode, glyph) of all 6,879 characters.  Returns the groups
    of pixel-identical glyphs, each as (preferred code, [codes]), and checks what the screen
    reader relies on: the 23 groups, a joyo kanji or kana in a group alone among its members, and
    no glyph the complement of another (an inverse-video cell would read as the other)."""
    by_glyph = collections.defaultdict(list)
    for code, j, _u, g in everyone:
        if any(g):
            by_glyph[g].append((j, code))
    for g in by_glyph:
        if bytes(b ^ 0xFF for b in g) in by_glyph:
            raise Failure("the glyph of JIS 0x%04X is the complement of another" %
                          by_glyph[g][0][0])
    groups = []
    for members in by_glyph.values():
        if len(members) < 2:
            continue
        members.sort()
        # What the reader read before stays as it was: a joyo kanji or a kana wins its group;
        # otherwise the lowest JIS code, the first of the group in a JIS table.
        old = [code for _j, code in members if code < EXTRA_BASE]
        if len(old) > 1:
            raise Failure("codes %s share a glyph" % old)
        preferred = old[0] if old else members[0][1]
        groups.append((preferred, [code for _j, code in members]))
    groups.sort(key=lambda grp: min(grp[1]))
    if len(groups) != LOOKALIKE_GROUPS:
        raise Failure("%d groups of pixel-identical glyphs, expected %d" %
                      (len(groups), LOOKALIKE_GROUPS))
    return groups


# ---------------------------------------------------------------------------------------------
# Readings and meanings of every kanji of JIS X 0208 (KANJIDIC2)

# What the data notes state of the 1945 joyo kanji, checked against what is read.
JOYO_READINGS = 1475          # distinct readings (stems, katakana read as hiragana)
JOYO_KAN = 46                 # joyo kanji read かん or カン
# A long-vowel mark in a reading (碼 やーど, 粁 キロメートル) is stored as this byte: the
# hiragana use the cells 0x21..0x73 of their row, so it stands for no kana.
LONG_VOWEL_JIS = 0x213C
LONG_VOWEL_BYTE = 0x7E
# The largest listing the editor can show: 24 rows below the command, the last of them not full.
LISTING_LIMIT = 24 * 40 - 1
# The longest word the editor takes before a command: every key must be one it can look up.
KEY_LIMIT = 59
# Kanji and what the tables must give for them: (kanji, readings, meaning words).
KNOWN_KANJI = (
    ("水", ("すい", "みず"), ("water",)),
    ("食", ("しょく", "た", "たべる", "く", "くう"), ("eat", "food")),
    ("日", ("にち", "ひ"), ("day", "sun")),
    ("木", ("もく", "き"), ("tree", "wood")),
    ("峠", ("とうげ",), ("kokuji",)),
)


def hiragana(reading):
    """A reading with katakana read as hiragana (the long-vowel mark kept)."""
    return "".join(chr(ord(c) - 0x60) if "ァ" <= c <= "ン" else c for c in reading)


def reading_keys(reading):
    """The keys a KANJIDIC2 reading is found by: its stem (the part before the okurigana dot:
    た of た.べる, the kanji's own sound) and, when there is okurigana, the whole word (たべる).
    The marks of a prefix or suffix (みず-, -ぶ) are dropped."""
    r = hiragana(reading.strip("-"))
    keys = {r.split(".")[0], r.replace(".", "")}
    return {k for k in keys if k}


def reading_bytes(key):
    """A hiragana key as the table stores it: the cell byte of each kana's JIS code."""
    out = []
    for c in key:
        try:
            b = c.encode("euc_jp")
        except UnicodeEncodeError:
            raise Failure("reading %s: %s is not in JIS X 0208" % (key, c))
        jis = (b[0] & 0x7F) << 8 | (b[1] & 0x7F) if len(b) == 2 else None
        if jis == LONG_VOWEL_JIS:
            out.append(LONG_VOWEL_BYTE)
        elif jis is not None and jis >> 8 == 0x24 and 0x21 <= jis & 0xFF <= 0x73:
            out.append(jis & 0xFF)
        else:
            raise Failure("reading %s: %s is neither a hiragana nor a katakana" % (key, c))
    return bytes(out)


def meaning_words(meaning):
    """The words an English meaning is found by: its runs of letters and digits, in lower case
    ("counter for long cylindrical things" gives counter, for, long, ...)."""
    if any(ord(c) > 0x7E or ord(c) < 0x20 for c in meaning):
        raise Failure("meaning %r holds a character outside printable ASCII" % meaning)
    return set(re.findall(r"[a-z0-9]+", meaning.lower()))


def read_lookup(root, entries, codes):
    """Every kanji of JIS X 0208 with its internal code, listing rank, readings and meanings.
    Returns (kanji, readings, meanings): kanji as (code, literal, rank), and the two indexes as
    {key: [codes in listing order]}."""
    joyo = {e[0]: (i, e[4]) for i, e in enumerate(entries)}
    kanji = {}
    for ch in root.iter("character"):
        cps = {cp.get("cp_type"): cp.text for cp in ch.iter("cp_value")}
        m = re.fullmatch(r"1-(\d\d)-(\d\d)", cps.get("jis208") or "")
        if not m or int(m.group(1)) < 16:
            continue
        jis = (int(m.group(1)) + 0x20) * 256 + (int(m.group(2)) + 0x20)
        literal = ch.findtext("literal")
        if jis in kanji:
            raise Failure("JIS 0x%04X twice in KANJIDIC2 (%s, %s)" % (jis, kanji[jis][1], literal))
        if chr(jis_to_unicode(jis)) != literal:
            raise Failure("%s: JIS 0x%04X decodes to %s" % (literal, jis, chr(jis_to_unicode(jis))))
        code = codes[((jis >> 8) - 0x21) * 94 + (jis & 0xFF) - 0x21]
        if code == 0xFFFF or (JOYO_COUNT <= code < EXTRA_BASE):
            raise Failure("%s (JIS 0x%04X) has no kanji's internal code" % (literal, jis))
        freq = ch.findtext("misc/freq")
        # The listing's order: the joyo kanji first, by school grade (1 to 6, then those taught
        # after elementary school), each grade's commonest first; then the others, commonest
        # first; kanji without a frequency rank after those with one; JIS order last.
        if jis in joyo:
            grade = joyo[jis][1]
            rank = (0, grade if grade else 7)
        else:
            rank = (1, 0)
        rank += (int(freq) if freq and freq.isdigit() else 10 ** 6, jis)
        readings = [r.text for r in ch.iter("reading") if r.get("r_type") in ("ja_on", "ja_kun")]
        meanings = [mg.text for mg in ch.iter("meaning") if mg.get("m_lang") is None]
        kanji[jis] = (code, literal, rank, readings, meanings)
    if len(kanji) != JIS_KANJI:
        raise Failure("KANJIDIC2 holds %d kanji of JIS X 0208, expected %d" %
                      (len(kanji), JIS_KANJI))
    readings, meanings = collections.defaultdict(set), collections.defaultdict(set)
    for jis, (code, _lit, _rank, rs, ms) in kanji.items():
        for r in rs:
            for k in reading_keys(r):
                readings[k].add(jis)
        for mg in ms:
            for w in meaning_words(mg):
                meanings[w].add(jis)

    def ordered(index):
        return {k: [kanji[j][0] for j in sorted(v, key=lambda j: kanji[j][2])]
                for k, v in index.items()}

    listed = sorted((v[2], v[0], v[1]) for v in kanji.values())
    return [(code, lit, rank) for rank, code, lit in listed], ordered(readings), ordered(meanings)


def check_lookup(root, kanji, readings, meanings):
    literal = {code: lit for code, lit, _r in kanji}
    code_of = {lit: code for code, lit, _r in kanji}
    for lit, rs, ws in KNOWN_KANJI:
        for r in rs:
            if code_of[lit] not in readings.get(r, ()):
                raise Failure("%s is not found by the reading %s" % (lit, r))
        for w in ws:
            if code_of[lit] not in meanings.get(w, ()):
                raise Failure("%s is not found by the meaning %s" % (lit, w))
    stems = joyo_stem_readings(root)
    if len(stems) != JOYO_READINGS:
        raise Failure("the joyo kanji have %d distinct readings, expected %d" %
                      (len(stems), JOYO_READINGS))
    kan = [c for c in readings.get("かん", ()) if c < JOYO_COUNT]
    if len(kan) != JOYO_KAN:
        raise Failure("%d joyo kanji read かん, expected %d" % (len(kan), JOYO_KAN))
    for index, name in ((readings, "reading"), (meanings, "meaning")):
        big = max(index, key=lambda k: len(index[k]))
        if len(index[big]) > LISTING_LIMIT:
            raise Failure("the %s %s has %d kanji, more than a listing shows (%d)" %
                          (name, big, len(index[big]), LISTING_LIMIT))
        for key, codes in index.items():
            if len(key) > KEY_LIMIT:
                raise Failure("the %s %s is longer than %d" % (name, key, KEY_LIMIT))
            if len(set(codes)) != len(codes):
                raise Failure("the %s %s lists a kanji twice" % (name, key))
    # The listing's order: grade 2 before grade 3, before a joyo kanji of no grade, before one
    # outside the list.
    order = [literal[c] for c in readings["かん"]]
    for before, after in (("間", "館"), ("館", "勧"), ("勧", "韓")):
        if order.index(before) > order.index(after):
            raise Failure("かん lists %s after %s" % (before, after))


def joyo_stem_readings(root):
    """The distinct stems of the joyo kanji's readings, as the data notes count them."""
    stems = set()
    for ch in root.iter("character"):
        refs = {ref.get("dr_type"): ref.text for ref in ch.iter("dic_ref")}
        sh_kk = refs.get("sh_kk")
        if sh_kk is None or not sh_kk.isdigit() or not 1 <= int(sh_kk) <= JOYO_COUNT:
            continue
        for r in ch.iter("reading"):
            if r.get("r_type") in ("ja_on", "ja_kun"):
                stems.add(hiragana(r.text.strip("-")).split(".")[0])
    return stems


# ---------------------------------------------------------------------------------------------
# PCF

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_FORMAT_MASK = 0xFFFFFF00
PCF_DEFAULT_FORMAT = 0x000
PCF_ACCEL_W_INKBOUNDS = 0x100
PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3


class PcfTable:
    """One table: its format word (always little-endian) and readers in its own byte order."""

    def __init__(self, data, offset, size, toc_format):
        self.data = data
        self.end = offset + size
        (self.format,) = struct.unpack_from("<i", data, offset)
        if self.format != toc_format:
            raise Failure("PCF table at 0x%X: format 0x%X, table of contents says 0x%X" %
                          (offset, self.format, toc_format))
        self.order = ">" if self.format & PCF_BYTE_MSB else "<"
        self.pos = offset + 4

    def read(self, fmt):
        fmt = self.order + fmt
        if self.pos + struct.calcsize(fmt) > self.end:
            raise Failure("PCF table runs past its end")
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += struct.calcsize(fmt)
        return values

    def kind(self):
        return self.format & PCF_FORMAT_MASK


def read_metric(t, compressed):
    if compressed:
        return tuple(v - 0x80 for v in t.read("5B"))
    return t.read("6h")[:5]  # left bearing, right bearing, width, ascent, descent


class Pcf:
    def __init__(self, data):
        if data[:4] != b"\x01fcp":
            raise Failure("not a PCF file")
        (count,) = struct.unpack_from("<i", data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<4i", data, 8 + 16 * i)
            if not 0 <= offset <= len(data) - 4:
                raise Failure("PCF table 0x%X starts outside the file" % kind)
            # bdftopcf declares 100 bytes for an accelerator table that holds 72 (with ink
            # bounds), so the last table may claim to run past the end of the file.  Only what
            # is actually read must lie inside it.
            self.tables[kind] = PcfTable(data, offset, min(size, len(data) - offset), fmt)
        for kind in (PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS):
            if kind not in self.tables:
                raise Failure("PCF file has no table 0x%X" % kind)
        self.formats = {k: t.format for k, t in self.tables.items()}
        self.properties = self._properties()
        self.accel = self._accelerators()
        self.metrics = self._metrics()
        self.bitmaps, self.row_bytes, self.bit_msb = self._bitmaps()
        self.encoding = self._encodings()

    def _properties(self):
        t = self.tables.get(PCF_PROPERTIES)
        if t is None:
            return {}
        (n,) = t.read("i")
        raw = [t.read("iBi") for _ in range(n)]
        t.pos += (4 - (n & 3)) & 3
        (strings_size,) = t.read("i")
        strings = t.data[t.pos:t.pos + strings_size]

        def string(off):
            return strings[off:strings.index(b"\0", off)].decode("latin-1")

        return {string(name): (string(value) if is_string else value)
                for name, is_string, value in raw}

    def _accelerators(self):
        t = self.tables.get(PCF_BDF_ACCELERATORS) or self.tables.get(PCF_ACCELERATORS)
        if t is None:
            raise Failure("PCF file has no accelerator table (font box unknown)")
        if t.kind() not in (PCF_DEFAULT_FORMAT, PCF_ACCEL_W_INKBOUNDS):
            raise Failure("PCF accelerators: unknown format 0x%X" % t.format)
        t.read("8B")
        ascent, descent, _overlap = t.read("3i")
        minb = read_metric(t, False)
        maxb = read_metric(t, False)
        return {"ascent": ascent, "descent": descent, "min": minb, "max": maxb}

    def _metrics(self):
        t = self.tables[PCF_METRICS]
        compressed = t.kind() == PCF_COMPRESSED_METRICS
        if not compressed and t.kind() != PCF_DEFAULT_FORMAT:
            raise Failure("PCF metrics: unknown format 0x%X" % t.format)
        (n,) = t.read("h" if compressed else "i")
        return [read_metric(t, compressed) for _ in range(n)]

    def _bitmaps(self):
        t = self.tables[PCF_BITMAPS]
        if t.kind() != PCF_DEFAULT_FORMAT:
            raise Failure("PCF bitmaps: unknown format 0x%X" % t.format)
        pad = 1 << (t.format & 3)
        unit = 1 << ((t.format >> 4) & 3)
        (n,) = t.read("i")
        offsets = t.read("%di" % n)
        sizes = t.read("4i")
        data = t.data[t.pos:t.pos + sizes[t.format & 3]]
        if len(data) != sizes[t.format & 3]:
            raise Failure("PCF bitmaps: data runs past the table")
        bit_msb = bool(t.format & PCF_BIT_MSB)
        byte_msb = bool(t.format & PCF_BYTE_MSB)
        if bit_msb != byte_msb and unit > 1:
            # The X convention: the scan units are stored swapped when the two orders differ.
            data = b"".join(data[i:i + unit][::-1] for i in range(0, len(data), unit))
        if not bit_msb:
            data = bytes(int("{:08b}".format(b)[::-1], 2) for b in data)
        row_bytes = (16 + 8 * pad - 1) // (8 * pad) * pad
        print("PCF bitmaps: format 0x%X: %s-first bytes, %s-first bits, %d-byte row padding, "
              "%d-byte scan unit" % (t.format, "MSB" if byte_msb else "LSB",
                                     "MSB" if bit_msb else "LSB", pad, unit))
        return [(o, data) for o in offsets], row_bytes, bit_msb

    def _encodings(self):
        t = self.tables[PCF_BDF_ENCODINGS]
        if t.kind() != PCF_DEFAULT_FORMAT:
            raise Failure("PCF encodings: unknown format 0x%X" % t.format)
        min2, max2, min1, max1, _default = t.read("5h")
        cols = max2 - min2 + 1
        indices = t.read("%dH" % (cols * (max1 - min1 + 1)))

        def lookup(code):
            b1, b2 = code >> 8, code & 0xFF
            if not (min1 <= b1 <= max1 and min2 <= b2 <= max2):
                return None
            i = indices[(b1 - min1) * cols + (b2 - min2)]
            return None if i == 0xFFFF else i

        return lookup

    def glyph16(self, jis):
        """The 16 x 16 cell of a JIS code as 32 bytes, 1 = ink."""
        i = self.encoding(jis)
        if i is None or i >= len(self.metrics) or i >= len(self.bitmaps):
            raise Failure("font has no glyph for JIS 0x%04X" % jis)
        lsb, rsb, width, ascent, descent = self.metrics[i]
        if (lsb, rsb, width) != (0, 16, 16) or ascent + descent != 16 or \
                (ascent, descent) != (self.accel["ascent"], self.accel["descent"]):
            raise Failure("glyph 0x%04X is not a full 16 x 16 cell: metrics %r" %
                          (jis, self.metrics[i]))
        off, data = self.bitmaps[i]
        rows = []
        for y in range(16):
            row = data[off + y * self.row_bytes:off + y * self.row_bytes + 2]
            if len(row) != 2:
                raise Failure("glyph 0x%04X: bitmap runs past the data" % jis)
            rows.append(row)
        return b"".join(rows)


def check_font_box(pcf):
    a = pcf.accel
    if a["ascent"] + a["descent"] != 16:
        raise Failure("font box is %d high" % (a["ascent"] + a["descent"]))
    box = (0, 16, 16, a["ascent"], a["descent"])
    if tuple(a["min"]) != box or tuple(a["max"]) != box:
        raise Failure("glyph bounds %r..%r are not the font box %r" % (a["min"], a["max"], box))
    for p in ("PIXEL_SIZE", "CHARSET_REGISTRY", "COPYRIGHT"):
        if p in pcf.properties:
            print("font: %s = %s" % (p, pcf.properties[p]))
    if not str(pcf.properties.get("CHARSET_REGISTRY", "")).upper().startswith("JISX0208"):
        raise Failure("font is not indexed by JIS X 0208 (CHARSET_REGISTRY %r)" %
                      pcf.properties.get("CHARSET_REGISTRY"))


def ink_box(g):
    """(top, bottom, left, right) of the ink of a 1 = ink glyph, inclusive."""
    pts = [(y, x) for y in range(16) for x in range(16) if ink_row(g, y) & (0x8000 >> x)]
    ys = [p[0] for p in pts]
    xs = [p[1] for p in pts]
    return min(ys), max(ys), min(xs), max(xs)


def check_glyphs(kanji_glyphs, kana, kana_glyphs):
    for name, glyphs in (("kanji", kanji_glyphs), ("kana", kana_glyphs)):
        for i, g in enumerate(glyphs):
            if len(g) != GLYPH_BYTES:
                raise Failure("%s %d: %d bytes" % (name, i, len(g)))
            if not any(g):
                raise Failure("%s %d is blank" % (name, i))
    # Ink is the minority in every glyph: an inverted table would show up as mostly ink.
    heavy = [i for i, g in enumerate(kanji_glyphs) if sum(bin(b).count("1") for b in g) >= 128]
    if heavy:
        raise Failure("kanji %s are mostly ink: is the bitmap inverted?" % heavy[:10])
    if len(set(kanji_glyphs)) != len(kanji_glyphs):
        raise Failure("two kanji share a glyph")
    if len(set(kana_glyphs)) != len(kana_glyphs):
        raise Failure("two kana share a glyph")
    index = {c: i for i, (c, _j, _u) in enumerate(kana)}
    for small, full in SMALL_KANA_PAIRS:
        gs, gf = kana_glyphs[index[small]], kana_glyphs[index[full]]
        if gs == gf:
            raise Failure("%s and %s have the same glyph" % (small, full))
        ts, bs, ls, rs = ink_box(gs)
        tf, bf, lf, rf = ink_box(gf)
        if not (ts > tf and bs - ts < bf - tf and rs - ls <= rf - lf):
            raise Failure("%s is not drawn smaller and lower than %s" % (small, full))
    # A mirror image, whole or byte by byte (a wrong bit or byte order), or an upside-down glyph
    # keeps every check above.  ノ does not: it falls from top right to bottom left, so going
    # down its leftmost ink never moves right and ends well left of where it began.
    no = kana_glyphs[index["ノ"]]
    starts = [16 - ink_row(no, y).bit_length() for y in range(16) if ink_row(no, y)]
    if any(b > a for a, b in zip(starts, starts[1:])) or starts[0] - starts[-1] < 8:
        raise Failure("ノ does not fall to the left (leftmost ink by row %s): are the glyphs "
                      "mirrored or upside down?" % starts)


def ink_row(g, y):
    return (g[2 * y] << 8) | g[2 * y + 1]


# ---------------------------------------------------------------------------------------------
# Output

KANJIDIC_LICENCE = (
    "// Licences: KANJIDIC2 is © the Electronic Dictionary Research and Development Group,",
    "// used under CC BY-SA 4.0; the Shinonome fonts are in the public domain.")
FONT_LICENCE = ("// Licence: the Shinonome fonts are in the public domain.",)


def header(title, sources, licence=KANJIDIC_LICENCE):
    # The layout is the generator's: clang-format is told to leave it as it is.
    out = ["// %s" % title, "//", "// Generated by tools/gen_chartables.py - do not edit.",
           "// clang-format off", "//"]
    for name, version, rel in sources:
        out.append("// Source: Debian package %s %s, file %s" % (name, version, rel))
    out += licence
    return out


def emit_glyphs(title, sources, layout, name, count, glyphs, labels):
    out = header(title, sources)
    out.append("//")
    out += ["// " + line for line in layout]
    out.append("")
    out.append('#include "avio_tables.h"')
    out.append("")
    out.append("const uint8_t %s[%s * 32] = {" % (name, count))
    for g, label in zip(glyphs, labels):
        stored = bytes(b ^ 0xFF for b in g)
        first = ", ".join("0x%02X" % b for b in stored[:16])
        second = ", ".join("0x%02X" % b for b in stored[16:])
        out.append("    %s,  // %s" % (first, label))
        out.append("    %s," % second)
    out.append("};")
    return "\n".join(out) + "\n"


def word_table(decl, values, end, fmt):
    out = ["", "const uint16_t %s = {" % decl]
    items = [fmt % v for v in values] + ["0x%04X" % end]
    for i in range(0, len(items), 10):
        out.append("    " + ", ".join(items[i:i + 10]) + ",")
    out.append("};")
    return out


def emit_convert(sources, entries, kana):
    out = header("CONVERT_tables.inc - the word tables of the joyo kanji and the kana.", sources)
    out.append("//")
    out.append("// Indexed by joyo index (the kanji in ascending JIS X 0208 order) or by kana")
    out.append("// index; each table ends with its end marker.  Included by CONVERT_tables.cpp.")
    out += word_table("joyo2jis[1945 + 1]", [e[0] for e in entries], 0xFFFF, "0x%04X")
    out += word_table("joyostroke[1945 + 1]", [e[3] for e in entries], 0x0000, "%d")
    out += word_table("joyo2uc[1945 + 1]", [e[2] for e in entries], 0xFFFF, "0x%04X")
    out += word_table("joyograde[1945 + 1]", [e[4] for e in entries], 0x00FF, "%d")
    out += word_table("kana2jis[168 + 1]", [j for _c, j, _u in kana], 0xFFFF, "0x%04X")
    out += word_table("kana2uc[168 + 1]", [u for _c, _j, u in kana], 0xFFFF, "0x%04X")
    return "\n".join(out) + "\n"


def emit_extra(font_source, extra, glyphs, groups):
    out = header("EXTRA.cpp - the characters of JIS X 0208 that are neither joyo kanji nor kana.",
                 (font_source,), FONT_LICENCE)
    out.append("// Unicode: Python %d.%d's euc_jp codec (both bytes + 0x80), which glibc's EUC-JP "
               "agrees with." % sys.version_info[:2])
    out.append("//")
    out.append("// Internal codes %d..%d, in ascending JIS order; the tables are indexed by code "
               "- %d." % (EXTRA_BASE, EXTRA_BASE + EXTRA_COUNT - 1, EXTRA_BASE))
    out += ["// " + line for line in GLYPH_LAYOUT]
    out.append("//")
    out.append("// extra_lookalike: the characters whose glyph is pixel for pixel another's, as")
    out.append("// pairs (code, the code the screen reader reads for that glyph), by code, then the")
    out.append("// end marker.  A joyo kanji or kana wins its group, else the lowest JIS code.")
    out.append("")
    out.append('#include "avio_tables.h"')
    out += word_table("extra2jis[%d + 1]" % EXTRA_COUNT, [j for j, _u in extra], 0xFFFF,
                      "0x%04X")
    out += word_table("extra2uc[%d + 1]" % EXTRA_COUNT, [u for _j, u in extra], 0xFFFF, "0x%04X")
    pairs = sorted((code, preferred) for preferred, codes in groups for code in codes
                   if code != preferred)
    out.append("")
    out.append("const uint16_t extra_lookalike[%d * 2 + 1] = {" % len(pairs))
    for code, preferred in pairs:
        out.append("    %d, %d,  // %s as %s" % (code, preferred, label_char(code),
                                               label_char(preferred)))
    out.append("    0xFFFF,")
    out.append("};")
    out.append("")
    out.append("const uint8_t extra_bitmap16x16[%d * 32] = {" % EXTRA_COUNT)
    for i, ((j, u), g) in enumerate(zip(extra, glyphs)):
        stored = bytes(b ^ 0xFF for b in g)
        first = ", ".join("0x%02X" % b for b in stored[:16])
        second = ", ".join("0x%02X" % b for b in stored[16:])
        out.append("    %s,  // %d %s %04X" % (first, EXTRA_BASE + i, chr(u), j))
        out.append("    %s," % second)
    out.append("};")
    return "\n".join(out) + "\n", len(pairs)


LABELS = {}  # internal code -> its character, for the comments of the tables


def label_char(code):
    return LABELS[code]


def emit_jis2code(sources, codes):
    out = header("CONVERT_jis2code.inc - the internal code of every JIS X 0208 code.", sources)
    out.append("//")
    out.append("// Indexed by (row - 0x21) * 94 + (cell - 0x21) for rows and cells 0x21..0x7E; 0xFFFF")
    out.append("// where JIS X 0208 has no character.  Included by CONVERT_tables.cpp.")
    out.append("")
    out.append("const uint16_t jis2code[94 * 94] = {")
    for row in range(94):
        out.append("    // row 0x%02X" % (row + 0x21))
        items = ["%d" % c if c != 0xFFFF else "0xFFFF" for c in codes[94 * row:94 * row + 94]]
        for i in range(0, 94, 12):
            out.append("    " + ", ".join(items[i:i + 12]) + ",")
    out.append("};")
    return "\n".join(out) + "\n"


LOOKUP_LICENCE = (
    "// Licence: KANJIDIC2 is © the Electronic Dictionary Research and Development Group,",
    "// used under CC BY-SA 4.0.")


def lookup_index(out, name, index, key_bytes, key_lines):
    """One index: its keys' bytes, where each key and its kanji begin, and the kanji."""
    keys = sorted(index, key=key_bytes)
    pool = b"".join(key_bytes(k) for k in keys)
    pairs = sum(len(index[k]) for k in keys)
    if len(pool) > 0xFFFF or pairs > 0xFFFF:
        raise Failure("the %s index has %d key bytes and %d kanji: its 16-bit offsets cannot "
                      "reach them" % (name, len(pool), pairs))
    out.append("")
    out += key_lines(name, keys)
    key_at, kanji_at, at, n = [], [], 0, 0
    for k in keys:
        key_at.append(at)
        kanji_at.append(n)
        at += len(key_bytes(k))
        n += len(index[k])
    out += word_table_static("%s_key_at[%d + 1]" % (name, len(keys)), key_at, at)
    out += word_table_static("%s_kanji_at[%d + 1]" % (name, len(keys)), kanji_at, n)
    out.append("")
    out.append("static const uint16_t %s_kanji[%d] = {" % (name, pairs))
    for k in keys:
        codes = index[k]
        for i in range(0, len(codes), 16):
            line = "    " + ", ".join("%d" % c for c in codes[i:i + 16]) + ","
            out.append(line + ("  // " + k if i == 0 else ""))
    out.append("};")
    return len(keys), len(pool), pairs


def word_table_static(decl, values, end):
    out = ["", "static const uint16_t %s = {" % decl]
    items = ["%d" % v for v in values] + ["%d" % end]
    for i in range(0, len(items), 12):
        out.append("    " + ", ".join(items[i:i + 12]) + ",")
    out.append("};")
    return out


def reading_key_lines(name, keys):
    out = ["static const uint8_t %s_keys[] = {" % name]
    for k in keys:
        out.append("    " + ", ".join("0x%02X" % b for b in reading_bytes(k)) + ",  // " + k)
    out.append("};")
    return out


def meaning_key_lines(name, keys):
    # One string: the keys follow each other without a separator (the offsets divide them).
    out = ["static const char %s_keys[] =" % name]
    out += ['    "%s"' % k for k in keys]
    out[-1] += ";"
    return out


def emit_lookup(source, readings, meanings):
    out = header("KANJIREF_tables.inc - the kanji of JIS X 0208 by reading and by English "
                 "meaning.", (source,), LOOKUP_LICENCE)
    out += [
        "//",
        "// Two indexes of one shape.  Key i is the bytes NAME_keys[NAME_key_at[i]] up to",
        "// NAME_keys[NAME_key_at[i + 1]], the keys ascending as unsigned bytes (a key before",
        "// every longer key it begins); its kanji are NAME_kanji[NAME_kanji_at[i]] up to",
        "// NAME_kanji[NAME_kanji_at[i + 1]], as internal codes in the listing's order: the joyo",
        "// kanji of 1981 first, by school grade of 1989 (1 to 6, then those taught later), the",
        "// commonest first (KANJIDIC2's newspaper frequency rank); then the other kanji, the",
        "// commonest first; kanji without a rank after those with one, JIS order last.",
        "//",
        "// reading: each on and kun reading of KANJIDIC2, katakana read as hiragana, by its stem",
        "// (the part before the okurigana: た of た.べる) and, with okurigana, as the whole word",
        "// (たべる); the marks of a prefix or suffix (みず-) are left out.  A key's bytes are the",
        "// cell bytes of its hiragana's JIS codes (0x21..0x73), 0x%02X for the long-vowel mark." %
        LONG_VOWEL_BYTE,
        "// meaning: each word (a run of letters and digits, in lower case) of the English",
        "// meanings.  Included by KANJIREF.cpp.",
    ]
    r = lookup_index(out, "reading", readings, reading_bytes, reading_key_lines)
    m = lookup_index(out, "meaning", meanings, lambda k: k.encode("ascii"), meaning_key_lines)
    return "\n".join(out) + "\n", r, m


GLYPH_LAYOUT = (
    "Each glyph is 32 bytes: 16 rows top first, left byte then right byte, bit 7 leftmost,",
    "inverted as the library draws it (0 = ink, 1 = background).",
)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--outdir", default=os.path.join(here, "..", "avio"),
                    help="output folder (default: avio/ of this repository)")
    args = ap.parse_args()
    try:
        with tempfile.TemporaryDirectory(prefix="gen_chartables.") as tmp:
            kd_name, kd_version, kd_data = fetch(tmp, KANJIDIC_PACKAGE, KANJIDIC_FILE)
            fn_name, fn_version, fn_data = fetch(tmp, FONT_PACKAGE, FONT_FILE)
        sources = ((kd_name, kd_version, KANJIDIC_FILE), (fn_name, fn_version, FONT_FILE))

        kd_root = ET.fromstring(gzip.decompress(kd_data))
        entries = read_kanjidic(kd_root)
        check_kanji(entries)
        print("kanji: %d entries, JIS 0x%04X..0x%04X, grades %s" %
              (len(entries), entries[0][0], entries[-1][0],
               dict(sorted(collections.Counter(e[4] for e in entries).items()))))
        kana = kana_table()
        print("kana: %d entries" % len(kana))

        pcf = Pcf(gzip.decompress(fn_data))
        check_font_box(pcf)
        kanji_glyphs = [pcf.glyph16(e[0]) for e in entries]
        kana_glyphs = [pcf.glyph16(j) for _c, j, _u in kana]
        check_glyphs(kanji_glyphs, kana, kana_glyphs)
        print("glyphs: %d kanji and %d kana, all 16 x 16 and inked" %
              (len(kanji_glyphs), len(kana_glyphs)))

        chars = jis_x0208()
        compare_glibc(chars)
        extra = extra_table(chars, entries, kana)
        extra_glyphs = [pcf.glyph16(j) for j, _u in extra]
        check_extra_glyphs(extra, extra_glyphs)
        everyone = [(i, e[0], e[2], g) for i, (e, g) in enumerate(zip(entries, kanji_glyphs))]
        everyone += [(KANA_BASE + i, j, u, g)
                     for i, ((_c, j, u), g) in enumerate(zip(kana, kana_glyphs))]
        everyone += [(EXTRA_BASE + i, j, u, g)
                     for i, ((j, u), g) in enumerate(zip(extra, extra_glyphs))]
        if len(everyone) != JIS_CHARACTERS:
            raise Failure("%d characters in all, expected %d" % (len(everyone), JIS_CHARACTERS))
        for code, _j, u, _g in everyone:
            LABELS[code] = chr(u)
        codes = [0xFFFF] * (94 * 94)
        for code, j, _u, _g in everyone:
            codes[((j >> 8) - 0x21) * 94 + (j & 0xFF) - 0x21] = code
        if sum(1 for c in codes if c != 0xFFFF) != JIS_CHARACTERS:
            raise Failure("two characters share a JIS code")
        groups = lookalikes(everyone)
        print("extra: %d characters, internal codes %d..%d, JIS 0x%04X..0x%04X" %
              (len(extra), EXTRA_BASE, EXTRA_BASE + len(extra) - 1, extra[0][0], extra[-1][0]))
        print("lookalikes: %d groups of pixel-identical glyphs (the reader's choice first):" %
              len(groups))
        jis_of = {code: j for code, j, _u, _g in everyone}
        for preferred, members in groups:
            print("  " + "  ".join("%s %04X (%d)" % (LABELS[c], jis_of[c], c)
                                   for c in [preferred] + [m for m in members if m != preferred]))
        lookup_kanji, readings, meanings = read_lookup(kd_root, entries, codes)
        check_lookup(kd_root, lookup_kanji, readings, meanings)
        lookup_text, r_sizes, m_sizes = emit_lookup((kd_name, kd_version, KANJIDIC_FILE),
                                                    readings, meanings)
        for what, (keys, pool, pairs), index in (("readings", r_sizes, readings),
                                                 ("meanings", m_sizes, meanings)):
            big = max(index, key=lambda k: len(index[k]))
            print("%s: %d keys (%d bytes), %d kanji in all; the largest listing %s, %d kanji" %
                  (what, keys, pool, pairs, big, len(index[big])))
        extra_text, _pairs = emit_extra((fn_name, fn_version, FONT_FILE), extra, extra_glyphs,
                                        groups)

        files = {
            "JOYO.cpp": emit_glyphs(
                "JOYO.cpp - the 16 x 16 glyphs of the 1945 joyo kanji, by joyo index.",
                sources, GLYPH_LAYOUT, "joyokanji_bitmap16x16", "1945", kanji_glyphs,
                ["%d %s" % (i, e[1]) for i, e in enumerate(entries)]),
            "KANA.cpp": emit_glyphs(
                "KANA.cpp - the 16 x 16 glyphs of the 168 kana, by kana index.",
                sources, GLYPH_LAYOUT, "kana_bitmap16x16", "168", kana_glyphs,
                ["%d %s" % (KANA_BASE + i, c) for i, (c, _j, _u) in enumerate(kana)]),
            "CONVERT_tables.inc": emit_convert(sources, entries, kana),
            "EXTRA.cpp": extra_text,
            "CONVERT_jis2code.inc": emit_jis2code(sources, codes),
            "KANJIREF_tables.inc": lookup_text,
        }
    except Failure as e:
        print("gen_chartables: error: %s; nothing written" % e, file=sys.stderr)
        return 1
    outdir = os.path.normpath(args.outdir)
    for name, text in files.items():
        path = os.path.join(outdir, name)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        print("wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
