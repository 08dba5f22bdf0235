// VGA640 - the library's screen: mode 12h cut to 409 shown scan lines, two pages, the page flip,
// the wait for retrace, the colours and the BIOS fonts.
//
// State: which page is drawn on (avio_visualpage), the colours found at set-up, the font
// pointers, the inverse-video switch, and the switch that turns drawing off: a test harness that
// holds a program only to its own state (its text, not its picture) sets avio_nodraw, and then the
// routines that draw, clear, move or flip return at once, leaving display memory and the shown
// page as they were; no program sets it.
//
// Hardware invariant: between calls the Sequencer map mask is 0Fh and the Graphics Controller is
// in write mode 0.  Every routine that changes either sets it back before it returns.
#include <algorithm>
#include <cstring>

#include "avio_internal.h"

enum : uint16_t {
    SEQ_INDEX = 0x3C4,      // Sequencer index; data at 3C5h
    GC_INDEX = 0x3CE,       // Graphics Controller index; data at 3CFh
    CRTC_INDEX = 0x3D4,     // CRT controller index
    CRTC_DATA = 0x3D5,      // CRT controller data
    INPUT_STATUS_1 = 0x3DA  // bit 3: vertical retrace
};
enum : uint8_t {
    SEQ_MAP_MASK = 0x02,
    GC_MODE = 0x05,
    CRTC_START_HI = 0x0C,
    CRTC_START_LO = 0x0D,
    CRTC_VRETRACE_START = 0x10,
    CRTC_VRETRACE_END = 0x11,
    CRTC_VDISPLAY_END = 0x12,
    STATUS_VRETRACE = 0x08
};

far_ptr<uint8_t> avio_vidmem = MK_FP(0xA000, 0x0000);  // display memory, never changed
uint16_t avio_visualpage;                              // drawing page offset: 0 or 32,720
NEAR_ARRAY(uint8_t, avio_palette_buf, 17);             // palette registers 0..15, overscan
uint8_t avio_pal_colors[17 * 3];                       // DAC colours of those 17 entries
far_ptr<uint8_t> avio_font8x8ptr;                      // BIOS 8 x 8 font
far_ptr<uint8_t> avio_font8x16ptr;                     // BIOS 8 x 16 font
uint8_t TINV;                                          // inverse video when nonzero
uint8_t avio_nodraw;  // nonzero: nothing is drawn, moved or flipped (a harness's switch)

// The library's colours, set at start-up: pixel value, red, green, blue (6 bits each).  The red
// of pixel value 8 is written as 64, which the DAC keeps as 0: drawn over pixel value 4 it
// makes 12, the standard light red.
// clang-format off
static const uint8_t library_colours[6][4] = {
    {0, 0, 0, 24},     // text-area background, dark blue
    {1, 0, 0, 0},      // black; the border
    {2, 63, 63, 63},   // white; the editor's text
    {3, 12, 12, 24},   // status-line background
    {4, 62, 48, 28},   // status-line text and the logo
    {8, 0x40, 12, 24}  // shows as (0, 12, 24)
};
// clang-format on

static void set_map_mask(uint8_t planes) {
    outport(SEQ_INDEX, uint16_t(planes << 8 | SEQ_MAP_MASK));
}

// Graphics Controller write mode: 0 stores the processor's byte in the planes of the map mask, 1
// stores the latches, which the last read filled: a copy of all four planes in one step.
static void write_mode(uint8_t mode) { outport(GC_INDEX, uint16_t(mode << 8 | GC_MODE)); }

// Display memory from offset from to offset to, n bytes ascending (REP MOVSB): in write mode 1 a
// copy of all four planes.
static void vidmem_move(uint16_t from, uint16_t to, uint16_t n) {
    uint16_t seg = FP_SEG(avio_vidmem), base = FP_OFF(avio_vidmem);
    movedata(seg, uint16_t(base + from), seg, uint16_t(base + to), n);
}

