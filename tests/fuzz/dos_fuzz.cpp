// Any bytes as a run of DOS calls (INT 21h: create, open, close, read, write, delete, attributes,
// rename, allocate, free, resize) and pokes into emulated memory, with registers, handles,
// segments and addresses the input picks.  Every call ends with carry clear, or carry set and
// one of the errors that function can give; it changes no register but its results.  Handles
// are DOS's: the lowest free one, error 4 only with all taken, error 6 exactly for a handle that
// is not open; a created file read back after its close holds what was written to it; a deleted
// or renamed name is gone; nothing is left beside the files when the run ends.  While nothing
// but DOS wrote into the arena, its chain stays whole, without two free blocks side by side, and
// each memory call does what the chain before it says it must.
//
// Every name the target hands DOS is "<scratch folder>/<name>" or "<scratch folder>/SUB/<name>",
// composed here, the input's part without separators and not starting with a dot, so that no call
// reaches a host file outside the scratch folder; the working folder stays libFuzzer's.  Between
// inputs only what an input changed is put back: the memory it wrote, DOS's handles, names and
// arena, and the scratch folder's files when a call could have changed them.
//
// The functions the machine does not model (seek, find-first, set attributes, the standard
// devices' handles, attribute bits without meaning) stop it on purpose and are not called.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "machine.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pc_detail::mem;

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "dos_fuzz: %s\n", why);
    std::abort();
}
#define CHECK(cond)                          \
    do {                                     \
        if (!(cond)) fail("failed: " #cond); \
    } while (0)

// ---- where things lie in emulated memory ----------------------------------------------------

constexpr uint16_t kNameSeg = 0x0800;  // the two names of a call, below DOS's arena
constexpr uint16_t kName1 = 0x0000, kName2 = 0x0400;
constexpr uint16_t kDataSeg = 0x0900;   // the usual data buffer; high offsets reach the arena
constexpr uint16_t kCheckSeg = 0x0000;  // where a created file is read back, 0000:0000 to 7FFF
constexpr uint32_t kArenaStart = uint32_t(PC_PROGRAM_MCB) << 4, kArenaEnd = 0xA0000;
constexpr size_t kMostWritten = 1 << 20;  // bytes an input may write to files, to stay quick

// ---- the input ---------------------------------------------------------------------------------

struct Input {
    const uint8_t* p;
    size_t n;
    bool more() const { return n > 0; }
    uint8_t byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

// ---- the state an input changes, and its model ----------------------------------------------

struct Handle {
    bool open = false;
    bool created = false;  // by 3Ch: what was written to it is all of the file after the close
    std::string name;      // created: its name, to open it again
    std::string text;      // created: what was written to it
};

TempFolder* folder;
std::string scratch;  // the scratch folder's path
Handle handles[20];
std::vector<uint16_t> blocks;                      // segments that 48h gave
std::vector<std::pair<uint32_t, uint32_t>> dirty;  // linear ranges of conventional memory written
bool vga_dirty;                                    // display memory or its latches were used
bool arena_trusted;  // nothing but DOS wrote into the arena this input
bool files_changed;  // a call may have changed the scratch folder
size_t written;      // bytes written to files this input

// Marks n bytes from seg:off, the offset wrapping in the segment, as written; by_dos_only: the
// writer is DOS's own arena bookkeeping, which leaves the arena trusted.
void mark(uint16_t seg, uint16_t off, size_t n, bool by_dos_only = false) {
    while (n) {
        size_t piece = std::min(n, size_t(0x10000 - off));
        uint32_t a = pc_detail::linear(seg, off);
        size_t run = std::min<size_t>(piece, 0x100000 - a);  // the part before 1 MiB wraps
        for (auto [lo, len] :
             {std::pair<uint32_t, size_t>{a, run}, std::pair<uint32_t, size_t>{0, piece - run}}) {
            if (!len) continue;
            uint32_t hi = uint32_t(lo + len);
            if (lo < 0xB0000 && hi > 0xA0000) vga_dirty = true;
            if (!by_dos_only && lo < kArenaEnd && hi > kArenaStart) arena_trusted = false;
            if (lo < 0xA0000) dirty.emplace_back(lo, std::min<uint32_t>(hi, 0xA0000) - lo);
            if (hi > 0xB0000 && lo < 0xC0000)
                dirty.emplace_back(
                    std::max<uint32_t>(lo, 0xB0000),
                    std::min<uint32_t>(hi, 0xC0000) - std::max<uint32_t>(lo, 0xB0000));
        }
        n -= piece;
        off = uint16_t(off + piece);
    }
}

void put_name(uint16_t off, const std::string& name) {
    pc_copy_in(kNameSeg, off, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
    mark(kNameSeg, off, name.size() + 1);
}

// A call's name, as the calls that take one want it: in memory at DS:DX.
void name_at_ds_dx(const std::string& name, REGS* r, SREGS* s) {
    put_name(kName1, name);
    r->x.dx = kName1;
    s->ds = kNameSeg;
}

// ---- the scratch folder ------------------------------------------------------------------------

// The files every input starts with: a read-only one, two whose names differ only in case, and a
// folder with a file of its own.
void make_files(void) {
    fs::path d = folder->path();
    fs::create_directory(d / "SUB");
    if (!write_whole(d / "DATA.JIS", "\x1b$@0!0&\x1b(J\r\nabc\r\n") ||
        !write_whole(d / "RO.TXT", "read only\r\n") || !write_whole(d / "notes.txt", "lower") ||
        !write_whole(d / "NOTES.TXT", "UPPER") || !write_whole(d / "SUB" / "c.txt", "in sub"))
        fail("cannot make the scratch files");
    chmod((d / "RO.TXT").c_str(), 0444);
}

// Nothing a save leaves on its way (its new text's file is named ".NAME.XXXXXX" where it has a
// name) is left once every handle is closed; the input's own names never start with a dot.
void check_no_leftovers(const fs::path& d) {
    for (const auto& e : fs::directory_iterator(d)) {
        if (e.path().filename().string()[0] == '.') fail("a save left a file behind");
        if (e.is_directory() && !e.is_symlink()) check_no_leftovers(e.path());
    }
}

void reset_files(void) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder->path())) fs::remove_all(e.path(), ec);
    make_files();
}

