// dos_clipboard.cpp - the emulated PC's own "put text on the clipboard" (E3h).  DOS has no
// clipboard; the person's desktop or terminal has one, and the front end in use reaches it
// (screen.h).  One DOS call moves at most 65,535 bytes and a text may be longer (a whole document
// of an editor), so a text may come in pieces, kept here until its last one.
//
// State: the pieces of the text so far.
#include <string>

#include "dos.h"
#include "screen.h"

// The most a text may hold: far more than an editor's largest block (a whole document of 542
// lines of 120 cells, at most three bytes a cell, under 200 KB), and a bound on what a program
// that sends pieces without end takes of the host's memory.
enum : size_t { CLIPBOARD_MOST = size_t(1) << 20 };

static std::string clipboard_text;  // the pieces so far, of a text whose last piece is to come

void dos_clipboard_reset(void) { std::string().swap(clipboard_text); }

// Whether the bytes are UTF-8 as a clipboard takes it: every character in its shortest form, no
// surrogate, nothing past U+10FFFF, and no NUL, which would end the text early for a receiver
// that reads it as a C string (SDL's clipboard does).
static bool clipboard_utf8(const std::string& t) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t.data());
    for (size_t i = 0, n = t.size(); i < n;) {
        int len = pc_utf8_length(p + i, n - i, nullptr);
        if (len <= 0 || p[i] == 0) return false;
        i += size_t(len);
    }
    return true;
}

// E3h, the emulated PC's own (DOS has no such function): DS:DX = CX bytes of text in UTF-8, lines
// separated by LF; AL = 00h: the text ends with these bytes (the whole text in one call, or its
// last piece), 01h: more pieces follow, each appended to those before.  Carry clear: the piece is
// kept, or the whole text went to the clipboard.  Errors, after which the pieces so far are
// forgotten and the next call begins a new text: 01h when there is no clipboard (no front end is
// open yet, or it has none: headless), 08h when the text would pass 1 MiB, 0Dh when it is no
// UTF-8 or holds a NUL, 1Fh when the front end could not take it.
void dos_clipboard(union REGS* r, const struct SREGS* s) {
    uint8_t piece = r->h.al;
    if (piece != DOS_CLIPBOARD_LAST && piece != DOS_CLIPBOARD_MORE)
        pc_fault("INT 21h function E3h: subfunction %02Xh is not modelled", piece);
    // Without a clipboard the program learns at once that the text reaches none, rather than
    // believing it is there; nothing of it is kept.
    if (!screen || !screen->clipboard) {
        dos_clipboard_reset();
        return dos_fail(r, DOS_ERR_INVALID_FUNCTION);
    }
    size_t at = clipboard_text.size(), n = r->x.cx;
    if (at + n > CLIPBOARD_MOST) {
        dos_clipboard_reset();
        return dos_fail(r, DOS_ERR_NO_MEMORY);
    }
    clipboard_text.resize(at + n);
    pc_copy_out(s->ds, r->x.dx, reinterpret_cast<uint8_t*>(clipboard_text.data()) + at, n);
    if (piece == DOS_CLIPBOARD_MORE) return dos_ok(r, 0);
    std::string text;
    text.swap(clipboard_text);
    // Checked whole, so that a character may be split between two pieces.
    if (!clipboard_utf8(text)) return dos_fail(r, DOS_ERR_INVALID_DATA);
    if (!screen->clipboard(text.data(), text.size())) return dos_fail(r, DOS_ERR_GENERAL_FAILURE);
    dos_ok(r, 0);
}
