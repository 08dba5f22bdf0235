// Any bytes as TOVIK's input, the converter run in process (its main renamed).  The guess over
// the whole input decides how it is read; a reader of each encoding's rules, written plainly,
// says what TOVIK must do with the bytes.  Where they convert, TOVIK returns 0 and says so on its
// console, leaves nothing beside TOVIK.OUT, and TOVIK.OUT is a C declaration of j_resource, read
// back by a strict parser of the declaration, whose values are the reader's, then 0xFFFF, in the
// layout of eight values a line.  Where they hold a character that cannot be converted, TOVIK
// returns 4 with the reader's message for the first of them, and the folder is as it was, the
// last run's TOVIK.OUT in it byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#define TEST_HELPERS_WITHOUT_GTEST
#include "avio_tables.h"
#include "avio_text.h"
#include "temp_folder.h"

int tovik_main(int argc, char* argv[]);
extern const char* tovik_out_name;

namespace {

// The JIS format's reader, rule by rule as the format states them: the codes of the two-byte
// characters as read, 0 for each LF of one-byte mode.
std::vector<uint16_t> jis_reference(const uint8_t* data, size_t size) {
    enum { NORMAL, AFTER_ESC, SKIP_NEXT } escape = NORMAL;
    bool two_byte = false, second = false;
    uint16_t code = 0;
    std::vector<uint16_t> values;
    for (size_t i = 0; i < size; i++) {
        uint8_t c = data[i];
        if (escape == SKIP_NEXT) {
            escape = NORMAL;
        } else if (escape == AFTER_ESC && c == 0x24) {
            escape = SKIP_NEXT;
            two_byte = true;
        } else if (escape == AFTER_ESC && c == 0x28) {
            escape = SKIP_NEXT;
            two_byte = false;
        } else if (c == 0x1B) {
            escape = AFTER_ESC;
        } else if (!two_byte) {
            if (c == 0x0A) values.push_back(0);
        } else if (!second) {
            code = uint16_t(code + c * 256);
            second = true;
        } else {
            values.push_back(uint16_t(code + c));
            code = 0;
            second = false;
        }
    }
    return values;
}

// What the reader of UTF-8, EUC-JP or Shift_JIS gives: the values, or the message for the first
// character that cannot be converted.
struct Reading {
    std::vector<uint16_t> values;
    std::string message;  // after the file's name; empty when every character converts
};

// Reads data as encoding one character at a time, each whole before the next: ASCII dropped, LF,
// CR LF and a CR alone one line end each, a UTF-8 byte-order mark first skipped.
Reading text_reference(const uint8_t* data, size_t size, uint8_t encoding) {
    Reading r;
    const char* name = encoding == AVIO_TEXT_UTF8  ? "UTF-8"
                       : encoding == AVIO_TEXT_EUC ? "EUC-JP"
                                                   : "Shift_JIS";
    unsigned line = 1, column = 0;
    char text[160];
    auto stop = [&](const char* what) {
        std::snprintf(text, sizeof text, "line %u column %u: %s", line, column, what);
        r.message = text;
    };
    auto bytes_of = [&](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t k = 0; k < n; k++) v = v << 8 | data[at + k];
        return v;
    };
    auto in_range = [&](size_t at, uint8_t lo, uint8_t hi) {
        return at < size && data[at] >= lo && data[at] <= hi;
    };
    for (size_t i = 0; i < size;) {
        uint8_t b = data[i];
        if (b < 0x80) {
            if (b == '\r' || b == '\n') {
                r.values.push_back(0);
                line++;
                column = 0;
                i += b == '\r' && i + 1 < size && data[i + 1] == '\n' ? 2 : 1;
            } else {
                column++;
                i++;
            }
            continue;
        }
        column++;
        char what[64];
        uint16_t jis = 0;  // the character's code, 0 when it has none of the set
        size_t n = 0;      // its bytes, 0 when they are no character
        if (encoding == AVIO_TEXT_UTF8) {
            size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                         : b >= 0xE0 && b <= 0xEF ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4
                                                  : 0;
            uint32_t u = b & (0x7Fu >> len);
            size_t k = 1;
            for (; len && k < len && in_range(i + k, 0x80, 0xBF); k++)
                u = u << 6 | (data[i + k] & 0x3F);
            const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (len && k == len && u >= least[len] && u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF))
                n = len;
            if (n && i == 0 && u == 0xFEFF) {  // the byte-order mark
                column--;
                i += n;
                continue;
            }
            uint16_t c = n ? avio_uc_code(u) : uint16_t(AVIO_NO_CODE);
            if (c != AVIO_NO_CODE) jis = avio_code_jis(c);
            std::snprintf(what, sizeof what, "U+%04X is not in JIS X 0208", unsigned(u));
        } else if (encoding == AVIO_TEXT_EUC) {
            size_t len = b == 0x8F ? 3 : b == 0x8E || (b >= 0xA1 && b <= 0xFE) ? 2 : 0;
            size_t k = 1;
            while (len && k < len && in_range(i + k, 0xA1, 0xFE)) k++;
            if (len && k == len) n = len;
            if (n == 2 && b != 0x8E) jis = uint16_t(bytes_of(i, 2) - 0x8080);
            if (n)
                std::snprintf(what, sizeof what, "EUC-JP %X is not in JIS X 0208",
                              unsigned(bytes_of(i, n)));
        } else {
            bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            if (b >= 0xA1 && b <= 0xDF) n = 1;  // half-width katakana
            if (lead && i + 1 < size && data[i + 1] >= 0x40 && data[i + 1] <= 0xFC &&
                data[i + 1] != 0x7F)
                n = 2;
            if (n == 2 && b <= 0xEF) {
                // Two rows a lead byte, the trail byte telling which.
                uint8_t t = data[i + 1];
                unsigned row = (b <= 0x9F ? b - 0x81 : b - 0xC1) * 2u + (t >= 0x9F);
                unsigned cell = t >= 0x9F ? t - 0x9Fu : t >= 0x80 ? t - 0x41u : t - 0x40u;
                jis = uint16_t((row + 0x21) << 8 | (cell + 0x21));
            }
            if (n)
                std::snprintf(what, sizeof what, "Shift_JIS %X is not in JIS X 0208",
                              unsigned(bytes_of(i, n)));
        }
        if (!n) {
            std::snprintf(what, sizeof what, "bytes that are no %s character", name);
            stop(what);
            return r;
        }
        if (avio_jis_code(jis) == AVIO_NO_CODE) {
            stop(what);
            return r;
        }
        r.values.push_back(jis);
        i += n;
    }
    return r;
}

