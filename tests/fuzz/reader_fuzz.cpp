// reader_fuzz.cpp - libFuzzer target: the screen reader on pictures made from any bytes.
//
// The input: a header of five bytes (the picture's number of lines; the row, first column and
// width of a change; how many of the drawing commands make the first picture), then commands of
// four bytes that draw font glyphs, kana and kanji, halves of them, blank and coloured cells,
// overprints and single pixels, in any colours and both videos, anywhere; or (flag RAW) the bytes
// themselves as pixel values, two to a byte.  The picture is a heap buffer of exactly 640 pixels a
// line, so that a read outside it is seen by the address sanitizer.
//
// Every place of the reading is held to the picture:
// - a row the picture lacks any line of is unknown throughout;
// - a narrow cell or a kana or kanji draws, in its ink and paper and with its code's glyph, the
//   very pixels the picture has there, and its video agrees with its colours;
// - a wide character is whole: a left half and, right after it, a right half with the same
//   character, code, colours and video; never on the status line or at its end;
// - where a character starts, the two cells there read as a kana or kanji when their pixels are
//   one, else the cell as a narrow glyph when it is one (blank cells always are), else unknown,
//   with the two most common pixel values as its colours;
// - the text dump has one character per cell (a wide one once, an unknown one as '?') and one
//   mark per cell.
// Then the change: the rest of the commands are drawn into a copy, of which only the chosen
// columns of the chosen row are taken into the picture; reading the row again from its reading
// before, told which columns changed, gives what reading the whole row gives, and leaves the cells
// outside the columns it says it read as they were.  A text row that the picture has whole reads
// from its display memory (the VGA's words of its pixels) as from its pixels, whole and again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "avio_screen.h"
#include "avio_tables.h"
#include "machine.h"
#include "reader.h"

enum : int {
    WIDTH = 640,
    MAX_LINES = 480,
    HEADER = 5,
    COMMAND = 4,
    STATUS_ROW = AVIO_TEXT_ROWS,  // the status line, as the row functions number it
    TABLE_CODES = AVIO_JOYO_COUNT + AVIO_KANA_COUNT + AVIO_EXTRA_COUNT
};
enum : uint8_t { RAW = 8 };

// The pixel work of drawing and of checking a reading is not what the fuzzer should steer by (the
// reader's own branches are), and instrumented it would cost most of the time of a run.
#if defined(__clang__)
#define PIXEL_WORK __attribute__((no_sanitize("coverage")))
#else
#define PIXEL_WORK  // gcc builds have no coverage to leave out
#endif

// ---- glyphs -------------------------------------------------------------------------------------

static std::set<std::array<uint8_t, 16>> font16;  // the 8 x 16 font's bitmaps, 1 = ink
static std::set<std::array<uint8_t, 8>> font8;    // the 8 x 8 font's
// The ink of the JIS X 0208 glyphs that read as wide characters, left byte then right: all but
// those whose two halves are both glyphs of the 8 x 16 font, which read as those.
static std::set<std::array<uint8_t, 32>> wide;

static uint16_t wide_code(unsigned i) {
    i %= TABLE_CODES;
    if (i < AVIO_JOYO_COUNT) return uint16_t(i);
    i -= AVIO_JOYO_COUNT;
    return i < AVIO_KANA_COUNT ? uint16_t(AVIO_KANA_BASE + i)
                               : uint16_t(AVIO_EXTRA_BASE + i - AVIO_KANA_COUNT);
}

// The ink bitmap of a character of JIS X 0208 (the tables store it negative).
static std::array<uint8_t, 32> wide_ink(uint16_t code) {
    const uint8_t* g = avio_code_glyph(code);
    std::array<uint8_t, 32> k;
    for (int i = 0; i < 32; i++) k[i] = uint8_t(~g[i]);
    return k;
}

