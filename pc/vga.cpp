// vga.cpp - the VGA: four bit planes, the registers AVIO programs, the DAC and a virtual beam.
//
// Display memory is 64 Ki words, one per byte offset, plane k in byte k (pc.h reads and writes it
// inline).  Modelled registers: Sequencer map mask; Graphics Controller read map select and mode
// (write modes 0 and 1, read mode 0), with set/reset, data rotate and bit mask held at mode 12h's
// values; all CRT controller registers, decoded into the start address and the vertical timing;
// Input Status 1; the 16 palette registers, the overscan register and the 256-entry DAC (the
// BIOS reaches those, not the ports).  Writes to ports the system does not use are ignored;
// register values that would change how memory is written, and that are not modelled, stop the
// emulator.
//
// Time is the beam: every read of Input Status 1 moves it one scan line on, so a retrace wait
// always ends and every run repeats exactly.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "machine.h"
#include "screen.h"

namespace pc_detail {
uint32_t vga_planes[0x10000];
uint32_t vga_latches;
uint32_t vga_write_planes = 0xFFFFFFFFu;
uint8_t vga_write_mode;
uint8_t vga_read_plane;
uint64_t vga_line_mark[VGA_LINES];
}  // namespace pc_detail

using pc_detail::vga_line_mark;
using pc_detail::VGA_LINE_WORDS;
using pc_detail::VGA_LINES;
using pc_detail::vga_planes;

static_assert(std::endian::native == std::endian::little,
              "the snapshot stores eight pixels as one word");

enum : uint16_t {
    SEQ_INDEX = 0x3C4,
    SEQ_DATA = 0x3C5,
    GC_INDEX = 0x3CE,
    GC_DATA = 0x3CF,
    CRTC_INDEX = 0x3D4,
    CRTC_DATA = 0x3D5,
    INPUT_STATUS_1 = 0x3DA
};
enum : uint8_t {
    SEQ_MAP_MASK = 0x02,
    GC_SET_RESET = 0x00,
    GC_ENABLE_SET_RESET = 0x01,
    GC_DATA_ROTATE = 0x03,
    GC_READ_MAP = 0x04,
    GC_MODE = 0x05,
    GC_MISC = 0x06,
    GC_COLOUR_DONT_CARE = 0x07,
    GC_BIT_MASK = 0x08,
    GC_COUNT = 0x09,
    CRTC_VERTICAL_TOTAL = 0x06,
    CRTC_OVERFLOW = 0x07,
    CRTC_START_HI = 0x0C,
    CRTC_START_LO = 0x0D,
    CRTC_VRETRACE_START = 0x10,
    CRTC_VRETRACE_END = 0x11,
    CRTC_VDISPLAY_END = 0x12,
    CRTC_COUNT = 0x19
};
enum : uint8_t {
    STATUS_DISPLAY_OFF = 0x01,  // Input Status 1, bit 0: not in the active picture
    STATUS_VRETRACE = 0x08      // bit 3: vertical retrace in progress
};

// ---- state -------------------------------------------------------------------------------------

static uint8_t seq_index;              // Sequencer index register
static uint8_t seq_map_mask;           // Sequencer 02h: planes written, bits 0-3
static uint8_t gc_index;               // Graphics Controller index register
static uint8_t gc_regs[GC_COUNT];      // Graphics Controller 00h..08h as last written
static uint8_t crtc_index;             // CRT controller index register
static uint8_t crtc_regs[CRTC_COUNT];  // CRT controller 00h..18h
static uint8_t palette[16];            // attribute controller palette: pixel value to DAC entry
static uint8_t overscan;               // attribute controller 11h: the border's DAC entry
static uint8_t dac[256][3];            // red, green, blue, 6 bits each
static bool refresh_on = true;         // video refresh (Sequencer clocking mode, screen off)
static uint8_t mode;                   // video mode last set: 12h or 03h

