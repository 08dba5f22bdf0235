// ZOLT - a full-screen editor for ASCII/JIS text files, built on AVIO.
//
// State (ZOLT.h): the text store, two 64 KiB byte planes of 16-bit cells, 120 cells a line, with
// its counters; the file buffer and name; the screen grid holding the 25 lines on screen; the
// cursor and the mode flags of the edit loop.  All of it is module-level and used directly.
//
// Drawing goes to the library's drawing page and shows at the edit loop's page flip.  Document
// text is drawn with plane mask 2, the status line and the logo with mask 4.
#include "ZOLT.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <strings.h>

// ---- state -------------------------------------------------------------------------------------

far_ptr<uint8_t> TMSB;           // high bytes of the store's cells
far_ptr<uint8_t> TLSB;           // low bytes of the store's cells
far_ptr<uint8_t> FBUF;           // 64 KiB for a file's bytes while read or written
uint16_t maxline;                // document lines
uint16_t storeptr;               // cells in use, from cell 0
uint16_t allocated_DOS_segment;  // the block of the three regions
NEAR_ARRAY(char, fname, 80);     // the file name, upper case; DOS reads it
uint8_t loss;                    // 1 once loading changed the document
uint8_t changed;                 // 1 once the document differs from the file as loaded or saved

uint8_t L[3000];  // grid low bytes, column by column: (c, r) at c * 25 + r
uint8_t H[3000];  // grid high bytes
uint16_t TopSCR;  // document line in screen row 0
uint8_t scrpos;   // 0 left window (columns 0..79), 1 right window (40..119)

uint8_t draw_plainly;  // tests: windows drawn cell by cell; paging, Enter and joins redraw

uint8_t x;         // cursor column in the grid
uint8_t cl;        // cursor row on screen
uint8_t repl;      // 0 insert, 1 replace
uint8_t hot;       // 1 after one ESC
uint8_t exceeds;   // 1 once a character was inserted in column 79
char strbuf[120];  // scratch text

uint8_t recovery_offered;  // an earlier run's copy of the document waits for RECOVER

// When this run's recovery copy is kept: after a pause in the typing, and while it goes on once
// the oldest change the copy lacks is a few seconds old, so that a kill loses at most those
// seconds.  The clock is read when the editor waits for a key, and every few keys when keys come
// without a wait (a paste, a script), not at every key.
enum : uint32_t {
    COPY_PAUSE_CS = 200,  // a pause: hundredths of a second without a key
    COPY_AGE_CS = 500,    // while typing: hundredths of a second since the first change not kept
    COPY_LOOK_KEYS = 16,  // keys that may change the text between two looks at the clock
    DAY_CS = 8640000      // hundredths of a second in a day, when the clock starts again
};
static uint8_t copy_stale;    // the document may differ from this run's copy
static uint32_t copy_keys;    // keys that may change the text since the clock was last read
static uint32_t stale_since;  // the time of day, in hundredths, of the first change not kept

uint8_t markers;          // markers set, 0..2
marker_record marker[2];  // marker 0 the older, marker 1 the newer
uint16_t jstring[40];     // the kana of a KANA command: count, then internal codes

enum : uint16_t {
    REGION_PARAGRAPHS = 0x1000,
    REGION_OFFSET = 0x0010  // indices 0..FFEFh are offsets 10h..FFFFh, then they wrap
};
enum : size_t { NAME_LIMIT = 14 };  // a name is taken when shorter than this
enum : uint8_t {
    DOS_GET_TIME = 0x2C,     // the time of day
    DOS_LEAVE_AS_KEY = 0xE2  // the machine's own: requests to leave come as KEY_LEAVE
};

// ---- cells -------------------------------------------------------------------------------------

static bool is_blank(uint16_t v) { return v == BLANK; }

// The screen column of grid column c in the window shown.
static uint8_t screen_column(int c) { return uint8_t(c - window_first()); }

// Draws grid cell v at screen column sx of row r.  A kana or kanji whose right half would fall
// past the window's last column is shown as a blank there, and a right half whose left half
// lies before the window's first column as well: the glyph cannot be cut in two, and drawing it
// whole would write into the next scan line's first cell.  Any other right half draws nothing;
// its left half's glyph covers it.
static void draw_cell(uint16_t v, uint8_t sx, uint8_t r) {
    if (v <= 0x00FF)
        avio_put8(uint8_t(v), sx, r, TEXT_MASK);
    else if (v != RIGHT_HALF && sx < WINDOW_COLUMNS - 1)
        avio_put16(uint16_t(v - CELL_BIAS), sx, r, TEXT_MASK);
    else if (v != RIGHT_HALF || sx == 0)
        avio_put8(' ', sx, r, TEXT_MASK);
}

// Clears what draw_cell draws for v, so that it can be drawn again.
static void clear_cell(uint16_t v, uint8_t sx, uint8_t r) {
    if (v > 0x00FF && v != RIGHT_HALF && sx < WINDOW_COLUMNS - 1)
        avio_clr16(sx, r);
    else
        avio_clr8(sx, r);
}

// Screen columns from .. to of row r drawn again from the grid, each as a redraw draws it.  A
// span that begins on a right half begins at its left half instead, so that the glyph is drawn
// whole (in screen column 0 the right half is a blank of its own).  All its cells are cleared
// before any is drawn: a right half is drawn by its left half, which its own clearing would undo.
static void draw_columns(uint8_t r, int from, int to) {
    int first = window_first();
    if (from > 0 && grid_cell(first + from, r) == RIGHT_HALF) from--;
    for (int s = from; s <= to; s++) clear_cell(grid_cell(first + s, r), uint8_t(s), r);
    for (int s = from; s <= to; s++) draw_cell(grid_cell(first + s, r), uint8_t(s), r);
}

void redraw_row(uint8_t r) { draw_columns(r, 0, WINDOW_COLUMNS - 1); }

// After row r moved sideways on screen by one or two cells, its cells at the window's edges
// drawn again from the grid, so that the screen shows what a redraw would.  A moved picture is
// wrong only there: what moves into column 79 may be a left half, which shows as a blank in the
// last column, not as half its glyph; a left half shown as a blank in column 79 may move in to
// column 77 or 78, where it is drawn whole; a move to the left leaves columns 78 and 79 holding
// what moved away, to be filled with what the grid now holds there.  Column 0 keeps its rule
// for a right half (a blank) the same way.
static void redraw_edges(uint8_t r) {
    draw_columns(r, 0, 0);
    draw_columns(r, WINDOW_COLUMNS - 3, WINDOW_COLUMNS - 1);
}

// ---- start-up ----------------------------------------------------------------------------------

// The three regions of the editor's DOS block at segment: the store's two planes, then FBUF.
void take_regions(uint16_t segment) {
    TMSB = MK_FP(segment, REGION_OFFSET);
    TLSB = MK_FP(uint16_t(segment + REGION_PARAGRAPHS), REGION_OFFSET);
    FBUF = MK_FP(uint16_t(segment + 2 * REGION_PARAGRAPHS), REGION_OFFSET);
    jis_new_store();
}

static void blank_store(void) {
    for (uint32_t i = 0; i <= LAST_CELL; i++) set_store_cell(i, BLANK);
}

// ---- the command line --------------------------------------------------------------------------

static const char USAGE[] =
    "Usage: zolt [--encoding=NAME] [--line-end=crlf|lf] [--] [FILE]\n"
    "       zolt --help\n"
    "       zolt --version\n"
    "zolt - full-screen editor for Japanese text files\n"
    "\n"
    "Edits FILE, a text file of ASCII and JIS X 0208 (kana, kanji, symbols), its\n"
    "name at most 13 characters long; without FILE an empty NONAME.TXT.  A JIS file,\n"
    "UTF-8, EUC-JP or Shift_JIS, with CR LF or LF lines, is saved as it came; the\n"
    "status line names a file that is not JIS (UTF-8 LF, ...).  A document named\n"
    "--help or --version is opened as ./--help or ./--version.\n"
    "\n"
    "In the editor F1 shows the keys and commands (PgDn: the second page).  Type\n"
    "text, a space and FIND, then F4, to find text; F7 or Ctrl+F finds it again.\n"
    "Romaji, a space and KANA, then F4, give kana: Hepburn or Kunrei (shi, si),\n"
    "kitte, xa or la for a small kana, - for the long mark, xn for n alone (hoxnya).\n"
    "COPY, CUT and PASTE (each run with F4) keep, delete and put in the text\n"
    "between the two markers that M sets; COPY and CUT put it on the clipboard\n"
    "too (the desktop's, or the terminal's through OSC 52 where it allows that).\n"
    "F5 or Ctrl+Z undoes a change of the text, back to the file as loaded; F6 or\n"
    "Ctrl+Y redoes it.  The history keeps about 17,000 lines of changes (4 MiB).\n"
    "Changes not saved are kept in a recovery copy in ~/.local/state/avio (also\n"
    "when the run is killed, hung up or its window closed); the next run on the\n"
    "file shows RECOVER, and RECOVER then F4 loads the copy.\n"
    "Type a reading in romaji or kana and YOMI (mizu YOMI), or an English word and\n"
    "IMI (water IMI), then F4, to list the kanji of that reading or meaning.\n"
    "Romaji or kana, a space and WORD, then F4, give the reading's word from\n"
    "SKK's dictionary (nihongo WORD: the word for nihongo; apt install skkdic);\n"
    "F4 again at once gives the next one.  AVIO_SKK_DICT names another file.\n"
    "\n"
    "Options:\n"
    "  --encoding=NAME   read and write FILE as NAME: jis, iso-2022-jp, utf-8,\n"
    "                    euc-jp or shift_jis, where its content says otherwise\n"
    "  --line-end=crlf|lf  end the lines of the saved file so (a new document:\n"
    "                    JIS with CR LF unless told)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual page: man zolt\n";

