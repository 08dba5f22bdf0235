// keyscript.cpp - parses key scripts (see keyscript.h) into BIOS key values.
//
// Owns only a constant table, the named keys; the typed text takes its scan codes from the
// keyboard table (keyboard.h).  No mutable state.
#include "keyscript.h"

#include "keyboard.h"

#include <cstdio>
#include <cstring>

struct keyscript_name {
    const char* name;  // as written in scripts; compared without regard to case
    uint16_t key;      // BIOS key value: scan code high, character low
};

// clang-format off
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
// clang-format on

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

// One line without its spaces, tabs and line end, neither empty nor a comment.
static bool parse_line(const char* s, size_t n, size_t line, std::vector<uint16_t>* keys,
                       std::string* error) {
    if (s[0] == '"') {
        if (n < 2 || s[n - 1] != '"') {
            bool closed = std::memchr(s + 1, '"', n - 1) != nullptr;
            return fail(error, line,
                        std::string(closed ? "text after the closing quote in "
                                           : "unterminated quote in ") +
                            shown_text(s, n));
        }
        for (size_t i = 1; i + 1 < n; i++) {
            uint16_t key = keyboard_char_key((unsigned char)s[i]);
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
                return fail(error, line,
                            "bad raw key value \"" + shown_text(s, n) + "\": not a hex digit");
            value = value << 4 | unsigned(d);
            if (i - 2 >= 4) break;  // too long; reported below
        }
        if (digits < 1 || digits > 4)
            return fail(error, line,
                        "bad raw key value \"" + shown_text(s, n) + "\": needs 1 to 4 hex digits");
        if (value == 0)
            return fail(error, line,
                        "raw key value 0x0000 is no key (bioskey(1) reads it as none)");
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
        if (end > pos && text[pos] != '#' &&
            !parse_line(text + pos, end - pos, line, keys, error)) {
            keys->clear();
            return false;
        }
        pos = next;
    }
    return true;
}
