// The editor's line operations, paging and file round trips, in process: the machine set up, the
// text store and the screen grid filled by hand, the routines called directly, and the grid, the
// store and the counters looked at afterwards.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "editor_fixture.h"
#include "jis_text.h"
#include "random_document.h"
#include "reader.h"
#include "screen.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace {

// ---- text as cells ---------------------------------------------------------------------------
//
// Tests write lines as UTF-8: ASCII is one cell, a kana or kanji two (its left half, then the
// right half).  Read back, a right half without its left half shows as '#' and a left half
// without its right half as '<' before the character, so that a broken wide character is seen.

// The internal code of a kana or joyo kanji, by its Unicode code point.
uint16_t internal_code(char32_t c) {
    for (uint16_t k = 0; k < AVIO_JOYO_COUNT; k++)
        if (joyo2uc[k] == c) return k;
    for (uint16_t k = 0; k < AVIO_KANA_COUNT; k++)
        if (kana2uc[k] == c) return uint16_t(AVIO_KANA_BASE + k);
    ADD_FAILURE() << "no internal code for U+" << std::hex << uint32_t(c);
    return 0;
}

char32_t unicode_of(uint16_t code) {
    return code >= AVIO_KANA_BASE ? kana2uc[code - AVIO_KANA_BASE] : joyo2uc[code];
}

// A line's 120 cells.
std::vector<uint16_t> line_cells(const std::string& text) {
    std::vector<uint16_t> cells;
    for (char32_t c : code_points(text)) {
        if (c < 0x100) {
            cells.push_back(uint16_t(c));
        } else {
            cells.push_back(uint16_t(internal_code(c) + CELL_BIAS));
            cells.push_back(RIGHT_HALF);
        }
    }
    EXPECT_LE(cells.size(), size_t(LINE_CELLS)) << text;
    cells.resize(LINE_CELLS, BLANK);
    return cells;
}

std::string line_text(const std::vector<uint16_t>& cells) {
    std::string s;
    for (size_t c = 0; c < cells.size(); c++) {
        uint16_t v = cells[c];
        if (v == RIGHT_HALF) {
            bool after_left = c > 0 && cells[c - 1] > 0xFF && cells[c - 1] != RIGHT_HALF;
            if (!after_left) s += '#';
        } else if (v > 0xFF) {
            if (c + 1 >= cells.size() || cells[c + 1] != RIGHT_HALF) s += '<';
            s += utf8(unicode_of(uint16_t(v - CELL_BIAS)));
        } else {
            s += char(v);
        }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string numbered(int n) {
    return std::string("line ").append(std::to_string(n));
}  // document line n - 1

// ---- the editor's machine, store and grid ------------------------------------------------------

// Line n of the store made to hold a line's 120 cells.
void put_line(int n, const std::vector<uint16_t>& cells) {
    for (int c = 0; c < LINE_CELLS; c++)
        set_store_cell(uint32_t(n * LINE_CELLS + c), cells[size_t(c)]);
}
// A document of lines of 120 cells: the store's first lines, every one in use.
void put_document(const std::vector<std::vector<uint16_t>>& doc) {
    for (size_t n = 0; n < doc.size(); n++) put_line(int(n), doc[n]);
    maxline = uint16_t(doc.size());
    storeptr = uint16_t(doc.size() * LINE_CELLS);
}

class Editor : public EditorMachine {
protected:
    static void set_line(int n, const std::string& text) { put_line(n, line_cells(text)); }
    static std::vector<uint16_t> line_cells_of(int n) {
        std::vector<uint16_t> cells;
        for (int c = 0; c < LINE_CELLS; c++)
            cells.push_back(store_cell(uint32_t(n * LINE_CELLS + c)));
        return cells;
    }
    static std::string line(int n) { return line_text(line_cells_of(n)); }

    static void set_row(int r, const std::string& text) {
        std::vector<uint16_t> cells = line_cells(text);
        for (int c = 0; c < LINE_CELLS; c++) set_grid_cell(c, r, cells[size_t(c)]);
    }
    static std::vector<uint16_t> row_cells(int r) {
        std::vector<uint16_t> cells;
        for (int c = 0; c < LINE_CELLS; c++) cells.push_back(grid_cell(c, r));
        return cells;
    }
    static std::string row(int r) { return line_text(row_cells(r)); }

    // A document of the given lines.
    static void document(const std::vector<std::string>& lines) {
        std::vector<std::vector<uint16_t>> doc;
        for (const std::string& l : lines) doc.push_back(line_cells(l));
        put_document(doc);
    }
    // A document of lines "line 1" ... "line n".
    static void numbered_document(int n) {
        std::vector<std::string> lines;
        for (int i = 1; i <= n; i++) lines.push_back(numbered(i));
        document(lines);
    }
    // Every wide character in the grid and the document stands whole in one line.
    static ::testing::AssertionResult wide_characters_whole() {
        auto broken = [](const std::vector<uint16_t>& cells) {
            return broken_wide_character(cells.data(), cells.size());
        };
        for (int r = 0; r < SCREEN_ROWS; r++)
            if (int c = broken(row_cells(r)); c >= 0)
                return ::testing::AssertionFailure()
                       << "grid row " << r << ", column " << c << ": " << row(r);
        for (int n = 0; n < maxline; n++)
            if (int c = broken(line_cells_of(n)); c >= 0)
                return ::testing::AssertionFailure()
                       << "store line " << n << ", column " << c << ": " << line(n);
        return ::testing::AssertionSuccess();
    }
};

// ---- typing ----------------------------------------------------------------------------------

TEST_F(Editor, TypingRaisesTheCountersToCoverTheCursor) {
    struct Case {
        int lines;  // "line 1" ... before the typing
        uint16_t top;
        uint8_t row, column;
        uint16_t storeptr, maxline;  // afterwards
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0, 0, 1, 1},              // the first character of an empty document
        {0, 0, 5, 3, 5 * 120 + 4, 6},    // below an empty document
        {10, 0, 12, 7, 12 * 120 + 8, 13},  // below the document's end
        {40, 10, 2, 0, 4800, 40},        // inside the document: nothing changes
        {40, 10, 24, 119, 4800, 40},
        {10, 0, 9, 119, 1200, 10},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines, line " << c.top + c.row
                                          << ", column " << int(c.column));
        editor_reset();
        numbered_document(c.lines);
        editor_show(c.top);
        cl = c.row;
        x = c.column;
        EXPECT_EQ(ins('Q'), 1);
        EXPECT_EQ(storeptr, c.storeptr);
        EXPECT_EQ(maxline, c.maxline);
        EXPECT_EQ(grid_cell(c.column, c.row), 'Q');
    }
}

