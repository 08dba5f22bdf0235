// Any bytes as a run of DOS calls (INT 21h: create, open, close, read, write, delete, attributes,
// rename, allocate, free, resize, and the machine's own keep-a-copy E0h, recovery copies E1h and
// clipboard E3h) and pokes into emulated memory, with registers, handles, segments and addresses
// the input picks, and the ends of runs between them.  Every call ends with carry clear, or
// carry set and one of the errors that function can give; it changes no register but its
// results.  Handles are DOS's: the lowest free one, error 4 only with all taken, error 6 exactly
// for a handle that is not open, error 5 for a write through a handle opened for reading; a
// created file read back after its close holds what was written to it; a deleted or renamed name
// is gone; nothing is left beside the files when the run ends.  While nothing but DOS wrote into
// the arena, its chain stays whole, without two free blocks side by side, and each memory call
// does what the chain before it says it must.
//
// E0h: a copy holds the file's bytes (and, made anew, its read-only attribute), is made wherever
// its name is free, and replaces nothing: a name taken by other bytes gives 50h and keeps them.
// E1h: a run's copy of a file is written through a handle that behaves as a created file's, and
// is in the recovery folder, private, from its close on, in place of the run's copy before it;
// it is never offered to the run that wrote (or took) it, and a later run is offered the newest
// copy of the file (offered for sure where nothing in this run can have made the file newer),
// which reads back what was written to it and refuses writes; 02h leaves no copy of the run, 03h
// takes exactly the copy 01h opened; a copy of another run is never written over nor removed,
// and nothing goes to the temporary folder.  E3h: with a front end of the target's own, the
// pieces of a text reach it whole, as one text, exactly when the last piece comes and the whole
// is UTF-8 without NUL (a reference check by the standard's table of well-formed sequences) and
// within 1 MiB; every refusal forgets the pieces; no clipboard gives 01h; nothing is kept from
// one run, or input, to the next.
//
// A run ends (dos_reset, as a program's end and a new start) where the input says: its recovery
// handles closed first, its other files closed by the input or left to DOS.  Then the files of
// the scratch folder get a time long past, and the recovery copies times after it in the order
// they were written, so that which copy is the newest, and that the copies are newer than files
// the new run has not written, is known rather than left to the clock's resolution.
//
// Every name the target hands DOS is "<scratch>/files/<name>" or "<scratch>/files/SUB/<name>",
// composed here, the input's part without separators and not starting with a dot, so that no call
// reaches a host file outside the scratch folder; the recovery copies go to its state folder
// (XDG_STATE_HOME) and the temporary folder (TMPDIR) is one of its own too, so that no input
// reaches the user's; the working folder stays libFuzzer's.  Between inputs only what an input
// changed is put back: the memory it wrote, DOS's handles, names and arena, the front end, the
// scratch folder's files when a call could have changed them, and the recovery folder.
//
// The functions the machine does not model (seek, find-first, set attributes, the standard
// devices' handles, attribute bits without meaning, other subfunctions of its own functions)
// stop it on purpose and are not called.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "machine.h"
#include "screen.h"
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
constexpr size_t kMostWritten = 1 << 20;    // bytes an input may write to files, to stay quick
constexpr size_t kClipboardMost = 1 << 20;  // the longest text E3h takes
constexpr size_t kMostClipped = 3 << 19;    // bytes an input may give E3h: past its bound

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
    bool created = false;    // by 3Ch or E1h 00h: what was written to it is all of the file
    bool recovery = false;   // by E1h 00h: the text becomes this run's copy of the file
    bool read_only = false;  // opened for reading: writes are refused
    bool known = false;      // its bytes are known (a copy E1h 01h opened): reads give them
    std::string name;        // created by 3Ch: its name, to open it again; E1h: the file's key
    std::string text;        // created: what was written to it; known: its bytes
    size_t at = 0;           // known: the bytes read so far
};

Handle created_handle(const std::string& name, bool recovery) {
    Handle h;
    h.open = h.created = true;
    h.recovery = recovery;
    h.name = name;
    return h;
}

// A recovery copy in the recovery folder, by its name there.
struct Copy {
    std::string key;   // the file's name as DOS compares it (dos_key)
    std::string text;  // what was written to it
    unsigned order;    // when it was written: the newest copy has the highest
    bool mine;         // the current run's own (written or taken by it)
};