// ---- DOS's arena as the target reads it ------------------------------------------------------

struct Mcb {
    uint16_t seg;  // the MCB's own segment
    uint8_t sig;
    uint16_t owner, size;
};

uint16_t mcb_word(uint32_t a) { return uint16_t(mem[a] | mem[a + 1] << 8); }

// The chain from the program's MCB; false when it is broken (as DOS finds it, error 7).
bool walk(std::vector<Mcb>* chain, uint32_t* end = nullptr) {
    chain->clear();
    uint32_t m = PC_PROGRAM_MCB;
    for (;;) {
        uint32_t a = m << 4;
        Mcb c{uint16_t(m), mem[a], mcb_word(a + 1), mcb_word(a + 3)};
        if (c.sig != 'M' && c.sig != 'Z') return false;
        chain->push_back(c);
        uint32_t next = m + 1 + c.size;
        if (c.sig == 'Z') {
            if (end) *end = next;
            return next <= PC_ARENA_END;
        }
        if (next >= PC_ARENA_END) return false;
        m = next;
    }
}

// DOS writes MCBs only where the chain has them before or after a call: those are marked.
void mark_chain(void) {
    std::vector<Mcb> chain;
    if (!walk(&chain)) return;
    for (const Mcb& c : chain) mark(c.seg, 0, 16, true);
}

// The runs of free blocks of the chain as one block each would be: (first MCB, size).
std::vector<std::pair<uint16_t, uint32_t>> free_runs(const std::vector<Mcb>& chain) {
    std::vector<std::pair<uint16_t, uint32_t>> runs;
    for (size_t k = 0; k < chain.size(); k++) {
        if (chain[k].owner != 0) continue;
        if (k > 0 && chain[k - 1].owner == 0)
            runs.back().second += 1 + chain[k].size;
        else
            runs.emplace_back(chain[k].seg, chain[k].size);
    }
    return runs;
}