// Writes text to standard output for --help and --version: 0, or 1 when it could not be
// written (a full disk behind a redirection), so that a lost text is not reported as shown.
static int tell(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The encoding named by --encoding=NAME (any case), or ENCODING_GUESS for a name it does not know.
static uint8_t encoding_named(const char* name) {
    static const struct {
        const char* name;
        uint8_t encoding;
    } names[] = {
        {"jis", ENCODING_JIS},        {"iso-2022-jp", ENCODING_ISO2022}, {"utf-8", ENCODING_UTF8},
        {"utf8", ENCODING_UTF8},      {"euc-jp", ENCODING_EUC},          {"eucjp", ENCODING_EUC},
        {"shift_jis", ENCODING_SJIS}, {"shift-jis", ENCODING_SJIS},      {"sjis", ENCODING_SJIS},
        {"cp932", ENCODING_SJIS},
    };
    for (const auto& n : names)
        if (!strcasecmp(name, n.name)) return n.encoding;
    return ENCODING_GUESS;
}

// Takes the options before the file's name (--encoding=NAME, --line-end=crlf|lf, "--" ending
// them); *first receives the first argument after them.  False after saying what is wrong.
static bool take_options(int argc, char* argv[], int* first) {
    int a = 1;
    for (; a < argc && !std::strncmp(argv[a], "--", 2); a++) {
        const char* arg = argv[a];
        if (!std::strcmp(arg, "--")) {
            a++;
            break;
        }
        if (!std::strncmp(arg, "--encoding=", 11)) {
            forced_encoding = encoding_named(arg + 11);
            if (forced_encoding != ENCODING_GUESS) continue;
            std::fprintf(stderr,
                         "zolt: --encoding=%s: not one of jis, iso-2022-jp, utf-8, "
                         "euc-jp, shift_jis\n",
                         arg + 11);
            return false;
        }
        if (!std::strncmp(arg, "--line-end=", 11)) {
            if (!strcasecmp(arg + 11, "crlf"))
                forced_crlf = 1;
            else if (!strcasecmp(arg + 11, "lf"))
                forced_crlf = 0;
            else {
                std::fprintf(stderr, "zolt: --line-end=%s: not crlf or lf\n", arg + 11);
                return false;
            }
            continue;
        }
        break;  // any other word beginning with -- is the file's name, as it always was
    }
    *first = a;
    return true;
}

int main(int argc, char* argv[]) {
    // Answered before the library starts the machine, whose first use of the screen would open a
    // window or take the terminal.  Only the exact single arguments: any other stays a file name.
    if (argc == 2 && !std::strcmp(argv[1], "--help")) return tell(USAGE);
    if (argc == 2 && !std::strcmp(argv[1], "--version"))
        return tell("zolt " AVIO_TOOLSET_VERSION "\n");
    int first;
    if (!take_options(argc, argv, &first)) {
        std::fputs("Try 'zolt --help'.\n", stderr);
        return 2;
    }
    const int files = argc - first;
    if (avio_init()) return 0;
    if (dosalloc(DOS_BLOCK_PARAGRAPHS, &allocated_DOS_segment)) {
        avio_exit();
        return 0;
    }
    // The library releases the block at shut-down, so a normal run ends with status 0 and the
    // memory is given back, rather than reporting the failed release of a block never named.
    avio_dosmemseg = allocated_DOS_segment;
    take_regions(allocated_DOS_segment);

    if (files == 0)
        std::strcpy(fname, "noname.txt");
    else if (files == 1 && std::strlen(argv[first]) < NAME_LIMIT)
        std::strcpy(fname, argv[first]);

    text_new();
    if (files == 0 || !load_jis()) {
        blank_store();
        maxline = 0;
        storeptr = 0;
    }
    for (char* c = fname; *c; c++) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    // A hang-up, a kill or a closed window comes as a key, so that the text can be kept first.
    union REGS r = {};
    r.h.ah = DOS_LEAVE_AS_KEY;
    r.h.al = 1;
    int86(0x21, &r, &r);
    recovery_offered = recovery_waiting();

    init();
    introscr();
    edit();
    // Left unchanged, the text is the file's: this run's copy has nothing more to keep.
    if (!changed) drop_recovery();
    return avio_exit();
}

// ---- the screen grid ---------------------------------------------------------------------------

// The screen's lines as the store holds them, line after line, one plane each: the 25 lines are
// one stretch of the store, which goes between it and near data in one move a plane, and the
// grid's cells are put in and taken out of line order here.
NEAR_ARRAY(uint8_t, screen_msb, SCREEN_ROWS* LINE_CELLS);
NEAR_ARRAY(uint8_t, screen_lsb, SCREEN_ROWS* LINE_CELLS);

// Copies the grid into the store, row by row, stopping where the cells in use end.
void grid_to_store(void) {
    const uint32_t first = uint32_t(TopSCR) * LINE_CELLS;
    if (first >= storeptr) return;
    const uint32_t n = std::min(uint32_t(storeptr) - first, uint32_t(SCREEN_ROWS * LINE_CELLS));
    // Every row whole, without a test a cell, where the cells in use reach past the screen.
    if (n == SCREEN_ROWS * LINE_CELLS) {
        for (uint32_t c = 0; c < LINE_CELLS; c++)
            for (uint32_t r = 0; r < SCREEN_ROWS; r++) {
                screen_msb[r * LINE_CELLS + c] = H[c * SCREEN_ROWS + r];
                screen_lsb[r * LINE_CELLS + c] = L[c * SCREEN_ROWS + r];
            }
    } else {
        for (uint32_t i = 0, r = 0; i < n; r++)
            for (uint32_t c = 0; c < LINE_CELLS && i < n; c++, i++) {
                screen_msb[i] = H[c * SCREEN_ROWS + r];
                screen_lsb[i] = L[c * SCREEN_ROWS + r];
            }
    }
    far_addr msb = pc_far(screen_msb), lsb = pc_far(screen_lsb);
    movedata(msb.seg, msb.off, FP_SEG(TMSB), uint16_t(FP_OFF(TMSB) + first), n);
    movedata(lsb.seg, lsb.off, FP_SEG(TLSB), uint16_t(FP_OFF(TLSB) + first), n);
}

// Copies the store into the grid from line TopSCR, stopping where the cells in use end.  The
// grid cells after that point are made blank rather than left as they were: what they held
// belongs to other lines, and would show at the end of the document and be saved if typed over.
static void store_to_grid(void) {
    const uint32_t first = uint32_t(TopSCR) * LINE_CELLS;
    far_addr msb = pc_far(screen_msb), lsb = pc_far(screen_lsb);
    movedata(FP_SEG(TMSB), uint16_t(FP_OFF(TMSB) + first), msb.seg, msb.off,
             SCREEN_ROWS * LINE_CELLS);
    movedata(FP_SEG(TLSB), uint16_t(FP_OFF(TLSB) + first), lsb.seg, lsb.off,
             SCREEN_ROWS * LINE_CELLS);
    // The cells taken as they are, then those past the cells in use made blank.
    for (uint32_t c = 0; c < LINE_CELLS; c++)
        for (uint32_t r = 0; r < SCREEN_ROWS; r++) {
            H[c * SCREEN_ROWS + r] = screen_msb[r * LINE_CELLS + c];
            L[c * SCREEN_ROWS + r] = screen_lsb[r * LINE_CELLS + c];
        }
    for (uint32_t i = storeptr > first ? storeptr - first : 0; i < SCREEN_ROWS * LINE_CELLS; i++) {
        const uint32_t r = i / LINE_CELLS, c = i % LINE_CELLS;
        H[c * SCREEN_ROWS + r] = uint8_t(BLANK >> 8);
        L[c * SCREEN_ROWS + r] = uint8_t(BLANK & 0xFF);
    }
}

// Writes the grid back (unless skip), moves TopSCR count lines towards the start (direction 0)
// or the end, or to the first or last page (count 0), never past line maxline - 25, and loads the
// grid from there.  With an empty store nothing changes.  Draws nothing.
void paging(uint8_t direction, uint8_t count, uint8_t skip) {
    if (!skip) {
        if (storeptr == 0) return;
        grid_to_store();
    }
    uint16_t last_top = maxline >= SCREEN_ROWS ? uint16_t(maxline - SCREEN_ROWS) : 0;
    if (count) {
        if (!direction)
            TopSCR = TopSCR >= count ? uint16_t(TopSCR - count) : 0;
        else
            TopSCR = TopSCR + count + SCREEN_ROWS <= maxline ? uint16_t(TopSCR + count) : last_top;
    } else if (!direction) {
        TopSCR = 0;
    } else if (maxline >= SCREEN_ROWS) {
        TopSCR = last_top;
    }
    if (storeptr == 0) return;
    store_to_grid();
}

// A blank grid, the document's first 25 lines in it, the left window drawn.
void init(void) {
    for (int c = 0; c < LINE_CELLS; c++)
        for (int r = 0; r < SCREEN_ROWS; r++) put_grid_cell(c, r, BLANK);
    paging(0, SCREEN_ROWS, 1);
    scrpos = 1;
    flip();
}

// Row r of the window shown, every cell drawn over what the screen shows as draw_cell draws it,
// in one call of the library's, which sets the map mask once for the row: the grid's cells are
// the glyph words it takes, but for the cells at the window's edges that show a blank.
static void draw_row(uint8_t r) {
    uint16_t cells[WINDOW_COLUMNS];
    const int first = window_first();
    for (int s = 0; s < WINDOW_COLUMNS; s++) cells[s] = grid_cell(first + s, r);
    if (cells[0] == RIGHT_HALF) cells[0] = ' ';
    uint16_t& last = cells[WINDOW_COLUMNS - 1];
    if (last > 0x00FF && last != RIGHT_HALF) last = ' ';
    avio_putcells(cells, WINDOW_COLUMNS, 0, r, TEXT_MASK);
}

// Shows the other window: every cell of it drawn over what the screen shows.
void flip(void) {
    scrpos = uint8_t(1 - scrpos);
    if (avio_nodraw) return;  // a test harness turned drawing off: not a cell would be drawn
    for (uint8_t r = 0; r < SCREEN_ROWS; r++) {
        if (!draw_plainly) {
            draw_row(r);
            continue;
        }
        for (int s = 0; s < WINDOW_COLUMNS; s++)
            draw_cell(grid_cell(window_first() + s, r), uint8_t(s), r);
    }
}

// The current window drawn again.
void redraw(void) {
    scrpos = uint8_t(1 - scrpos);
    flip();
}

// The grid before a key that may move or change its rows, to see which rows of the window the
// screen still shows (show_grid); a cell of room either side, so that a row compared with the one
// above or below it never reads outside the copy, whatever the column.
static uint8_t kept_L_room[sizeof L + 2], kept_H_room[sizeof H + 2];
static uint8_t* const kept_L = kept_L_room + 1;
static uint8_t* const kept_H = kept_H_room + 1;
static void keep_grid(void) {
    std::memcpy(kept_L, L, sizeof L);
    std::memcpy(kept_H, H, sizeof H);
}

// The window shown again after a key that changed the grid from what keep_grid kept, in the same
// window, as a redraw would show it, but drawing only what it must.  Where the key moved rows by
// one (shift 1: rows from .. 23 down into rows from + 1 .. 24, as Enter and Up on the top row move
// them; -1: rows from + 1 .. 24 up into rows from .. 23, as a join and Down on the bottom row
// do), they move in display memory with the picture they show; then every row whose cells are
// not the ones its picture shows is drawn.  A redraw draws every cell from the cell alone, over
// the same cell's picture, but leaves a right half after anything but a left half showing what
// its cell showed before: so a moved row must hold what the row it comes from held, cell for
// cell, and no such right half, or else the whole window is drawn.  A row that did not move and
// holds what it held keeps its picture either way.  was_first is the grid column the screen's
// first column showed (the other window's after F3): a row is compared with the cells it showed.
// Drawn plainly, the whole window is drawn.
static void show_grid(int shift, int from, int was_first) {
    if (draw_plainly) {
        redraw();
        return;
    }
    const int first = window_first();
    const int lo = shift > 0 ? from + 1 : from;  // the moved rows: lo .. hi - 1
    const int hi = shift > 0 ? SCREEN_ROWS : shift < 0 ? SCREEN_ROWS - 1 : lo;
    // Per row, any bit that differs; the grid lies column by column, so each column's rows are
    // compared side by side.
    //
    // A left half followed by anything but a right half (a wide character cut off by the end of
    // the cells in use) is drawn whole by a redraw and then overdrawn by the cell after it, but a
    // cursor put back over it (edit) leaves its whole glyph: the picture of such a row may not be
    // what a redraw gives, so the row is drawn, moved or not.
    //
    // The loops run over all 25 rows without a branch, the moved rows picked by a mask, so that
    // the compiler does each column's rows side by side.
    uint8_t differ[SCREEN_ROWS] = {}, moved[SCREEN_ROWS] = {}, broken[SCREEN_ROWS] = {},
            lone[SCREEN_ROWS] = {}, is_moved[SCREEN_ROWS];
    for (int r = 0; r < SCREEN_ROWS; r++) is_moved[r] = r >= lo && r < hi ? 0xFF : 0;
    for (int c = first; c < first + WINDOW_COLUMNS; c++) {
        const int at = c * SCREEN_ROWS, was = (c - first + was_first) * SCREEN_ROWS;
        const uint8_t *l = L + at, *h = H + at, *kl = kept_L + was - shift,
                      *kh = kept_H + was - shift;
        for (int r = 0; r < SCREEN_ROWS; r++) {
            differ[r] |= uint8_t((l[r] ^ kept_L[was + r]) | (h[r] ^ kept_H[was + r]));
            moved[r] |= uint8_t(((l[r] ^ kl[r]) | (h[r] ^ kh[r])) & is_moved[r]);
        }
        if (c == first) continue;
        // A right half (FFFFh) whose cell before is a one-cell character (high byte 0) or another
        // right half, and a left half (neither) whose cell after is no right half.  In the last
        // column a left half shows as a blank.
        const uint8_t *pl = l - SCREEN_ROWS, *ph = h - SCREEN_ROWS;
        for (int r = 0; r < SCREEN_ROWS; r++) {
            const uint8_t right = uint8_t((h[r] & l[r]) == 0xFF);
            const uint8_t after_left = uint8_t((ph[r] != 0) & ((ph[r] & pl[r]) != 0xFF));
            broken[r] |= uint8_t(right & (after_left ^ 1) & is_moved[r]);
            lone[r] |= uint8_t((right ^ 1) & after_left);
        }
    }
    for (int r = lo; r < hi; r++)
        if (moved[r] || broken[r]) {
            redraw();
            return;
        }
    if (shift) avio_scrollrows(uint8_t(shift > 0), uint8_t(from));
    for (int r = 0; r < SCREEN_ROWS; r++)
        if (lone[r] || ((r < lo || r >= hi) && differ[r])) draw_row(uint8_t(r));
}

// paging(direction, count, 0) and the window shown again, as a redraw would show it.  Where the
// lines moved by one row the rows that stay on screen keep their picture, moved in display memory
// with the page's other rows, and only the row that comes in is drawn; a row that shows the same
// cells as before is not drawn again (show_grid).  The picture is the same either way: a scroll in
// a long document costs about 9 µs so, against some 17 µs for paging and a redraw and 70 µs for
// paging and a redraw cell by cell (keys_bench).
static void page_lines(uint8_t direction, uint8_t count) {
    keep_grid();
    const uint16_t top = TopSCR;
    paging(direction, count, 0);
    const int lines = int(TopSCR) - int(top);
    show_grid(lines == 1 ? -1 : lines == -1 ? 1 : 0, 0, window_first());
}

// ---- line editing ------------------------------------------------------------------------------

// Lines that the store's lines below the screen moved down (Lins) or up (Ldel, negative) since the
// undo history last looked: the step of a key that adds or takes away a line on screen is found
// from it.
static int below_moved;

// n rows of the grid from row `from` to row `to`, where the two may overlap, marking the document
// changed as set_grid_cell does when a cell takes another value.  The rows lie together within
// each column, so that they move as one run of each column's bytes rather than a cell at a time.
static void move_rows(int to, int from, int n) {
    if (n <= 0) return;
    for (int g = 0; g < LINE_CELLS * SCREEN_ROWS && !changed; g += SCREEN_ROWS)
        if (std::memcmp(H + g + to, H + g + from, size_t(n)) != 0 ||
            std::memcmp(L + g + to, L + g + from, size_t(n)) != 0)
            changed = 1;
    for (int g = 0; g < LINE_CELLS * SCREEN_ROWS; g += SCREEN_ROWS) {
        std::memmove(H + g + to, H + g + from, size_t(n));
        std::memmove(L + g + to, L + g + from, size_t(n));
    }
}
static void blank_row(int r) {
    for (int c = 0; c < LINE_CELLS; c++) set_grid_cell(c, r, BLANK);
}
static void copy_store_line(uint32_t to, uint32_t from) {
    for (uint32_t c = 0; c < LINE_CELLS; c++)
        set_store_cell(to * LINE_CELLS + c, store_cell(from * LINE_CELLS + c));
}
// n store lines from line `from` to line `to`, where the two may overlap: one move of each plane,
// as the machine's memmove takes it, where a cell at a time cost a hundred times as much.  The
// offsets count in 16 bits, as the store's indices do.
static void move_store_lines(uint32_t to, uint32_t from, uint32_t n) {
    const uint16_t t = uint16_t(to * LINE_CELLS), f = uint16_t(from * LINE_CELLS);
    const size_t bytes = size_t(n) * LINE_CELLS;
    _fmemmove(TMSB + t, TMSB + f, bytes);
    _fmemmove(TLSB + t, TLSB + f, bytes);
}

// The last column of grid row r that is not blank; -1 when the row is all blank.
int last_text(int r) {
    int last = LAST_COLUMN;
    while (last >= 0 && is_blank(grid_cell(last, r))) last--;
    return last;
}

// The counters grow to cover grid row r up to its last character, as for typing there (an
// all-blank row needs nothing).  Every operation that writes text into a cell, or moves text into
// it, covers that cell: the write-back stops at storeptr, and text behind it would be gone at the
// next paging or save.
void cover_text(int r) {
    int last = last_text(r);
    if (last < 0) return;
    uint32_t line = uint32_t(TopSCR) + uint32_t(r);
    uint32_t p = line * LINE_CELLS + uint32_t(last);
    if (p >= storeptr) storeptr = uint16_t(p + 1);
    if (line >= maxline) maxline = uint16_t(line + 1);
}

// Types ch at the cursor: in insert mode the row from the cursor moves one cell right (refused,
// returning 0, when its last cell is not blank); in replace mode the cursor cell is overwritten,
// and in insert mode so is a blank cell in column 119.  The counters grow to cover the typed
// position, and in insert mode the text the row's shift moved on as well.  Returns 1 when typed.
uint8_t ins(uint8_t ch) {
    // In column 119 nothing can move on to make room: in insert mode a character there makes the
    // row full, and the key is refused as in a full row rather than written over it.
    if (!repl && x == LAST_COLUMN && !is_blank(grid_cell(x, cl))) return 0;
    uint32_t p = (uint32_t(TopSCR) + cl) * LINE_CELLS + x;
    if (p >= storeptr) storeptr = uint16_t(p + 1);
    if (uint32_t(TopSCR) + cl >= maxline) maxline = uint16_t(TopSCR + cl + 1);
    bool shifted = false;
    if (!repl && x != LAST_COLUMN) {
        if (x == LEFT_WINDOW_LAST) {
            exceeds = 1;
            if (scrpos == 0) flip();
        }
        if (!is_blank(grid_cell(LAST_COLUMN, cl))) return 0;
        for (int k = LAST_COLUMN; k > x; k--) set_grid_cell(k, cl, grid_cell(k - 1, cl));
        avio_SLR(cl, screen_column(x), 1);
        shifted = true;
    } else if (grid_cell(x, cl) > 0x00FF && x < LAST_COLUMN) {
        // Typing over a kana's or kanji's left half leaves its right half alone in the cell
        // after: it becomes a blank, on screen too, so that no half character remains.
        set_grid_cell(x + 1, cl, BLANK);
        if (screen_column(x) < WINDOW_COLUMNS - 1) avio_clr8(uint8_t(screen_column(x) + 1), cl);
    }
    uint8_t sx = screen_column(x);
    avio_clr8(sx, cl);
    set_grid_cell(x, cl, ch);
    avio_put8(ch, sx, cl, TEXT_MASK);
    if (shifted) {
        // The row's last character moved one cell on, maybe past storeptr.
        cover_text(cl);
        redraw_edges(cl);
    }
    if (x < LAST_COLUMN) x++;
    return 1;
}

// Joins grid row cl + 1 onto row cl at the cursor, whose cells from there on are blank.  What
// does not fit stays in row cl + 1, moved to its start; when all of it fits, the rows below move
// up and the store's first line below the screen fills row 24.  Shows the window again as a
// redraw would: the rows below that moved up move on screen too, and only the changed rows are
// drawn.
void Lshorten(void) {
    keep_grid();
    int r = cl, a = x, m = LINE_CELLS - a;
    // A kana or kanji across the cut would end up in two rows: the cut moves one cell earlier.
    if (m < LINE_CELLS && grid_cell(m - 1, r + 1) != RIGHT_HALF && grid_cell(m - 1, r + 1) > 0x00FF)
        m--;
    for (int c = 0; c < m; c++) set_grid_cell(a + c, r, grid_cell(c, r + 1));
    bool rest = false;
    for (int c = m; c < LINE_CELLS; c++) rest = rest || !is_blank(grid_cell(c, r + 1));
    if (rest) {
        for (int c = m; c < LINE_CELLS; c++) set_grid_cell(c - m, r + 1, grid_cell(c, r + 1));
        for (int c = LINE_CELLS - m; c < LINE_CELLS; c++) set_grid_cell(c, r + 1, BLANK);
    } else {
        move_rows(r + 1, r + 2, SCREEN_ROWS - 2 - r);
        Ldel();
    }
    show_grid(rest ? 0 : -1, r + 1, window_first());
}

// Backspace in column 0: the cursor's row joins the end of the row above, unless that row is full
// or the cursor is in row 0.
void backspace_up(void) {
    if (cl == 0) return;
    cl--;
    if (!is_blank(grid_cell(LAST_COLUMN, cl))) {
        cl++;
        return;
    }
    x = uint8_t(last_text(cl) + 1);
    Lshorten();
}

// The store makes room for one more line directly below the screen and takes the grid's row 24
// there.  Refused, changing nothing, when the document has 540 lines already.
void Lins(void) {
    if (maxline + 1 > MAX_LINES) return;
    below_moved++;
    maxline++;
    storeptr = uint16_t(storeptr + LINE_CELLS);
    uint32_t below = uint32_t(TopSCR) + SCREEN_ROWS;
    if (maxline - 1u > below) move_store_lines(below + 1, below, maxline - 1u - below);
    for (int c = 0; c < LINE_CELLS; c++)
        set_store_cell(below * LINE_CELLS + uint32_t(c), grid_cell(c, SCREEN_ROWS - 1));
}

// The store's first line below the screen fills the grid's row 24, and the lines after it move up
// one.  The vacated store line is made blank, so no text reappears past the document.
//
// The document loses a line only when the row the join took off the screen was one of its lines
// (a join with the blank row after the document's end removes none), so the counters never wrap
// below 0 and the last line is never left out of a save.  storeptr then covers every cell of the
// document's lines: a join moves text to the right within a line, and counting only the cells
// before the old end would leave that text out of the next write-back.
void Ldel(void) {
    below_moved--;
    uint32_t below = uint32_t(TopSCR) + SCREEN_ROWS;
    uint32_t old_lines = maxline;
    for (int c = 0; c < LINE_CELLS; c++)
        set_grid_cell(c, SCREEN_ROWS - 1, store_cell(below * LINE_CELLS + uint32_t(c)));
    if (old_lines > below + 1) move_store_lines(below, below + 1, old_lines - below - 1);
    if (uint32_t(TopSCR) + cl + 1 < old_lines) {
        maxline--;
        for (uint32_t c = 0; c < LINE_CELLS; c++)
            set_store_cell((old_lines - 1) * LINE_CELLS + c, BLANK);
    }
    storeptr = uint16_t(maxline * LINE_CELLS);
}

// The n cells before the cursor taken out of its row (the rest of the row moves left, blanks at
// its end), and the cursor on the cell before them, as a command word leaves it.
static void take_out_before_cursor(int n) {
    for (int c = x; c < LINE_CELLS; c++) set_grid_cell(c - n, cl, grid_cell(c, cl));
    for (int c = LINE_CELLS - n; c < LINE_CELLS; c++) set_grid_cell(c, cl, BLANK);
    x = uint8_t(x > n ? x - n - 1 : 0);
}

// Takes the word before the cursor (at most 59 one-cell characters) out of the row into strbuf
// and puts the cursor on the cell before it.  Returns the word's length.
//
// Going left from the cursor, the word ends at a blank, a kana or kanji, a control cell (00h..1Fh,
// 7Fh) or the row's start.  A control cell ends it as a space does: the commands read the word as
// a C string, so a NUL inside it would cut it short (ka, NUL, ki as the romaji ka; SAVE, NUL, x as
// SAVE), and what the screen shows as two words, a NUL drawn blank between them, is two words.
uint8_t backparse(void) {
    if (x == 0) return 0;
    int n = 0;
    for (int c = x - 1; c >= 0 && n < 59; c--, n++) {
        uint16_t v = grid_cell(c, cl);
        if (v > 0x00FF || v == BLANK || v < 0x20 || v == 0x7F) break;
    }
    for (int i = 0; i < n; i++) strbuf[i] = char(grid_cell(x - n + i, cl));
    strbuf[n] = 0;
    take_out_before_cursor(n);
    return uint8_t(n);
}

// ---- embedded commands -------------------------------------------------------------------------
//
// A command is a word typed before the cursor, run with F4: the word before it comes out of the
// row whether or not it names a command.  NAME and KANA take the word before the command too.

enum : uint16_t { KANJI_PER_ROW = 40, KANA_WORD_LIMIT = 59 };

// After a command, the cursor goes where the command word began.
static void cursor_step(void) {
    if (x != 0) x++;
}

static void command_marker(void) {
    if (markers < 2) {
        marker[markers] = {x, uint16_t(TopSCR + cl)};
        markers++;
    } else {
        marker[0] = marker[1];
        marker[1] = {x, uint16_t(TopSCR + cl)};
    }
    cursor_step();
}

static void command_name(void) {
    if (!backparse()) return;
    redraw();
    if (std::strlen(strbuf) < NAME_LIMIT) std::strcpy(fname, strbuf);
    for (char* c = fname; *c; c++) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    save_jis();
    cursor_step();
}

// Converts the romaji before the command into kana, written from the column where the romaji
// began.  The romaji and the command word are out of the row by then, and the space typed between
// them stands where the romaji began: the kana take that space and the blank cells at the row's
// end, and the text after the space keeps every one of its characters, its own spaces included,
// moving right as a whole as far as the kana need.  A word longer than its romaji (a for あ, kya
// for きゃ) would otherwise eat what comes after it.
//
// The conversion goes in whole or not at all: romaji is never lost unconverted.  When it yields
// more kana than jstring holds, or the row has no room for them, the command is refused: the
// romaji goes back into the row exactly as it stood, with the cursor, and only the command word
// is gone, as after a word that names no command.  Romaji that kanatransl cannot convert is
// removed with the command word, as it always was.
static void command_kana(void) {
    uint16_t before[LINE_CELLS];  // the row and the cursor before the romaji was taken out
    for (int c = 0; c < LINE_CELLS; c++) before[c] = grid_cell(c, cl);
    uint8_t x_before = x;
    uint8_t n = backparse();
    if (!n) return;
    // Where the romaji began, taken before the cursor step could confuse a word that began in
    // column 0 with one whose space before it is column 0.
    int start = x_before - n;
    uint16_t converted[KANA_WORD_LIMIT + 1];  // kanatransl needs the word's length + 1 words
    if (kanatransl(strbuf, converted) || converted[0] == 0) {
        redraw();  // the romaji is gone from the row: the screen must not keep showing it
        return;
    }
    int count = converted[0] - 1;
    int capacity = int(sizeof jstring / sizeof jstring[0]) - 1;
    int width = 2 * count;
    // The space of the command, when it is one (a word may also end at a control cell, which is
    // text and moves on with the rest), then the text after it up to the row's last character.
    int space = is_blank(grid_cell(start, cl)) ? 1 : 0;
    int from = start + space, last = last_text(cl);
    int room = last < from ? LINE_CELLS - start : space + (LAST_COLUMN - last);
    if (count > capacity || width > room) {
        // The row is as command() drew it once the command word was gone: nothing to draw.
        // jstring keeps the last conversion that was put in.
        for (int c = 0; c < LINE_CELLS; c++) set_grid_cell(c, cl, before[c]);
        x = x_before;
        return;
    }
    if (last >= from) {  // the text from `from` to last moves on by what the space cannot hold
        int shift = width - space;
        for (int c = last; c >= from; c--) set_grid_cell(c + shift, cl, grid_cell(c, cl));
        for (int c = from; c < from + shift; c++) set_grid_cell(c, cl, BLANK);
    }
    x = uint8_t(start);
    jstring[0] = uint16_t(count + 1);
    for (int i = 1; i <= count; i++) jstring[i] = uint16_t(converted[i] + CELL_BIAS);
    for (int i = 0; i < count; i++) {
        set_grid_cell(x + 2 * i, cl, jstring[i + 1]);
        set_grid_cell(x + 2 * i + 1, cl, RIGHT_HALF);
    }
    cover_text(cl);
    redraw();
}

// A word of the command's outcome, in the save field, where SAVE shows; it stays until the next
// key, as SAVE does.
static void status_word(const char* word) { avio_prstat(word, STATUS_SAVED, STATUS_MASK); }

// Opens a blank row below row cl, as Enter does, taking the bottom row into the store.
static void open_row(void) {
    Lins();
    move_rows(cl + 2, cl + 1, SCREEN_ROWS - 2 - cl);
    blank_row(cl + 1);
}

// Lists `found` kanji (internal codes), 40 to a row in the order given, in new rows opened below
// the command: the row below keeps its text.  A listing that finds nothing adds no row and says
// NONE.  A listing that would reach past the bottom row scrolls the screen up first; it is refused
// with NOROOM when it cannot (the document's end is on screen, or the listing is taller than the
// screen) or when the document cannot take the rows (540 lines), so no row is ever lost.  Returns
// 1 when the kanji are listed.
static uint8_t list_kanji(const uint16_t* codes, int found) {
    // Said rather than left blank: a listing of nothing looked the same as a word that names no
    // command, and a refused one the same as both.
    if (found == 0) {
        status_word("NONE");
        return 0;
    }
    int rows = 1 + found / KANJI_PER_ROW;  // a full last row opens one more, as the listing does
    if (rows > SCREEN_ROWS - 1 || maxline + rows > MAX_LINES) {
        status_word("NOROOM");
        return 0;
    }
    if (cl + rows > SCREEN_ROWS - 1) {
        int d = cl + rows - (SCREEN_ROWS - 1);
        if (TopSCR + d + SCREEN_ROWS > maxline) {
            status_word("NOROOM");
            return 0;
        }
        paging(1, uint8_t(d), 0);
        cl = uint8_t(cl - d);
    }
    open_row();
    cl++;
    int c = 0;
    for (int i = 0; i < found; i++) {
        set_grid_cell(c, cl, uint16_t(codes[i] + CELL_BIAS));
        set_grid_cell(c + 1, cl, RIGHT_HALF);
        c += 2;
        if (c == 2 * KANJI_PER_ROW) {
            cover_text(cl);
            open_row();
            c = 0;
            cl++;
        }
    }
    for (int k = c; k < 2 * KANJI_PER_ROW; k++) set_grid_cell(k, cl, BLANK);
    cover_text(cl);
    redraw();
    return 1;
}

// Lists the jōyō kanji of grade g with s strokes in joyo order (the tables' end markers, which
// the loop reaches, never match a grade and a stroke count).
static void command_kanji(int grade, int strokes) {
    static uint16_t listed[AVIO_JOYO_COUNT + 1];
    int found = 0;
    for (int i = 0; i <= AVIO_JOYO_COUNT; i++)
        if (joyostroke[i] == strokes && joyograde[i] == grade) listed[found++] = uint16_t(i);
    list_kanji(listed, found);
}

// The listing's word: K or k, a grade digit, '-', two stroke digits.
static bool kanji_pattern(const char* w, int* grade, int* strokes) {
    if (std::strlen(w) != 5 || (w[0] != 'K' && w[0] != 'k') || w[2] != '-') return false;
    if (!std::isdigit(static_cast<unsigned char>(w[1])) ||
        !std::isdigit(static_cast<unsigned char>(w[3])) ||
        !std::isdigit(static_cast<unsigned char>(w[4])))
        return false;
    *grade = w[1] - '0';
    *strokes = (w[3] - '0') * 10 + (w[4] - '0');
    return true;
}

// ---- FIND and the markers' block ---------------------------------------------------------------
//
// Both work on the store: the grid is written back first, so that a search or a block can reach
// every line, and the grid is loaded again from the store afterwards.

uint16_t findtext[FIND_LIMIT];  // the last search text, as cells
uint8_t findlen;                // its cells; 0 before the first FIND
uint16_t kept_cells[LOAD_LINES * LINE_CELLS];
uint8_t kept_len[LOAD_LINES];
uint16_t kept_lines;

// A found text's line is put this many rows from the top, about a third of the screen, so that
// what comes before it shows too.
enum : uint16_t { FOUND_ROW = 8 };

static uint16_t line_cell(uint32_t line, int c) {
    return store_cell(line * LINE_CELLS + uint32_t(c));
}
static void set_line_cell(uint32_t line, int c, uint16_t v) {
    set_store_cell(line * LINE_CELLS + uint32_t(c), v);
}
// The last column of store line `line` that is not blank; -1 when the line is all blank.
static int store_last_text(uint32_t line) {
    int last = LAST_COLUMN;
    while (last >= 0 && is_blank(line_cell(line, last))) last--;
    return last;
}

// The grid loaded from the store at a top that shows document line `line`, the cursor on its
// column `column`, and the window shown the one that shows that column.  TopSCR stays when the
// line is on screen already; otherwise the line goes FOUND_ROW rows from the top, as far as the
// document's last page allows.  Redraws.
static void show_position(uint32_t line, int column) {
    if (line < TopSCR || line >= uint32_t(TopSCR) + SCREEN_ROWS) {
        uint32_t last_top = maxline >= SCREEN_ROWS ? uint32_t(maxline - SCREEN_ROWS) : 0;
        uint32_t top = line > FOUND_ROW ? line - FOUND_ROW : 0;
        // A line past the last page (the document shrank under the screen) must still show.
        if (top > last_top) top = line >= SCREEN_ROWS ? std::max(last_top, line - 24) : 0;
        TopSCR = uint16_t(top);
    }
    store_to_grid();
    cl = uint8_t(line - TopSCR);
    x = uint8_t(column > LAST_COLUMN ? LAST_COLUMN : column);
    if (x < RIGHT_WINDOW_FIRST)
        scrpos = 0;
    else if (x > LEFT_WINDOW_LAST)
        scrpos = 1;
    redraw();
}

// Takes the search text before the cursor out of the row into text, as backparse takes a word,
// and returns its cells.  Unlike backparse's word it takes kana and kanji whole as well (a search
// is for any text, the commands' words are only ever ASCII): a blank, a control cell or the row's
// start ends it, and so does the 59-cell limit, before a wide character that would cross it.
static uint8_t take_search_text(uint16_t* text) {
    if (x == 0) return 0;
    int n = 0;
    for (;;) {
        int c = x - n - 1;
        if (c < 0) break;
        uint16_t v = grid_cell(c, cl);
        if (v == BLANK || v < 0x20 || v == 0x7F) break;
        int w = 1;
        if (v == RIGHT_HALF) {
            if (c == 0) break;
            w = 2;
        } else if (v > 0x00FF) {
            break;  // a left half without its right half after it: no text to take
        }
        if (n + w > FIND_LIMIT) break;
        n += w;
    }
    for (int i = 0; i < n; i++) text[i] = grid_cell(x - n + i, cl);
    take_out_before_cursor(n);
    return uint8_t(n);
}

// Two cells the same for a search: ASCII letters in either case, everything else as it is.
static uint16_t folded(uint16_t v) { return v >= 'A' && v <= 'Z' ? uint16_t(v + 0x20) : v; }

// Finds findtext from the cell after the cursor to the document's end, then from its start up to
// the cursor: the cursor goes onto the first match, or "NOFIND" shows and the cursor stays.  A
// match lies within one line and never starts on a right half.
static void find_next(void) {
    grid_to_store();
    uint32_t total = uint32_t(maxline) * LINE_CELLS;
    uint32_t here = (uint32_t(TopSCR) + cl) * LINE_CELLS + x + 1;
    uint32_t start = here < total ? here : 0;
    for (uint32_t k = 0; k < total; k++) {
        uint32_t p = (start + k) % total;
        uint32_t column = p % LINE_CELLS;
        if (column + findlen > LINE_CELLS || store_cell(p) == RIGHT_HALF) continue;
        int i = 0;
        while (i < findlen && folded(store_cell(p + uint32_t(i))) == folded(findtext[i])) i++;
        if (i == findlen) {
            show_position(p / LINE_CELLS, int(column));
            return;
        }
    }
    status_word("NOFIND");
}

// FIND: the text before the command word becomes the search text and is found.  Without a text
// the last one is found again; before any, nothing happens.
static void command_find(void) {
    uint16_t text[FIND_LIMIT];
    uint8_t n = take_search_text(text);
    redraw();
    cursor_step();
    if (n) {
        for (int i = 0; i < n; i++) findtext[i] = text[i];
        findlen = n;
    }
    if (findlen) find_next();
}

// F7 and Ctrl+F: the last search text found again from the cursor; before any FIND nothing.
static void find_again(void) {
    if (findlen) find_next();
}

// A marker's store position, line * 120 + column, on a wide character's left half.
static uint32_t marker_position(const marker_record& m) {
    int column = m.column;
    if (column > 0 && line_cell(m.line, column) == RIGHT_HALF) column--;
    return uint32_t(m.line) * LINE_CELLS + uint32_t(column);
}

// The block between the two markers in document order: from the cell at *from to the cell before
// *to.  False, with "NOMARK" shown, when fewer than two markers are set.  The store must be
// current.
static bool block_bounds(uint32_t* from, uint32_t* to) {
    if (markers < 2) {
        status_word("NOMARK");
        return false;
    }
    uint32_t a = marker_position(marker[0]), b = marker_position(marker[1]);
    *from = std::min(a, b);
    *to = std::max(a, b);
    return true;
}

// The block from..to into the kept text: its first line from `from`, its last up to `to`, every
// line before the last up to its last non-blank cell; and onto the clipboard.  The markers lie in
// the store's lines, at most LOAD_LINES of them, so the block fits the kept text.
static void keep_block(uint32_t from, uint32_t to) {
    uint32_t first = from / LINE_CELLS, last = to / LINE_CELLS;
    uint32_t at = 0;
    kept_lines = 0;
    for (uint32_t line = first; line <= last && kept_lines < LOAD_LINES; line++) {
        int c0 = line == first ? int(from % LINE_CELLS) : 0;
        int c1 = line == last ? int(to % LINE_CELLS) : store_last_text(line) + 1;
        if (c1 < c0) c1 = c0;
        for (int c = c0; c < c1; c++) kept_cells[at++] = line_cell(line, c);
        kept_len[kept_lines++] = uint8_t(c1 - c0);
    }
    clipboard_put_kept();
}

// COPY: the block kept, the text unchanged.
static void command_copy(void) {
    cursor_step();
    grid_to_store();
    uint32_t from, to;
    if (block_bounds(&from, &to)) keep_block(from, to);
}

// CUT: the block kept and deleted; across lines the rest of its last line joins its first line
// where the block began.  A join longer than a line is refused with "NOROOM", changing nothing
// (the kept text included).  The markers go: the text they marked is gone.  The cursor goes where
// the block began.
static void command_cut(void) {
    cursor_step();
    grid_to_store();
    uint32_t from, to;
    if (!block_bounds(&from, &to)) return;
    uint32_t first = from / LINE_CELLS, last = to / LINE_CELLS;
    int c0 = int(from % LINE_CELLS), c1 = int(to % LINE_CELLS);
    int tail = last == first ? 0 : std::max(0, store_last_text(last) + 1 - c1);
    if (c0 + tail > LINE_CELLS) {
        status_word("NOROOM");
        return;
    }
    keep_block(from, to);
    if (last == first) {
        int n = c1 - c0;
        for (int c = c0; c < LINE_CELLS; c++)
            set_line_cell(first, c, c + n < LINE_CELLS ? line_cell(first, c + n) : uint16_t(BLANK));
    } else {
        for (int c = 0; c < tail; c++) set_line_cell(first, c0 + c, line_cell(last, c1 + c));
        for (int c = c0 + tail; c < LINE_CELLS; c++) set_line_cell(first, c, BLANK);
        // The lines after the first up to the last go; only those of the document count.
        uint32_t gone = last - first, old_lines = maxline;
        for (uint32_t line = last + 1; line < old_lines; line++) copy_store_line(line - gone, line);
        if (old_lines > last)
            maxline = uint16_t(old_lines - gone);
        else if (old_lines > first)
            maxline = uint16_t(first + 1);
        for (uint32_t line = maxline; line < old_lines; line++)
            for (int c = 0; c < LINE_CELLS; c++) set_line_cell(line, c, BLANK);
        storeptr = uint16_t(maxline * LINE_CELLS);
    }
    markers = 0;
    show_position(first, c0);
}

// PASTE: the kept text put in at the cursor as typing it in insert mode would put it, its line
// breaks splitting the line: the cursor's line up to the cursor takes the first kept line, each
// further kept line a line of its own, and the last one the rest of the cursor's line.  Refused
// with "NOROOM", changing nothing, when a line would take more than 120 cells or the document more
// than 540 lines.  Without a kept text "NOMARK" shows.  The cursor goes after the pasted text.
// The markers stay: a paste moves text, it removes none.
static void command_paste(void) {
    cursor_step();
    if (kept_lines == 0) {
        status_word("NOMARK");
        return;
    }
    if (kept_lines == 1 && kept_len[0] == 0) return;  // an empty block: nothing to put in
    grid_to_store();
    uint32_t line = uint32_t(TopSCR) + cl;
    int at = x;
    if (at > 0 && line_cell(line, at) == RIGHT_HALF) at--;
    uint32_t k = kept_lines;
    int first_len = kept_len[0], last_len = kept_len[k - 1];
    int rest = std::max(0, store_last_text(line) + 1 - at);
    // Below the document's end the document first grows to the cursor's line, as typing there.
    uint32_t base = std::max<uint32_t>(maxline, line + 1);
    bool fits = k == 1 ? at + first_len + rest <= LINE_CELLS
                       : at + first_len <= LINE_CELLS && last_len + rest <= LINE_CELLS &&
                             base + k - 1 <= MAX_LINES;
    if (!fits) {
        status_word("NOROOM");
        return;
    }
    uint16_t rest_cells[LINE_CELLS];
    for (int c = 0; c < rest; c++) rest_cells[c] = line_cell(line, at + c);
    for (uint32_t l = base; l-- > line + 1;) copy_store_line(l + k - 1, l);
    uint32_t from = 0;  // the kept cells of the line being put in
    for (uint32_t i = 0; i < k; i++) {
        uint32_t l = line + i;
        int c = i == 0 ? at : 0;
        for (int j = 0; j < kept_len[i]; j++) set_line_cell(l, c++, kept_cells[from + uint32_t(j)]);
        from += kept_len[i];
        int end = c;
        if (i == k - 1)
            for (int j = 0; j < rest; j++) set_line_cell(l, c++, rest_cells[j]);
        while (c < LINE_CELLS) set_line_cell(l, c++, BLANK);
        if (store_last_text(l) > LEFT_WINDOW_LAST) exceeds = 1;  // the F3 hint shows
        if (i == k - 1) {
            maxline = uint16_t(base + k - 1);
            storeptr = uint16_t(maxline * LINE_CELLS);
            show_position(l, end);
        }
    }
}

// ---- kanji by reading and by meaning ---------------------------------------------------------
//
// YOMI lists the kanji read as the word before it, IMI those that mean it, as K lists, every
// kanji of JIS X 0208 from KANJIDIC2.  The word goes out of the row with the command once the
// kanji are listed, as FIND's text does; when nothing is listed (none found, or no room) it stays
// in the row as typed, to be corrected, and only the command word goes.

enum : uint8_t { READING_KANA_LIMIT = 29 };  // kana of a reading: 58 cells, within a word's 59

// A cell that holds a kana, or the long-vowel mark that loanword readings hold.
static bool is_kana_cell(uint16_t v) {
    if (v <= 0x00FF || v == RIGHT_HALF) return false;
    uint16_t jis = avio_code_jis(uint16_t(v - CELL_BIAS));
    return jis >> 8 == 0x24 || jis >> 8 == 0x25 || jis == 0x213C;
}

uint8_t take_kana(uint16_t* codes, uint8_t most) {
    int n = 0;
    while (n < most && x >= 2 * (n + 1) && grid_cell(x - 2 * n - 1, cl) == RIGHT_HALF &&
           is_kana_cell(grid_cell(x - 2 * n - 2, cl)))
        n++;
    for (int i = 0; i < n; i++) codes[i] = uint16_t(grid_cell(x - 2 * n + 2 * i, cl) - CELL_BIAS);
    if (n) take_out_before_cursor(2 * n);
    return uint8_t(n);
}

// The row and the cursor as the command word's removal left them, to put back when nothing is
// listed.
static uint16_t lookup_row[LINE_CELLS];
static uint8_t lookup_x;

static void keep_lookup_row(void) {
    for (int c = 0; c < LINE_CELLS; c++) lookup_row[c] = grid_cell(c, cl);
    lookup_x = x;
}

// Lists the kanji found (the listing redraws), or puts the word back: the row is then as
// command() drew it, and the screen, not redrawn since, still shows it so.
static void list_or_restore(const uint16_t* kanji, uint16_t found) {
    if (list_kanji(kanji, found)) return;
    for (int c = 0; c < LINE_CELLS; c++) set_grid_cell(c, cl, lookup_row[c]);
    x = lookup_x;
}

// YOMI: the word before it is a reading in kana, or in romaji, which KANA's conversion turns into
// kana.  Either kind of kana, and romaji in either case, find on and kun readings alike: the
// reader asks for a sound, not for how KANJIDIC2 writes it.
static void command_reading(void) {
    keep_lookup_row();
    uint16_t reading[KANA_WORD_LIMIT + 1];  // kanatransl needs the word's length + 1 words
    const uint16_t* kanji = nullptr;
    uint16_t found = 0;
    uint8_t n = take_kana(reading + 1, READING_KANA_LIMIT);
    if (n) {
        found = avio_kanji_by_reading(reading + 1, n, &kanji);
    } else {
        // Romaji, or no word at all (a kanji before the command is none), which backparse says
        // as for KANA.
        n = backparse();
        if (!n) return;
        for (char* c = strbuf; *c; c++) *c = char(std::tolower(static_cast<unsigned char>(*c)));
        if (!kanatransl(strbuf, reading) && reading[0] > 1)
            found = avio_kanji_by_reading(reading + 1, uint8_t(reading[0] - 1), &kanji);
    }
    list_or_restore(kanji, found);
}

// IMI: the word before it is an English word of the kanji's meanings (water, eat), in any case.
static void command_meaning(void) {
    keep_lookup_row();
    if (!backparse()) return;
    const uint16_t* kanji = nullptr;
    uint16_t found = avio_kanji_by_meaning(strbuf, &kanji);
    list_or_restore(kanji, found);
}

// F4: runs the command word before the cursor.
static void command_recover(void);

static void command(void) {
    if (word_again()) return;  // F4 directly after WORD: its next word
    if (!backparse()) return;
    redraw();
    int grade, strokes;
    if (!strcasecmp(strbuf, "RM")) {
        if (markers > 0) markers--;
        cursor_step();
    } else if (!strcasecmp(strbuf, "M")) {
        command_marker();
    } else if (!strcasecmp(strbuf, "SAVE")) {
        save_jis();
        cursor_step();
    } else if (!strcasecmp(strbuf, "NAME")) {
        command_name();
    } else if (!strcasecmp(strbuf, "KANA")) {
        command_kana();
    } else if (kanji_pattern(strbuf, &grade, &strokes)) {
        command_kanji(grade, strokes);
    } else if (!strcasecmp(strbuf, "help")) {
        helpscr();
        cursor_step();
    } else if (!strcasecmp(strbuf, "FIND")) {
        command_find();
    } else if (!strcasecmp(strbuf, "COPY")) {
        command_copy();
    } else if (!strcasecmp(strbuf, "CUT")) {
        command_cut();
    } else if (!strcasecmp(strbuf, "PASTE")) {
        command_paste();
    } else if (!strcasecmp(strbuf, "RECOVER")) {
        command_recover();
    } else if (!strcasecmp(strbuf, "YOMI")) {
        command_reading();
    } else if (!strcasecmp(strbuf, "IMI")) {
        command_meaning();
    } else if (!strcasecmp(strbuf, "WORD")) {
        command_word();
    }
}

// ---- the edit loop -----------------------------------------------------------------------------

// The status line's fields, each formatted in strbuf.
static void status_fields(void) {
    std::snprintf(strbuf, sizeof strbuf, "%u:%u", unsigned(TopSCR + cl + 1), unsigned(x + 1));
    avio_prstat(strbuf, STATUS_POSITION, STATUS_MASK);
    std::snprintf(strbuf, sizeof strbuf, "%s  ESC Exit  %s", repl ? "REP" : "INS", fname);
    avio_prstat(strbuf, STATUS_MODE, STATUS_MASK);
    // After one ESC on a changed document its warning takes the line's end, this field too.
    if ((scrpos || exceeds) && !(hot && changed)) {
        // The arrow points towards the other window.
        std::snprintf(strbuf, sizeof strbuf, "F3%c", scrpos ? 0xAE : 0xAF);
        avio_prstat(strbuf, STATUS_WINDOW, STATUS_MASK);
    }
    if (hot) {
        std::strcpy(strbuf, "ESC Exit");  // over the same words: shows in light red
        avio_prstat(strbuf, STATUS_EXIT, ALERT_MASK);
    }
    // After one ESC on a changed document the second would leave without its changes: said over
    // the fields that follow, for that one pass.
    if (hot && changed) {
        std::strcpy(strbuf, copy_stale ? "UNSAVED, NO COPY: ESC loses it, F2=save"
                                       : "UNSAVED: ESC=recovery copy only, F2=save");
        avio_prstat(strbuf, STATUS_UNSAVED, STATUS_MASK);  // both masks: light red, as LOSS
        avio_prstat(strbuf, STATUS_UNSAVED, ALERT_MASK);
        return;
    }
    if (changed) {
        std::strcpy(strbuf, "MOD");
        avio_prstat(strbuf, STATUS_CHANGED, STATUS_MASK);
    }
    if (loss) {
        std::strcpy(strbuf, "LOSS");
        avio_prstat(strbuf, STATUS_LOSS, STATUS_MASK);
        avio_prstat(strbuf, STATUS_LOSS, ALERT_MASK);
    }
    if (markers == 1)
        std::snprintf(strbuf, sizeof strbuf, "Marker %u,%u", unsigned(marker[0].line + 1),
                      unsigned(marker[0].column + 1));
    else if (markers == 2)
        std::snprintf(strbuf, sizeof strbuf, "Marker %u,%u %u,%u", unsigned(marker[0].line + 1),
                      unsigned(marker[0].column + 1), unsigned(marker[1].line + 1),
                      unsigned(marker[1].column + 1));
    if (markers) avio_prstat(strbuf, STATUS_MARKERS, STATUS_MASK);
    size_t used = markers ? std::strlen(strbuf) : 0;  // the markers' field, as far as drawn
    // An earlier run's copy waits: said where the markers go until they are set, in light red.
    if (recovery_offered && !markers) {
        std::strcpy(strbuf, "RECOVER");
        avio_prstat(strbuf, STATUS_MARKERS, STATUS_MASK);
        avio_prstat(strbuf, STATUS_MARKERS, ALERT_MASK);
        used = std::strlen(strbuf);
    }
    // A document that is not in the JIS format: its encoding and line ends, at the end of the
    // markers' field, where the markers leave room.
    if (doc_encoding != ENCODING_JIS) {
        static const char* const names[] = {"JIS", "JIS", "UTF-8", "EUC-JP", "SJIS"};
        std::snprintf(strbuf, sizeof strbuf, "%s %s", names[doc_encoding],
                      doc_crlf ? "CRLF" : "LF");
        size_t n = std::strlen(strbuf), at = STATUS_CHANGED - 1 - n;
        if (STATUS_MARKERS + used < at) avio_prstat(strbuf, uint8_t(at), STATUS_MASK);
    }
}

// Removes cells of row cl at the cursor: the rest of the row moves n cells left, on screen too,
// and the row ends in n blanks.  The window's last columns then show what the grid holds there,
// which the window did not show before, rather than blanks until the next redraw.
static void delete_cells(int n) {
    avio_SLL(cl, screen_column(x), uint8_t(n));
    for (int c = x; c < LINE_CELLS - n; c++) set_grid_cell(c, cl, grid_cell(c + n, cl));
    for (int c = LINE_CELLS - n; c < LINE_CELLS; c++) set_grid_cell(c, cl, BLANK);
    redraw_edges(cl);
}

static void key_backspace(void) {
    if (x == RIGHT_WINDOW_FIRST && scrpos == 1) flip();
    if (x == 0) {
        backspace_up();
        return;
    }
    int n = x >= 2 && grid_cell(x - 1, cl) > 0x00FF ? 2 : 1;
    x = uint8_t(x - n);
    // A kana or kanji across the right window's first column (the cursor just after it): the
    // cursor leaves the window, so the left window is shown before the row moves in it.
    if (x < RIGHT_WINDOW_FIRST && scrpos == 1) flip();
    delete_cells(n);
}

static void key_del(void) {
    if (x == LAST_COLUMN) return;
    bool rest_blank = true;
    for (int c = x; c < LINE_CELLS; c++) rest_blank = rest_blank && is_blank(grid_cell(c, cl));
    if (rest_blank) {
        if (cl != SCREEN_ROWS - 1) Lshorten();
    } else {
        delete_cells(grid_cell(x, cl) > 0x00FF ? 2 : 1);
    }
}

// Splits the line at the cursor: a new row below takes the cells from the cursor on.  Refused
// at 540 lines, where the store could take no line for the row pushed off the screen: the rows
// would move down all the same and the bottom one would be lost.
static void key_enter(void) {
    if (cl == SCREEN_ROWS - 1 || maxline >= MAX_LINES) return;
    keep_grid();
    Lins();
    move_rows(cl + 1, cl, SCREEN_ROWS - 1 - cl);
    blank_row(cl + 1);
    for (int c = x; c < LINE_CELLS; c++) {
        set_grid_cell(c - x, cl + 1, grid_cell(c, cl));
        set_grid_cell(c, cl, BLANK);
    }
    x = 0;
    cl++;
    // The cursor in column 0 is in the left window: from the right one the window changes and
    // all of it is drawn; in the left one the rows below the split move down on screen too.
    if (scrpos == 1)
        flip();
    else
        show_grid(1, cl, window_first());
}

// ---- text that comes beside the keys -----------------------------------------------------------
//
// What an input method commits and what is pasted comes as the key KEY_TEXT, its text in UTF-8
// taken from the machine with its DOS function E4h, in pieces through FBUF.  It is typed character
// by character as the keys would type it, on a copy of the cursor's row: printable ASCII as
// typed, a kana, kanji or any other character of JIS X 0208 as a wide character, a line end as
// Enter, a TAB as blanks, each in insert or replace mode.  Then the rows it made go into the
// store at once, so that a paste of many lines costs one move of the lines after it, and the
// screen is drawn once.  The text is one change, one step of undo, as any key is.
//
// What cannot be typed is never lost without a word: a character outside the set types nothing
// and "NOCHAR" shows; the first character that does not fit (the row's room in its 120 cells, the
// 540 lines) ends the typing and "NOROOM" shows, and what was typed before it stays.

enum : uint8_t { DOS_KEY_TEXT = 0xE4 };  // the machine's own: the text of the KEY_TEXT taken
enum : uint16_t { TEXT_PIECE = 65520 };  // FBUF's offsets 10h to FFFFh: a piece never wraps
enum : uint32_t { TAB_STOP = 8 };        // a TAB types blanks to the next multiple, as loading does

static uint16_t text_row[LINE_CELLS];                          // the row being typed into
static uint16_t text_lines[uint32_t(MAX_LINES) * LINE_CELLS];  // rows its line ends finished
static uint32_t text_done;                                     // rows finished, before text_row
static uint32_t text_room;                                     // rows the document can take more
static int text_at;  // the next character's column; LINE_CELLS once the last cell is typed
static uint8_t text_after_cr;  // the last character was a CR: an LF after it ends no more line
static uint8_t text_typed;     // a character or a line end went in
static uint8_t text_nochar;    // a character outside the set was left out

// n cells at the row's next column, as typing puts them: in insert mode the row moves on by n,
// refused unless its last n cells are blank; in replace mode they are written over, and a wide
// character whose left half is covered goes whole.  A character never goes past the row's end,
// so that a wide character is never split and nothing typed overwrites the row's last character.
static uint8_t text_put(const uint16_t* cells, int n) {
    int at = text_at;
    if (at + n > LINE_CELLS) return 0;
    if (!repl) {
        for (int c = LINE_CELLS - n; c < LINE_CELLS; c++)
            if (!is_blank(text_row[c])) return 0;
        for (int c = LAST_COLUMN; c >= at + n; c--) text_row[c] = text_row[c - n];
    } else if (at + n < LINE_CELLS && text_row[at + n] == RIGHT_HALF) {
        text_row[at + n] = BLANK;
    }
    for (int i = 0; i < n; i++) text_row[at + i] = cells[i];
    text_at = at + n;
    text_typed = 1;
    return 1;
}

// A line end: the row up to the next column is finished, as Enter splits it at the cursor, and
// the rest begins the next row.  Refused when the document can take no more lines.
static uint8_t text_line_end(void) {
    if (text_done >= text_room) return 0;
    uint16_t* done = text_lines + text_done * LINE_CELLS;
    for (int c = 0; c < LINE_CELLS; c++) done[c] = c < text_at ? text_row[c] : uint16_t(BLANK);
    for (int c = 0; c < LINE_CELLS; c++)
        text_row[c] = c + text_at < LINE_CELLS ? text_row[c + text_at] : uint16_t(BLANK);
    text_at = 0;
    text_done++;
    text_typed = 1;
    return 1;
}

// One character of the text; 0 when it does not fit, which ends the typing.  CR LF is one line
// end, as are a CR and an LF alone, as files end lines.
static uint8_t text_char(uint32_t c) {
    if (c == '\n' && text_after_cr) {
        text_after_cr = 0;
        return 1;
    }
    text_after_cr = c == '\r';
    if (c == '\r' || c == '\n') return text_line_end();
    uint16_t cells[TAB_STOP];
    if (c == '\t') {
        int n = int(TAB_STOP - uint32_t(text_at) % TAB_STOP);
        for (int i = 0; i < n; i++) cells[i] = BLANK;
        return text_put(cells, n);
    }
    if (c >= 0x20 && c <= 0x7E) {
        cells[0] = uint16_t(c);
        return text_put(cells, 1);
    }
    uint16_t code = avio_uc_code(c);
    if (code == AVIO_NO_CODE) {  // control characters and what JIS X 0208 lacks (emoji, ...)
        text_nochar = 1;
        return 1;
    }
    cells[0] = uint16_t(code + CELL_BIAS);
    cells[1] = RIGHT_HALF;
    return text_put(cells, 2);
}

// The next piece of the text into FBUF: its bytes, 0 once all of it is taken.
static uint16_t text_piece(void) {
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    r.h.ah = DOS_KEY_TEXT;
    r.x.cx = TEXT_PIECE;
    r.x.dx = FP_OFF(FBUF);
    s.ds = FP_SEG(FBUF);
    int86x(0x21, &r, &r, &s);
    return r.x.cflag ? 0 : r.x.ax;
}

// Types a piece's characters; 0 when one did not fit.  The machine hands out whole UTF-8
// characters; a byte that begins none would be no character of the set.
static uint8_t text_type_piece(uint16_t n) {
    for (uint16_t i = 0; i < n;) {
        uint8_t b = FBUF[i];
        int len = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (len == 0 || i + len > n) {
            text_nochar = 1;
            i++;
            continue;
        }
        uint32_t c = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; k++) c = c << 6 | (FBUF[uint16_t(i + k)] & 0x3F);
        i = uint16_t(i + len);
        if (!text_char(c)) return 0;
    }
    return 1;
}

