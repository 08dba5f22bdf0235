// The command WORD as a person uses it: a reading typed (romaji, or kana through an input method),
// a space, WORD, F4; F4 again for the next word.  The zolt program runs headless with the
// dictionary written for the tests (tests/data/words.dic) as AVIO_SKK_DICT, and once with the
// installed SKK-JISYO.L where it is there; its screens are read back through AVIO_TEXT and what
// it saved is decoded into text lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "headless_run.h"
#include "jis_text.h"
#include "screen_text.h"
#include "zolt_lines.h"

namespace {

namespace fs = std::filesystem;

const std::string F4 = "F4\n";

std::string test_dictionary(void) {
    const char* data = std::getenv("AVIO_TEST_DATA");
    return std::string(data ? data : "tests/data") + "/words.dic";
}

// The status line's count of the words, "n/m", where WORD writes it: up to the F3 hint.
std::string count(const ScreenText& st) {
    std::string f = trimmed(field(st, STATUS_SAVED - 1, STATUS_WINDOW - STATUS_SAVED + 1));
    return f.substr(f.find_first_not_of(' ') == std::string::npos ? f.size()
                                                                  : f.find_first_not_of(' '));
}

class ZoltWords : public ZoltLines {
protected:
    std::string dictionary = test_dictionary();

