// ZOLT as a person uses it: the zolt program run headless on files with key scripts, its screens
// read back through AVIO_TEXT (and a picture where only a colour tells), its saved files compared
// byte for byte.
//
// Every run starts with the intro screen, which takes one key of its own: run() puts that key in
// front of the script.  A screen text is written each time the program asks for a key, so the
// picture after the n-th edit key is text n + 1, and a script ends with a key that shows the last
// state (usually the ESC ESC that leaves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "avio.h"
#include "headless_run.h"
#include "jis_text.h"
#include "jis_x0208_document.h"
#include "picture.h"
#include "random_document.h"
#include "screen_text.h"
#include "zolt_session.h"

namespace {

namespace fs = std::filesystem;

// ---- bytes of JIS files ----------------------------------------------------------------------

const std::string IN = "\x1B$@";   // the writer's way into two-byte mode
const std::string OUT = "\x1B(J";  // and out of it
const std::string CRLF = "\r\n";
const std::string A = "\x30\x21";   // 亜, joyo index 0
const std::string AI = "\x30\x26";  // 愛, joyo index 2

// Lines "line 1" ... "line n", each ended as given.
std::string numbered(int n, const std::string& end = CRLF) {
    std::string s;
    for (int i = 1; i <= n; i++) s += "line " + std::to_string(i) + end;
    return s;
}
// The same document as the editor writes it: one space after each line's text.
std::string numbered_saved(int n) { return numbered(n, " " + CRLF); }
std::string numbered_saved(int first, int last) {
    std::string s;
    for (int i = first; i <= last; i++) s += "line " + std::to_string(i) + " " + CRLF;
    return s;
}

class ZoltEdit : public ZoltSession {
protected:
    // The document of file F.TXT after the edit keys and a save.
    std::string edited(const std::string& file, const std::string& edit_keys,
                       HeadlessRun* out = nullptr) {
        remove_backups_of(dir / "F.TXT");  // each a run of its own
        put("F.TXT", file);
        HeadlessRun r = run(edit_keys + SAVE_AND_LEAVE, {"F.TXT"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(after(r, key_count(edit_keys) + 1), STATUS_SAVED, 4), "SAVE");
        if (out) *out = r;
        return get("F.TXT");
    }
};

// ---- start-up, the intro screen and leaving --------------------------------------------------

TEST_F(ZoltEdit, TheStatusLineAtStartShowsPositionModeExitHintAndName) {
    HeadlessRun r = run(keys("Ins") + keys("Ins") + LEAVE);
    ASSERT_EQ(r.status, 0) << r.err;
    ScreenText st = after(r, 0);
    EXPECT_EQ(field(st, STATUS_POSITION, 10), "1:1       ");
    EXPECT_EQ(trimmed(field(st, STATUS_MODE, 70)), "INS  ESC Exit  NONAME.TXT");
    EXPECT_EQ(cursor_column(st, 0), 0);
    EXPECT_EQ(trimmed(field(after(r, 1), STATUS_MODE, 70)), "REP  ESC Exit  NONAME.TXT");
    EXPECT_EQ(trimmed(field(after(r, 2), STATUS_MODE, 70)), "INS  ESC Exit  NONAME.TXT");
}

TEST_F(ZoltEdit, TheFileNameArgumentDecidesWhatIsLoadedAndShown) {
    struct Case {
        std::vector<std::string> args;
        const char* on_disk;  // holds "hello" before the run; null: no file
        const char* shown;    // the name on the status line
        bool loaded;
    };
    // clang-format off
    const Case cases[] = {
        {{}, "NONAME.TXT", "NONAME.TXT", false},  // no argument: nothing read, not even this file
        {{"abc.txt"}, "abc.txt", "ABC.TXT", true},
        {{"exactly13.txt"}, "exactly13.txt", "EXACTLY13.TXT", true},
        {{"fourteen14.txt"}, "fourteen14.txt", "", false},  // too long: no name
        {{"a.txt", "b.txt"}, "a.txt", "", false},           // two arguments: no name
        {{"new.txt"}, nullptr, "NEW.TXT", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no argument"
                                    : c.args[0] + (c.args.size() > 1 ? " ..." : ""));
        for (const std::string& n : files()) fs::remove(dir / n);
        if (c.on_disk) put(c.on_disk, "hello\r\n");
        HeadlessRun r = run(LEAVE, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText st = after(r, 0);
        EXPECT_EQ(trimmed(field(st, STATUS_MODE, 70)),
                  trimmed(std::string("INS  ESC Exit  ") + c.shown));
        EXPECT_EQ(row(st, 0), c.loaded ? "hello" : "");
        EXPECT_EQ(field(st, STATUS_POSITION, 4), "1:1 ");
    }
}

TEST_F(ZoltEdit, TheSaveGoesToTheUpperCaseNameOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> before;  // files before the run
        std::string typed;
        std::vector<std::pair<std::string, std::string>> after;  // every file after the save
        bool saved;
    };
    // clang-format off
    const Case cases[] = {
        {"no argument", {}, {}, "hi", {{"NONAME.TXT", "hi \r\n"}}, true},
        {"a new file", {"new.txt"}, {}, "hi", {{"NEW.TXT", "hi \r\n"}}, true},
        // DOS matches the upper-case name to the lower-case file: the same file is rewritten.
        {"lower case", {"abc.txt"}, {{"abc.txt", "x\r\n"}}, "Q", {{"abc.txt", "Qx \r\n"}}, true},
        // Saved under the upper-case name into the file it was loaded from, never into the file
        // whose name differs from it only in case.
        {"both cases",
         {"abc.txt"},
         {{"abc.txt", "lower\r\n"}, {"ABC.TXT", "upper\r\n"}},
         "Q",
         {{"abc.txt", "Qlower \r\n"}, {"ABC.TXT", "upper\r\n"}},
         true},
        // Without a name nothing can be written, and "SAVE" is not shown.
        {"too long", {"fourteen14.txt"}, {{"fourteen14.txt", "x\r\n"}}, "hi", {{"fourteen14.txt", "x\r\n"}}, false},
        {"two names", {"a.txt", "b.txt"}, {}, "hi", {}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : files()) fs::remove(dir / n);
        for (const auto& [n, bytes] : c.before) put(n, bytes);
        HeadlessRun r = run(typed(c.typed) + SAVE_AND_LEAVE, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> want;
        for (const auto& [n, bytes] : c.after) {
            want.insert(n);
            EXPECT_TRUE(same_bytes(get(n), bytes)) << n;
        }
        EXPECT_EQ(files(), want);
        EXPECT_EQ(field(after(r, c.typed.size() + 1), STATUS_SAVED, 4), c.saved ? "SAVE" : "    ");
    }
}

TEST_F(ZoltEdit, TheIntroScreenWaitsForAKeyAndConsumesIt) {
    // Its own key is the first ESC here: the editor leaves only at the third.
    HeadlessRun r = run_headless(ZOLT_EXE, dir, "ESC\nESC\n");
    EXPECT_EQ(r.status, 3) << "the second ESC only armed the exit";
    r = run_headless(ZOLT_EXE, dir, "ESC\nESC\nESC\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.texts.size(), 3u);
    ScreenText intro = split_screen_text(r.texts[0]);
    EXPECT_EQ(rest(intro, 3, 27), "A buggy full-screen text editor for ASCII/JIS files,");
    EXPECT_EQ(rest(intro, 4, 27), "    handles kana and joyo-kanji characters.");
    EXPECT_EQ(rest(intro, 10, 5), "It is there to demonstrate how to use the library AVIO.");
    EXPECT_EQ(rest(intro, 11, 5), "Press F1 from inside the editor screen for a little help");
    EXPECT_EQ(trimmed(status_line(intro)), "              - Press any key to start -");
    ScreenText edit = split_screen_text(r.texts[1]);
    for (int i = 0; i < 25; i++) EXPECT_EQ(row(edit, i), "") << "row " << i;
    EXPECT_EQ(field(edit, STATUS_POSITION, 3), "1:1");
}

TEST_F(ZoltEdit, LeavesOnTwoEscapesInARowOnly) {
    struct Case {
        std::string keys;
        int status;
        size_t screens;
    };
    // clang-format off
    const Case cases[] = {
        {"ESC\nESC\n", 0, 3},
        {"ESC\n\"a\"\nESC\nESC\n", 0, 5},  // a key between them disarms the first
        {"ESC\nDown\nESC\n", 3, 4},
        {"ESC\n\"a\"\nESC\n", 3, 4},
        {"", 3, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        HeadlessRun r = run(c.keys);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.texts.size(), c.screens);
        if (c.status == 3) {
            EXPECT_NE(r.err.find("used up"), std::string::npos) << r.err;
        }
    }
}

TEST_F(ZoltEdit, OneEscapeHighlightsTheExitHintUntilAnotherKey) {
    // The words "ESC Exit" (status places 15..22) are drawn a second time in another colour; only
    // the picture shows the colour.
    HeadlessRun r = run("ESC\n\"a\"\nESC\nESC\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 5u);
    auto hint = [](const fs::path& png) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        EXPECT_TRUE(picture_read_png(png.c_str(), &w, &h, &rgb)) << picture_error();
        std::vector<uint8_t> part;
        for (int y = 401; y <= 408 && y < h; y++)
            part.insert(part.end(), rgb.begin() + 3 * (y * w + 120),
                        rgb.begin() + 3 * (y * w + 184));
        return part;
    };
    std::vector<uint8_t> plain = hint(r.shots[1]), armed = hint(r.shots[2]);
    EXPECT_NE(armed, plain) << "after one ESC";
    EXPECT_EQ(hint(r.shots[3]), plain) << "after a, the exit is disarmed";
    EXPECT_EQ(hint(r.shots[4]), armed) << "after the next ESC";
    EXPECT_EQ(row(after(r, 2), 0), "a") << "the key after ESC works as always";
}

TEST_F(ZoltEdit, HelpClosesOnAnyKeyAndLeavesTheScreenAsItWas) {
    put("F.TXT", numbered(30));
    // End, Down, Down, F3, then F1 twice: the second F1 closes the help screen and does not open
    // it again.
    const std::string before = keys("End") + keys("Down", 2) + keys("F3");
    HeadlessRun r = run(before + keys("F1") + keys("F1") + LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t n = key_count(before);
    ScreenText help = after(r, n + 1);
    EXPECT_EQ(rest(help, 3, 27), "A buggy full-screen text editor for ASCII/JIS files,");
    EXPECT_EQ(rest(help, 4, 27), "   handles kana and joyo-kanji characters.");
    EXPECT_EQ(rest(help, 9, 5), "Here is a summary of commands:");
    EXPECT_EQ(rest(help, 11, 5), "F2 save file  F4 execute   F1 help   F3 toggle screen");
    EXPECT_EQ(rest(help, 14, 5), "M set marker  RM remove marker  SAVE save file  HELP this page");
    EXPECT_EQ(rest(help, 19, 5), "command. Then press the F4 key to execute it. The command will");
    EXPECT_EQ(rest(help, 20, 5), "be removed after execution.");
    EXPECT_EQ(trimmed(status_line(help)), "        - Press any key to exit help screen -");
    ASSERT_GT(r.texts.size(), n + 3);
    EXPECT_EQ(r.texts[n + 3], r.texts[n + 1]) << "the edit screen after help is the one before it";
    EXPECT_EQ(position(after(r, n)), "8:41");
    EXPECT_EQ(field(after(r, n), STATUS_WINDOW, 3), "F3«");
}

// ---- files through the editor: loaded, then saved at once ---------------------------------------

TEST_F(ZoltEdit, FilesLoadAndSaveExactly) {
    const std::string s117 = letters(117), s118 = letters(118), s119 = letters(119),
                      s120 = letters(120);
    const std::string s130 = letters(130);
    int kana_a = -1;  // あ
    for (int k = 0; kana2jis[k] != 0xFFFF; k++)
        if (kana2jis[k] == 0x2422) kana_a = k;
    ASSERT_GE(kana_a, 0);
    const std::string KA = jis_bytes(kana2jis[kana_a]);
    struct Case {
        const char* name;
        std::string file, saved;
        int loss;  // LOSS shown: 1, not shown: 0, either: -1
    };
    // clang-format off
    const Case cases[] = {
        {"ASCII", "abc\r\n", "abc \r\n", false},
        {"kanji", IN + A + AI + OUT + CRLF, IN + A + AI + OUT + " \r\n", false},
        {"kana", IN + KA + OUT + CRLF, IN + KA + OUT + " \r\n", false},
        {"ESC $ B and ESC ( B", "\x1B$B" + A + AI + "\x1B(B" + "x\r\n", IN + A + AI + OUT + "x \r\n", false},
        {"ESC ( @ and ESC $ J", "\x1B(@" + A + "\x1B$J" + "y\r\n", IN + A + OUT + "y \r\n", false},
        {"ESC ( I in one-byte mode", "a\x1B(Ib\r\n", "ab \r\n", false},
        {"ESC ( I in two-byte mode", IN + A + "\x1B(I" + AI + OUT + CRLF, IN + A + AI + OUT + " \r\n", false},
        // An ESC that begins no escape sequence is dropped; what follows it reads as ever.
        {"lone ESC", "\x1B" "A\r\n", "A \r\n", true},
        {"lone ESC in two-byte mode", IN + "\x1B" "A" + A + OUT + CRLF, " " + IN + A + OUT + " \r\n", true},
        {"CR after a lone ESC ends the line", "\x1B\ra\r\n", " \r\na \r\n", true},
        {"TAB after a lone ESC", "\x1B\tx\r\n", "        x \r\n", true},
        {"CR as a pair's second byte", IN + "\x30\r" + A + OUT + CRLF, " " + IN + A + OUT + " \r\n", true},
        {"ideographic space", IN + "\x21\x21" + OUT + "x\r\n", IN + "\x21\x21" + OUT + "x \r\n", false},
        {"ヴ", IN + "\x25\x74" + A + OUT + CRLF, IN + "\x25\x74" + A + OUT + " \r\n", false},
        {"a place JIS X 0208 leaves empty", IN + "\x22\x2F" + A + OUT + CRLF, " " + IN + A + OUT + " \r\n", true},
        {"CR alone", "a\rb\r", "a \r\nb \r\n", false},
        {"LF alone", "a\nb\r\n", "a\nb \r\n", false},
        {"CR CR LF", "a\r\r\n", "a \r\n \r\n", false},
        {"blank line", "\r\n", " \r\n", false},
        {"spaces only", "   \r\n", " \r\n", false},
        {"TAB in column 0", "\tx\r\n", "        x \r\n", false},
        {"TAB after 3", "abc\tx\r\n", "abc     x \r\n", false},
        {"TAB after 8", "abcdefgh\tx\r\n", "abcdefgh        x \r\n", false},
        {"TAB in column 117", s117 + "\t\r\n", s117 + " \r\n", false},
        {"120 characters", s120 + CRLF, s120 + CRLF, false},
        {"130 characters", s130 + CRLF, s120 + CRLF + s130.substr(120) + " \r\n", true},
        {"mode carries over a line end", IN + A + CRLF + AI + OUT + CRLF,
         IN + A + OUT + " \r\n" + IN + AI + OUT + " \r\n", false},
        {"wide character at 118", s118 + IN + A + OUT + CRLF, s118 + IN + A + OUT + CRLF + IN, false},
        {"wide character at 118, then ASCII", s118 + IN + A + OUT + CRLF + "b\r\n",
         s118 + IN + A + OUT + CRLF + IN + OUT + "b \r\n", false},
        {"wide character at 118, then kanji", s118 + IN + A + CRLF + AI + OUT + CRLF,
         s118 + IN + A + OUT + CRLF + IN + AI + OUT + " \r\n", false},
        // Column 119 cannot take a wide character: a blank ends the line, the character starts
        // the next.
        {"wide character at 119", s119 + IN + A + OUT + CRLF, s119 + " \r\n" + IN + A + OUT + " \r\n", true},
        {"no line end", "abc", "abc \r\n", false},
        {"no line end after a line", "abc\r\ndef", "abc \r\ndef \r\n", false},
        // A last item that the end cuts short is dropped.
        {"ends in ESC", "ab\x1B", "ab \r\n", -1},
        {"ends in ESC $", "ab\x1B$", "ab \r\n", -1},
        {"ends inside a pair", IN + A + "\x30", IN + A + OUT + " \r\n", -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRun r;
        EXPECT_TRUE(same_bytes(edited(c.file, "", &r), c.saved));
        if (c.loss >= 0) {
            EXPECT_EQ(field(after(r, 0), STATUS_LOSS, 4), c.loss ? "LOSS" : "    ");
        }
    }
}

TEST_F(ZoltEdit, LongFilesAreReadOnAndWrittenWhole) {
    std::string full_lines;  // 541 lines of 120 characters: 66,002 bytes
    for (int i = 0; i < 541; i++) full_lines += letters(120, i) + CRLF;
    std::string padded(70000 / 3 * 3, ' ');  // escapes that store nothing, then the text
    for (size_t i = 0; i < padded.size(); i += 3) padded.replace(i, 3, OUT);
    struct Case {
        const char* name;
        std::string file, saved;
        bool loss;
    };
    // clang-format off
    const Case cases[] = {
        {"541 full lines", full_lines, full_lines, false},
        {"text after 70,000 bytes of escapes", padded + "abc\r\n", "abc \r\n", false},
        {"600 lines keep 542", numbered(600), numbered_saved(542), true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRun r;
        EXPECT_TRUE(same_bytes(edited(c.file, "", &r), c.saved));
        EXPECT_EQ(field(after(r, 0), STATUS_LOSS, 4), c.loss ? "LOSS" : "    ");
    }
}

// The lines past 542 are lost once: the saved file holds 542 lines, which the next run loads
// without LOSS, so that its save takes no backup over the one that kept the whole file.  Also when
// the writer ends the file in two-byte mode, with ESC $ @ after the last line end.
TEST_F(ZoltEdit, AFileCutAtTheLineLimitLoadsWithoutLossOnceSaved) {
    std::string past_the_limit;
    for (int i = 543; i <= 600; i++) past_the_limit += "line " + std::to_string(i) + CRLF;
    const std::string kanji_end = letters(118) + IN + A + OUT;
    struct Case {
        const char* name;
        std::string line_542, saved_542;  // in the file, and as the save writes it
    };
    // clang-format off
    const Case cases[] = {
        {"short lines", "line 542", "line 542 \r\n"},
        {"the last line ends in a kanji", kanji_end, kanji_end + CRLF + IN},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : files()) fs::remove(dir / n);
        const std::string file = numbered(541) + c.line_542 + CRLF + past_the_limit;
        const std::string saved = numbered_saved(541) + c.saved_542;
        put("F.TXT", file);
        HeadlessRun first = run(SAVE_AND_LEAVE, {"F.TXT"});
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(field(after(first, 0), STATUS_LOSS, 4), "LOSS");
        EXPECT_TRUE(same_bytes(get("F.TXT"), saved));
        EXPECT_TRUE(same_bytes(get("F.BAK"), file)) << "the first save keeps the whole file";

        HeadlessRun second = run(SAVE_AND_LEAVE, {"F.TXT"});
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(field(after(second, 0), STATUS_LOSS, 4), "    ") << "the second run";
        EXPECT_EQ(field(after(second, 1), STATUS_SAVED, 4), "SAVE");
        EXPECT_TRUE(same_bytes(get("F.TXT"), saved));
        EXPECT_TRUE(same_bytes(get("F.BAK"), file)) << "the backup stays the whole file";
    }
}

TEST_F(ZoltEdit, AnEmptyDocumentIsNotSaved) {
    struct Case {
        const char* name;
        const char* file;  // null: no file
    };
    const Case cases[] = {
        {"empty file", ""}, {"escapes only", "\x1B$@\x1B(J"}, {"no file", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "F.TXT");
        if (c.file) put("F.TXT", c.file);
        HeadlessRun r = run(SAVE_AND_LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(after(r, 1), STATUS_SAVED, 5), "EMPTY");
        EXPECT_EQ(fs::exists(dir / "F.TXT"), c.file != nullptr);
        if (c.file) {
            EXPECT_TRUE(same_bytes(get("F.TXT"), c.file));
        }
    }
}

TEST_F(ZoltEdit, AFailedSaveKeepsTheOldFileAndShowsNoSave) {
    // The file may not grow past 8 KiB (dash counts 512-byte blocks); the screen texts stay below
    // that, the pictures are left out.
    std::string old;
    for (int i = 0; i < 200; i++) old += letters(100, i) + CRLF;  // 20,400 bytes
    put("BIG.TXT", old);
    HeadlessRun r = run_headless(
        "/bin/sh", dir, INTRO_KEY + typed("X") + SAVE_AND_LEAVE,
        {"-c", "trap '' XFSZ; ulimit -f 16; unset AVIO_SHOTS; exec \"$0\" BIG.TXT", ZOLT_EXE});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(after(r, 2), STATUS_SAVED, 4), "    ");
    EXPECT_EQ(row(after(r, 2), 0), "X" + letters(79));
    EXPECT_TRUE(same_bytes(get("BIG.TXT"), old));
    EXPECT_EQ(files(), std::set<std::string>{"BIG.TXT"}) << "no half-written file is left";
}

// The status line marks a document with changes that are not saved, from the first change to a
// save that succeeds; keys that change nothing, or are refused, leave it unmarked.  After one ESC
// on a changed document it says what a second one does.
TEST_F(ZoltEdit, TheStatusLineMarksChangesNotSavedUntilASave) {
    struct Step {
        const char* what;
        std::string keys;
        const char* mark;     // the MOD field after the step (null: the warning covers it)
        const char* warning;  // the field where the warning begins, after the step
    };
    const std::string full(120, 'f');
    // clang-format off
    const Step steps[] = {
        {"moving changes nothing", keys("Right") + keys("Down") + keys("PgDn") + keys("F3"), "", "LOSS"},
        {"a key refused on a full line", keys("Home") + keys("Up", 2) + typed("z"), "", "LOSS"},
        {"typing", keys("Down") + typed("ab"), "MOD", "LOSS"},
        {"one ESC on a changed document", keys("ESC"), nullptr, "UNSAVED: ESC=recovery copy only, F2=save"},
        {"a failed save", keys("F2"), "MOD", "LOSS"},
        {"a save that succeeds", typed(" other.txt NAME") + keys("F4"), "", "LOSS"},
        {"one ESC on a saved document", keys("ESC"), "", "LOSS"},
    };
    // clang-format on
    // The document loads with LOSS, so that the field after the warning's start is seen to hold
    // LOSS again; it is read-only, so that F2 fails, and NAME saves it under another name.
    put("F.TXT", full + CRLF + "second line" + CRLF + "\x1b$@\x22\x2f\x1b(J" + CRLF);
    ASSERT_EQ(::chmod((dir / "F.TXT").c_str(), 0444), 0);
    std::vector<size_t> at;
    std::string script = script_of_steps(steps, &at);
    HeadlessRun r = run(script + LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t k = 0; k < std::size(steps); k++) {
        SCOPED_TRACE(steps[k].what);
        const ScreenText st = after(r, at[k]);
        if (steps[k].mark) {
            EXPECT_EQ(trimmed(field(st, STATUS_CHANGED, 3)), steps[k].mark);
        }
        std::string warning = steps[k].warning;
        EXPECT_EQ(field(st, STATUS_UNSAVED, warning.size()), warning);
    }
    EXPECT_EQ(get("OTHER.TXT").substr(0, 120), full);
}

// ---- undo and redo -------------------------------------------------------------------------------

// Each change undone and redone by F5 and F6, or Ctrl+Z and Ctrl+Y as the terminal passes them,
// the cursor going where the change was; a new change drops what could be redone; the MOD mark
// goes exactly when the document is the version last saved again.
TEST_F(ZoltEdit, UndoAndRedoGoBackAndForthThroughTheChanges) {
    struct Step {
        const char* what;
        std::string keys;
        const char *row0, *row1, *position, *mark;
    };
    const std::string ctrl_z = keys("0x2C1A"), ctrl_y = keys("0x1519");
    // clang-format off
    const Step steps[] = {
        {"typing", typed("ab"), "abline 1", "line 2", "1:3", "MOD"},
        {"F5 undoes a character", keys("F5"), "aline 1", "line 2", "1:2", "MOD"},
        {"Ctrl+Z: back to the file", ctrl_z, "line 1", "line 2", "1:1", ""},
        {"nothing more to undo", keys("F5"), "line 1", "line 2", "1:1", ""},
        {"F6 redoes", keys("F6"), "aline 1", "line 2", "1:2", "MOD"},
        {"Ctrl+Y redoes", ctrl_y, "abline 1", "line 2", "1:3", "MOD"},
        {"nothing more to redo", keys("F6"), "abline 1", "line 2", "1:3", "MOD"},
        {"a new change drops the redo", keys("F5") + typed("x") + keys("F6"), "axline 1", "line 2", "1:3", "MOD"},
        {"a save", keys("F2"), "axline 1", "line 2", "1:3", ""},
        {"undo past the save", keys("F5"), "aline 1", "line 2", "1:2", "MOD"},
        {"redo back to the save", keys("F6"), "axline 1", "line 2", "1:3", ""},
        {"Enter", keys("Enter"), "ax", "line 1", "2:1", "MOD"},
        {"Enter undone", keys("F5"), "axline 1", "line 2", "1:3", ""},
        {"a join", keys("Down") + keys("Left", 2) + keys("Backspace"), "axline 1line 2", "line 3", "1:9", "MOD"},
        {"the join undone", keys("F5"), "axline 1", "line 2", "2:1", ""},
        {"a K listing undone", typed(" K1-05") + keys("F4") + keys("F5"), "axline 1", " K1-05line 2", "2:7", "MOD"},
        {"the command typed undone", keys("F5", 6), "axline 1", "line 2", "2:1", ""},
    };
    // clang-format on
    put("F.TXT", numbered(3));
    std::vector<size_t> at;
    std::string script = script_of_steps(steps, &at);
    HeadlessRun r = run(script + LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t k = 0; k < std::size(steps); k++) {
        SCOPED_TRACE(steps[k].what);
        const ScreenText st = after(r, at[k]);
        EXPECT_EQ(row(st, 0), steps[k].row0);
        EXPECT_EQ(row(st, 1), steps[k].row1);
        EXPECT_EQ(position(st), steps[k].position);
        EXPECT_EQ(trimmed(field(st, STATUS_CHANGED, 3)), steps[k].mark);
    }
    EXPECT_EQ(get("F.TXT"), "axline 1 " + CRLF + numbered_saved(2, 3));
}

// ---- moving through the document ----------------------------------------------------------------

TEST_F(ZoltEdit, PagingMovesTheFirstLineAndTheStatusFollows) {
    struct Case {
        int lines;
        std::string keys;
        const char* row0;
        const char* row24;
        const char* position;  // the status line's "line:column"
    };
    // clang-format off
    const Case cases[] = {
        {30, "", "line 1", "line 25", "1:1"},
        {30, keys("PgDn"), "line 6", "line 30", "6:1"},
        {30, keys("PgDn", 2), "line 6", "line 30", "6:1"},
        {30, keys("End"), "line 6", "line 30", "6:1"},
        {30, keys("PgDn") + keys("PgUp"), "line 1", "line 25", "1:1"},
        {30, keys("End") + keys("Home"), "line 1", "line 25", "1:1"},
        {30, keys("End") + keys("PgUp"), "line 1", "line 25", "1:1"},
        {30, keys("Right", 5) + keys("Down", 3) + keys("End"), "line 6", "line 30", "9:6"},
        {30, keys("Down", 24), "line 1", "line 25", "25:1"},
        {30, keys("Down", 25), "line 2", "line 26", "26:1"},
        {30, keys("Down", 31), "line 6", "line 30", "30:1"},
        {30, keys("Up"), "line 1", "line 25", "1:1"},
        {30, keys("End") + keys("Up"), "line 5", "line 29", "5:1"},
        {30, keys("End") + keys("Down", 3) + keys("Up", 4), "line 5", "line 29", "5:1"},
        {10, keys("PgDn"), "line 1", "", "1:1"},
        {10, keys("End"), "line 1", "", "1:1"},
        {10, keys("Down", 24), "line 1", "", "25:1"},
        {10, keys("Down", 26), "line 1", "", "25:1"},
        {10, keys("Down", 5) + keys("PgDn") + keys("PgUp"), "line 1", "", "6:1"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, keys: " + c.keys);
        put("F.TXT", numbered(c.lines));
        HeadlessRun r = run(c.keys + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText st = after(r, key_count(c.keys));
        EXPECT_EQ(row(st, 0), c.row0);
        EXPECT_EQ(row(st, 24), c.row24);
        EXPECT_EQ(position(st), c.position);
    }
}

TEST_F(ZoltEdit, CellsPastTheDocumentStayBlank) {
    {
        SCOPED_TRACE("two lines joined in a 26-line document");
        // Each join pulls a line up from below the screen; the second finds none there.
        const std::string k = keys("Right", 6) + keys("Del") + keys("Right", 6) + keys("Del");
        HeadlessRun r;
        std::string saved = edited(numbered(26), k, &r);
        ScreenText once = after(r, 7), twice = after(r, key_count(k));
        EXPECT_EQ(row(once, 0), "line 1line 2");
        EXPECT_EQ(row(once, 24), "line 26");
        EXPECT_EQ(row(twice, 0), "line 1line 2line 3");
        EXPECT_EQ(row(twice, 23), "line 26");
        EXPECT_EQ(row(twice, 24), "") << "no second copy of the last line";
        EXPECT_TRUE(same_bytes(saved, "line 1line 2line 3 \r\n" + numbered_saved(4, 26)));
    }
    {
        SCOPED_TRACE("a last line shorter than the row it is paged into");
        // Row 24 gets "b" (line 25), row 23 "cccccc"; a split at the top pushes both down, so the
        // last line, of one cell, goes into the store below the screen.  PgDn then brings it
        // back into row 24, which held "cccccc" before.
        const std::string k = keys("Down", 23) + typed("cccccc") + keys("Down") + keys("Left", 6) +
                              typed("b") + keys("Up", 24) + keys("Left") + keys("Enter") +
                              keys("PgDn");
        const std::string more = keys("Down", 23) + keys("Right", 3) + typed("Z");
        put("F.TXT", "");
        HeadlessRun r = run(k + more + SAVE_AND_LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText st = after(r, key_count(k));
        EXPECT_EQ(position(st), "3:1");
        EXPECT_EQ(row(st, 23), "cccccc");
        EXPECT_EQ(row(st, 24), "b");
        std::string want;
        for (int i = 0; i < 24; i++) want += " \r\n";
        EXPECT_TRUE(same_bytes(get("F.TXT"), want + "cccccc \r\nb  Z \r\n"));
    }
}

// ---- the two windows ----------------------------------------------------------------------------

TEST_F(ZoltEdit, TheWindowSwitchesAtColumns79And40AndWithF3) {
    put("W.TXT", letters(120) + CRLF);  // grid column c holds letter c mod 26
    struct Step {
        std::string keys;
        int column;          // the cursor's screen column afterwards
        std::string shown;   // row 0 from screen column 0, its first 4 cells
        const char* status;  // "line:column"
        const char* hint;    // the status places 77..79
    };
    const std::string left = letters(4), right = letters(4, 40);
    // clang-format off
    const Step steps[] = {
        {keys("Right", 78), 78, left, "1:79", "   "},
        {keys("Right"), 39, right, "1:80", "F3«"},  // column 79 shows the right window
        {keys("Left", 38), 1, right, "1:42", "F3«"},
        {keys("Left"), 40, left, "1:41", "   "},  // column 40 the left one
        {keys("F3"), 40, right, "1:81", "F3«"},
        {keys("F3"), 40, left, "1:41", "   "},
        {keys("Left", 30) + keys("F3"), 10, right, "1:51", "F3«"},
        {keys("F3"), 10, left, "1:11", "   "},
        {keys("Left", 15), 0, left, "1:1", "   "},  // nothing left of column 0
        {keys("Right", 125), 79, right, "1:120", "F3«"},  // nor right of 119
    };
    // clang-format on
    std::vector<size_t> at;
    std::string script = script_of_steps(steps, &at);
    HeadlessRun r = run(script + LEAVE, {"W.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        ScreenText st = after(r, at[i]);
        EXPECT_EQ(cursor_column(st, 0), steps[i].column);
        EXPECT_EQ(utf8(st.at(0, 0, 4)), steps[i].shown);
        EXPECT_EQ(position(st), steps[i].status);
        EXPECT_EQ(field(st, STATUS_WINDOW, 3), steps[i].hint);
    }
}

TEST_F(ZoltEdit, TypingInColumn79ShowsTheRightWindowAndMarksLongLines) {
    const std::string text = letters(80);
    HeadlessRun r = run(typed(text) + keys("F3") + LEAVE);
    ASSERT_EQ(r.status, 0) << r.err;
    ScreenText st = after(r, 79);
    EXPECT_EQ(cursor_column(st, 0), 79) << "before the 80th character";
    EXPECT_EQ(field(st, STATUS_WINDOW, 3), "   ");
    st = after(r, 80);
    EXPECT_EQ(row(st, 0), letters(40, 40)) << "the right window: columns 40..79";
    EXPECT_EQ(cursor_column(st, 0), 40);
    EXPECT_EQ(position(st), "1:81");
    EXPECT_EQ(field(st, STATUS_WINDOW, 3), "F3«");
    st = after(r, 81);
    EXPECT_EQ(row(st, 0), text) << "F3: the left window";
    EXPECT_EQ(cursor_column(st, 0), 40);
    EXPECT_EQ(field(st, STATUS_WINDOW, 3), "F3»") << "lines may reach past the left window now";
}

TEST_F(ZoltEdit, EnterAndBackspaceInTheRightWindowShowTheLeftOne) {
    put("W.TXT", letters(120) + CRLF);
    {
        SCOPED_TRACE("Enter at column 100");
        HeadlessRun r = run(keys("Right", 100) + keys("Enter") + LEAVE, {"W.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText st = after(r, 101);
        EXPECT_EQ(row(st, 0), letters(80));
        EXPECT_EQ(row(st, 1), letters(20, 100));
        EXPECT_EQ(cursor_column(st, 1), 0);
        EXPECT_EQ(position(st), "2:1");
        EXPECT_EQ(field(st, STATUS_WINDOW, 3), "   ");
    }
    {
        SCOPED_TRACE("Backspace at column 40");
        HeadlessRun r = run(keys("F3") + keys("Backspace") + LEAVE, {"W.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText st = after(r, 2);
        // The row moved left on screen, and its last cell shows what moved into it.
        EXPECT_EQ(row(st, 0), letters(39) + letters(41, 40));
        EXPECT_EQ(cursor_column(st, 0), 39);
        EXPECT_EQ(position(st), "1:40");
        EXPECT_EQ(field(st, STATUS_WINDOW, 3), "   ");
    }
}

// ---- editing: what a key does to the saved document ---------------------------------------------

TEST_F(ZoltEdit, EditKeysChangeTheDocumentAsShown) {
    const std::string a100 = letters(100), b30 = letters(30, 1), s119 = letters(119),
                      s120 = letters(120);
    std::string lines540 = numbered(540), lines539 = numbered(539);
    struct Case {
        const char* name;
        std::string file, keys, saved;
    };
    // clang-format off
    const Case cases[] = {
        // Enter splits the line at the cursor; the cursor goes to the start of the new line.
        {"Enter at column 70", a100 + CRLF + "z\r\n", keys("Right", 70) + keys("Enter") + typed("Q"),
         a100.substr(0, 70) + " \r\nQ" + a100.substr(70) + " \r\nz \r\n"},
        {"Enter at column 0", "abc\r\n", keys("Enter"), " \r\nabc \r\n"},
        {"Enter in the right window", a100 + CRLF, keys("Right", 90) + keys("Enter") + typed("Q"),
         a100.substr(0, 90) + " \r\nQ" + a100.substr(90) + " \r\n"},
        {"Enter at row 24", numbered(26), keys("Down", 24) + keys("Enter") + typed("Q"),
         numbered_saved(24) + "Qline 25 \r\nline 26 \r\n"},
        {"Enter at 539 lines", lines539, keys("Right", 4) + keys("Enter"),
         "line \r\n 1 \r\n" + numbered_saved(2, 539)},
        {"Enter at 540 lines", lines540, keys("Right", 4) + keys("Enter"), numbered_saved(540)},
        {"Enter at 540 lines, row 10", lines540, keys("Down", 10) + keys("Enter"), numbered_saved(540)},
        // Del takes the cursor's character, or joins the next line at the end of the text.
        {"Del", "abcdef\r\n", keys("Right") + keys("Del"), "acdef \r\n"},
        {"Del on a kanji", IN + A + AI + OUT + "x\r\n", keys("Del"), IN + AI + OUT + "x \r\n"},
        {"Del at column 119", s120 + CRLF + "b\r\n", keys("Right", 119) + keys("Del"), s120 + CRLF + "b \r\n"},
        {"Del joins", "abc\r\ndef\r\nghi\r\n", keys("Right", 3) + keys("Del"), "abcdef \r\nghi \r\n"},
        // Typed lines: the joined text must be saved with its new line.
        {"Del joins typed lines", "",
         typed("abcde") + keys("Down") + keys("Left", 5) + typed("fgh") + keys("Up") + keys("Right", 2) + keys("Del"),
         "abcdefgh \r\n"},
        {"Del joins what fits", a100 + CRLF + b30 + CRLF, keys("Right", 100) + keys("Del"),
         a100 + b30.substr(0, 20) + CRLF + b30.substr(20) + " \r\n"},
        // The kanji would straddle the cut after 19 cells: the cut comes one cell earlier.
        {"Del joins, a kanji at the cut", letters(101) + CRLF + letters(18, 1) + IN + A + OUT + "cd\r\n",
         keys("Right", 101) + keys("Del"),
         letters(101) + letters(18, 1) + " \r\n" + IN + A + OUT + "cd \r\n"},
        {"Del joins, a kanji just fitting", letters(101) + CRLF + letters(17, 1) + IN + A + OUT + "cd\r\n",
         keys("Right", 101) + keys("Del"),
         letters(101) + letters(17, 1) + IN + A + OUT + CRLF + IN + OUT + "cd \r\n"},
        {"Del at row 24 joins nothing", numbered(26), keys("Down", 24) + keys("Right", 10) + keys("Del"),
         numbered_saved(26)},
        // Joining the blank row below the last line loses no line.
        {"Del after the last line's text", "abc\r\n", keys("Right", 3) + keys("Del"), "abc \r\n"},
        {"Del after the last of 20 lines", numbered(20), keys("Down", 19) + keys("Right", 7) + keys("Del"),
         numbered_saved(20)},
        {"Del thrice in an empty document", "", keys("Del", 3) + typed("a"), "a \r\n"},
        {"Del below the document", "abc\r\n", keys("Down", 3) + keys("Del", 2) + keys("Up", 3) + typed("Q"),
         "Qabc \r\n"},
        // Backspace takes the character left of the cursor, or joins the line onto the one above.
        {"Backspace", "abcdef\r\n", keys("Right", 3) + keys("Backspace"), "abdef \r\n"},
        {"Backspace right of a kanji", IN + A + OUT + "x\r\n", keys("Right") + keys("Backspace"), "x \r\n"},
        {"Backspace onto a kanji", "a" + IN + A + OUT + CRLF, keys("Right") + keys("Backspace"),
         IN + A + OUT + " \r\n"},
        {"Backspace joins", "abc\r\ndef\r\n", keys("Down") + keys("Backspace") + typed("X"), "abcXdef \r\n"},
        {"Backspace joins after column 0", "a\r\nbcd\r\n", keys("Down") + keys("Backspace"), "abcd \r\n"},
        {"Backspace joins onto a blank line", "\r\nabc\r\nxyz\r\n", keys("Down") + keys("Backspace"),
         "abc \r\nxyz \r\n"},
        {"Backspace under a full line", s120 + CRLF + "abc\r\n", keys("Down") + keys("Backspace") + typed("X"),
         s120 + CRLF + "Xabc \r\n"},
        {"Backspace at the top", "abc\r\n", keys("Backspace") + typed("X"), "Xabc \r\n"},
        // Typing.
        {"insert", "abc\r\n", keys("Right") + typed("XY"), "aXYbc \r\n"},
        {"insert into a full line", s120 + CRLF, typed("Q"), s120 + CRLF},
        {"insert fills a line", s119 + CRLF, typed("Q"), "Q" + s119 + CRLF},
        {"replace", s120 + CRLF, keys("Ins") + typed("Q"), "Q" + s120.substr(1) + CRLF},
        {"replace, then insert", "abc\r\n", keys("Ins") + typed("X") + keys("Ins") + typed("Y"), "XYbc \r\n"},
        {"replace a kanji", IN + A + OUT + "b\r\n", keys("Ins") + typed("Q"), "Q b \r\n"},
        // Column 119 in insert mode takes a character while it is blank; in replace mode it is
        // written over.
        {"column 119 in insert mode", s119 + CRLF, keys("Right", 119) + typed("QR"), s119 + "Q" + CRLF},
        {"column 119 in replace mode", s119 + CRLF, keys("Ins") + keys("Right", 119) + typed("QR"),
         s119 + "R" + CRLF},
        {"typing below the document", "", keys("Down", 3) + keys("Right", 2) + typed("x"),
         " \r\n \r\n \r\n  x \r\n"},
        {"typing on a paged screen", numbered(30), keys("End") + keys("Down", 24) + typed("Q"),
         numbered_saved(29) + "Qline 30 \r\n"},
        {"typing on two pages", numbered(30), keys("PgDn") + typed("Q") + keys("PgUp") + keys("Left") + typed("R"),
         "Rline 1 \r\n" + numbered_saved(2, 5) + "Qline 6 \r\n" + numbered_saved(7, 30)},
        // The cursor over kanji.
        {"Right over a kanji", IN + A + OUT + "b\r\n", keys("Right") + typed("Q"), IN + A + OUT + "Qb \r\n"},
        {"Down onto a kanji's right half", "a" + IN + A + OUT + CRLF + IN + A + OUT + CRLF,
         keys("Right") + keys("Down") + typed("Q"), "a" + IN + A + OUT + " \r\nQ" + IN + A + OUT + " \r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_bytes(edited(c.file, c.keys), c.saved));
    }
}

// ---- typed text is never lost -------------------------------------------------------------------

TEST_F(ZoltEdit, NoEditLosesText) {
    // Text moved to the right of what was typed or loaded must still be saved, romaji that is
    // not converted stays as it was, and a listing of nothing adds no line and loses no word.
    auto text_of = [](int n) {  // n cells of words and spaces, the last one 'Z'
        std::string t;
        while (int(t.size()) < n) t += "the quick brown fox jumps over the lazy dog ";
        return t.substr(0, size_t(n - 1)) + "Z";
    };
    auto a_times = [](int n) { return std::string(size_t(n), 'a'); };
    auto kana_a_times = [](int n) {  // あ n times as the writer writes them
        std::string s;
        for (int i = 0; i < n; i++) s += "\x24\x22";
        return s;
    };
    const std::string AIUEOA = "\x24\x22\x24\x24\x24\x26\x24\x28\x24\x2A\x24\x22";  // あいうえおあ
    struct Case {
        const char* name;
        std::string file, keys, saved;
    };
    // clang-format off
    const Case cases[] = {
        // Typing before the last character typed moves it past the cells in use so far.
        {"insert before a typed character", "", keys("Enter") + typed("a") + keys("Left") + typed("b"),
         " \r\nba \r\n"},
        {"insert into a line typed below a loaded one", "abc\r\n",
         keys("Enter") + keys("Down") + typed("helo") + keys("Left") + typed("l"), " \r\nabc \r\nhello \r\n"},
        // Up at row 0 writes the grid back and loads it again.
        {"insert, then the screen written back", "",
         typed("hello world") + keys("Left", 5) + typed("X") + keys("Up"), "hello Xworld \r\n"},
        // The kana need 20 cells where the row has 15 (the command's space and 14 blanks at its
        // end): refused, the romaji stays, KANA goes.
        {"kana in a nearly full row", "aiueoaiueo KANA " + text_of(104) + CRLF, keys("Right", 15) + "F4\n",
         "aiueoaiueo  " + text_of(104) + " \r\n"},
        // 12 cells for 6 kana: what follows moves to the row's end, its spaces kept (the one after
        // the command too).
        {"kana filling a row", "aiueoa KANA " + text_of(107) + CRLF, keys("Right", 11) + "F4\n",
         IN + AIUEOA + OUT + " " + text_of(107) + CRLF},
        {"kana one cell short", "aiueoa KANA " + text_of(108) + CRLF, keys("Right", 11) + "F4\n",
         "aiueoa  " + text_of(108) + " \r\n"},
        // The kana buffer holds 39.
        {"39 kana", a_times(39) + " KANA\r\n", keys("Right", 44) + "F4\n",
         IN + kana_a_times(39) + OUT + " \r\n"},
        {"40 kana", a_times(40) + " KANA\r\n", keys("Right", 45) + "F4\n", a_times(40) + " \r\n"},
        {"59 kana", a_times(59) + " KANA\r\n", keys("Right", 64) + "F4\n", a_times(59) + " \r\n"},
        // A listing of nothing: only the command word goes.
        {"K7-01 lists nothing", "go K7-01 on\r\nbelow\r\n", keys("Right", 8) + "F4\n",
         "go  on \r\nbelow \r\n"},
        {"K1-30 lists nothing", "go K1-30 on\r\nbelow\r\n", keys("Right", 8) + "F4\n",
         "go  on \r\nbelow \r\n"},
        // A reading or a meaning that finds nothing stays, to be corrected: only the command goes.
        {"a reading that finds nothing", "go mizuu YOMI on\r\n", keys("Right", 13) + "F4\n",
         "go mizuu  on \r\n"},
        {"a meaning that finds nothing", "go wat IMI on\r\n", keys("Right", 10) + "F4\n",
         "go wat  on \r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_bytes(edited(c.file, c.keys), c.saved));
    }
}

// ---- random files -------------------------------------------------------------------------------

TEST_F(ZoltEdit, SavingALoadedFileAgainChangesNothing) {
    std::vector<std::pair<std::string, std::string>> files = {
        // A lone escape in column 119: its ESC is dropped and the byte after it takes the column.
        {"lone ESC in column 119", letters(119) + "\x1B"
                                                  "b\r\n"},
    };
    for (unsigned seed = 1; seed <= 8; seed++) {
        std::mt19937 rng(seed);
        files.emplace_back("seed " + std::to_string(seed), random_file(rng, SHORT_PRINTABLE_FILE));
    }
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        std::string once = edited(file, "");
        std::string twice = edited(once, "");
        EXPECT_TRUE(same_bytes(twice, once));
    }
}

}  // namespace

// ---- every character of JIS X 0208 -------------------------------------------------------------

// A document of all 6,879 characters, 40 a line in JIS order, loads without LOSS; every screen
// shows each character's glyph as the font has it and its Unicode in the text dump (the
// lookalikes as their group's preferred member), and a save gives the same bytes back.
TEST_F(ZoltEdit, EveryCharacterOfJisX0208IsKeptShownAndSaved) {
    ASSERT_EQ(all_of_jis_x0208().size(), 6879u);
    const JisDocument doc = jis_x0208_document();
    const std::string& file = doc.file;
    const std::vector<std::vector<uint16_t>>& lines = doc.lines;
    ASSERT_EQ(lines.size(), 172u);
    HeadlessRun r;
    const int pages = 6;  // PgDn shows lines 26, 51, ... 148 on top
    EXPECT_TRUE(same_bytes(edited(file, keys("PgDn", pages), &r), file));
    ASSERT_EQ(r.shots.size(), r.texts.size());
    std::set<size_t> seen;  // lines checked on some screen
    for (int n = 0; n <= pages; n++) {
        ScreenText st = after(r, size_t(n));
        EXPECT_EQ(field(st, STATUS_LOSS, 4), "    ");
        std::vector<std::string> text = lines_of(r.texts[size_t(n) + 1]);
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(picture_read_png(r.shots[size_t(n) + 1].c_str(), &w, &h, &rgb))
            << picture_error();
        size_t top = std::min<size_t>(25 * size_t(n), lines.size() - 25);
        for (size_t row = 0; row < 25; row++) {
            const std::vector<uint16_t>& line = lines[top + row];
            SCOPED_TRACE(::testing::Message() << "screen " << n << ", line " << top + row + 1);
            std::string want;
            for (uint16_t c : line) want += shown_text(c);
            EXPECT_EQ(trimmed(text[row]), trimmed(want));
            // The picture: ink where the glyph has ink, in the text's colour; the cursor's cell
            // in inverse video.
            bool inverse = text[26 + row].find('#') != std::string::npos;
            auto colour = [&](size_t x, size_t y) {
                size_t at = 3 * (y * size_t(w) + x);
                return uint32_t(rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2]);
            };
            std::map<uint32_t, int> count;  // the paper is the row's most common colour
            for (size_t y = 16 * row; y < 16 * row + 16; y++)
                for (size_t x = 0; x < 640; x++) count[colour(x, y)]++;
            uint32_t paper = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) {
                                 return a.second < b.second;
                             })->first;
            for (size_t i = 0; i < line.size(); i++) {
                const uint8_t* g = avio_code_glyph(line[i]);
                bool same = true;
                for (size_t y = 0; y < 16 && same; y++)
                    for (size_t x = 0; x < 16 && same; x++) {
                        bool ink = !(g[2 * y + x / 8] & (0x80 >> (x % 8)));
                        bool on_paper = colour(16 * i + x, 16 * row + y) == paper;
                        same = ink == (inverse && i == 0 ? on_paper : !on_paper);
                    }
                EXPECT_TRUE(same) << "the glyph of code " << line[i] << " in column " << 2 * i;
            }
            seen.insert(top + row);
        }
    }
    EXPECT_EQ(seen.size(), lines.size()) << "every line was on some screen";
}

// Sentences as people write them, with punctuation, long vowels, full-width letters and digits
// and kanji outside the joyo list, go through the editor byte for byte and show as written.
TEST_F(ZoltEdit, RealSentencesRoundTripByteForByte) {
    const char* sentences[] = {
        "コーヒー。",
        "その頃、彼は嬉しそうに何かを呟いた。",
        "「僅か三日で？」と叱られた！",
        "ＪＩＳ　Ｘ　０２０８・第１水準と第２水準。",
        "αβγ、ДЖИ、※〒〜…￥＄％＃＆＊＠",
        "ヴァイオリンを３ヵ月、ヶ所、ヮ。",
        "〔注〕『鬱』は二十九画、「薔薇」「檸檬」も。",
    };
    std::map<char32_t, uint16_t> code_of;
    for (uint16_t c : all_of_jis_x0208()) code_of[char32_t(avio_code_uc(c))] = c;
    std::string file, want_rows[std::size(sentences)];
    size_t k = 0;
    for (const char* s : sentences) {
        file += IN;
        for (char32_t cp : code_points(s)) {
            ASSERT_TRUE(code_of.count(cp)) << utf8(cp) << " is no character of JIS X 0208";
            file += jis_bytes(avio_code_jis(code_of[cp]));
            want_rows[k] += shown_text(code_of[cp]);
        }
        file += OUT + " " + CRLF;
        k++;
    }
    HeadlessRun r;
    EXPECT_TRUE(same_bytes(edited(file, "", &r), file));
    ScreenText st = after(r, 0);
    EXPECT_EQ(field(st, STATUS_LOSS, 4), "    ");
    std::vector<std::string> text = lines_of(r.texts[1]);
    for (size_t i = 0; i < std::size(sentences); i++)
        EXPECT_EQ(trimmed(text[i]), trimmed(want_rows[i])) << sentences[i];
}