// KEY_TEXT: its text typed at the cursor, the cursor after it.
static void type_text(void) {
    grid_to_store();
    const uint32_t line = uint32_t(TopSCR) + cl;
    // Below the document's end the document first grows to the cursor's line, as typing there.
    const uint32_t base = std::max<uint32_t>(maxline, line + 1);
    text_room = base < MAX_LINES ? MAX_LINES - base : 0;
    for (int c = 0; c < LINE_CELLS; c++) text_row[c] = grid_cell(c, cl);
    text_at = grid_cell(x, cl) == RIGHT_HALF && x > 0 ? x - 1 : x;
    text_done = 0;
    text_after_cr = text_typed = text_nochar = 0;
    uint8_t fits = 1;
    for (uint16_t n; fits && (n = text_piece()) != 0;) fits = text_type_piece(n);
    if (!fits)
        status_word("NOROOM");
    else if (text_nochar)
        status_word("NOCHAR");
    if (!text_typed) return;

    // The lines after the cursor's move on by the rows finished; the lines between the document's
    // end and the cursor's are blank ones.
    const uint32_t k = text_done;
    for (uint32_t l = base; l-- > line + 1;) copy_store_line(l + k, l);
    for (uint32_t l = maxline; l < line; l++)
        for (int c = 0; c < LINE_CELLS; c++) set_line_cell(l, c, BLANK);
    for (uint32_t i = 0; i <= k; i++) {
        const uint16_t* cells = i < k ? text_lines + i * LINE_CELLS : text_row;
        for (int c = 0; c < LINE_CELLS; c++) set_line_cell(line + i, c, cells[c]);
        if (store_last_text(line + i) > LEFT_WINDOW_LAST) exceeds = 1;  // the F3 hint shows
    }
    maxline = uint16_t(base + k);
    storeptr = uint16_t(maxline * LINE_CELLS);
    changed = 1;

    // The cursor after the text: on the row's last character when the text reached its end.  The
    // screen moves no further than to show it on the bottom row.
    const uint32_t at_line = line + k;
    if (at_line >= uint32_t(TopSCR) + SCREEN_ROWS) TopSCR = uint16_t(at_line - (SCREEN_ROWS - 1));
    store_to_grid();
    cl = uint8_t(at_line - TopSCR);
    x = uint8_t(std::min<int>(text_at, LAST_COLUMN));
    if (x > 0 && grid_cell(x, cl) == RIGHT_HALF) x--;
    if (x > LEFT_WINDOW_LAST)
        scrpos = 1;
    else if (x < RIGHT_WINDOW_FIRST)
        scrpos = 0;
    redraw();
}