static void build_sets(void) {
    for (int c = 0; c < 256; c++) {
        std::array<uint8_t, 16> k16;
        std::memcpy(k16.data(), romfont_8x16 + 16 * c, 16);
        font16.insert(k16);
        std::array<uint8_t, 8> k8;
        std::memcpy(k8.data(), romfont_8x8 + 8 * c, 8);
        font8.insert(k8);
    }
    for (int i = 0; i < TABLE_CODES; i++) {
        std::array<uint8_t, 32> k = wide_ink(wide_code(i));
        std::array<uint8_t, 16> left, right;
        for (int y = 0; y < 16; y++) left[y] = k[2 * y], right[y] = k[2 * y + 1];
        if (!font16.count(left) || !font16.count(right)) wide.insert(k);
    }
}

template <size_t N>
static std::array<uint8_t, N> complement(std::array<uint8_t, N> k) {
    for (uint8_t& b : k) b = uint8_t(~b);
    return k;
}

// ---- the picture --------------------------------------------------------------------------------

struct picture {
    std::unique_ptr<uint8_t[]> buffer;  // exactly 640 * lines pixel values
    uint8_t* px;                        // its first pixel
    int lines;
    PIXEL_WORK uint8_t& at(int x, int y) { return px[size_t(y) * WIDTH + x]; }
    PIXEL_WORK uint8_t get(int x, int y) const { return px[size_t(y) * WIDTH + x] & 15; }
};

PIXEL_WORK static int row_top(int row) {
    return row == STATUS_ROW ? AVIO_STATUS_FIRST_LINE : 16 * row;
}
PIXEL_WORK static int row_height(int row) { return row == STATUS_ROW ? AVIO_STATUS_LINES : 16; }
PIXEL_WORK static uint8_t background(int row) {
    return row == STATUS_ROW ? AVIO_STATUS_BACKGROUND : AVIO_TEXT_BACKGROUND;
}

// Rows of bytes (bit 7 leftmost) at pixel (x, y): set bits in ink, clear ones in paper, or left
// as they are when paper is negative.  What falls outside the picture is not drawn.
PIXEL_WORK static void paint(picture* p, int x, int y, const uint8_t* bits, int width, int height,
                             int ink, int paper) {
    for (int r = 0; r < height && y + r < p->lines; r++)
        for (int b = 0; b < 8 * width && x + b < WIDTH; b++) {
            bool on = bits[r * width + b / 8] & (0x80 >> (b % 8));
            if (on)
                p->at(x + b, y + r) = uint8_t(ink);
            else if (paper >= 0)
                p->at(x + b, y + r) = uint8_t(paper);
        }
}

static void paint_font(picture* p, uint8_t code, int column, int row, bool inverse, int ink,
                       int paper) {
    const uint8_t* glyph =
        row == STATUS_ROW ? romfont_8x8 + 8 * code : romfont_8x16 + 16 * size_t(code);
    uint8_t bits[16];
    for (int r = 0; r < row_height(row); r++) bits[r] = inverse ? uint8_t(~glyph[r]) : glyph[r];
    paint(p, 8 * column, row_top(row), bits, 1, row_height(row), ink, paper);
}

// A kana or kanji, or (half 0 or 1) one half of it in one cell.
static void paint_wide(picture* p, uint16_t code, int column, int row, bool inverse, int ink,
                       int half = -1) {
    std::array<uint8_t, 32> k = wide_ink(code);
    if (inverse) k = complement(k);
    if (half < 0) {
        paint(p, 8 * column, 16 * row, k.data(), 2, 16, ink, AVIO_TEXT_BACKGROUND);
        return;
    }
    uint8_t bits[16];
    for (int r = 0; r < 16; r++) bits[r] = k[2 * r + half];
    paint(p, 8 * column, 16 * row, bits, 1, 16, ink, AVIO_TEXT_BACKGROUND);
}