static uint16_t start_address;          // decoded CRTC 0Ch/0Dh, bytes
static int display_end;                 // last shown scan line
static int retrace_start, retrace_end;  // first scan line of vertical retrace, first after it
static int frame_lines;                 // scan lines per frame
static int beam_line;                   // the virtual beam's scan line, 0 .. frame_lines - 1
static bool beam_hphase;                // toggles each read: the horizontal retraces
static unsigned changes;                // register writes and mode sets so far (vga_changes)
// Each line of display memory has a mark (vga_line_mark): two lines with the same mark hold the
// same words, since a block move that copies a line whole copies its mark too.  A write leaves
// the line without one (0), and the next look gives it a new one.  64 bits, so that the marks
// never come round again.
static uint64_t last_mark;

// ---- register decoding -------------------------------------------------------------------------

static void decode_map_mask(void) {
    uint32_t w = 0;
    for (int k = 0; k < 4; k++)
        if (seq_map_mask & (1 << k)) w |= 0xFFu << (8 * k);
    pc_detail::vga_write_planes = w;
}

// Bits 8 and 9 of the vertical registers stand in the overflow register.
static int vertical(uint8_t low, int bit8, int bit9) {
    uint8_t ovf = crtc_regs[CRTC_OVERFLOW];
    return low | (((ovf >> bit8) & 1) << 8) | (((ovf >> bit9) & 1) << 9);
}

static void decode_crtc(void) {
    start_address = uint16_t(crtc_regs[CRTC_START_HI] << 8 | crtc_regs[CRTC_START_LO]);
    display_end = vertical(crtc_regs[CRTC_VDISPLAY_END], 1, 6);
    retrace_start = vertical(crtc_regs[CRTC_VRETRACE_START], 2, 7);
    // The retrace ends at the first line after its start whose low four bits match the end
    // register's.
    int width = (crtc_regs[CRTC_VRETRACE_END] - retrace_start) & 0x0F;
    retrace_end = retrace_start + (width ? width : 16);
    frame_lines = vertical(crtc_regs[CRTC_VERTICAL_TOTAL], 0, 5) + 2;
    // Whatever the registers say, the beam must pass a retrace, or a wait for it would not end.
    if (frame_lines <= retrace_end) frame_lines = retrace_end + 1;
    if (beam_line >= frame_lines) beam_line = 0;
}

// The registers held at mode 12h's values: set/reset off, no rotation, every bit written.
static void gc_keep_fixed(uint8_t index, uint8_t value, uint8_t fixed) {
    if (value != fixed)
        pc_fault("VGA: Graphics Controller %02Xh = %02Xh is not modelled", index, value);
}

static void set_gc(uint8_t index, uint8_t value) {
    if (index < GC_COUNT) gc_regs[index] = value;
    switch (index) {
    case GC_SET_RESET:
    case GC_ENABLE_SET_RESET:
    case GC_DATA_ROTATE: gc_keep_fixed(index, value, 0x00); break;
    case GC_BIT_MASK: gc_keep_fixed(index, value, 0xFF); break;
    case GC_READ_MAP: pc_detail::vga_read_plane = value & 3; break;
    case GC_MODE:
        if ((value & 0x03) > 1 || (value & 0x08))
            pc_fault("VGA: Graphics Controller mode %02Xh is not modelled", value);
        pc_detail::vga_write_mode = value & 0x03;
        break;
    case GC_MISC:              // memory map and graphics mode: fixed by the mode set
    case GC_COLOUR_DONT_CARE:  // read mode 1 only, which is not modelled
    default: break;
    }
}

static void set_crtc(uint8_t index, uint8_t value) {
    if (index >= CRTC_COUNT) return;
    // Bit 7 of the vertical retrace end register write-protects registers 0 to 7, except the
    // line compare bit of the overflow register.
    bool protect = crtc_regs[CRTC_VRETRACE_END] & 0x80;
    if (protect && index < 7) return;
    if (protect && index == CRTC_OVERFLOW)
        value = uint8_t((crtc_regs[CRTC_OVERFLOW] & ~0x10) | (value & 0x10));
    crtc_regs[index] = value;
    decode_crtc();
    if (index == CRTC_START_LO && screen) screen->present();
}

// ---- modes -------------------------------------------------------------------------------------