TempFolder* folder;
std::string scratch;               // the folder the input's names are in
std::filesystem::path state, tmp;  // XDG_STATE_HOME and TMPDIR, beside it
time_t long_ago;                   // the time the files get at the start of a later run
Handle handles[20];
std::map<std::string, Copy> copies;          // what the recovery folder holds
std::map<std::string, std::string> offered;  // a file's key: the copy 01h opened last this run
std::set<std::string> touched;               // keys of files that may have been written in this run
unsigned copies_written;                     // copies' order
std::vector<uint16_t> blocks;                // segments that 48h gave
std::vector<std::pair<uint32_t, uint32_t>> dirty;  // linear ranges of conventional memory written
bool vga_dirty;                                    // display memory or its latches were used
bool arena_trusted;  // nothing but DOS wrote into the arena this input
bool files_changed;  // a call may have changed the scratch folder
bool copies_used;    // E1h was called: the recovery folder may hold copies
size_t written;      // bytes written to files this input
size_t clipped;      // bytes given to E3h this input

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
    fs::path d = scratch;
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
    for (const auto& e : fs::directory_iterator(scratch)) fs::remove_all(e.path(), ec);
    make_files();
}

// Gives everything under d the modification time t.
void set_times(const fs::path& d, time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    for (const auto& e : fs::recursive_directory_iterator(d))
        if (utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            fail("cannot set a file's time");
}

// A DOS name as DOS compares names: either separator, no empty or "." components, the letters a
// to z in capitals.  One key is one file to DOS for the rest of a run.
std::string dos_key(const std::string& name) {
    std::string key = name[0] == '/' || name[0] == '\\' ? "/" : "", part;
    for (size_t at = 0; at <= name.size(); at++) {
        char c = at < name.size() ? name[at] : '/';
        if (c != '/' && c != '\\') {
            part += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            continue;
        }
        if (!part.empty() && part != ".")
            key += (key.empty() || key.back() == '/' ? "" : "/") + part;
        part.clear();
    }
    return key;
}

// Whether DOS takes the name: none of the characters it refuses.
bool dos_takes(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::strchr("*?<>|\":", c)) return false;
    return true;
}

