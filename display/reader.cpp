// reader.cpp - the screen reader: the shown picture read back into characters (reader.h).
//
// A cell is read from the set of pixel values in it.  One value: a blank, in inverse video when
// that value is not the background.  Two values, one of them the background: the pixels that
// differ from the background form a bitmap, looked up as it is (normal video) and complemented
// (inverse video, where the ink is in the background's value).  Anything else is unknown.  A pair
// of cells is tried as a kana or kanji before its left cell is tried alone, so that a kanji whose
// half happens to match a narrow glyph (a stroke and a box-drawing line) still reads whole; no
// two font glyphs side by side form a kana or kanji, so narrow text never reads as one.
//
// The 8 x 16 and 8 x 8 fonts hold some glyphs twice (0x00, 0x20 and 0xFF are all blank) and some
// glyphs are others' complements (0xDB, the full block, is an inverse blank), so one picture may
// read as several codes.  The reader prefers printable ASCII, then 0x80..0xFE, then the
// control-range pictures 0x01..0x1F and 0x7F, then 0x00 and 0xFF; on a tie, normal video.
//
// State: the three glyph tables (hash tables from a glyph's bits to its code), built on first
// use, and the buffer the shown picture is copied into.
#include "reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "avio_screen.h"
#include "avio_tables.h"
#include "machine.h"
#include "utf8.h"

enum : int { MAX_LINES = 480 };  // the most scan lines the VGA shows

// A glyph's bits as W 64-bit words (the glyph's bytes in their order), with its code.  Open
// addressing with linear probing, at most a quarter full, so that a miss (the common case while
// pairs of cells are tried as kana or kanji) ends after a probe or two.
template <size_t W>
struct glyph_table {
    std::vector<std::array<uint64_t, W>> keys;
    std::vector<int16_t> codes;  // -1: empty slot
    size_t mask;                 // slots - 1
};

static glyph_table<2> font16_table;  // ROM 8 x 16 font: 16 bytes to the preferred 8-bit code
static glyph_table<1> font8_table;   // ROM 8 x 8 font: 8 bytes to the preferred 8-bit code
static glyph_table<4> wide_table;    // JIS X 0208 ink bitmaps (32 bytes) to internal codes
// The left halves of those bitmaps and of their complements, by a hash: a pair of cells whose left
// one is no glyph's left half in either video is told from a kana or kanji at once, before the
// table is looked in (most pairs are two narrow cells).
static uint64_t wide_lefts[1 << 11];  // a bit for each hash of 17 bits
static bool tables_built;             // the three tables are filled
static std::vector<uint8_t> shown;    // the shown picture, 640 pixel values per line

// ---- glyph tables ------------------------------------------------------------------------------

template <size_t W>
static size_t key_hash(const std::array<uint64_t, W>& k) {
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (uint64_t w : k) {
        h ^= w;
        h *= 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    }
    return size_t(h);
}

// The bit of wide_lefts for a left half's 16 bytes (bit 7 of each the leftmost pixel).
static size_t left_half_bit(const uint8_t bits[16]) {
    uint64_t a, b;
    std::memcpy(&a, bits, 8);
    std::memcpy(&b, bits + 8, 8);
    uint64_t h = (a * 0x9E3779B97F4A7C15u) ^ (b * 0xC2B2AE3D27D4EB4Fu);
    return size_t(h >> 47);  // 17 bits
}

template <size_t W>
static void table_init(glyph_table<W>* t, size_t entries) {
    size_t slots = 16;
    while (slots < 4 * entries) slots *= 2;
    t->keys.assign(slots, {});
    t->codes.assign(slots, -1);
    t->mask = slots - 1;
}

template <size_t W>
static bool same_key(const std::array<uint64_t, W>& a, const std::array<uint64_t, W>& b) {
    uint64_t diff = 0;
    for (size_t j = 0; j < W; j++) diff |= a[j] ^ b[j];
    return diff == 0;
}