struct mode_params {
    uint8_t mode;
    uint8_t crtc[CRTC_COUNT];
    uint8_t gc_mode, gc_misc;
};
// clang-format off
static const mode_params mode_table[] = {
    {0x12,
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     0x00, 0x05},
    {0x03,
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     0x10, 0x0E},
};
// clang-format on

// The standard palette of the 16-colour modes: pixel value to DAC entry, and the 64 colours of
// the first DAC entries (bits 2-0 give 42 of red, green, blue; bits 5-3 add 21).
static const uint8_t standard_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

static void load_standard_colours(void) {
    std::memcpy(palette, standard_palette, sizeof palette);
    overscan = 0;
    std::memset(dac, 0, sizeof dac);
    for (int e = 0; e < 64; e++) {
        dac[e][0] = uint8_t(42 * ((e >> 2) & 1) + 21 * ((e >> 5) & 1));
        dac[e][1] = uint8_t(42 * ((e >> 1) & 1) + 21 * ((e >> 4) & 1));
        dac[e][2] = uint8_t(42 * (e & 1) + 21 * ((e >> 3) & 1));
    }
}

void vga_set_mode(uint8_t new_mode) {
    changes++;
    const mode_params* p = nullptr;
    for (const mode_params& m : mode_table)
        if (m.mode == new_mode) p = &m;
    if (!p) pc_fault("VGA: video mode %02Xh is not modelled", new_mode);
    mode = new_mode;
    refresh_on = true;  // the mode set reprograms the Sequencer with the screen on
    std::memcpy(crtc_regs, p->crtc, sizeof crtc_regs);
    std::memset(gc_regs, 0, sizeof gc_regs);
    gc_regs[GC_BIT_MASK] = 0xFF;
    gc_regs[GC_MODE] = p->gc_mode;
    gc_regs[GC_MISC] = p->gc_misc;
    gc_regs[GC_COLOUR_DONT_CARE] = 0x0F;
    pc_detail::vga_write_mode = 0;
    pc_detail::vga_read_plane = 0;
    seq_map_mask = 0x0F;
    decode_map_mask();
    decode_crtc();
    load_standard_colours();
    std::memset(vga_planes, 0, sizeof vga_planes);
    vga_memory_written();
    pc_detail::vga_latches = 0;
    if (screen) screen->present();
}

void vga_reset(void) {
    seq_index = gc_index = crtc_index = 0;
    beam_line = 0;
    beam_hphase = false;
    vga_set_mode(0x03);
}

// ---- ports -------------------------------------------------------------------------------------

void vga_port_write(uint16_t port, uint8_t value) {
    changes++;
    switch (port) {
    case SEQ_INDEX: seq_index = value; break;
    case SEQ_DATA:
        if (seq_index == SEQ_MAP_MASK) {
            seq_map_mask = value & 0x0F;
            decode_map_mask();
        }
        break;
    case GC_INDEX: gc_index = value; break;
    case GC_DATA: set_gc(gc_index, value); break;
    case CRTC_INDEX: crtc_index = value; break;
    case CRTC_DATA: set_crtc(crtc_index, value); break;
    default:  // ports the system does not use
        break;
    }
}

uint8_t vga_port_read(uint16_t port) {
    switch (port) {
    case SEQ_INDEX: return seq_index;
    case SEQ_DATA: return seq_index == SEQ_MAP_MASK ? seq_map_mask : 0;
    case GC_INDEX: return gc_index;
    case GC_DATA: return gc_index < GC_COUNT ? gc_regs[gc_index] : 0;
    case CRTC_INDEX: return crtc_index;
    case CRTC_DATA: return crtc_index < CRTC_COUNT ? crtc_regs[crtc_index] : 0;
    case INPUT_STATUS_1: {
        if (++beam_line >= frame_lines) beam_line = 0;
        beam_hphase = !beam_hphase;
        uint8_t status = 0;
        if (beam_line >= retrace_start && beam_line < retrace_end) status |= STATUS_VRETRACE;
        if (beam_line > display_end || beam_hphase) status |= STATUS_DISPLAY_OFF;
        return status;
    }
    default: return 0xFF;  // nothing answers
    }
}

// ---- block moves -------------------------------------------------------------------------------