// ---- undo and redo ------------------------------------------------------------------------------
//
// A step: from line first, the n_before lines held before a key were replaced by the n_after
// lines after it.  Rather than each edit routine telling what it changed, the key's document is
// compared with a copy taken before it: no routine can change text without its step, at the cost
// of a copy and a compare of the document's lines per key (on 540 lines about 130 µs).  The keys
// that change only the cursor's row, and those that add or take away a line on screen (Enter and
// the joins), which are most of the keys that change text, have steps of their own that need no
// copy of the document: a copy of the row, or of the grid.

struct undo_cursor {
    uint16_t top;
    uint8_t cl, x, scrpos;
};
struct undo_record {
    uint32_t at;  // pool cell of the lines before, the lines after following them
    uint16_t first, n_before, n_after;
    undo_cursor before, after;
};
enum : uint32_t {
    DOC_CELLS = uint32_t(LOAD_LINES) * LINE_CELLS,  // the largest document
    UNDO_RECORDS =
        uint32_t(UNDO_POOL_CELLS) / uint32_t(LINE_CELLS) + 1  // every step holds one line at least
};

static uint16_t undo_pool[UNDO_POOL_CELLS];
static undo_record undo_rec[UNDO_RECORDS];
static uint32_t undo_count;       // steps held
static uint32_t undo_at;          // steps done: those before it undo, those from it redo
static uint32_t undo_used;        // pool cells the steps hold
static uint32_t undo_dropped;     // oldest steps dropped: undo_dropped + undo_at is the position
static uint32_t undo_saved_at;    // the position the file holds
static uint8_t undo_saved_gone;   // the file's version is no longer in the history
static uint8_t undo_capturing;    // a key that may change the document is being carried out
static uint8_t undo_save_in_key;  // that key saved the document
static uint16_t undo_copy[DOC_CELLS];  // the document before the key
static uint16_t undo_copy_lines;
static undo_cursor undo_copy_cursor;