template <size_t W>
static int table_find(const glyph_table<W>& t, const std::array<uint64_t, W>& k) {
    for (size_t i = key_hash<W>(k) & t.mask;; i = (i + 1) & t.mask) {
        if (t.codes[i] < 0) return -1;
        if (same_key<W>(t.keys[i], k)) return t.codes[i];
    }
}

// How much a font code is preferred where glyphs coincide: lower is better.
static int narrow_rank(int code) {
    if (code >= 0x20 && code <= 0x7E) return 0;
    if (code >= 0x80 && code <= 0xFE) return 1;
    if (code == 0x00 || code == 0xFF) return 3;
    return 2;
}

// Adds a glyph; where the same bits are there already, the preferred code of the two stays.
template <size_t W>
static void table_add(glyph_table<W>* t, const std::array<uint64_t, W>& k, int code) {
    for (size_t i = key_hash<W>(k) & t->mask;; i = (i + 1) & t->mask) {
        if (t->codes[i] < 0) {
            t->keys[i] = k;
            t->codes[i] = int16_t(code);
            return;
        }
        if (same_key<W>(t->keys[i], k)) {
            if (narrow_rank(code) < narrow_rank(t->codes[i])) t->codes[i] = int16_t(code);
            return;
        }
    }
}

template <size_t W>
static std::array<uint64_t, W> key_of(const uint8_t* bytes) {
    std::array<uint64_t, W> k;
    std::memcpy(k.data(), bytes, 8 * W);
    return k;
}

template <size_t W>
static std::array<uint64_t, W> complement(std::array<uint64_t, W> k) {
    for (uint64_t& w : k) w = ~w;
    return k;
}

static void build_tables(void) {
    table_init(&font16_table, 256);
    table_init(&font8_table, 256);
    for (int c = 0; c < 256; c++) {
        table_add(&font16_table, key_of<2>(romfont_8x16 + 16 * c), c);
        table_add(&font8_table, key_of<1>(romfont_8x8 + 8 * c), c);
    }
    // The library's glyphs are stored as negatives (0 = ink); the table holds the ink.  Of a
    // group of characters with the same glyph (〇 ○, Ａ Α А) only the one the tables name for it
    // goes in, so that the picture reads as that one whatever was drawn.  A glyph whose two
    // halves are both glyphs of the 8 x 16 font stays out too, so that narrow text reads as it
    // always has: ― and ─ read as two ─ of the font, ‥ as two ∙, and the ideographic space, which
    // has no ink, as two blanks.
    table_init(&wide_table, AVIO_JOYO_COUNT + AVIO_KANA_COUNT + AVIO_EXTRA_COUNT);
    for (uint16_t code = 0; code < AVIO_CODE_END; code++) {
        const uint8_t* g = avio_code_glyph(code);
        if (!g || avio_code_shown_as(code) != code) continue;
        uint8_t half[2][16];
        for (int y = 0; y < 16; y++) {
            half[0][y] = uint8_t(~g[2 * y]);
            half[1][y] = uint8_t(~g[2 * y + 1]);
        }
        if (table_find(font16_table, key_of<2>(half[0])) >= 0 &&
            table_find(font16_table, key_of<2>(half[1])) >= 0)
            continue;
        table_add(&wide_table, complement<4>(key_of<4>(g)), code);
        uint8_t left[16], left_inverse[16];
        for (int y = 0; y < 16; y++) left[y] = half[0][y], left_inverse[y] = uint8_t(~half[0][y]);
        for (const uint8_t* l : {left, left_inverse}) {
            size_t bit = left_half_bit(l);
            wide_lefts[bit / 64] |= uint64_t(1) << (bit % 64);
        }
    }
    tables_built = true;
}

// ---- cells -------------------------------------------------------------------------------------