// A line's mark, a new one when it has been written since the last look.
static uint64_t mark_of(int line) {
    if (!vga_line_mark[line]) vga_line_mark[line] = ++last_mark;
    return vga_line_mark[line];
}

void vga_memory_written(void) { std::memset(vga_line_mark, 0, sizeof vga_line_mark); }

bool vga_move(uint16_t from, uint16_t to, size_t n) {
    assert(n > 0 && from + n <= 0x10000 && to + n <= 0x10000);
    assert(!(to > from && to < from + n));
    if (pc_detail::vga_write_mode != 1 || pc_detail::vga_write_planes != 0xFFFFFFFFu) return false;
    // The loop's last read is at from + n - 1, which none of its earlier writes reached: a
    // destination below the source, or the source itself, never covers the source's end first.
    pc_detail::vga_latches = vga_planes[from + n - 1];
    if (from % VGA_LINE_WORDS || to % VGA_LINE_WORDS) {
        std::memmove(vga_planes + to, vga_planes + from, n * sizeof vga_planes[0]);
        std::memset(vga_line_mark + to / VGA_LINE_WORDS, 0,
                    ((to + n - 1) / VGA_LINE_WORDS - to / VGA_LINE_WORDS + 1) * sizeof(uint64_t));
        return true;
    }
    // Lines to lines, as a page flip moves them: a line that already holds its source's words
    // (the same mark) is left as it is, so a flip costs what was drawn since the last one.  In
    // ascending order, as the byte loop goes: a destination below an overlapping source has read
    // each line before a write reaches it.
    int s = from / VGA_LINE_WORDS, d = to / VGA_LINE_WORDS;
    int whole = int(n / VGA_LINE_WORDS);
    auto copy_lines = [](int to_line, int from_line, int lines) {
        std::memmove(vga_planes + size_t(to_line) * VGA_LINE_WORDS,
                     vga_planes + size_t(from_line) * VGA_LINE_WORDS,
                     size_t(lines) * VGA_LINE_WORDS * sizeof vga_planes[0]);
    };
    // Runs of lines that differ go as one copy each.
    int run = 0;  // lines before k still to copy
    for (int k = 0; k < whole; k++) {
        // A destination line written since its last look has no mark, and is copied over
        // without one being given.
        uint64_t mark = mark_of(s + k);
        if (vga_line_mark[d + k] == mark) {
            if (run) copy_lines(d + k - run, s + k - run, run);
            run = 0;
            continue;
        }
        vga_line_mark[d + k] = mark;
        run++;
    }
    if (run) copy_lines(d + whole - run, s + whole - run, run);
    s += whole, d += whole;
    if (size_t rest = n % VGA_LINE_WORDS) {
        std::memmove(vga_planes + size_t(d) * VGA_LINE_WORDS,
                     vga_planes + size_t(s) * VGA_LINE_WORDS, rest * sizeof vga_planes[0]);
        vga_line_mark[d] = 0;
    }
    return true;
}

