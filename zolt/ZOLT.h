// ZOLT.h - the editor's globals and routines, for its own module and its tests.
//
// The editor is one module of procedural code over module-level state: the text store, the
// screen grid, the cursor and the flags are globals that every part of it reads and writes.
#pragma once

#include <cstdint>

#include "avio.h"
#include "avio_text.h"

// ---- the text store ----------------------------------------------------------------------------
//
// A cell is high byte * 256 + low byte, the high byte in TMSB (the grid's H), the low in TLSB
// (the grid's L): high byte 0 is a one-cell character (0x0020 blank), internal code + 256 the
// left half of a kana or kanji, 0xFFFF the right half after it.  Line n is cells n * 120 ..
// n * 120 + 119; indices are 16 bits.

extern far_ptr<uint8_t> TMSB;           // high bytes of the store's cells
extern far_ptr<uint8_t> TLSB;           // low bytes of the store's cells
extern far_ptr<uint8_t> FBUF;           // 64 KiB for a file's bytes while read or written
extern uint16_t maxline;                // document lines
extern uint16_t storeptr;               // cells in use, from cell 0
extern uint16_t allocated_DOS_segment;  // the DOS block of the three 64 KiB regions
extern char (&fname)[80];               // the file name, upper case; DOS reads it
extern uint8_t loss;                    // 1 once loading changed the document

enum : uint16_t { DOS_BLOCK_PARAGRAPHS = 0x3000 };  // the editor's DOS block: three 64 KiB regions

enum : uint16_t {
    LINE_CELLS = 120,     // cells of a line
    SCREEN_ROWS = 25,     // lines on screen
    MAX_LINES = 540,      // lines the editor's own line insertion allows
    LOAD_LINES = 542,     // lines the loader keeps at most
    LAST_CELL = 65534,    // the store's last usable index: no operation addresses cell 65,535
    BLANK = 0x0020,       // the blank cell
    RIGHT_HALF = 0xFFFF,  // the second cell of a kana or kanji
    CELL_BIAS = 256       // a kana or kanji cell is its internal code + 256
};

// Store cell access: index i counted in 16 bits, as the store's far pointers count.
inline uint16_t store_cell(uint32_t i) {
    return uint16_t(TMSB[uint16_t(i)] << 8 | TLSB[uint16_t(i)]);
}
inline void set_store_cell(uint32_t i, uint16_t v) {
    TMSB[uint16_t(i)] = uint8_t(v >> 8);
    TLSB[uint16_t(i)] = uint8_t(v);
}

// ---- the screen grid ---------------------------------------------------------------------------
//
// 120 columns x 25 rows, stored column by column: cell (c, r) at c * 25 + r.  Row r holds
// document line TopSCR + r; while on screen the grid is the only current copy of those lines.

extern uint8_t L[3000];  // low bytes of the grid's cells
extern uint8_t H[3000];  // high bytes of the grid's cells
extern uint16_t TopSCR;  // document line in screen row 0
extern uint8_t scrpos;   // window shown: 0 left (grid columns 0..79), 1 right (40..119)

enum : uint8_t {
    LAST_COLUMN = 119,       // a line's and the grid's last column
    WINDOW_COLUMNS = 80,     // grid columns a window shows, one per screen column
    LEFT_WINDOW_LAST = 79,   // the left window shows grid columns 0..79
    RIGHT_WINDOW_FIRST = 40  // the right window shows grid columns 40..119
};

// Grid cell access.
inline uint16_t grid_cell(int c, int r) { return uint16_t(H[c * 25 + r] << 8 | L[c * 25 + r]); }
// Every edit goes through set_grid_cell, so a cell that takes another value marks the document
// changed; only loading lines into the grid (paging) puts cells without that mark.
extern uint8_t changed;  // 1 once the document differs from the file as loaded or last saved
inline void put_grid_cell(int c, int r, uint16_t v) {
    H[c * 25 + r] = uint8_t(v >> 8);
    L[c * 25 + r] = uint8_t(v);
}
inline void set_grid_cell(int c, int r, uint16_t v) {
    if (grid_cell(c, r) != v) changed = 1;
    put_grid_cell(c, r, v);
}
// The grid column shown in screen column 0 of the window shown.
inline int window_first(void) { return scrpos ? RIGHT_WINDOW_FIRST : 0; }

// ---- the status line and the screen's colours ---------------------------------------------------

enum : uint8_t {          // where each field of the status line begins
    STATUS_POSITION = 0,  // "line:column" of the cursor
    STATUS_MODE = 10,     // "INS" or "REP", "ESC Exit" and the file name
    STATUS_EXIT = 15,     // "ESC Exit" drawn again in light red after one ESC
    STATUS_LOSS = 39,     // "LOSS": loading changed the document
    STATUS_MARKERS = 45,  // "Marker line,column", once or twice
    STATUS_CHANGED = 67,  // "MOD": the document has changes not saved
    STATUS_UNSAVED = 39,  // after one ESC on a changed document: what a second ESC does
    STATUS_SAVED = 71,    // "SAVE" or "EMPTY" after a save
    STATUS_WINDOW = 77    // "F3«" or "F3»": the other window can be shown
};
enum : uint8_t {      // plane masks
    TEXT_MASK = 2,    // document text and the screens' texts: white
    STATUS_MASK = 4,  // the status line's words and the logo
    ALERT_MASK = 8    // drawn over STATUS_MASK: light red
};

