// edit_roundtrip_test.cpp - whatever the editor holds after any edit, its save loads back as that
// document.  In process: a messy JIS file (control bytes, stray escapes, CRs and TABs, kana and
// kanji, lines of 119 and 120 cells and longer, files past the line limit) is loaded as ZOLT's
// start loads it, random keys are carried out as the edit loop carries them out (every key the
// editor knows, typed characters and the embedded commands, FIND, the markers' block and the
// listings by reading and meaning among them), and the document is saved and loaded
// again: the loaded store must equal the store the save wrote, cell for cell and line for line,
// without LOSS, and the screen must have shown what was saved.  And the same edits undone one by
// one give back the document as loaded, and redone the document as edited.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

#include "ZOLT.h"
#include "editor_fixture.h"
#include "jis_text.h"
#include "machine.h"
#include "random_document.h"
#include "screen.h"
#include "temp_folder.h"

namespace {

enum : uint16_t {
    KEY_SPARE = 0x4400,  // F10, no key of the editor's: closes a help page
    SEEK = 0x0000        // not a key: Right until the cursor stands on a cell worth editing at
};

// The keyboard while the editor runs in process: the only key it is asked for is the one a help
// page waits for, and any key closes that.
bool spare_open(void) { return true; }
void spare_nothing(void) {}
void spare_key(int) { bios_key_push(KEY_SPARE); }
const screen_frontend spare_keys = {"spare_keys",  spare_open,    spare_nothing, spare_key,
                                    spare_nothing, spare_nothing, nullptr};

const std::string INTO_TWO = "\x1B$@", INTO_ONE = "\x1B(J";

// ---- files ---------------------------------------------------------------------------------------

// A file of lines built from the pieces that make loading hard.  Most files are short, so that the
// keys reach what they hold; one in 25 runs past the line limit.
std::string messy_file(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto wide = [&]() {
        return jis_bytes(pick(3)   ? joyo2jis[pick(AVIO_JOYO_COUNT)]
                         : pick(2) ? kana2jis[pick(AVIO_KANA_COUNT)]
                                   : extra2jis[pick(AVIO_EXTRA_COUNT)]);
    };
    std::string f;
    uint32_t lines = pick(25) == 0 ? 530 + pick(80) : 1 + pick(6);
    for (uint32_t n = 0; n < lines; n++) {
        switch (pick(8)) {
        case 0:  // a line of exactly 119 or 120 cells, maybe ending in a wide character
        case 1: {
            uint32_t cells = 119 + pick(2);
            if (pick(2)) {
                f += letters(int(cells - 2), int(n)) + INTO_TWO + wide() + INTO_ONE;
            } else {
                f += letters(int(cells), int(n));
            }
            break;
        }
        case 2: f += letters(int(121 + pick(20)), int(n)); break;  // longer than a line
        default:
            for (uint32_t k = pick(6); k > 0; k--) {
                switch (pick(13)) {
                case 0:
                case 1:
                case 2: f += letters(int(1 + pick(6)), int(pick(26))); break;
                case 3: f += char(pick(0x20)); break;  // any control byte: CR, ESC and TAB too
                case 4: f += char(0x7F + pick(0x81)); break;
                case 5: f += "\t"; break;
                case 6:  // a stray escape: ESC before a byte that begins no escape sequence
                case 12:
                    f += "\x1B";
                    f += "\r\r\n\t\x1B\0A@BJ"[pick(10)];
                    if (pick(2)) f += "$("[pick(2)];
                    break;
                case 7: f += pick(2) ? "\x1B(I" : "\x1B$Z"; break;  // sequences that do nothing
                case 8: f += INTO_TWO + wide() + wide() + INTO_ONE; break;
                case 9:  // a stray escape in two-byte mode
                    f += INTO_TWO + "\x1B" + "A" + wide() + INTO_ONE;
                    break;
                case 10: f += INTO_TWO + jis_bytes(0x222F) + INTO_ONE; break;  // no character
                case 11: f += " $(@BJ"[pick(6)]; break;
                }
            }
        }
        switch (pick(6)) {
        case 0: f += "\r"; break;
        case 1: f += "\r\n" + INTO_TWO; break;  // as the writer ends a line in two-byte mode
        default: f += "\r\n"; break;
        }
    }
    return f;
}

// ---- keys ----------------------------------------------------------------------------------------

// A run of keys: typed characters (mostly the bytes escape sequences are made of), moves, the
// edit keys and the embedded commands, typed as a person types them and run with F4.
std::vector<uint16_t> random_keys(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    static const uint16_t moves[] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN};
    static const uint16_t pages[] = {KEY_HOME, KEY_END, KEY_PGUP, KEY_PGDN};
    static const uint16_t others[] = {KEY_F1,  KEY_F2,  KEY_F3, KEY_F3,
                                      KEY_ESC, KEY_INS, KEY_F7, KEY_CTRL_F};
    static const char* const commands[] = {
        " M",
        " rm",
        " K1-05",
        " K0-10",
        " k1-01",
        " K7-01",
        " SAVE",
        " ka KANA",
        " konnichiha KANA",
        " kya kana",
        " xq KANA",
        " KANA",
        " a'ka KANA",
        " aaaaaaaaaaaaaaaaaaaa KANA",
        " help",
        " T2.TXT NAME",
        " a FIND",
        " $( find",
        " FIND",
        " COPY",
        " CUT",
        " PASTE",
        " paste",
        // Listings by reading and meaning, second-level kanji among them (kan's 164).
        " mizu YOMI",
        " kan YOMI",
        " ri YOMI",
        " taberu yomi",
        " YOMI",
        " cat IMI",
        " zzz imi",
        "",
    };
    std::vector<uint16_t> keys;
    auto type = [&](const char* s) {
        for (; *s; s++) keys.push_back(uint16_t(uint8_t(*s)));
    };
    for (uint32_t n = 15 + pick(35); n > 0; n--) {
        uint32_t r = pick(100);
        if (r < 25) {
            keys.push_back(uint16_t(uint8_t(" $($(@BJa"[pick(10)])));
        } else if (r < 33) {
            keys.push_back(moves[pick(4)]);
        } else if (r < 40) {  // an edit where edits go wrong if anywhere
            static const uint16_t edits[] = {KEY_DEL, KEY_BACKSPACE, KEY_ENTER, '$', '(', 'x'};
            keys.push_back(SEEK);
            if (pick(2)) keys.push_back(KEY_RIGHT);
            keys.push_back(edits[pick(6)]);
        } else if (r < 48) {
            for (uint32_t k = 1 + pick(6); k > 0; k--) keys.push_back(KEY_RIGHT);
        } else if (r < 50) {
            for (uint32_t k = 10 + pick(110); k > 0; k--) keys.push_back(KEY_RIGHT);
        } else if (r < 62) {
            keys.push_back(KEY_DEL);
        } else if (r < 70) {
            keys.push_back(KEY_BACKSPACE);
        } else if (r < 75) {
            keys.push_back(KEY_ENTER);
        } else if (r < 78) {
            keys.push_back(pages[pick(4)]);
        } else if (r < 85) {
            uint16_t k = others[pick(8)];
            if (k != KEY_ESC || keys.empty() || keys.back() != KEY_ESC) keys.push_back(k);
        } else {
            type(commands[pick(sizeof commands / sizeof commands[0])]);
            keys.push_back(KEY_F4);
        }
    }
    return keys;
}