static void paint_command(picture* p, const uint8_t* c) {
    uint8_t op = c[0], a = c[1], b = c[2], d = c[3];
    int value = op >> 4, column = b % AVIO_COLUMNS;
    bool inverse = op & 8;
    switch (op & 7) {
    case 0: paint_font(p, a, column, d % AVIO_TEXT_ROWS, inverse, value, 0); break;
    case 1:
        paint_wide(p, wide_code(a | value << 8), column, d % AVIO_TEXT_ROWS, inverse, d / 25);
        break;
    case 2: paint_font(p, a, column, STATUS_ROW, inverse, value, AVIO_STATUS_BACKGROUND); break;
    case 3:
        paint_wide(p, wide_code(a | value << 8), column, d % AVIO_TEXT_ROWS, inverse, 2,
                   d / 25 % 2);
        break;
    case 4: {  // a cell of one value
        static const uint8_t full[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        int row = d % (AVIO_TEXT_ROWS + 1);
        paint(p, 8 * column, row_top(row), full, 1, row_height(row), value, value);
        break;
    }
    case 5:
        if (p->lines) {
            size_t at = (a | b << 8 | d << 16) % (size_t(WIDTH) * p->lines);
            p->px[at] = uint8_t(value);
        }
        break;
    case 6: paint_font(p, a, column, d % AVIO_TEXT_ROWS, false, value, d >> 4); break;
    default: paint_font(p, a, column, d % (AVIO_TEXT_ROWS + 1), inverse, value, -1); break;
    }
}

// The set-up screen: the text area in 0, the status line's margin and band in 3.
PIXEL_WORK static picture blank_picture(int lines) {
    picture p = {std::unique_ptr<uint8_t[]>(new uint8_t[size_t(WIDTH) * lines]), nullptr, lines};
    p.px = p.buffer.get();
    for (int y = 0; y < lines; y++)
        std::memset(&p.at(0, y), y >= AVIO_STATUS_MARGIN_LINE ? 3 : 0, WIDTH);
    return p;
}

// The bytes as pixel values, two to a byte (low nibble first), repeated over the whole picture.
PIXEL_WORK static void paint_raw(picture* p, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    size_t pixels = size_t(WIDTH) * p->lines;
    for (size_t i = 0; i < pixels; i++) {
        uint8_t b = bytes[(i / 2) % n];
        p->px[i] = i % 2 ? b >> 4 : b & 15;
    }
}

// ---- what a place of the picture can read as ----------------------------------------------------

// A cell's pixels: the values other than the background that it shows (as a bit set), whether
// it shows the background, the bitmap of the pixels that differ from the background and how many
// pixels show each value.  Taken once for every cell of a row.
struct look {
    unsigned values;   // bit v: some pixel is v, v not the background
    bool any_bg;       // some pixel is the background
    uint8_t bits[16];  // per line, 1 = not the background
    int count[16];     // pixels of each value
};

PIXEL_WORK static void look_at(const picture& p, int row, look looks[AVIO_COLUMNS]) {
    uint8_t bg = background(row);
    for (int c = 0; c < AVIO_COLUMNS; c++) {
        look& l = looks[c];
        l = {};
        for (int y = 0; y < row_height(row); y++) {
            const uint8_t* px = p.px + size_t(row_top(row) + y) * WIDTH + 8 * c;
            uint8_t byte = 0;
            for (int x = 0; x < 8; x++) {
                uint8_t v = px[x] & 15;
                l.count[v]++;
                if (v == bg) {
                    l.any_bg = true;
                } else {
                    l.values |= 1u << v;
                    byte |= uint8_t(0x80 >> x);
                }
            }
            l.bits[y] = byte;
        }
    }
}

PIXEL_WORK static bool one_value(unsigned values) { return values && !(values & (values - 1)); }

// Whether a cell reads as a font glyph: blank (one value), or the background and one value more
// drawing a glyph of the font or its negative.
PIXEL_WORK static bool narrow_glyph(const look& l, bool status) {
    if (!l.values || (!l.any_bg && one_value(l.values))) return true;
    if (!l.any_bg || !one_value(l.values)) return false;
    if (status) {
        std::array<uint8_t, 8> k;
        std::memcpy(k.data(), l.bits, 8);
        return font8.count(k) || font8.count(complement(k));
    }
    std::array<uint8_t, 16> k;
    std::memcpy(k.data(), l.bits, 16);
    return font16.count(k) || font16.count(complement(k));
}

// Whether two cells of a text row side by side show a kana or kanji, in either video.
PIXEL_WORK static bool wide_glyph(const look& left, const look& right) {
    if (!(left.any_bg || right.any_bg) || !one_value(left.values | right.values)) return false;
    std::array<uint8_t, 32> k;
    for (int y = 0; y < 16; y++) k[2 * y] = left.bits[y], k[2 * y + 1] = right.bits[y];
    return wide.count(k) || wide.count(complement(k));
}

// ---- the checks ---------------------------------------------------------------------------------

static bool same(const reader_cell& a, const reader_cell& b) {
    return a.ch == b.ch && a.code == b.code && a.ink == b.ink && a.paper == b.paper &&
           a.kind == b.kind && a.inverse == b.inverse;
}

static bool row_in(const picture& p, int row) { return row_top(row) + row_height(row) <= p.lines; }

// The cell's colours for its video: normal ink on the background, or (inverse) the background's
// value as the ink on another paper.
static bool colours_fit(const reader_cell& cell, uint8_t bg) {
    if (cell.ink > 15 || cell.paper > 15) return false;
    return cell.inverse ? cell.ink == bg && cell.paper != bg : cell.paper == bg;
}

// Whether cells from column c draw `bits` (rows of `width` bytes) in the cell's ink and paper.
PIXEL_WORK static bool draws(const picture& p, int row, int c, const uint8_t* bits, int width,
                             const reader_cell& cell) {
    for (int y = 0; y < row_height(row); y++) {
        const uint8_t* px = p.px + size_t(row_top(row) + y) * WIDTH + 8 * c;
        for (int x = 0; x < 8 * width; x++) {
            bool on = bits[y * width + x / 8] & (0x80 >> (x % 8));
            if ((px[x] & 15) != (on ? cell.ink : cell.paper)) return false;
        }
    }
    return true;
}

// An unknown cell's colours: the most common pixel value as paper (the lowest of a tie), the next
// most common as ink, or the paper again when the cell shows one value.
PIXEL_WORK static bool unknown_colours_fit(const look& l, const reader_cell& cell) {
    if (cell.paper > 15 || cell.ink > 15) return false;
    const int* count = l.count;
    for (int v = 0; v < 16; v++) {
        if (count[v] > count[cell.paper] || (count[v] == count[cell.paper] && v < cell.paper))
            return false;
        if (v != cell.paper && cell.ink == cell.paper && count[v] > 0) return false;
        if (v != cell.paper && cell.ink != cell.paper && count[v] > count[cell.ink]) return false;
    }
    return cell.ink == cell.paper || count[cell.ink] > 0;
}

static void check_row(const picture& p, int row, const reader_cell* cells) {
    const reader_cell unknown = {0, 0, 0, 0, READER_UNKNOWN, false};
    if (!row_in(p, row)) {
        for (int c = 0; c < AVIO_COLUMNS; c++)
            if (!same(cells[c], unknown)) std::abort();
        return;
    }
    uint8_t bg = background(row);
    look looks[AVIO_COLUMNS];
    look_at(p, row, looks);
    for (int c = 0; c < AVIO_COLUMNS; c++) {
        const reader_cell& cell = cells[c];
        bool can_pair = row != STATUS_ROW && c + 1 < AVIO_COLUMNS;
        switch (cell.kind) {
        case READER_WIDE_LEFT: {
            if (!can_pair || !same(cells[c + 1], [&] {
                    reader_cell r = cell;
                    r.kind = READER_WIDE_RIGHT;
                    return r;
                }()))
                std::abort();
            // A character of its group of lookalikes reads as the group's preferred one.
            if (!avio_code_glyph(cell.code) || avio_code_shown_as(cell.code) != cell.code)
                std::abort();
            if (cell.ch != avio_code_uc(cell.code)) std::abort();
            // In inverse video the ink is drawn in the background's value, the cell's ink: the
            // glyph's bitmap draws in the cell's colours in either video.
            if (!colours_fit(cell, bg) || !draws(p, row, c, wide_ink(cell.code).data(), 2, cell))
                std::abort();
            c++;  // the right half is the same character
            break;
        }
        case READER_NARROW: {
            if (cell.code > 255 || cell.ch == 0) std::abort();
            if (cell.code >= 0x20 && cell.code <= 0x7E && cell.ch != cell.code) std::abort();
            if (can_pair && wide_glyph(looks[c], looks[c + 1]))
                std::abort();  // a pair is tried first
            if (!colours_fit(cell, bg)) std::abort();
            const uint8_t* glyph =
                row == STATUS_ROW ? romfont_8x8 + 8 * cell.code : romfont_8x16 + 16 * cell.code;
            if (!draws(p, row, c, glyph, 1, cell)) std::abort();
            break;
        }
        case READER_UNKNOWN:
            if (cell.ch != 0 || cell.code != 0 || cell.inverse) std::abort();
            if (can_pair && wide_glyph(looks[c], looks[c + 1])) std::abort();
            if (narrow_glyph(looks[c], row == STATUS_ROW)) std::abort();
            if (!unknown_colours_fit(looks[c], cell)) std::abort();
            break;
        default: std::abort();  // a right half without its left half, or no kind at all
        }
    }
}

// The next code point of UTF-8 text at *at, or -1 for a broken sequence.
static long next_code_point(const std::string& s, size_t* at) {
    unsigned char b = static_cast<unsigned char>(s[*at]);
    int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0 || *at + more >= s.size()) return -1;
    long c = more == 0 ? b : b & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
        unsigned char t = static_cast<unsigned char>(s[*at + i]);
        if ((t & 0xC0) != 0x80) return -1;
        c = c << 6 | (t & 0x3F);
    }
    *at += 1 + more;
    return c;
}

