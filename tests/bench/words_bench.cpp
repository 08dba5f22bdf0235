// WORD's quality and cost, on the dictionary the machine reads (AVIO_SKK_DICT, else the installed
// SKK-JISYO.L) and the common words of EDICT (Debian's edict: its entries marked (P) whose word
// and reading the character set holds, the reading all hiragana):
//
//   words_bench [EDICT_FILE]      default /usr/share/edict/edict
//
// For the words without okurigana and those with (a word that ends in hiragana after a kanji), how
// often the intended word is the first WORD offers and among the first five, against a plain
// lookup of the reading in the dictionary (its words in its own order, those the set lacks left
// out); then the time of a reading's lookup (every word WORD offers for it), of the first lookup
// of a run (which maps the file), and of the whole F4 key that converts "kaku WORD" (the lookup,
// the row, the redraw and the undo step).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ZOLT.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;
double us_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
}

struct Entry {
    std::vector<uint16_t> word;     // internal codes
    std::vector<uint16_t> reading;  // JIS codes
    bool okuri;
};

// EUC-JP text as JIS X 0208 codes; false for anything else in it (ASCII, JIS X 0212, half-width
// katakana) or a code the set lacks.
bool jis_of(const std::string& euc, std::vector<uint16_t>* out) {
    out->clear();
    if (euc.empty() || euc.size() % 2) return false;
    for (size_t i = 0; i < euc.size(); i += 2) {
        unsigned a = static_cast<unsigned char>(euc[i]), b = static_cast<unsigned char>(euc[i + 1]);
        if (a < 0xA1 || a > 0xFE || b < 0xA1 || b > 0xFE) return false;
        uint16_t jis = uint16_t((a - 0x80) << 8 | (b - 0x80));
        if (avio_jis_code(jis) == AVIO_NO_CODE) return false;
        out->push_back(jis);
    }
    return true;
}

std::vector<Entry> common_words(const char* path) {
    std::vector<Entry> list;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line.find("/(P)/") == std::string::npos) continue;
        size_t sp = line.find(" ["), close = line.find("] /");
        if (sp == std::string::npos || close == std::string::npos || close < sp) continue;
        Entry e;
        std::vector<uint16_t> word;
        if (!jis_of(line.substr(0, sp), &word) ||
            !jis_of(line.substr(sp + 2, close - sp - 2), &e.reading))
            continue;
        bool hiragana = true;
        for (uint16_t j : e.reading) hiragana = hiragana && ((j >> 8) == 0x24 || j == 0x213C);
        if (!hiragana) continue;
        bool kanji = false;
        for (uint16_t j : word) kanji = kanji || (j >> 8) >= 0x30;
        e.okuri = kanji && (word.back() >> 8) == 0x24;
        for (uint16_t j : word) e.word.push_back(avio_jis_code(j));
        list.push_back(e);
    }
    return list;
}

// The dictionary's own words for the reading, the set's alone: a plain lookup (E5h).
std::vector<std::vector<uint16_t>> plain_lookup(const std::vector<uint16_t>& reading) {
    std::vector<std::vector<uint16_t>> words;
    uint16_t bytes = 0;
    for (uint16_t j : reading) {
        FBUF[bytes++] = uint8_t(j >> 8);
        FBUF[bytes++] = uint8_t(j);
    }
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    r.h.ah = 0xE5;
    r.x.bx = bytes;
    r.x.cx = 65520;
    r.x.dx = FP_OFF(FBUF);
    s.ds = FP_SEG(FBUF);
    int86x(0x21, &r, &r, &s);
    if (r.x.cflag) return words;
    uint16_t at = 0;
    for (uint16_t w = 0; w < r.x.ax; w++) {
        int n = FBUF[at++];
        std::vector<uint16_t> word;
        bool all = true;
        for (int i = 0; i < n; i++, at = uint16_t(at + 2)) {
            uint16_t code = avio_jis_code(uint16_t(FBUF[at] << 8 | FBUF[uint16_t(at + 1)]));
            all = all && code != AVIO_NO_CODE;
            word.push_back(code);
        }
        if (all && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
    }
    return words;
}

struct Tally {
    int words = 0, first = 0, five = 0;
    void add(int place) {
        words++;
        first += place == 0;
        five += place >= 0 && place < 5;
    }
    void print(const char* what) const {
        std::printf("| %s | %d | %.1f %% | %.1f %% |\n", what, words, 100.0 * first / words,
                    100.0 * five / words);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "/usr/share/edict/edict";
    if (!editor_boot()) return 1;
    // The first lookup of a run: the file mapped and its parts found.
    const uint16_t nihongo[] = {0x244B, 0x245B, 0x2473, 0x2434};
    auto t0 = clock_type::now();
    uint16_t found = words_for(nihongo, 4);
    double first_us = us_since(t0);
    if (found == 0) {
        std::fprintf(stderr, "words_bench: no dictionary (apt install skkdic, or AVIO_SKK_DICT)\n");
        return 1;
    }
    std::vector<Entry> list = common_words(path);
    if (list.empty()) {
        std::fprintf(stderr, "words_bench: no common words in %s (apt install edict)\n", path);
        return 1;
    }
    Tally ours[2], plain[2];
    std::vector<double> times;
    for (const Entry& e : list) {
        auto t = clock_type::now();
        uint16_t n = words_for(e.reading.data(), int(e.reading.size()));
        times.push_back(us_since(t));
        int place = -1;
        for (uint16_t p = 0; p < n && place < 0; p++) {
            int len;
            const uint16_t* w = word_offered(p, &len);
            if (size_t(len) == e.word.size() && std::equal(w, w + len, e.word.begin())) place = p;
        }
        ours[e.okuri].add(place);
        std::vector<std::vector<uint16_t>> p = plain_lookup(e.reading);
        auto at = std::find(p.begin(), p.end(), e.word);
        plain[e.okuri].add(at == p.end() ? -1 : int(at - p.begin()));
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;

    // The whole key: F4 on "kaku WORD" in row 0, which converts it, each time on a fresh row;
    // and F4 on "kaku XXXX", a word that names no command, which every F4 costs.
    auto f4 = [](const char* typed) {
        std::vector<double> keys;
        for (int i = 0; i < 2000; i++) {
            editor_reset();
            for (int c = 0; typed[c]; c++) set_grid_cell(c, 0, uint16_t(typed[c]));
            x = uint8_t(std::strlen(typed));
            auto t = clock_type::now();
            do_key(KEY_F4);
            keys.push_back(us_since(t));
        }
        std::sort(keys.begin(), keys.end());
        return keys[keys.size() / 2];
    };
    double converting = f4("kaku WORD"), no_command = f4("kaku XXXX");

    std::printf(
        "| words of EDICT (P) | count | first | among the first five |\n|---|---|---|---|\n");
    ours[0].print("without okurigana, WORD");
    plain[0].print("without okurigana, plain lookup");
    ours[1].print("with okurigana, WORD");
    plain[1].print("with okurigana, plain lookup");
    std::printf("\nlookup of a reading (every word WORD offers): mean %.2f us, median %.2f us, "
                "99th percentile %.2f us, most %.2f us, over %zu readings\n",
                sum / double(times.size()), times[times.size() / 2], times[times.size() * 99 / 100],
                times.back(), times.size());
    std::printf("first lookup of a run (maps the file, finds its parts): %.1f us\n", first_us);
    std::printf("F4 converting \"kaku WORD\" (lookup, row, redraw, undo step): median %.1f us; "
                "F4 on a word that names no command: %.1f us\n",
                converting, no_command);
    return 0;
}
