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
#include "zolt_session.h"

namespace {

using Lines = std::vector<std::string>;  // a document, a line a string, without blanks at the end

// A JIS file of the lines (UTF-8): ASCII as itself, every other character as its JIS X 0208 code
// in two-byte mode, lines ended by CR LF.
std::string file_of(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines) {
        bool two = false;
        for (char32_t c : code_points(l)) {
            if (c < 0x80) {
                if (two) s += "\x1B(J";
                two = false;
                s += char(c);
                continue;
            }
            if (!two) s += "\x1B$@";
            two = true;
            uint16_t jis = avio_code_jis(avio_uc_code(uint32_t(c)));
            EXPECT_NE(jis, AVIO_NO_CODE)
                << "no character of the set: U+" << std::hex << uint32_t(c);
            s += char(jis >> 8);
            s += char(jis & 0xFF);
        }
        if (two) s += "\x1B(J";
        s += "\r\n";
    }
    return s;
}

// A saved JIS file decoded into its lines, each without the blanks at its end.
Lines decoded(const std::string& bytes) {
    Lines lines;
    std::u32string line;
    bool two = false;
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B &&
            (bytes.compare(i, 3, "\x1B$@") == 0 || bytes.compare(i, 3, "\x1B$B") == 0)) {
            two = true;
            i += 2;
        } else if (b == 0x1B &&
                   (bytes.compare(i, 3, "\x1B(J") == 0 || bytes.compare(i, 3, "\x1B(B") == 0)) {
            two = false;
            i += 2;
        } else if (b == '\r') {
            lines.push_back(trimmed(utf8(line)));
            line.clear();
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
        } else if (two && i + 1 < bytes.size()) {
            uint16_t code =
                avio_jis_code(uint16_t(b << 8 | static_cast<unsigned char>(bytes[++i])));
            line += code == AVIO_NO_CODE ? U'?' : char32_t(avio_code_uc(code));
        } else {
            line += char32_t(b);
        }
    }
    if (!line.empty()) lines.push_back(trimmed(utf8(line)));
    return lines;
}

// "line 1" ... "line n".
Lines numbered(int n) {
    Lines v;
    for (int i = 1; i <= n; i++) v.push_back("line " + std::to_string(i));
    return v;
}
std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The lines from index `from` on.
Lines tail_of(const Lines& v, size_t from) { return Lines(v.begin() + long(from), v.end()); }

// Two documents equal, else their sizes and the first line where they differ.
::testing::AssertionResult same_lines(const Lines& got, const Lines& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    auto line = [](const Lines& v, size_t i) { return i < v.size() ? '"' + v[i] + '"' : "(none)"; };
    return ::testing::AssertionFailure()
           << got.size() << " lines, " << want.size() << " wanted; first difference in line "
           << at + 1 << "\n   got: " << line(got, at) << "\n  want: " << line(want, at);
}

class ZoltText : public ZoltSession {
protected:
    // Runs the keys on F.TXT holding lines, then saves and leaves.  *shown receives the screen
    // after the keys; the result is the saved document.
    Lines edited(const Lines& lines, const std::string& edit_keys, ScreenText* shown) {
        put("F.TXT", file_of(lines));
        HeadlessRun r = run(edit_keys + SAVE_AND_LEAVE, {"F.TXT"});
        EXPECT_EQ(r.status, 0) << r.err;
        size_t n = key_count(edit_keys);
        *shown = after(r, n);
        EXPECT_EQ(field(after(r, n + 1), STATUS_SAVED, 4), "SAVE");
        return decoded(get("F.TXT"));
    }
};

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