// What one cell or place of the picture holds: for each of its lines a byte of the pixels that
// differ from the background (bit 7 leftmost), and the OR and the AND of those pixels' values.
// The cell holds the background and one value v besides exactly when some pixel differs and
// OR = AND = v.
struct cell_pixels {
    uint8_t bits[16];  // 16 lines in a text cell, 8 in a status place
    uint8_t ink_or;    // OR of the values that are not the background; 0 when there are none
    uint8_t ink_and;   // AND of them; 0Fh when there are none
    uint8_t any_ink;   // OR of the bytes of bits
    uint8_t all_ink;   // AND of the bytes of bits
};

static_assert(std::endian::native == std::endian::little, "pixels are loaded 8 at a time");

static uint8_t fold_or(uint64_t x) {
    x |= x >> 32;
    x |= x >> 16;
    x |= x >> 8;
    return uint8_t(x);
}
static uint8_t fold_and(uint64_t x) {
    x &= x >> 32;
    x &= x >> 16;
    x &= x >> 8;
    return uint8_t(x);
}

// Lines first .. first + height - 1 of the picture, as the cells of columns from .. to - 1.  Eight
// pixels are taken at once: a byte of the word per pixel, the leftmost lowest.
static void gather_cells(const uint8_t* pixels, int first, int height, uint8_t background,
                         cell_pixels cells[AVIO_COLUMNS], int from = 0, int to = AVIO_COLUMNS) {
    const uint64_t low_bits = 0x0101010101010101u, nibbles = 0x0F0F0F0F0F0F0F0Fu;
    const uint64_t paper = background * low_bits;
    for (int c = from; c < to; c++) {
        const uint8_t* p = pixels + size_t(first) * 640 + 8 * c;
        uint64_t ink_or = 0, ink_and = nibbles;
        uint8_t any = 0, all = 0xFF;
        for (int y = 0; y < height; y++, p += 640) {
            uint64_t x;
            std::memcpy(&x, p, 8);
            x &= nibbles;
            uint64_t t = x ^ paper;
            uint64_t ink = (t | t >> 1 | t >> 2 | t >> 3) & low_bits;  // bit 0 of each byte
            uint64_t ink_bytes = ink * 0x0F;
            ink_or |= x & ink_bytes;
            ink_and &= x | ~ink_bytes;
            // Byte k's bit 0 to bit 7 - k of the top byte.
            uint8_t b = uint8_t((__builtin_bswap64(ink) * 0x0102040810204080u) >> 56);
            cells[c].bits[y] = b;
            any |= b;
            all &= b;
        }
        cells[c].ink_or = fold_or(ink_or) & 0x0F;
        cells[c].ink_and = fold_and(ink_and) & 0x0F;
        cells[c].any_ink = any;
        cells[c].all_ink = all;
    }
}

// The same from display memory: words holds `height` lines of 80 words, each the four planes'
// bytes of eight pixels (plane 0 in the low byte, bit 7 the leftmost pixel), as the VGA holds
// them.  A pixel differs from the background where a plane's bit differs from the background's.
static void gather_cells_words(const uint32_t* words, int height, uint8_t background,
                               cell_pixels cells[AVIO_COLUMNS], int from, int to) {
    uint32_t paper = 0;
    for (int k = 0; k < 4; k++)
        if (background >> k & 1) paper |= uint32_t(0xFF) << (8 * k);
    for (int c = from; c < to; c++) {
        const uint32_t* w = words + c;
        uint32_t ink_or = 0, ink_not_and = 0;  // per plane's byte: some ink pixel has it, lacks it
        uint8_t any = 0, all = 0xFF;
        for (int y = 0; y < height; y++, w += 80) {
            uint32_t t = *w ^ paper;
            uint8_t ink = uint8_t(t | t >> 8 | t >> 16 | t >> 24);
            uint32_t ink_bytes = ink * 0x01010101u;
            ink_or |= *w & ink_bytes;
            ink_not_and |= ~*w & ink_bytes;
            cells[c].bits[y] = ink;
            any |= ink;
            all &= ink;
        }
        uint8_t o = 0, a = 0;
        for (int k = 0; k < 4; k++) {
            o |= uint8_t(((ink_or >> (8 * k)) & 0xFF) != 0) << k;
            a |= uint8_t(((ink_not_and >> (8 * k)) & 0xFF) == 0) << k;
        }
        cells[c].ink_or = o;
        cells[c].ink_and = a;
        cells[c].any_ink = any;
        cells[c].all_ink = all;
    }
}