// The text as the file holds it, copied at the first key after a load or a save: a key whose
// net effect leaves that text (a command's word typed and run, such as M) clears the mark of
// changes again, and leaving then keeps no recovery copy.  A key that changed the number of lines
// needs no compare.  Otherwise only the lines not known to be the file's are compared: each line
// knows which of the file's lines it is known to hold, which the steps keep up as they replace
// lines, so that a key compares the lines it changed rather than the whole document (a join
// that gives the file's number of lines back read 64,800 cells, 100 µs, to find that a line far
// below differs).
enum : uint16_t { NOT_KNOWN = 0xFFFF };
static uint16_t saved_doc[uint32_t(LOAD_LINES) * LINE_CELLS];
static uint16_t saved_lines;
static uint8_t saved_known;
static uint16_t saved_of[LOAD_LINES];  // the file's line that each line holds, or NOT_KNOWN

static uint16_t doc_cell(uint32_t i);
static void doc_line(uint32_t line, uint16_t* cells);

// Before a key: the file's text is known once the document is still the file's.  The store must
// be current.
static void saved_take(void) {
    if (saved_known || changed) return;
    saved_lines = maxline;
    for (uint32_t i = 0; i < uint32_t(maxline) * LINE_CELLS; i++) saved_doc[i] = doc_cell(i);
    for (uint16_t l = 0; l < maxline; l++) saved_of[l] = l;
    saved_known = 1;
}

