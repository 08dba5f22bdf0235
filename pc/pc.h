// pc.h - the emulated PC under AVIO programs, as a DOS C compiler's runtime offered it.
//
// AVIO and its programs are written as if they ran on a real-mode PC with a VGA: they write
// ports, read and write display memory through far pointers, and call the video BIOS, the
// keyboard BIOS and DOS through software interrupts in register terms.  This header is that
// runtime: REGS/SREGS, int86/int86x, outportb/outport/inportb, peekb/pokeb, far pointers and
// bioskey.  Nothing that includes it needs to know that the machine is emulated.
//
// Memory: one 1 MiB real-mode address space (segment * 16 + offset, 20 bits).  The 64 KiB at
// segment A000h are the VGA's display-memory window: every access there goes through the VGA's
// read and write paths (latches, map mask, write mode).  C000h to FFFFh is ROM (the video BIOS
// with its fonts): writes there are ignored.  Conventional memory below A000h holds DOS, the
// program's PSP and data segment, and DOS's memory arena.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- registers ---------------------------------------------------------------------------------

struct WORDREGS {
    uint16_t ax, bx, cx, dx, si, di, cflag, flags;  // cflag: carry flag after the call, 0 or 1
    uint16_t bp;  // beyond the compilers' set: the video BIOS returns its font pointers in ES:BP
};
struct BYTEREGS {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
    WORDREGS x;
    BYTEREGS h;
};
struct SREGS {
    uint16_t es, cs, ss, ds;
};

static_assert(sizeof(REGS) == 18, "REGS: nine 16-bit registers");

// Software interrupts 10h (video BIOS), 16h (keyboard BIOS) and 21h (DOS).  The result is AX
// after the call; out->x.cflag holds the carry flag.  in and out may be the same.
int int86(int intno, union REGS* in, union REGS* out);
int int86x(int intno, union REGS* in, union REGS* out, struct SREGS* segs);
void segread(struct SREGS* segs);  // the program's segment registers: DS = SS = its data segment

// ---- ports -------------------------------------------------------------------------------------

void outportb(uint16_t port, uint8_t value);
void outport(uint16_t port, uint16_t value);  // low byte to port, high byte to port + 1
uint8_t inportb(uint16_t port);

// ---- memory ------------------------------------------------------------------------------------

// The accessors below are forced inline: every byte a drawing routine writes goes through them,
// and a build that does not inline them on its own (unoptimised, or instrumented for the sanitizers
// and the fuzzer, whose checks make them too large to inline) spent most of its time in calls.
#define PC_INLINE inline __attribute__((always_inline))

namespace pc_detail {
extern uint8_t mem[0x100000];         // conventional memory and ROM; A000h..AFFFh is unused here
extern uint32_t vga_planes[0x10000];  // display memory: byte k of each word is bit plane k
extern uint32_t vga_latches;          // the four read latches, plane k in byte k
extern uint32_t vga_write_planes;     // map mask decoded: FFh in the byte of every enabled plane
extern uint8_t vga_write_mode;        // Graphics Controller mode, bits 0-1: 0 or 1
extern uint8_t vga_read_plane;        // Graphics Controller read map select: 0..3
// Display memory in lines of 80 offsets (one scan line of mode 12h), each with a mark that a
// write clears, so that block moves and front ends can tell which lines may have changed
// (vga.cpp).
enum : int { VGA_LINE_WORDS = 80, VGA_LINES = (0x10000 + VGA_LINE_WORDS - 1) / VGA_LINE_WORDS };
extern uint64_t vga_line_mark[VGA_LINES];

PC_INLINE uint8_t vga_read(uint16_t o) {
    vga_latches = vga_planes[o];
    return uint8_t(vga_latches >> (8 * vga_read_plane));
}
PC_INLINE void vga_write(uint16_t o, uint8_t v) {
    uint32_t data = vga_write_mode == 0 ? uint32_t(v) * 0x01010101u : vga_latches;
    vga_planes[o] = (vga_planes[o] & ~vga_write_planes) | (data & vga_write_planes);
    vga_line_mark[o / VGA_LINE_WORDS] = 0;
}
PC_INLINE uint32_t linear(uint16_t seg, uint16_t off) {
    return ((uint32_t(seg) << 4) + off) & 0xFFFFFu;
}
}  // namespace pc_detail

// Segment A000h itself is tested first: it is where nearly every access of a drawing routine
// goes, and it needs no address arithmetic.
PC_INLINE uint8_t peekb(uint16_t seg, uint16_t off) {
    if (seg == 0xA000) return pc_detail::vga_read(off);
    uint32_t a = pc_detail::linear(seg, off);
    if ((a & 0xF0000u) == 0xA0000u) return pc_detail::vga_read(uint16_t(a));
    return pc_detail::mem[a];
}
PC_INLINE void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    if (seg == 0xA000) return pc_detail::vga_write(off, value);
    uint32_t a = pc_detail::linear(seg, off);
    if ((a & 0xF0000u) == 0xA0000u)
        pc_detail::vga_write(uint16_t(a), value);
    else if (a < 0xC0000u)  // ROM ignores writes
        pc_detail::mem[a] = value;
}