static void video_bios(uint16_t ax, uint16_t bx) {
    union REGS r = {};
    r.x.ax = ax;
    r.x.bx = bx;
    int86(0x10, &r, &r);
}

static void set_dac(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
    union REGS r = {};
    r.x.ax = 0x1010;
    r.x.bx = entry;
    r.h.dh = red;
    r.h.ch = green;
    r.h.cl = blue;
    int86(0x10, &r, &r);
}

static far_ptr<uint8_t> font_pointer(uint8_t which) {
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    r.x.ax = 0x1130;
    r.h.bh = which;
    int86x(0x10, &r, &r, &s);
    return MK_FP(s.es, r.x.bp);
}

// ---- detection and mode ------------------------------------------------------------------------

// 1 when the video BIOS answers the display combination call (AL = 1Ah), else 0.
uint8_t avio_hasvga(void) {
    union REGS r = {};
    r.x.ax = 0x1A00;
    int86(0x10, &r, &r);
    return r.h.al == 0x1A;
}

// flag nonzero: mode 12h with 409 shown scan lines, the fonts, the library's colours, both pages
// cleared with cleared status lines, page 0 shown and page 1 (32,720) the drawing page.
// flag 0: colours written back, display memory cleared, text mode 03h.  Returns 1 without a VGA,
// having changed nothing; else 0.
uint8_t avio_setgr(uint8_t flag) {
    if (!avio_hasvga()) return 1;
    if (!flag) {
        avio_video_refresh(1);
        avio_pal(0);
    }
    video_bios(flag ? 0x0012 : 0x0003, 0);
    if (!flag) return 0;
    avio_video_refresh(1);
    avio_get8x16ptr();
    avio_get8x8ptr();
    avio_visualpage = 0;
    avio_pal(1);
    // Display end 198h (409 lines shown) and retrace from 1C7h to 1C9h; bit 8 of both comes from
    // mode 12h's overflow register, and A9h keeps registers 0-7 write-protected.
    outportb(CRTC_INDEX, CRTC_VDISPLAY_END);
    outportb(CRTC_DATA, 0x98);
    outportb(CRTC_INDEX, CRTC_VRETRACE_END);
    outportb(CRTC_DATA, 0xA9);
    outportb(CRTC_INDEX, CRTC_VRETRACE_START);
    outportb(CRTC_DATA, 0xC7);
    avio_clrscr();
    avio_clrstat();
    avio_pageflip();
    avio_clrstat();
    avio_video_refresh(0);
    return 0;
}

// ---- fonts -------------------------------------------------------------------------------------

void avio_get8x16ptr(void) { avio_font8x16ptr = font_pointer(0x06); }
void avio_get8x8ptr(void) { avio_font8x8ptr = font_pointer(0x03); }

// ---- retrace and pages -------------------------------------------------------------------------

// Waits for a retrace under way to end, then returns as the next one begins.
void avio_flyback(void) {
    while (inportb(INPUT_STATUS_1) & STATUS_VRETRACE) {
    }
    while (!(inportb(INPUT_STATUS_1) & STATUS_VRETRACE)) {
    }
}

// At the start of a retrace, shows the drawing page; the other page becomes the drawing page and
// receives a copy of the shown one, all four planes at once through the latches (write mode 1).
void avio_pageflip(void) {
    if (avio_nodraw) return;
    avio_flyback();
    outportb(CRTC_INDEX, CRTC_START_HI);
    outportb(CRTC_DATA, uint8_t(avio_visualpage >> 8));
    outportb(CRTC_INDEX, CRTC_START_LO);
    outportb(CRTC_DATA, uint8_t(avio_visualpage));
    avio_visualpage = uint16_t(AVIO_PAGE_BYTES - avio_visualpage);
    write_mode(1);
    vidmem_move(uint16_t(AVIO_PAGE_BYTES - avio_visualpage), avio_visualpage, AVIO_PAGE_BYTES);
    write_mode(0);
}

// ---- colours -----------------------------------------------------------------------------------

