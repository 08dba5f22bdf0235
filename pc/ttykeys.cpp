// ttykeys.cpp - the bytes a terminal sends for its keys, as BIOS key values.
//
// A sequence is ESC [ (CSI) or ESC O (SS3), parameters of digits and ';', and a final byte; the
// Linux console's F1 to F5 are ESC [ [ A to E.  Modifiers (";5" and the like) are read and not
// kept: the editor has no use for Ctrl+Up, and Up is what the person meant.  No state.
#include "ttykeys.h"

#include "keyscript.h"

enum : uint16_t {
    K_ESC = 0x011B,
    K_ENTER = 0x1C0D,
    K_BACKSPACE = 0x0E08,
    K_TAB = 0x0F09,
    K_BACKTAB = 0x0F00,
    K_UP = 0x4800,
    K_DOWN = 0x5000,
    K_LEFT = 0x4B00,
    K_RIGHT = 0x4D00,
    K_HOME = 0x4700,
    K_END = 0x4F00,
    K_INS = 0x5200,
    K_DEL = 0x5300,
    K_PGUP = 0x4900,
    K_PGDN = 0x5100,
    K_F1 = 0x3B00  // F1 .. F10 are 3B00h .. 4400h
};

enum : size_t { LONGEST_SEQUENCE = 32 };  // a "sequence" longer than this is noise, dropped

static const uint8_t ESC = 0x1B;

// The US keyboard's scan codes of the letters a..z, for Ctrl and a letter.
static const uint8_t letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// A control character 00h..1Fh or DEL alone.
static uint16_t control_key(uint8_t b) {
    switch (b) {
    case 0x0D:
    case 0x0A:  // a terminal that sends LF for Enter means Enter by it
        return K_ENTER;
    case 0x08:
    case 0x7F:
        return K_BACKSPACE;
    case 0x09:
        return K_TAB;
    case 0x1C:
        return 0x2B1C;  // Ctrl+Backslash
    case 0x1D:
        return 0x1B1D;  // Ctrl+]
    case 0x1E:
        return 0x071E;  // Ctrl+^
    case 0x1F:
        return 0x0C1F;  // Ctrl+_
    default:
        break;
    }
    if (b >= 0x01 && b <= 0x1A) return uint16_t(letter_scan[b - 1] << 8 | b);
    return 0;  // NUL: no PC key types it through function 00h
}

// The key of a VT220-style "ESC [ n ~" sequence.
static uint16_t tilde_key(unsigned n) {
    switch (n) {
    case 1:
    case 7:  // rxvt
        return K_HOME;
    case 2:
        return K_INS;
    case 3:
        return K_DEL;
    case 4:
    case 8:  // rxvt
        return K_END;
    case 5:
        return K_PGUP;
    case 6:
        return K_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return uint16_t(K_F1 + ((n - 11) << 8));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return uint16_t(K_F1 + ((n - 12) << 8));  // F6 .. F10: 16 is not used
    default:
        return 0;
    }
}

// The key of a sequence's final byte when it names the key itself (CSI or SS3 alike).
static uint16_t final_key(uint8_t f) {
    switch (f) {
    case 'A':
        return K_UP;
    case 'B':
        return K_DOWN;
    case 'C':
        return K_RIGHT;
    case 'D':
        return K_LEFT;
    case 'H':
        return K_HOME;
    case 'F':
        return K_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return uint16_t(K_F1 + ((f - 'P') << 8));
    default:
        return 0;
    }
}

// The key of an SS3 sequence (ESC O x): cursor and function keys, and the keypad in its
// application mode, which some terminals send whatever they are told.
static uint16_t ss3_key(uint8_t f) {
    if (f == 'M') return K_ENTER;
    if (f >= 'p' && f <= 'y') return keyscript_char_key(uint8_t('0' + (f - 'p')));
    switch (f) {
    case 'j': return keyscript_char_key('*');
    case 'k': return keyscript_char_key('+');
    case 'l': return keyscript_char_key(',');
    case 'm': return keyscript_char_key('-');
    case 'n': return keyscript_char_key('.');
    case 'o': return keyscript_char_key('/');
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
        if (f >= 'A' && f <= 'E') *key = uint16_t(K_F1 + ((f - 'A') << 8));
        return i + 2;
    }
    unsigned first = 0;     // the first parameter, the one that names the key in "ESC [ n ~"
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
                *key = K_BACKTAB;
            else
                *key = final_key(b);
            if (private_marker) *key = 0;
            return i + 1;
        } else if (i == 2) {
            *key = K_ESC;  // ESC, then [ or O typed and a control key: no sequence at all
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
            *key = K_ESC;
            return 1;
        }
        if (buf[1] == '[' || buf[1] == 'O') {
            size_t len = sequence(buf, n, key);
            if (len) return len;
            if (!settled) return 0;
        }
        // ESC and then a byte that starts no sequence, or the start of one that never ended:
        // the ESC key, and what follows read on its own, so that nothing typed is lost.
        *key = K_ESC;
        return 1;
    }
    if (b < 0x20 || b == 0x7F) {
        *key = control_key(b);
        return 1;
    }
    if (b < 0x7F) {
        *key = keyscript_char_key(b);
        return 1;
    }
    // Text beyond ASCII has no key on a PC keyboard: the whole character is dropped.
    size_t len = utf8_length(b);
    size_t have = 1;
    while (have < len && have < n && (buf[have] & 0xC0) == 0x80) have++;
    if (have < len && have == n && !settled) return 0;
    return have;
}
