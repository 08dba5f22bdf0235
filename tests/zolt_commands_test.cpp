// ZOLT's embedded commands as a person uses them: a word typed into the text, then F4.  The zolt
// program runs headless on a file with a key script; its screens are read back through AVIO_TEXT
// and what it saved is decoded from JIS back into text lines and compared with what the document
// must hold.
//
// Every run starts with the intro screen, which takes one key of its own: run() puts that key in
// front of the script.  A screen text is written each time the program asks for a key, showing
// the screen before that key is handled, so the screen after the n-th edit key is text n + 1, and
// a script ends with a key that shows the last state (here the F2 ESC ESC that saves and leaves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "avio.h"
#include "headless_run.h"
#include "jis_text.h"
#include "screen_text.h"
#include "zolt_lines.h"

namespace {

namespace fs = std::filesystem;

// ---- text --------------------------------------------------------------------------------------

// "line 1" ... "line n".
Lines numbered(int first, int last) {
    Lines v;
    for (int i = first; i <= last; i++) v.push_back("line " + std::to_string(i));
    return v;
}
// ---- the character tables ----------------------------------------------------------------------

// The jōyō kanji of a grade and a stroke count, in joyo order.
std::u32string kanji_of(int grade, int strokes) {
    std::u32string s;
    for (int i = 0; i < AVIO_JOYO_COUNT; i++)
        if (joyograde[i] == grade && joyostroke[i] == strokes) s += char32_t(joyo2uc[i]);
    return s;
}
// The kanji the library lists for a reading (kana, either kind) or an English word.
std::u32string text_of(const uint16_t* kanji, uint16_t n) {
    std::u32string s;
    for (uint16_t i = 0; i < n; i++) s += char32_t(avio_code_uc(kanji[i]));
    return s;
}
std::u32string read_as(const std::u32string& kana) {
    std::vector<uint16_t> codes;
    for (char32_t c : kana) codes.push_back(avio_uc_code(uint32_t(c)));
    const uint16_t* kanji = nullptr;
    uint16_t n = avio_kanji_by_reading(codes.data(), uint8_t(codes.size()), &kanji);
    return text_of(kanji, n);
}
std::u32string meaning(const char* word) {
    const uint16_t* kanji = nullptr;
    uint16_t n = avio_kanji_by_meaning(word, &kanji);
    return text_of(kanji, n);
}
// The rows a listing of the kanji k must add: 40 kanji to a row, and a blank row after a full last
// row (a listing of nothing adds no row).
Lines rows_of(const std::u32string& k) {
    Lines rows;
    for (size_t i = 0; i < k.size(); i += 40) rows.push_back(utf8(k.substr(i, 40)));
    if (!k.empty() && k.size() % 40 == 0) rows.push_back("");
    return rows;
}
Lines listing_rows(int grade, int strokes) { return rows_of(kanji_of(grade, strokes)); }

// ---- key scripts -------------------------------------------------------------------------------

const std::string F4 = "F4\n";

class ZoltCommands : public ZoltLines {};

// ---- words that name no command ----------------------------------------------------------------

TEST_F(ZoltCommands, AWordThatNamesNoCommandIsOnlyRemoved) {
    struct Case {
        const char* line;
        int column;  // of the cursor at F4
        const char* left;
        int cursor;  // column after F4
    };
    // clang-format off
    const Case cases[] = {
        {"go K1-5 on", 7, "go  on", 2},    // the stroke count needs two digits
        {"go K1-005 on", 9, "go  on", 2},  // and no more
        {"go KA-05 on", 8, "go  on", 2},   // the grade is a digit
        {"go K1+05 on", 8, "go  on", 2},
        {"go K1-0x on", 8, "go  on", 2},
        {"go J1-05 on", 8, "go  on", 2},
        {"go K1-05x on", 9, "go  on", 2},
        {"go hel on", 6, "go  on", 2},
        {"go helps on", 8, "go  on", 2},
        {"go MM on", 5, "go  on", 2},
        {"go SAVES on", 8, "go  on", 2},
        {"go RMM on", 6, "go  on", 2},
        {"go x,y! on", 7, "go  on", 2},  // punctuation belongs to the word
        {"K1-5 on", 4, " on", 0},        // a word at the row's start
        {"go  on", 3, "go  on", 2},      // no word: only the cursor moves
        {"go on", 0, "go on", 0},        // column 0: nothing at all
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScreenText st;
        Lines saved = edited({c.line, "below"}, keys("Right", c.column) + F4, &st);
        EXPECT_EQ(row(st, 0), c.left);
        EXPECT_EQ(row(st, 1), "below");
        EXPECT_EQ(cursor(st), std::make_pair(0, c.cursor));
        EXPECT_EQ(trimmed(field(st, STATUS_MARKERS, STATUS_CHANGED - STATUS_MARKERS)), "")
            << "no marker";
        EXPECT_EQ(trimmed(field(st, STATUS_SAVED, 80 - STATUS_SAVED)), "") << "no SAVE";
        EXPECT_TRUE(same_lines(saved, {trimmed(c.left), "below"}));
    }
}

// ---- markers -----------------------------------------------------------------------------------

TEST_F(ZoltCommands, MarkersKeepTheTwoNewestPositionsAndRmTakesTheNewest) {
    // One run, step by step; each step's screen is the one after its keys.
    put("F.TXT", file_of(Lines{"abc m", "cdef M", "g m"} + numbered(4, 40)));
    struct Step {
        const char* what;
        std::string keys;
        const char* markers;  // the status line's marker field
        int row;
        const char* text;  // that row
        std::pair<int, int> cursor;
    };
    // clang-format off
    const Step steps[] = {
        // The marker lands on the space, counted from 1; the cursor where the m was.
        {"m at a row's end", keys("Right", 5) + F4, "Marker 1,4", 0, "abc", {0, 4}},
        {"a second, in capitals", keys("Down") + keys("Right", 2) + F4, "Marker 1,4 2,5", 1, "cdef", {1, 5}},
        {"a third: the first goes", keys("Down") + keys("Left", 2) + F4, "Marker 2,5 3,2", 2, "g", {2, 2}},
        {"RM takes the newest", typed(" RM") + F4, "Marker 2,5", 2, "g", {2, 3}},
        {"rM takes the last", typed(" rM") + F4, "", 2, "g", {2, 4}},
        {"RM with none set", typed(" Rm") + F4, "", 2, "g", {2, 5}},
        // The marker's line is the document's, not the screen's: End shows lines 16 to 40.
        {"after paging", keys("Left", 10) + keys("End") + keys("Right", 7) + typed(" m") + F4, "Marker 18,8", 2,
         "line 18", {2, 8}},
    };
    // clang-format on
    std::vector<size_t> at;
    std::string script = script_of_steps(steps, &at);
    HeadlessRun r = run(script + SAVE_AND_LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < std::size(steps); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.what);
        ScreenText st = after(r, at[i]);
        EXPECT_EQ(trimmed(field(st, STATUS_MARKERS, STATUS_CHANGED - STATUS_MARKERS)), s.markers);
        EXPECT_EQ(row(st, s.row), s.text);
        EXPECT_EQ(cursor(st), s.cursor);
    }
    // Markers are not part of the document, and the command words are gone from it.
    EXPECT_TRUE(same_lines(decoded(get("F.TXT")), Lines{"abc", "cdef", "g"} + numbered(4, 40)));
}