// flag nonzero: reads the palette registers and overscan into avio_palette_buf and their DAC
// colours into avio_pal_colors, then sets the library's colours and a black border.  flag 0:
// clears both pages and writes the saved colours back (the overscan register is left to the
// text-mode set that follows).
void avio_pal(uint8_t flag) {
    if (flag) {
        union REGS r = {};
        struct SREGS s;
        segread(&s);
        far_addr buf = pc_far(avio_palette_buf);
        s.es = buf.seg;
        r.x.ax = 0x1009;
        r.x.dx = buf.off;
        int86x(0x10, &r, &r, &s);
        for (int i = 0; i < 17; i++) {
            r.x.ax = 0x1015;
            r.x.bx = avio_palette_buf[i];
            int86(0x10, &r, &r);
            avio_pal_colors[3 * i] = r.h.dh;
            avio_pal_colors[3 * i + 1] = r.h.ch;
            avio_pal_colors[3 * i + 2] = r.h.cl;
        }
        for (const uint8_t* c : library_colours) set_dac(avio_palette_buf[c[0]], c[1], c[2], c[3]);
        video_bios(0x1001, 0x0100);
    } else {
        avio_clrscr();
        for (int i = 0; i < 17; i++)
            set_dac(avio_palette_buf[i], avio_pal_colors[3 * i], avio_pal_colors[3 * i + 1],
                    avio_pal_colors[3 * i + 2]);
    }
}

// Sets the colour of pixel value v (0..15) at once, on both pages.  v = 16 sets the DAC entry
// the overscan register named at set-up (avio_palette_buf's last byte), as it always has; a v
// past the buffer changes nothing, since it names no colour and guessing one would change a
// colour the caller never asked for.
void avio_modify_color(uint8_t v, uint8_t red, uint8_t green, uint8_t blue) {
    if (v >= sizeof avio_palette_buf) return;
    set_dac(avio_palette_buf[v], red, green, blue);
}

// ---- clearing ----------------------------------------------------------------------------------

// Both pages, status lines included, to pixel value 0.  No retrace wait.
void avio_clrscr(void) {
    set_map_mask(0x0F);
    for (uint16_t o = 0; o < 2 * AVIO_PAGE_BYTES; o++) avio_vidmem[o] = 0;
}

// The drawing page's status line (scan lines 400..408) to pixel value 3: planes 0 and 1 set,
// planes 2 and 3 of the text band cleared.  The margin line keeps its planes 2 and 3, which only
// avio_clrscr writes, with 0.
void avio_clrstat(void) {
    if (avio_nodraw) return;
    uint16_t margin = uint16_t(avio_visualpage + AVIO_STATUS_MARGIN);
    uint16_t band = uint16_t(avio_visualpage + AVIO_STATUS_BAND);
    set_map_mask(0x03);
    for (uint16_t b = 0; b < 80; b++) avio_vidmem[uint16_t(margin + b)] = 0xFF;
    for (uint16_t b = 0; b < 80; b++)
        for (uint16_t line = 0; line < 8; line++)
            avio_vidmem[uint16_t(band + b + 80 * line)] = 0xFF;
    set_map_mask(0x0C);
    for (uint16_t b = 0; b < 80; b++)
        for (uint16_t line = 0; line < 8; line++) avio_vidmem[uint16_t(band + b + 80 * line)] = 0;
    set_map_mask(0x0F);
}

// ---- glyph cells and text ----------------------------------------------------------------------
//
// Offsets are counted in 16 bits, so a position outside the limits (a column past 79 runs on into
// the next scan line, a row past 24 into the status line and the other page) still lands inside
// display memory.

static uint16_t cell_offset(uint8_t column, uint8_t row) {
    return uint16_t(avio_visualpage + row * AVIO_ROW_BYTES + column);
}

