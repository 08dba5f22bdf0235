// dos_dictionary_test.cpp - the emulated PC's own DOS function E5h, a reading's words from SKK's
// dictionary, on a freshly reset machine: lookups in the dictionary written for the tests
// (tests/data/words.dic) at both ends of both parts, what is left out of an entry's words, a
// buffer that holds only some of them, the readings refused, the answers without a dictionary,
// files of other shapes (no markers, CR LF, cut short while mapped), that nothing is mapped
// before the first lookup, and a few lookups in the installed SKK-JISYO.L.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avio_tables.h"
#include "machine.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kSeg = 0x3000;  // where the reading and the words are
const char kInstalled[] = "/usr/share/skk/SKK-JISYO.L";

std::string test_dictionary(void) {
    const char* data = std::getenv("AVIO_TEST_DATA");
    return std::string(data ? data : "tests/data") + "/words.dic";
}

// The JIS X 0208 codes of UTF-8 text, two bytes each, row byte first.
std::string jis_of(const std::string& utf8_text) {
    std::string out;
    for (char32_t c : code_points(utf8_text)) {
        uint16_t jis = avio_code_jis(avio_uc_code(uint32_t(c)));
        EXPECT_NE(jis, AVIO_NO_CODE) << "U+" << std::hex << uint32_t(c);
        out += char(jis >> 8);
        out += char(jis & 0xFF);
    }
    return out;
}

struct Answer {
    bool carry;
    uint16_t ax;
    std::vector<std::string> words;  // UTF-8; a code the set lacks as [XXXX]
};

// E5h on the reading's bytes in a buffer of `room` bytes.
Answer look_up(const std::string& reading, uint16_t room = 0xFFF0) {
    pc_copy_in(kSeg, 0, reinterpret_cast<const uint8_t*>(reading.data()), reading.size());
    REGS r{};
    SREGS s{};
    r.h.ah = 0xE5;
    r.x.bx = uint16_t(reading.size());
    r.x.cx = room;
    s.ds = kSeg;
    dos_int21(&r, &s);
    Answer a{r.x.cflag != 0, r.x.ax, {}};
    if (a.carry) return a;
    std::vector<uint8_t> out(room);
    pc_copy_out(kSeg, 0, out.data(), room);
    size_t at = 0;
    for (uint16_t w = 0; w < a.ax; w++) {
        std::u32string word;
        std::string odd;
        int n = out[at++];
        for (int i = 0; i < n; i++, at += 2) {
            uint16_t code = avio_jis_code(uint16_t(out[at] << 8 | out[at + 1]));
            if (code == AVIO_NO_CODE) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "[%02X%02X]", out[at], out[at + 1]);
                odd += hex;
            } else {
                word += char32_t(avio_code_uc(code));
            }
        }
        a.words.push_back(utf8(word) + odd);
    }
    return a;
}
Answer words_of(const std::string& kana, const std::string& letter = "") {
    return look_up(jis_of(kana) + letter);
}

using Words = std::vector<std::string>;
const Words NONE = {};

class DosDictionary : public TempDir {
protected:
    void use(const std::string& path) {
        setenv("AVIO_SKK_DICT", path.c_str(), 1);
        pc_reset();
    }
    void SetUp() override {
        TempDir::SetUp();
        use(test_dictionary());
    }
    void TearDown() override {
        unsetenv("AVIO_SKK_DICT");
        pc_reset();
        TempDir::TearDown();
    }
};

