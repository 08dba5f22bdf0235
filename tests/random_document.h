// random_document.h - random documents and random JIS files for the tests that load, save and edit
// them: documents of well-formed lines, to be saved and loaded back unchanged, and files of the
// pieces JIS files are made of, well formed or not, to be loaded whatever they hold.  A generator
// draws from the engine it is given in a fixed order, so one seed always gives one document; what
// goes in is chosen by a mix, and the named mixes below are the ones the tests use.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "jis_text.h"

// ---- documents ---------------------------------------------------------------------------------

// How long a document's lines are.  A line's length is drawn in this order: blank one time in
// blank_one_in (0: never), else full one time in full_one_in (0: never), else 0..120 cells.
struct DocumentMix {
    uint32_t blank_one_in;
    uint32_t full_one_in;
    bool all_full;  // every line 120 cells, nothing drawn for the length
};
inline constexpr DocumentMix LINES_OF_EVERY_LENGTH = {5, 4, false};
inline constexpr DocumentMix SOME_BLANK_LINES = {4, 0, false};
inline constexpr DocumentMix FULL_LINES = {0, 0, true};

// A document of `lines` lines of 120 cells each, as the store holds them: one-cell characters (any
// byte the file format gives no meaning of its own: not TAB, CR or ESC), kana and kanji whole in
// their two cells, and blank stretches; each line has a share of wide characters of its own.
inline std::vector<std::vector<uint16_t>> random_document(std::mt19937& rng, int lines,
                                                          const DocumentMix& mix) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<std::vector<uint16_t>> doc;
    for (int n = 0; n < lines; n++) {
        std::vector<uint16_t> cells(LINE_CELLS, BLANK);
        const uint32_t full = LINE_CELLS;
        uint32_t used = mix.all_full                                      ? full
                        : mix.blank_one_in && pick(mix.blank_one_in) == 0 ? 0
                        : mix.full_one_in && pick(mix.full_one_in) == 0   ? full
                                                                          : pick(full + 1);
        uint32_t wide_share = pick(4);  // of 4
        for (uint32_t c = 0; c < used; c++) {
            if (c + 1 < used && pick(4) < wide_share) {
                uint32_t code = pick(3)   ? pick(AVIO_JOYO_COUNT)
                                : pick(2) ? AVIO_KANA_BASE + pick(AVIO_KANA_COUNT)
                                          : AVIO_EXTRA_BASE + pick(AVIO_EXTRA_COUNT);
                cells[c] = uint16_t(CELL_BIAS + code);
                cells[++c] = RIGHT_HALF;
            } else if (pick(6) == 0) {
                cells[c] = BLANK;
            } else {
                uint16_t b;
                do b = uint16_t(pick(256));
                while (b == 0x09 || b == 0x0D || b == 0x1B);
                cells[c] = b;
            }
        }
        doc.push_back(cells);
    }
    return doc;
}

// ---- files -------------------------------------------------------------------------------------

// What a random file is made of.  Its number of pieces is drawn first: 20,000 one time in
// long_one_in (0: never), else 20 and up to more_pieces - 1 more.
struct FileMix {
    uint32_t long_one_in;
    uint32_t more_pieces;
    bool cut_escapes;       // also escapes cut short, and lone escapes where a line is full
    bool printable_strays;  // a lone escape's second byte 30h..6Fh, stray pairs' bytes 21h..7Eh
};
inline constexpr FileMix EVERY_KIND_OF_FILE = {10, 300, true, false};
inline constexpr FileMix SHORT_FILE = {0, 150, false, false};
inline constexpr FileMix SHORT_PRINTABLE_FILE = {0, 150, false, true};

// A file of pieces: runs of ASCII, line ends of every kind, TABs, the escape sequences of both
// modes and others, lone escapes, runs of kanji and kana codes, stray byte pairs, runs of letters
// longer than a line and high bytes.
inline std::string random_file(std::mt19937& rng, const FileMix& mix) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto stray = [&](uint32_t printable_from, uint32_t printable_count) {
        return char(mix.printable_strays ? printable_from + pick(printable_count) : pick(256));
    };
    static const char* const escapes[] = {"\x1B$@", "\x1B$B", "\x1B(@", "\x1B(J",
                                          "\x1B(B", "\x1B$J", "\x1B(I", "\x1B$Z"};
    std::string f;
    uint32_t pieces =
        mix.long_one_in && pick(mix.long_one_in) == 0 ? 20000 : 20 + pick(mix.more_pieces);
    for (uint32_t i = 0; i < pieces; i++) {
        switch (pick(mix.cut_escapes ? 14 : 12)) {
        case 0:
            for (uint32_t n = 1 + pick(30); n > 0; n--) f += char(0x20 + pick(95));
            break;
        case 1: f += "\r\n"; break;
        case 2: f += pick(2) ? "\r" : "\n"; break;
        case 3: f += "\t"; break;
        case 4: f += escapes[pick(8)]; break;
        case 5:  // a lone escape, mostly
            f += "\x1B";
            f += stray(0x30, 0x40);
            break;
        case 6:
        case 7:
            for (uint32_t n = 1 + pick(20); n > 0; n--)
                f += jis_bytes(joyo2jis[pick(AVIO_JOYO_COUNT)]);
            break;
        case 8:
            f += jis_bytes(pick(2) ? kana2jis[pick(AVIO_KANA_COUNT)]
                                   : extra2jis[pick(AVIO_EXTRA_COUNT)]);
            break;
        case 9:
            f += stray(0x21, 94);
            f += stray(0x21, 94);
            break;
        case 10:
            for (uint32_t n = 100 + pick(40); n > 0; n--) f += char('A' + pick(26));
            break;
        case 11: f += char(0x80 + pick(128)); break;
        case 12:  // an escape cut short, or a lone one
            f += "\x1B";
            if (pick(2)) f += pick(2) ? "$" : "(";
            break;
        case 13:  // a lone escape after a full line
            f += "\r\n" + std::string(118 + pick(3), 'E') + "\x1B";
            f += char(pick(256));
            break;
        }
    }
    return f;
}
