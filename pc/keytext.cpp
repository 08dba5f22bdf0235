// keytext.cpp - text beside the keys, and the emulated PC's own "take the text" (E4h).  A BIOS
// key value is a scan code and a character byte: it cannot carry a kanji, and a JIS code in it
// would read as some real key.  So what an input method commits, or a paste brings, comes as the
// key PC_KEY_TEXT where it came among the keys (bios.cpp), and its text waits here, beside the
// word of the BIOS buffer that holds its key.  The program takes the key, then its text with E4h,
// as DOS hands out a file with its reads: piece by piece, until a call gives nothing.
//
// A text is kept by the buffer's word, not in a queue of its own, so that it reaches the key it
// came with and no other, whatever the program does to the buffer: a text key it writes itself
// has no text, and a key it overwrites takes its text with it.
//
// State: the texts of the text keys in the BIOS buffer, by word; the text of the key taken last,
// when that was a text key, and how much of it E4h has handed out.
#include <string>

#include "dos.h"

static std::string keytext_at[KEYTEXT_WORDS];  // the text of the text key pushed into word i
static bool keytext_held[KEYTEXT_WORDS];       // word i holds a text key that the BIOS pushed
static std::string keytext_current;            // the text of the text key taken last
static size_t keytext_given;                   // bytes of it that E4h has handed out

int pc_utf8_length(const uint8_t* p, size_t n, uint32_t* c) {
    uint8_t b = p[0];
    int len = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    if (len == 0) return -1;  // a continuation byte alone, an overlong lead, past U+10FFFF
    uint32_t v = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; k++) {
        if (size_t(k) == n) return 0;
        uint8_t f = p[k];
        if ((f & 0xC0) != 0x80) return -1;
        // The second byte bounds what the first allows: no overlong three- or four-byte form, no
        // surrogate, nothing past U+10FFFF.  Checked as it comes, so that a start cut short is
        // one that can still become a character.
        if (k == 1 && ((b == 0xE0 && f < 0xA0) || (b == 0xED && f > 0x9F) ||
                       (b == 0xF0 && f < 0x90) || (b == 0xF4 && f > 0x8F)))
            return -1;
        v = v << 6 | (f & 0x3F);
    }
    if (c) *c = v;
    return len;
}

void keytext_forget(int word) {
    std::string().swap(keytext_at[word]);
    keytext_held[word] = false;
}

void keytext_forget_waiting(void) {
    for (int i = 0; i < KEYTEXT_WORDS; i++) keytext_forget(i);
}

void keytext_reset(void) {
    keytext_forget_waiting();
    std::string().swap(keytext_current);
    keytext_given = 0;
}

void keytext_add(int word, const char* utf8, size_t n) {
    // What a program takes is UTF-8 and holds no NUL, whatever a front end brought: a byte that
    // starts no character is dropped, and what follows it read on its own.
    std::string& text = keytext_at[word];
    text.clear();
    text.reserve(n);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8);
    for (size_t i = 0; i < n;) {
        int len = pc_utf8_length(p + i, n - i, nullptr);
        if (len <= 0 || p[i] == 0) {
            i++;
            continue;
        }
        text.append(utf8 + i, size_t(len));
        i += size_t(len);
    }
    keytext_held[word] = true;
}

void keytext_taken(uint16_t key, int word) {
    std::string().swap(keytext_current);
    keytext_given = 0;
    if (word < 0) return;
    if (key == PC_KEY_TEXT && keytext_held[word]) keytext_current.swap(keytext_at[word]);
    keytext_forget(word);
}

// E4h, the emulated PC's own: the text of the text key taken last, into DS:DX, at most CX bytes:
// AX = the bytes given, carry clear.  A text longer than the buffer comes in pieces, call after
// call, as a file comes with DOS's reads; a call that gives nothing (AX = 0) says that the text
// has all been taken, and so does the first call after a key that brought no text.  A piece ends
// where a character ends, so that a buffer of 4 bytes or more never splits one; a smaller buffer
// takes the next character's first bytes, and the next call their rest, so that every call with
// room gives something and a program that reads until it is given nothing always comes to the end.
// AL must be 00h.
void dos_key_text(union REGS* r, const struct SREGS* s) {
    if (r->h.al != 0x00)
        pc_fault("INT 21h function E4h: subfunction %02Xh is not modelled", r->h.al);
    const uint8_t* text = reinterpret_cast<const uint8_t*>(keytext_current.data());
    size_t left = keytext_current.size() - keytext_given, room = r->x.cx, n = 0;
    const uint8_t* from = text + keytext_given;
    // The rest of a character that the last piece cut, then whole characters.
    while (n < left && n < room && (from[n] & 0xC0) == 0x80) n++;
    if (n == 0) {
        while (n < left) {
            int len = pc_utf8_length(from + n, left - n, nullptr);
            if (len <= 0 || n + size_t(len) > room) break;  // the text holds whole characters
            n += size_t(len);
        }
        if (n == 0) n = left < room ? left : room;  // a buffer smaller than the character
    }
    pc_copy_in(s->ds, r->x.dx, from, n);
    keytext_given += n;
    if (keytext_given == keytext_current.size()) {  // all of it taken: its memory goes
        std::string().swap(keytext_current);
        keytext_given = 0;
    }
    dos_ok(r, uint16_t(n));
}
