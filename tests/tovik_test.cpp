// TOVIK, run as a program in a fresh folder: the text of TOVIK.OUT and the console texts, byte for
// byte, and the exit statuses of its failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "headless_run.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string HEAD = "unsigned j_resource [] = {\r\n     ";
const std::string TAIL = "0xFFFF\r\n     };";
const std::string BANNER = "TOVIK - text resources for AVIO programs";
const std::string DONE = BANNER + "\r\nOutput file: TOVIK.OUT.";

struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;  // what it wrote to standard output
};

// Runs TOVIK with args in dir, its standard output caught in a file outside dir.
Outcome run_tovik(const fs::path& dir, std::vector<std::string> args) {
    std::string out_path = dir.string() + ".stdout";
    Outcome r;
    r.status = run_program(TOVIK_EXE, std::move(args), dir, environ, 1, out_path);
    r.out = read_whole(out_path);
    fs::remove(out_path);
    return r;
}

// The reader, as small as it can be said: what TOVIK.OUT's values must be for these bytes.
std::vector<uint16_t> model(const std::string& bytes) {
    std::vector<uint16_t> values;
    bool esc = false, skip = false, two = false, second = false;
    uint16_t code = 0;
    for (char ch : bytes) {
        auto c = uint8_t(ch);
        if (skip) {
            skip = false;
        } else if (esc && (c == '$' || c == '(')) {
            esc = false;
            skip = true;
            two = c == '$';
        } else if (c == 0x1B) {
            esc = true;
        } else if (!two) {
            if (c == '\n') values.push_back(0);
        } else if (!second) {
            code = uint16_t(c << 8);
            second = true;
        } else {
            values.push_back(uint16_t(code | c));
            second = false;
        }
    }
    return values;
}

// Reads TOVIK.OUT's values back, holding it to the layout: the head, lines of eight "0x%04X,"
// after five spaces, the end marker.  False, with *why, when it strays from it.
bool parse(const std::string& text, std::vector<uint16_t>* values, std::string* why) {
    values->clear();
    if (text.compare(0, HEAD.size(), HEAD) != 0) return *why = "no head line", false;
    size_t at = HEAD.size();
    for (;;) {
        if (values->size() % 8 == 0 && !values->empty()) {
            if (text.compare(at, 7, "\r\n     ") != 0)
                return *why = "no line end at " + std::to_string(at), false;
            at += 7;
        }
        if (text.compare(at, std::string::npos, TAIL) == 0) return true;
        if (text.size() - at < 7) return *why = "cut short at " + std::to_string(at), false;
        if (text.compare(at, 2, "0x") != 0 || text[at + 6] != ',')
            return *why = "no value at " + std::to_string(at), false;
        uint16_t v = 0;
        for (size_t k = at + 2; k < at + 6; k++) {
            char c = text[k];
            if (c >= '0' && c <= '9')
                v = uint16_t(v * 16 + (c - '0'));
            else if (c >= 'A' && c <= 'F')
                v = uint16_t(v * 16 + (c - 'A' + 10));
            else
                return *why = "not an upper-case digit at " + std::to_string(k), false;
        }
        values->push_back(v);
        at += 7;
    }
}

class Tovik : public TempDir {
protected:
    // Converts bytes as IN.TXT in dir (or a folder of it).
    Outcome convert(const std::string& bytes, const fs::path& where = {}) {
        fs::path d = where.empty() ? dir : where;
        write_whole(d / "IN.TXT", bytes);
        return run_tovik(d, {"IN.TXT"});
    }
    std::string output(const fs::path& where = {}) {
        return read_whole((where.empty() ? dir : where) / "TOVIK.OUT");
    }
};