static void check_text(const reader_screen& s) {
    std::string text;
    reader_text(s, &text);
    size_t at = 0;
    for (int row = 0; row <= STATUS_ROW; row++) {
        const reader_cell* cells = row == STATUS_ROW ? s.status : s.text[row];
        for (int c = 0; c < AVIO_COLUMNS; c++) {
            if (cells[c].kind == READER_WIDE_RIGHT) continue;
            if (at >= text.size()) std::abort();
            long want = cells[c].kind == READER_UNKNOWN ? '?' : long(cells[c].ch);
            if (next_code_point(text, &at) != want) std::abort();
        }
        if (at >= text.size() || text[at++] != '\n') std::abort();
    }
    for (int row = 0; row <= STATUS_ROW; row++) {
        const reader_cell* cells = row == STATUS_ROW ? s.status : s.text[row];
        for (int c = 0; c < AVIO_COLUMNS; c++)
            if (at >= text.size() || text[at++] != (cells[c].inverse ? '#' : '.')) std::abort();
        if (at >= text.size() || text[at++] != '\n') std::abort();
    }
    if (at != text.size()) std::abort();
}

// Text row `row` of the picture as the VGA holds it: 16 lines of 80 words, each the four planes'
// bytes of eight pixels, plane 0 in the low byte, bit 7 the leftmost pixel.
PIXEL_WORK static void row_words(picture& p, int row, uint32_t words[16 * 80]) {
    std::memset(words, 0, sizeof(uint32_t) * 16 * 80);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < WIDTH; x++) {
            uint8_t v = p.at(x, row_top(row) + y) & 15;
            for (int k = 0; k < 4; k++)
                if (v >> k & 1) words[80 * y + x / 8] |= uint32_t(0x80 >> (x % 8)) << (8 * k);
        }
}