// The 32-byte glyph of an internal code.  A value that names no character has no glyph; it is
// drawn as the placeholder, so that no read falls outside the tables.
static const uint8_t* glyph16(uint16_t code) {
    const uint8_t* g = avio_code_glyph(code);
    return g ? g : avio_code_glyph(AVIO_PLACEHOLDER_CODE);
}

// Writes 0 to the 16 bytes of a cell: with the map mask at 0Fh, all four planes.
void avio_clr8(uint8_t column, uint8_t row) {
    if (avio_nodraw) return;
    uint16_t o = cell_offset(column, row);
    for (uint16_t i = 0; i < 16; i++) avio_vidmem[uint16_t(o + 80 * i)] = 0;
}

// The same for the double cell at column and column + 1.
void avio_clr16(uint8_t column, uint8_t row) {
    if (avio_nodraw) return;
    uint16_t o = cell_offset(column, row);
    for (uint16_t i = 0; i < 16; i++) {
        avio_vidmem[uint16_t(o + 80 * i)] = 0;
        avio_vidmem[uint16_t(o + 80 * i + 1)] = 0;
    }
}

// Character ch from the BIOS 8 x 16 font into the cell, in the planes of mask; complemented when
// TINV is nonzero.  The other planes keep their bits.
void avio_put8(uint8_t ch, uint8_t column, uint8_t row, uint8_t mask) {
    if (avio_nodraw) return;
    far_ptr<uint8_t> glyph = avio_font8x16ptr + uint16_t(16 * ch);
    uint16_t o = cell_offset(column, row);
    set_map_mask(mask);
    for (uint16_t i = 0; i < 16; i++) {
        uint8_t b = glyph[i];
        avio_vidmem[uint16_t(o + 80 * i)] = TINV ? uint8_t(~b) : b;
    }
    set_map_mask(0x0F);
}

// Kana or kanji code into the double cell at column, in the planes of mask.  The stored glyphs
// are negatives: they are complemented when TINV is 0 and written as stored when it is not, so
// the ink is drawn as for avio_put8.
void avio_put16(uint16_t code, uint8_t column, uint8_t row, uint8_t mask) {
    if (avio_nodraw) return;
    const uint8_t* glyph = glyph16(code);
    uint16_t o = cell_offset(column, row);
    set_map_mask(mask);
    for (uint16_t i = 0; i < 16; i++) {
        uint8_t left = glyph[2 * i], right = glyph[2 * i + 1];
        avio_vidmem[uint16_t(o + 80 * i)] = TINV ? left : uint8_t(~left);
        avio_vidmem[uint16_t(o + 80 * i + 1)] = TINV ? right : uint8_t(~right);
    }
    set_map_mask(0x0F);
}

// The 8 x 16 font's glyphs in the library's own data, read as fast as the cells are drawn: the font the
// BIOS gives lies in ROM, which nothing can write, so a copy of it, taken when avio_font8x16ptr
// first points there, stays right.  A font elsewhere may change under the pointer: it is read
// where it lies, glyph by glyph.
static uint8_t font16_copy[256 * AVIO_CELL_LINES];  // the ROM font's glyphs
static far_ptr<uint8_t> font16_copied;              // the font pointer font16_copy holds a copy of
static bool font16_have;                            // font16_copy holds one

static const uint8_t* font16(void) {
    if (font16_have && font16_copied == avio_font8x16ptr) return font16_copy;
    // The whole font within ROM (C0000h to the end of the megabyte), its offsets not wrapping.
    uint32_t at = uint32_t(FP_SEG(avio_font8x16ptr)) * 16 + FP_OFF(avio_font8x16ptr);
    if (at < 0xC0000 || at + sizeof font16_copy > 0x100000 ||
        FP_OFF(avio_font8x16ptr) > 0x10000 - sizeof font16_copy)
        return nullptr;
    for (uint16_t i = 0; i < 256 * AVIO_CELL_LINES; i++) font16_copy[i] = avio_font8x16ptr[i];
    font16_copied = avio_font8x16ptr;
    font16_have = true;
    return font16_copy;
}