// ---- help --------------------------------------------------------------------------------------

TEST_F(ZoltCommands, HelpInAnyCaseShowsTheHelpPageOfF1) {
    put("F.TXT", "ab\r\n");
    HeadlessRun f1 = run(keys("F1") + keys("F10") + LEAVE, {"F.TXT"});
    ASSERT_EQ(f1.status, 0) << f1.err;
    const std::string help_page = f1.texts.at(2);
    ScreenText page = split_screen_text(help_page);
    ASSERT_EQ(rest(page, 9, 5), "Here is a summary of commands:");
    ASSERT_EQ(rest(page, 14, 5), "M set marker  RM remove marker  SAVE save file  HELP this page");

    for (const char* word : {"help", "HELP", "Help", "hElP"}) {
        SCOPED_TRACE(word);
        const std::string edit_keys = keys("Right", 2) + typed(std::string(" ") + word) + F4;
        const size_t n = key_count(edit_keys);
        HeadlessRun r = run(edit_keys + keys("F10") + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_GT(r.texts.size(), n + 2);
        EXPECT_EQ(r.texts[n + 1], help_page) << "the page shown after F4";
        // Any key closes it: the word is gone and the cursor stands where it began.
        ScreenText st = after(r, n + 1);
        EXPECT_EQ(row(st, 0), "ab");
        EXPECT_EQ(cursor(st), std::make_pair(0, 3));
        EXPECT_EQ(position(st), "1:4");
    }
}

// ---- the kanji listing -------------------------------------------------------------------------

TEST_F(ZoltCommands, TheTablesHoldTheListingsThatTheTestsRelyOn) {
    EXPECT_EQ(kanji_of(1, 1), U"一");
    EXPECT_EQ(kanji_of(0, 1), U"乙");
    EXPECT_EQ(kanji_of(0, 9).size(), 79u) << "one full row and one a kanji short";
    EXPECT_EQ(kanji_of(0, 10).size(), 104u) << "the largest listing";
    // No listing ends in a full row (none has 40 or 80 kanji): the blank row that would follow
    // one cannot be reached with a K command, and the listing tests below do not cover it.
    for (int g = 0; g <= 9; g++)
        for (int s = 0; s <= 99; s++) {
            size_t n = kanji_of(g, s).size();
            EXPECT_LE(n, 104u) << g << "-" << s;
            EXPECT_TRUE(n == 0 || n % 40 != 0)
                << g << "-" << s << " has " << n << ": add it to the listing tests";
        }
}

TEST_F(ZoltCommands, KListsTheKanjiOfAGradeAndStrokeCountInNewRowsBelowTheCommand) {
    struct Case {
        std::string word;
        int grade, strokes;
        size_t rows;  // listing rows
    };
    // clang-format off
    const Case cases[] = {
        {"K1-05", 1, 5, 1},
        {"k1-05", 1, 5, 1},
        {"K1-01", 1, 1, 1},   // 一 alone, in column 0, the rest of the row blank
        {"K0-01", 0, 1, 1},   // 乙
        {"K0-09", 0, 9, 2},   // 79 kanji: a full row, then 39
        {"K0-10", 0, 10, 3},  // 104 kanji: 40, 40 and 24
        {"K7-05", 7, 5, 0},   // nothing to list: no row, only the word goes
        {"K1-99", 1, 99, 0},
        {"K1-00", 1, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Lines listing = listing_rows(c.grade, c.strokes);
        ASSERT_EQ(listing.size(), c.rows);
        // The command stands between text; the row below it keeps its text.
        const Lines file = {"top", "go " + c.word + " on", "below", "end"};
        ScreenText st;
        Lines saved = edited(file, keys("Down") + keys("Right", 8) + F4, &st);
        const Lines want = Lines{"top", "go  on"} + listing + Lines{"below", "end"};
        for (int r = 0; r < 25; r++)
            EXPECT_EQ(row(st, r), size_t(r) < want.size() ? want[size_t(r)] : "") << "row " << r;
        // The cursor: its column as the word's removal left it, in the listing's last row (in
        // the command's row when nothing is listed).
        const int last = int(1 + c.rows);
        EXPECT_EQ(cursor(st), std::make_pair(last, 2));
        EXPECT_EQ(position(st), std::to_string(last + 1) + ":3");
        // A listing of nothing says so, where a word that names no command says nothing.
        EXPECT_EQ(trimmed(field(st, STATUS_SAVED, 80 - STATUS_SAVED)), c.rows ? "" : "NONE");
        EXPECT_TRUE(same_lines(saved, want));
    }
}

TEST_F(ZoltCommands, AListingNearTheBottomOrTheLineLimitLosesNothing) {
    const std::u32string k0_10 = kanji_of(0, 10), k1_05 = kanji_of(1, 5), kan = read_as(U"かん");
    ASSERT_EQ(rows_of(kan).size(), 5u);
    struct Case {
        const char* what;
        int lines;  // the file: "line 1" ... "line n"
        bool page;  // PgDn first
        int row;    // screen row of the command, written after that row's text
        const char* word;
        std::u32string kanji;
        bool listed;
    };
    // clang-format off
    const Case cases[] = {
        {"fits above the bottom", 40, false, 21, "K0-10", k0_10, true},
        {"scrolls one row", 30, false, 24, "K1-05", k1_05, true},
        {"scrolls three rows", 40, false, 24, "K0-10", k0_10, true},
        {"scrolls one of three", 40, false, 22, "K0-10", k0_10, true},
        {"scrolls to the document's end", 26, false, 24, "K1-05", k1_05, true},
        {"cannot scroll: the end is on screen", 25, false, 24, "K1-05", k1_05, false},
        {"cannot scroll far enough", 26, false, 24, "K0-10", k0_10, false},
        {"in the middle of a long document", 100, true, 3, "K0-10", k0_10, true},
        {"at 540 lines", 540, false, 0, "K1-05", k1_05, false},
        {"at 540 lines, bottom row", 540, false, 24, "K1-05", k1_05, false},
        {"the 540th line", 539, false, 0, "K1-05", k1_05, true},
        {"three rows where two are left", 539, false, 0, "K0-10", k0_10, false},
        {"three rows to 540", 537, false, 24, "K0-10", k0_10, true},
        // A reading's listing of five rows: refused, the reading stays where it was typed.
        {"a reading scrolls five rows", 40, false, 24, "kan YOMI", kan, true},
        {"a reading cannot scroll", 28, false, 24, "kan YOMI", kan, false},
        {"a reading at 536 lines", 536, false, 0, "kan YOMI", kan, false},
        {"a reading to 540", 535, false, 0, "kan YOMI", kan, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int top = c.page ? 25 : 0;
        const int line = top + c.row + 1;  // the command's line, counted from 1
        const std::string text = "line " + std::to_string(line);
        const std::string edit_keys = (c.page ? keys("PgDn") : "") + keys("Down", c.row) +
                                      keys("Right", int(text.size())) +
                                      typed(std::string(" ") + c.word) + F4;
        // What stays of the words typed when nothing is listed: the reading before YOMI.
        const std::string word = c.word;
        const std::string stays =
            word.find(' ') != std::string::npos ? " " + word.substr(0, word.find(' ')) : "";
        ScreenText st;
        Lines saved = edited(numbered(1, c.lines), edit_keys, &st);
        const Lines listing = c.listed ? rows_of(c.kanji) : Lines{};
        const Lines want = numbered(1, line - 1) + Lines{text + (c.listed ? "" : stays)} + listing +
                           numbered(line + 1, c.lines);
        EXPECT_TRUE(same_lines(saved, want));
        EXPECT_EQ(trimmed(field(st, STATUS_SAVED, 80 - STATUS_SAVED)), c.listed ? "" : "NOROOM");
        // The screen shows the document from the new top; the cursor is in the listing's last row.
        const int rows = int(listing.size());
        const int scroll = std::max(0, c.row + rows - 24);
        const int new_top = top + scroll;
        for (int r = 0; r < 25; r++) {
            size_t i = size_t(new_top + r);
            EXPECT_EQ(row(st, r), i < want.size() ? want[i] : "") << "row " << r;
        }
        // The column is the space after the line's text (after the reading that stays), or the
        // left half of a kanji over it.
        const int cursor_row = c.row - scroll + rows;
        int column = int(text.size() + (c.listed ? 0 : stays.size()));
        const int last_row_kanji =
            c.listed ? int(listing.back().size() / 3) : 0;  // three UTF-8 bytes each
        if (column % 2 && column < 2 * last_row_kanji) column--;
        EXPECT_EQ(cursor(st), std::make_pair(cursor_row, column));
        EXPECT_EQ(position(st),
                  std::to_string(new_top + cursor_row + 1) + ":" + std::to_string(column + 1));
    }
}

TEST_F(ZoltCommands, YomiAndImiListTheKanjiOfAReadingOrAMeaningAsKLists) {
    const std::u32string mizu = U"水瑞", water = meaning("water"), kan = read_as(U"かん");
    ASSERT_EQ(read_as(U"みず"), mizu);
    ASSERT_EQ(rows_of(water).size(), 2u);
    struct Case {
        const char* what;
        std::string line;  // between "top" and "below"
        int rights;        // Right keys to the command's end (a kana or kanji takes one)
        std::u32string kanji;
        std::string left;  // the line after F4
        int cursor;        // its column
        const char* status;
    };
    // clang-format off
    const Case cases[] = {
        {"romaji", "go mizu YOMI on", 12, mizu, "go   on", 2, ""},
        {"katakana romaji", "go MIZU YOMI on", 12, mizu, "go   on", 2, ""},
        {"romaji and command in mixed case", "go Mizu yomi on", 12, mizu, "go   on", 2, ""},
        {"hiragana", "go みず YOMI on", 10, mizu, "go   on", 2, ""},
        {"katakana for a kun reading", "go ミズ YOMI on", 10, mizu, "go   on", 2, ""},
        // Only the kana before the command are the reading: the kanji before them stay.
        {"kana after kanji", "go 日本みず YOMI on", 12, mizu, "go 日本  on", 6, ""},
        {"romaji after kanji", "go 日本mizu YOMI on", 14, mizu, "go 日本  on", 6, ""},
        {"okurigana", "go taberu YOMI on", 14, U"食", "go   on", 2, ""},
        {"an on reading of five rows", "go kan YOMI on", 11, kan, "go   on", 2, ""},
        {"a meaning", "go water IMI on", 12, water, "go   on", 2, ""},
        {"a meaning in capitals", "go WATER imi on", 12, water, "go   on", 2, ""},
        // Nothing found: the word stays to be corrected, only the command goes.
        {"no such reading", "go mizuu YOMI on", 13, U"", "go mizuu  on", 8, "NONE"},
        {"romaji without kana", "go xq YOMI on", 10, U"", "go xq  on", 5, "NONE"},
        {"no such meaning", "go wat IMI on", 10, U"", "go wat  on", 6, "NONE"},
        {"two words are no meaning", "go water,fire IMI on", 17, U"", "go water,fire  on", 13, "NONE"},
        // No word before the command: only the command goes, and the cursor one cell back, as
        // for KANA (onto 本's left half).
        {"no word", "go  YOMI on", 8, U"", "go   on", 2, ""},
        {"a kanji before it", "go 日本 YOMI on", 10, U"", "go 日本  on", 5, ""},
        {"no meaning word", "go  IMI on", 7, U"", "go   on", 2, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenText st;
        Lines saved =
            edited({"top", c.line, "below"}, keys("Down") + keys("Right", c.rights) + F4, &st);
        const Lines listing = rows_of(c.kanji);
        const Lines want = Lines{"top", trimmed(c.left)} + listing + Lines{"below"};
        EXPECT_TRUE(same_lines(saved, want));
        for (int r = 0; r < 25; r++)
            EXPECT_EQ(row(st, r), size_t(r) < want.size() ? want[size_t(r)] : "") << "row " << r;
        // As after K: in the listing's last row, at the column the word's removal left (the left
        // half of a kanji where a listing covers it).
        int column = c.cursor;
        if (!listing.empty() && column % 2 && column < 2 * int(listing.back().size() / 3)) column--;
        EXPECT_EQ(cursor(st), std::make_pair(1 + int(listing.size()), column));
        EXPECT_EQ(trimmed(field(st, STATUS_SAVED, 80 - STATUS_SAVED)), c.status);
    }
}

TEST_F(ZoltCommands, AListingByReadingIsOneChangeThatUndoTakesBack) {
    put("F.TXT", file_of({"go mizu YOMI on", "below"}));
    const std::string edit = keys("Right", 12) + F4 + keys("F5") + keys("F6");
    HeadlessRun r = run(edit + SAVE_AND_LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t n = key_count(edit);  // the screens after F4, F5 and F6: n - 2, n - 1, n
    EXPECT_EQ(row(after(r, n - 2), 0), "go   on");
    EXPECT_EQ(row(after(r, n - 2), 1), "水瑞");
    EXPECT_EQ(row(after(r, n - 1), 0), "go mizu YOMI on") << "undone";
    EXPECT_EQ(row(after(r, n - 1), 1), "below");
    EXPECT_EQ(row(after(r, n), 1), "水瑞") << "redone";
    EXPECT_TRUE(same_lines(decoded(get("F.TXT")), {"go   on", "水瑞", "below"}));
}

// ---- romaji to kana ----------------------------------------------------------------------------

TEST_F(ZoltCommands, KanaWritesTheKanaWhereTheRomajiWasAndKeepsWhatFollows) {
    uint16_t out[64];
    ASSERT_NE(kanatransl("kq", out), 0) << "kq must be a word without kana";
    const std::string a29 = repeated("a", 29), a59 = repeated("a", 59);
    struct Case {
        const char* what;
        std::string line;
        int column;        // of the cursor at F4
        std::string left;  // the whole line after F4
        int cursor;
    };
    // clang-format off
    const Case cases[] = {
        {"hiragana", "konnichiha KANA", 15, "こんにちは", 0},
        {"katakana", "KONNICHIHA KANA", 15, "コンニチハ", 0},
        {"the command in lower case", "ka kana", 7, "か", 0},
        {"after text", "ab konnichiha KANA", 18, "ab こんにちは", 3},
        // The romaji begins in column 1, after a space in column 0: the kana begin there too.
        {"romaji from column 1", " konnichiha KANA", 16, " こんにちは", 1},
        {"romaji from column 1 after a letter", "a ka KANA", 9, "a か", 2},
        // The kana take the space typed before the command and the blank cells at the row's end;
        // what follows the command, its spaces included, moves right as a whole as far as the
        // kana need.
        {"mid-line", "I like sushi KANA very much", 17, "I like すし very much", 7},
        {"mid-line, longer than the gap", "ab konnichiha KANA cd", 18, "ab こんにちは cd", 3},
        {"mid-line, one kana", "ab ka KANA cd", 10, "ab か cd", 3},
        {"mid-line, two kana for three letters", "ab kya KANA cd", 11, "ab きゃ cd", 3},
        {"mid-line, spaces after the command", "ab ka KANA   cd", 10, "ab か   cd", 3},
        {"mid-line, no space after the command", "ab ka KANAcd", 10, "ab かcd", 3},
        {"doubled consonant", "ab ga'ko KANA cd", 13, "ab がっこ cd", 3},
        // The spellings beyond the key table, marks (ー 。, outside the kana) as wide characters.
        {"a doubled letter", "ab kitte KANA cd", 13, "ab きって cd", 3},
        {"the long mark and the full stop", "ko-hi-. KANA", 12, "こーひー。", 0},
        {"an n of its own", "HOXNYA KANA", 11, "ホンヤ", 0},
        // More kana than the kana buffer holds (39), or than the row has room for, are refused:
        // the romaji stays as it was, only KANA goes, and the cursor is where KANA's removal left
        // it.
        {"59 letters", a59 + " KANA", 64, a59, 59},
        // 29 kana need 58 cells: the row has the command's space and 33 blanks at its end.
        {"a full row", a29 + " KANA " + letters(85), 34, a29 + "  " + letters(85), 29},
        // The spaces inside what follows are no room, as that text moves on only as a whole:
        // 20 kana need 40 cells, the row has 25 and 19 spaces between words.
        {"a row with spaces between words", repeated("a", 20) + " KANA " + repeated("abcd ", 18) + "efgh",
         25, repeated("a", 20) + "  " + repeated("abcd ", 18) + "efgh", 20},
        {"at the row's end", letters(98) + " " + repeated("a", 14) + " KANA", 118,
         letters(98) + " " + repeated("a", 14), 113},
        {"fits at the row's end", letters(98) + " " + repeated("a", 10) + " KANA", 114,
         letters(98) + " " + repeated("あ", 10), 99},
        {"no kana for the word", "ab kq KANA cd", 10, "ab   cd", 2},
        {"no word before KANA", "ab  KANA cd", 8, "ab   cd", 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenText st;
        Lines saved = edited({c.line, "next"}, keys("Right", c.column) + F4, &st);
        EXPECT_TRUE(same_lines(saved, {c.left, "next"}));
        // The window the cursor is in shows the line's cells first .. first + 79.
        const int first = c.cursor >= 80 ? 40 : 0;
        std::string want_shown;
        for (size_t i = 0, cell = 0; i < c.left.size() && cell < size_t(first) + 80;) {
            size_t n = static_cast<unsigned char>(c.left[i]) < 0x80 ? 1 : 3;  // ASCII, or a kana
            if (cell >= size_t(first)) want_shown += c.left.substr(i, n);
            cell += n == 1 ? 1 : 2;
            i += n;
        }
        EXPECT_EQ(row(st, 0), trimmed(want_shown));
        EXPECT_EQ(row(st, 1), first ? "" : "next");
        EXPECT_EQ(cursor(st), std::make_pair(0, c.cursor - first))
            << "the cursor on the first kana";
    }
}

// ---- what the commands write is saved at once ---------------------------------------------------

TEST_F(ZoltCommands, WhatKanaAndTheListingWriteIsSavedRightAway) {
    // A new document: the commands write past every cell that was typed.
    struct Case {
        const char* what;
        std::string keys;
        Lines saved;
    };
    // clang-format off
    const Case cases[] = {
        {"kana past the typed cells", typed(repeated("a", 20) + " KANA"), {repeated("あ", 20)}},
        {"three listing rows", typed(" K0-10"), Lines{""} + listing_rows(0, 10)},
        {"a listing lower down", keys("Down", 5) + typed("x K0-10"),
         Lines(5, "") + Lines{"x"} + listing_rows(0, 10)},
        {"a full row and 39", typed(" K0-09"), Lines{""} + listing_rows(0, 9)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : files()) fs::remove(dir / n);
        HeadlessRun r = run(c.keys + F4 + SAVE_AND_LEAVE);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(after(r, key_count(c.keys) + 2), STATUS_SAVED, 4), "SAVE");
        EXPECT_TRUE(same_lines(decoded(get("NONAME.TXT")), c.saved));
    }
}

// ---- SAVE and NAME ------------------------------------------------------------------------------

TEST_F(ZoltCommands, SaveAndNameWriteTheDocumentUnderTheNameShown) {
    struct Case {
        const char* what;
        std::string keys;   // on F.TXT holding "hello", the cursor at its end
        const char* shown;  // the name on the status line after the command
        bool saved;         // "SAVE" on the status line after the command
        const char* text;   // the row after the keys
        std::vector<std::pair<std::string, std::string>> after;  // every file, and its bytes
    };
    // clang-format off
    const Case cases[] = {
        {"SAVE", typed(" SAVE") + F4, "F.TXT", true, "hello", {{"F.TXT", "hello \r\n"}}},
        {"save", typed(" save") + F4, "F.TXT", true, "hello", {{"F.TXT", "hello \r\n"}}},
        {"NAME", typed(" new.txt NAME") + F4, "NEW.TXT", true, "hello",
         {{"F.TXT", "hello\r\n"}, {"NEW.TXT", "hello \r\n"}}},
        {"name, mixed case", typed(" My.Jis name") + F4, "MY.JIS", true, "hello",
         {{"F.TXT", "hello\r\n"}, {"MY.JIS", "hello \r\n"}}},
        {"13 characters", typed(" abcdefghi.txt NAME") + F4, "ABCDEFGHI.TXT", true, "hello",
         {{"F.TXT", "hello\r\n"}, {"ABCDEFGHI.TXT", "hello \r\n"}}},
        // Too long a name: saved under the old one.
        {"14 characters", typed(" abcdefghij.txt NAME") + F4, "F.TXT", true, "hello", {{"F.TXT", "hello \r\n"}}},
        {"no name before NAME", typed("  NAME") + F4, "F.TXT", false, "hello", {{"F.TXT", "hello\r\n"}}},
        // Later saves go to the new name too; the cursor stands where the name began.
        {"F2 after NAME", typed(" new.txt NAME") + F4 + typed("Z") + keys("F2"), "NEW.TXT", true, "hello Z",
         {{"F.TXT", "hello\r\n"}, {"NEW.TXT", "hello Z \r\n"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : files()) fs::remove(dir / n);
        put("F.TXT", "hello\r\n");
        const std::string edit_keys = keys("Right", 5) + c.keys;
        HeadlessRun r = run(edit_keys + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText st = after(r, key_count(edit_keys));
        EXPECT_EQ(trimmed(field(st, STATUS_MODE, 35)), std::string("INS  ESC Exit  ") + c.shown);
        EXPECT_EQ(field(st, STATUS_SAVED, 4), c.saved ? "SAVE" : "    ");
        EXPECT_EQ(row(st, 0), c.text) << "the words are gone";
        std::set<std::string> want;
        for (const auto& [name, bytes] : c.after) {
            want.insert(name);
            EXPECT_EQ(get(name), bytes) << name;
        }
        EXPECT_EQ(files(), want);
    }
}

// ---- command words among control cells -----------------------------------------------------------

// A control cell ends a command word as a space does (the screen shows a NUL as a blank): the word
// after it is the command's, and the text before it stays.
TEST_F(ZoltCommands, AControlCellEndsACommandWord) {
    const std::string IN = "\x1B$@", OUT = "\x1B(J", KA = "\x24\x2B", KI = "\x24\x2D";  // か き
    const std::string NUL(1, '\0');
    struct Case {
        const char* what;
        std::string line;  // the file's first line, "next" after it
        std::string keys;  // from the line's end; F2 follows
        bool saved;        // "SAVE" on the status line after the keys
        std::vector<std::pair<std::string, std::string>> after;  // every file, and its bytes
    };
    // clang-format off
    const Case cases[] = {
        {"romaji after a NUL", "ka" + NUL + "ki", typed(" KANA") + F4, false,
         {{"F.TXT", "ka" + NUL + IN + KI + OUT + " \r\nnext \r\n"}}},
        // The control cell stands between the romaji and KANA: it is text, and stays after the kana.
        {"romaji before a control cell", "ka\x01", typed("KANA") + F4, false,
         {{"F.TXT", IN + KA + OUT + "\x01 \r\nnext \r\n"}}},
        {"a name after a NUL", "B" + NUL + "NEW.TXT", typed(" NAME") + F4, true,
         {{"F.TXT", "B" + NUL + "NEW.TXT\r\nnext\r\n"}, {"NEW.TXT", "B" + NUL + " \r\nnext \r\n"}}},
        {"SAVE before a NUL", "SAVE" + NUL + "x", F4, false, {{"F.TXT", "SAVE" + NUL + " \r\nnext \r\n"}}},
        {"SAVE after a line of UTF-16", std::string("h\0e\0l\0l\0o\0", 10), typed("SAVE") + F4, true,
         {{"F.TXT", std::string("h\0e\0l\0l\0o\0", 10) + " \r\nnext \r\n"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : files()) fs::remove(dir / n);
        put("F.TXT", c.line + "\r\nnext\r\n");
        const std::string edit_keys = keys("Right", int(c.line.size())) + c.keys;
        HeadlessRun r = run(edit_keys + keys("F2") + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(after(r, key_count(edit_keys)), STATUS_SAVED, 4),
                  c.saved ? "SAVE" : "    ");
        std::set<std::string> want;
        for (const auto& [name, bytes] : c.after) {
            want.insert(name);
            EXPECT_EQ(get(name), bytes) << name;
        }
        EXPECT_EQ(files(), want);
    }
}

// ---- FIND, F7 and Ctrl+F -------------------------------------------------------------------------

const std::string IN2 = "\x1B$@", OUT2 = "\x1B(J";
const std::string SUSHI = IN2 + "\x24\x39\x24\x37" + OUT2;  // すし

TEST_F(ZoltCommands, FindGoesToTheNextOccurrenceAfterTheCursorOrSaysNofind) {
    Lines far = numbered(1, 100);
    far[69] = letters(90) + "needle";  // line 70, the right window's text
    Lines near_end = numbered(1, 100);
    near_end[98] = "a needle";
    struct Case {
        const char* what;
        Lines file;
        std::string keys;    // F4 follows
        Lines saved;         // the search text and the word are gone
        const char* where;   // the status line's position after F4
        int row, column;     // the cursor on screen
        const char* top;     // screen row 0
        const char* status;  // the save field
    };
    // clang-format off
    const Case cases[] = {
        {"ASCII in any case", {"one two", "say HELLO there", "hello"}, keys("Right", 7) + typed(" hello FIND"),
         {"one two", "say HELLO there", "hello"}, "2:5", 1, 4, "one two", "      "},
        {"a mixed-case search text", {"one two", "say HELLO there"}, keys("Right", 7) + typed(" hElLo find"),
         {"one two", "say HELLO there"}, "2:5", 1, 4, "one two", "      "},
        {"wrapping to the start", {"abc x", "zzz", "end"}, keys("Down", 2) + keys("Right", 3) + typed(" abc FIND"),
         {"abc x", "zzz", "end"}, "1:1", 0, 0, "abc x", "      "},
        // After the cursor: the text the cursor is on is found again only after wrapping.
        {"a search text from inside a line", {"x ab"}, keys("Right", 2) + typed("ab FIND"),
         {"x  ab"}, "1:4", 0, 3, "x  ab", "      "},
        {"kana after KANA", {"a " + SUSHI + " b", "next"},
         keys("Down") + keys("Right", 4) + typed(" sushi KANA") + F4 + keys("Right", 2) + typed(" FIND"),
         {"a すし b", "next"}, "1:3", 0, 2, "a すし b", "      "},
        // Across pages: the line goes a third of the way down, the window shows the match.
        {"into the right window of a later page", far, keys("Right", 6) + typed(" needle FIND"),
         far, "70:91", 8, 50, "", "      "},
        {"on screen: the page stays", numbered(1, 30), keys("Right", 6) + typed(" 20 FIND"),
         numbered(1, 30), "20:6", 19, 5, "line 1", "      "},
        {"near the end: the last page", near_end, keys("Right", 6) + typed(" needle FIND"),
         near_end, "99:3", 23, 2, "line 76", "      "},
        {"not found", {"abc"}, keys("Right", 3) + typed(" zzz FIND"), {"abc"}, "1:5", 0, 4, "abc", "NOFIND"},
        {"no text and none before", {"abc"}, keys("Right", 3) + typed("  FIND"), {"abc"}, "1:5", 0, 4, "abc", "      "},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenText st;
        Lines saved = edited(c.file, c.keys + F4, &st);
        EXPECT_TRUE(same_lines(saved, c.saved));
        EXPECT_EQ(position(st), c.where);
        EXPECT_EQ(cursor(st), std::make_pair(c.row, c.column));
        EXPECT_EQ(row(st, 0), c.top);
        EXPECT_EQ(field(st, STATUS_SAVED, 6), c.status);
    }
}

TEST_F(ZoltCommands, F7AndCtrlFFindTheLastSearchTextAgain) {
    put("F.TXT", file_of({"x", "ab", "AB", "zz ab"}));
    struct Step {
        const char* what;
        std::string keys;
        const char* where;
        const char* status;
    };
    // clang-format off
    const Step steps[] = {
        {"F7 before any FIND does nothing", keys("F7"), "1:1", "      "},
        {"Ctrl+F neither", keys("0x2106"), "1:1", "      "},
        {"FIND", keys("Right") + typed(" ab FIND") + F4, "2:1", "      "},
        {"F7", keys("F7"), "3:1", "      "},
        {"Ctrl+F", keys("0x2106"), "4:4", "      "},
        {"F7 wraps", keys("F7"), "2:1", "      "},
        {"a FIND that fails is the last search text", keys("Down", 2) + keys("Right", 5) + typed(" q FIND") + F4,
         "4:7", "NOFIND"},
        {"F7 finds it no more", keys("F7"), "4:7", "NOFIND"},
    };
    // clang-format on
    std::vector<size_t> at;
    std::string script = script_of_steps(steps, &at);
    HeadlessRun r = run(script + SAVE_AND_LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(steps[i].what);
        ScreenText st = after(r, at[i]);
        EXPECT_EQ(position(st), steps[i].where);
        EXPECT_EQ(field(st, STATUS_SAVED, 6), steps[i].status);
    }
    EXPECT_TRUE(same_lines(decoded(get("F.TXT")), {"x", "ab", "AB", "zz ab"}));
}

// ---- COPY, CUT and PASTE ------------------------------------------------------------------------

// The markers of the tests below: typing M right after a space marks that space's column.
TEST_F(ZoltCommands, CopyCutAndPasteUseTheBlockFromMarkerToMarker) {
    const Lines four = {"one two", "three four", "five six", "end"};
    // Marker at the space in "one two", then at the space in "five six".
    const std::string across =
        keys("Right", 4) + typed("M") + F4 + keys("Down", 2) + keys("Right") + typed("M") + F4;
    // The same two in the other order.
    const std::string reversed = keys("Down", 2) + keys("Right", 5) + typed("M") + F4 +
                                 keys("Up", 2) + keys("Left") + typed("M") + F4;
    // " def" of "abc def ghi": markers at its two spaces.
    const std::string in_line =
        keys("Right", 4) + typed("M") + F4 + keys("Right", 4) + typed("M") + F4;
    struct Case {
        const char* what;
        Lines file;
        std::string keys;  // F2 follows
        Lines saved;
        const char* where;    // the position after the keys
        const char* markers;  // the marker field after the keys
    };
    // clang-format off
    const Case cases[] = {
        {"COPY and PASTE in a line", {"abc def ghi", "xyz"},
         in_line + keys("Down") + keys("Left", 5) + typed(" COPY") + F4 + typed("PASTE") + F4,
         {"abc def ghi", "xyz  def"}, "2:9", "Marker 1,4 1,8"},
        {"COPY and PASTE across lines", four,
         across + keys("Down") + typed(" COPY") + F4 + typed("PASTE") + F4,
         {"one two", "three four", "five six", "end    two", "three four", "five"}, "6:5", "Marker 1,4 3,5"},
        {"PASTE twice", {"abc def ghi", "xyz"},
         in_line + keys("Down") + keys("Left", 5) + typed(" COPY") + F4 + typed("PASTE") + F4 + typed(" PASTE") + F4,
         {"abc def ghi", "xyz  def  def"}, "2:14", "Marker 1,4 1,8"},
        {"PASTE inside a line's text", {"abc def ghi", "xyz"},
         in_line + keys("Down") + keys("Left", 7) + typed(" COPY") + F4 + typed("PASTE") + F4,
         {"abc def ghi", "x  defyz"}, "2:7", "Marker 1,4 1,8"},
        {"PASTE of lines into a line's text", four,
         across + keys("Up", 2) + keys("Left", 4) + typed(" COPY") + F4 + typed("PASTE") + F4,
         {"o e two", "three four", "fivene two", "three four", "five six", "end"}, "3:5", "Marker 1,4 3,5"},
        {"CUT in a line", {"abc def ghi", "xyz"}, in_line + keys("Down") + typed(" CUT") + F4,
         {"abc ghi", "xyz"}, "1:4", ""},
        {"CUT across lines joins the rests", four, across + keys("Down") + typed(" CUT") + F4,
         {"one six", "end"}, "1:4", ""},
        {"the markers in the other order", four, reversed + keys("Down", 3) + typed(" CUT") + F4,
         {"one six", "end"}, "1:4", ""},
        {"CUT, then PASTE puts it back elsewhere", four,
         across + keys("Down") + typed(" CUT") + F4 + keys("Down") + typed(" PASTE") + F4,
         {"one six", "end  two", "three four", "five"}, "4:5", ""},
        // A marker on a kanji's right half counts from its left half.
        {"a wide character at the block's start", {"a" + SUSHI + " b", "x"},
         keys("Right", 3) + typed("M") + F4 + keys("Right", 2) + typed(" M") + F4 + keys("Down") + typed(" CUT") + F4,
         {"aす", "x"}, "1:4", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenText st;
        Lines saved = edited(c.file, c.keys, &st);
        EXPECT_TRUE(same_lines(saved, c.saved));
        EXPECT_EQ(position(st), c.where);
        EXPECT_EQ(trimmed(field(st, STATUS_MARKERS, STATUS_CHANGED - STATUS_MARKERS)), c.markers);
        EXPECT_EQ(field(st, STATUS_SAVED, 6), "      ");
    }
}

TEST_F(ZoltCommands, ABlockWithoutMarkersOrRoomIsRefusedAndNothingChanges) {
    const Lines two = {"abc def ghi", "xyz"};
    const std::string one_marker = keys("Right", 4) + typed("M") + F4 + keys("Down") + keys("Left");
    const std::string in_line =
        keys("Right", 4) + typed("M") + F4 + keys("Right", 4) + typed("M") + F4;
    // "0123456789" marked, then copied.
    const std::string ten = typed("M") + F4 + keys("Right", 11) + typed("M") + F4 +
                            keys("Down", 2) + typed(" COPY") + F4;
    const Lines long_line = {"0123456789 x", letters(114), "end"};
    // Three lines kept: " 1", "line 2" and "line".
    const std::string three = keys("Right", 5) + typed("M") + F4 + keys("Down", 2) + typed("M") +
                              F4 + keys("Down") + keys("Right") + typed(" COPY") + F4;
    const Lines joined_too_long = {letters(100), "abcd " + letters(95)};
    struct Case {
        const char* what;
        Lines file;
        std::string keys;
        Lines saved;
        const char* status;
    };
    // clang-format off
    const Case cases[] = {
        {"COPY without markers", two, keys("Right", 11) + typed(" COPY") + F4, two, "NOMARK"},
        {"COPY with one marker", two, one_marker + typed(" COPY") + F4, two, "NOMARK"},
        {"CUT with one marker", two, one_marker + typed(" CUT") + F4, two, "NOMARK"},
        {"PASTE with nothing kept", two, in_line + keys("Down") + typed(" PASTE") + F4, two, "NOMARK"},
        // The rest of the line after the cursor would be pushed past column 120.
        {"PASTE past the line's end", long_line, ten + keys("Up") + keys("Left") + typed(" PASTE") + F4,
         {"0123456789 x", letters(11) + " " + letters(114).substr(11), "end"}, "NOROOM"},
        {"PASTE that just fits", {"0123456789 x", letters(104), "end"},
         ten + keys("Up") + keys("Left") + typed(" PASTE") + F4,
         {"0123456789 x", letters(11) + " " + "0123456789" + letters(104).substr(11), "end"}, "      "},
        {"PASTE past 540 lines", numbered(1, 539), three + typed(" PASTE") + F4, numbered(1, 539), "NOROOM"},
        {"PASTE to 540 lines", numbered(1, 538), three + typed(" PASTE") + F4,
         numbered(1, 3) + Lines{"line 4   1", "line 2", "line"} + numbered(5, 538), "      "},
        {"CUT whose join is too long", joined_too_long,
         keys("Right", 100) + typed(" M") + F4 + keys("Down") + keys("Left", 96) + typed("M") + F4 + keys("Down") +
         typed(" CUT") + F4, joined_too_long + Lines{""}, "NOROOM"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("F.TXT", file_of(c.file));
        HeadlessRun r = run(c.keys + SAVE_AND_LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(after(r, key_count(c.keys)), STATUS_SAVED, 6), c.status);
        EXPECT_TRUE(same_lines(decoded(get("F.TXT")), c.saved));
    }
}

// ---- the help's second page ---------------------------------------------------------------------

TEST_F(ZoltCommands, PgDnOnTheHelpPageShowsASecondPageOfTheNewCommands) {
    put("F.TXT", "ab\r\n");
    struct Case {
        const char* what;
        std::string keys;  // from the edit screen
        size_t page;       // the keys after which the second page shows
    };
    const Case cases[] = {
        {"F1", keys("F1") + keys("PgDn"), 2},
        {"HELP", keys("Right", 2) + typed(" help") + F4 + keys("PgDn"), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessRun r = run(c.keys + keys("F10") + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        ScreenText first = after(r, c.page - 1), second = after(r, c.page),
                   back = after(r, c.page + 1);
        EXPECT_EQ(rest(first, 9, 5), "Here is a summary of commands:");
        EXPECT_EQ(rest(second, 3, 27), "A buggy full-screen text editor for ASCII/JIS files,");
        EXPECT_EQ(rest(second, 11, 5), "F7 or Ctrl+F  find the same text again");
        EXPECT_EQ(rest(second, 14, 5),
                  "FIND find the text before it  COPY copy from marker to marker");
        EXPECT_EQ(rest(second, 15, 5), "CUT delete from marker to marker  PASTE put the text in");
        EXPECT_EQ(rest(second, 22, 5),
                  "KANA also takes kitte, si, tu, xa, ltu, ko-hi-; xn is n alone: hoxnya");
        EXPECT_EQ(rest(second, 23, 5),
                  "YOMI kanji of a reading (mizu YOMI)  IMI of a meaning (water IMI)");
        EXPECT_EQ(rest(second, 24, 5),
                  "nihongo WORD  the reading's word (SKK's); F4 again: the next one");
        EXPECT_EQ(trimmed(field(second, 8, 72)), "- Press any key to exit help screen -");
        // The logo as on the first page.
        for (int r2 = 0; r2 < 7; r2++) EXPECT_EQ(second.at(r2, 13, 14), first.at(r2, 13, 14));
        // Any key leaves it for the edit screen as it was.
        EXPECT_EQ(row(back, 0), "ab");
        EXPECT_EQ(position(back), c.page == 2 ? "1:1" : "1:4");
    }
    // Any other key on the first page leaves it, as before.
    HeadlessRun r = run(keys("F1") + keys("PgUp") + LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(row(after(r, 2), 0), "ab");
}

}  // namespace