// What TOVIK must make of the bytes: the guess over all of them decides the reader.
Reading reference(const uint8_t* data, size_t size) {
    avio_guess g = {};
    for (size_t i = 0; i < size; i++) avio_guess_byte(&g, data[i]);
    uint8_t encoding = avio_guess_end(&g);
    if (encoding == AVIO_TEXT_JIS || encoding == AVIO_TEXT_ISO2022)
        return Reading{jis_reference(data, size), ""};
    return text_reference(data, size, encoding);
}

// The text the values must be written as: the head line, "0x%04X," each with a line end and an
// indent after every eighth, the end marker.
std::string layout(const std::vector<uint16_t>& values) {
    std::string text = "unsigned j_resource [] = {\r\n     ";
    char item[8];
    for (size_t k = 0; k < values.size(); k++) {
        std::snprintf(item, sizeof item, "0x%04X,", values[k]);
        text += item;
        if (k % 8 == 7) text += "\r\n     ";
    }
    return text + "0xFFFF\r\n     };";
}

// A strict reader of the one declaration C allows here, whatever its layout:
//   unsigned j_resource [ ] = { literal , ... , literal } ;
// with hexadecimal literals of at most 16 bits, no trailing comma, nothing after the semicolon.
// False when the text is anything else.
struct Declaration {
    const std::string& s;
    size_t at = 0;

