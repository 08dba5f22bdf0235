// Any bytes as TOVIK's input, the converter run in process (its main renamed): it returns 0 and
// says so on its console, leaves nothing beside TOVIK.OUT, and TOVIK.OUT is a C declaration of
// j_resource, read back by a strict parser of the declaration, whose values are what a reader of
// the format's rules gives for the bytes, then 0xFFFF, in the layout of eight values a line.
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
#include "temp_folder.h"

int tovik_main(int argc, char* argv[]);
extern const char* tovik_out_name;

namespace {

// The reader, rule by rule as the format states them: the codes of the two-byte characters as
// read, 0 for each LF of one-byte mode.
std::vector<uint16_t> reference(const uint8_t* data, size_t size) {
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

const char BANNER_AND_DONE[] =
    "TOVIK - text resources for AVIO programs\r\nOutput file: TOVIK.OUT.";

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
    std::string console;
    if (run_tovik(&console) != 0 || console != BANNER_AND_DONE) std::abort();
    // The temporary file took TOVIK.OUT's place: nothing else is left in the folder.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder->path())) {
        (void)e;
        entries++;
    }
    if (entries != 3) std::abort();

    std::string text = read_whole(out_path);
    std::vector<uint16_t> want = reference(data, size);
    std::vector<uint16_t> got;
    Declaration d{text};
    if (!d.parse(&got)) std::abort();
    want.push_back(0xFFFF);
    if (got != want) std::abort();
    want.pop_back();
    if (text != layout(want)) std::abort();
    return 0;
}