// ---- the target ---------------------------------------------------------------------------------

static int lines_of(uint8_t selector, uint8_t spare) {
    switch (selector & 7) {
    case 4: return MAX_LINES;
    case 5: return AVIO_PAGE_LINES - 1;  // the status line's last line missing
    case 6: return AVIO_STATUS_MARGIN_LINE;
    case 7: return spare * 2 % (MAX_LINES + 1);
    default: return AVIO_PAGE_LINES;
    }
}

// Once, before the first input (libFuzzer and the seeds' driver both call it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    build_sets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t h[HEADER] = {};
    if (size) std::memcpy(h, data, std::min<size_t>(size, HEADER));
    const uint8_t* body = data + std::min<size_t>(size, HEADER);
    size_t body_size = size > HEADER ? size - HEADER : 0;
    int lines = lines_of(h[0], h[1]);
    int row = h[1] % (AVIO_TEXT_ROWS + 1);
    int first = h[2] % AVIO_COLUMNS;
    int last = first + h[3] % (AVIO_COLUMNS - first);

    // The first picture, and in `changed` what the change draws everywhere.
    picture p = blank_picture(lines), changed = blank_picture(lines);
    if (h[0] & RAW) {
        size_t half = body_size / 2;
        paint_raw(&p, body, half);
        std::memcpy(changed.px, p.px, size_t(WIDTH) * lines);
        paint_raw(&changed, body + half, body_size - half);
    } else {
        size_t commands = body_size / COMMAND, before = std::min<size_t>(h[4], commands);
        for (size_t i = 0; i < before; i++) paint_command(&p, body + COMMAND * i);
        std::memcpy(changed.px, p.px, size_t(WIDTH) * lines);
        for (size_t i = before; i < commands; i++) paint_command(&changed, body + COMMAND * i);
    }

    std::unique_ptr<reader_screen> s(new reader_screen);
    reader_read_pixels(p.px, lines, s.get());
    for (int r = 0; r < AVIO_TEXT_ROWS; r++) check_row(p, r, s->text[r]);
    check_row(p, STATUS_ROW, s->status);
    check_text(*s);
    static uint32_t words[16 * 80];
    for (int r = 0; r < AVIO_TEXT_ROWS; r++) {
        if (!row_in(p, r)) continue;
        row_words(p, r, words);
        reader_cell from_words[AVIO_COLUMNS];
        reader_read_text_row_words(words, from_words);
        for (int c = 0; c < AVIO_COLUMNS; c++)
            if (!same(from_words[c], s->text[r][c])) std::abort();
    }

    // Only the changed columns of the row take the change.
    for (int y = row_top(row); y < row_top(row) + row_height(row) && y < lines; y++)
        std::memcpy(&p.at(8 * first, y), &changed.at(8 * first, y), size_t(8) * (last - first + 1));
    reader_cell before[AVIO_COLUMNS], again[AVIO_COLUMNS], whole[AVIO_COLUMNS];
    std::memcpy(before, row == STATUS_ROW ? s->status : s->text[row], sizeof before);
    std::memcpy(again, before, sizeof again);
    int from = -1, to = -1;
    reader_reread_row(p.px, lines, row, first, last, again, &from, &to);
    reader_read_row(p.px, lines, row, whole);
    check_row(p, row, whole);
    if (from < 0 || to >= AVIO_COLUMNS || from > to) std::abort();
    for (int c = 0; c < AVIO_COLUMNS; c++) {
        if (!same(again[c], whole[c])) std::abort();  // as a reading of the whole row
        if ((c < from || c > to) && !same(before[c], whole[c])) std::abort();  // not read again
    }
    if (row_in(p, row)) {
        if (from > first || to < last) std::abort();  // the changed columns are read again
        if (whole[from].kind == READER_WIDE_RIGHT) std::abort();  // whole characters
        if (to + 1 < AVIO_COLUMNS && whole[to + 1].kind == READER_WIDE_RIGHT) std::abort();
    }
    if (row != STATUS_ROW && row_in(p, row)) {
        row_words(p, row, words);
        std::memcpy(again, before, sizeof again);
        int words_from = -1, words_to = -1;
        reader_reread_text_row_words(words, first, last, again, &words_from, &words_to);
        if (words_from != from || words_to != to) std::abort();
        for (int c = 0; c < AVIO_COLUMNS; c++)
            if (!same(again[c], whole[c])) std::abort();
    }
    return 0;
}