TEST_F(Editor, TypingInsertsOrReplacesAtTheCursor) {
    const std::string s117 = letters(117), s118 = letters(118), s120 = letters(120);
    struct Case {
        const char* name;
        std::string before;
        uint8_t column, replace;
        std::string after;
        uint8_t result, column_after;
    };
    // clang-format off
    const Case cases[] = {
        {"insert", "abc", 1, 0, "aQbc", 1, 2},
        {"insert before a kanji", "亜b", 0, 0, "Q亜b", 1, 1},
        {"insert pushes a kanji to the end", s117 + "亜", 0, 0, std::string("Q").append(s117).append("亜"), 1, 1},
        {"insert into a full row", s120, 0, 0, s120, 0, 0},
        {"insert into a row ending in a kanji", s118 + "亜", 5, 0, s118 + "亜", 0, 5},
        {"replace in a full row", s120, 0, 1, std::string("Q").append(s120.substr(1)), 1, 1},
        {"replace", "abc", 1, 1, "aQc", 1, 2},
        // The kanji's right half must not be left behind without its left half.
        {"replace a kanji", "亜b", 0, 1, "Q b", 1, 1},
        // Nothing can move on from column 119: a character there is a full row's.
        {"insert in column 119", s120, 119, 0, s120, 0, 119},
        {"insert in column 119 of a row ending in one character", std::string(119, ' ') + "z", 119, 0,
         std::string(119, ' ') + "z", 0, 119},
        {"replace in column 119", s120, 119, 1, s120.substr(0, 119) + "Q", 1, 119},
        {"insert in column 119 of a blank row", "", 119, 0, std::string(119, ' ') + "Q", 1, 119},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor_reset();
        document({c.before, "next"});
        editor_show(0);
        x = c.column;
        repl = c.replace;
        EXPECT_EQ(ins('Q'), c.result);
        EXPECT_EQ(row(0), c.after);
        EXPECT_EQ(row(1), "next");
        EXPECT_EQ(int(x), c.column_after);
        EXPECT_EQ(exceeds, 0);
        EXPECT_EQ(scrpos, 0);
        EXPECT_TRUE(wide_characters_whole());
    }
}

