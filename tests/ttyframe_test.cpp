// The terminal's frames of ZOLT's own screens, byte for byte: the editor runs in process on a
// short document, its keys coming from a front end that builds a terminal frame (ttyframe.h) each
// time the editor waits for a key, as the terminal front end does.  After the first frame, which
// draws everything, each key's frame is the few cells it changed, with the colours they need and
// the terminal's cursor left on the editor's cursor.
#include <random>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "editor_fixture.h"
#include "frontends.h"
#include "model_terminal.h"
#include "picture.h"
#include "random_document.h"
#include "reader.h"
#include "ttydraw.h"
#include "ttyframe.h"

namespace {

enum : uint16_t { KEY_X = 0x2D78 };  // x typed

// The shown picture as terminal cells, read back as the terminal front end reads it.
struct Picture {
    tty_cell rows[TTY_ROWS][TTY_COLUMNS];
};

// The recording front end: one key a wait, and the frame built before it (with the picture it
// was built from, when asked).
struct Recorder {
    std::vector<uint16_t> keys;
    size_t next = 0;
    int rows = 26;
    bool cursor_hidden = false;
    bool pictures = false;
    bool truecolor = false;
    std::vector<std::string> frames;
    std::vector<Picture> shown;
};
Recorder* recorder;

void record_fill_keys(int need) {
    if (need == SCREEN_POLL) return;  // a program that only looks for a key gets none at once
    std::string out;
    ttyframe_next(recorder->rows, recorder->cursor_hidden, recorder->truecolor, &out);
    recorder->frames.push_back(out);
    if (recorder->pictures) {
        static uint8_t pixels[640 * 480];
        int lines = vga_snapshot(pixels);
        static reader_screen screen;
        reader_read_pixels(pixels, lines, &screen);
        uint8_t rgb[16][3];
        picture_colours(rgb);
        Picture p;
        for (int r = 0; r < AVIO_TEXT_ROWS; r++)
            ttydraw_row(screen.text[r], r, pixels, lines, rgb, p.rows[r]);
        ttydraw_row(screen.status, TTY_STATUS_ROW, pixels, lines, rgb, p.rows[TTY_STATUS_ROW]);
        recorder->shown.push_back(p);
    }
    if (recorder->next < recorder->keys.size()) bios_key_push(recorder->keys[recorder->next++]);
}
bool record_open(void) { return true; }
void record_nothing(void) {}
const screen_frontend recording = {"recording",    record_open,    record_nothing, record_fill_keys,
                                   record_nothing, record_nothing, nullptr};

class TtyFrame : public EditorMachine {
protected:
    void TearDown() override {
        screen = nullptr;
        recorder = nullptr;
        EditorMachine::TearDown();
    }
    // The document's lines (ASCII), shown from its top; then the keys, ending with ESC ESC; the
    // frames built before each key and after the last.
    std::vector<std::string> run(const std::vector<std::string>& lines, std::vector<uint16_t> keys,
                                 int rows = 26, bool cursor_hidden = false, uint8_t moves = 0) {
        editor_reset();
        for (size_t l = 0; l < lines.size(); l++)
            for (size_t c = 0; c < lines[l].size(); c++)
                set_store_cell(uint32_t(l * LINE_CELLS + c), uint8_t(lines[l][c]));
        maxline = uint16_t(lines.size());
        storeptr = uint32_t(lines.size() * LINE_CELLS);
        init();
        keys.push_back(KEY_ESC);
        keys.push_back(KEY_ESC);
        Recorder r;
        r.keys = keys;
        r.rows = rows;
        r.cursor_hidden = cursor_hidden;
        recorder = &r;
        ttyframe_start();
        ttyframe_forget(80, moves);
        screen = &recording;
        edit();
        screen = nullptr;
        return r.frames;
    }
    // A document of cells from its top, after the intro screen (whose logo the first screen
    // draws over): the keys, ending with ESC ESC, on a terminal of `rows` rows that moves rows as
    // `moves` says; the frames and, with pictures, the picture each was built from.
    Recorder run_document(const std::vector<std::vector<uint16_t>>& doc, std::vector<uint16_t> keys,
                          int rows, bool cursor_hidden, uint8_t moves, bool pictures) {
        editor_reset();
        for (size_t l = 0; l < doc.size(); l++)
            for (size_t c = 0; c < doc[l].size(); c++)
                set_store_cell(uint32_t(l * LINE_CELLS + c), doc[l][c]);
        maxline = uint16_t(doc.size());
        storeptr = uint32_t(doc.size() * LINE_CELLS);
        init();
        keys.push_back(KEY_ESC);
        keys.push_back(KEY_ESC);
        Recorder r;
        r.keys = keys;
        r.rows = rows;
        r.cursor_hidden = cursor_hidden;
        r.pictures = pictures;
        r.truecolor = true;  // the colours as the picture has them
        recorder = &r;
        ttyframe_start();
        ttyframe_forget(80, moves);
        screen = &recording;
        introscr();
        edit();
        screen = nullptr;
        recorder = nullptr;
        return r;
    }
};

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1B)
            out += "\\e";
        else if (c < 0x20)
            out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
        else
            out += char(c);
    }
    return out;
}