// One text row's 16 scan lines of 80 bytes, put together in near data before they are written.
NEAR_ARRAY(uint8_t, row_image, AVIO_ROW_BYTES);

// Eight one-cell characters side by side into the row's scan lines from column c: each glyph's
// 16 bytes are a column of the picture, and a scan line takes a byte of each.  Eight glyphs' first
// (and then last) eight lines, one 64-bit word each (byte k line k), turned about as a matrix of
// bytes, give eight scan lines of eight bytes each (byte j glyph j): three rounds that swap
// ever smaller squares of bytes across the diagonal, in place of 128 single bytes.
static void put8_eight(const uint16_t* chars, int c, const uint8_t* font, uint8_t ink) {
    const uint64_t inks = ink * 0x0101010101010101u;
    for (int half = 0; half < 2; half++) {
        uint64_t m[8];
        for (int j = 0; j < 8; j++)
            std::memcpy(&m[j], font + AVIO_CELL_LINES * chars[j] + 8 * half, 8);
        for (int j = 0; j < 4; j++) {
            uint64_t t = ((m[j] >> 32) ^ m[j + 4]) & 0x00000000FFFFFFFFu;
            m[j] ^= t << 32;
            m[j + 4] ^= t;
        }
        for (int j : {0, 1, 4, 5}) {
            uint64_t t = ((m[j] >> 16) ^ m[j + 2]) & 0x0000FFFF0000FFFFu;
            m[j] ^= t << 16;
            m[j + 2] ^= t;
        }
        for (int j : {0, 2, 4, 6}) {
            uint64_t t = ((m[j] >> 8) ^ m[j + 1]) & 0x00FF00FF00FF00FFu;
            m[j] ^= t << 8;
            m[j + 1] ^= t;
        }
        for (int k = 0; k < 8; k++) {
            uint64_t line = m[k] ^ inks;
            std::memcpy(&row_image[AVIO_LINE_BYTES * (8 * half + k) + c], &line, 8);
        }
    }
}

