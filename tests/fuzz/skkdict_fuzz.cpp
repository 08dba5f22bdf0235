// skkdict_fuzz.cpp - libFuzzer target: any bytes as the dictionary of words that the machine's
// own DOS function E5h reads (AVIO_SKK_DICT) and any reading asked of it.
//
// The input: byte 0 gives the reading's length (its low 6 bits) and whether the dictionary is
// the input's own bytes as they are (bit 7 clear) or its lines sorted into the two parts as SKK
// sorts them (bit 7 set: those whose reading ends in a lower-case letter descending after
// ";; okuri-ari entries.", the others ascending after ";; okuri-nasi entries.", one line a
// reading); the reading's bytes follow, and the rest is the dictionary.
//
// Every call ends, with carry clear or with 0Dh exactly for a reading that is none (a model of
// the reading's form) or 02h exactly for an empty file.  The words given are those of a line of
// the file whose reading is the one asked, as a plain parse of that line gives them (each word
// of two-byte characters from A1h, its note after ';' left out, the others skipped); on a sorted
// file a reading that a line of its part has is always found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "temp_folder.h"

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "skkdict_fuzz: %s\n", why);
    std::abort();
}
#define CHECK(cond)                          \
    do {                                     \
        if (!(cond)) fail("failed: " #cond); \
    } while (0)

TempFolder* folder;
std::string path;

using Words = std::vector<std::string>;  // each word's JIS bytes

// The line's reading: its bytes up to the first space.
std::string reading_of(const std::string& line) { return line.substr(0, line.find(' ')); }

// The words of a line, parsed plainly.
Words words_of(const std::string& line) {
    Words words;
    size_t at = line.find('/', reading_of(line).size());
    while (at != std::string::npos) {
        size_t end = line.find_first_of("/\r", at + 1);
        if (end == std::string::npos || line[end] != '/') break;
        std::string w = line.substr(at + 1, end - at - 1);
        w = w.substr(0, w.find(';'));
        bool ok = !w.empty() && w.size() % 2 == 0 && w.size() <= 510;
        for (unsigned char c : w) ok = ok && c >= 0xA1 && c <= 0xFE;
        if (ok) {
            for (char& c : w) c = char(static_cast<unsigned char>(c) - 0x80);
            words.push_back(w);
        }
        at = end;
    }
    return words;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool letter(unsigned char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new TempFolder("skkdict_fuzz_");
    if (!folder->made()) std::abort();
    std::atexit([] { delete folder; });
    path = (folder->path() / "words.dic").string();
    setenv("AVIO_SKK_DICT", path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t n = std::min<size_t>(data[0] & 0x3F, size - 1);
    bool sorted = data[0] & 0x80;
    std::string reading(reinterpret_cast<const char*>(data + 1), n);
    std::string text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
    std::vector<std::string> lines = lines_of(text);
    if (sorted) {
        std::vector<std::string> ari, nasi;
        std::vector<std::string> seen;
        for (const std::string& l : lines) {
            std::string r = reading_of(l);
            if (r.empty() || r[0] == ';' || r[0] == '\r' ||
                std::find(seen.begin(), seen.end(), r) != seen.end())
                continue;
            seen.push_back(r);
            (letter(static_cast<unsigned char>(r.back())) ? ari : nasi).push_back(l);
        }
        auto by_reading = [](const std::string& a, const std::string& b) {
            return reading_of(a) < reading_of(b);  // std::string compares bytes as unsigned char
        };
        std::sort(ari.begin(), ari.end(), by_reading);
        std::reverse(ari.begin(), ari.end());
        std::sort(nasi.begin(), nasi.end(), by_reading);
        text = ";; okuri-ari entries.\n";
        for (const std::string& l : ari) text += l + "\n";
        text += ";; okuri-nasi entries.\n";
        for (const std::string& l : nasi) text += l + "\n";
        lines = lines_of(text);
    }
    if (!write_whole(path, text)) fail("cannot write the dictionary");
    pc_reset();  // the file looked for anew

    constexpr uint16_t seg = 0x3000, room = 0xFFF0;
    pc_copy_in(seg, 0, reinterpret_cast<const uint8_t*>(reading.data()), reading.size());
    REGS r{};
    SREGS s{};
    r.h.ah = 0xE5;
    r.x.bx = uint16_t(reading.size());
    r.x.cx = room;
    s.ds = seg;
    int86x(0x21, &r, &r, &s);

    // The reading's form: codes of two bytes from 21h to 7Eh, perhaps a lower-case letter after.
    bool okuri = n % 2 == 1;
    bool form = n > 0 && (!okuri || (n > 1 && letter(static_cast<unsigned char>(reading.back()))));
    for (size_t i = 0; i < (okuri ? n - 1 : n) && form; i++)
        form = static_cast<unsigned char>(reading[i]) >= 0x21 &&
               static_cast<unsigned char>(reading[i]) <= 0x7E;
    if (!form) {
        CHECK(r.x.cflag && r.x.ax == 0x0D);
        return 0;
    }
    if (text.empty()) {
        CHECK(r.x.cflag && r.x.ax == 0x02);
        return 0;
    }
    CHECK(!r.x.cflag);
    std::string key = reading;
    for (size_t i = 0; i < (okuri ? n - 1 : n); i++)
        key[i] = char(static_cast<unsigned char>(key[i]) + 0x80);

    Words given;
    std::vector<uint8_t> out(room);
    pc_copy_out(seg, 0, out.data(), room);
    size_t at = 0;
    for (uint16_t w = 0; w < r.x.ax; w++) {
        CHECK(at < room && out[at] >= 1);
        size_t len = size_t(out[at]) * 2;
        given.emplace_back(reinterpret_cast<const char*>(out.data() + at + 1), len);
        at += 1 + len;
    }
    // The lines of that reading, and whether one of them is in the part the reading asks.
    bool some_line = given.empty(), in_part = false;
    bool in_ari = false, in_nasi = false;
    for (const std::string& l : lines) {
        if (l.rfind(";; okuri-ari entries.", 0) == 0) in_ari = true, in_nasi = false;
        if (l.rfind(";; okuri-nasi entries.", 0) == 0) in_nasi = true, in_ari = false;
        if (reading_of(l) != key) continue;
        if (!given.empty() && words_of(l) == given) some_line = true;
        if (okuri ? in_ari : in_nasi) in_part = true;
    }
    CHECK(some_line);
    if (sorted && in_part) {
        for (const std::string& l : lines)
            if (reading_of(l) == key) CHECK(given == words_of(l));
    }
    return 0;
}