static void set_unknown(reader_cell* out) { *out = {0, 0, 0, 0, READER_UNKNOWN, false}; }

// Where a text row is read from: its pixels (the picture's, its lines from `first`) or its
// display memory (gather_cells_words).
struct row_source {
    const uint8_t* pixels;
    const uint32_t* words;
    int first;
};

// Ink and paper of an unknown cell: its two most common pixel values.
static void colour_unknown(const row_source& from, int height, int column, reader_cell* out) {
    int count[16] = {};
    for (int y = 0; y < height; y++) {
        if (from.words) {
            uint32_t w = from.words[80 * y + column];
            for (int x = 0; x < 8; x++) {
                int v = 0;
                for (int k = 0; k < 4; k++) v |= int(w >> (8 * k + 7 - x) & 1) << k;
                count[v]++;
            }
            continue;
        }
        const uint8_t* p = from.pixels + size_t(from.first + y) * 640 + 8 * column;
        for (int x = 0; x < 8; x++) count[p[x] & 15]++;
    }
    int paper = 0;
    for (int v = 1; v < 16; v++)
        if (count[v] > count[paper]) paper = v;
    int ink = paper;
    for (int v = 0; v < 16; v++)
        if (v != paper && count[v] > 0 && (ink == paper || count[v] > count[ink])) ink = v;
    out->ink = uint8_t(ink);
    out->paper = uint8_t(paper);
}

// The value other than the background when the pixels of one or two cells show exactly the
// background and one value more, else -1.
static int single_ink(uint8_t any_ink, uint8_t all_ink, uint8_t ink_or, uint8_t ink_and) {
    if (!any_ink || all_ink == 0xFF || ink_or != ink_and) return -1;
    return ink_or;
}

// Colours and video of a cell whose ink bitmap matched, normal or complemented.
static void set_colours(reader_cell* out, bool inverse, int ink, uint8_t background) {
    out->inverse = inverse;
    out->ink = inverse ? background : uint8_t(ink);
    out->paper = inverse ? uint8_t(ink) : background;
}

// A cell of one 8-pixel-wide font (the table of its height), or an unknown cell.
template <size_t W>
static void read_narrow(const cell_pixels& cell, const glyph_table<W>& table, uint8_t background,
                        reader_cell* out) {
    if (!cell.any_ink || (cell.all_ink == 0xFF && cell.ink_or == cell.ink_and)) {
        uint8_t v = cell.any_ink ? cell.ink_or : background;  // the one value it shows
        *out = {' ', ' ', background, v, READER_NARROW, v != background};
        return;
    }
    int ink = single_ink(cell.any_ink, cell.all_ink, cell.ink_or, cell.ink_and);
    std::array<uint64_t, W> k = key_of<W>(cell.bits);
    int normal = -1, inverse = -1;
    if (ink >= 0) {
        normal = table_find(table, k);
        inverse = table_find(table, complement(k));
    }
    if (normal < 0 && inverse < 0) {
        set_unknown(out);
        return;
    }
    bool use_inverse = normal < 0 || (inverse >= 0 && narrow_rank(inverse) < narrow_rank(normal));
    int code = use_inverse ? inverse : normal;
    *out = {byte2uc[code], uint16_t(code), 0, 0, READER_NARROW, false};
    set_colours(out, use_inverse, ink, background);
}