const Mcb* find_mcb(const std::vector<Mcb>& chain, uint16_t seg) {
    for (const Mcb& c : chain)
        if (c.seg == seg) return &c;
    return nullptr;
}

// What a trusted arena keeps after every call: whole, to A000h exactly, every block the
// program's or free; and, joined: no two free blocks side by side, as allocating and freeing
// leave it (a resize joins only what follows its block, and a block resized after it was freed
// stays free beside its free rest).
void check_arena(bool joined) {
    std::vector<Mcb> chain;
    uint32_t end = 0;
    CHECK(walk(&chain, &end));
    CHECK(end == PC_ARENA_END);
    for (size_t k = 0; k < chain.size(); k++) {
        CHECK(chain[k].owner == 0 || chain[k].owner == PC_PSP_SEG);
        if (joined && k > 0) CHECK(chain[k].owner != 0 || chain[k - 1].owner != 0);
    }
}

// ---- calls -------------------------------------------------------------------------------------

struct Result {
    bool carry;
    uint16_t ax;
    REGS out;
};

// One INT 21h call; checks what every call keeps: carry and AX agree with what int86x returns,
// the error is one the function gives, and the registers that are no results of it stay.
Result call(REGS in, SREGS segs, std::initializer_list<uint16_t> errors) {
    SREGS before = segs;
    REGS out;
    int ret = int86x(0x21, &in, &out, &segs);
    CHECK(out.x.cflag == 0 || out.x.cflag == 1);
    CHECK((out.x.flags & 1) == out.x.cflag && (out.x.flags & ~1) == (in.x.flags & ~1));
    CHECK(ret == out.x.ax);
    if (out.x.cflag) CHECK(std::find(errors.begin(), errors.end(), out.x.ax) != errors.end());
    CHECK(out.x.dx == in.x.dx && out.x.si == in.x.si && out.x.di == in.x.di && out.x.bp == in.x.bp);
    uint8_t ah = in.h.ah;
    bool bx_result = (ah == 0x48 || ah == 0x4A) && out.x.cflag;
    if (!bx_result) CHECK(out.x.bx == in.x.bx);
    if (!(ah == 0x43 && !out.x.cflag)) CHECK(out.x.cx == in.x.cx);
    CHECK(segs.es == before.es && segs.ds == before.ds && segs.cs == before.cs &&
          segs.ss == before.ss);
    return {out.x.cflag != 0, out.x.ax, out};
}

// The registers and segment registers of a call: all zero, or what the input says (the calls
// then set the ones that carry their arguments).
void registers(Input& in, REGS* r, SREGS* s) {
    *r = {};
    *s = {};
    uint8_t k = in.byte();
    if (k & 1) {
        for (uint16_t* w : {&r->x.ax, &r->x.bx, &r->x.cx, &r->x.dx, &r->x.si, &r->x.di, &r->x.flags,
                            &r->x.bp, &r->x.cflag})
            *w = in.word();
    }
    if (k & 2) {
        for (uint16_t* w : {&s->es, &s->cs, &s->ss, &s->ds}) *w = in.word();
    }
}

int lowest_free(void) {
    for (int h = 5; h < 20; h++)
        if (!handles[h].open) return h;
    return -1;
}

// A handle: mostly one of DOS's file handles (5..19) or the first past them, sometimes any
// other value but the standard devices', or the newest open one.
uint16_t pick_handle(Input& in) {
    uint8_t k = in.byte() % 32;
    if (k < 15) return uint16_t(5 + k);
    if (k == 15) return 20;
    if (k < 20) {
        uint16_t h = in.word();
        return h < 5 ? uint16_t(h + 20) : h;
    }
    for (int h = 19; h >= 5; h--)
        if (handles[h].open) return uint16_t(h);
    return 5;
}