// n glyph words into the cells from column on, as avio_put8 and avio_put16 would draw them one
// after another, but with the map mask set once for all of them: a word below 100h is a character
// byte drawn in one cell, FFFFh draws nothing (that cell keeps what it shows, as the right half
// that the double cell before it covers does), and any other word is an internal code + 100h
// drawn in a double cell.  TINV applies as it does to those routines.  The row's scan lines are
// put together in near data and moved into display memory in runs of the cells drawn, one move
// a scan line, or one for the whole row where every cell of it is drawn.  Cells past column 79
// or rows past 24 are drawn glyph by glyph, as the single routines draw them.
void avio_putcells(const uint16_t* cells, uint8_t n, uint8_t column, uint8_t row, uint8_t mask) {
    if (avio_nodraw) return;
    if (n == 0) return;  // nothing drawn; the map mask stays 0Fh as the routine leaves it
    const uint8_t* font = font16();
    // One past the last cell drawn, or more: a double cell last reaches one past the cells.  Only
    // cells that end past column 79 need each cell looked at; where they end in column 79 only a
    // double cell last reaches past the scan line (the common case, looked at without a loop).
    int end = column + n + 1;
    if (end == AVIO_LINE_BYTES + 1) {
        if (cells[n - 1] == 0xFFFF || cells[n - 1] < 0x100) end--;
    } else if (end > AVIO_LINE_BYTES + 1) {
        end = column;
        for (int i = 0; i < n; i++)
            if (cells[i] != 0xFFFF) end = std::max(end, column + i + (cells[i] < 0x100 ? 1 : 2));
    }
    if (!font || row >= AVIO_TEXT_ROWS || end > AVIO_LINE_BYTES) {
        for (int i = 0; i < n; i++) {
            uint8_t c = uint8_t(column + i);
            if (cells[i] < 0x100)
                avio_put8(uint8_t(cells[i]), c, row, mask);
            else if (cells[i] != 0xFFFF)
                avio_put16(uint16_t(cells[i] - 0x100), c, row, mask);
        }
        return;
    }
    bool drawn[AVIO_LINE_BYTES] = {};
    uint8_t* img = row_image;
    const uint8_t ink8 = TINV ? 0xFF : 0x00, ink16 = TINV ? 0x00 : 0xFF;
    for (int i = 0; i < n;) {
        const int c = column + i;
        const uint16_t v = cells[i];
        if (v < 0x100) {
            // A run of one-cell characters: of one character (the blanks after a line's text),
            // each scan line's bytes all alike; else eight at a time, and the rest one by one.
            int same = i + 1, run = i + 1;
            while (same < n && cells[same] == v) same++;
            if (same - i >= 4) {
                // Eight bytes a store, the last store ending at the run's end (over bytes of the
                // run already written); a run shorter than eight bytes a byte at a time.
                const uint8_t* g = font + AVIO_CELL_LINES * v;
                const int len = same - i;
                for (int k = 0; k < AVIO_CELL_LINES; k++) {
                    uint8_t* line = img + AVIO_LINE_BYTES * k + c;
                    const uint8_t b = uint8_t(g[k] ^ ink8);
                    if (len < 8) {
                        for (int j = 0; j < len; j++) line[j] = b;
                        continue;
                    }
                    const uint64_t eight = b * 0x0101010101010101u;
                    for (int j = 0; j + 8 < len; j += 8) std::memcpy(line + j, &eight, 8);
                    std::memcpy(line + len - 8, &eight, 8);
                }
                std::fill(drawn + c, drawn + c + (same - i), true);
                i = same;
                continue;
            }
            while (run < n && cells[run] < 0x100) run++;
            std::fill(drawn + c, drawn + c + (run - i), true);
            for (; i + 8 <= run; i += 8) put8_eight(cells + i, column + i, font, ink8);
            for (; i < run; i++) {
                const uint8_t* g = font + AVIO_CELL_LINES * cells[i];
                for (int k = 0; k < AVIO_CELL_LINES; k++)
                    img[AVIO_LINE_BYTES * k + column + i] = uint8_t(g[k] ^ ink8);
            }
            continue;
        }
        if (v != 0xFFFF) {
            // A scan line's two bytes lie side by side in the glyph as on the screen: they go as
            // one word.
            const uint8_t* g = glyph16(uint16_t(v - 0x100));
            const uint16_t ink = uint16_t(ink16 * 0x0101);
            for (int k = 0; k < AVIO_CELL_LINES; k++) {
                uint16_t two;
                std::memcpy(&two, g + 2 * k, 2);
                two ^= ink;
                std::memcpy(&img[AVIO_LINE_BYTES * k + c], &two, 2);
            }
            drawn[c] = drawn[c + 1] = true;
        }
        i++;
    }
    far_addr image = pc_far(row_image);
    uint16_t seg = FP_SEG(avio_vidmem), o = uint16_t(FP_OFF(avio_vidmem) + cell_offset(0, row));
    set_map_mask(mask);
    if (std::all_of(drawn, drawn + AVIO_LINE_BYTES, [](bool d) { return d; })) {
        movedata(image.seg, image.off, seg, o, AVIO_ROW_BYTES);
    } else {
        for (int a = column; a < end;) {
            if (!drawn[a]) {
                a++;
                continue;
            }
            int b = a;
            while (b < end && drawn[b]) b++;
            for (uint16_t k = 0; k < AVIO_CELL_LINES; k++)
                movedata(image.seg, uint16_t(image.off + AVIO_LINE_BYTES * k + a), seg,
                         uint16_t(o + AVIO_LINE_BYTES * k + a), size_t(b - a));
            a = b;
        }
    }
    set_map_mask(0x0F);
}