// Columns c and c + 1 as a kana or kanji; false when they are none.
static bool read_wide(const cell_pixels& left, const cell_pixels& right, reader_cell out[2]) {
    int ink =
        single_ink(uint8_t(left.any_ink | right.any_ink), uint8_t(left.all_ink & right.all_ink),
                   uint8_t(left.ink_or | right.ink_or), uint8_t(left.ink_and & right.ink_and));
    if (ink < 0) return false;
    size_t bit = left_half_bit(left.bits);
    if (!(wide_lefts[bit / 64] >> (bit % 64) & 1)) return false;
    uint8_t bytes[32];
    for (int y = 0; y < 16; y++) {
        bytes[2 * y] = left.bits[y];
        bytes[2 * y + 1] = right.bits[y];
    }
    std::array<uint64_t, 4> k = key_of<4>(bytes);
    bool inverse = false;
    int code = table_find(wide_table, k);
    if (code < 0) {
        code = table_find(wide_table, complement(k));
        inverse = true;
    }
    if (code < 0) return false;
    uint32_t ch = avio_code_uc(uint16_t(code));
    out[0] = {ch, uint16_t(code), 0, 0, READER_WIDE_LEFT, false};
    set_colours(&out[0], inverse, ink, AVIO_TEXT_BACKGROUND);
    out[1] = out[0];
    out[1].kind = READER_WIDE_RIGHT;
    return true;
}

// ---- the screen --------------------------------------------------------------------------------

// Reads the cells of text row `row` from column `from` on, as the reading of the whole row goes
// from there, and returns the column it stopped at: the end of the row, or the first column past
// `until` where the reading in out, from before, also starts a character, since from there on
// that reading stands.
static int read_text_cells(const row_source& source, int from, int until, reader_cell* out) {
    cell_pixels cells[AVIO_COLUMNS];
    int have = from;  // cells[from .. have - 1] are gathered
    int c = from;
    while (c < AVIO_COLUMNS) {
        if (c > until && out[c].kind != READER_WIDE_RIGHT) break;
        int need = std::min(c + 2, int(AVIO_COLUMNS));
        if (need > have) {
            // A few columns ahead at once, as a change seldom reaches far.
            int to = std::min(std::max(need, until + 2), int(AVIO_COLUMNS));
            if (source.words)
                gather_cells_words(source.words, AVIO_CELL_LINES, AVIO_TEXT_BACKGROUND, cells, have,
                                   to);
            else
                gather_cells(source.pixels, source.first, AVIO_CELL_LINES, AVIO_TEXT_BACKGROUND,
                             cells, have, to);
            have = to;
        }
        if (c + 1 < AVIO_COLUMNS && read_wide(cells[c], cells[c + 1], &out[c])) {
            c += 2;
            continue;
        }
        read_narrow(cells[c], font16_table, AVIO_TEXT_BACKGROUND, &out[c]);
        if (out[c].kind == READER_UNKNOWN) colour_unknown(source, AVIO_CELL_LINES, c, &out[c]);
        c++;
    }
    return c;
}

// The status line's places first .. last; each is read by itself.
static void read_status_places(const uint8_t* pixels, int first, int last, reader_cell* out) {
    cell_pixels cells[AVIO_COLUMNS];
    gather_cells(pixels, AVIO_STATUS_FIRST_LINE, AVIO_STATUS_LINES, AVIO_STATUS_BACKGROUND, cells,
                 first, last + 1);
    for (int c = first; c <= last; c++) {
        read_narrow(cells[c], font8_table, AVIO_STATUS_BACKGROUND, &out[c]);
        if (out[c].kind == READER_UNKNOWN)
            colour_unknown({pixels, nullptr, AVIO_STATUS_FIRST_LINE}, AVIO_STATUS_LINES, c,
                           &out[c]);
    }
}