// The word before the cursor would make NAME save outside the test's folder.  Only a plain name is
// let through; the check takes the word as widely as any reading of it could (up to a blank or a
// wide character), so that no name with a path in it is ever saved to.
bool name_leaves_folder() {
    if (x < 4) return false;
    char word[5] = {};
    for (int i = 0; i < 4; i++) word[i] = char(grid_cell(x - 4 + i, cl));
    if (strcasecmp(word, "NAME") != 0) return false;
    std::string name;
    for (int c = x - 6; c >= 0 && c > x - 6 - 60; c--) {
        uint16_t v = grid_cell(c, cl);
        if (v > 0xFF || v == BLANK) break;
        name.insert(name.begin(), char(v));
    }
    if (name.empty()) return false;
    if (!std::isalnum(static_cast<unsigned char>(name[0]))) return true;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') return true;
    return false;
}

// A cell where edits go wrong if anywhere: a control byte, a high byte, a kana or kanji.
bool worth_editing(uint16_t v) { return v != BLANK && (v < 0x20 || v >= 0x7F); }

// One pass of the edit loop for key, as edit() carries it out: the cursor off a right half and in
// the window shown, then the key (a first ESC only arms the exit).  SEEK is the Right key pressed
// until the cursor reaches such a cell or the row's end.
void pass(uint16_t key) {
    if (key == SEEK) {
        do pass(KEY_RIGHT);
        while (x < LAST_COLUMN && !worth_editing(grid_cell(x, cl)));
        return;
    }
    if (grid_cell(x, cl) == RIGHT_HALF) x--;
    if ((scrpos == 1 && x < RIGHT_WINDOW_FIRST) || (scrpos == 0 && x > LEFT_WINDOW_LAST)) flip();
    if (key != KEY_ESC) hot = 0;
    if (key == KEY_ESC) {
        hot = 1;
        return;
    }
    if (key == KEY_F4 && name_leaves_folder()) return;
    do_key(key);
}