// A step replaced n_old of the `lines` lines from line first by n_new: the lines after them keep
// what they were known to hold, the new ones hold what is not known.
static void saved_follow(uint32_t first, uint32_t n_old, uint32_t n_new, uint32_t lines) {
    if (!saved_known) return;
    std::memmove(saved_of + first + n_new, saved_of + first + n_old,
                 (lines - first - n_old) * sizeof saved_of[0]);
    for (uint32_t l = first; l < first + n_new; l++) saved_of[l] = NOT_KNOWN;
}

// After a key that changed the text, or an undo or redo: whether it is the file's text again.  A
// line found to hold the file's line is known to from then on.
static void saved_compare(void) {
    if (!saved_known) return;
    if (maxline != saved_lines) {
        changed = 1;
        return;
    }
    uint16_t cells[LINE_CELLS];
    for (uint16_t l = 0; l < maxline; l++) {
        if (saved_of[l] == l) continue;
        doc_line(l, cells);
        if (std::memcmp(cells, saved_doc + uint32_t(l) * LINE_CELLS, sizeof cells) != 0) {
            changed = 1;
            return;
        }
        saved_of[l] = l;
    }
    changed = 0;
}

void undo_forget(void) {
    saved_known = 0;
    undo_count = undo_at = undo_used = undo_dropped = 0;
    undo_saved_at = 0;
    undo_saved_gone = 0;
}

// A save inside a key (SAVE, NAME) wrote the document as the key leaves it, after its step.
void undo_saved(void) {
    if (undo_capturing) {
        undo_save_in_key = 1;
        return;
    }
    undo_saved_at = undo_dropped + undo_at;
    undo_saved_gone = 0;
    saved_known = 0;
}

uint32_t undo_steps(void) { return undo_at; }
uint32_t redo_steps(void) { return undo_count - undo_at; }
uint32_t undo_cells(void) { return undo_used; }

static undo_cursor cursor_now(void) { return undo_cursor{TopSCR, cl, x, scrpos}; }

// The document's cell i seen as a sequence of lines: past storeptr every cell is blank, as the
// write-back and the save take it.
static uint16_t doc_cell(uint32_t i) { return i < storeptr ? store_cell(i) : uint16_t(BLANK); }

// The document's line as doc_cell gives it once the grid is written back: a line on screen from
// the grid, any other from the store.
static void doc_line(uint32_t line, uint16_t* cells) {
    const uint32_t first = line * LINE_CELLS;
    const bool shown = line >= TopSCR && line < uint32_t(TopSCR) + SCREEN_ROWS;
    for (uint32_t c = 0; c < LINE_CELLS; c++)
        cells[c] = first + c >= storeptr ? uint16_t(BLANK)
                   : shown               ? grid_cell(int(c), int(line - TopSCR))
                                         : store_cell(first + c);
}

static bool same_line(uint32_t copy_line, uint32_t doc_line) {
    const uint16_t* a = undo_copy + copy_line * LINE_CELLS;
    uint32_t b = doc_line * LINE_CELLS;
    for (uint32_t c = 0; c < LINE_CELLS; c++)
        if (a[c] != doc_cell(b + c)) return false;
    return true;
}

static void undo_capture(void) {
    grid_to_store();
    saved_take();
    undo_copy_lines = maxline;
    for (uint32_t i = 0; i < uint32_t(maxline) * LINE_CELLS; i++) undo_copy[i] = doc_cell(i);
    undo_copy_cursor = cursor_now();
    undo_capturing = 1;
    undo_save_in_key = 0;
}

// Room for cells more in the pool: the oldest steps dropped, in one move of what stays.
static void undo_make_room(uint32_t cells) {
    if (undo_used + cells <= UNDO_POOL_CELLS) return;
    // Full: the oldest steps go until a quarter of the pool is free besides the new step, so that
    // what stays is moved once every many steps rather than at every one (4 MiB a typed key).
    uint32_t want = cells + UNDO_POOL_CELLS / 4;
    if (want > UNDO_POOL_CELLS) want = cells;
    uint32_t k = 0, freed = 0;
    while (UNDO_POOL_CELLS - (undo_used - freed) < want && k < undo_count)
        freed += uint32_t(undo_rec[k].n_before + undo_rec[k].n_after) * LINE_CELLS, k++;
    if (k == 0) return;
    std::memmove(undo_pool, undo_pool + freed, (undo_used - freed) * sizeof undo_pool[0]);
    std::memmove(undo_rec, undo_rec + k, (undo_count - k) * sizeof undo_rec[0]);
    for (uint32_t i = 0; i + k < undo_count; i++) undo_rec[i].at -= freed;
    undo_count -= k;
    undo_at -= k;
    undo_used -= freed;
    undo_dropped += k;
    if (undo_saved_at < undo_dropped) undo_saved_gone = 1;
}

// A new step of n_before lines replaced by n_after from line first, the cursor before and after:
// its room in the pool (the oldest steps dropped where needed, the steps undone gone), where the
// caller puts the lines before, then the lines after.
static uint16_t* undo_push(uint32_t first, uint32_t n_before, uint32_t n_after) {
    const uint32_t cells = (n_before + n_after) * LINE_CELLS;
    // A new change after undos: the steps undone can no longer be redone, nor a save among them
    // reached again.
    if (undo_saved_at > undo_dropped + undo_at) undo_saved_gone = 1;
    undo_count = undo_at;
    undo_used = undo_count
                    ? undo_rec[undo_count - 1].at + uint32_t(undo_rec[undo_count - 1].n_before +
                                                             undo_rec[undo_count - 1].n_after) *
                                                        LINE_CELLS
                    : 0;
    undo_make_room(cells);
    undo_record& r = undo_rec[undo_count];
    r.at = undo_used;
    r.first = uint16_t(first);
    r.n_before = uint16_t(n_before);
    r.n_after = uint16_t(n_after);
    r.before = undo_copy_cursor;
    r.after = cursor_now();
    undo_used += cells;
    undo_count++;
    undo_at = undo_count;
    return undo_pool + r.at;
}

// After the key: the step is what lies between the two versions' common first and last lines.
static void undo_record_key(void) {
    undo_capturing = 0;
    grid_to_store();
    const uint32_t nb = undo_copy_lines, na = maxline;
    uint32_t p = 0, s = 0;
    while (p < nb && p < na && same_line(p, p)) p++;
    while (s < nb - p && s < na - p && same_line(nb - 1 - s, na - 1 - s)) s++;
    if (p == nb && p == na) {
        if (undo_save_in_key) undo_saved();
        return;
    }
    const uint32_t n_before = nb - p - s, n_after = na - p - s;
    uint16_t* out = undo_push(p, n_before, n_after);
    std::memcpy(out, undo_copy + p * LINE_CELLS, n_before * LINE_CELLS * sizeof undo_pool[0]);
    out += n_before * LINE_CELLS;
    for (uint32_t i = 0; i < n_after * LINE_CELLS; i++) out[i] = doc_cell(p * LINE_CELLS + i);
    saved_follow(p, n_before, n_after, nb);
    if (undo_save_in_key)
        undo_saved();
    else
        saved_compare();
}

// A key that can change only the cursor's row, a line of the document: a typed character, a
// Backspace inside the row, a Del that joins nothing.  Its step is that row as the grid holds it
// before and after, with no copy of the whole document, which would cost every typed character
// several times what the key itself costs.
static uint16_t undo_row[LINE_CELLS];  // the row before a row key
static uint8_t undo_row_r;             // its screen row