// Whether the picture has all of the row's scan lines; where it has not, the row is unknown.
static bool row_shown(int lines, int row, reader_cell* out) {
    int end = row == AVIO_TEXT_ROWS ? AVIO_STATUS_FIRST_LINE + AVIO_STATUS_LINES
                                    : AVIO_CELL_LINES * (row + 1);
    if (end <= lines) return true;
    for (int c = 0; c < AVIO_COLUMNS; c++) set_unknown(&out[c]);
    return false;
}

void reader_read_row(const uint8_t* pixels, int lines, int row, reader_cell* out) {
    if (!tables_built) build_tables();
    if (!row_shown(lines, row, out)) return;
    if (row == AVIO_TEXT_ROWS)
        read_status_places(pixels, 0, AVIO_COLUMNS - 1, out);
    else
        read_text_cells({pixels, nullptr, AVIO_CELL_LINES * row}, 0, AVIO_COLUMNS, out);
}

void reader_read_text_row_words(const uint32_t* words, reader_cell* out) {
    if (!tables_built) build_tables();
    read_text_cells({nullptr, words, 0}, 0, AVIO_COLUMNS, out);
}

// The columns to read again of a text row whose reading in out changed in first .. last: the
// character before the change too, which may have been the left half of a pair that the change
// has made or unmade; it starts where the reading before started it.
static int reread_from(int first_column, const reader_cell* out) {
    int from = std::max(first_column - 1, 0);
    if (from > 0 && out[from].kind == READER_WIDE_RIGHT) from--;
    return from;
}

void reader_reread_text_row_words(const uint32_t* words, int first_column, int last_column,
                                  reader_cell* out, int* first_read, int* last_read) {
    if (!tables_built) build_tables();
    *first_read = reread_from(first_column, out);
    *last_read = read_text_cells({nullptr, words, 0}, *first_read, last_column, out) - 1;
}

void reader_reread_row(const uint8_t* pixels, int lines, int row, int first_column, int last_column,
                       reader_cell* out, int* first_read, int* last_read) {
    if (!tables_built) build_tables();
    *first_read = 0, *last_read = AVIO_COLUMNS - 1;
    if (!row_shown(lines, row, out)) return;
    if (row == AVIO_TEXT_ROWS) {
        read_status_places(pixels, first_column, last_column, out);
        *first_read = first_column, *last_read = last_column;
        return;
    }
    *first_read = reread_from(first_column, out);
    *last_read =
        read_text_cells({pixels, nullptr, AVIO_CELL_LINES * row}, *first_read, last_column, out) -
        1;
}

void reader_read_pixels(const uint8_t* pixels, int lines, reader_screen* out) {
    for (int r = 0; r < AVIO_TEXT_ROWS; r++) reader_read_row(pixels, lines, r, out->text[r]);
    reader_read_row(pixels, lines, AVIO_TEXT_ROWS, out->status);
}

void reader_read(reader_screen* out) {
    shown.resize(size_t(640) * MAX_LINES);
    int lines = vga_snapshot(shown.data());
    reader_read_pixels(shown.data(), lines, out);
}

// ---- the text dump -----------------------------------------------------------------------------

static void append_characters(std::string* s, const reader_cell* cells) {
    for (int c = 0; c < AVIO_COLUMNS; c++) {
        if (cells[c].kind == READER_WIDE_RIGHT) continue;
        utf8_append(s, cells[c].kind == READER_UNKNOWN ? uint32_t('?') : cells[c].ch);
    }
    s->push_back('\n');
}

static void append_marks(std::string* s, const reader_cell* cells) {
    for (int c = 0; c < AVIO_COLUMNS; c++) s->push_back(cells[c].inverse ? '#' : '.');
    s->push_back('\n');
}

void reader_text(const reader_screen& s, std::string* utf8) {
    utf8->clear();
    for (const auto& row : s.text) append_characters(utf8, row);
    append_characters(utf8, s.status);
    for (const auto& row : s.text) append_marks(utf8, row);
    append_marks(utf8, s.status);
}