// The bytes of s from column on, one cell each; the length and the column are counted in 8 bits,
// so a string of 256 or more bytes draws only its first length mod 256.
void avio_fixprint(const char* s, uint8_t column, uint8_t row, uint8_t mask) {
    uint8_t n = uint8_t(std::strlen(s));
    for (uint8_t i = 0; i < n; i++) avio_put8(uint8_t(s[i]), uint8_t(column + i), row, mask);
}

// The codes of a JIS string horizontally: element i at column + 2i (the position given is that
// of element 0).  A null string draws nothing.  The element counter is 8 bits wide: at most 255
// elements are drawn, so a longer count ends instead of wrapping round for ever.
void avio_jprint(const uint16_t* js, uint8_t column, uint8_t row, uint8_t mask) {
    if (!js) return;
    for (uint16_t i = 1; i < js[0] && i < 256; i++)
        avio_put16(js[i], uint8_t(column + 2 * i), row, mask);
}

// The same vertically: element i in row + i, all in one column.
void avio_tategaki(const uint16_t* js, uint8_t column, uint8_t row, uint8_t mask) {
    if (!js) return;
    for (uint16_t i = 1; i < js[0] && i < 256; i++)
        avio_put16(js[i], column, uint8_t(row + i), mask);
}

// height rows of width bytes, each byte written unchanged (TINV does not apply) into the planes
// of mask, from byte column x of scan line y.  The counts are whole: a picture taller than the
// 8-bit scan-line counter could reach ends after its last row instead of never.
void showbitmap(const uint8_t* bitmap, uint8_t x, uint8_t y, uint8_t mask, uint8_t width,
                uint8_t height) {
    if (avio_nodraw) return;
    set_map_mask(mask);
    for (int s = 0; s < height; s++)
        for (int b = 0; b < width; b++)
            avio_vidmem[uint16_t(avio_visualpage + 80 * (y + s) + x + b)] = *bitmap++;
    set_map_mask(0x0F);
}

// ---- the status line ---------------------------------------------------------------------------

// The bytes of s in the 8 x 8 font on the drawing page's status band from character column on.
// First the mask's planes get the glyphs (complemented when TINV is nonzero), then planes 0 and 1
// get them the other way round: on a cleared line the ink shows in the mask's colour without
// planes 0 and 1, the rest stays 3.  Planes 2 and 3 outside the mask keep their bits, so a word
// drawn again with another mask adds its planes: masks 4 and then 8 give ink of value 12.
void avio_prstat(const char* s, uint8_t column, uint8_t mask) {
    if (avio_nodraw) return;
    uint16_t base = uint16_t(avio_visualpage + AVIO_STATUS_BAND + column);
    uint8_t n = uint8_t(std::strlen(s));
    for (int pass = 0; pass < 2; pass++) {
        bool complement = pass == 0 ? TINV != 0 : TINV == 0;
        set_map_mask(pass == 0 ? mask : 0x03);
        for (uint8_t i = 0; i < n; i++) {
            far_ptr<uint8_t> glyph = avio_font8x8ptr + uint16_t(8 * uint8_t(s[i]));
            for (uint16_t j = 0; j < 8; j++) {
                uint8_t b = glyph[j];
                avio_vidmem[uint16_t(base + i + 80 * j)] = complement ? uint8_t(~b) : b;
            }
        }
    }
    set_map_mask(0x0F);
}

// ---- scrolling and row shifting ----------------------------------------------------------------
//
// Every move is a byte copy in write mode 1: one byte read and one written carry all four planes.
// Ascending copies go as one block move each; the right shift copies descending over its own
// bytes, which an ascending move would repeat, so it keeps its loop.

// In each scan line of the row, byte b + n goes to byte b for b = column .. 79 - n, ascending so
// that every byte is read before it is written over.  Cells 80 - n .. 79 keep what they held.
void avio_SLL(uint8_t row, uint8_t column, uint8_t n) {
    if (avio_nodraw) return;
    uint16_t o = cell_offset(0, row);
    int count = 80 - n - column;
    write_mode(1);
    for (uint16_t k = 0; k < 16 && count > 0; k++)
        vidmem_move(uint16_t(o + 80 * k + column + n), uint16_t(o + 80 * k + column),
                    uint16_t(count));
    write_mode(0);
}