TEST_F(Editor, InsertingCoversTheTextTheRowMovedAndTheWriteBackKeepsIt) {
    // Typed, not loaded: the cells in use end with the line's text (storeptr_before), so a
    // character moved past that end by an insertion must be covered or the write-back drops it.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        uint16_t storeptr_before;
        uint8_t row, column, replace;
        uint16_t storeptr, maxline;  // afterwards
        std::string row_after;
    };
    // clang-format off
    const Case cases[] = {
        {"before the last word", {"hello world"}, 11, 0, 6, 0, 12, 1, "hello Qworld"},
        {"before the last character", {"", "a"}, 121, 1, 0, 0, 122, 2, "Qa"},
        {"a kanji moved to the end", {"ab亜"}, 4, 0, 0, 0, 5, 1, "Qab亜"},
        {"a gap moved along", {"a  b"}, 4, 0, 1, 0, 5, 1, "aQ  b"},
        // Nothing non-blank moves: the typed cell alone is covered.
        {"after the text", {"abc"}, 3, 0, 3, 0, 4, 1, "abcQ"},
        {"past the text", {"abc"}, 3, 0, 6, 0, 7, 1, "abc   Q"},
        {"replace", {"hello world"}, 11, 0, 6, 1, 11, 1, "hello Qorld"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor_reset();
        document(c.lines);
        storeptr = c.storeptr_before;
        editor_show(0);
        cl = c.row;
        x = c.column;
        repl = c.replace;
        EXPECT_EQ(ins('Q'), 1);
        EXPECT_EQ(storeptr, c.storeptr);
        EXPECT_EQ(maxline, c.maxline);
        EXPECT_EQ(row(c.row), c.row_after);
        paging(0, 0, 0);
        EXPECT_EQ(line(c.row), c.row_after) << "written back";
        EXPECT_EQ(row(c.row), c.row_after) << "loaded again";
    }
}

