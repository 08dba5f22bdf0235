// The editor's screen after each edit key equals the screen a redraw draws from the grid, in
// process: a row of kana and kanji near the windows' edges put on screen, one key carried out as
// the edit loop carries it out, and the drawing page's text rows compared with the same page
// cleared and drawn again by redraw().  A key moves the row sideways in display memory instead of
// drawing it again; what that leaves at the edges is what this looks at.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "editor_fixture.h"
#include "jis_text.h"
#include "random_document.h"
#include "screen.h"

namespace {

enum : uint16_t { KEY_Q = 0x1051 };                           // q typed
enum : int { TEXT_BYTES = AVIO_TEXT_ROWS * AVIO_ROW_BYTES };  // one plane's text rows

// ---- rows ----------------------------------------------------------------------------------------

// A kanji at cell c of a row: the left half and the right half after it.  The kanji differ from
// one another, so that a picture moved by two cells does not look like the one in place.
void put_wide(std::vector<uint16_t>* cells, int c) {
    (*cells)[size_t(c)] = uint16_t(CELL_BIAS + 10 + c);
    (*cells)[size_t(c) + 1] = RIGHT_HALF;
}

// Letters up to cell `from`, then kanji one after another as far as they fit before cell 119,
// which stays blank so that a character can still be inserted: a left half in every second
// column, the columns of `from`'s parity.
std::vector<uint16_t> kanji_from(int from) {
    std::vector<uint16_t> cells(LINE_CELLS, BLANK);
    std::string head = letters(from);
    for (int c = 0; c < from; c++) cells[size_t(c)] = uint8_t(head[size_t(c)]);
    for (int c = from; c + 1 < LAST_COLUMN; c += 2) put_wide(&cells, c);
    return cells;
}

// Letters with one kanji at cell at, up to cell 118 (119 too when the kanji takes it).
std::vector<uint16_t> one_kanji_at(int at) {
    std::vector<uint16_t> cells(LINE_CELLS, BLANK);
    std::string text = letters(LAST_COLUMN);
    for (int c = 0; c < LAST_COLUMN; c++) cells[size_t(c)] = uint8_t(text[size_t(c)]);
    put_wide(&cells, at);
    return cells;
}

std::string describe(const std::vector<uint16_t>& cells) {
    std::string s;
    for (uint16_t v : cells) s += v == RIGHT_HALF ? ']' : v > 0xFF ? '[' : char(v);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ---- the screen ----------------------------------------------------------------------------------

// All four planes of the drawing page's text rows.
std::vector<uint8_t> text_rows() {
    std::vector<uint8_t> bytes(4 * TEXT_BYTES);
    for (int plane = 0; plane < 4; plane++)
        for (int o = 0; o < TEXT_BYTES; o++)
            bytes[size_t(plane * TEXT_BYTES + o)] =
                vga_plane_byte(plane, uint16_t(avio_visualpage + o));
    return bytes;
}

// The text rows drawn as a redraw draws them from the grid, on a cleared text area: no stale bit
// in a plane the text is not drawn in can hide under the redraw.
void draw_afresh() {
    for (uint8_t r = 0; r < SCREEN_ROWS; r++)
        for (uint8_t c = 0; c < WINDOW_COLUMNS; c += 2) avio_clr16(c, r);
    redraw();
}

// The drawing page's text rows equal what a redraw draws, else the first cell that differs.
::testing::AssertionResult screen_is_redraw() {
    std::vector<uint8_t> shown = text_rows();
    draw_afresh();
    std::vector<uint8_t> want = text_rows();
    for (size_t i = 0; i < shown.size(); i++) {
        if (shown[i] == want[i]) continue;
        size_t plane = i / TEXT_BYTES, o = i % TEXT_BYTES;
        size_t line = o / AVIO_LINE_BYTES, column = o % AVIO_LINE_BYTES;
        return ::testing::AssertionFailure()
               << "screen row " << line / AVIO_CELL_LINES << ", column " << column << " (scan line "
               << line << ", plane " << plane << ") differs from the redraw";
    }
    return ::testing::AssertionSuccess();
}

class EditorScreen : public EditorMachine {
protected:
    // The row as line 0 of a document whose line 1 is "next", shown in the window (0 left, 1
    // right) as a redraw draws it, the cursor in column x of row 0.  Only lines 0 and 1 of the
    // store are written: the keys here change no other line, and emptying the whole store each
    // time would cost more than the keys and the redraws together.
    static void show(const std::vector<uint16_t>& cells, uint8_t window, uint8_t column) {
        const std::string next = "next";
        for (int c = 0; c < LINE_CELLS; c++) {
            set_store_cell(uint32_t(c), cells[size_t(c)]);
            set_store_cell(uint32_t(LINE_CELLS + c),
                           size_t(c) < next.size() ? uint8_t(next[size_t(c)]) : uint16_t(BLANK));
        }
        maxline = 2;
        storeptr = 2 * LINE_CELLS;
        editor_show(0);
        scrpos = window;
        draw_afresh();
        x = column;
        cl = 0;
    }
};

// ---- the property ------------------------------------------------------------------------------

TEST_F(EditorScreen, EveryEditKeyNearTheWindowsEdgesLeavesWhatARedrawShows) {
    std::vector<std::vector<uint16_t>> rows = {kanji_from(0), kanji_from(1)};
    // A kanji across or next to each edge: the left window's last columns (grid 76..79), the
    // right window's first (40..43) and last (116..119).
    for (int at : {76, 77, 78, 79, 80, 38, 39, 40, 41, 115, 116, 117, 118})
        rows.push_back(one_kanji_at(at));
    struct Window {
        uint8_t scrpos;
        std::vector<uint8_t> columns;  // of the cursor: at the edges, and where the row begins
    };
    const Window windows[] = {
        {0, {0, 76, 77, 78, 79}},
        {1, {40, 41, 42, 43, 116, 117, 118, 119}},
    };
    struct Key {
        const char* name;
        uint16_t key;
        uint8_t replace;
    };
    const Key keys[] = {
        {"insert", KEY_Q, 0},
        {"replace", KEY_Q, 1},
        {"Del", KEY_DEL, 0},
        {"Backspace", KEY_BACKSPACE, 0},
    };
    for (const std::vector<uint16_t>& cells : rows)
        for (const Window& w : windows)
            for (uint8_t column : w.columns) {
                // The cursor never rests on a right half, nor outside the window shown.
                uint8_t at = cells[column] == RIGHT_HALF ? uint8_t(column - 1) : column;
                if (w.scrpos == 1 && at < RIGHT_WINDOW_FIRST) continue;
                for (const Key& k : keys) {
                    SCOPED_TRACE(::testing::Message() << k.name << " in column " << int(at)
                                                      << " of the " << (w.scrpos ? "right" : "left")
                                                      << " window on " << describe(cells));
                    show(cells, w.scrpos, at);
                    repl = k.replace;
                    do_key(k.key);
                    ASSERT_TRUE(screen_is_redraw());
                }
            }
}

// ---- whole runs of the edit loop ---------------------------------------------------------------
//
// The edit loop run over the same keys twice from the same start, once as the editor draws and
// once with draw_plainly, where every window is drawn cell by cell and every paging key, Enter
// and join is followed by a redraw of the whole window: display memory, both pages, must be the
// same each time the loop takes a key.  Scrolls at both ends of the screen and of the document,
// pages, the other window, edits and undo in between, on documents shorter than the screen and as
// long as the editor allows.

std::vector<uint16_t> run_keys;   // the run's keys; ESC ESC after them
size_t run_next;                  // the next key to give
std::vector<uint64_t> run_seen;   // display memory each time the loop took a key, hashed
std::vector<uint16_t> run_lines;  // the document's lines at the same moments
size_t run_fault_at = SIZE_MAX;   // the key before which a stray byte is drawn (the planted fault)

uint64_t display_hash() {
    uint64_t h = 14695981039346656037u;
    for (uint32_t w : pc_detail::vga_planes) h = (h ^ w) * 1099511628211u;
    return h;
}
bool run_open(void) { return true; }
void run_nothing(void) {}
void run_fill(int) {
    if (run_next == run_fault_at) pokeb(0xA000, uint16_t(avio_visualpage + 5 * 80 + 7), 0x5A);
    bios_key_push(run_next < run_keys.size() ? run_keys[run_next] : uint16_t(KEY_ESC));
    run_next++;
}
void run_taken(void) {
    run_seen.push_back(display_hash());
    run_lines.push_back(maxline);
}
const screen_frontend run_source = {"run",     run_open,    run_nothing, run_fill,
                                    run_taken, run_nothing, nullptr};

// Keys as a person might press them, with runs of Up and Down long enough to scroll at either
// edge of the screen.
std::vector<uint16_t> random_keys(std::mt19937& rng, size_t n) {
    const uint16_t others[] = {KEY_PGUP, KEY_PGDN,  KEY_HOME,      KEY_END, KEY_F3,
                               KEY_LEFT, KEY_RIGHT, KEY_BACKSPACE, KEY_DEL, KEY_ENTER,
                               KEY_INS,  KEY_F5,    KEY_F6,        KEY_F1,  0x1E61 /* a */};
    std::vector<uint16_t> keys;
    while (keys.size() < n) {
        uint32_t pick = rng() % 10;
        if (pick < 5)
            keys.insert(keys.end(), 1 + rng() % 40, pick < 2 ? KEY_UP : KEY_DOWN);
        else if (pick < 7)
            keys.insert(keys.end(), 1 + rng() % 4, KEY_RIGHT);
        else
            keys.push_back(others[rng() % (sizeof others / sizeof others[0])]);
    }
    keys.resize(n);
    return keys;
}

// Keys that split and join lines, mostly: Enter, Backspace (in column 0 after an Enter, a join
// with the row above), Del (after a join the cursor is past the row's text: a join with the row
// below), among moves (to column 0 too), pages to the document's end and back, the other window,
// undo and typing.
std::vector<uint16_t> line_keys(std::mt19937& rng, size_t n) {
    const uint16_t others[] = {KEY_END, KEY_HOME, KEY_PGDN, KEY_F3,
                               KEY_F5,  KEY_F6,   KEY_INS,  0x1E61 /* a */};
    std::vector<uint16_t> keys;
    while (keys.size() < n) {
        uint32_t pick = rng() % 20;
        if (pick < 5)
            keys.push_back(KEY_ENTER);
        else if (pick < 9)
            keys.push_back(KEY_BACKSPACE);
        else if (pick < 12)
            keys.push_back(KEY_DEL);
        else if (pick < 15)
            keys.insert(keys.end(), 1 + rng() % 30, rng() % 2 ? KEY_UP : KEY_DOWN);
        else if (pick < 18)
            keys.insert(keys.end(), 1 + rng() % 40, pick < 17 ? KEY_RIGHT : KEY_LEFT);
        else
            keys.push_back(others[rng() % (sizeof others / sizeof others[0])]);
    }
    keys.resize(n);
    return keys;
}

// One run on a freshly started editor: the document, the first window drawn, the keys; the
// display memory each time a key was taken.
std::vector<uint64_t> run_of(const std::vector<std::vector<uint16_t>>& doc, uint16_t last_cells,
                             const std::vector<uint16_t>& keys, bool plainly) {
    EXPECT_TRUE(editor_boot());
    for (size_t n = 0; n < doc.size(); n++)
        for (int c = 0; c < LINE_CELLS; c++)
            set_store_cell(uint32_t(n * LINE_CELLS + size_t(c)), doc[n][size_t(c)]);
    maxline = uint16_t(doc.size());
    storeptr = uint16_t((doc.size() - 1) * LINE_CELLS + last_cells);
    draw_plainly = plainly;
    init();
    run_keys = keys;
    run_next = 0;
    run_seen.clear();
    run_lines.clear();
    screen = &run_source;
    edit();
    screen = nullptr;
    draw_plainly = 0;
    return run_seen;
}

// The first key after which the two ways' display memory differs, or -1.  broken: a right half
// after no left half in a line now and then, which no file gives, but which a redraw leaves
// showing what its cell showed before.
int first_difference(std::mt19937& rng, int lines, size_t n_keys, size_t fault_at,
                     bool broken = false,
                     std::vector<uint16_t> (*make_keys)(std::mt19937&, size_t) = random_keys) {
    std::vector<std::vector<uint16_t>> doc = random_document(rng, lines, LINES_OF_EVERY_LENGTH);
    for (std::vector<uint16_t>& line : doc)
        if (broken && rng() % 8 == 0) {
            size_t c = 1 + rng() % (LINE_CELLS - 1);
            if (line[c - 1] <= 0xFF) line[c] = RIGHT_HALF;
        }
    uint16_t last_cells = uint16_t(rng() % 2 ? uint32_t(LINE_CELLS) : 1 + rng() % LINE_CELLS);
    std::vector<uint16_t> keys = make_keys(rng, n_keys);
    run_fault_at = SIZE_MAX;
    std::vector<uint64_t> plain = run_of(doc, last_cells, keys, true);
    run_fault_at = fault_at;
    std::vector<uint64_t> quick = run_of(doc, last_cells, keys, false);
    run_fault_at = SIZE_MAX;
    EXPECT_EQ(plain.size(), quick.size());
    for (size_t k = 0; k < plain.size() && k < quick.size(); k++)
        if (plain[k] != quick[k]) return int(k);
    return -1;
}

TEST_F(EditorScreen, EveryKeyOfARunLeavesWhatDrawingPlainlyLeaves) {
    std::mt19937 rng(28);
    for (int lines : {1, 12, 24, 25, 26, 27, 60, 300, 539, 540, 540}) {
        SCOPED_TRACE(::testing::Message() << "a document of " << lines << " lines");
        int k = first_difference(rng, lines, 400, SIZE_MAX);
        EXPECT_EQ(k, -1) << "the pictures differ after key " << k << " of the run";
    }
}

TEST_F(EditorScreen, ARightHalfAfterNoLeftHalfIsShownAsARedrawShowsIt) {
    std::mt19937 rng(30);
    for (int lines : {30, 200, 540}) {
        SCOPED_TRACE(::testing::Message() << "a document of " << lines << " lines");
        int k = first_difference(rng, lines, 400, SIZE_MAX, true);
        EXPECT_EQ(k, -1) << "the pictures differ after key " << k << " of the run";
    }
}

// Enter and the joins move the rows below on screen rather than drawing them: on short documents
// and long ones, at their end (the last page, the 540 lines that refuse an Enter), in both
// windows, with right halves after no left half, which a moved row may not carry, and with the
// last line's cells in use ending inside a kanji.  The runs add lines and take them away (a join
// of two long lines takes none away).
TEST_F(EditorScreen, EveryEnterAndJoinOfARunLeavesWhatDrawingPlainlyLeaves) {
    std::mt19937 rng(31);
    struct Case {
        int lines;
        bool broken;
    };
    const Case cases[] = {{1, false},  {2, false},   {24, false},  {25, false},  {26, false},
                          {60, false}, {300, false}, {539, false}, {540, false}, {27, true},
                          {100, true}, {539, true},  {540, true}};
    int splits = 0, joins = 0;
    for (const Case& c : cases)
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(::testing::Message() << "a document of " << c.lines << " lines"
                                              << (c.broken ? " with broken kanji" : ""));
            int k = first_difference(rng, c.lines, 400, SIZE_MAX, c.broken, line_keys);
            EXPECT_EQ(k, -1) << "the pictures differ after key " << k << " of the run";
            for (size_t i = 1; i < run_lines.size(); i++) {
                splits += run_lines[i] > run_lines[i - 1];
                joins += run_lines[i] < run_lines[i - 1];
            }
        }
    EXPECT_GT(splits, 100);
    EXPECT_GT(joins, 100);
}

// The comparison sees one byte drawn where no key drew it.
TEST_F(EditorScreen, TheRunsComparisonSeesAStrayByte) {
    std::mt19937 rng(29);
    EXPECT_EQ(first_difference(rng, 100, 60, 30), 30);
}

// ---- the comparison sees a fault ---------------------------------------------------------------

// The comparison is only worth something if it fails where the screen is wrong: the way the
// editor once shifted rows at the window's edge, and single wrong cells, in the plane the text is
// drawn in and in one it is not.
TEST_F(EditorScreen, TheComparisonFindsAScreenThatIsNotTheRedraw) {
    struct Fault {
        const char* name;
        std::vector<uint16_t> cells;
        uint8_t column;
        std::function<void()> plant;
    };
    const std::vector<uint16_t> kanji_at_78 = one_kanji_at(78);
    const std::vector<uint16_t> kanji_at_79 = one_kanji_at(79);
    const Fault faults[] = {
        // Typing in column 0: the row moves right on screen and nothing more is drawn, so the
        // kanji's left half, now in the last column, shows half its glyph.
        {"insert without the edges drawn again", kanji_at_78, 0,
         [] {
             for (int k = LAST_COLUMN; k > 0; k--) set_grid_cell(k, 0, grid_cell(k - 1, 0));
             set_grid_cell(0, 0, 'Q');
             avio_SLR(0, 0, 1);
             avio_clr8(0, 0);
             avio_put8('Q', 0, 0, TEXT_MASK);
         }},
        // Del of the kanji in the last column, the double cell at the edge cleared: column 78
        // loses its letter on screen.
        {"Del clearing two cells at the edge", kanji_at_79, 79,
         [] {
             avio_SLL(0, 79, 2);
             avio_clr16(78, 0);
             for (int c = 79; c < LAST_COLUMN - 1; c++) set_grid_cell(c, 0, grid_cell(c + 2, 0));
             set_grid_cell(118, 0, BLANK);
             set_grid_cell(LAST_COLUMN, 0, BLANK);
         }},
        {"a wrong character in the text's plane", kanji_at_78, 0,
         [] { avio_put8('Z', 40, 12, TEXT_MASK); }},
        {"ink in a plane the text is not drawn in", kanji_at_78, 0,
         [] { avio_put8('Z', 5, 3, 1); }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        show(f.cells, 0, f.column);
        ASSERT_TRUE(screen_is_redraw()) << "before the fault";
        f.plant();
        EXPECT_FALSE(screen_is_redraw());
    }
}

}  // namespace