    void blanks() {
        while (at < s.size() && s[at] && std::strchr(" \t\r\n", s[at])) at++;
    }
    bool punct(char c) {
        blanks();
        if (at >= s.size() || s[at] != c) return false;
        at++;
        return true;
    }
    bool word(const char* w) {
        blanks();
        size_t n = std::strlen(w);
        if (s.compare(at, n, w) != 0) return false;
        // the word ends there: no letter, digit or underscore continues it
        if (at + n < s.size() && (std::isalnum((unsigned char)s[at + n]) || s[at + n] == '_'))
            return false;
        at += n;
        return true;
    }
    bool literal(uint16_t* v) {
        blanks();
        if (s.compare(at, 2, "0x") != 0 && s.compare(at, 2, "0X") != 0) return false;
        at += 2;
        uint32_t value = 0;
        size_t digits = 0;
        for (; at < s.size() && std::isxdigit((unsigned char)s[at]); at++, digits++) {
            char c = s[at];
            value = value * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            if (value > 0xFFFF) return false;
        }
        if (!digits) return false;
        // no suffix or other character glued to the number
        if (at < s.size() && (std::isalnum((unsigned char)s[at]) || s[at] == '_')) return false;
        *v = uint16_t(value);
        return true;
    }
    bool parse(std::vector<uint16_t>* values) {
        if (!word("unsigned") || !word("j_resource") || !punct('[') || !punct(']') || !punct('=') ||
            !punct('{'))
            return false;
        for (;;) {
            uint16_t v;
            if (!literal(&v)) return false;
            values->push_back(v);
            if (punct('}')) break;
            if (!punct(',')) return false;
        }
        if (!punct(';')) return false;
        blanks();
        return at == s.size();
    }
};

const std::string BANNER = "TOVIK - text resources for AVIO programs";
const std::string BANNER_AND_DONE = BANNER + "\r\nOutput file: TOVIK.OUT.";

TempFolder* folder;
std::string in_path, out_path, console_path;

void set_up(void) {
    folder = new TempFolder("tovik_fuzz_", TempFolder::STAY, fast_temp_base());
    if (!folder->made()) std::abort();
    std::atexit([] { delete folder; });
    in_path = (folder->path() / "IN.JIS").string();
    out_path = (folder->path() / "TOVIK.OUT").string();
    console_path = (folder->path() / "CONSOLE").string();
    tovik_out_name = out_path.c_str();
}

// TOVIK catches the signals that stop a run to remove its temporary file; libFuzzer's own
// handlers come back after each run, so that it still stops cleanly.
const int kSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

int run_tovik(std::string* console) {
    struct sigaction was[std::size(kSignals)];
    for (size_t k = 0; k < std::size(kSignals); k++) sigaction(kSignals[k], nullptr, &was[k]);
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0) std::abort();
    close(fd);
    char name[] = "TOVIK";
    std::vector<char> arg(in_path.begin(), in_path.end());
    arg.push_back(0);
    char* argv[] = {name, arg.data(), nullptr};
    int status = tovik_main(2, argv);
    std::fflush(stdout);
    if (dup2(saved, STDOUT_FILENO) < 0) std::abort();
    close(saved);
    for (size_t k = 0; k < std::size(kSignals); k++) sigaction(kSignals[k], &was[k], nullptr);
    *console = read_whole(console_path);
    return status;
}

}  // namespace

// Once, before the first input (libFuzzer and the seeds' driver both call it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_whole(in_path, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
    const bool had_output = std::filesystem::exists(out_path);
    const std::string old_text = had_output ? read_whole(out_path) : "";
    Reading expected = reference(data, size);
    std::string console;
    int status = run_tovik(&console);
    // The temporary file took TOVIK.OUT's place, or went: nothing else is left in the folder.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder->path())) {
        (void)e;
        entries++;
    }
    if (!expected.message.empty()) {
        if (status != 4 ||
            console != BANNER + "\r\n -input file '" + in_path + "' " + expected.message + "-")
            std::abort();
        if (entries != 2u + had_output) std::abort();
        if (had_output && read_whole(out_path) != old_text) std::abort();
        return 0;
    }
    if (status != 0 || console != BANNER_AND_DONE) std::abort();
    if (entries != 3) std::abort();

    std::string text = read_whole(out_path);
    std::vector<uint16_t> want = expected.values;
    std::vector<uint16_t> got;
    Declaration d{text};
    if (!d.parse(&got)) std::abort();
    want.push_back(0xFFFF);
    if (got != want) std::abort();
    want.pop_back();
    if (text != layout(want)) std::abort();
    return 0;
}