// ---- the edit loop ------------------------------------------------------------------------------

extern uint8_t x;         // cursor column in the grid, 0..119
extern uint8_t cl;        // cursor row on screen, 0..24
extern uint8_t repl;      // 0 insert mode, 1 replace mode
extern uint8_t hot;       // 1 after one ESC
extern uint8_t exceeds;   // 1 once a character was inserted in column 79
extern char strbuf[120];  // scratch text: status fields, the command word

enum : uint16_t {  // the keys the editor knows apart from characters: BIOS values
    KEY_ESC = 0x011B,
    KEY_UP = 0x4800,
    KEY_DOWN = 0x5000,
    KEY_LEFT = 0x4B00,
    KEY_RIGHT = 0x4D00,
    KEY_BACKSPACE = 0x0E08,
    KEY_DEL = 0x5300,
    KEY_ENTER = 0x1C0D,
    KEY_INS = 0x5200,
    KEY_HOME = 0x4700,
    KEY_END = 0x4F00,
    KEY_PGUP = 0x4900,
    KEY_PGDN = 0x5100,
    KEY_F1 = 0x3B00,
    KEY_F2 = 0x3C00,
    KEY_F3 = 0x3D00,
    KEY_F4 = 0x3E00,
    KEY_F7 = 0x4100,           // find the last search text again
    KEY_CTRL_F = 0x2106,       // the same; the editor goes by its character, 06h
    KEY_F5 = 0x3F00,           // undo the last change of the document
    KEY_CTRL_Z = 0x2C1A,       // the same; by its character, 1Ah (the terminal passes it as a byte)
    KEY_F6 = 0x4000,           // redo the change undone last
    KEY_CTRL_Y = 0x1519,       // the same; by its character, 19h
    KEY_LEAVE = PC_KEY_LEAVE,  // the machine's: a hang-up, a kill or the window closed
    KEY_TEXT = PC_KEY_TEXT     // the machine's: text typed through an input method, or pasted
};

// ---- embedded commands --------------------------------------------------------------------------

struct marker_record {
    uint8_t column;  // grid column, from 0
    uint16_t line;   // document line, from 0
};
extern uint8_t markers;          // markers set, 0..2
extern marker_record marker[2];  // marker 0 the older, marker 1 the newer
extern uint16_t jstring[40];     // a KANA command's kana: count, then internal codes

enum : uint16_t { FIND_LIMIT = 59 };   // cells of a search text at most
extern uint16_t findtext[FIND_LIMIT];  // the last search text, as cells
extern uint8_t findlen;                // its cells; 0 before the first FIND

// Takes the kana (and ー) directly before the cursor, at most `most` of them, out of the row into
// codes as internal codes, as backparse takes a word: their count, 0 where no kana stands there.
uint8_t take_kana(uint16_t* codes, uint8_t most);

// WORD: the reading before it (romaji or kana) becomes its word from the machine's dictionary
// (words.cpp).  word_again is F4 directly after it: the next word in place of the one shown, 1
// when so; any other key calls word_forget, which keeps the word shown.
void command_word(void);
uint8_t word_again(void);
void word_forget(void);
extern uint8_t word_active;  // 1 while F4 puts the next word in
// The words WORD offers for a reading of n kana (JIS X 0208 codes), in their order: their number
// (0 also without a dictionary); word_offered gives the one at a place, as internal codes.
uint16_t words_for(const uint16_t* jis, int n);
const uint16_t* word_offered(uint16_t place, int* len);

// The text COPY or CUT kept last, for PASTE: kept_lines lines (0 before the first), line i being
// kept_len[i] cells of kept_cells from the sum of the lengths before it.  The largest block is
// the whole document, which the loader may give LOAD_LINES lines.
extern uint16_t kept_cells[LOAD_LINES * LINE_CELLS];
extern uint8_t kept_len[LOAD_LINES];
extern uint16_t kept_lines;
// The kept text to the clipboard of the person's desktop or terminal as well (clipboard.cpp),
// where the machine has one; nothing changes where it has none (headless).
void clipboard_put_kept(void);

// ---- routines ----------------------------------------------------------------------------------

