// keyscript.cpp - parses key scripts (see keyscript.h) into BIOS key values.
//
// Owns only a constant table, the named keys; the typed text takes its scan codes from the
// keyboard table (keyboard.h).  No mutable state.
#include "keyscript.h"

#include "keyboard.h"
#include "machine.h"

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

// A byte at column `column` of the line that cannot be typed.
static bool untypable(std::string* error, size_t line, unsigned char b, size_t column,
                      const char* why) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "byte 0x%02X at column %zu %s", b, column, why);
    return fail(error, line, buf);
}

// The length of the UTF-8 character at s[0..n), or 0 after the message that it is none.
static size_t script_character(const char* s, size_t n, size_t line, size_t column,
                               std::string* error) {
    int len = pc_utf8_length(reinterpret_cast<const uint8_t*>(s), n, nullptr);
    if (len > 0) return size_t(len);
    untypable(error, line, (unsigned char)s[0], column, "starts no UTF-8 character");
    return 0;
}

// The text between the quotes, s[0..n) at column `column` of the line, typed: printable ASCII
// as keys, each run of characters beyond ASCII as one text, as an input method brings them.
static bool typed_text(const char* s, size_t n, size_t column, size_t line,
                       std::vector<uint16_t>* keys, std::vector<std::string>* texts,
                       std::string* error) {
    std::string run;
    for (size_t i = 0; i < n;) {
        unsigned char b = (unsigned char)s[i];
        if (b >= 0x80) {
            size_t len = script_character(s + i, n - i, line, column + i, error);
            if (!len) return false;
            run.append(s + i, len);
            i += len;
            continue;
        }
        if (!run.empty()) {
            keys->push_back(PC_KEY_TEXT);
            texts->push_back(std::move(run));
            run.clear();
        }
        uint16_t key = keyboard_char_key(b);
        if (key == 0)
            return untypable(error, line, b, column + i,
                             "cannot be typed (printable ASCII and UTF-8 text only)");
        keys->push_back(key);
        i++;
    }
    if (!run.empty()) {
        keys->push_back(PC_KEY_TEXT);
        texts->push_back(std::move(run));
    }
    return true;
}

// The text between the quotes of a paste, s[0..n) at column `column`, as one text: the
// characters as they are, the escapes for line ends, tabs and the backslash.
static bool pasted_text(const char* s, size_t n, size_t column, size_t line,
                        std::vector<uint16_t>* keys, std::vector<std::string>* texts,
                        std::string* error) {
    std::string text;
    for (size_t i = 0; i < n;) {
        unsigned char b = (unsigned char)s[i];
        if (b == '\\') {
            char e = i + 1 < n ? s[i + 1] : '\0';
            const char* known = "n\nr\rt\t\\\\";
            const char* k = e ? std::strchr(known, e) : nullptr;
            if (!k || (k - known) % 2)
                return fail(error, line,
                            "unknown escape at column " + std::to_string(column + i) +
                                " (\\n, \\r, \\t and \\\\ are known)");
            text += k[1];
            i += 2;
        } else if (b >= 0x80) {
            size_t len = script_character(s + i, n - i, line, column + i, error);
            if (!len) return false;
            text.append(s + i, len);
            i += len;
        } else if (b < 0x20 || b == 0x7F) {
            return untypable(error, line, b, column + i,
                             "cannot be pasted (write \\n, \\r or \\t for a line end or a tab)");
        } else {
            text += char(b);
            i++;
        }
    }
    keys->push_back(PC_KEY_TEXT);
    texts->push_back(std::move(text));
    return true;
}

// s[0..n) is a quoted text: a quote, then at least its last quote.  Else the message.
static bool quoted(const char* s, size_t n, size_t line, std::string* error) {
    if (n >= 2 && s[0] == '"' && s[n - 1] == '"') return true;
    bool closed = n > 1 && std::memchr(s + 1, '"', n - 1) != nullptr;
    return fail(error, line,
                std::string(n == 0 || s[0] != '"' ? "paste needs its text in double quotes: "
                            : closed              ? "text after the closing quote in "
                                                  : "unterminated quote in ") +
                    shown_text(s, n));
}

// One line without its spaces, tabs and line end, neither empty nor a comment.
static bool parse_line(const char* s, size_t n, size_t line, std::vector<uint16_t>* keys,
                       std::vector<std::string>* texts, std::string* error) {
    if (s[0] == '"') {
        if (!quoted(s, n, line, error)) return false;
        return typed_text(s + 1, n - 2, 2, line, keys, texts, error);
    }
    // paste "text": the word, blanks, the quoted text.
    if (n >= 5 && same_name(s, 5, "paste") &&
        (n == 5 || s[5] == ' ' || s[5] == '\t' || s[5] == '"')) {
        size_t at = 5;
        while (at < n && (s[at] == ' ' || s[at] == '\t')) at++;
        if (!quoted(s + at, n - at, line, error)) return false;
        return pasted_text(s + at + 1, n - at - 2, at + 2, line, keys, texts, error);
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
        if (value == PC_KEY_TEXT)
            return fail(error, line,
                        "raw key value 0xFFFE brings text: write the text in quotes, or paste it");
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
                     std::vector<std::string>* texts, std::string* error) {
    keys->clear();
    texts->clear();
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
            !parse_line(text + pos, end - pos, line, keys, texts, error)) {
            keys->clear();
            texts->clear();
            return false;
        }
        pos = next;
    }
    return true;
}