// A name the input picks, in the scratch folder or its folder SUB, with either separator and
// the folder's name in any case; some names exist in every input, some are refused by DOS.
std::string pick_name(Input& in) {
    static const char* const known[] = {"A.TXT",     "a.txt",     "B",      "RO.TXT", "DATA.JIS",
                                        "notes.txt", "NOTES.TXT", "c.txt",  "SUB",    "",
                                        "BAD*.TXT",  "x:y",       "NEW.BAK"};
    uint8_t sel = in.byte();
    char sep = sel & 4 ? '\\' : '/';
    static const char* const sub[] = {"", "SUB", "sub", "Sub"};
    std::string name = scratch;
    if (sel & 3) name += std::string(1, sep) + sub[sel & 3];
    name += sep;
    unsigned which = sel >> 3;
    if (which < std::size(known)) return name + known[which];
    std::string part;
    for (size_t k = in.byte() % 16; k > 0; k--) {
        char c = char(in.byte());
        // no separators, so the name stays in its folder; no leading dot ("." and "..", and the
        // names of a save's files on their way)
        if (c == '/' || c == '\\' || (part.empty() && c == '.')) c = '_';
        part += c;
    }
    return name + part;
}

// A data address: mostly the data buffer, sometimes anywhere (the arena, display memory, ROM).
void pick_address(Input& in, uint16_t* seg, uint16_t* off) {
    uint8_t k = in.byte();
    *seg = k % 4 == 3 ? in.word() : kDataSeg;
    *off = in.word();
}

uint16_t pick_count(Input& in) { return in.byte() & 1 ? in.word() : in.byte(); }

uint16_t pick_segment(Input& in) {
    uint8_t k = in.byte() % 4;
    if (k == 0 || (k < 3 && blocks.empty())) return PC_PSP_SEG;
    if (k < 3) return blocks[in.byte() % blocks.size()];
    return in.word();
}

// Reads the created file `name` back through DOS: it holds exactly `text`.
void check_read_back(const std::string& name, const std::string& text) {
    REGS r{};
    SREGS s{};
    r.x.ax = 0x3D00;
    name_at_ds_dx(name, &r, &s);
    Result o = call(r, s, {});
    CHECK(!o.carry);
    uint16_t h = o.ax;
    handles[h].open = true;
    std::string got;
    for (;;) {
        r = {};
        r.h.ah = 0x3F;
        r.x.bx = h;
        r.x.cx = 0x8000;
        s.ds = kCheckSeg;
        r.x.dx = 0;
        o = call(r, s, {});
        CHECK(!o.carry);
        mark(kCheckSeg, 0, o.ax);
        got.append(reinterpret_cast<const char*>(mem + (uint32_t(kCheckSeg) << 4)), o.ax);
        if (o.ax == 0) break;
        CHECK(got.size() <= text.size());
    }
    CHECK(got == text);
    r = {};
    r.h.ah = 0x3E;
    r.x.bx = h;
    CHECK(!call(r, s, {}).carry);
    handles[h] = Handle{};
}

// After a delete or a rename: the name stands for no file.
void check_gone(const std::string& name) {
    REGS r{};
    SREGS s{};
    r.x.ax = 0x4300;
    name_at_ds_dx(name, &r, &s);
    Result o = call(r, s, {2});
    CHECK(o.carry && o.ax == 2);
}

