// ttykeys.cpp - the bytes a terminal sends for its keys, as BIOS key values.
//
// A sequence is ESC [ (CSI) or ESC O (SS3), parameters of digits and ';', and a final byte; the
// Linux console's F1 to F5 are ESC [ [ A to E.  Modifiers (";5" and the like) are read and not
// kept: the editor has no use for Ctrl+Up, and Up is what the person meant.  Text is whole UTF-8
// characters only: a byte that starts none (a stray continuation byte, an overlong form, a
// surrogate, a character cut short by the next byte) is dropped, and what follows is read on its
// own; a person cannot type such a byte, and it would stand for no character.  The state, whether
// a paste is open and the text gathered, is the caller's.
#include "ttykeys.h"

#include <cstring>

#include "keyboard.h"
#include "machine.h"

enum : size_t { LONGEST_SEQUENCE = 32 };  // a "sequence" longer than this is noise, dropped

static const uint8_t ESC = 0x1B;

// A control character 00h..1Fh or DEL alone.
static uint16_t control_key(uint8_t b) {
    switch (b) {
    case 0x0D:
    case 0x0A:  // a terminal that sends LF for Enter means Enter by it
        return BIOS_KEY_ENTER;
    case 0x08:
    case 0x7F: return BIOS_KEY_BACKSPACE;
    case 0x09: return BIOS_KEY_TAB;
    case 0x1C: return 0x2B1C;  // Ctrl+Backslash
    case 0x1D: return 0x1B1D;  // Ctrl+]
    case 0x1E: return 0x071E;  // Ctrl+^
    case 0x1F: return 0x0C1F;  // Ctrl+_
    default: break;
    }
    if (b >= 0x01 && b <= 0x1A)  // Ctrl and a letter: the letter's key, the control character
        return uint16_t((keyboard_char_key(uint8_t('a' + b - 1)) & 0xFF00) | b);
    return 0;  // NUL: no PC key types it through function 00h
}

// The key of a VT220-style "ESC [ n ~" sequence.
static uint16_t tilde_key(unsigned n) {
    switch (n) {
    case 1:
    case 7:  // rxvt
        return BIOS_KEY_HOME;
    case 2: return BIOS_KEY_INS;
    case 3: return BIOS_KEY_DEL;
    case 4:
    case 8:  // rxvt
        return BIOS_KEY_END;
    case 5: return BIOS_KEY_PGUP;
    case 6: return BIOS_KEY_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return uint16_t(BIOS_KEY_F1 + ((n - 11) << 8));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return uint16_t(BIOS_KEY_F1 + ((n - 12) << 8));  // F6 .. F10: 16 is not used
    default: return 0;
    }
}

// The key of a sequence's final byte when it names the key itself (CSI or SS3 alike).
static uint16_t final_key(uint8_t f) {
    switch (f) {
    case 'A': return BIOS_KEY_UP;
    case 'B': return BIOS_KEY_DOWN;
    case 'C': return BIOS_KEY_RIGHT;
    case 'D': return BIOS_KEY_LEFT;
    case 'H': return BIOS_KEY_HOME;
    case 'F': return BIOS_KEY_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return uint16_t(BIOS_KEY_F1 + ((f - 'P') << 8));
    default: return 0;
    }
}

// The key of an SS3 sequence (ESC O x): cursor and function keys, and the keypad in its
// application mode, which some terminals send whatever they are told.
static uint16_t ss3_key(uint8_t f) {
    if (f == 'M') return BIOS_KEY_ENTER;
    if (f >= 'p' && f <= 'y') return keyboard_char_key(uint8_t('0' + (f - 'p')));
    switch (f) {
    case 'j': return keyboard_char_key('*');
    case 'k': return keyboard_char_key('+');
    case 'l': return keyboard_char_key(',');
    case 'm': return keyboard_char_key('-');
    case 'n': return keyboard_char_key('.');
    case 'o': return keyboard_char_key('/');
    default: return final_key(f);
    }
}