// The processor's bytes written one after another from offset to on, as the byte loop of movedata
// writes them: in write mode 0 each byte goes into the planes the map mask enables.  A text row
// drawn in one plane (the editor's white) is 1,280 of these, so the plane's byte is stored
// alone where the mask enables one plane only, and the words read and merged only where it
// enables more.
bool vga_store(uint16_t to, const uint8_t* from, size_t n) {
    assert(n > 0 && to + n <= 0x10000);
    if (pc_detail::vga_write_mode != 0) return false;
    const uint32_t planes = pc_detail::vga_write_planes;
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time, each widened to its word and put into the planes enabled, the
    // words' other planes kept: the same words as the loops below give, in a third of the time.
    if (planes) {
        uint32_t* words = vga_planes + to;
        const int one = planes == 0xFFu         ? 0
                        : planes == 0xFF00u     ? 1
                        : planes == 0xFF0000u   ? 2
                        : planes == 0xFF000000u ? 3
                                                : -1;
        const __m128i zero = _mm_setzero_si128(), keep = _mm_set1_epi32(int(~planes)),
                      put = _mm_set1_epi32(int(planes));
        for (; i + 16 <= n; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            __m128i w[4];
            if (one >= 0) {
                // The byte interleaved with zeros twice lands in byte `one` of its word.
                const __m128i lo =
                    one % 2 ? _mm_unpacklo_epi8(zero, b) : _mm_unpacklo_epi8(b, zero);
                const __m128i hi =
                    one % 2 ? _mm_unpackhi_epi8(zero, b) : _mm_unpackhi_epi8(b, zero);
                if (one < 2) {
                    w[0] = _mm_unpacklo_epi16(lo, zero), w[1] = _mm_unpackhi_epi16(lo, zero);
                    w[2] = _mm_unpacklo_epi16(hi, zero), w[3] = _mm_unpackhi_epi16(hi, zero);
                } else {
                    w[0] = _mm_unpacklo_epi16(zero, lo), w[1] = _mm_unpackhi_epi16(zero, lo);
                    w[2] = _mm_unpacklo_epi16(zero, hi), w[3] = _mm_unpackhi_epi16(zero, hi);
                }
            } else {
                const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
                w[0] = _mm_unpacklo_epi16(lo, zero), w[1] = _mm_unpackhi_epi16(lo, zero);
                w[2] = _mm_unpacklo_epi16(hi, zero), w[3] = _mm_unpackhi_epi16(hi, zero);
                for (__m128i& x : w) {
                    x = _mm_or_si128(x, _mm_slli_epi32(x, 8));
                    x = _mm_and_si128(_mm_or_si128(x, _mm_slli_epi32(x, 16)), put);
                }
            }
            for (int k = 0; k < 4; k++) {
                __m128i* at = reinterpret_cast<__m128i*>(words + i + 4 * k);
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), keep), w[k]));
            }
        }
    }
#endif
    if (planes == 0xFFu || planes == 0xFF00u || planes == 0xFF0000u || planes == 0xFF000000u) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(vga_planes + to) + std::countr_zero(planes) / 8;
        for (; i < n; i++) bytes[4 * i] = from[i];
    } else if (planes) {
        uint32_t* words = vga_planes + to;
        for (; i < n; i++)
            words[i] = (words[i] & ~planes) | (uint32_t(from[i]) * 0x01010101u & planes);
    }
    std::memset(vga_line_mark + to / VGA_LINE_WORDS, 0,
                ((to + n - 1) / VGA_LINE_WORDS - to / VGA_LINE_WORDS + 1) * sizeof(uint64_t));
    return true;
}

// ---- colours, reached through the BIOS ---------------------------------------------------------

uint8_t vga_palette_get(uint8_t i) { return palette[i & 15]; }
void vga_palette_set(uint8_t i, uint8_t value) {
    changes++;
    palette[i & 15] = value & 0x3F;
}
uint8_t vga_overscan_get(void) { return overscan; }
void vga_overscan_set(uint8_t value) {
    changes++;
    overscan = value;
}

void vga_dac_get(uint8_t entry, uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = dac[entry][0];
    *g = dac[entry][1];
    *b = dac[entry][2];
}

void vga_dac_set(uint8_t entry, uint8_t r, uint8_t g, uint8_t b) {
    changes++;
    dac[entry][0] = r & 0x3F;  // the DAC keeps six bits: 64 becomes 0
    dac[entry][1] = g & 0x3F;
    dac[entry][2] = b & 0x3F;
}

void vga_refresh(bool on) {
    changes++;
    refresh_on = on;
}

unsigned vga_changes(void) { return changes; }
bool vga_refresh_on(void) { return refresh_on; }

// ---- inspection --------------------------------------------------------------------------------

uint8_t vga_mode(void) { return mode; }
uint8_t vga_map_mask(void) { return seq_map_mask; }
uint8_t vga_gc_mode(void) { return gc_regs[GC_MODE]; }
uint8_t vga_crtc(uint8_t index) { return index < CRTC_COUNT ? crtc_regs[index] : 0; }
uint16_t vga_start_address(void) { return start_address; }
int vga_shown_lines(void) { return display_end + 1; }
int vga_beam_line(void) { return beam_line; }