// Whether the name names an entry: DOS takes it and it does not end in a separator (which
// names a folder's contents, no entry).
bool names_entry(const std::string& name) {
    return dos_takes(name) && name.back() != '/' && name.back() != '\\';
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
    // DOS reads the name up to its first NUL, and so does the model
    name += part;
    name.resize(std::strlen(name.c_str()));
    return name;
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

// The bytes of open handle h from where it stands to the end, read through DOS into kCheckSeg.
std::string read_to_end(uint16_t h, size_t most) {
    std::string got;
    for (;;) {
        REGS r{};
        SREGS s{};
        r.h.ah = 0x3F;
        r.x.bx = h;
        r.x.cx = 0x8000;
        s.ds = kCheckSeg;
        Result o = call(r, s, {});
        CHECK(!o.carry);
        mark(kCheckSeg, 0, o.ax);
        got.append(reinterpret_cast<const char*>(mem + (uint32_t(kCheckSeg) << 4)), o.ax);
        if (o.ax == 0) return got;
        CHECK(got.size() <= most);
    }
}

void close_quietly(uint16_t h) {
    REGS r{};
    SREGS s{};
    r.h.ah = 0x3E;
    r.x.bx = h;
    CHECK(!call(r, s, {}).carry);
    handles[h] = Handle{};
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
    CHECK(read_to_end(h, text.size()) == text);
    close_quietly(h);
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

// What a name stands for, as DOS tells it: nothing, a folder, or a file, read-only or not, whose
// bytes are known when a handle was free to read them.
struct Seen {
    bool there = false, folder = false, read_only = false, read = false;
    std::string bytes;
    bool operator==(const Seen&) const = default;
};

Seen look(const std::string& name) {
    Seen v;
    REGS r{};
    SREGS s{};
    r.x.ax = 0x4300;
    name_at_ds_dx(name, &r, &s);
    Result o = call(r, s, {2, 3, 5});
    if (o.carry) return v;
    v.there = true;
    v.folder = o.ax & 0x10;
    v.read_only = o.ax & 0x01;
    if (v.folder || lowest_free() < 0) return v;
    r = {};
    r.x.ax = 0x3D00;
    name_at_ds_dx(name, &r, &s);
    o = call(r, s, {5});
    if (o.carry) return v;
    handles[o.ax].open = true;
    v.bytes = read_to_end(o.ax, kMostWritten + 4096);
    v.read = true;
    close_quietly(o.ax);
    return v;
}

// The copies of the recovery folder as the model has them, and the folder as the machine must
// keep it: private (0700, each copy a file of the user's own, 0600, one link), each copy holding
// its text, nothing of the unit's own on its way unless a copy is being written, the copies of
// one file under one prefix and of two files under two.  With new_key: a close has just written
// the run's copy of that file (its copy before it already gone from the model), which must be
// the one copy the model does not know, holding new_text.
void check_copies(const std::string* new_key = nullptr, const std::string* new_text = nullptr) {
    fs::path d = state / "avio";
    struct stat st;
    if (lstat(d.c_str(), &st) != 0) {
        CHECK(copies.empty() && !new_key);
        return;
    }
    CHECK(S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 && st.st_uid == geteuid());
    bool writing = false;
    for (const Handle& h : handles) writing = writing || (h.open && h.recovery);
    std::vector<std::string> unknown;
    size_t known = 0;
    for (const auto& e : fs::directory_iterator(d)) {
        std::string name = e.path().filename().string();
        if (name[0] == '.') {
            CHECK(writing);  // a new text on its way
            continue;
        }
        CHECK(lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
              (st.st_mode & 0777) == 0600 && st.st_uid == geteuid() && st.st_nlink == 1);
        CHECK(name.size() > 21 && name.compare(0, 4, "rec-") == 0 && name[20] == '-');
        auto c = copies.find(name);
        if (c == copies.end()) {
            unknown.push_back(name);
            continue;
        }
        CHECK(read_whole(e.path()) == c->second.text);
        known++;
    }
    CHECK(known == copies.size());
    if (new_key) {
        CHECK(unknown.size() == 1 && read_whole(d / unknown[0]) == *new_text);
        copies[unknown[0]] = Copy{*new_key, *new_text, ++copies_written, true};
    } else {
        CHECK(unknown.empty());
    }
    std::map<std::string, std::string> prefix_of;
    std::set<std::string> prefixes;
    for (const auto& [name, c] : copies) {
        auto [at, made] = prefix_of.emplace(c.key, name.substr(0, 21));
        CHECK(at->second == name.substr(0, 21));
        if (made) CHECK(prefixes.insert(at->second).second);
    }
}

// The run's own copy of the file `key` leaves the model (removed, or about to be replaced).
void forget_mine(const std::string& key) {
    for (auto c = copies.begin(); c != copies.end(); ++c)
        if (c->second.key == key && c->second.mine) {
            copies.erase(c);
            return;
        }
}

void close_call(REGS r, SREGS s) {
    r.h.ah = 0x3E;
    bool open = r.x.bx < 20 && handles[r.x.bx].open;
    Result o = call(r, s, {5, 6});
    CHECK(!o.carry || (o.ax == 6) == !open);
    CHECK(o.carry || open);
    if (!open) return;
    Handle was = handles[r.x.bx];
    handles[r.x.bx] = Handle{};
    if (was.recovery) {
        // nothing else writes into the private folder: the copy is put in place
        CHECK(!o.carry);
        forget_mine(was.name);
        check_copies(&was.name, &was.text);
    } else if (!o.carry && was.created) {
        touched.insert(dos_key(was.name));
        check_read_back(was.name, was.text);
    }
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
        touched.insert(dos_key(name));
        Result o = call(r, s, {2, 3, 4, 5});
        if (o.carry) {
            CHECK((o.ax == 4) == (free < 0));
            return;
        }
        CHECK(o.ax == free);
        handles[free] = created_handle(name, false);
        return;
    }
    case 1: {  // 3Dh open
        r.h.ah = 0x3D;
        std::string name = pick_name(in);
        name_at_ds_dx(name, &r, &s);
        int free = lowest_free();
        if (r.h.al & 3) {
            files_changed = true;
            touched.insert(dos_key(name));
        }
        Result o = call(r, s, {2, 3, 4, 5, 0x0C});
        if (o.carry) {
            CHECK((o.ax == 4) == (free < 0) || (free < 0 && o.ax == 0x0C));
            CHECK((o.ax == 0x0C) == ((r.h.al & 7) > 2));
            return;
        }
        CHECK(o.ax == free && (r.h.al & 7) <= 2);
        handles[free] = Handle{};
        handles[free].open = true;
        handles[free].read_only = (r.h.al & 7) == 0;
        return;
    }
    case 2:  // 3Eh close
        r.x.bx = pick_handle(in);
        close_call(r, s);
        return;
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
        Handle& h = handles[r.x.bx];
        // a created file is read where it is written: at its end
        if (h.created) CHECK(o.ax == 0);
        if (h.known) {
            CHECK(o.ax == std::min<size_t>(r.x.cx, h.text.size() - h.at));
            // the bytes, where memory keeps what is written (display memory and ROM do not)
            std::string got(o.ax, '\0');
            pc_copy_out(s.ds, r.x.dx, reinterpret_cast<uint8_t*>(got.data()), got.size());
            if (s.ds == kDataSeg) CHECK(got == h.text.substr(h.at, o.ax));
            h.at += o.ax;
        }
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
        if (!open) return;
        Handle& h = handles[r.x.bx];
        if (h.read_only) {
            CHECK(o.carry && o.ax == 5);
            return;
        }
        if (o.carry) return;
        CHECK(o.ax == r.x.cx);  // the scratch folder's disk is not full
        if (h.created) h.text += bytes;
        return;
    }
    case 5: {  // 41h delete
        r.h.ah = 0x41;
        std::string name = pick_name(in);
        name_at_ds_dx(name, &r, &s);
        files_changed = true;
        if (call(r, s, {2, 3, 5}).carry) return;
        check_gone(name);
        touched.erase(dos_key(name));  // no file is newer than a copy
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
        // the file keeps its time under its new name
        if (touched.erase(dos_key(from))) touched.insert(dos_key(to));
        return;
    }
    }
}