TEST_F(DosDictionary, AReadingGivesItsWordsInTheDictionarysOrder) {
    struct Case {
        const char* kana;
        const char* letter;  // the okurigana's: the words with okurigana
        Words words;
    };
    // clang-format off
    const Case cases[] = {
        {"にほんご", "", {"日本語"}},
        {"にほん", "", {"日本", "二本"}},          // a reading is matched whole, not as a prefix
        {"に", "", NONE},
        {"あい", "", {"愛", "藍"}},                // the first entry: ASCII and an expression left out
        {"わく", "", {"枠", "惑", "或", "湧", "涌", "框"}},  // the last
        {"えん", "", {"円", "縁", "園"}},          // half-width katakana and JIS X 0212 left out
        {"まる", "", {"[2D21]", "丸"}},            // a code of no character: the program's to leave out
        {"かく", "", {"格", "核", "角", "画"}},
        {"か", "k", {"書", "描", "欠"}},            // notes left out
        {"よ", "m", {"読", "詠"}},                  // the first of the part with okurigana
        {"か", "", NONE},                           // the parts are apart
        {"かく", "k", NONE},
        {"たべ", "r", {"食べ"}},
        {"た", "b", {"食"}},
        {"たか", "i", {"高"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kana) + c.letter);
        Answer a = words_of(c.kana, c.letter);
        EXPECT_FALSE(a.carry);
        EXPECT_EQ(a.ax, c.words.size());
        EXPECT_EQ(a.words, c.words);
    }
}

TEST_F(DosDictionary, ABufferTooSmallGetsTheWholeWordsThatFit) {
    struct Case {
        uint16_t room;
        Words words;
    };
    // 和 takes 3 bytes, the reading わ 2; 日本 and 二本 5 bytes each, the reading にほん 6.
    struct Reading {
        const char* kana;
        Case c;
    };
    const Reading cases[] = {{"わ", {2, NONE}},
                             {"わ", {3, {"和"}}},
                             {"にほん", {9, {"日本"}}},
                             {"にほん", {10, {"日本", "二本"}}},
                             {"にほん", {64, {"日本", "二本"}}}};
    for (const Reading& r : cases) {
        const Case& c = r.c;
        SCOPED_TRACE(std::string(r.kana) + " in " + std::to_string(c.room));
        Answer a = look_up(jis_of(r.kana), c.room);
        EXPECT_FALSE(a.carry);
        EXPECT_EQ(a.words, c.words);
    }
}

TEST_F(DosDictionary, AReadingThatIsNoneIsRefused) {
    struct Case {
        const char* what;
        std::string reading;
        uint16_t room;
    };
    const Case cases[] = {
        {"empty", "", 64},
        {"a letter alone", "k", 64},
        {"a capital letter", jis_of("か") + "K", 64},
        {"a code cut in two", jis_of("か") + "\x24", 64},
        {"a byte below 21h", std::string("\x24\x20", 2), 64},
        {"a byte from 7Fh", std::string("\x24\x7F", 2), 64},
        {"longer than the buffer", jis_of("にほん"), 4},
        {"longer than 255 bytes", std::string(256, '\x24'), 0xFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = look_up(c.reading, c.room);
        EXPECT_TRUE(a.carry);
        EXPECT_EQ(a.ax, 0x0D);
    }
}

TEST_F(DosDictionary, WithoutADictionaryEveryLookupSaysSo) {
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_whole(dir / "empty", "");
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing", (dir / "missing").string()},
        {"a folder", (dir / "folder").string()},
        {"a FIFO, which is never read", (dir / "fifo").string()},
        {"an empty file", (dir / "empty").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.path);
        Answer a = words_of("にほん");
        EXPECT_TRUE(a.carry);
        EXPECT_EQ(a.ax, 0x02);
        // A dictionary installed meanwhile is found at the next lookup.
        fs::copy_file(test_dictionary(), dir / "later.dic", fs::copy_options::overwrite_existing);
        setenv("AVIO_SKK_DICT", (dir / "later.dic").c_str(), 1);
        EXPECT_EQ(words_of("にほん").words, Words({"日本", "二本"}));
    }
}

// Converts UTF-8 text to EUC-JP for files of the test's own: kana and kanji only, with ASCII.
std::string euc_of(const std::string& text) {
    std::string out;
    for (char32_t c : code_points(text)) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        uint16_t jis = avio_code_jis(avio_uc_code(uint32_t(c)));
        out += char((jis >> 8) | 0x80);
        out += char((jis & 0xFF) | 0x80);
    }
    return out;
}