void take_regions(uint16_t segment);  // TMSB, TLSB and FBUF in the DOS block at segment
uint16_t load_jis(void);              // fname into the store: the cells stored, 0 = nothing
void jis_new_store(void);             // the store was just taken: the loader blanks all of it
void grid_to_store(void);             // the grid's rows back into the store, up to storeptr
uint8_t save_jis(void);               // the document to fname: 0 written, nonzero not
uint16_t validate_JIS(uint16_t jis);  // a JIS code as a cell value, or 0x20 without one
void paging(uint8_t direction, uint8_t count, uint8_t skip);  // write back, scroll, reload
void init(void);             // blank grid, the first 25 lines, the left window drawn
void flip(void);             // switch windows and draw the one now shown
void redraw(void);           // the current window drawn again
void redraw_row(uint8_t r);  // row r of the window shown drawn again from the grid
// For the tests and the benchmark: 1 draws a window cell by cell (avio_put8, avio_put16) and
// follows every paging key, Enter and join with a redraw of the whole window, the plain way whose
// picture the quicker ways must give.  0, as the editor runs, unless a test sets it.
extern uint8_t draw_plainly;
uint8_t ins(uint8_t ch);  // type ch at the cursor: 1 typed, 0 refused
void Lshorten(void);      // join the row below onto the cursor's row at the cursor
void backspace_up(void);  // join the cursor's row onto the row above
void Lins(void);          // the store makes room below the screen for row 24
void Ldel(void);          // the store's first line below the screen into row 24
uint8_t backparse(void);  // the word before the cursor into strbuf: its length
int last_text(int r);     // grid row r's last column that is not blank, or -1
void cover_text(int r);   // storeptr and maxline grow to cover grid row r's text
void edit(void);          // the edit loop, until ESC twice
void introscr(void);      // the intro screen until a key
void helpscr(void);       // the help screen until a key

// One key carried out as the edit loop carries it out, once the cursor is undrawn.
void do_key(uint16_t key);

// ---- a document's encoding ---------------------------------------------------------------------
//
// A document keeps the encoding and the line ends its file had: the JIS format, or one of the
// others, written back as it was read (the loader decides by the file's content, or as
// --encoding says).  A new document is in the JIS format.
enum : uint8_t {
    ENCODING_JIS = AVIO_TEXT_JIS,  // the JIS format: ASCII and JIS X 0208 between escapes, CR LF
    ENCODING_ISO2022 = AVIO_TEXT_ISO2022,  // 7-bit JIS with LF lines, as text tools write it
    ENCODING_UTF8 = AVIO_TEXT_UTF8,
    ENCODING_EUC = AVIO_TEXT_EUC,    // EUC-JP
    ENCODING_SJIS = AVIO_TEXT_SJIS,  // Shift_JIS, code page 932's JIS X 0208 part
    ENCODING_GUESS = 0xFF            // forced_encoding: decided by the file's content
};
enum : uint8_t { LINE_END_GUESS = 0xFF };  // forced_crlf: as the file has them
extern uint8_t doc_encoding;               // the document's encoding
extern uint8_t doc_crlf;                   // its lines end in CR LF (else LF)
extern uint8_t doc_bom;                    // UTF-8 with a byte-order mark
extern uint8_t doc_last_end;               // its last line ends in a line end
extern uint8_t doc_variants;     // UTF-8: code page 932 code points it had (avio_uc_variants)
extern uint8_t doc_escapes;      // ISO-2022-JP: the escapes it had instead of ESC $ B, ESC ( B
extern uint8_t forced_encoding;  // --encoding, or ENCODING_GUESS
extern uint8_t forced_crlf;      // --line-end: 1 CR LF, 0 LF, or LINE_END_GUESS
void text_new(void);             // a new document's encoding and line ends, as asked

// ---- the recovery copy ---------------------------------------------------------------------------
//
// This run's copy of a changed document, kept in the user's recovery folder so that a run that
// ends without a save leaves the text behind; an earlier run's copy is offered at the start.
uint8_t keep_recovery(void);      // the document into this run's copy: 0 kept, nonzero not
void drop_recovery(void);         // this run's copy removed: the text is safe without it
uint8_t recovery_waiting(void);   // an earlier run's copy of fname, newer than the file: 1
uint8_t load_recovery(void);      // that copy into the store as the document: 1, 0 without one
extern uint8_t recovery_offered;  // such a copy waits for the command RECOVER

// ---- undo and redo ------------------------------------------------------------------------------
//
// The history of the document's changes since it was loaded: each step the lines one key
// replaced, before and after, with the cursor.  Its lines share one pool of UNDO_POOL_CELLS cells
// (4 MiB, about 17,000 lines); the oldest steps go when a new one does not fit.
enum : uint32_t { UNDO_POOL_CELLS = 2097152 };
void undo_forget(void);     // an empty history: the document as it stands is the one loaded
void undo_saved(void);      // a save succeeded: the history's position is the file's
uint8_t undo(void);         // the last change undone: 1, or 0 with nothing to undo
uint8_t redo(void);         // the change undone last done again: 1, or 0 with nothing to redo
uint32_t undo_steps(void);  // steps that can be undone
uint32_t redo_steps(void);  // steps that can be redone
uint32_t undo_cells(void);  // pool cells the steps hold, those that can be redone too
