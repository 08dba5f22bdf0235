// ttyinfo.cpp - the terminal's abilities from its compiled terminfo entry.
//
// An entry (term(5)) is a header of six little-endian 16-bit counts (the magic 0432 octal, or
// 01036 where numbers are 32 bits wide), the names, a byte per boolean, the numbers (aligned to
// an even offset), a 16-bit offset per string (negative: absent or cancelled) and the strings'
// table; an extended part may follow, which is not needed here.  It is found as ncurses finds it:
// in $TERMINFO, ~/.terminfo, each folder of $TERMINFO_DIRS (an empty one standing for the
// system's) and the system's folders, under the name's first letter or that letter in hex.
//
// Only the forms the renderer sends are taken (padding, "$<5>", left out): an entry whose scroll
// region or line operations take other sequences counts as lacking them, and the renderer then
// draws moved rows again, as on a terminal without them.  No state.
#include "ttyinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ttydraw.h"

enum : int {
    // The strings' numbers in a compiled entry, in the order of term.h.
    CHANGE_SCROLL_REGION = 3,
    DELETE_LINE = 22,
    INSERT_LINE = 53,
    PARM_DELETE_LINE = 106,
    PARM_INSERT_LINE = 110,
    SCROLL_FORWARD = 129,
    SCROLL_REVERSE = 130
};

enum : size_t { ENTRY_MOST = 1 << 16 };  // more than any entry ncurses writes

static int word_at(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// String capability `number` of the entry, without its padding; false where it is absent.
static bool entry_string(const uint8_t* e, size_t n, int number, std::string* out) {
    if (n < 12) return false;
    int magic = word_at(e), names = word_at(e + 2), booleans = word_at(e + 4);
    int numbers = word_at(e + 6), strings = word_at(e + 8), table = word_at(e + 10);
    int number_size = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (!number_size || names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table < 0)
        return false;
    size_t at = 12 + size_t(names) + size_t(booleans);
    at += at % 2;  // the numbers start at an even offset
    at += size_t(numbers) * size_t(number_size);
    size_t table_at = at + 2 * size_t(strings);
    if (number >= strings || table_at + size_t(table) > n) return false;
    int offset = word_at(e + at + 2 * size_t(number));
    if (offset < 0 || offset >= table) return false;
    const char* s = reinterpret_cast<const char*>(e + table_at + size_t(offset));
    size_t len = strnlen(s, size_t(table - offset));
    if (len == size_t(table - offset)) return false;  // no end within the table
    out->clear();
    for (size_t i = 0; i < len; i++) {
        // Padding, "$<" digits and marks ">", is a delay for the slow terminals of old.
        if (s[i] == '$' && i + 1 < len && s[i + 1] == '<') {
            const char* end = static_cast<const char*>(std::memchr(s + i, '>', len - i));
            if (end) {
                i = size_t(end - s);
                continue;
            }
        }
        out->push_back(s[i]);
    }
    return true;
}

// Whether the entry has string capability `number`, and it is `want`.
static bool entry_says(const uint8_t* e, size_t n, int number, const char* want) {
    std::string s;
    return entry_string(e, n, number, &s) && s == want;
}

uint8_t ttyinfo_moves_of_entry(const uint8_t* e, size_t n) {
    uint8_t moves = 0;
    if (entry_says(e, n, CHANGE_SCROLL_REGION, "\x1b[%i%p1%d;%p2%dr") &&
        entry_says(e, n, SCROLL_FORWARD, "\n") && entry_says(e, n, SCROLL_REVERSE, "\x1bM"))
        moves |= TTY_MOVE_REGION;
    if (entry_says(e, n, INSERT_LINE, "\x1b[L") && entry_says(e, n, DELETE_LINE, "\x1b[M") &&
        entry_says(e, n, PARM_INSERT_LINE, "\x1b[%p1%dL") &&
        entry_says(e, n, PARM_DELETE_LINE, "\x1b[%p1%dM"))
        moves |= TTY_MOVE_LINES;
    return moves;
}

// The entry of `term` in folder `dir`, into *entry; false where there is none.
static bool read_entry(const std::string& dir, const char* term, std::vector<uint8_t>* entry) {
    if (dir.empty()) return false;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(term[0])));
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
        std::string path = dir + "/" + sub + "/" + term;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) continue;
        entry->resize(ENTRY_MOST);
        size_t n = std::fread(entry->data(), 1, entry->size(), f);
        std::fclose(f);
        entry->resize(n);
        return n > 0;
    }
    return false;
}

uint8_t ttyinfo_moves(const char* term) {
    // A name that is a path, or none, names no entry.
    if (!term || !*term || std::strchr(term, '/') || term[0] == '.') return 0;
    static const char* const system_dirs[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TERMINFO")) dirs.push_back(t);
    if (const char* home = std::getenv("HOME")) dirs.push_back(std::string(home) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS")) {
        std::string all = list;
        for (size_t start = 0;;) {
            size_t end = all.find(':', start);
            std::string dir = all.substr(start, end == std::string::npos ? end : end - start);
            if (dir.empty())
                dirs.insert(dirs.end(), std::begin(system_dirs), std::end(system_dirs));
            else
                dirs.push_back(dir);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    dirs.insert(dirs.end(), std::begin(system_dirs), std::end(system_dirs));
    std::vector<uint8_t> entry;
    for (const std::string& dir : dirs)
        if (read_entry(dir, term, &entry))
            return ttyinfo_moves_of_entry(entry.data(), entry.size());
    return 0;
}