// ---- the document ------------------------------------------------------------------------------

std::vector<uint16_t> store_lines() {
    std::vector<uint16_t> cells(size_t(maxline) * LINE_CELLS);
    for (size_t i = 0; i < cells.size(); i++) cells[i] = store_cell(uint32_t(i));
    return cells;
}

std::string describe(const std::vector<uint16_t>& cells, size_t line) {
    std::ostringstream os;
    for (size_t c = 0; c < LINE_CELLS; c++) {
        uint16_t v = cells[line * LINE_CELLS + c];
        if (v >= 0x21 && v < 0x7F)
            os << char(v);
        else if (v == BLANK)
            os << ' ';
        else
            os << '<' << std::hex << v << std::dec << '>';
    }
    std::string s = os.str();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

::testing::AssertionResult same_document(const std::vector<uint16_t>& got,
                                         const std::vector<uint16_t>& want) {
    for (size_t i = 0; i < got.size() && i < want.size(); i++)
        if (got[i] != want[i]) {
            size_t line = i / LINE_CELLS;
            return ::testing::AssertionFailure() << "line " << line << ", column " << i % LINE_CELLS
                                                 << "\n  saved:  " << describe(want, line)
                                                 << "\n  loaded: " << describe(got, line);
        }
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() / LINE_CELLS << " lines loaded, "
                                             << want.size() / LINE_CELLS << " saved";
    return ::testing::AssertionSuccess();
}

// The grid's rows are the lines the save wrote, and blank past the document's end.
::testing::AssertionResult screen_was_saved(const std::vector<uint16_t>& saved) {
    for (int r = 0; r < SCREEN_ROWS; r++) {
        size_t line = size_t(TopSCR) + size_t(r);
        for (int c = 0; c < LINE_CELLS; c++) {
            uint16_t want = line < maxline ? saved[line * LINE_CELLS + size_t(c)] : uint16_t(BLANK);
            if (grid_cell(c, r) != want)
                return ::testing::AssertionFailure()
                       << "screen row " << r << ", column " << c << " holds " << std::hex
                       << grid_cell(c, r) << ", the save " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

class EditRoundTrip : public EditorMachine {
protected:
    std::optional<TempFolder> folder_;
    void SetUp() override {
        EditorMachine::SetUp();
        // Entered, so that every name a save is given stays inside it.
        folder_.emplace("zolt_edit_roundtrip_", TempFolder::ENTER);
        ASSERT_TRUE(folder_->made());
        screen = &spare_keys;
    }
    void TearDown() override {
        screen = nullptr;
        EXPECT_TRUE(folder_->leave());
        folder_.reset();
        EditorMachine::TearDown();
    }
};

// A run of ZOLT of its own, as its start leaves it, on a messy file in an empty folder: the names
// forget the files they reached and the runs before leave no backup (a backup never takes an older
// one's place); the file loaded, or an empty store, and the first window drawn.  The keys to
// press in *keys.
void start_run(std::mt19937& rng, std::vector<uint16_t>* keys) {
    dos_end();
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e);
    ASSERT_TRUE(write_whole("IN.TXT", messy_file(rng)));
    *keys = random_keys(rng);
    editor_reset_flags();
    std::strcpy(fname, "IN.TXT");
    if (!load_jis()) {
        for (uint32_t i = 0; i <= LAST_CELL; i++) set_store_cell(i, BLANK);
        maxline = storeptr = 0;
    }
    init();
}

TEST_F(EditRoundTrip, WhatAnyEditLeavesSavesAndLoadsBackAsItIs) {
    for (unsigned seed = 1; seed <= 250; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<uint16_t> keys;
        start_run(rng, &keys);
        if (HasFatalFailure()) return;
        for (uint16_t key : keys) pass(key);

        uint8_t saved = save_jis();
        if (storeptr == 0) {
            EXPECT_EQ(saved, 2) << "an empty document is not saved";
            continue;
        }
        ASSERT_EQ(saved, 0) << "saved to " << fname;
        const std::vector<uint16_t> doc = store_lines();
        EXPECT_TRUE(screen_was_saved(doc));

        std::string name = fname;
        editor_reset_flags();
        std::strcpy(fname, name.c_str());
        load_jis();
        EXPECT_EQ(loss, 0) << "a saved document of " << maxline << " lines loads without LOSS";
        EXPECT_TRUE(same_document(store_lines(), doc));
    }
}

// The document as a sequence of lines, as the write-back and the save see it: past storeptr every
// cell is blank.
std::vector<uint16_t> document_lines() {
    grid_to_store();
    std::vector<uint16_t> cells(size_t(maxline) * LINE_CELLS);
    for (size_t i = 0; i < cells.size(); i++)
        cells[i] = i < storeptr ? store_cell(uint32_t(i)) : uint16_t(BLANK);
    return cells;
}

// Random edits of every kind (typed text, Backspace, Del, Enter and joins, KANA, K listings, the
// markers' block, saves, across pages and windows), then every change undone: the store holds
// the document as loaded, cell for cell, and blank past it; then every change redone: the
// document as edited.  A key between that changes nothing undoes nothing.
TEST_F(EditRoundTrip, UndoingEveryEditGivesTheLoadedDocumentAndRedoingTheEditedOne) {
    for (unsigned seed = 1; seed <= 250; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed + 1000);
        std::vector<uint16_t> keys;
        start_run(rng, &keys);
        if (HasFatalFailure()) return;
        const std::vector<uint16_t> loaded = document_lines();
        for (uint16_t key : keys) pass(key);
        const std::vector<uint16_t> edited = document_lines();
        const uint32_t steps = undo_steps();

        uint32_t undone = 0;
        while (undo_steps() > 0) {
            // Either undo key, by turns; the cursor may stand anywhere the change was.
            do_key(undone % 2 ? KEY_F5 : KEY_CTRL_Z);
            undone++;
            ASSERT_NE(grid_cell(x, cl), RIGHT_HALF);
            ASSERT_LE(undone, steps);
        }
        EXPECT_EQ(undone, steps);
        EXPECT_TRUE(same_document(document_lines(), loaded)) << "after undoing " << steps;
        EXPECT_EQ(storeptr, maxline * LINE_CELLS);
        for (uint32_t i = storeptr; i <= LAST_CELL; i++)
            ASSERT_EQ(store_cell(i), BLANK) << "cell " << i << " past the document";
        do_key(KEY_F5);  // nothing left to undo: nothing happens
        EXPECT_TRUE(same_document(document_lines(), loaded));

        while (redo_steps() > 0) do_key(undone-- % 2 ? KEY_F6 : KEY_CTRL_Y);
        EXPECT_TRUE(same_document(document_lines(), edited)) << "after redoing " << steps;
        EXPECT_EQ(undo_steps(), steps);
    }
}

// ---- the steps of the keys that add or take away a line ------------------------------------------

// The document as a save would take it, read as it stands, without writing the grid back: the
// rows on screen from the grid, every other line from the store, blank past storeptr.
std::vector<uint16_t> document_as_it_stands() {
    std::vector<uint16_t> cells(size_t(maxline) * LINE_CELLS);
    for (size_t i = 0; i < cells.size(); i++) {
        const size_t line = i / LINE_CELLS, c = i % LINE_CELLS;
        const bool shown = line >= TopSCR && line < size_t(TopSCR) + SCREEN_ROWS;
        cells[i] = i >= storeptr ? uint16_t(BLANK)
                   : shown       ? grid_cell(int(c), int(line - TopSCR))
                                 : store_cell(uint32_t(i));
    }
    return cells;
}

// The cells of the smallest step from version a to version b: every line of both but the first
// lines and then the last lines that they have in common.
uint32_t step_cells(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    const size_t na = a.size() / LINE_CELLS, nb = b.size() / LINE_CELLS;
    auto same = [&](size_t la, size_t lb) {
        return std::equal(a.begin() + la * LINE_CELLS, a.begin() + (la + 1) * LINE_CELLS,
                          b.begin() + lb * LINE_CELLS);
    };
    size_t p = 0, s = 0;
    while (p < na && p < nb && same(p, p)) p++;
    while (s < na - p && s < nb - p && same(na - 1 - s, nb - 1 - s)) s++;
    return uint32_t((na + nb - 2 * p - 2 * s) * LINE_CELLS);
}

struct Where {
    uint16_t top;
    uint8_t cl, x, scrpos;
    bool operator==(const Where&) const = default;
};
Where where_now() { return Where{TopSCR, cl, x, scrpos}; }

enum : uint16_t { AFTER_TEXT = 0x0001 };  // not a key: the cursor just after its row's text

// Whether the edit loop's next pass carries key out as a key that adds or takes away a line: Enter,
// Backspace in column 0, Del after the row's text.
bool adds_or_takes_a_line(uint16_t key) {
    uint8_t at = x;
    if (grid_cell(at, cl) == RIGHT_HALF) at--;
    if (key == KEY_ENTER) return true;
    if (key == KEY_BACKSPACE) return at == 0;
    return key == KEY_DEL && at != LAST_COLUMN && last_text(cl) < at;
}

// One key carried out as the edit loop carries it out, and held to what it did to the history: a
// key that changed the document is one step more, of exactly the lines it changed, and leaves
// nothing to redo; any other key leaves the history as it was.  After a key that adds or takes
// away a line, MOD shows exactly when the document is not `file`.  With round_trip, F5 then gives
// back the document, the cursor and MOD before the key, and F6 those after it.
::testing::AssertionResult held_key(uint16_t key, const std::vector<uint16_t>& file,
                                    bool round_trip) {
    if (key == AFTER_TEXT) {
        x = uint8_t(std::min(last_text(cl) + 1, int(LAST_COLUMN)));
        return ::testing::AssertionSuccess();
    }
    const std::vector<uint16_t> before = document_as_it_stands();
    const bool line_key = adds_or_takes_a_line(key), undoing = key == KEY_F5 || key == KEY_F6;
    const uint32_t steps = undo_steps(), redos = redo_steps(), cells = undo_cells();
    // Where the key finds the cursor once the pass has put it off a right half and in the window.
    Where start = where_now();
    if (grid_cell(start.x, start.cl) == RIGHT_HALF) start.x--;
    if (start.scrpos == 1 && start.x < RIGHT_WINDOW_FIRST) start.scrpos = 0;
    if (start.scrpos == 0 && start.x > LEFT_WINDOW_LAST) start.scrpos = 1;
    pass(key);
    const Where where = where_now();
    const std::vector<uint16_t> after = document_as_it_stands();
    auto fail = [&](const char* what) {
        return ::testing::AssertionFailure()
               << "key " << std::hex << key << std::dec << ": " << what << " (" << steps
               << " steps, " << redos << " to redo, " << before.size() / LINE_CELLS << " -> "
               << after.size() / LINE_CELLS << " lines, cursor " << int(where.cl) << ":"
               << int(where.x) << " from line " << where.top << ")";
    };
    if (undoing) return ::testing::AssertionSuccess();
    if (before == after) {
        if (undo_steps() != steps || redo_steps() != redos) return fail("no change, but a step");
        return ::testing::AssertionSuccess();
    }
    if (undo_steps() != steps + 1 || redo_steps() != 0) return fail("a change, not one step");
    if (redos == 0 && undo_cells() != cells + step_cells(before, after))
        return fail("the step holds other lines than the key changed");
    if (line_key && changed != (after != file)) return fail("MOD is not whether it is the file's");
    if (!round_trip) return ::testing::AssertionSuccess();
    pass(KEY_F5);
    if (document_as_it_stands() != before) return fail("F5 gave back another document");
    if (!(where_now() == start)) return fail("F5 left the cursor elsewhere than the key found it");
    if (changed != (before != file)) return fail("MOD after F5 is not whether it is the file's");
    pass(KEY_F6);
    if (document_as_it_stands() != after) return fail("F6 gave back another document");
    if (!(where_now() == where)) return fail("F6 left the cursor elsewhere than the key did");
    if (changed != (after != file)) return fail("MOD after F6 is not whether it is the file's");
    return ::testing::AssertionSuccess();
}

// A document of `lines` random lines of text in the store as a load leaves it, lines blank_from
// to blank_to - 1 blank, storeptr `cut` cells before the last line's end, the first window drawn,
// the history empty.
void start_document(std::mt19937& rng, int lines, uint32_t cut, const DocumentMix& mix,
                    int blank_from = 0, int blank_to = 0) {
    editor_reset();
    const auto doc = random_document(rng, lines, mix);
    for (size_t l = 0; l < doc.size(); l++)
        for (size_t c = 0; c < LINE_CELLS; c++)
            set_store_cell(uint32_t(l * LINE_CELLS + c),
                           int(l) >= blank_from && int(l) < blank_to ? uint16_t(BLANK) : doc[l][c]);
    maxline = uint16_t(lines);
    storeptr = uint16_t(std::max<int64_t>(0, int64_t(lines) * LINE_CELLS - cut));
    for (uint32_t i = storeptr; i <= LAST_CELL; i++) set_store_cell(i, BLANK);
    editor_reset_flags();
    init();
}

std::vector<uint16_t> repeat(uint16_t key, int n) { return std::vector<uint16_t>(size_t(n), key); }
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<uint16_t> MARKER = {' ', 'M', KEY_F4};  // a marker where the cursor stands

// Enter, Backspace in column 0 and Del after the text where they go wrong if anywhere: the
// document's end and past it, 539 and 540 lines, a storeptr inside the last line, the right
// window, the last page, markers set, full rows that take no join, an empty document.  Every
// key on the way is held too, and each change undone and redone.
TEST_F(EditRoundTrip, AKeyThatAddsOrTakesAwayALineIsOneStepOfTheLinesItChanged) {
    const uint16_t E = KEY_ENTER, B = KEY_BACKSPACE, D = KEY_DEL, A = AFTER_TEXT;
    struct Case {
        const char* what;
        int lines;
        uint32_t cut;
        const DocumentMix& mix;
        std::vector<uint16_t> keys;
        int blank_from = 0, blank_to = 0;  // lines made blank
    };
    // clang-format off
    const Case cases[] = {
        {"the middle of a long document", 300, 0, LINES_OF_EVERY_LENGTH,
         repeat(KEY_DOWN, 4) + repeat(KEY_RIGHT, 10) + std::vector<uint16_t>{E, B, E, KEY_UP, A, D}},
        {"539 lines: Enter makes the 540th and no more", 539, 0, LINES_OF_EVERY_LENGTH,
         repeat(KEY_DOWN, 3) + std::vector<uint16_t>{E, E, B, B, E}},
        {"540 lines, the last page", 540, 0, LINES_OF_EVERY_LENGTH,
         std::vector<uint16_t>{KEY_END} + repeat(KEY_DOWN, 24) + std::vector<uint16_t>{B, E, KEY_UP, A, D, KEY_UP, E}},
        {"the last line on screen", 20, 0, SOME_BLANK_LINES,
         repeat(KEY_DOWN, 19) + repeat(KEY_RIGHT, 3) + std::vector<uint16_t>{E, B, A, D, D, E, KEY_UP, A, D}},
        {"the last line at the bottom row", 60, 0, LINES_OF_EVERY_LENGTH,
         std::vector<uint16_t>{KEY_END} + repeat(KEY_DOWN, 23) + std::vector<uint16_t>{E, KEY_DOWN, B, A, D, KEY_UP, A, D}},
        {"past the document's end", 10, 0, LINES_OF_EVERY_LENGTH,
         repeat(KEY_DOWN, 15) + std::vector<uint16_t>{E, B, D, KEY_UP, E, 'x', E, B, B}},
        {"storeptr inside the last line", 30, 50, LINES_OF_EVERY_LENGTH,
         std::vector<uint16_t>{KEY_END} + repeat(KEY_DOWN, 23) + std::vector<uint16_t>{A, D, E, B, KEY_DOWN, B, A, D}},
        {"storeptr inside the last line, on screen", 12, 100, LINES_OF_EVERY_LENGTH,
         repeat(KEY_DOWN, 10) + std::vector<uint16_t>{A, D, E, B, E, KEY_DOWN, KEY_DOWN, B}},
        {"the right window", 60, 0, LINES_OF_EVERY_LENGTH,
         std::vector<uint16_t>{KEY_F3} + repeat(KEY_DOWN, 2) + repeat(KEY_RIGHT, 30) + std::vector<uint16_t>{E, B, KEY_F3, A, D, E}},
        {"markers set", 100, 0, LINES_OF_EVERY_LENGTH,
         repeat(KEY_DOWN, 2) + MARKER + repeat(KEY_DOWN, 3) + MARKER + std::vector<uint16_t>{KEY_UP, E, B, A, D, KEY_PGDN, E, B}},
        {"full rows take no join", 40, 0, FULL_LINES,
         repeat(KEY_DOWN, 5) + std::vector<uint16_t>{B, A, D, E, B, KEY_UP, KEY_UP, B}},
        {"an empty document", 0, 0, LINES_OF_EVERY_LENGTH,
         std::vector<uint16_t>{E, B, D, KEY_DOWN, E, 'x', KEY_UP, B, E}},
        // The rows on screen are the same after the key, and the lines that differ lie below it.
        {"blank lines from the cursor to below the screen", 80, 0, LINES_OF_EVERY_LENGTH,
         repeat(KEY_DOWN, 6) + std::vector<uint16_t>{D, E, B, D, E, E, KEY_DOWN, B}, 5, 50},
        {"blank lines to below the screen, the last page", 120, 0, LINES_OF_EVERY_LENGTH,
         std::vector<uint16_t>{KEY_END, KEY_PGUP} + repeat(KEY_DOWN, 20) + std::vector<uint16_t>{D, E, B, E}, 90, 110},
    };
    // clang-format on
    std::mt19937 rng(28);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_document(rng, c.lines, c.cut, c.mix, c.blank_from, c.blank_to);
        const std::vector<uint16_t> file = document_as_it_stands();
        for (size_t k = 0; k < c.keys.size(); k++)
            ASSERT_TRUE(held_key(c.keys[k], file, true)) << k;
    }
}

// The same on random documents of every size that matters to the store, by random keys, Enter and
// the joins the most of them, between moves, pages, windows, typing and undo and redo.
TEST_F(EditRoundTrip, RandomLineKeysAreEachOneStepOfTheLinesTheyChanged) {
    static const int sizes[] = {1, 24, 25, 26, 70, 538, 539, 540};
    static const uint16_t keys[] = {
        KEY_ENTER,  KEY_ENTER, KEY_ENTER, KEY_BACKSPACE, KEY_BACKSPACE, KEY_DEL,   AFTER_TEXT,
        AFTER_TEXT, KEY_UP,    KEY_DOWN,  KEY_DOWN,      KEY_LEFT,      KEY_RIGHT, KEY_PGDN,
        KEY_PGUP,   KEY_HOME,  KEY_END,   KEY_F3,        'a',           KEY_F5,    KEY_F6};
    for (unsigned seed = 1; seed <= 24; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int lines = sizes[rng() % std::size(sizes)];
        const uint32_t cut = rng() % 3 ? 0 : uint32_t(rng() % 120);
        const int blank_from = int(rng() % 40), blank_to = rng() % 2 ? blank_from + 40 : 0;
        start_document(rng, lines, cut, LINES_OF_EVERY_LENGTH, blank_from, blank_to);
        const std::vector<uint16_t> file = document_as_it_stands();
        for (int k = 0; k < 80; k++) {
            const uint16_t key = keys[rng() % std::size(keys)];
            ASSERT_TRUE(held_key(key, file, rng() % 4 == 0)) << "the " << k << "-th key";
        }
    }
}

// The editor as keys leave it: the document, the cursor, the window, the mode, the history and
// the file name.
struct EditorState {
    std::vector<uint16_t> document;
    uint16_t top;
    uint8_t x, cl, scrpos, repl, changed;
    uint32_t undo, redo;
    std::string name;
    bool operator==(const EditorState&) const = default;
};
EditorState editor_state() {
    return {document_lines(), TopSCR,       x,    cl, scrpos, repl, changed,
            undo_steps(),     redo_steps(), fname};
}

// The fuzz target runs the editor with the library's drawing turned off (avio_nodraw) and holds it
// to the text alone: the same keys must leave the editor as they leave it when it draws, and leave
// the picture as it was.
TEST_F(EditRoundTrip, WithDrawingOffTheSameKeysLeaveTheSameEditorAndNoPicture) {
    for (unsigned seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        EditorState drawn, blind;
        for (int off = 0; off < 2; off++) {
            std::mt19937 rng(seed + 2000);
            std::vector<uint16_t> keys;
            start_run(rng, &keys);
            if (HasFatalFailure()) return;
            avio_nodraw = uint8_t(off);
            const std::vector<uint8_t> picture = off ? display_memory() : std::vector<uint8_t>();
            for (uint16_t key : keys) pass(key);
            (off ? blind : drawn) = editor_state();
            if (off) {
                EXPECT_TRUE(display_memory() == picture) << "drawn with drawing off";
            }
            avio_nodraw = 0;
        }
        EXPECT_TRUE(same_document(blind.document, drawn.document));
        EXPECT_TRUE(blind == drawn) << "the cursor, window, mode, history or name differ";
    }
}

}  // namespace