static bool row_key(uint16_t key) {
    if (uint32_t(TopSCR) + cl >= maxline) return false;  // past the end, typing adds lines
    if (key == KEY_TEXT) return false;  // a text's line ends add lines: one step of the whole
    if (key == KEY_BACKSPACE) return x > 0;
    if (key == KEY_DEL) {
        for (int c = x; c < LINE_CELLS; c++)
            if (grid_cell(c, cl) != BLANK) return true;
        return false;  // after the row's text Del joins the next row
    }
    return (key & 0xFF) >= 0x20 && (key & 0xFF) <= 0x7E;
}

static void undo_capture_row(void) {
    if (!saved_known && !changed) {
        grid_to_store();
        saved_take();
    }
    for (int c = 0; c < LINE_CELLS; c++) undo_row[c] = grid_cell(c, cl);
    undo_row_r = cl;
    undo_copy_cursor = cursor_now();
    undo_capturing = 1;
    undo_save_in_key = 0;
}

static void undo_record_row(void) {
    undo_capturing = 0;
    bool same = true;
    for (int c = 0; c < LINE_CELLS && same; c++) same = undo_row[c] == grid_cell(c, undo_row_r);
    if (same) return;
    uint16_t* out = undo_push(uint32_t(TopSCR) + undo_row_r, 1, 1);
    std::memcpy(out, undo_row, sizeof undo_row);
    for (int c = 0; c < LINE_CELLS; c++) out[LINE_CELLS + c] = grid_cell(c, undo_row_r);
    saved_follow(uint32_t(TopSCR) + undo_row_r, 1, 1, maxline);
}

// A key that adds or takes away a line on screen: Enter, Backspace in column 0, Del after the
// row's text.  It changes the rows on screen, never the lines above them nor TopSCR, and moves
// the store's lines below the screen by one line at most, through one Lins or Ldel.  So the
// grid before the key, the store's first line below the screen before it and that move tell
// where each line of both versions lies, and the step is found by the same compare of the two
// versions' first and last lines as any key's, without a copy of the document: a line that both
// versions take from the same place, blank from the same column, is the same without a look.
static uint8_t undo_grid_h[sizeof H], undo_grid_l[sizeof L];  // the grid before a line key
static uint16_t undo_below[LINE_CELLS];  // the store's first line below the screen before it
static uint16_t undo_copy_storeptr;      // storeptr before it

enum : uint8_t { FROM_STORE, FROM_GRID, FROM_GRID_BEFORE, FROM_BELOW_BEFORE };
struct line_place {
    uint8_t from;   // FROM_STORE: store line `at`; FROM_GRID (now), FROM_GRID_BEFORE: grid row `at`
    uint16_t at;    // FROM_BELOW_BEFORE: undo_below
    uint8_t cells;  // cells before the version's storeptr: the rest reads blank
};

static bool line_key(uint16_t key) {
    if (key == KEY_ENTER) return true;
    if (key == KEY_BACKSPACE) return x == 0;
    if (key == KEY_DEL) return x != LAST_COLUMN && last_text(cl) < x;
    return false;
}

static void undo_capture_lines(void) {
    if (!saved_known && !changed) {
        grid_to_store();
        saved_take();
    }
    std::memcpy(undo_grid_h, H, sizeof H);
    std::memcpy(undo_grid_l, L, sizeof L);
    const uint32_t below = (uint32_t(TopSCR) + SCREEN_ROWS) * LINE_CELLS;
    for (uint32_t c = 0; c < LINE_CELLS; c++) undo_below[c] = store_cell(below + c);
    undo_copy_lines = maxline;
    undo_copy_storeptr = storeptr;
    undo_copy_cursor = cursor_now();
    below_moved = 0;
    undo_capturing = 1;
    undo_save_in_key = 0;
}

static uint8_t cells_before(uint32_t line, uint32_t end) {
    const uint32_t first = line * LINE_CELLS;
    return uint8_t(end <= first ? 0 : std::min<uint32_t>(end - first, LINE_CELLS));
}

// Line `line` of the version before the key, and of the version after it.
static line_place before_place(uint32_t line) {
    const uint8_t n = cells_before(line, undo_copy_storeptr);
    const uint32_t top = TopSCR, below = top + SCREEN_ROWS;
    if (line < top) return {FROM_STORE, uint16_t(line), n};
    if (line < below) return {FROM_GRID_BEFORE, uint16_t(line - top), n};
    if (below_moved > 0) return {FROM_STORE, uint16_t(line + 1), n};
    if (below_moved < 0 && line == below) return {FROM_BELOW_BEFORE, 0, n};
    return {FROM_STORE, uint16_t(below_moved < 0 ? line - 1 : line), n};
}
static line_place after_place(uint32_t line) {
    const uint8_t n = cells_before(line, storeptr);
    const uint32_t top = TopSCR;
    if (line >= top && line < top + SCREEN_ROWS) return {FROM_GRID, uint16_t(line - top), n};
    return {FROM_STORE, uint16_t(line), n};
}

static void place_cells(const line_place& p, uint16_t* cells) {
    int c = 0;
    switch (p.from) {
    case FROM_STORE:
        for (; c < p.cells; c++) cells[c] = store_cell(uint32_t(p.at) * LINE_CELLS + uint32_t(c));
        break;
    case FROM_GRID:
        for (; c < p.cells; c++) cells[c] = grid_cell(c, p.at);
        break;
    case FROM_GRID_BEFORE:
        for (; c < p.cells; c++) {
            const int g = c * SCREEN_ROWS + p.at;
            cells[c] = uint16_t(undo_grid_h[g] << 8 | undo_grid_l[g]);
        }
        break;
    default: std::memcpy(cells, undo_below, p.cells * sizeof cells[0]); c = p.cells;
    }
    for (; c < LINE_CELLS; c++) cells[c] = BLANK;
}

// Whether each row of the grid before the key differs from the row d rows below it now (nonzero),
// taken a column at a time, as the grid lies: the rows on screen that both versions hold whole
// are compared in one pass, not a row of cells 25 bytes apart at a time.  A row whose partner
// lies off the grid differs.
static void rows_differ(int d, uint8_t* differ) {
    for (int r = 0; r < SCREEN_ROWS; r++) differ[r] = r + d < 0 || r + d >= SCREEN_ROWS;
    const int lo = std::max(0, -d), hi = std::min<int>(SCREEN_ROWS, SCREEN_ROWS - d);
    for (int g = 0; g < LINE_CELLS * SCREEN_ROWS; g += SCREEN_ROWS)
        for (int r = lo; r < hi; r++)
            differ[r] |=
                uint8_t((undo_grid_h[g + r] ^ H[g + r + d]) | (undo_grid_l[g + r] ^ L[g + r + d]));
}

// Line `before` of the version before the key against line `after` of the version after it;
// `differ` tells rows of the grid d rows apart.
static bool same_place_line(uint32_t before, uint32_t after, const uint8_t* differ, int d) {
    const line_place a = before_place(before), b = after_place(after);
    if (a.from == b.from && a.at == b.at && a.cells == b.cells) return true;
    if (a.from == FROM_GRID_BEFORE && b.from == FROM_GRID && a.cells == LINE_CELLS &&
        b.cells == LINE_CELLS && b.at == a.at + d)
        return !differ[a.at];
    uint16_t ca[LINE_CELLS], cb[LINE_CELLS];
    place_cells(a, ca);
    place_cells(b, cb);
    return std::memcmp(ca, cb, sizeof ca) == 0;
}

static void undo_record_lines(void) {
    undo_capturing = 0;
    assert(TopSCR == undo_copy_cursor.top && below_moved >= -1 && below_moved <= 1);
    const uint32_t nb = undo_copy_lines, na = maxline;
    const int d = int(na) - int(nb);  // the rows of the versions' ends lie d rows apart
    uint8_t same_rows[SCREEN_ROWS], end_rows[SCREEN_ROWS];
    rows_differ(0, same_rows);
    rows_differ(d, end_rows);
    // The lines above the screen are the same, whole in both versions where both storeptrs lie
    // past them; the lines below it the same where the store's lines moved as the document's end
    // did, with storeptr: those are passed over at once, not a line at a time.
    const uint32_t top = TopSCR, below = top + SCREEN_ROWS;
    uint32_t p = 0, s = 0;
    if (std::min(undo_copy_storeptr, storeptr) >= top * LINE_CELLS) p = std::min({top, nb, na});
    while (p < nb && p < na && same_place_line(p, p, same_rows, 0)) p++;
    if (below_moved == d && int(storeptr) - int(undo_copy_storeptr) == d * LINE_CELLS) {
        // After an Ldel the version before holds at line TopSCR + 25 the copy of the line below
        // the screen, which is now the grid's row 24, not a store line.
        const uint32_t first_b = below + (d < 0 ? 1 : 0);
        if (nb > first_b && na > below) s = std::min({nb - first_b, na - below, nb - p, na - p});
    }
    while (s < nb - p && s < na - p && same_place_line(nb - 1 - s, na - 1 - s, end_rows, d)) s++;
    if (p == nb && p == na) {
        if (undo_save_in_key) undo_saved();
        return;
    }
    const uint32_t n_before = nb - p - s, n_after = na - p - s;
    uint16_t* out = undo_push(p, n_before, n_after);
    for (uint32_t k = 0; k < n_before; k++, out += LINE_CELLS)
        place_cells(before_place(p + k), out);
    for (uint32_t k = 0; k < n_after; k++, out += LINE_CELLS) place_cells(after_place(p + k), out);
    saved_follow(p, n_before, n_after, nb);
    if (undo_save_in_key)
        undo_saved();
    else
        saved_compare();
}

// The step's other version in place of the lines the document holds now (backwards: the lines
// before take the place of the lines after), the cursor where it stood with that version.
static void undo_apply(const undo_record& r, bool backwards) {
    grid_to_store();
    const uint32_t n_now = backwards ? r.n_after : r.n_before;
    const uint32_t n_new = backwards ? r.n_before : r.n_after;
    const uint16_t* lines = undo_pool + r.at + (backwards ? 0 : uint32_t(r.n_before) * LINE_CELLS);
    const uint32_t old_cells = uint32_t(maxline) * LINE_CELLS;
    // Every cell past storeptr blank first, so that the lines moved carry no text the document
    // does not hold.
    for (uint32_t i = storeptr; i < old_cells; i++) set_store_cell(i, BLANK);
    const uint32_t lines_new = uint32_t(maxline) - n_now + n_new;
    saved_follow(r.first, n_now, n_new, maxline);
    if (n_new != n_now)
        move_store_lines(r.first + n_new, r.first + n_now, uint32_t(maxline) - r.first - n_now);
    for (uint32_t i = 0; i < n_new * LINE_CELLS; i++)
        set_store_cell(uint32_t(r.first) * LINE_CELLS + i, lines[i]);
    for (uint32_t i = lines_new * LINE_CELLS; i < old_cells; i++) set_store_cell(i, BLANK);
    maxline = uint16_t(lines_new);
    storeptr = uint16_t(lines_new * LINE_CELLS);
    const undo_cursor& c = backwards ? r.before : r.after;
    TopSCR = c.top;
    cl = c.cl;
    x = c.x;
    store_to_grid();
    scrpos = uint8_t(1 - c.scrpos);
    flip();
    if (x > 0 && grid_cell(x, cl) == RIGHT_HALF) x--;
    // The document is the file's exactly when the history stands where the file's version is.
    changed = uint8_t(undo_saved_gone || undo_saved_at != undo_dropped + undo_at);
    saved_compare();
}

uint8_t undo(void) {
    if (undo_at == 0) return 0;
    undo_at--;
    undo_apply(undo_rec[undo_at], true);
    return 1;
}

uint8_t redo(void) {
    if (undo_at == undo_count) return 0;
    undo_at++;
    undo_apply(undo_rec[undo_at - 1], false);
    return 1;
}

// Moves, paging, help, save, window switch and Ins leave the text as it is: no copy for them.
// Every other key may change it (a typed character, Backspace, Del, Enter, F4, F7).
static bool may_change_text(uint16_t key) {
    switch (key) {
    case KEY_UP:
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_HOME:
    case KEY_END:
    case KEY_PGUP:
    case KEY_PGDN:
    case KEY_F1:
    case KEY_F2:
    case KEY_F3:
    case KEY_INS: return false;
    default: return true;
    }
}

static void do_key_switch(uint16_t key);
static uint32_t day_cs(void);

// A key that may change the text: the recovery copy may be behind the document from now on.
static void copy_behind(void) {
    copy_keys++;
    if (copy_stale) return;
    copy_stale = 1;
    stale_since = day_cs();
}

// Carries out one key of the edit loop.
void do_key(uint16_t key) {
    if (key != KEY_F4) word_forget();  // any key but F4 keeps the word WORD put in
    // F5 and F6, and Ctrl+Z and Ctrl+Y by their characters whatever scan code the front end
    // gives them: not every terminal passes every Ctrl key.
    if (key == KEY_F5 || (key & 0xFF) == (KEY_CTRL_Z & 0xFF)) {
        if (undo()) copy_behind();
        return;
    }
    if (key == KEY_F6 || (key & 0xFF) == (KEY_CTRL_Y & 0xFF)) {
        if (redo()) copy_behind();
        return;
    }
    const bool capture = may_change_text(key), lines_key = capture && line_key(key),
               row = capture && !lines_key && row_key(key);
    if (capture) copy_behind();
    if (lines_key)
        undo_capture_lines();
    else if (row)
        undo_capture_row();
    else if (capture)
        undo_capture();
    // A line added past the document's end holds only blanks, which no cell shows as a change.
    const uint16_t lines = maxline;
    do_key_switch(key);
    if (maxline != lines) changed = 1;
    if (lines_key)
        undo_record_lines();
    else if (row)
        undo_record_row();
    else if (capture)
        undo_record_key();
}