void file_call(Input& in, uint8_t op) {
    REGS r;
    SREGS s;
    registers(in, &r, &s);
    switch (op) {
    case 0: {  // 3Ch create
        r.h.ah = 0x3C;
        r.x.cx &= 0xBF;  // the attribute bits DOS knows
        std::string name = pick_name(in);
        name_at_ds_dx(name, &r, &s);
        int free = lowest_free();
        files_changed = true;
        Result o = call(r, s, {2, 3, 4, 5});
        if (o.carry) {
            CHECK((o.ax == 4) == (free < 0));
            return;
        }
        CHECK(o.ax == free);
        handles[free] = Handle{true, true, name, {}};
        return;
    }
    case 1: {  // 3Dh open
        r.h.ah = 0x3D;
        std::string name = pick_name(in);
        name_at_ds_dx(name, &r, &s);
        int free = lowest_free();
        if (r.h.al & 3) files_changed = true;
        Result o = call(r, s, {2, 3, 4, 5, 0x0C});
        if (o.carry) {
            CHECK((o.ax == 4) == (free < 0) || (free < 0 && o.ax == 0x0C));
            CHECK((o.ax == 0x0C) == ((r.h.al & 7) > 2));
            return;
        }
        CHECK(o.ax == free && (r.h.al & 7) <= 2);
        handles[free] = Handle{true, false, {}, {}};
        return;
    }
    case 2: {  // 3Eh close
        r.h.ah = 0x3E;
        r.x.bx = pick_handle(in);
        bool open = r.x.bx < 20 && handles[r.x.bx].open;
        Result o = call(r, s, {5, 6});
        CHECK(!o.carry || (o.ax == 6) == !open);
        CHECK(o.carry || open);
        if (!open) return;
        Handle was = handles[r.x.bx];
        handles[r.x.bx] = Handle{};
        if (!o.carry && was.created) check_read_back(was.name, was.text);
        return;
    }
    case 3: {  // 3Fh read
        r.h.ah = 0x3F;
        r.x.bx = pick_handle(in);
        r.x.cx = pick_count(in);
        pick_address(in, &s.ds, &r.x.dx);
        bool open = r.x.bx < 20 && handles[r.x.bx].open;
        Result o = call(r, s, {5, 6});
        CHECK((o.carry && o.ax == 6) == !open);
        if (o.carry) return;
        CHECK(o.ax <= r.x.cx);
        // a created file is read where it is written: at its end
        if (handles[r.x.bx].created) CHECK(o.ax == 0);
        mark(s.ds, r.x.dx, o.ax);
        return;
    }
    case 4: {  // 40h write
        r.h.ah = 0x40;
        r.x.bx = pick_handle(in);
        r.x.cx = pick_count(in);
        pick_address(in, &s.ds, &r.x.dx);
        if (written + r.x.cx > kMostWritten) return;
        written += r.x.cx;
        bool open = r.x.bx < 20 && handles[r.x.bx].open;
        std::string bytes(r.x.cx, '\0');
        pc_copy_out(s.ds, r.x.dx, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        mark(s.ds, r.x.dx, r.x.cx, true);  // reading display memory loads its latches
        files_changed = true;
        Result o = call(r, s, {5, 6});
        CHECK((o.carry && o.ax == 6) == !open);
        if (o.carry) return;
        CHECK(o.ax == r.x.cx);  // the scratch folder's disk is not full
        if (handles[r.x.bx].created) handles[r.x.bx].text += bytes;
        return;
    }
    case 5: {  // 41h delete
        r.h.ah = 0x41;
        std::string name = pick_name(in);
        name_at_ds_dx(name, &r, &s);
        files_changed = true;
        if (!call(r, s, {2, 3, 5}).carry) check_gone(name);
        return;
    }
    case 6: {  // 43h get attributes
        r.x.ax = 0x4300;
        std::string name = pick_name(in);
        name_at_ds_dx(name, &r, &s);
        Result o = call(r, s, {2, 3, 5});
        if (!o.carry) CHECK(o.out.x.cx == o.ax && (o.ax & ~0x11) == 0);
        return;
    }
    case 7: {  // 56h rename
        r.h.ah = 0x56;
        std::string from = pick_name(in), to = pick_name(in);
        put_name(kName1, from);
        put_name(kName2, to);
        r.x.dx = kName1;
        r.x.di = kName2;
        s.ds = s.es = kNameSeg;
        files_changed = true;
        Result o = call(r, s, {2, 3, 5, 0x11});
        if (o.carry) return;
        check_gone(from);
        r = {};
        r.x.ax = 0x4300;
        name_at_ds_dx(to, &r, &s);
        CHECK(!call(r, s, {}).carry);
        return;
    }
    }
}

void memory_call(Input& in, uint8_t op) {
    REGS r;
    SREGS s;
    registers(in, &r, &s);
    std::vector<Mcb> before;
    bool trusted = arena_trusted && walk(&before), joined = false;
    mark_chain();
    if (op == 0) {  // 48h allocate
        r.h.ah = 0x48;
        r.x.bx = pick_count(in);
        Result o = call(r, s, {7, 8});
        mark_chain();
        if (!o.carry) blocks.push_back(o.ax);
        if (!trusted) return;
        joined = true;
        // first fit over the runs of free blocks, each joined into one
        auto runs = free_runs(before);
        uint32_t largest = 0;
        const std::pair<uint16_t, uint32_t>* fit = nullptr;
        for (const auto& run : runs) {
            largest = std::max(largest, run.second);
            if (!fit && run.second >= r.x.bx) fit = &run;
        }
        if (fit) {
            CHECK(!o.carry && o.ax == fit->first + 1);
            std::vector<Mcb> after;
            CHECK(walk(&after));
            const Mcb* m = find_mcb(after, uint16_t(o.ax - 1));
            CHECK(m && m->owner == PC_PSP_SEG && m->size == r.x.bx);
        } else {
            CHECK(o.carry && o.ax == 8 && o.out.x.bx == largest);
        }
    } else if (op == 1) {  // 49h free
        r.h.ah = 0x49;
        s.es = pick_segment(in);
        Result o = call(r, s, {7, 9});
        mark_chain();
        if (!trusted) return;
        CHECK(o.carry == !find_mcb(before, uint16_t(s.es - 1)));
        if (o.carry) CHECK(o.ax == 9);
        joined = !o.carry;
    } else {  // 4Ah resize
        r.h.ah = 0x4A;
        s.es = pick_segment(in);
        r.x.bx = pick_count(in);
        Result o = call(r, s, {7, 8, 9});
        mark_chain();
        if (!trusted) return;
        const Mcb* m = find_mcb(before, uint16_t(s.es - 1));
        if (!m) {
            CHECK(o.carry && o.ax == 9);
        } else {
            // the block's own paragraphs, and those of the free blocks behind it with their MCBs
            uint32_t room = m->size;
            for (const Mcb* n = m + 1;
                 m->sig == 'M' && n < before.data() + before.size() && n->owner == 0; n++)
                room += 1 + n->size;
            std::vector<Mcb> after;
            CHECK(walk(&after));
            const Mcb* now = find_mcb(after, m->seg);
            CHECK(now);
            if (r.x.bx <= room) {
                CHECK(!o.carry && now->size == r.x.bx);
            } else {
                CHECK(o.carry && o.ax == 8 && o.out.x.bx == room && now->size == room);
            }
        }
    }
    if (trusted) check_arena(joined);
}

void poke(Input& in) {
    uint16_t seg, off;
    pick_address(in, &seg, &off);
    for (size_t k = in.byte() % 32 + 1; k > 0; k--, off++) {
        mark(seg, off, 1);
        pokeb(seg, off, in.byte());
    }
}

// Puts back what the last input changed: its memory, the display memory, DOS's handles, names
// and arena, and the scratch files.
void reset(void) {
    for (auto [lo, len] : dirty) std::memset(mem + lo, 0, len);
    dirty.clear();
    if (vga_dirty) vga_reset();
    dos_reset();
    check_no_leftovers(folder->path());
    if (files_changed) reset_files();
    for (Handle& h : handles) h = Handle{};
    blocks.clear();
    vga_dirty = files_changed = false;
    arena_trusted = true;
    written = 0;
}

void set_up(void) {
    folder = new TempFolder("dos_fuzz_", TempFolder::STAY, fast_temp_base());
    if (!folder->made()) fail("no scratch folder");
    std::atexit([] {
        dos_reset();
        delete folder;
    });
    scratch = folder->path().string();
    pc_reset();
    make_files();
    arena_trusted = true;
}

}  // namespace

// Once, before the first input (libFuzzer and the seeds' driver both call it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    while (in.more()) {
        uint8_t op = in.byte() % 12;
        if (op < 8)
            file_call(in, op);
        else if (op < 11)
            memory_call(in, uint8_t(op - 8));
        else
            poke(in);
    }
    reset();
    return 0;
}