uint8_t vga_plane_byte(int plane, uint16_t offset) {
    return uint8_t(vga_planes[offset] >> (8 * (plane & 3)));
}

int vga_snapshot(uint8_t* pixels) {
    int lines = vga_shown_lines();
    if (lines > 480) pc_fault("VGA: %d shown scan lines are not modelled", lines);
    vga_snapshot_lines(pixels, 0, lines);
    return lines;
}

void vga_snapshot_lines(uint8_t* pixels, int first, int count, int first_column, int last_column) {
    if (!refresh_on) {
        for (int y = first; y < first + count; y++)
            std::memset(pixels + size_t(y) * 640 + 8 * first_column, 0,
                        8 * size_t(last_column - first_column + 1));
        return;
    }
    // spread[b] has byte i set to bit 7 - i of b: eight pixels of one plane at once.
    static uint64_t spread[256];
    if (!spread[0xFF]) {
        for (int b = 0; b < 256; b++)
            for (int i = 0; i < 8; i++)
                if (b & (0x80 >> i)) spread[b] |= uint64_t(1) << (8 * i);
    }
    for (int y = first; y < first + count; y++) {
        for (int xb = first_column; xb <= last_column; xb++) {
            uint32_t w = vga_planes[uint16_t(start_address + y * 80 + xb)];
            uint64_t eight = spread[w & 0xFF] | spread[(w >> 8) & 0xFF] << 1 |
                             spread[(w >> 16) & 0xFF] << 2 | spread[w >> 24] << 3;
            std::memcpy(pixels + y * 640 + xb * 8, &eight, 8);
        }
    }
}

bool vga_lines_changed(int first, int count, uint64_t* seen) {
    bool changed = false;
    for (int y = first; y < first + count; y++) {
        uint16_t at = uint16_t(start_address + y * VGA_LINE_WORDS);
        uint64_t mark = 0;
        // A shown line that is parts of two lines of memory (a start address that is not a
        // multiple of 80, or past the wrap at the end of memory) has no one mark: it counts as
        // changed, and 0 is kept, which no mark matches.
        if (at % VGA_LINE_WORDS == 0 && at <= 0x10000 - VGA_LINE_WORDS) {
            mark = mark_of(at / VGA_LINE_WORDS);
            if (seen[y] == mark) continue;
        }
        seen[y] = mark;
        changed = true;
    }
    return changed;
}

bool vga_lines_differ(int first, int count, uint32_t* copy, int* first_column, int* last_column) {
    int lo = 80, hi = -1;
    for (int y = first; y < first + count; y++) {
        uint32_t* was = copy + size_t(y) * 80;
        uint16_t from = uint16_t(start_address + y * 80);
        // The line in one piece, or two where it wraps at the end of display memory.
        size_t before_end = std::min(size_t(80), size_t(0x10000 - from));
        if (std::memcmp(was, vga_planes + from, before_end * 4) == 0 &&
            std::memcmp(was + before_end, vga_planes, (80 - before_end) * 4) == 0)
            continue;
        // The first and last words that differ (there is one), then the whole line taken.
        int l = 0, h = 79;
        while (was[l] == vga_planes[uint16_t(from + l)]) l++;
        while (was[h] == vga_planes[uint16_t(from + h)]) h--;
        lo = std::min(lo, l);
        hi = std::max(hi, h);
        std::memcpy(was, vga_planes + from, before_end * 4);
        std::memcpy(was + before_end, vga_planes, (80 - before_end) * 4);
    }
    if (first_column) *first_column = lo;
    if (last_column) *last_column = hi;
    return hi >= 0;
}

void vga_pixel_rgb(uint8_t pixel, uint8_t rgb[3]) {
    if (!refresh_on) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const uint8_t* c = dac[palette[pixel & 15] & 0x3F];
    rgb[0] = c[0];
    rgb[1] = c[1];
    rgb[2] = c[2];
}

void vga_border_rgb(uint8_t rgb[3]) {
    const uint8_t* c = dac[overscan];
    rgb[0] = refresh_on ? c[0] : 0;
    rgb[1] = refresh_on ? c[1] : 0;
    rgb[2] = refresh_on ? c[2] : 0;
}