// The key itself.
static void do_key_switch(uint16_t key) {
    switch (key) {
    case KEY_UP:
        if (cl == 0) {
            page_lines(0, 1);
        } else {
            cl--;
            if (x > 0 && grid_cell(x, cl) == RIGHT_HALF) x--;
        }
        break;
    case KEY_DOWN:
        if (cl == SCREEN_ROWS - 1) {
            page_lines(1, 1);
        } else {
            cl++;
            if (x > 0 && grid_cell(x, cl) == RIGHT_HALF) x--;
        }
        break;
    case KEY_LEFT:
        if (x == 0) break;
        x = uint8_t(x >= 2 && grid_cell(x - 1, cl) > 0x00FF ? x - 2 : x - 1);
        if (x == RIGHT_WINDOW_FIRST && scrpos == 1) flip();
        break;
    case KEY_RIGHT: {
        int to = x + (grid_cell(x, cl) > 0x00FF ? 2 : 1);
        if (to > LAST_COLUMN) break;
        x = uint8_t(to);
        if (x == LEFT_WINDOW_LAST && scrpos == 0) flip();
        break;
    }
    case KEY_BACKSPACE: key_backspace(); break;
    case KEY_DEL: key_del(); break;
    case KEY_ENTER: key_enter(); break;
    case KEY_INS: repl = uint8_t(1 - repl); break;
    case KEY_HOME: page_lines(0, 0); break;
    case KEY_END: page_lines(1, 0); break;
    case KEY_PGUP: page_lines(0, SCREEN_ROWS); break;
    case KEY_PGDN: page_lines(1, SCREEN_ROWS); break;
    case KEY_F1: helpscr(); break;
    case KEY_F2: save_jis(); break;
    case KEY_F3: {
        // The other window, drawn where its rows show other cells than the rows showed: the
        // blank rows after a short document's end, for one, keep their picture.
        const int was_first = window_first();
        x = uint8_t(scrpos ? x - RIGHT_WINDOW_FIRST : x + RIGHT_WINDOW_FIRST);
        keep_grid();
        scrpos = uint8_t(1 - scrpos);
        show_grid(0, 0, was_first);
        break;
    }
    case KEY_F4: command(); break;
    case KEY_F7: find_again(); break;
    case KEY_TEXT: type_text(); break;
    default:
        // Ctrl+F by its character, whatever scan code the front end gives it.
        if ((key & 0xFF) == (KEY_CTRL_F & 0xFF)) find_again();
        if ((key & 0xFF) >= 0x20 && (key & 0xFF) <= 0x7E) ins(uint8_t(key));
        break;
    }
}

// ---- the recovery copy ---------------------------------------------------------------------------

// The time of day in hundredths of a second.
static uint32_t day_cs(void) {
    union REGS r = {};
    r.h.ah = DOS_GET_TIME;
    int86(0x21, &r, &r);
    return ((uint32_t(r.h.ch) * 60 + r.h.cl) * 60 + r.h.dh) * 100 + r.h.dl;
}

// Hundredths of a second since the time of day then, across midnight too.
static uint32_t since(uint32_t then) { return (day_cs() + DAY_CS - then) % DAY_CS; }

// This run's copy kept now: 0, or nonzero when it could not be.
static uint8_t copy_now(void) {
    uint8_t failed = keep_recovery();
    if (!failed) copy_stale = 0;
    // Tried: a copy that could not be kept is tried again as much later, not at every key.
    if (failed) stale_since = day_cs();
    copy_keys = 0;
    return failed;
}

// RECOVER: the copy an earlier run left becomes the document, as one change that undo takes
// back; nothing is written until the user saves.  "NOCOPY" when there is none (any more).
static void command_recover(void) {
    if (!load_recovery()) {
        status_word("NOCOPY");
        cursor_step();
        return;
    }
    recovery_offered = 0;
    changed = 1;
    markers = 0;  // they marked places in the text that is gone
    TopSCR = 0;
    x = 0;
    cl = 0;
    init();
}

// The edit loop: each pass draws the cursor and the status line, shows the picture, waits for a
// key and carries it out.  Returns after ESC pressed twice in a row.
void edit(void) {
    hot = 0;
    for (;;) {
        // The cursor never rests on a right half, but for one in column 0 (after no left half,
        // which only a grid no file gives holds): there is no cell before it to go to.
        if (x > 0 && grid_cell(x, cl) == RIGHT_HALF) x--;
        if ((scrpos == 1 && x < RIGHT_WINDOW_FIRST) || (scrpos == 0 && x > LEFT_WINDOW_LAST))
            flip();
        uint16_t v = grid_cell(x, cl);
        uint8_t sx = screen_column(x);
        TINV = 1;
        draw_cell(v, sx, cl);
        TINV = 0;
        status_fields();
        avio_pageflip();
        avio_clrstat();
        if (!bioskey(1)) {
            const uint32_t waiting_since = day_cs();
            while (!bioskey(1))
                if (copy_stale && changed &&
                    (since(waiting_since) >= COPY_PAUSE_CS || since(stale_since) >= COPY_AGE_CS))
                    copy_now();
        }
        uint16_t key = uint16_t(bioskey(0));
        if (key != KEY_F4) word_forget();  // ESC too, which never reaches do_key
        // Leaving keeps the text first: a hang-up or a kill cannot wait.
        if (key == KEY_LEAVE) {
            if (changed && copy_stale) copy_now();
            return;
        }
        if (key != KEY_ESC) hot = 0;
        clear_cell(v, sx, cl);
        draw_cell(v, sx, cl);
        if (key == KEY_ESC) {
            // The copy is kept at the first ESC already, so that its warning can say whether
            // there is one: where none can be kept, the second ESC would lose the changes.
            if (changed && copy_stale) copy_now();
            if (hot) return;
            hot = 1;
            continue;
        }
        do_key(key);
        if (copy_keys >= COPY_LOOK_KEYS) {
            copy_keys = 0;
            if (copy_stale && changed && since(stale_since) >= COPY_AGE_CS) copy_now();
        }
    }
}

// ---- the intro and help screens ----------------------------------------------------------------

// The logo: 112 x 88 pixels, 14 bytes a row, bit 7 leftmost, drawn in the status colour.  The
// letters of the name in the ROM font at three times their size, a rule, and its name in
// katakana from the library's glyphs, in a frame.
// clang-format off
static const uint8_t logo[88 * 14] = {
    0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0,
    0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xC0, 0xFF, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0x03,
    0xC0, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xC0, 0xFF, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0x03,
    0xC0, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xC0, 0xFF, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0x03,
    0xC0, 0xFC, 0x00, 0x3F, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0xFC, 0x7E, 0x3F, 0x03,
    0xC0, 0xFC, 0x00, 0x3F, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0xFC, 0x7E, 0x3F, 0x03,
    0xC0, 0xFC, 0x00, 0x3F, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0xFC, 0x7E, 0x3F, 0x03,
    0xC0, 0xE0, 0x01, 0xF8, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0xE0, 0x7E, 0x07, 0x03,
    0xC0, 0xE0, 0x01, 0xF8, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0xE0, 0x7E, 0x07, 0x03,
    0xC0, 0xE0, 0x01, 0xF8, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0xE0, 0x7E, 0x07, 0x03,
    0xC0, 0x00, 0x0F, 0xC0, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x00, 0x0F, 0xC0, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x00, 0x0F, 0xC0, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x00, 0x7E, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x00, 0x7E, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x00, 0x7E, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x03, 0xF0, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x03, 0xF0, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x03, 0xF0, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x1F, 0x80, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x1F, 0x80, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0x1F, 0x80, 0x00, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x00, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0xFC, 0x00, 0x07, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x38, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0xFC, 0x00, 0x07, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x38, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0xFC, 0x00, 0x07, 0xFC, 0x01, 0xF8, 0x1F, 0x80, 0x38, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0xFC, 0x00, 0x3F, 0xFC, 0x01, 0xF8, 0x1F, 0x81, 0xF8, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0xFC, 0x00, 0x3F, 0xFC, 0x01, 0xF8, 0x1F, 0x81, 0xF8, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0xFC, 0x00, 0x3F, 0xFC, 0x01, 0xF8, 0x1F, 0x81, 0xF8, 0x00, 0x7E, 0x00, 0x03,
    0xC0, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xC0, 0xFF, 0xFF, 0xF8, 0x03, 0xFF, 0xC0, 0x03,
    0xC0, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xC0, 0xFF, 0xFF, 0xF8, 0x03, 0xFF, 0xC0, 0x03,
    0xC0, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xC0, 0xFF, 0xFF, 0xF8, 0x03, 0xFF, 0xC0, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x03,
    0xC0, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x20, 0x0A, 0x04, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x10, 0x08, 0x04, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x08, 0x08, 0x04, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x08, 0x10, 0x04, 0x41, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x08, 0x10, 0x04, 0x41, 0x03, 0x80, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x20, 0x04, 0x42, 0x02, 0x60, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x20, 0x04, 0x42, 0x02, 0x10, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x40, 0x04, 0x44, 0x02, 0x08, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08, 0x48, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x50, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x06, 0x00, 0x10, 0x60, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x18, 0x00, 0x20, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8,
    0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0
};
// clang-format on

struct screen_text {
    uint8_t row, column;
    const char* text;
};

// clang-format off
static const screen_text intro_texts[] = {
    {3, 27, "A buggy full-screen text editor for ASCII/JIS files,"},
    {4, 27, "    handles kana and joyo-kanji characters."},
    {9, 5, "This program comes with absolutely no warranty."},
    {10, 5, "It is there to demonstrate how to use the library AVIO."},
    {11, 5, "Press F1 from inside the editor screen for a little help"},
};
// clang-format on
static const char intro_title[] = "ZOLT - a full-screen editor for JIS text files, built on AVIO";

// clang-format off
static const screen_text help_texts[] = {
    {3, 27, "A buggy full-screen text editor for ASCII/JIS files,"},
    {4, 27, "   handles kana and joyo-kanji characters."},
    {9, 5, "Here is a summary of commands:"},
    {11, 5, "F2 save file  F4 execute   F1 help   F3 toggle screen"},
    {13, 5, "Embedded editor commands:"},
    {14, 5, "M set marker  RM remove marker  SAVE save file  HELP this page"},
    {15, 5, "KANA convert romaji  K0-00 display kanji  NAME save as"},
    {18, 5, "To use embedded editor commands, type a space followed by the"},
    {19, 5, "command. Then press the F4 key to execute it. The command will"},
    {20, 5, "be removed after execution."},
};
// The second page, after PgDn: laid out as the first.
static const screen_text help_texts_2[] = {
    {3, 27, "A buggy full-screen text editor for ASCII/JIS files,"},
    {4, 27, "   handles kana and joyo-kanji characters."},
    {9, 5, "Finding text and the markers' block:"},
    {11, 5, "F7 or Ctrl+F  find the same text again"},
    {12, 5, "F5 or Ctrl+Z  undo    F6 or Ctrl+Y  redo"},
    {13, 5, "Embedded editor commands:"},
    {14, 5, "FIND find the text before it  COPY copy from marker to marker"},
    {15, 5, "CUT delete from marker to marker  PASTE put the text in"},
    {16, 5, "RECOVER load the copy an earlier run kept of the changes"},
    {17, 5, "COPY and CUT put the block on the clipboard as well."},
    {18, 5, "To find text, type it, a space and FIND, then press F4. COPY"},
    {19, 5, "and CUT keep the text from the older marker to the newer one;"},
    {20, 5, "PASTE puts the text kept last at the cursor. Changes not saved"},
    {21, 5, "are kept in a recovery copy; RECOVER shows when there is one."},
    {22, 5, "KANA also takes kitte, si, tu, xa, ltu, ko-hi-; xn is n alone: hoxnya"},
    {23, 5, "YOMI kanji of a reading (mizu YOMI)  IMI of a meaning (water IMI)"},
    {24, 5, "nihongo WORD  the reading's word (SKK's); F4 again: the next one"},
};
// clang-format on

static void clear_text_area(void) {
    for (uint8_t c = 0; c < WINDOW_COLUMNS; c += 2)
        for (uint8_t r = 0; r < SCREEN_ROWS; r++) avio_clr16(c, r);
}

static void draw_logo(void) { showbitmap(logo, 13, 14, STATUS_MASK, 14, 88); }

static void draw_texts(const screen_text* texts, size_t n) {
    for (size_t i = 0; i < n; i++)
        avio_fixprint(texts[i].text, texts[i].column, texts[i].row, TEXT_MASK);
}

// Shows the screen just drawn with its prompt until a key is pressed, and returns that key (it
// is used up).
static uint16_t wait_screen(const char* prompt, uint8_t column) {
    std::strcpy(strbuf, prompt);
    avio_prstat(strbuf, column, STATUS_MASK);
    avio_pageflip();
    avio_clrstat();
    while (!bioskey(1)) {
    }
    return uint16_t(bioskey(0));
}

// Draws the edit screen again on the drawing page; the next page flip of the edit loop shows it.
static void leave_screen(void) {
    clear_text_area();
    redraw();
}

// Shows the screen just drawn with its prompt until a key is pressed, then the edit screen.
static void hold_screen(const char* prompt, uint8_t column) {
    wait_screen(prompt, column);
    leave_screen();
}

void introscr(void) {
    clear_text_area();
    avio_fixprint(intro_title, 5, 7, TEXT_MASK);
    draw_logo();
    draw_texts(intro_texts, sizeof intro_texts / sizeof intro_texts[0]);
    hold_screen("- Press any key to start -", 14);
}

// The help page; PgDn on it shows a second page, of the commands added since (FIND, F7 and
// Ctrl+F, and the markers' block), which any key leaves.  PgDn was a key that only left the
// help page, so no key that leaves it changes its meaning but that one.
void helpscr(void) {
    clear_text_area();
    draw_logo();
    draw_texts(help_texts, sizeof help_texts / sizeof help_texts[0]);
    if (wait_screen("- Press any key to exit help screen -", 8) == KEY_PGDN) {
        clear_text_area();
        draw_logo();
        draw_texts(help_texts_2, sizeof help_texts_2 / sizeof help_texts_2[0]);
        wait_screen("- Press any key to exit help screen -", 8);
    }
    leave_screen();
}