// A sequence after ESC: buf[0] is ESC, buf[1] '[' or 'O'.  Returns its length with *key, or 0
// when it is not finished within buf[0..n).  An ill-formed sequence (a byte that belongs in no
// sequence) is the length up to that byte, dropped.
static size_t sequence(const uint8_t* buf, size_t n, uint16_t* key) {
    *key = 0;
    bool csi = buf[1] == '[';
    size_t i = 2;
    if (csi && i < n && buf[i] == '[') {  // the Linux console's F1 .. F5
        if (i + 1 >= n) return 0;
        uint8_t f = buf[i + 1];
        if (f >= 'A' && f <= 'E') *key = uint16_t(BIOS_KEY_F1 + ((f - 'A') << 8));
        return i + 2;
    }
    unsigned first = 0;  // the first parameter, the one that names the key in "ESC [ n ~"
    bool in_first = true;
    bool private_marker = false;
    for (; i < n; i++) {
        uint8_t b = buf[i];
        if (b >= '0' && b <= '9') {
            if (in_first && first < 1000) first = first * 10 + unsigned(b - '0');
        } else if (b == ';' || b == ':') {
            in_first = false;
        } else if (b >= 0x3C && b <= 0x3F) {
            private_marker = true;  // "ESC [ ?" and the like: a terminal's report, not a key
        } else if (b == '$' && csi) {
            *key = tilde_key(first);  // rxvt's Shift+ form of "ESC [ n ~"
            return i + 1;
        } else if (b >= 0x20 && b <= 0x2F) {
            // intermediate bytes: no key of ours has them; the final byte still ends it
        } else if (b >= 0x40 && b <= 0x7E) {
            if (!csi)
                *key = ss3_key(b);
            else if (b == '~' || b == '^' || b == '@')  // rxvt's Ctrl+ forms end in ^ or @
                *key = tilde_key(first);
            else if (b == 'Z')
                *key = BIOS_KEY_BACKTAB;
            else
                *key = final_key(b);
            if (private_marker) *key = 0;
            return i + 1;
        } else if (i == 2) {
            *key = BIOS_KEY_ESC;  // ESC, then [ or O typed and a control key: no sequence at all
            return 1;
        } else {
            return i;  // a control byte cuts it short: dropped, the byte read again
        }
        if (i + 1 >= LONGEST_SEQUENCE) return i + 1;
    }
    return 0;
}

// Bracketed paste: the terminal sends these around what is pasted (xterm's mode 2004).
static const char PASTE_START[] = "\x1b[200~", PASTE_END[] = "\x1b[201~";
enum : size_t { PASTE_MARK = sizeof PASTE_START - 1 };

// How much of the paste's end buf[0..n) begins with: PASTE_MARK for all of it.
static size_t paste_end_part(const uint8_t* buf, size_t n) {
    size_t k = 0;
    while (k < n && k < PASTE_MARK && buf[k] == uint8_t(PASTE_END[k])) k++;
    return k;
}

// A character of text at buf (buf[0] not a paste's end) onto s->text: returns the bytes it takes,
// or 0 when a character cut short by n must wait for its rest.  A byte that starts no character
// is taken and dropped, and so is NUL, which would end the text for a reader of C strings.
static size_t text_character(ttykeys_state* s, const uint8_t* buf, size_t n, bool settled) {
    int len = pc_utf8_length(buf, n, nullptr);
    if (len == 0) return settled ? n : 0;  // the rest will never come: dropped
    if (len < 0) return 1;
    if (buf[0] != 0) s->text.append(reinterpret_cast<const char*>(buf), size_t(len));
    return size_t(len);
}

// Inside a paste: its bytes up to its end go to the text; the end gives the text.
static size_t paste(ttykeys_state* s, const uint8_t* buf, size_t n, bool settled, uint16_t* key) {
    size_t i = 0;
    while (i < n) {
        if (buf[i] == ESC) {
            size_t k = paste_end_part(buf + i, n - i);
            if (k == PASTE_MARK) {
                s->in_paste = false;
                // An empty paste brings nothing to type.
                *key = s->text.empty() ? 0 : PC_KEY_TEXT;
                return i + k;
            }
            if (k == n - i && !settled) break;  // maybe its end: the rest decides
        }
        size_t used = text_character(s, buf + i, n - i, settled);
        if (used == 0) break;
        i += used;
    }
    return i;
}

size_t ttykeys_decode(ttykeys_state* s, const uint8_t* buf, size_t n, bool settled, uint16_t* key) {
    *key = 0;
    if (n == 0) return 0;
    if (s->in_paste) return paste(s, buf, n, settled, key);
    uint8_t b = buf[0];
    if (b == ESC) {
        if (n == 1) {
            if (!settled) return 0;
            *key = BIOS_KEY_ESC;
            return 1;
        }
        if (n >= PASTE_MARK && std::memcmp(buf, PASTE_START, PASTE_MARK) == 0) {
            s->in_paste = true;
            s->text.clear();
            return PASTE_MARK;
        }
        if (buf[1] == '[' || buf[1] == 'O') {
            size_t len = sequence(buf, n, key);
            if (len) return len;
            if (!settled) return 0;
        }
        // ESC and then a byte that starts no sequence, or the start of one that never ended:
        // the ESC key, and what follows read on its own, so that nothing typed is lost.
        *key = BIOS_KEY_ESC;
        return 1;
    }
    if (b < 0x20 || b == 0x7F) {
        *key = control_key(b);
        return 1;
    }
    if (b < 0x7F) {
        *key = keyboard_char_key(b);
        return 1;
    }
    // Text beyond ASCII has no key on a PC keyboard: the characters that came together, up to
    // the next ASCII byte, are one text.  A character cut short at the end waits for its rest,
    // unless the characters before it can go already.
    s->text.clear();
    size_t i = 0;
    while (i < n && buf[i] >= 0x80) {
        size_t used = text_character(s, buf + i, n - i, settled);
        if (used == 0) break;
        i += used;
    }
    if (!s->text.empty()) *key = PC_KEY_TEXT;
    return i;
}
