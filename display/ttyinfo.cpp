// ttyinfo.cpp - the terminal's abilities from its terminfo entry, read by ncurses' libtinfo, which
// finds the entry where ncurses programs find it ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS, the
// system's folders) and reads every format ncurses writes.
//
// Only the forms the renderer sends are taken (padding, "$<5>", left out): an entry whose scroll
// region or line operations take other sequences counts as lacking them, and the renderer then
// draws moved rows again, as on a terminal without them.  No state: the entry is let go as soon
// as its strings are read.
#include "ttyinfo.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "ttydraw.h"

// term.h defines a macro for every capability's name (lines, columns, ...): it comes last, and
// into this file alone; curses.h, whose macros (clear, erase, ...) would take std::string's
// members, is left out, and with it its OK.
#include <term.h>

// String capability `name` of the current entry, without its padding; false where it is absent
// or cancelled (libtinfo gives null for both, and (char*)-1 for a name that is no string).
static bool entry_string(const char* name, std::string* out) {
    const char* s = tigetstr(name);
    if (!s || s == reinterpret_cast<const char*>(-1)) return false;
    size_t len = std::strlen(s);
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

// Whether the current entry has string capability `name`, and it is `want`.
static bool entry_says(const char* name, const char* want) {
    std::string s;
    return entry_string(name, &s) && s == want;
}

uint8_t ttyinfo_moves(const char* term) {
    // A name that is a path, or none, names no entry (setupterm would take TERM for a null one).
    if (!term || !*term || std::strchr(term, '/') || term[0] == '.') return 0;
    // With an error pointer setupterm reports a missing entry or database instead of exiting; 1
    // there is an entry found and read (it returns curses' OK, 0, then).
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != 0 || err != 1 || !cur_term) return 0;
    uint8_t moves = 0;
    if (entry_says("csr", "\x1b[%i%p1%d;%p2%dr") && entry_says("ind", "\n") &&
        entry_says("ri", "\x1bM"))
        moves |= TTY_MOVE_REGION;
    if (entry_says("il1", "\x1b[L") && entry_says("dl1", "\x1b[M") &&
        entry_says("il", "\x1b[%p1%dL") && entry_says("dl", "\x1b[%p1%dM"))
        moves |= TTY_MOVE_LINES;
    del_curterm(cur_term);
    return moves;
}