TEST_F(Editor, InsertingInColumn79ShowsTheRightWindowOnce) {
    struct Case {
        const char* name;
        uint8_t replace, window;
        uint8_t exceeds, window_after;
    };
    // clang-format off
    const Case cases[] = {
        {"insert, left window", 0, 0, 1, 1},
        {"insert, right window", 0, 1, 1, 1},
        {"replace", 1, 0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor_reset();
        document({letters(79)});
        editor_show(0);
        scrpos = c.window;
        redraw();
        repl = c.replace;
        x = 79;
        EXPECT_EQ(ins('Q'), 1);
        EXPECT_EQ(row(0), letters(79) + "Q");
        EXPECT_EQ(int(x), 80);
        EXPECT_EQ(exceeds, c.exceeds);
        EXPECT_EQ(scrpos, c.window_after);
    }
}

// ---- text beside the keys -------------------------------------------------------------------

// The front end the BIOS tells of keys taken; the texts come from the test.
void no_keys(int) {}
bool opened(void) { return true; }
void nothing(void) {}
const screen_frontend texts_given = {"texts", opened, nothing, no_keys, nothing, nothing, nullptr};

// A character of the document as one number: a one-cell character its byte, a kana or kanji its
// internal code above 10000h.
uint32_t text_character(uint16_t cell) {
    return cell > 0xFF ? 0x10000u + (cell - CELL_BIAS) : cell;
}

// The document's characters in reading order, blanks and right halves left out; and how many of
// them stand before line `line`, column `column`.
std::vector<uint32_t> document_characters(uint32_t line, int column, size_t* before) {
    std::vector<uint32_t> chars;
    *before = 0;
    for (uint32_t n = 0; n < maxline; n++)
        for (int c = 0; c < LINE_CELLS; c++) {
            if (n == line && c == column) *before = chars.size();
            uint16_t v = store_cell(n * LINE_CELLS + uint32_t(c));
            if (v != BLANK && v != RIGHT_HALF) chars.push_back(text_character(v));
        }
    if (line >= maxline) *before = chars.size();
    return chars;
}

// Any text typed anywhere, in either mode, into any document, a full one too: every wide
// character stays whole, the counters cover the lines, the cursor rests on a character in the
// window shown and on screen; and in insert mode nothing is lost: the document reads as before
// with the first of the text's characters put in at the cursor (all of them, or as many as
// fitted).
TEST_F(Editor, ATextTypedAnywhereKeepsItsCharactersWholeAndLosesNothing) {
    screen = &texts_given;
    const char* pieces[] = {"a", "Z", " ", "あ", "漢", "\n", "\r", "\r\n", "\t", "😀", "～", "\x1b"};
    for (unsigned seed = 1; seed <= 600; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        editor_reset();
        int lines = pick(8) == 0 ? int(534 + pick(9)) : int(pick(40));
        put_document(random_document(rng, lines, LINES_OF_EVERY_LENGTH));
        editor_show(uint16_t(maxline > SCREEN_ROWS ? pick(maxline - SCREEN_ROWS + 1) : 0));
        // Mostly on the document's text, sometimes anywhere on the screen.
        uint32_t rows = maxline > TopSCR ? std::min<uint32_t>(SCREEN_ROWS, maxline - TopSCR) : 0;
        cl = uint8_t(rows && pick(8) ? pick(rows) : pick(SCREEN_ROWS));
        int last = LAST_COLUMN;
        while (last >= 0 && grid_cell(last, cl) == BLANK) last--;
        x = uint8_t(pick(4) ? pick(uint32_t(std::min(last + 2, int(LAST_COLUMN)) + 1))
                            : pick(LINE_CELLS));
        if (grid_cell(x, cl) == RIGHT_HALF) x--;
        scrpos = x > LEFT_WINDOW_LAST ? 1 : x < RIGHT_WINDOW_FIRST ? 0 : uint8_t(pick(2));
        repl = uint8_t(pick(2));
        std::string text;
        std::vector<uint32_t> typable;  // the characters that are not blank, in order
        for (uint32_t n = pick(3) ? pick(40) : 1 + pick(2); n > 0; n--) {  // short ones too
            std::string p = pieces[pick(sizeof pieces / sizeof pieces[0])];
            text += p;
            char32_t c = code_points(p)[0];
            if (c > ' ' && c < 0x7F) typable.push_back(uint32_t(c));
            if (c > 0x7F && avio_uc_code(uint32_t(c)) != AVIO_NO_CODE)
                typable.push_back(0x10000u + avio_uc_code(uint32_t(c)));
        }
        const uint32_t line = uint32_t(TopSCR) + cl,
                       old_lines = std::max<uint32_t>(maxline, line + 1);
        size_t at;
        grid_to_store();
        std::vector<uint32_t> before = document_characters(line, x, &at);

        ASSERT_TRUE(bios_text_push(text.data(), text.size()));
        ASSERT_EQ(bioskey(0), KEY_TEXT);
        do_key(KEY_TEXT);

        grid_to_store();
        EXPECT_TRUE(wide_characters_whole());
        EXPECT_LE(maxline, std::max<uint32_t>(old_lines, MAX_LINES));
        if (maxline) {
            EXPECT_GE(storeptr, uint32_t(maxline - 1) * LINE_CELLS + 1u) << "the last line covered";
        }
        EXPECT_NE(grid_cell(x, cl), RIGHT_HALF);
        EXPECT_TRUE(scrpos ? x >= RIGHT_WINDOW_FIRST : x <= LEFT_WINDOW_LAST) << int(x);
        EXPECT_GE(uint32_t(TopSCR) + cl, line) << "the cursor goes on with the text";
        if (repl) continue;
        size_t ignored;
        std::vector<uint32_t> after = document_characters(0, 0, &ignored), want = before;
        ASSERT_GE(after.size(), before.size());
        size_t typed = after.size() - before.size();
        ASSERT_LE(typed, typable.size());
        want.insert(want.begin() + long(at), typable.begin(), typable.begin() + long(typed));
        EXPECT_EQ(after, want);
    }
    screen = nullptr;
}

// ---- joining rows -------------------------------------------------------------------------------

TEST_F(Editor, JoiningMovesWhatFitsAndLeavesTheRestInTheRowBelow) {
    numbered_document(40);
    editor_show(10);
    set_row(3, letters(100));
    set_row(4, letters(30, 1));
    cl = 3;
    x = 100;
    Lshorten();
    EXPECT_EQ(row(3), letters(100) + letters(20, 1));
    EXPECT_EQ(row(4), letters(10, 21));
    for (int r = 5; r < 25; r++) EXPECT_EQ(row(r), numbered(11 + r)) << "row " << r;
    EXPECT_EQ(maxline, 40);
    EXPECT_EQ(storeptr, 4800);
    for (int n = 35; n < 40; n++) EXPECT_EQ(line(n), numbered(n + 1));
    EXPECT_EQ(int(x), 100);
    EXPECT_EQ(int(cl), 3);
}

TEST_F(Editor, JoiningAWholeRowPullsTheNextLineUpFromTheStore) {
    numbered_document(40);
    editor_show(10);  // lines 10..34 on screen: "line 11" ... "line 35"
    cl = 3;
    x = 7;  // after "line 14"
    Lshorten();
    EXPECT_EQ(row(3), "line 14line 15");
    for (int r = 4; r < 24; r++) EXPECT_EQ(row(r), numbered(12 + r)) << "row " << r;
    EXPECT_EQ(row(24), "line 36") << "the first line below the screen";
    for (int n = 35; n < 39; n++) EXPECT_EQ(line(n), numbered(n + 2)) << "store line " << n;
    EXPECT_EQ(line(39), "") << "past the document";
    for (int n = 0; n < 10; n++) EXPECT_EQ(line(n), numbered(n + 1)) << "above the screen";
    EXPECT_EQ(maxline, 39);
    EXPECT_EQ(storeptr, 4680);
    EXPECT_EQ(int(x), 7);
    EXPECT_EQ(int(cl), 3);
}

TEST_F(Editor, JoiningNeverSplitsAWideCharacter) {
    struct Case {
        const char* name;
        std::string upper, lower;
        uint8_t column;
        std::string upper_after, lower_after;  // lower_after "next": the lower row was removed
    };
    // clang-format off
    const Case cases[] = {
        // 19 cells fit; the kanji takes cells 18 and 19 of the lower row.
        {"straddling the cut", letters(101), letters(18, 1) + "亜cd", 101, letters(101) + letters(18, 1),
         "亜cd"},
        {"just fitting", letters(101), letters(17, 1) + "亜cd", 101, letters(101) + letters(17, 1) + "亜", "cd"},
        {"all fitting", letters(101), letters(17, 1) + "亜", 101, letters(101) + letters(17, 1) + "亜", "next"},
        {"one cell free", letters(119), "亜b", 119, letters(119), "亜b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor_reset();
        document({c.upper, c.lower, "next"});
        editor_show(0);
        x = c.column;
        Lshorten();
        EXPECT_EQ(row(0), c.upper_after);
        EXPECT_EQ(row(1), c.lower_after);
        EXPECT_TRUE(wide_characters_whole());
    }
}

TEST_F(Editor, JoiningBelowTheDocumentLosesNoLine) {
    std::vector<std::string> ten, twenty_six;
    for (int i = 1; i <= 10; i++) ten.push_back(numbered(i));
    for (int i = 1; i <= 26; i++) twenty_six.push_back(numbered(i));
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        uint8_t row, column;
        uint16_t maxline_after, storeptr_after;
        const char* row_after;  // the cursor's row
    };
    // clang-format off
    const Case cases[] = {
        {"empty document", {}, 0, 0, 0, 0, ""},
        {"one line", {"abc"}, 0, 3, 1, 120, "abc"},
        {"the last of 10 lines", ten, 9, 7, 10, 1200, "line 10"},
        {"below 10 lines", ten, 15, 0, 10, 1200, ""},
        {"the last but one of 10 lines", ten, 8, 6, 9, 1080, "line 9line 10"},  // a line goes
        {"26 lines", twenty_six, 0, 6, 25, 3000, "line 1line 2"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor_reset();
        document(c.lines);
        editor_show(0);
        cl = c.row;
        x = c.column;
        Lshorten();
        EXPECT_EQ(maxline, c.maxline_after);
        EXPECT_EQ(storeptr, c.storeptr_after);
        EXPECT_EQ(row(c.row), c.row_after);
    }
}

TEST_F(Editor, JoinedTextIsWrittenBackWithTheLine) {
    // Typed, not loaded: line 0 in use up to column 4, line 1 up to column 2.
    document({"abcde", "fgh"});
    storeptr = 120 + 3;
    editor_show(0);
    x = 5;
    Lshorten();
    EXPECT_EQ(row(0), "abcdefgh");
    EXPECT_EQ(maxline, 1);
    paging(0, 0, 0);
    EXPECT_EQ(line(0), "abcdefgh") << "the joined cells are in use";
    EXPECT_EQ(row(0), "abcdefgh");
}

TEST_F(Editor, RowsPulledUpFromBelowTheDocumentAreBlank) {
    numbered_document(26);
    editor_show(0);
    x = 6;
    Lshorten();  // "line 1line 2"; "line 26" comes up into row 24
    EXPECT_EQ(row(24), "line 26");
    x = 12;
    Lshorten();  // "line 1line 2line 3"; nothing is left below the screen
    EXPECT_EQ(row(0), "line 1line 2line 3");
    EXPECT_EQ(row(23), "line 26");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(maxline, 24);
    EXPECT_EQ(storeptr, 2880);
    for (int n = 25; n < 30; n++) EXPECT_EQ(line(n), "") << "store line " << n;
}

TEST_F(Editor, TakingALineFromTheStoreMovesTheLinesBelowUp) {
    numbered_document(40);
    editor_show(10);
    Ldel();
    EXPECT_EQ(row(24), "line 36");
    for (int n = 35; n < 39; n++) EXPECT_EQ(line(n), numbered(n + 2)) << "store line " << n;
    EXPECT_EQ(line(39), "");
    EXPECT_EQ(maxline, 39);
    EXPECT_EQ(storeptr, 4680);

    editor_reset();
    Ldel();  // an empty document has no line to give
    EXPECT_EQ(maxline, 0);
    EXPECT_EQ(storeptr, 0);
    EXPECT_EQ(row(24), "");
}

TEST_F(Editor, MakingRoomInTheStorePushesRow24Below) {
    numbered_document(40);
    editor_show(10);
    set_row(24, "edited");
    Lins();
    EXPECT_EQ(line(35), "edited") << "row 24 as the grid holds it";
    for (int n = 36; n <= 40; n++) EXPECT_EQ(line(n), numbered(n)) << "store line " << n;
    for (int n = 0; n < 35; n++) EXPECT_EQ(line(n), numbered(n + 1)) << "store line " << n;
    EXPECT_EQ(maxline, 41);
    EXPECT_EQ(storeptr, 4920);
    EXPECT_EQ(row(24), "edited") << "the caller moves the grid rows";

    editor_reset();
    numbered_document(10);
    editor_show(0);
    set_row(24, "edited");
    Lins();
    EXPECT_EQ(line(25), "edited");
    for (int n = 0; n < 10; n++) EXPECT_EQ(line(n), numbered(n + 1));
    EXPECT_EQ(maxline, 11);
    EXPECT_EQ(storeptr, 1320);
}

TEST_F(Editor, MakingRoomStopsAt540Lines) {
    numbered_document(540);
    editor_show(100);
    set_row(24, "edited");
    Lins();
    EXPECT_EQ(maxline, 540);
    EXPECT_EQ(storeptr, 64800);
    EXPECT_EQ(line(125), numbered(126));
    EXPECT_EQ(line(539), numbered(540));
    EXPECT_EQ(line(540), "");
}

TEST_F(Editor, BackspaceInColumn0JoinsOntoTheRowAbove) {
    struct Case {
        const char* name;
        std::string above, below;
        uint8_t row;
        uint8_t column_after, row_after;
        std::string above_after, below_after;
    };
    // clang-format off
    const Case cases[] = {
        {"screen row 0", "abc", "def", 0, 0, 0, "abc", "def"},
        {"a full row above", letters(120), "def", 1, 0, 1, letters(120), "def"},
        {"one character above", "a", "bcd", 1, 1, 0, "abcd", "next"},
        {"a blank row above", "", "bcd", 1, 0, 0, "bcd", "next"},
        {"a kanji at the end above", "ab亜", "cd", 1, 4, 0, "ab亜cd", "next"},
        {"one cell free above", letters(119), "xyz", 1, 119, 0, letters(119) + "x", "yz"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor_reset();
        document({c.above, c.below, "next"});
        editor_show(0);
        cl = c.row;
        x = 0;
        backspace_up();
        EXPECT_EQ(int(x), c.column_after);
        EXPECT_EQ(int(cl), c.row_after);
        EXPECT_EQ(row(0), c.above_after);
        EXPECT_EQ(row(1), c.below_after);
    }
}

// ---- the word before the cursor -----------------------------------------------------------------

TEST_F(Editor, BackparseTakesTheWordBeforeTheCursor) {
    struct Case {
        std::string row;
        uint8_t column;
        uint8_t length;
        std::string word, row_after;
        uint8_t column_after;
    };
    // clang-format off
    const Case cases[] = {
        {"abc SAVE", 8, 4, "SAVE", "abc", 3},  // the cursor lands on the space
        {"abc SAVExyz", 8, 4, "SAVE", "abc xyz", 3},
        {"SAVE", 4, 4, "SAVE", "", 0},
        {"a K0-00", 7, 5, "K0-00", "a", 1},
        {"亜ab", 4, 2, "ab", "亜", 1},  // a wide character ends the word
        // So does a control cell: no word holds one.
        {std::string("ka\0ki", 5), 5, 2, "ki", std::string("ka\0", 3), 2},
        {"SAVE\x01x", 6, 1, "x", "SAVE\x01", 4},
        {"ab\x1F" "SAVE", 7, 4, "SAVE", "ab\x1F", 2},
        {"ab\x7F" "SAVE", 7, 4, "SAVE", "ab\x7F", 2},
        {"\x7F" "SAVE", 5, 4, "SAVE", "\x7F", 0},
        {"a~!SAVE", 7, 7, "a~!SAVE", "", 0},  // printable ASCII belongs to it
        {"abc ", 4, 0, "", "abc", 3},
        {letters(70), 70, 59, letters(59, 11), letters(11), 10},  // 59 letters at most
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row + " at column " + std::to_string(c.column));
        editor_reset();
        document({c.row});
        editor_show(0);
        x = c.column;
        EXPECT_EQ(backparse(), c.length);
        EXPECT_EQ(std::string(strbuf), c.word);
        EXPECT_EQ(row(0), c.row_after);
        EXPECT_EQ(int(x), c.column_after);
    }
    editor_reset();
    document({"abc"});
    editor_show(0);
    EXPECT_EQ(backparse(), 0) << "in column 0";
    EXPECT_EQ(row(0), "abc");
    EXPECT_EQ(int(x), 0);
}

// ---- paging ----------------------------------------------------------------------------------

TEST_F(Editor, PagingChoosesTheFirstLineShown) {
    struct Case {
        int lines;
        uint16_t top;
        uint8_t direction, count;
        uint16_t top_after;
    };
    // clang-format off
    const Case cases[] = {
        {30, 0, 1, 25, 5},  {30, 0, 1, 0, 5},   {30, 5, 0, 25, 0},   {30, 5, 0, 0, 0},
        {30, 0, 1, 1, 1},   {30, 5, 1, 1, 5},   {30, 3, 0, 1, 2},    {30, 0, 0, 1, 0},
        {26, 1, 0, 25, 0},  {10, 0, 1, 25, 0},  {10, 0, 1, 0, 0},    {10, 0, 1, 1, 0},
        {542, 0, 1, 25, 25}, {542, 500, 1, 25, 517}, {542, 0, 1, 0, 517}, {542, 517, 0, 25, 492},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines from line " << c.top << ": paging("
                                          << int(c.direction) << ", " << int(c.count) << ", 0)");
        editor_reset();
        numbered_document(c.lines);
        editor_show(c.top);
        paging(c.direction, c.count, 0);
        EXPECT_EQ(TopSCR, c.top_after);
        for (int r = 0; r < 25; r++) {
            int n = c.top_after + r;
            EXPECT_EQ(row(r), n < c.lines ? numbered(n + 1) : "") << "row " << r;
        }
    }
}

TEST_F(Editor, PagingWritesTheGridBackUnlessTold) {
    numbered_document(30);
    editor_show(5);
    set_row(2, "edited");
    paging(0, 25, 0);
    EXPECT_EQ(line(7), "edited") << "row 2 of the screen at line 5";
    EXPECT_EQ(row(7), "edited");

    set_row(3, "edited too");
    paging(0, 1, 0);  // Up at row 0 of the first line: the screen stays, the grid is written back
    EXPECT_EQ(TopSCR, 0);
    EXPECT_EQ(line(3), "edited too");
    EXPECT_EQ(row(3), "edited too");

    set_row(4, "not kept");
    paging(0, 25, 1);
    EXPECT_EQ(line(4), numbered(5));
    EXPECT_EQ(row(4), numbered(5)) << "reloaded from the store";

    editor_reset();
    set_row(0, "typed nowhere");
    paging(1, 25, 0);  // an empty document: nothing is written or read
    EXPECT_EQ(line(0), "");
    EXPECT_EQ(TopSCR, 0);
}

TEST_F(Editor, PagingCopiesOnlyTheCellsInUse) {
    numbered_document(6);
    storeptr = 5 * 120 + 7;  // line 5 in use up to its column 6
    editor_show(0);
    set_row(5, "line 6 and more");
    paging(0, 0, 0);
    EXPECT_EQ(line(5), "line 6") << "the cells from storeptr on are not written";
    EXPECT_EQ(line(4), numbered(5));
}

TEST_F(Editor, PagingLeavesNoTextOfAnotherLineBehindTheLastOne) {
    // 26 lines; the last holds one cell in use and lies below the screen, row 24 holds a longer
    // line.  Paging forward brings the short line into row 24.
    numbered_document(25);
    set_line(25, "b");
    maxline = 26;
    storeptr = 25 * 120 + 1;
    editor_show(0);
    set_row(24, "cccccc");
    paging(1, 25, 0);
    EXPECT_EQ(TopSCR, 1);
    EXPECT_EQ(row(23), "cccccc");
    EXPECT_EQ(row(24), "b");
}

TEST_F(Editor, InitShowsTheFirstLinesInTheLeftWindow) {
    for (int c = 0; c < LINE_CELLS; c++)
        for (int r = 0; r < SCREEN_ROWS; r++) set_grid_cell(c, r, 'g');
    init();
    for (int r = 0; r < 25; r++) EXPECT_EQ(row(r), "") << "an empty document: row " << r;
    EXPECT_EQ(TopSCR, 0);
    EXPECT_EQ(scrpos, 0);

    editor_reset();
    numbered_document(30);
    set_line(0, letters(120));
    init();
    for (int r = 1; r < 25; r++) EXPECT_EQ(row(r), numbered(r + 1)) << "row " << r;
    avio_pageflip();
    reader_screen screen;
    reader_read(&screen);
    EXPECT_EQ(screen.text[0][0].ch, U'a');
    EXPECT_EQ(screen.text[0][79].ch, char32_t('a' + 79 % 26));
    EXPECT_EQ(screen.text[1][5].ch, U'2');

    flip();
    EXPECT_EQ(scrpos, 1);
    avio_pageflip();
    reader_read(&screen);
    EXPECT_EQ(screen.text[0][0].ch, char32_t('a' + 40 % 26))
        << "the right window starts at column 40";
    EXPECT_EQ(screen.text[0][79].ch, char32_t('a' + 119 % 26));
    flip();
    EXPECT_EQ(scrpos, 0);
}

// ---- files: save, load, and save again --------------------------------------------------------

class RoundTrip : public Editor {
protected:
    std::optional<TempFolder> folder_;
    void SetUp() override {
        Editor::SetUp();
        folder_.emplace("zolt_lineops_");
        ASSERT_TRUE(folder_->made());
    }
    void TearDown() override {
        folder_.reset();
        Editor::TearDown();
    }
    // fname names the file; the store is emptied, but not the file.
    void name(const char* file) {
        std::string path = (folder_->path() / file).string();
        ASSERT_LT(path.size(), sizeof fname);
        std::memcpy(fname, path.c_str(), path.size() + 1);
    }
    std::string bytes() { return read_whole(std::string(fname)); }
    void put(const std::string& b) { write_whole(std::string(fname), b); }
    // The document as the store holds it.
    static std::vector<std::vector<uint16_t>> lines_of_store() {
        std::vector<std::vector<uint16_t>> lines;
        for (int n = 0; n < maxline; n++) lines.push_back(line_cells_of(n));
        return lines;
    }
    // Loads the file into an emptied store.
    void load() {
        std::string keep = fname;
        editor_reset();
        std::memcpy(fname, keep.c_str(), keep.size() + 1);
        uint16_t got = load_jis();
        EXPECT_EQ(got, storeptr);
    }
    // Saves the store as the editor would with the document on screen from line 0.
    std::string save() {
        init();
        EXPECT_EQ(save_jis(), 0);
        return bytes();
    }
};

::testing::AssertionResult same_document(const std::vector<std::vector<uint16_t>>& got,
                                         const std::vector<std::vector<uint16_t>>& want) {
    for (size_t n = 0; n < got.size() && n < want.size(); n++)
        for (size_t c = 0; c < LINE_CELLS; c++)
            if (got[n][c] != want[n][c])
                return ::testing::AssertionFailure()
                       << "line " << n << ", column " << c << ": cell " << std::hex << got[n][c]
                       << ", not " << want[n][c];
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " lines, not " << want.size();
    return ::testing::AssertionSuccess();
}

TEST_F(RoundTrip, RandomDocumentsComeBackAsTheyWereSaved) {
    name("R.TXT");
    for (unsigned seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Every tenth is 540 full lines: more than one DOS call's worth of bytes each way.
        bool big = seed % 10 == 0;
        std::vector<std::vector<uint16_t>> doc = random_document(
            rng, big ? 540 : 1 + int(rng() % 60), big ? FULL_LINES : SOME_BLANK_LINES);
        editor_reset();
        name("R.TXT");
        put_document(doc);
        std::string once = save();
        if (big) {
            EXPECT_GT(once.size(), 65535u);
        }
        load();
        EXPECT_EQ(loss, 0);
        EXPECT_EQ(maxline, doc.size());
        EXPECT_EQ(storeptr, doc.size() * LINE_CELLS);
        EXPECT_TRUE(same_document(lines_of_store(), doc));
        EXPECT_EQ(save(), once) << "saved again";
    }
}

TEST_F(RoundTrip, AnyFileLoadsToADocumentThatSavesAndLoadsUnchanged) {
    for (unsigned seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        remove_backups_of(folder_->path() / "R.TXT");  // each a run of its own
        name("R.TXT");
        put(random_file(rng, SHORT_FILE));
        load();
        if (storeptr == 0) continue;  // nothing to save
        EXPECT_EQ(storeptr, uint16_t(maxline * LINE_CELLS)) << "the lines are whole";
        EXPECT_TRUE(wide_characters_whole());
        std::vector<std::vector<uint16_t>> first = lines_of_store();
        std::string once = save();
        load();
        EXPECT_EQ(loss, 0) << "a saved file loads without loss";
        EXPECT_TRUE(same_document(lines_of_store(), first));
        EXPECT_EQ(save(), once);
    }
}

}  // namespace