// In each scan line of the row, byte b - n goes to byte b for b = 79 down to column + n.  Cells
// column .. column + n - 1 keep what they held; what was in cells 80 - n .. 79 is gone.
void avio_SLR(uint8_t row, uint8_t column, uint8_t n) {
    if (avio_nodraw) return;
    uint16_t o = cell_offset(0, row);
    write_mode(1);
    for (uint16_t k = 0; k < 16; k++)
        for (int b = 79; b >= column + n; b--) {
            uint8_t latched = avio_vidmem[uint16_t(o + 80 * k + b - n)];
            avio_vidmem[uint16_t(o + 80 * k + b)] = latched;
        }
    write_mode(0);
}

// The row blank from column to its end, all planes.
void avio_linedel(uint8_t row, uint8_t column) {
    if (avio_nodraw) return;
    uint16_t o = cell_offset(0, row);
    for (uint16_t k = 0; k < 16; k++)
        for (int b = column; b <= 79; b++) avio_vidmem[uint16_t(o + 80 * k + b)] = 0;
}

// Moves text rows of the drawing page by one row within it.  Down (direction nonzero): rows
// row .. 23 land in rows row + 1 .. 24, row keeps its picture.  Up (direction 0): rows row + 1 ..
// 24 land in rows row .. 23, row 24 keeps its picture.  What was drawn since the last flip moves
// along, which a move from the shown page (avio_scrollthru) would lose.  The down move goes a row
// at a time from the last, so that no row is written before it has been read; rows past the text
// area are not moved.
void avio_scrollrows(uint8_t direction, uint8_t row) {
    if (avio_nodraw) return;
    if (row >= AVIO_TEXT_ROWS - 1) return;
    uint16_t page = avio_visualpage;
    write_mode(1);
    if (direction) {
        for (int r = AVIO_TEXT_ROWS - 2; r >= row; r--)
            vidmem_move(uint16_t(page + r * AVIO_ROW_BYTES),
                        uint16_t(page + (r + 1) * AVIO_ROW_BYTES), AVIO_ROW_BYTES);
    } else {
        vidmem_move(uint16_t(page + (row + 1) * AVIO_ROW_BYTES),
                    uint16_t(page + row * AVIO_ROW_BYTES),
                    uint16_t((AVIO_TEXT_ROWS - 1 - row) * AVIO_ROW_BYTES));
    }
    write_mode(0);
}

// Moves text rows of the shown page by one row into the drawing page.  Down (direction nonzero):
// rows row .. 23 land in rows row + 1 .. 24, the last byte first; rows 0 .. row keep theirs.  Up
// (direction 0): rows 1 .. row - 1 land in rows 0 .. row - 2, the first byte first, as the mirror
// of the down move; rows from row - 1 on keep theirs, and rows past the text area are not moved,
// so the status line is never touched.
void avio_scrollthru(uint8_t direction, uint8_t row) {
    if (avio_nodraw) return;
    uint16_t from = uint16_t(AVIO_PAGE_BYTES - avio_visualpage);
    write_mode(1);
    // The rows move from one page to the other, so the ranges never meet and one ascending move
    // does what the descending copy of the down move does (only the latches end on another byte).
    if (direction) {
        if (row < 24)
            vidmem_move(uint16_t(from + row * AVIO_ROW_BYTES),
                        uint16_t(avio_visualpage + (row + 1) * AVIO_ROW_BYTES),
                        uint16_t((24 - row) * AVIO_ROW_BYTES));
    } else {
        int end = (row < 25 ? row : 25) * AVIO_ROW_BYTES;
        if (end > AVIO_ROW_BYTES)
            vidmem_move(uint16_t(from + AVIO_ROW_BYTES), avio_visualpage,
                        uint16_t(end - AVIO_ROW_BYTES));
    }
    write_mode(0);
}
