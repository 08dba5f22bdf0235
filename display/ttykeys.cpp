// ttykeys.cpp - the bytes a terminal sends for its keys, as BIOS key values.
//
// A sequence is ESC [ (CSI) or ESC O (SS3), parameters of digits and ';', and a final byte; the
// Linux console's F1 to F5 are ESC [ [ A to E.  Modifiers (";5" and the like) are read and not
// kept: the editor has no use for Ctrl+Up, and Up is what the person meant.  No state.
#include "ttykeys.h"

#include "keyboard.h"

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

// The length of the UTF-8 sequence that lead byte b starts (1 for a stray byte).
static size_t utf8_length(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}

size_t ttykeys_decode(const uint8_t* buf, size_t n, bool settled, uint16_t* key) {
    *key = 0;
    if (n == 0) return 0;
    uint8_t b = buf[0];
    if (b == ESC) {
        if (n == 1) {
            if (!settled) return 0;
            *key = BIOS_KEY_ESC;
            return 1;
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
    // Text beyond ASCII has no key on a PC keyboard: the whole character is dropped.
    size_t len = utf8_length(b);
    size_t have = 1;
    while (have < len && have < n && (buf[have] & 0xC0) == 0x80) have++;
    if (have < len && have == n && !settled) return 0;
    return have;
}