// E0h: keep a copy of DS:DX under ES:DI.  The input says whether the names are looked at before
// the call as well as after it (looking reaches the names' files first, which the call then
// finds as the names' own).
void keep_copy(Input& in) {
    REGS r;
    SREGS s;
    registers(in, &r, &s);
    r.h.ah = 0xE0;
    bool before = in.byte() & 1;
    std::string from = pick_name(in), to = pick_name(in);
    Seen was_from, was_to;
    if (before) {
        was_from = look(from);
        was_to = look(to);
    }
    put_name(kName1, from);
    put_name(kName2, to);
    r.x.dx = kName1;
    r.x.di = kName2;
    s.ds = s.es = kNameSeg;
    files_changed = true;
    touched.insert(dos_key(to));
    Result o = call(r, s, {2, 3, 5, 0x20, 0x50});
    Seen now_to = look(to);
    if (!o.carry) {
        Seen now_from = look(from);
        CHECK(now_from.there && !now_from.folder && now_to.there && !now_to.folder);
        if (now_from.read && now_to.read) CHECK(now_to.bytes == now_from.bytes);
    }
    if (!before) return;
    if (!o.carry) {
        CHECK(was_from.there && !was_from.folder);
        if (was_from.read && now_to.read) CHECK(now_to.bytes == was_from.bytes);
        // a name that was taken is kept only by the file itself or the same bytes
        if (was_to.there) CHECK(was_to == now_to);
        if (was_to.read && was_from.read) CHECK(was_to.bytes == was_from.bytes);
        if (!was_to.there) CHECK(now_to.read_only == was_from.read_only);
        return;
    }
    CHECK(now_to == was_to);  // nothing made, nothing replaced
    if (o.ax == 0x50) CHECK(was_to.there);
    if (o.ax == 2) CHECK(!was_from.there);
    // a file that DOS could read is copied wherever its copy's name is free
    CHECK(!(was_from.read && !was_to.there && names_entry(to)));
}