TEST_F(Tovik, WritesTheExampleLineOfTwoKanjiAsThreeLines) {
    Outcome r = convert("\x1b$@0!0&\x1b(J\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "TOVIK - text resources for AVIO programs\r\nOutput file: TOVIK.OUT.");
    EXPECT_EQ(output(), "unsigned j_resource [] = {\r\n"
                        "     0x3021,0x3026,0x0000,0xFFFF\r\n"
                        "     };");
}

// The values between the head line and the end marker, for inputs that each show one rule.
TEST_F(Tovik, WritesTheCodesOfEachLineAndASeparatorPerLineEnd) {
    struct Case {
        const char* what;
        std::string in;
        std::string values;
    };
    // clang-format off
    const Case cases[] = {
        {"an empty file", "", ""},
        {"three ASCII lines", "abc\r\ndef\r\nghi\r\n", "0x0000,0x0000,0x0000,"},
        {"ASCII around kanji is dropped", "a\x1b$B0!\x1b(Bb\tc\r\n", "0x3021,0x0000,"},
        {"an empty line", "\r\n\x1b$B0!\x1b(B\r\n", "0x0000,0x3021,0x0000,"},
        {"eight values fill a line, the ninth begins the next",
         "\x1b$B0!0\"0#0$0%0&0'0(\x1b(B\n",
         "0x3021,0x3022,0x3023,0x3024,0x3025,0x3026,0x3027,0x3028,\r\n     0x0000,"},
        {"the separator counts as one of the eight", "\x1b$B0!0\"0#0$0%0&0'\x1b(B\n",
         "0x3021,0x3022,0x3023,0x3024,0x3025,0x3026,0x3027,0x0000,\r\n     "},
        {"eight empty lines", "\n\n\n\n\n\n\n\n",
         "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,\r\n     "},
        {"seventeen values take three lines", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
         "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,\r\n     "
         "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,\r\n     0x0000,"},
        {"a last line without LF has no separator", "\n\x1b$B0!0&\x1b(Jab", "0x0000,0x3021,0x3026,"},
        {"CR LF in two-byte mode is a code and ends no string", "\x1b$B0!\r\n", "0x3021,0x0D0A,"},
        {"CR alone in one-byte mode counts for nothing", "a\rb\r", ""},
        {"codes are not checked", "\x1b$B\xff\xfe\x80\x01 ~\x1b(B", "0xFFFE,0x8001,0x207E,"},
        {"a zero code looks like a separator", std::string("\x1b$B\x00\x00\x1b(B", 7), "0x0000,"},
        {"hexadecimal digits are upper case", "\x1b$B\xab\xcd\x1b(B", "0xABCD,"},
        {"ESC ( I selects one-byte mode", "\x1b$B0!\x1b(I\n", "0x3021,0x0000,"},
        {"ESC ( @ selects one-byte mode", "\x1b$B0!\x1b(@\n", "0x3021,0x0000,"},
        {"ESC $ J selects two-byte mode", "\x1b$J0!\n", "0x3021,"},
        {"the byte after the selector is skipped whatever it is", "\x1b$\n0!\x1b(\n\n", "0x3021,0x0000,"},
        {"an ESC right after the selector is skipped, not an escape", "\x1b$\x1b(J", "0x284A,"},
        {"ESC in two-byte mode is never half of a code", "\x1b$B0\x1b\x1b$B!", "0x3021,"},
        {"ESC ESC $ still selects two-byte mode", "\x1b\x1b$@0!", "0x3021,"},
        {"after a lone ESC a far $ starts an escape and skips the next byte", "\x1b" "A\nxyz\n$@0!",
         "0x0000,0x0000,0x3021,"},
        {"after a lone ESC a far ( starts an escape and skips the next byte",
         "\x1b$B\x1b" "0!(J\n", "0x3021,0x0000,"},
        {"after a lone ESC, a $ in two-byte mode is no half of a code", "\x1b$B\x1b" "0!$@0&",
         "0x3021,0x3026,"},
        {"an escape ends the after-ESC state", "\x1b$B0!\x1b(B$\n", "0x3021,0x0000,"},
        {"a pair cut by an escape is completed after it", "\x1b$B0\x1b(B\n\x1b$B!\x1b(B\n",
         "0x0000,0x3021,0x0000,"},
        {"a pair left open at the end is dropped", "\x1b$B0!0", "0x3021,"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = convert(c.in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(output(), HEAD + c.values + TAIL);
    }
}

TEST_F(Tovik, ASecondRunOverwritesTheOutputOfTheFirst) {
    std::string lines;
    for (int i = 0; i < 100; i++) lines += "\x1b$B0!\x1b(B\r\n";
    ASSERT_EQ(convert(lines).status, 0);
    ASSERT_GT(output().size(), 1000u);
    Outcome r = convert("\x1b$B4A\x1b(B\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), HEAD + "0x3441,0x0000," + TAIL);
}

TEST_F(Tovik, ReportsItsFailuresWithDistinctStatuses) {
    enum Setup { NOTHING, OLD_OUTPUT, OUTPUT_IS_FOLDER, INPUT_IS_FOLDER, FULL_DISK };
    struct Case {
        const char* what;
        Setup setup;
        std::vector<std::string> args;
        int status;
        std::string out;
        bool output_made;  // TOVIK.OUT exists afterwards (and is not the old one)
    };
    const std::string small = "\x1b$B0!\x1b(B\r\n";
    std::string big;
    for (int i = 0; i < 20000; i++) big += "\x1b$B0!0&\x1b(B\r\n";
    // clang-format off
    const Case cases[] = {
        {"no argument", NOTHING, {}, 1, BANNER + "\r\n -missing input file name-", false},
        {"two arguments", NOTHING, {"IN.TXT", "IN.TXT"}, 1, BANNER + "\r\n -missing input file name-", false},
        {"an input file that is not there", NOTHING, {"ABSENT.TXT"}, 2,
         BANNER + "\r\n -could not open file 'ABSENT.TXT'-", false},
        {"an input file not there leaves an old TOVIK.OUT as it was", OLD_OUTPUT, {"ABSENT.TXT"}, 2,
         BANNER + "\r\n -could not open file 'ABSENT.TXT'-", false},
        {"a TOVIK.OUT that cannot be created", OUTPUT_IS_FOLDER, {"IN.TXT"}, 2,
         BANNER + "\r\n -could not open file 'TOVIK.OUT'-", false},
        {"an input that cannot be read", INPUT_IS_FOLDER, {"FOLDER"}, 3,
         BANNER + "\r\n -could not read file 'FOLDER'-", true},
        {"a full disk at the end", FULL_DISK, {"IN.TXT"}, 3, BANNER + "\r\n -could not write file 'TOVIK.OUT'-",
         false},
        {"a full disk on the way", FULL_DISK, {"BIG.TXT"}, 3, BANNER + "\r\n -could not write file 'TOVIK.OUT'-",
         false},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path d = dir / std::to_string(n++);
        fs::create_directory(d);
        write_whole(d / "IN.TXT", small);
        write_whole(d / "BIG.TXT", big);
        switch (c.setup) {
        case NOTHING: break;
        case OLD_OUTPUT: write_whole(d / "TOVIK.OUT", "old"); break;
        case OUTPUT_IS_FOLDER: fs::create_directory(d / "TOVIK.OUT"); break;
        case INPUT_IS_FOLDER: fs::create_directory(d / "FOLDER"); break;
        case FULL_DISK:
            if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
            fs::create_symlink("/dev/full", d / "TOVIK.OUT");
            break;
        }
        Outcome r = run_tovik(d, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.setup == OLD_OUTPUT) {
            EXPECT_EQ(read_whole(d / "TOVIK.OUT"), "old");
        } else if (c.setup == NOTHING || c.setup == INPUT_IS_FOLDER) {
            EXPECT_EQ(fs::exists(d / "TOVIK.OUT"), c.output_made);
        }
    }
}

TEST_F(Tovik, AfterAReadErrorTheOutputIsLeftWithoutItsEnd) {
    fs::create_directory(dir / "FOLDER");
    Outcome r = run_tovik(dir, {"FOLDER"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(output(), HEAD) << "no end marker, so a cut-short resource does not compile";
}

// The reader keeps its state from one block of the file to the next: an escape sequence or a
// pair that straddles any power-of-two offset from 4 KiB to 64 KiB.
TEST_F(Tovik, KeepsItsStateAcrossLongFiles) {
    for (size_t block = 4096; block <= 65536; block *= 2) {
        for (size_t back = 0; back <= 4; back++) {
            SCOPED_TRACE("escape " + std::to_string(back) + " bytes before " +
                         std::to_string(block));
            std::string in;
            while (in.size() < block - back) in += in.size() % 2 ? "\n" : "a";
            in.resize(block - back);
            in += "\x1b$@";
            for (int k = 0; k < 20; k++) in += {char(0x30 + k), char(0x21 + k)};
            in += "\x1b(J\r\n";
            Outcome r = convert(in);
            ASSERT_EQ(r.status, 0);
            std::vector<uint16_t> got;
            std::string why;
            ASSERT_TRUE(parse(output(), &got, &why)) << why;
            EXPECT_EQ(got, model(in));
        }
    }
}

TEST_F(Tovik, LongLinesAndManyLinesHaveNoLimit) {
    std::string in = "\x1b$B";
    for (int k = 0; k < 40000; k++) in += "0!";
    in += "\x1b(B\r\n";
    for (int k = 0; k < 70000; k++) in += "\r\n";
    ASSERT_EQ(convert(in).status, 0);
    std::vector<uint16_t> got;
    std::string why;
    ASSERT_TRUE(parse(output(), &got, &why)) << why;
    ASSERT_EQ(got.size(), 40000u + 1 + 70000);
    EXPECT_EQ(got, model(in));
}

// Random files, rich in the bytes that steer the reader, read back through the layout.
TEST_F(Tovik, RandomFilesGiveTheValuesOfTheReader) {
    std::mt19937 rng(20240611);
    const uint8_t steering[] = {0x1B, '$', '(', '\n', '\r', '@', 'B', 'J', 0x00, 0xFF};
    for (int file = 0; file < 60; file++) {
        size_t size = file < 50 ? rng() % 600 : 30000 + rng() % 100000;
        std::string in;
        for (size_t k = 0; k < size; k++)
            in += char(rng() % 3 ? steering[rng() % sizeof steering] : uint8_t(rng()));
        SCOPED_TRACE("file " + std::to_string(file) + " of " + std::to_string(size) + " bytes");
        Outcome r = convert(in);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.out, DONE);
        std::vector<uint16_t> got;
        std::string why;
        ASSERT_TRUE(parse(output(), &got, &why)) << why;
        ASSERT_EQ(got, model(in));
    }
}

}  // namespace
