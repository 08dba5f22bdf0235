// machine.cpp - the machine as a whole: memory, power-on, interrupts and ports, the running
// program.
//
// State: the 1 MiB address space (conventional memory and ROM; the VGA window's bytes live in
// vga.cpp), the program's near data, and whether the machine has booted.  The first port access
// or software interrupt boots the machine: power-on state, SIGXFSZ ignored for the rest of the
// run, and the choice of the front end that AVIO_DISPLAY names, which opens when the program first
// uses the screen or the keyboard.  Tests call pc_reset themselves and run without a front end.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine.h"
#include "screen.h"

namespace pc_detail {
uint8_t mem[0x100000];
}  // namespace pc_detail

using pc_detail::mem;

static bool booted;              // pc_boot has run
static bool vga_present = true;  // test switch: false makes INT 10h 1A00h unsupported
static size_t near_used;         // bytes of the data segment handed out by pc_near
static bool exiting;             // pc_exit is closing the front end

enum : size_t { NEAR_LIMIT = 0x8000 };  // the upper half of the data segment is the stack

// ---- faults and the end of a run ---------------------------------------------------------------

void pc_fault(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("pc: fault: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
    std::abort();
}

static void close_screen(void) {
    if (screen && !exiting) {
        exiting = true;
        screen->close();
    }
}

void pc_exit(int status) {
    close_screen();
    std::fflush(stdout);
    std::exit(status);
}

// ---- requests to leave ---------------------------------------------------------------------------

static volatile sig_atomic_t leave_taken;  // the program takes requests to leave (E2h)
static volatile sig_atomic_t leave_why;    // the request pending: 0 for none

enum : unsigned { LEAVE_GRACE_SECONDS = 30 };  // a program that does not end by then is ended

bool pc_leave_request(int why) {
    if (!leave_taken) return false;
    int pending = leave_why;
    if (pending == 0) {
        leave_why = why;
        // Always end: a program that does not end after all is ended by SIGALRM.
        alarm(LEAVE_GRACE_SECONDS);
        return true;
    }
    // A hang-up comes with its input's end, in either order: the second is the same request.  The
    // same signal again, or a SIGTERM or SIGINT after another request, means: now.
    return why != pending && why != SIGTERM && why != SIGINT;
}

bool pc_leave_pending(void) { return leave_why != 0; }

// Sets action for sig where the process has the default action: a program that set a handler of
// its own keeps it, and a signal ignored from the start (nohup) stays ignored.  A handler runs
// with every other signal held back.
static void act_where_default(int sig, void (*action)(int)) {
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler != SIG_DFL) return;
    struct sigaction sa = {};
    sa.sa_handler = action;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

static void on_leave_signal(int sig) {
    if (pc_leave_request(sig)) return;
    signal(sig, SIG_DFL);
    raise(sig);  // held back until this handler returns; then it ends the process
}

static void leave_finish(void);

void pc_leave_as_key(union REGS* r) {
    if (r->h.al != 1) pc_fault("INT 21h function E2h: AL = %02Xh is not modelled", r->h.al);
    if (!leave_taken) {
        // Where no front end catches these signals (headless, the window), the machine does.
        for (int sig : {SIGHUP, SIGINT, SIGTERM}) act_where_default(sig, on_leave_signal);
        leave_taken = 1;
    }
    r->x.cflag = 0;
}

// After the program's own end (the last of the atexit routines): the run ends as the request
// would have ended it, the front end closed by then.
static void leave_finish(void) {
    int why = leave_why;
    if (why == 0 || why == PC_LEAVE_WINDOW)
        return;  // a closed window ends with the program's status
    std::fflush(nullptr);
    if (why == PC_LEAVE_INPUT) _exit(3);
    signal(why, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, why);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(why);
    _exit(128 + why);  // not reached
}

// ---- power-on ----------------------------------------------------------------------------------

static void load_video_rom(void) {
    uint8_t* rom = mem + (uint32_t(PC_VIDEO_ROM_SEG) << 4);
    rom[0] = 0x55;  // option ROM signature
    rom[1] = 0xAA;
    std::memcpy(rom + PC_FONT8X16_OFF, romfont_8x16, sizeof romfont_8x16);
    std::memcpy(rom + PC_FONT8X8_OFF, romfont_8x8, sizeof romfont_8x8);
}

// Power-on state.  clear_memory false: conventional memory is known to be zero already.
static void power_on(bool clear_memory) {
    booted = true;            // a reset machine is running; tests reset it without any front end
    if (leave_why) alarm(0);  // the bound on a request's end goes with the request
    leave_taken = 0;
    leave_why = 0;
    if (clear_memory) std::memset(mem, 0, sizeof mem);
    load_video_rom();
    vga_reset();
    bios_reset();
    dos_reset();
}

void pc_reset(void) { power_on(true); }

// A file-size limit (ulimit -f) makes a write that passes it fail with EFBIG, which the DOS layer
// reports as a full disk, instead of ending the program with the user's work unsaved; a program
// that set a handler of its own before the machine booted keeps it.
static void ignore_file_size_signal(void) { act_where_default(SIGXFSZ, SIG_IGN); }

void pc_boot(void) {
    if (booted) return;
    // A process's memory starts out zero, so the first boot leaves it as it is: clearing a whole
    // megabyte would cost a start-up more than all the rest of the machine, and near data the
    // program set before its first interrupt stays set.
    power_on(false);
    ignore_file_size_signal();
    screen_start();
    std::atexit(leave_finish);  // registered first: it runs last
    std::atexit(close_screen);
    std::atexit(dos_end);
}

void pc_set_vga(bool present) { vga_present = present; }
bool pc_has_vga(void) { return vga_present; }

// ---- block moves -------------------------------------------------------------------------------

enum : uint32_t {
    VGA_WINDOW = 0xA0000,  // linear address of the display-memory window, 64 KiB
    ROM_START = 0xC0000,   // first linear address of ROM
    MEM_END = 0x100000
};

// The linear range [a, a + n) lies in [lo, hi).
static bool within(uint32_t a, size_t n, uint32_t lo, uint32_t hi) {
    return a >= lo && a < hi && n <= hi - a;
}

// Memory that is plain bytes of mem: everything but the display-memory window.
static bool plain_memory(uint32_t a, size_t n) {
    return within(a, n, 0, VGA_WINDOW) || within(a, n, VGA_WINDOW + 0x10000, MEM_END);
}

// One memmove stands for the ascending byte loop only when neither offset wraps within its
// segment and the destination does not start inside the source above it (there the loop repeats
// the first bytes).  Ranges that reach from conventional memory into the window or into ROM, or
// wrap at 1 MiB, take the byte loop too.
void movedata(uint16_t srcseg, uint16_t srcoff, uint16_t destseg, uint16_t destoff, size_t n) {
    if (n == 0) return;
    uint32_t s = pc_detail::linear(srcseg, srcoff), d = pc_detail::linear(destseg, destoff);
    bool one_step =
        n <= size_t(0x10000 - srcoff) && n <= size_t(0x10000 - destoff) && !(d > s && d < s + n);
    if (one_step && within(s, n, VGA_WINDOW, VGA_WINDOW + 0x10000) &&
        within(d, n, VGA_WINDOW, VGA_WINDOW + 0x10000) &&
        vga_move(uint16_t(s - VGA_WINDOW), uint16_t(d - VGA_WINDOW), n))
        return;
    if (one_step && plain_memory(s, n) && within(d, n, VGA_WINDOW, VGA_WINDOW + 0x10000) &&
        vga_store(uint16_t(d - VGA_WINDOW), mem + s, n))
        return;
    // Reading plain memory changes nothing, and ROM drops every write: nothing to do.
    if (one_step && plain_memory(s, n) && within(d, n, ROM_START, MEM_END)) return;
    if (one_step && plain_memory(s, n) && plain_memory(d, n) && within(d, n, 0, ROM_START)) {
        std::memmove(mem + d, mem + s, n);
        return;
    }
    for (size_t i = 0; i < n; i++)
        pokeb(destseg, uint16_t(destoff + i), peekb(srcseg, uint16_t(srcoff + i)));
}

// One memmove stands for the byte loop wherever both ranges are plain memory that wraps neither
// within its segment nor at 1 MiB, and the destination lies below ROM.
void _fmemmove(far_ptr<uint8_t> dest, far_ptr<uint8_t> src, size_t n) {
    if (n == 0) return;
    uint32_t s = pc_detail::linear(src.seg, src.off), d = pc_detail::linear(dest.seg, dest.off);
    bool no_wrap = n <= size_t(0x10000 - src.off) && n <= size_t(0x10000 - dest.off);
    if (no_wrap && plain_memory(s, n) && plain_memory(d, n) && within(d, n, 0, ROM_START)) {
        std::memmove(mem + d, mem + s, n);
        return;
    }
    if (d > s)
        for (size_t i = n; i-- > 0;)
            pokeb(dest.seg, uint16_t(dest.off + i), peekb(src.seg, uint16_t(src.off + i)));
    else
        for (size_t i = 0; i < n; i++)
            pokeb(dest.seg, uint16_t(dest.off + i), peekb(src.seg, uint16_t(src.off + i)));
}

// Host bytes into emulated memory at seg:off and back, as DOS moves a read's or a write's
// bytes: the offset wraps within the segment, display memory goes through the latches and ROM
// keeps its bytes.  Each piece up to the segment's end is one copy where it is conventional
// memory (or, read, any plain memory).
void pc_copy_in(uint16_t seg, uint16_t off, const uint8_t* from, size_t n) {
    while (n) {
        size_t piece = std::min(n, size_t(0x10000 - off));
        uint32_t a = pc_detail::linear(seg, off);
        if (within(a, piece, 0, VGA_WINDOW))
            std::memcpy(mem + a, from, piece);
        else
            for (size_t i = 0; i < piece; i++) pokeb(seg, uint16_t(off + i), from[i]);
        from += piece, n -= piece, off = uint16_t(off + piece);
    }
}

void pc_copy_out(uint16_t seg, uint16_t off, uint8_t* to, size_t n) {
    while (n) {
        size_t piece = std::min(n, size_t(0x10000 - off));
        uint32_t a = pc_detail::linear(seg, off);
        if (plain_memory(a, piece))
            std::memcpy(to, mem + a, piece);
        else
            for (size_t i = 0; i < piece; i++) to[i] = peekb(seg, uint16_t(off + i));
        to += piece, n -= piece, off = uint16_t(off + piece);
    }
}

// ---- the program's data segment ----------------------------------------------------------------

void* pc_near(size_t size) {
    if (near_used + size > NEAR_LIMIT)
        pc_fault("the program's near data exceed %zu bytes", size_t(NEAR_LIMIT));
    void* p = mem + (uint32_t(PC_DGROUP_SEG) << 4) + near_used;
    near_used += (size + 1) & ~size_t(1);  // word-aligned, as a compiler lays out its data
    return p;
}

far_addr pc_far(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (b < mem || b >= mem + (uint32_t(PC_ARENA_END) << 4))
        pc_fault("a pointer outside conventional memory was handed to DOS or the BIOS");
    uint32_t a = uint32_t(b - mem);
    uint32_t ds = uint32_t(PC_DGROUP_SEG) << 4;
    if (a >= ds && a < ds + 0x10000) return {PC_DGROUP_SEG, uint16_t(a - ds)};
    return {uint16_t(a >> 4), uint16_t(a & 15)};
}

uint16_t pc_psp(void) { return PC_PSP_SEG; }
uint16_t pc_ss(void) { return PC_DGROUP_SEG; }
uint16_t pc_sp(void) { return PC_STACK_SP; }

void segread(struct SREGS* segs) {
    segs->cs = PC_PSP_SEG + 0x10;
    segs->ds = segs->ss = PC_DGROUP_SEG;
    segs->es = PC_PSP_SEG;
}

// ---- interrupts and ports ----------------------------------------------------------------------

int int86x(int intno, union REGS* in, union REGS* out, struct SREGS* segs) {
    pc_boot();
    REGS r = *in;
    r.x.cflag = 0;
    switch (intno) {
    case 0x10:
        screen_need();
        bios_int10(&r, segs);
        break;
    case 0x16:
        screen_need();
        bios_int16(&r);
        break;
    case 0x21: dos_int21(&r, segs); break;
    default: pc_fault("INT %02Xh is not modelled", intno);
    }
    r.x.flags = uint16_t((r.x.flags & ~1u) | (r.x.cflag & 1u));
    *out = r;
    return r.x.ax;
}

int int86(int intno, union REGS* in, union REGS* out) {
    SREGS segs;
    segread(&segs);
    return int86x(intno, in, out, &segs);
}

void outportb(uint16_t port, uint8_t value) {
    pc_boot();
    screen_need();
    vga_port_write(port, value);
}

void outport(uint16_t port, uint16_t value) {
    outportb(port, uint8_t(value));
    outportb(uint16_t(port + 1), uint8_t(value >> 8));
}

uint8_t inportb(uint16_t port) {
    // A retrace wait reads the status port some 500 times a frame: once the machine has booted
    // and the front end is open, which both stay for the rest of the run, it goes straight there.
    static bool ready;
    if (!ready) {
        pc_boot();
        screen_need();
        ready = true;
    }
    return vga_port_read(port);
}