TEST_F(DosDictionary, FilesOfOtherShapesAreReadAsTheirLinesSay) {
    struct Case {
        const char* what;
        std::string text;
        const char* kana;
        const char* letter;
        Words words;
    };
    const Case cases[] = {
        {"no markers: words without okurigana alone",
         "かく /角/\nにほん /日本/\n",
         "にほん",
         "",
         {"日本"}},
        {"CR LF lines",
         ";; okuri-ari entries.\r\nかk /書/\r\n;; okuri-nasi entries.\r\nにほん /日本/\r\n",
         "か",
         "k",
         {"書"}},
        {"CR LF lines, the other part",
         ";; okuri-ari entries.\r\nかk /書/\r\n;; okuri-nasi entries.\r\nにほん /日本/\r\n",
         "にほん",
         "",
         {"日本"}},
        {"comments among the entries",
         ";; okuri-nasi entries.\nあ /亜/\n;; a note\n;; another\nい /伊/\nう /宇/\n",
         "い",
         "",
         {"伊"}},
        {"a last line without its LF, its last word not closed",
         ";; okuri-nasi entries.\nあ /亜/\nい /伊/井",
         "い",
         "",
         {"伊"}},
        {"an entry without words", ";; okuri-nasi entries.\nあ\nい /伊/\n", "あ", "", NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole(dir / "shape.dic", euc_of(c.text));
        use((dir / "shape.dic").string());
        Answer a = words_of(c.kana, c.letter);
        EXPECT_FALSE(a.carry);
        EXPECT_EQ(a.words, c.words);
    }
}

// Whether the process has the file mapped.
bool mapped(const fs::path& p) {
    std::string maps = read_whole("/proc/self/maps");
    return maps.find(fs::canonical(p).string()) != std::string::npos;
}

TEST_F(DosDictionary, TheFileIsMappedAtTheFirstLookupAndLetGoAtAReset) {
    fs::copy_file(test_dictionary(), dir / "mine.dic");
    use((dir / "mine.dic").string());
    EXPECT_FALSE(mapped(dir / "mine.dic")) << "nothing at the start";
    EXPECT_EQ(words_of("にほんご").words, Words({"日本語"}));
    EXPECT_TRUE(mapped(dir / "mine.dic"));
    pc_reset();
    EXPECT_FALSE(mapped(dir / "mine.dic"));
}

TEST_F(DosDictionary, AFileCutShortWhileMappedIsMappedAnew) {
    std::string text = euc_of(";; okuri-nasi entries.\nあ /亜/\nい /伊/\n");
    std::string more = euc_of("う /宇/\nえ /江/\n");
    write_whole(dir / "cut.dic", text + more);
    use((dir / "cut.dic").string());
    EXPECT_EQ(words_of("え").words, Words({"江"}));
    ASSERT_EQ(truncate((dir / "cut.dic").c_str(), off_t(text.size())), 0);
    EXPECT_EQ(words_of("え").words, NONE);  // not read past the new end
    EXPECT_EQ(words_of("い").words, Words({"伊"}));
}

TEST_F(DosDictionary, TheInstalledDictionaryGivesTheCommonWordsFirst) {
    if (!fs::exists(kInstalled))
        GTEST_SKIP() << kInstalled << " is not installed: apt install skkdic";
    use(kInstalled);
    struct Case {
        const char* kana;
        const char* letter;
        const char* first;
    };
    const Case cases[] = {{"にほんご", "", "日本語"}, {"しんぶん", "", "新聞"},
                          {"か", "k", "書"},          {"たか", "i", "高"},
                          {"たべ", "r", "食べ"},      {"ひらがな", "", "平仮名"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kana) + c.letter);
        Answer a = words_of(c.kana, c.letter);
        ASSERT_FALSE(a.carry);
        ASSERT_FALSE(a.words.empty());
        EXPECT_EQ(a.words[0], c.first);
    }
}

}  // namespace