// Against Vim in the same terminal (`vim -u NONE -N -c 'set ruler'`: 15 bytes for a step of the
// cursor, 39 to 56 for a typed character), each of these is as short or shorter.
TEST_F(TtyFrame, EachKeySendsTheCellsItChangedAndPutsTheCursorOnTheEditorsCursor) {
    std::vector<std::string> frames = run({"The first line", "and the second"},
                                          {KEY_RIGHT, KEY_X, KEY_BACKSPACE, KEY_LEFT, KEY_DOWN});
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_NE(frames[0].find("\x1b[2J"), std::string::npos) << "the first frame clears";
    EXPECT_NE(frames[0].find("The first line"), std::string::npos);
    EXPECT_NE(frames[0].find("and the second"), std::string::npos);
    // The position field's column, then the terminal's cursor one cell on; the cursor cell is
    // drawn without inverse video, as the terminal's cursor shows it.
    const std::vector<std::string> want = {
        "\x1b[26;3H2\x1b[1;2H",  // Right
        // x: one inserted, and the document marked changed
        "\x1b[26;3H3\x1b[68GMOD\x1b[1;2H\x1b[48;5;17m\x1b[@\x1b[38;5;231mx",
        "\b\x1b[P\x1b[26;3H\x1b[38;5;215;48;5;238m2\x1b[1;2H",  // Backspace: one deleted
        "\x1b[26;3H1\x1b[1H",                                   // Left
        "\x1b[26H2\x1b[2H",                                     // Down: the line number
        // ESC once on a changed document: the warnings, over the fields after them (a document
        // without a name has no recovery copy)
        "\x1b[26;16H\x1b[38;5;203mESC Exit\x1b[40GUNSAVED, NO COPY: ESC loses it, F2=save\x1b[2H",
    };
    for (size_t k = 0; k < want.size(); k++)
        EXPECT_EQ(printable(frames[k + 1]), printable(want[k])) << "after key " << k + 1;
}

// With the terminal's cursor hidden, the editor's cursor is its inverse cell: a step of it
// redraws the two cells.
TEST_F(TtyFrame, AHiddenCursorLeavesTheInverseCellToShowIt) {
    std::vector<std::string> frames = run({"abc"}, {KEY_RIGHT}, 26, true);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].find("\x1b[?25h"), std::string::npos) << "the cursor is never shown";
    EXPECT_EQ(printable(frames[1]), printable("\x1b[26;3H2\x1b[1H\x1b[38;5;231;48;5;17ma"
                                              "\x1b[7mb\b"));
}

