// zolt_text_test.cpp - text that comes beside the keys, as an input method commits it or a paste
// brings it, typed into ZOLT: the zolt program run headless with key scripts whose quoted text
// holds kana and kanji (a text each run of them) and whose pastes are one text each, the screen
// after the text read back, and the document as it was saved decoded from JIS into lines.
//
// Every run starts with the intro screen, which takes one key of its own: run() puts that key in
// front of the script.  A screen text is written each time the program asks for a key, so the
// screen after the n-th edit key is text n + 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "avio.h"
#include "avio_tables.h"
#include "headless_run.h"
#include "screen_text.h"
#include "zolt_lines.h"

namespace {

// "line 1" ... "line n".
Lines numbered(int n) {
    Lines v;
    for (int i = 1; i <= n; i++) v.push_back("line " + std::to_string(i));
    return v;
}
// The lines from index `from` on.
Lines tail_of(const Lines& v, size_t from) { return Lines(v.begin() + long(from), v.end()); }

class ZoltText : public ZoltLines {};

const std::string INS = "Ins\n";
std::string rights(int n) { return keys("Right", n); }
std::string paste(const std::string& escaped) { return "paste \"" + escaped + "\"\n"; }

// The status word after the text: NOROOM, NOCHAR or nothing.
std::string word(const ScreenText& st) { return trimmed(field(st, STATUS_SAVED, 6)); }

TEST_F(ZoltText, TextIsTypedAsTheKeysWouldTypeIt) {
    const std::string a118 = repeated("a", 118), a119 = repeated("a", 119);
    struct Case {
        const char* name;
        Lines document;
        std::string keys;  // the last of them brings the text
        Lines saved;
        const char* position;  // the cursor's after the text
        const char* word;
    };
    // clang-format off
    const Case cases[] = {
        {"kana, kanji and ASCII in insert mode", {"abc"}, typed("x日本y"),
         {"x日本yabc"}, "1:7", ""},
        {"one text of many characters", {"末"}, typed("ひらがなカタカナ漢字"),
         {"ひらがなカタカナ漢字末"}, "1:21", ""},
        {"in replace mode over one-cell characters", {"abcdefg"}, INS + typed("日x"),
         {"日xdefg"}, "1:4", ""},
        {"in replace mode a wide character half covered goes whole", {"aあb"}, INS + typed("漢"),
         {"漢 b"}, "1:3", ""},
        {"in replace mode over wide characters", {"あいう"}, INS + rights(1) + typed("x漢字"),
         {"あx漢字"}, "1:8", ""},
        {"insert mode: the first character past the row's room stops it", {a118}, paste("xyz"),
         {"xy" + a118}, "1:3", "NOROOM"},
        {"insert mode: a wide character needs two blank cells", {a118 + "b"}, typed("日"),
         {a118 + "b"}, "1:1", "NOROOM"},
        {"a wide character is not split at the row's end", {"x"}, rights(119) + typed("日"),
         {"x"}, "1:120", "NOROOM"},
        {"it fits in the row's last two cells", {"x"}, rights(118) + typed("日本"),
         {"x" + repeated(" ", 117) + "日"}, "1:119", "NOROOM"},
        {"replace mode: the row's last cell is typed once", {a119 + "z"}, INS + rights(118) + paste("xyz"),
         {a118 + "xy"}, "1:120", "NOROOM"},
        {"across the window's edge", {"end"}, rights(75) + typed("あいうえお"),
         {"end" + repeated(" ", 72) + "あいうえお"}, "1:86", ""},
        {"line ends: CR LF, CR and LF each split the line, as Enter", {"tail", "next"},
         paste("a\\r\\nb\\rc\\nd"), {"a", "b", "c", "dtail", "next"}, "4:2", ""},
        {"an empty line between two line ends", {"x"}, paste("\\n\\r\\n\\r\\r"),
         {"", "", "", "", "x"}, "5:1", ""},
        {"in replace mode the rest of the line moves down too", {"abcdef"}, INS + paste("X\\nY"),
         {"X", "Ycdef"}, "2:2", ""},
        {"a TAB types blanks to the next multiple of 8", {"z"}, paste("a\\tb\\t\\tc"),
         {"a" + repeated(" ", 7) + "b" + repeated(" ", 15) + "cz"}, "1:26", ""},
        {"a character outside the set types nothing", {"."}, typed("日😀本"),
         {"日本."}, "1:5", "NOCHAR"},
        {"in a paste too, the rest typed", {"."}, paste("a😀\\nb"), {"a", "b."}, "2:2", "NOCHAR"},
        {"a line end that the 540 lines cannot take stops it", numbered(538),
         paste("1\\n2\\n3\\n4"), Lines{"1", "2", "3line 1"} + tail_of(numbered(538), 1), "3:2",
         "NOROOM"},
        {"code page 932's wave dash is the set's", {"."}, typed("～"),
         {"〜."}, "1:3", ""},
        {"past the document's end it grows to the cursor's line", {},
         keys("Down", 3) + paste("a\\nb"), {"", "", "", "a", "b"}, "5:2", ""},
        {"at the bottom row the screen moves on", numbered(30), keys("Down", 24) + paste("x\\ny"),
         Lines(numbered(24)) + Lines{"x", "yline 25"} + tail_of(numbered(30), 25),
         "26:2", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenText st;
        Lines saved = edited(c.document, c.keys, &st);
        EXPECT_TRUE(same_lines(saved, c.saved));
        EXPECT_EQ(position(st), c.position);
        EXPECT_EQ(word(st), c.word);
    }
}

// The screen after a text shows the cursor's row and window, as typing there would show them.
TEST_F(ZoltText, TheScreenFollowsTheText) {
    struct Case {
        const char* name;
        Lines document;
        std::string keys;
        std::vector<std::pair<int, std::string>> rows;  // screen rows, from the window's column 0
        std::pair<int, int> cursor;                     // screen row and column
    };
    Lines forty;
    for (int i = 1; i <= 40; i++) forty.push_back(std::to_string(i));
    std::string forty_lines;
    for (const std::string& l : forty) forty_lines += l + "\\n";
    // clang-format off
    const Case cases[] = {
        {"past column 80 the right window shows", {"end"}, rights(75) + typed("あいうえお"),
         {{0, repeated(" ", 35) + "あいうえお"}}, {0, 45}},
        {"from the bottom row the screen moves one line", numbered(30),
         keys("Down", 24) + paste("x\\ny"), {{0, "line 2"}, {23, "x"}, {24, "yline 25"}}, {24, 1}},
        {"a long paste leaves its last line on the bottom row", {"end"}, paste(forty_lines),
         {{0, "17"}, {23, "40"}, {24, "end"}}, {24, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("F.TXT", file_of(c.document));
        HeadlessRun r = run(c.keys + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText st = after(r, key_count(c.keys));
        for (const auto& [at, text] : c.rows) EXPECT_EQ(row(st, at), text) << "row " << at;
        EXPECT_EQ(cursor(st), c.cursor);
        EXPECT_EQ(field(st, STATUS_CHANGED, 3), "MOD");
    }
}

// The whole text is one change: one undo takes all of it back, lines and all, and the cursor goes
// where it was; one redo puts it in again.
TEST_F(ZoltText, ATextIsOneChangeForUndo) {
    put("F.TXT", file_of({"abc", "def"}));
    const std::string edit = keys("Right") + paste("x\\ny日本\\nz") + "F5\nF6\nF5\n";
    HeadlessRun r = run(edit + SAVE_AND_LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    ScreenText pasted = after(r, 2), undone = after(r, 3), redone = after(r, 4),
               again = after(r, 5);
    EXPECT_EQ(row(pasted, 0), "ax");
    EXPECT_EQ(row(pasted, 1), "y日本");
    EXPECT_EQ(row(pasted, 2), "zbc");
    EXPECT_EQ(position(pasted), "3:2");
    for (const ScreenText* st : {&undone, &again}) {
        EXPECT_EQ(row(*st, 0), "abc");
        EXPECT_EQ(row(*st, 1), "def");
        EXPECT_EQ(position(*st), "1:2");
        EXPECT_EQ(field(*st, STATUS_CHANGED, 3), "   ") << "the file's text again";
    }
    EXPECT_EQ(row(redone, 2), "zbc");
    EXPECT_EQ(position(redone), "3:2");
    EXPECT_TRUE(same_lines(decoded(get("F.TXT")), {"abc", "def"}));
}

// A text that types nothing changes nothing: no mark of changes, nothing for undo.
TEST_F(ZoltText, ATextOfNothingTypableChangesNothing) {
    put("F.TXT", file_of({"abc"}));
    HeadlessRun r = run(typed("😀") + "F5\n" + LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    ScreenText st = after(r, 1);
    EXPECT_EQ(word(st), "NOCHAR");
    EXPECT_EQ(field(st, STATUS_CHANGED, 3), "   ");
    EXPECT_EQ(row(after(r, 2), 0), "abc");
    EXPECT_EQ(field(after(r, 2), STATUS_CHANGED, 3), "   ");
}

// The intro screen is left by any key, a text's too, which types nothing, as a key there does.
TEST_F(ZoltText, ATextLeavesTheIntroScreenAsAnyKey) {
    HeadlessRun r = run_headless(ZOLT_EXE, dir, typed("日本") + LEAVE);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.texts.size(), 3u);
    ScreenText st = split_screen_text(r.texts[1]);
    EXPECT_EQ(row(st, 0), "");
    EXPECT_EQ(position(st), "1:1");
}

}  // namespace