    // The keys on F.TXT holding lines, then a save and ESC ESC, with the dictionary set; the
    // screens after every key.
    HeadlessRun session(const Lines& lines, const std::string& edit_keys) {
        put("F.TXT", file_of(lines));
        HeadlessRun r = run_headless(ZOLT_EXE, dir, INTRO_KEY + edit_keys + SAVE_AND_LEAVE,
                                     {"F.TXT"}, 0, "", {"AVIO_SKK_DICT=" + dictionary});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    Lines saved(void) { return decoded(get("F.TXT")); }
};

TEST_F(ZoltWords, TheReadingBecomesItsFirstWordWhereItBegan) {
    struct Case {
        const char* what;
        const char* text;  // typed, then F4
        int more;          // F4s after it
        const char* row;
        int cursor;  // column after F4: after the word
        const char* count;
    };
    // clang-format off
    const Case cases[] = {
        {"romaji", "nihongo WORD", 0, "日本語", 6, "1/1"},
        {"kana", "にほんご WORD", 0, "日本語", 6, "1/1"},
        {"katakana, read as hiragana", "NIHONGO WORD", 0, "日本語", 6, "1/1"},
        {"a capitalised word, not KANA's capital-N ン", "Nihongo WORD", 0, "日本語", 6, "1/1"},
        {"katakana with ー", "コーヒー WORD", 0, "珈琲", 4, "1/1"},
        {"after other text", "go to the nihon WORD", 0, "go to the 日本", 14, "1/2"},
        {"after a kanji, without a space", "日にほん WORD", 0, "日日本", 6, "1/2"},
        {"the words without okurigana first", "kaku WORD", 0, "格", 2, "1/7"},
        {"okurigana: a verb", "kaku WORD", 4, "書く", 4, "5/7"},
        {"okurigana: an adjective", "takai WORD", 0, "高い", 4, "1/1"},
        {"okurigana from the longest stem", "taberu WORD", 0, "食べる", 6, "1/1"},
        {"okurigana after a kana stem", "hashiru WORD", 0, "走る", 4, "1/1"},
        {"a word of kanji and kana", "hana WORD", 1, "華やか", 6, "2/3"},
        // The characters the set lacks are left out: ASCII, an expression, JIS X 0212,
        // half-width katakana, an extension's code.
        {"only what the set holds", "ai WORD", 0, "愛", 2, "1/2"},
        {"only what the set holds, again", "en WORD", 2, "園", 2, "3/3"},
        {"no code of no character", "maru WORD", 0, "丸", 2, "1/1"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string k = typed(c.text) + F4 + keys("F4", c.more);
        HeadlessRun r = session({""}, k);
        ScreenText st = after(r, key_count(k));
        EXPECT_EQ(row(st, 0), c.row);
        EXPECT_EQ(cursor(st), std::make_pair(0, c.cursor));
        EXPECT_EQ(count(st), c.count);
        EXPECT_TRUE(same_lines(saved(), {c.row}));
    }
}

TEST_F(ZoltWords, TheTextAfterTheWordKeepsEveryCharacterAsTheWordsChange) {
    // F4 again at once puts the next word in, after the last the first again; the text after it
    // moves on and back by the words' widths, the space after the command staying.
    HeadlessRun r = session({"hana WORD and the rest"}, keys("Right", 9) + F4 + F4 + F4 + F4);
    struct Step {
        const char* row;
        int cursor;
        const char* count;
    };
    const Step steps[] = {{"花 and the rest", 2, "1/3"},
                          {"華やか and the rest", 6, "2/3"},
                          {"鼻 and the rest", 2, "3/3"},
                          {"花 and the rest", 2, "1/3"}};
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        ScreenText st = after(r, 9 + i + 1);
        EXPECT_EQ(row(st, 0), steps[i].row);
        EXPECT_EQ(cursor(st), std::make_pair(0, steps[i].cursor));
        EXPECT_EQ(count(st), steps[i].count);
    }
    EXPECT_TRUE(same_lines(saved(), {"花 and the rest"}));
}

TEST_F(ZoltWords, AnyOtherKeyKeepsTheWordAndF4IsACommandAgain) {
    struct Case {
        const char* what;
        std::string keys;  // after the conversion's F4
        const char* row;
    };
    const Case cases[] = {
        {"a move", "Left\n" + F4, "格"},
        {"one ESC", "ESC\n" + F4, "格"},
        {"typing", typed("x") + F4, "格"},  // x is a word that names no command
        {"a command of its own", typed(" M") + F4, "格"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string k = typed("kaku WORD") + F4 + c.keys;
        HeadlessRun r = session({""}, k);
        ScreenText st = after(r, key_count(k));
        EXPECT_EQ(row(st, 0), c.row);
        EXPECT_EQ(count(st), "") << "no count: no word changed";
        EXPECT_TRUE(same_lines(saved(), {c.row}));
    }
}

TEST_F(ZoltWords, EachConversionAndEachNextWordIsOneChangeForUndo) {
    std::string k = typed("kaku WORD") + F4 + F4 + F4;
    HeadlessRun r = session({""}, k + "F5\nF5\nF5\nF6\n");
    size_t n = key_count(k);
    struct Step {
        const char* row;
        std::pair<int, int> cursor;
    };
    const Step steps[] = {{"角", {0, 2}},         // after the three F4s
                          {"核", {0, 2}},         // F5: the word before
                          {"格", {0, 2}},         // F5
                          {"kaku WORD", {0, 9}},  // F5: the reading and the command as typed
                          {"格", {0, 2}}};        // F6: the conversion again
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        ScreenText st = after(r, n + i);
        EXPECT_EQ(row(st, 0), steps[i].row);
        EXPECT_EQ(cursor(st), steps[i].cursor);
    }
}

TEST_F(ZoltWords, AReadingWithoutAWordThatFitsStaysAsItStood) {
    const std::string full(90, 'x');
    struct Case {
        const char* what;
        Lines lines;
        std::string keys;
        const char* dictionary;  // null: the test's
        std::string row;
        int cursor;
        const char* status;
    };
    const Case cases[] = {
        {"not in the dictionary", {""}, typed("xyzzy WORD") + F4, nullptr, "xyzzy", 5, "NOWORD"},
        {"no romaji", {""}, typed("qq WORD") + F4, nullptr, "qq", 2, "NOWORD"},
        {"no dictionary", {""}, typed("nihongo WORD") + F4, "missing.dic", "nihongo", 7, "NODICT"},
        {"no room in the row",
         {full + " choumeinamae WORD"},
         keys("Right", 108) + F4,
         nullptr,
         full + " choumeinamae",
         103,
         "NOROOM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dictionary = c.dictionary ? (dir / c.dictionary).string() : test_dictionary();
        HeadlessRun r = session(c.lines, c.keys);
        ScreenText st = after(r, key_count(c.keys));
        EXPECT_EQ(trimmed(field(st, STATUS_SAVED, 80 - STATUS_SAVED)).substr(0, 6), c.status);
        EXPECT_TRUE(same_lines(saved(), {c.row})) << "only the command word is gone";
        EXPECT_EQ(cursor(st).second + (c.cursor > 79 ? 40 : 0), c.cursor);
    }
}

TEST_F(ZoltWords, ANextWordThatDoesNotFitIsPassedOver) {
    // 名, then a word of 28 cells that the row cannot take after it, then 明.
    const std::string rest(100, 'y');
    HeadlessRun r = session({"mei WORD " + rest}, keys("Right", 8) + F4 + F4);
    ScreenText st = after(r, 10);
    EXPECT_EQ(count(st), "3/3");
    EXPECT_TRUE(same_lines(saved(), {"明 " + rest}));
}

TEST_F(ZoltWords, TheInstalledDictionaryGivesTheCommonWords) {
    const char* installed = "/usr/share/skk/SKK-JISYO.L";
    if (!fs::exists(installed))
        GTEST_SKIP() << installed << " is not installed: apt install skkdic";
    dictionary = installed;
    struct Case {
        const char* romaji;
        const char* word;
        int place_most;  // it is offered among the first so many
    };
    const Case cases[] = {{"nihongo", "日本語", 1},
                          {"shinbun", "新聞", 1},
                          {"taberu", "食べる", 1},
                          {"takai", "高い", 6},
                          {"kaku", "書く", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.romaji);
        std::string k = typed(std::string(c.romaji) + " WORD") + F4;
        HeadlessRun r = session({""}, k + keys("F4", c.place_most - 1));
        bool found = false;
        for (int i = 0; i < c.place_most && !found; i++)
            found = row(after(r, key_count(k) + size_t(i)), 0) == c.word;
        EXPECT_TRUE(found);
    }
}

}  // namespace