// movedata: n bytes from srcseg:srcoff to destseg:destoff, as REP MOVSB moves them: one byte
// at a time in ascending order, each read with peekb and written with pokeb, both offsets
// wrapping within their segments.  So a destination above an overlapping source repeats bytes,
// display memory goes through the latches and the map mask, and writes into ROM are lost.
void movedata(uint16_t srcseg, uint16_t srcoff, uint16_t destseg, uint16_t destoff, size_t n);

// ---- far pointers ------------------------------------------------------------------------------
//
// A far pointer is a segment and a 16-bit offset.  Indexing and adding move the offset only, so
// they wrap within the segment, as in real mode.  T is uint8_t or uint16_t (little-endian).

template <typename T>
struct far_ref {
    uint16_t seg, off;
    PC_INLINE operator T() const {
        if constexpr (sizeof(T) == 1) {
            return T(peekb(seg, off));
        } else {
            return T(peekb(seg, off) | (peekb(seg, uint16_t(off + 1)) << 8));
        }
    }
    PC_INLINE far_ref& operator=(T v) {
        if constexpr (sizeof(T) == 1) {
            pokeb(seg, off, uint8_t(v));
        } else {
            pokeb(seg, off, uint8_t(v));
            pokeb(seg, uint16_t(off + 1), uint8_t(v >> 8));
        }
        return *this;
    }
    far_ref& operator=(const far_ref& other) { return *this = T(other); }
};

template <typename T>
struct far_ptr {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2, "far pointers to bytes and words");
    uint16_t seg = 0, off = 0;
    PC_INLINE far_ref<T> operator[](uint16_t i) const {
        return {seg, uint16_t(off + i * sizeof(T))};
    }
    far_ref<T> operator*() const { return {seg, off}; }
    far_ptr operator+(uint16_t i) const { return {seg, uint16_t(off + i * sizeof(T))}; }
    bool operator==(const far_ptr&) const = default;
};

// _fmemmove: n bytes from src to dest, as memmove moves them, where the two may overlap: a
// destination above its source is copied from the last byte down (STD, REP MOVSB), any other from
// the first byte up, each byte read with peekb and written with pokeb, both offsets wrapping
// within their segments.  So the destination holds the source's bytes as they were whenever
// neither range wraps, display memory goes through the latches and the map mask, and writes into
// ROM are lost.
void _fmemmove(far_ptr<uint8_t> dest, far_ptr<uint8_t> src, size_t n);

struct far_addr {  // what MK_FP gives: converts to a far pointer of any type
    uint16_t seg, off;
    template <typename T>
    constexpr operator far_ptr<T>() const {
        return {seg, off};
    }
};
constexpr far_addr MK_FP(uint16_t seg, uint16_t off) { return {seg, off}; }
template <typename T>
constexpr uint16_t FP_SEG(far_ptr<T> p) {
    return p.seg;
}
template <typename T>
constexpr uint16_t FP_OFF(far_ptr<T> p) {
    return p.off;
}

// The program's data segment (DGROUP): data that the program hands to DOS or the BIOS by address
// (file names, palette buffers) must lie in emulated memory.  pc_near gives `size` zeroed bytes
// of it, for the lifetime of the program; NEAR_ARRAY declares a global array there.  Call it from
// static initialisers: its bookkeeping is constant-initialised.
void* pc_near(size_t size);
#define NEAR_ARRAY(type, name, n) \
    type(&name)[n] = *static_cast<type(*)[n]>(pc_near(sizeof(type[n])))

// Seg:off of a host pointer into emulated memory: data-segment addresses come out as DS:offset,
// others normalised.  Faults on a pointer outside emulated conventional memory.
far_addr pc_far(const void* p);

// ---- the running program as DOS loaded it -------------------------------------------------------

uint16_t pc_psp(void);  // segment of the program's PSP: the start of its DOS block
uint16_t pc_ss(void);   // its stack segment (its data segment)
uint16_t pc_sp(void);   // its stack pointer in main

// ---- keyboard ----------------------------------------------------------------------------------

// bioskey(0): wait for and take a key (INT 16h function 00h): scan code high, character low.
// bioskey(1): 0 when no key is waiting, else the waiting key's value (INT 16h function 01h).
int bioskey(int cmd);
// The key a program that takes requests to leave gets once one came (INT 21h E2h): no keyboard
// gives it.  It is not taken away: every later look at the keyboard finds it again.
// PC_KEY_TEXT: text came where the key stands in the queue (a character no key types, from an
// input method, or a paste).  Its text waits beside the keys; a program that takes this key takes
// the text with INT 21h E4h, before it takes the next key, which forgets what was not taken.
enum : uint16_t { PC_KEY_LEAVE = 0xFFFF, PC_KEY_TEXT = 0xFFFE };