// E1h: recovery copies of the file DS:DX, AL from the input.
void recovery(Input& in) {
    REGS r;
    SREGS s;
    registers(in, &r, &s);
    r.h.ah = 0xE1;
    r.h.al = in.byte() & 3;
    std::string name = pick_name(in);
    name_at_ds_dx(name, &r, &s);
    std::string key = dos_key(name);
    int free = lowest_free();
    copies_used = true;
    switch (r.h.al) {
    case 0x00: {  // this run's copy, through a handle
        Result o = call(r, s, {3, 4, 5});
        CHECK((o.carry && o.ax == 4) == (free < 0));
        if (free >= 0 && names_entry(name)) CHECK(!o.carry);
        if (o.carry) break;
        // (a name ending in a separator may reach an entry too: one its key already reached)
        CHECK(o.ax == free);
        handles[free] = created_handle(key, true);
        break;
    }
    case 0x01: {  // the newest copy of an earlier run
        const Copy* newest = nullptr;
        std::string newest_name;
        for (const auto& [n, c] : copies)
            if (c.key == key && !c.mine && (!newest || c.order > newest->order)) {
                newest = &c;
                newest_name = n;
            }
        Result o = call(r, s, {2, 3, 4, 5});
        CHECK((o.carry && o.ax == 4) == (free < 0));
        if (free >= 0 && names_entry(name)) CHECK(!o.carry || o.ax == 2);
        // every copy is newer than a file this run has not written, and than none
        if (free >= 0 && names_entry(name) && newest && !touched.count(key)) CHECK(!o.carry);
        if (o.carry) break;
        CHECK(o.ax == free && newest);
        Handle& h = handles[free];
        h = Handle{};
        h.open = h.read_only = h.known = true;
        h.text = newest->text;
        offered[key] = newest_name;
        break;
    }
    case 0x02: {  // this run's copy removed
        Result o = call(r, s, {2, 3, 5});
        CHECK(o.carry != dos_takes(name));
        if (!o.carry) forget_mine(key);
        break;
    }
    case 0x03: {  // the copy 01h opened taken as this run's own
        Result o = call(r, s, {2, 3});
        auto at = offered.find(key);
        if (dos_takes(name)) CHECK(o.carry == (at == offered.end()) && (!o.carry || o.ax == 2));
        if (o.carry) break;
        CHECK(at != offered.end());
        forget_mine(key);
        copies.at(at->second).mine = true;
        offered.erase(at);
        break;
    }
    }
    check_copies();
}

// ---- the clipboard -------------------------------------------------------------------------------

// The front end E3h hands texts to, as the input sets it: none open yet, one without a
// clipboard (headless), or one whose clipboard takes the text or refuses it.
enum Front : uint8_t { NO_FRONT_END, NO_CLIPBOARD, TAKES, REFUSES };
Front front;
std::vector<std::string> handed;  // the texts the front end was handed this input
std::string pieces;               // the model's pieces of the text so far

bool front_clipboard(const char* utf8, size_t n) {
    handed.emplace_back(utf8, n);
    return front == TAKES;
}
bool front_open(void) { return true; }
void front_nothing(void) {}
void front_keys(int) {}
const screen_frontend with_clipboard = {"dos_fuzz",    front_open,    front_nothing,  front_keys,
                                        front_nothing, front_nothing, front_clipboard};
const screen_frontend without_clipboard = {"dos_fuzz",    front_open,    front_nothing, front_keys,
                                           front_nothing, front_nothing, nullptr};

void set_front(Front f) {
    front = f;
    screen = f == NO_FRONT_END ? nullptr : f == NO_CLIPBOARD ? &without_clipboard : &with_clipboard;
}