// On 24 rows the rows shown follow the cursor: the status line stays on the last row, with the
// marks of rows hidden above and below, and the row being edited is on the terminal.
TEST_F(TtyFrame, AShortTerminalShowsTheRowsAroundTheCursor) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 30; n++) lines.push_back("line " + std::to_string(n));
    std::vector<uint16_t> keys(24, KEY_DOWN);
    std::vector<std::string> frames = run(lines, keys, 24);
    ASSERT_EQ(frames.size(), keys.size() + 2);
    EXPECT_NE(frames[0].find("line 23"), std::string::npos);
    EXPECT_EQ(frames[0].find("line 24"), std::string::npos) << "23 text rows fit";
    EXPECT_NE(frames[0].find("\x1b[7mv"), std::string::npos) << "rows hidden below";
    // The 23rd Down goes to row 24 of the screen: the rows shown move one on, which rewrites
    // only the digits that differ, one row hidden above and one below, and the cursor on the
    // last text row.
    std::string want = "\x1b[24;2H4\x1b[79G\x1b[7m^\x1b[1;6H\x1b[0;38;5;231;48;5;17m2";
    for (int row = 2; row <= 23; row++) {
        // Row r showed "line r" and shows "line r+1": the last digit, or both where the tens
        // change (9 to 10, 19 to 20).
        std::string was = std::to_string(row), now = std::to_string(row + 1);
        bool both = was.size() != now.size() || was[0] != now[0];
        // The digits that change start in column 6, or 7 for the last of two.
        int column = both ? 6 : 5 + int(now.size());
        want += "\x1b[";
        want += std::to_string(row);
        want += ';';
        want += std::to_string(column);
        want += 'H';
        want += both ? now : now.substr(now.size() - 1);
    }
    want += "\r";
    EXPECT_EQ(printable(frames[23]), printable(want));
    for (const std::string& f : frames)
        EXPECT_EQ(f.find("\x1b[25;"), std::string::npos) << "nothing below row 24";
}

// Random documents and random keys that move the rows (Down on the bottom row and Up on the top,
// pages, Home, End, F3, Enter, Backspace at a line's start, Del at its end), with typing and
// steps of the cursor between them, on terminals of 24, 25 and 26 rows: a terminal that moves
// rows with a scroll region or with line inserts and deletes shows after every frame just what
// one that cannot move rows shows (the frames of today, rows around the cursor on the short
// terminals, the status line's marks, the cursor), and on 26 rows with the cursor hidden that is
// the picture itself, cell for cell.  The moving terminals send fewer bytes.
TEST_F(TtyFrame, TerminalsThatMoveRowsShowWhatTheOthersShow) {
    struct Case {
        int rows;
        bool cursor_hidden;
    };
    const Case cases[] = {{24, false}, {25, false}, {26, false}, {26, true}};
    const uint8_t moves[] = {TTY_MOVE_REGION, TTY_MOVE_LINES, TTY_MOVE_REGION | TTY_MOVE_LINES};
    const uint16_t movers[] = {KEY_DOWN, KEY_UP, KEY_PGDN,  KEY_PGUP,      KEY_HOME,
                               KEY_END,  KEY_F3, KEY_ENTER, KEY_BACKSPACE, KEY_DEL};
    const uint16_t others[] = {KEY_LEFT, KEY_RIGHT, KEY_X, uint16_t(0x3062) /* b */};
    for (int seed = 0; seed < 3; seed++)
        for (const Case& c : cases) {
            std::mt19937 rng(uint32_t(seed * 131 + c.rows));
            auto pick = [&](size_t n) { return size_t(rng() % n); };
            std::vector<std::vector<uint16_t>> doc =
                random_document(rng, 30 + int(pick(60)), SOME_BLANK_LINES);
            std::vector<uint16_t> keys;
            for (int k = 0; k < 150; k++) {
                // Runs of a moving key (so that Down and Up reach the screen's edges), then a few
                // others.
                uint16_t key = movers[pick(std::size(movers))];
                for (size_t n = key == KEY_DOWN || key == KEY_UP ? 1 + pick(30) : 1; n--;)
                    keys.push_back(key);
                for (size_t n = pick(3); n--;) keys.push_back(others[pick(std::size(others))]);
            }
            Recorder plain = run_document(doc, keys, c.rows, c.cursor_hidden, 0, c.rows == 26);
            size_t plain_bytes = 0;
            for (const std::string& f : plain.frames) plain_bytes += f.size();
            for (uint8_t m : moves) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(c.rows) +
                             " rows" + (c.cursor_hidden ? ", cursor hidden" : "") + ", moves " +
                             std::to_string(m));
                Recorder moving = run_document(doc, keys, c.rows, c.cursor_hidden, m, false);
                ASSERT_EQ(moving.frames.size(), plain.frames.size());
                Terminal want(80, false, c.rows), got(80, false, c.rows);
                size_t bytes = 0;
                for (size_t f = 0; f < plain.frames.size(); f++) {
                    SCOPED_TRACE("frame " + std::to_string(f));
                    want.play(plain.frames[f]);
                    got.play(moving.frames[f]);
                    bytes += moving.frames[f].size();
                    for (int r = 0; r < c.rows; r++)
                        for (int col = 0; col < 80; col++) {
                            const Cell &a = got.cells[r][col], &b = want.cells[r][col];
                            ASSERT_TRUE(a.ch == b.ch && a.right_half == b.right_half &&
                                        a.inverse == b.inverse &&
                                        got.paper(r, col) == want.paper(r, col) &&
                                        (a.ch == U' ' || got.ink(r, col) == want.ink(r, col)))
                                << "row " << r << " column " << col << ": U+" << std::hex
                                << uint32_t(a.ch) << ", not U+" << uint32_t(b.ch);
                        }
                    ASSERT_EQ(got.cursor_visible, want.cursor_visible);
                    if (want.cursor_visible) {
                        ASSERT_EQ(got.row, want.row);
                        ASSERT_EQ(got.col, want.col);
                    }
                    ASSERT_EQ(got.top, 0);
                    ASSERT_EQ(got.bottom, c.rows - 1);
                    if (c.rows == 26 && c.cursor_hidden) {
                        ASSERT_TRUE(shows(got, plain.shown[f].rows, 26));
                    }
                }
                EXPECT_GT(got.rows_moved, 0);
                EXPECT_LT(bytes, plain_bytes);
            }
        }
}

