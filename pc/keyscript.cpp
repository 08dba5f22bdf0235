// keyscript.cpp - parses key scripts (see keyscript.h) into BIOS key values.
//
// Owns only constant tables: the named keys and the US keyboard's scan codes (set 1, as the BIOS
// reports them) for the printable ASCII characters.  No mutable state.
#include "keyscript.h"

#include "bioskeys.h"

#include <cstdio>
#include <cstring>

struct keyscript_name {
    const char* name;  // as written in scripts; compared without regard to case
    uint16_t key;      // BIOS key value: scan code high, character low
};

struct keyscript_scan {
    uint8_t scan;    // set-1 make code of the physical key
    char plain;      // the character it types alone
    char shifted;    // the character it types with Shift
};

static const keyscript_name keyscript_names[] = {  // the keys a script may name
    {"ESC", BIOS_KEY_ESC},   {"Enter", BIOS_KEY_ENTER}, {"Backspace", BIOS_KEY_BACKSPACE},
    {"Tab", BIOS_KEY_TAB},   {"Up", BIOS_KEY_UP},       {"Down", BIOS_KEY_DOWN},
    {"Left", BIOS_KEY_LEFT}, {"Right", BIOS_KEY_RIGHT}, {"Home", BIOS_KEY_HOME},
    {"End", BIOS_KEY_END},   {"PgUp", BIOS_KEY_PGUP},   {"PgDn", BIOS_KEY_PGDN},
    {"Ins", BIOS_KEY_INS},   {"Del", BIOS_KEY_DEL},     {"F1", BIOS_KEY_F1},
    {"F2", BIOS_KEY_F1 + 0x100},  {"F3", BIOS_KEY_F1 + 0x200},  {"F4", BIOS_KEY_F1 + 0x300},
    {"F5", BIOS_KEY_F1 + 0x400},  {"F6", BIOS_KEY_F1 + 0x500},  {"F7", BIOS_KEY_F1 + 0x600},
    {"F8", BIOS_KEY_F1 + 0x700},  {"F9", BIOS_KEY_F1 + 0x800},  {"F10", BIOS_KEY_F1 + 0x900},
};

static const keyscript_scan keyscript_us_keys[] = {  // every key of a US layout that types ASCII
    {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'},  {0x05, '4', '$'},
    {0x06, '5', '%'},  {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'},
    {0x0A, '9', '('},  {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'},  {0x12, 'e', 'E'},  {0x13, 'r', 'R'},
    {0x14, 't', 'T'},  {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},  {0x17, 'i', 'I'},
    {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '[', '{'},  {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'},  {0x20, 'd', 'D'},  {0x21, 'f', 'F'},
    {0x22, 'g', 'G'},  {0x23, 'h', 'H'},  {0x24, 'j', 'J'},  {0x25, 'k', 'K'},
    {0x26, 'l', 'L'},  {0x27, ';', ':'},  {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},  {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'},  {0x32, 'm', 'M'},
    {0x33, ',', '<'},  {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
};

static char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

static bool same_name(const char* s, size_t n, const char* name) {
    size_t i = 0;
    for (; i < n; i++) {
        if (name[i] == '\0' || lower_ascii(s[i]) != lower_ascii(name[i])) return false;
    }
    return name[i] == '\0';
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The line as the message quotes it: bytes that a terminal would not show come out as \xHH, and
// a very long line is cut, so that a binary file gives a readable message.
static std::string shown_text(const char* s, size_t n) {
    const size_t most = 40;
    std::string out;
    for (size_t i = 0; i < n && i < most; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    if (n > most) out += "...";
    return out;
}

static bool fail(std::string* error, size_t line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

uint16_t keyscript_char_key(unsigned char c) {
    for (const keyscript_scan& k : keyscript_us_keys) {
        if (c == (unsigned char)k.plain || c == (unsigned char)k.shifted)
            return uint16_t(k.scan << 8 | c);
    }
    return 0;
}

// One line without its spaces, tabs and line end, neither empty nor a comment.
static bool parse_line(const char* s, size_t n, size_t line, std::vector<uint16_t>* keys,
                       std::string* error) {
    if (s[0] == '"') {
        if (n < 2 || s[n - 1] != '"') {
            bool closed = std::memchr(s + 1, '"', n - 1) != nullptr;
            return fail(error, line, std::string(closed ? "text after the closing quote in "
                                                        : "unterminated quote in ") +
                                         shown_text(s, n));
        }
        for (size_t i = 1; i + 1 < n; i++) {
            uint16_t key = keyscript_char_key((unsigned char)s[i]);
            if (key == 0) {
                char buf[80];
                std::snprintf(buf, sizeof buf,
                              "byte 0x%02X at column %zu cannot be typed (only printable ASCII)",
                              (unsigned char)s[i], i + 1);
                return fail(error, line, buf);
            }
            keys->push_back(key);
        }
        return true;
    }
    if (n >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        size_t digits = n - 2;
        unsigned value = 0;
        for (size_t i = 2; i < n; i++) {
            int d = hex_digit(s[i]);
            if (d < 0)
                return fail(error, line, "bad raw key value \"" + shown_text(s, n) +
                                             "\": not a hex digit");
            value = value << 4 | unsigned(d);
            if (i - 2 >= 4) break;  // too long; reported below
        }
        if (digits < 1 || digits > 4)
            return fail(error, line, "bad raw key value \"" + shown_text(s, n) +
                                         "\": needs 1 to 4 hex digits");
        if (value == 0)
            return fail(error, line, "raw key value 0x0000 is no key (bioskey(1) reads it as none)");
        keys->push_back(uint16_t(value));
        return true;
    }
    for (const keyscript_name& k : keyscript_names) {
        if (same_name(s, n, k.name)) {
            keys->push_back(k.key);
            return true;
        }
    }
    return fail(error, line, "unknown key \"" + shown_text(s, n) + "\"");
}

bool keyscript_parse(const char* text, size_t length, std::vector<uint16_t>* keys,
                     std::string* error) {
    keys->clear();
    size_t pos = 0, line = 0;
    while (pos < length) {
        line++;
        size_t end = pos;
        while (end < length && text[end] != '\n') end++;
        size_t next = end + 1;
        if (end > pos && text[end - 1] == '\r') end--;
        while (pos < end && (text[pos] == ' ' || text[pos] == '\t')) pos++;
        while (end > pos && (text[end - 1] == ' ' || text[end - 1] == '\t')) end--;
        if (end > pos && text[pos] != '#' && !parse_line(text + pos, end - pos, line, keys, error)) {
            keys->clear();
            return false;
        }
        pos = next;
    }
    return true;
}