// UTF-8 as the standard's table of well-formed byte sequences has it, without NUL.
bool well_formed(const std::string& t) {
    for (size_t i = 0; i < t.size();) {
        uint8_t b = uint8_t(t[i]);
        if (b < 0x80) {
            if (b == 0) return false;
            i++;
            continue;
        }
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range
        if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b == 0xE0)
            len = 3, lo = 0xA0;
        else if (b == 0xED)
            len = 3, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF)
            len = 3;
        else if (b == 0xF0)
            len = 4, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3)
            len = 4;
        else if (b == 0xF4)
            len = 4, hi = 0x8F;
        else
            return false;
        if (t.size() - i < len) return false;
        if (uint8_t(t[i + 1]) < lo || uint8_t(t[i + 1]) > hi) return false;
        for (size_t k = 2; k < len; k++)
            if ((uint8_t(t[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// E3h: a piece of text from memory the input picks, the last or not as it says.
void clipboard(Input& in) {
    REGS r;
    SREGS s;
    registers(in, &r, &s);
    r.h.ah = 0xE3;
    r.h.al = in.byte() & 1;  // 00h the last piece, 01h more follow
    r.x.cx = pick_count(in);
    pick_address(in, &s.ds, &r.x.dx);
    if (clipped + r.x.cx > kMostClipped) return;
    clipped += r.x.cx;
    std::string piece(r.x.cx, '\0');
    pc_copy_out(s.ds, r.x.dx, reinterpret_cast<uint8_t*>(piece.data()), piece.size());
    mark(s.ds, r.x.dx, r.x.cx, true);
    size_t was_handed = handed.size();
    Result o = call(r, s, {0x01, 0x08, 0x0D, 0x1F});
    uint16_t error = 0;
    std::string text;
    bool hands = false;
    if (front == NO_FRONT_END || front == NO_CLIPBOARD) {
        error = 0x01;
    } else if (pieces.size() + piece.size() > kClipboardMost) {
        error = 0x08;
    } else {
        pieces += piece;
        if (r.h.al == 0x00) {
            text.swap(pieces);
            hands = well_formed(text);
            error = !hands ? 0x0D : front == REFUSES ? 0x1F : 0;
        }
    }
    if (error) pieces.clear();  // a refused text's pieces are forgotten
    CHECK(o.carry == (error != 0) && (!error || o.ax == error));
    CHECK(handed.size() == was_handed + hands);
    if (hands) CHECK(handed.back() == text);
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

// The run ends and another begins: the recovery handles are closed first (a program closes them
// to know its copy is whole), the other files by the input's choice, else by DOS as the program
// ends.  The new run has forgotten the names, its arena is whole again, and the files of the
// scratch folder are older than every copy, the copies as old as the order they were written in.
void new_run(Input& in) {
    bool close_all = in.byte() & 1;
    for (uint16_t h = 5; h < 20; h++) {
        if (!handles[h].open || !(handles[h].recovery || close_all)) continue;
        REGS r{};
        SREGS s{};
        r.x.bx = h;
        close_call(r, s);
    }
    for (const Handle& h : handles) files_changed = files_changed || h.open;
    dos_reset();
    check_no_leftovers(scratch);
    for (Handle& h : handles) h = Handle{};
    blocks.clear();
    mark_chain();
    arena_trusted = true;
    pieces.clear();
    for (auto& [name, c] : copies) c.mine = false;
    offered.clear();
    touched.clear();
    set_times(scratch, long_ago);
    for (const auto& [name, c] : copies) {
        const struct timespec times[2] = {{long_ago + 1000 + c.order, 0},
                                          {long_ago + 1000 + c.order, 0}};
        CHECK(utimensat(AT_FDCWD, (state / "avio" / name).c_str(), times, 0) == 0);
    }
    check_copies();
}

// Puts back what the last input changed: its memory, the display memory, DOS's handles, names
// and arena, the front end, the scratch files and the recovery folder.
void reset(void) {
    for (auto [lo, len] : dirty) std::memset(mem + lo, 0, len);
    dirty.clear();
    if (vga_dirty) vga_reset();
    dos_reset();
    check_no_leftovers(scratch);
    check_no_leftovers(state);
    CHECK(fs::is_empty(tmp));  // the state folder took every copy
    if (files_changed) reset_files();
    if (copies_used) fs::remove_all(state / "avio");
    for (Handle& h : handles) h = Handle{};
    blocks.clear();
    copies.clear();
    offered.clear();
    touched.clear();
    set_front(NO_FRONT_END);
    handed.clear();
    pieces.clear();
    vga_dirty = files_changed = copies_used = false;
    arena_trusted = true;
    written = clipped = 0;
    copies_written = 0;
}

void set_up(void) {
    folder = new TempFolder("dos_fuzz_", TempFolder::STAY, fast_temp_base());
    if (!folder->made()) fail("no scratch folder");
    std::atexit([] {
        set_front(NO_FRONT_END);
        dos_reset();
        delete folder;
    });
    scratch = (folder->path() / "files").string();
    state = folder->path() / "state";
    tmp = folder->path() / "tmp";
    std::error_code ec;
    if (!fs::create_directory(scratch, ec) || !fs::create_directory(state, ec) ||
        !fs::create_directory(tmp, ec))
        fail("no scratch folder");
    // The recovery copies go to a folder of the target's own, never the user's.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    long_ago = time(nullptr) - 1000000;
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
        uint8_t op = in.byte() % 17;
        if (op < 8)
            file_call(in, op);
        else if (op < 11)
            memory_call(in, uint8_t(op - 8));
        else if (op == 11)
            poke(in);
        else if (op == 12)
            keep_copy(in);
        else if (op == 13)
            recovery(in);
        else if (op == 14)
            clipboard(in);
        else if (op == 15)
            new_run(in);
        else
            set_front(Front(in.byte() % 4));
    }
    reset();
    return 0;
}