// Where the rows move (Down on the bottom row, Enter, Backspace at a line's start, Down past the
// rows a short terminal shows), a terminal that can move rows gets the move, then only the row
// that came in, the status line's changes and the cursor: with a scroll region (set around the
// rows that move, LF at its bottom or RI at its top, set back) or with a delete and an insert of
// lines, in the text's background.  Numbered lines, which differ from their neighbours in a digit,
// move as well.
TEST_F(TtyFrame, RowsThatMoveAreMovedByTheTerminalAndOnlyTheRowThatCameInIsSent) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 30; n++) lines.push_back("line " + std::to_string(n));
    auto downs = [](int n, uint16_t then = 0) {
        std::vector<uint16_t> keys(size_t(n), KEY_DOWN);
        if (then) keys.push_back(then);
        return keys;
    };
    const char* text = "\x1b[48;5;17m";
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int rows;
        uint8_t moves;
        std::string want;  // the last key's frame
    } cases[] = {
        {"a scroll, in a scroll region", downs(25), 26, TTY_MOVE_REGION,
         std::string(text) + "\x1b[1;25r\x1b[25H\n\x1b[r\x1b[25H\x1b[38;5;231mline 26"
                             "\x1b[26;2H\x1b[38;5;215;48;5;238m6\x1b[25H"},
        {"a scroll, by lines", downs(25), 26, TTY_MOVE_LINES,
         std::string(text) + "\x1b[1H\x1b[M\x1b[25H\x1b[L\r\x1b[38;5;231mline 26"
                             "\x1b[26;2H\x1b[38;5;215;48;5;238m6\x1b[25H"},
        {"Enter at row 5, in a scroll region", downs(5, KEY_ENTER), 26, TTY_MOVE_REGION,
         std::string(text) +
             "\x1b[6;25r\x1b[6H\x1bM\x1b[r\x1b[26H\x1b[48;5;238m7\x1b[68GMOD\x1b[7H"},
        {"Enter at row 5, by lines", downs(5, KEY_ENTER), 26, TTY_MOVE_LINES,
         std::string(text) +
             "\x1b[25H\x1b[M\x1b[6H\x1b[L\x1b[26H\x1b[48;5;238m7\x1b[68GMOD\x1b[7H"},
        {"a join at row 6, in a scroll region", downs(6, KEY_BACKSPACE), 26, TTY_MOVE_REGION,
         std::string(text) +
             "\x1b[7;25r\x1b[25H\n\x1b[r\x1b[6;7H\x1b[38;5;231mline 7\x1b[25Hline 26"
             "\x1b[26H\x1b[38;5;215;48;5;238m6:7\x1b[68GMOD\x1b[6;7H"},
        {"a join at row 6, by lines", downs(6, KEY_BACKSPACE), 26, TTY_MOVE_LINES,
         std::string(text) + "\x1b[M\x1b[25H\x1b[L\x1b[6;7H\x1b[38;5;231mline 7\x1b[25Hline 26"
                             "\x1b[26H\x1b[38;5;215;48;5;238m6:7\x1b[68GMOD\x1b[6;7H"},
        {"24 rows: the rows shown move on", downs(23), 24, TTY_MOVE_REGION,
         std::string(text) + "\x1b[1;23r\x1b[23H\n\x1b[r\x1b[23H\x1b[38;5;231mline 24"
                             "\x1b[24;2H\x1b[38;5;215;48;5;238m4\x1b[79G\x1b[7m^\x1b[23H"},
        {"24 rows, by lines", downs(23), 24, TTY_MOVE_LINES,
         std::string(text) + "\x1b[1H\x1b[M\x1b[23H\x1b[L\r\x1b[38;5;231mline 24"
                             "\x1b[24;2H\x1b[38;5;215;48;5;238m4\x1b[79G\x1b[7m^\x1b[23H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> frames = run(lines, c.keys, c.rows, false, c.moves);
        ASSERT_EQ(frames.size(), c.keys.size() + 2);
        EXPECT_EQ(printable(frames[c.keys.size()]), printable(c.want));
    }
}

// The library's own scroll (avio_scrollthru: the shown rows copied a row up or down into the
// drawing page, as block moves, which take each line's mark along) and a new row drawn: the frame
// is the move and the new row, and the terminal shows the picture.
TEST_F(TtyFrame, TheLibrarysScrollOfTheShownRowsIsAMoveToo) {
    auto draw_row = [](uint8_t row, int line) {
        char text[81];
        std::snprintf(text, sizeof text, "%-80s", ("text of line " + std::to_string(line)).c_str());
        for (uint8_t c = 0; c < 80; c++) avio_put8(uint8_t(text[c]), c, row, 2);
    };
    struct Case {
        const char* what;
        uint8_t direction, row;  // avio_scrollthru's
        int top_after;           // the line in row 0 after the scroll
        uint8_t new_row;         // the row drawn after it
    } cases[] = {{"rows 1 to 24 up a row", 0, 25, 11, 24}, {"rows 0 to 23 down a row", 1, 0, 9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(avio_init(), 0);
        for (uint8_t r = 0; r < 25; r++) draw_row(r, 10 + r);
        avio_pageflip();
        ttyframe_start();
        ttyframe_forget(80, TTY_MOVE_REGION);
        Terminal t(80, false, 26);
        std::string out;
        ttyframe_next(26, true, true, &out);
        t.play(out);
        avio_scrollthru(c.direction, c.row);
        draw_row(c.new_row, c.top_after + c.new_row);
        avio_pageflip();
        out.clear();
        ttyframe_next(26, true, true, &out);
        t.play(out);
        EXPECT_EQ(t.rows_moved, 1) << "one scroll of the terminal";
        EXPECT_LT(out.size(), 60u) << printable(out);
        for (int r = 0; r < 25; r++) {
            std::string line = "text of line " + std::to_string(c.top_after + r);
            EXPECT_EQ(t.text(r, 0, 20), code_points(line + std::string(20 - line.size(), ' ')))
                << "row " << r;
        }
    }
}

}  // namespace
