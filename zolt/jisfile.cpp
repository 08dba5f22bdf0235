// jisfile.cpp - ZOLT's JIS text files: ASCII as single bytes, every character of JIS X 0208 as
// its two-byte code between escape sequences, every line ended by CR LF.  load_jis reads fname
// into the text store, save_jis writes the store back, validate_JIS turns a JIS code into a
// store cell.  A second source file of the module ZOLT, over its state and helpers (ZOLT.h).
//
// Both directions go through FBUF, at most 65,535 bytes (the largest count one DOS call moves) at
// a time.  A file is read on until its end and a text is written whole, however long: the mode,
// an escape sequence or pair cut by the end of FBUF, and a CR whose LF comes in the next read are
// simply the reader's state between two bytes.
//
// A document that loaded with LOSS lost characters the editor cannot hold; the first save over it
// in a run first keeps the file as it was on disk as NAME.BAK beside it (or NAME.BA1 to NAME.BA9
// where that name holds other text), so that the only copy of those characters is never written
// over.  A save whose name now leads to another file than the one loaded shows MOVED and writes
// nothing.  A document that is a device to DOS (a pipe, /dev/zero, a terminal) is not read at all
// and never saved over.
//
// State: the DOS handle and FBUF's fill and position while a file is open, a failed read while
// loading, a write failure while saving; none of it outlives the call.  The loader's line count,
// cell count and mode live in the parsing loop's locals.  Lasting state: the JIS-code-to-cell
// table, built from the character tables at the first lookup; the name the document was loaded
// under, whether it is a device and whether its backup is made.
#include "ZOLT.h"

#include "avio_text.h"

#include <algorithm>
#include <cstring>

#include <strings.h>

enum : uint8_t {
    JIS_DOS_CREATE = 0x3C,
    JIS_DOS_OPEN = 0x3D,
    JIS_DOS_CLOSE = 0x3E,
    JIS_DOS_READ = 0x3F,
    JIS_DOS_WRITE = 0x40,
    JIS_DOS_ATTRIBUTES = 0x43,
    JIS_DOS_IOCTL = 0x44,
    JIS_DOS_KEEP_COPY = 0xE0,  // the machine's own: keep a copy of a file, replacing nothing
    JIS_DOS_RECOVERY = 0xE1    // the machine's own: the recovery copies of a document
};
enum : uint8_t {                 // JIS_DOS_RECOVERY's subfunctions (AL)
    JIS_RECOVERY_WRITE = 0x00,   // this run's copy: a handle to write it through
    JIS_RECOVERY_OPEN = 0x01,    // an earlier run's copy newer than the file, for reading
    JIS_RECOVERY_REMOVE = 0x02,  // this run's copy removed
    JIS_RECOVERY_ADOPT = 0x03    // the copy opened becomes this run's own
};
enum : uint16_t {
    JIS_DOS_FILE_NOT_FOUND = 0x02,
    JIS_DOS_PATH_NOT_FOUND = 0x03,
    JIS_DOS_ACCESS_DENIED = 0x05,
    JIS_DOS_SHARING_VIOLATION = 0x20,  // the name leads to another file than the one loaded
    JIS_DOS_FILE_EXISTS = 0x50,
    JIS_ATTR_READ_ONLY = 0x01,
    JIS_ATTR_DIRECTORY = 0x10,
    JIS_INFO_DEVICE = 0x0080  // device information (4400h): the handle is a device, not a file
};
enum : uint8_t { JIS_TAB = 0x09, JIS_LF = 0x0A, JIS_CR = 0x0D, JIS_ESC = 0x1B };
enum : uint16_t {
    JIS_CHUNK = 65535  // bytes of one DOS read or write at most
};

// The 542-line limit ends loading before a 543rd line begins, so every cell the loader stores
// lies at or below the store's last usable index.
static_assert(uint32_t(LOAD_LINES) * LINE_CELLS - 1 <= LAST_CELL, "loaded lines fit the store");

static uint16_t jis_handle;       // DOS handle of the file being read or written
static uint16_t jis_fill;         // bytes in FBUF: read into it, or waiting to be written
static uint16_t jis_at;           // loading: FBUF's next byte to take
static uint8_t jis_eof;           // loading: the last read reached the end of the file
static uint8_t jis_read_failed;   // loading: DOS failed a read
static uint8_t jis_write_failed;  // saving: a write failed or fell short
static uint32_t jis_reads;        // loading: reads of the file since it was opened

static char jis_loaded_name[80];        // the name the document was loaded under; "" for none
static uint8_t jis_loaded_device;       // that name stands for a device, not a file
static uint8_t jis_backup_made;         // its backup NAME.BAK has been made in this run
NEAR_ARRAY(char, jis_backup_name, 84);  // NAME.BAK, for DOS

// INT 21h function ah with AL = al (0: an open for reading, or getting attributes), BX, CX and
// DS:DX = at, and ES:DI = *es_di when given (a rename's new name).  AX comes back in *ax, and CX
// in *cx_back when asked for.  Returns the carry flag: 1 when DOS reports failure.
static uint8_t jis_dos(uint8_t ah, uint16_t bx, uint16_t cx, far_addr at, uint16_t* ax,
                       const far_addr* es_di = nullptr, uint16_t* cx_back = nullptr,
                       uint8_t al = 0) {
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    r.h.ah = ah;
    r.h.al = al;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.dx = at.off;
    s.ds = at.seg;
    if (es_di) {
        r.x.di = es_di->off;
        s.es = es_di->seg;
    }
    int86x(0x21, &r, &r, &s);
    *ax = r.x.ax;
    if (cx_back) *cx_back = r.x.cx;
    return uint8_t(r.x.cflag);
}

static far_addr jis_fbuf(void) { return MK_FP(FP_SEG(FBUF), FP_OFF(FBUF)); }

static uint8_t jis_close(void) {
    uint16_t ax;
    return jis_dos(JIS_DOS_CLOSE, jis_handle, 0, jis_fbuf(), &ax);
}

// ---- JIS code to cell --------------------------------------------------------------------------

// The cell values of every JIS X 0208 code, rows and cells 21h..7Eh, built once from the
// library's JIS-to-code table: the loader looks up every kana and kanji of a file, and one index
// giving the cell itself (a blank for a code the set leaves empty) keeps that off its path.
enum : uint16_t { JIS_ROW_FIRST = 0x21, JIS_ROW_LAST = 0x7E, JIS_ROW_CELLS = 94 };
static uint16_t jis_cell_of[(JIS_ROW_LAST - JIS_ROW_FIRST + 1) * JIS_ROW_CELLS];
static uint8_t jis_cell_of_built;  // jis_cell_of filled

// Where JIS code j stands in jis_cell_of, or -1 when it lies outside it.
static inline int jis_slot(uint16_t j) {
    unsigned row = unsigned(j >> 8) - JIS_ROW_FIRST, cell = unsigned(j & 0xFF) - 0x21;
    if (row > JIS_ROW_LAST - JIS_ROW_FIRST || cell >= JIS_ROW_CELLS) return -1;
    return int(row * JIS_ROW_CELLS + cell);
}

// Every character of JIS X 0208 keeps its cell; only a place the set leaves empty is a blank.
static void jis_build_cells(void) {
    for (uint16_t row = JIS_ROW_FIRST; row <= JIS_ROW_LAST; row++)
        for (uint16_t cell = 0x21; cell < 0x21 + JIS_ROW_CELLS; cell++) {
            uint16_t j = uint16_t(row << 8 | cell);
            uint16_t code = avio_jis_code(j);
            jis_cell_of[jis_slot(j)] =
                code == AVIO_NO_CODE ? uint16_t(BLANK) : uint16_t(code + CELL_BIAS);
        }
    jis_cell_of_built = 1;
}

// validate_JIS once the slots are built.
static inline uint16_t jis_lookup(uint16_t j) {
    int s = jis_slot(j);
    return s >= 0 ? jis_cell_of[s] : uint16_t(BLANK);
}

// The cell value of JIS code j: its internal code + 256, or a blank when neither table holds it.
uint16_t validate_JIS(uint16_t j) {
    if (!jis_cell_of_built) jis_build_cells();
    return jis_lookup(j);
}

// ---- loading -----------------------------------------------------------------------------------

// The line being loaded, built here in near data and moved into the store whole at its end: a
// cell stored straight into the far store would cost two far writes, and every near write may
// alias the loader's state, which the loop therefore keeps in locals.
NEAR_ARRAY(uint8_t, jis_line_msb, LINE_CELLS);
NEAR_ARRAY(uint8_t, jis_line_lsb, LINE_CELLS);

// FBUF filled from the file again.  False when nothing more comes.
static bool jis_refill(void) {
    if (jis_eof) return false;
    jis_reads++;
    uint16_t n;
    if (jis_dos(JIS_DOS_READ, jis_handle, JIS_CHUNK, jis_fbuf(), &n)) {
        jis_read_failed = 1;
        n = 0;
    }
    // A read that brings less than asked has reached the end: no further read is needed.
    if (n < JIS_CHUNK) jis_eof = 1;
    jis_fill = n;
    jis_at = 0;
    return n != 0;
}

// The line buffer's cells from `cells` on made blank.
static void jis_line_blank(uint16_t cells) {
    if (cells >= LINE_CELLS) return;  // a full line has nothing to blank
    std::memset(jis_line_msb + cells, BLANK >> 8, LINE_CELLS - cells);
    std::memset(jis_line_lsb + cells, BLANK & 0xFF, LINE_CELLS - cells);
}

// The line buffer's first n cells into the store from index `first`.
static void jis_line_to_store(uint16_t first, uint16_t n) {
    far_addr msb = pc_far(jis_line_msb), lsb = pc_far(jis_line_lsb);
    movedata(msb.seg, msb.off, FP_SEG(TMSB), uint16_t(FP_OFF(TMSB) + first), n);
    movedata(lsb.seg, lsb.off, FP_SEG(TLSB), uint16_t(FP_OFF(TLSB) + first), n);
}

// The store's line of cells from index `first` into the line buffer.  This and the writers' other
// small helpers are inlined by force: with two writers to share them the compiler kept them out of
// the JIS writer's loop, which made a save a third slower (85 -> 114 µs for 64 KiB).
[[gnu::always_inline]] static inline void jis_line_from_store(uint16_t first) {
    far_addr msb = pc_far(jis_line_msb), lsb = pc_far(jis_line_lsb);
    movedata(FP_SEG(TMSB), uint16_t(FP_OFF(TMSB) + first), msb.seg, msb.off, LINE_CELLS);
    movedata(FP_SEG(TLSB), uint16_t(FP_OFF(TLSB) + first), lsb.seg, lsb.off, LINE_CELLS);
}

// From this index on the store's cells are blank.  The editor keeps every cell past the document
// blank, so a load need blank only up to the larger of this and the document's end, which is what
// the last document used, not the whole store each time.  Of the store before the first load
// nothing is known.
static uint32_t jis_blank_above = uint32_t(LAST_CELL) + 1;

void jis_new_store(void) { jis_blank_above = uint32_t(LAST_CELL) + 1; }

// Makes the cells from index `from` up to (not including) `to` blank.
static void jis_blank(uint32_t from, uint32_t to) {
    jis_line_blank(0);
    for (uint32_t i = from; i < to; i += LINE_CELLS)
        jis_line_to_store(uint16_t(i), uint16_t(std::min<uint32_t>(LINE_CELLS, to - i)));
}

// The file's characters into the store, from FBUF as jis_refill fills it, until the file ends or
// the line limit is reached, the same for every encoding: `step` takes the file's next character
// (or an escape sequence, a line end) with next and back and stores it through the routines it is
// handed, returning false when the file ends.  Sets maxline and storeptr; returns 1 when something
// was lost.  The frame's state lives in this function's locals, which the routines share by
// reference and the compiler keeps in registers: every near write may alias what lives in memory.
//
// No cell the loader stores is a CR or an ESC: the writer would write either back as a line end or
// as the start of an escape sequence, so a document holding one could not be saved as itself.
static uint32_t jis_high_water;  // the most cells a reading of the file being loaded stored

template <class Step>
static uint8_t jis_load_with(Step step) {
    far_ptr<uint8_t> fbuf = FBUF;
    uint16_t at = jis_at, fill = jis_fill;  // FBUF's next byte and its fill
    uint16_t cells = 0;                     // cells of the current line
    uint16_t lines = 0;                     // whole lines in the store
    uint8_t lost = 0, over = 0;             // something lost; the line limit ended loading
    uint8_t full = 0;                       // the store holds the last line it may take

    // The file's next byte, or -1 at its end; back gives the byte just taken back (it is still
    // in FBUF: a refill happens only to take a byte).
    auto next = [&]() -> int {
        if (at == fill) {
            if (!jis_refill()) return -1;
            at = jis_at, fill = jis_fill;
        }
        return fbuf[at++];
    };
    auto back = [&]() { at--; };
    auto put = [&](uint16_t v) {
        jis_line_msb[cells] = uint8_t(v >> 8);
        jis_line_lsb[cells] = uint8_t(v);
        cells++;
    };
    // After the 542nd line, only escape sequences may follow without loss: the writer ends a file
    // whose last line ends in two-byte mode with ESC $ @, and a file it saved must load as it was
    // saved.  Anything that would store a cell or end a line is the part that is not loaded.
    auto more = [&]() {
        if (full) lost = over = 1;
        return !over;
    };
    // The current line filled with blanks to 120 cells and stored.
    auto line_end = [&]() {
        jis_line_blank(cells);
        jis_line_to_store(uint16_t(lines * LINE_CELLS), LINE_CELLS);
        lines++;
        cells = 0;
        if (lines == LOAD_LINES) full = 1;
    };
    // A line end of the file: false when loading has ended.
    auto end_line = [&]() {
        if (!more()) return false;
        line_end();
        return true;
    };
    // Room in the current line for a character of `width` cells; a full line goes on in the
    // next.  A wide character that meets a line of 119 cells starts the next line too (the line
    // completed with a blank): the editor needs both halves in one line.  False when loading
    // has ended.
    auto room = [&](uint16_t width) {
        if (!more()) return false;
        if (cells + width > LINE_CELLS) {
            lost = 1;
            line_end();
        }
        return more();
    };
    // A one-cell character: a TAB as blanks to the next multiple of 8 cells, any other byte as
    // the one-cell character it is.
    auto single = [&](uint8_t c) {
        if (!room(1)) return;
        if (c != JIS_TAB) return put(c);
        do put(BLANK);
        while (cells % 8);
    };
    // A wide character's cell, or one blank cell with the loss for a character the set lacks
    // (v a blank).  False when loading has ended.
    auto wide = [&](uint16_t v) {
        if (v > 0x00FF) {
            if (!room(2)) return false;
            put(v);
            put(RIGHT_HALF);
        } else if (room(1)) {
            put(BLANK);
            lost = 1;
        }
        return !over;
    };
    auto lose = [&]() { lost = 1; };

    while (!over && step(next, back, end_line, single, wide, lose)) {
    }
    // A last line without a line end is filled and counted like any other, so that a save
    // writes it.
    if (!over && cells) line_end();
    maxline = lines;
    storeptr = uint16_t(lines * LINE_CELLS);
    // A file read again in another encoding may come to fewer lines than the first reading
    // stored: the load blanks the store up to what any reading wrote.
    jis_high_water = std::max<uint32_t>(jis_high_water, storeptr);
    return lost;
}

// The JIS format: ASCII and the other one-byte characters as themselves, JIS X 0208 as two-byte
// codes between escape sequences, CR (with an LF after it) ending a line.
//
// While the loader guesses what a file is (jis_guessing), the parse notes what it meets in
// jis_seen, and stops (jis_gave_up) at a byte from 80h that comes before any escape: such a file
// may be in another encoding, which the whole file decides.  A JIS file so costs no look of its
// own.
enum : uint8_t { SEEN_ESCAPE = 1, SEEN_CR = 2, SEEN_LF = 4 };
static uint8_t jis_guessing, jis_seen, jis_gave_up;

static uint8_t jis_parse(void) {
    uint8_t two = 0;  // 1 in two-byte mode; every file begins in one-byte mode
    jis_seen = jis_gave_up = 0;
    return jis_load_with([&two](auto& next, auto& back, auto& end_line, auto& single, auto& wide,
                                auto& lose) {
        int c = next();
        if (c < 0) return false;
        if (c == JIS_CR) {
            jis_seen |= SEEN_CR;
            int d = next();
            if (d >= 0 && d != JIS_LF) back();
            return end_line();
        }
        int d = -1;  // the byte after an ESC that does not begin an escape sequence
        if (c == JIS_ESC) {
            d = next();
            // An item the end of the file cuts short is dropped, and it is part of the file
            // that was not loaded.
            if (d < 0) {
                lose();
                return false;
            }
            if (d == '$' || d == '(') {
                jis_seen |= SEEN_ESCAPE;
                int e = next();
                if (e < 0) {
                    lose();
                    return false;
                }
                if (e == '@' || (e == 'B' && d == '$'))
                    two = 1;
                else if (e == 'J' || (e == 'B' && d == '('))
                    two = 0;
                return true;  // any other third byte: skipped, the mode as it was
            }
            // A lone escape in one-byte mode: its ESC cannot be kept (see above) and is dropped;
            // the byte after it is read as any byte is, so a CR after it still ends the line and
            // an ESC may begin a sequence.  (It is still in FBUF, as after a CR.)
            if (!two) {
                lose();
                back();
                return true;
            }
        }
        if (two) {
            // In two-byte mode a lone escape's ESC and the byte after it are one pair, a code
            // with no character.
            int second = d >= 0 ? d : next();
            if (second < 0) {
                lose();
                return false;
            }
            // A character of JIS X 0208, or one blank cell for a code that is none.
            return wide(jis_lookup(uint16_t(c << 8 | second)));  // validate_JIS, the slots built
        }
        if (c >= 0x80 && jis_guessing && !(jis_seen & SEEN_ESCAPE)) {
            jis_gave_up = 1;
            return false;
        }
        if (c == JIS_LF) jis_seen |= SEEN_LF;
        single(uint8_t(c));
        return true;
    });
}

// ---- the other encodings ---------------------------------------------------------------------
//
// A file that is not in the JIS format is loaded by its own encoding and written back in it, with
// its own line ends, its byte-order mark and its last line's end or none, and without the blank
// that the JIS writer puts after a line's text: a file loaded and saved unedited is what it was
// (tabs aside, which become blanks as in a JIS file).  What the encoding gives that the set cannot
// hold (a character outside JIS X 0208, a byte sequence that is no character) is one blank cell
// and LOSS, as a JIS code without a character is.  A line end is CR LF, LF or a CR alone in all of
// them; a file whose lines end in more than one way is written with the most common and loads
// with LOSS, so that its first save keeps it as its backup.

uint8_t doc_encoding = ENCODING_JIS;
uint8_t doc_crlf = 1;
uint8_t doc_bom;
uint8_t doc_last_end = 1;
uint8_t doc_variants;
uint8_t doc_escapes;
uint8_t forced_encoding = ENCODING_GUESS;
uint8_t forced_crlf = LINE_END_GUESS;

enum : uint8_t {
    ISO_AT = 1,  // ISO-2022-JP: the file entered two-byte mode with ESC $ @, not ESC $ B
    ISO_J = 2    // and left it with ESC ( J, not ESC ( B
};

// What the line ends of a file were, counted while it loads.
static uint32_t ends_crlf, ends_lf, ends_cr;
static uint8_t ended;  // the last thing loaded was a line end

// A line end of a file in another encoding: CR LF, a CR alone or LF, counted.
template <class Next, class Back, class EndLine>
static bool text_line_end(int c, Next& next, Back& back, EndLine& end_line) {
    if (c == JIS_CR) {
        int d = next();
        if (d == JIS_LF)
            ends_crlf++;
        else {
            if (d >= 0) back();
            ends_cr++;
        }
    } else {
        ends_lf++;
    }
    ended = 1;
    return end_line();
}

// A one-byte character of another encoding (below 80h): a line end, an ESC (which no cell may
// hold: one blank cell and the loss), or the character itself.
template <class Next, class Back, class EndLine, class Single, class Wide>
static bool text_ascii(int c, Next& next, Back& back, EndLine& end_line, Single& single,
                       Wide& wide) {
    if (c == JIS_CR || c == JIS_LF) return text_line_end(c, next, back, end_line);
    ended = 0;
    if (c == JIS_ESC) return wide(BLANK);
    single(uint8_t(c));
    return true;
}

// The JIS format's escapes in a 7-bit file whose lines end in LF: ISO-2022-JP as text tools
// write it.  Which escapes it used is kept for the save.
static uint8_t iso_parse(void) {
    uint8_t two = 0;
    return jis_load_with(
        [&two](auto& next, auto& back, auto& end_line, auto& single, auto& wide, auto& lose) {
            int c = next();
            if (c < 0) return false;
            if (c == JIS_ESC) {
                int d = next(), e = d == '$' || d == '(' ? next() : -1;
                if (e < 0) {  // a lone escape, or one the file's end cuts short
                    if (d >= 0) back();
                    return wide(BLANK);
                }
                if (d == '$' && (e == '@' || e == 'B')) {
                    two = 1;
                    if (e == '@') doc_escapes |= ISO_AT;
                } else if (d == '(' && (e == 'B' || e == 'J')) {
                    two = 0;
                    if (e == 'J') doc_escapes |= ISO_J;
                } else {
                    lose();
                }
                return true;
            }
            if (c == JIS_CR || c == JIS_LF) return text_line_end(c, next, back, end_line);
            ended = 0;
            if (!two) {
                single(uint8_t(c));
                return true;
            }
            int second = next();
            if (second < 0) {
                lose();
                return false;
            }
            return wide(jis_lookup(uint16_t(c << 8 | second)));
        });
}

static uint8_t doc_standard;  // UTF-8: the characters of avio_uc_variants it had in their own form

// The cell of Unicode code point u.  Which form of the seven characters that code page 932 gives
// other code points the file used is noted for the save; a file with both forms of one cannot be
// written back as it was (the loss).
static uint16_t uc_cell(uint32_t u, uint8_t* lost) {
    uint16_t code = avio_uc_code(u);
    if (code == AVIO_NO_CODE) return BLANK;
    // The seven lie at A2h..ACh, 2014h..2225h, 301Ch and FF0Dh..FFE2h.
    if ((u >= 0xA2 && u <= 0xAC) || (u >= 0x2014 && u <= 0x2225) || u == 0x301C || u >= 0xFF0D) {
        uint16_t jis = avio_code_jis(code);
        for (int k = 0; avio_uc_variants[2 * k]; k++) {
            if (avio_uc_variants[2 * k + 1] != jis) continue;
            uint8_t bit = uint8_t(1 << k);
            (avio_uc_variants[2 * k] == u ? doc_variants : doc_standard) |= bit;
            if (doc_variants & doc_standard & bit) *lost = 1;
        }
    }
    return uint16_t(code + CELL_BIAS);
}

// UTF-8: a character of the set for each code point that has one; a byte that begins no
// character, or a sequence cut short or too long for its code point, is one blank cell and the
// loss.  A byte-order mark at the start is noted for the save.
//
// What it met is counted, so that a file first read as UTF-8 on a guess is known to be one: whole
// sequences of two bytes or more, invalid ones, and escapes of the JIS format.
static uint32_t utf8_good, utf8_bad;
static uint8_t utf8_escape;

static uint8_t utf8_parse(void) {
    uint8_t first = 1, mixed = 0;
    doc_standard = 0;
    utf8_good = utf8_bad = utf8_escape = 0;
    uint8_t lost = jis_load_with([&first, &mixed](auto& next, auto& back, auto& end_line,
                                                  auto& single, auto& wide, auto&) {
        int c = next();
        if (c < 0) return false;
        if (c < 0x80) {
            first = 0;
            if (c == JIS_ESC) {
                int d = next();
                if (d >= 0) back();
                if (d == '$' || d == '(') utf8_escape = 1;
            }
            return text_ascii(c, next, back, end_line, single, wide);
        }
        ended = 0;
        int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? (c < 0xF0 ? 2 : -1) : c >= 0xC2 ? 1 : -1;
        if (n < 0) {
            utf8_bad++;
            return wide(BLANK);
        }
        uint32_t u = uint32_t(c) & (0x3F >> n);
        for (int k = 0; k < n; k++) {
            int d = next();
            if (d < 0x80 || d > 0xBF) {  // not a continuation byte: read again by itself
                if (d >= 0) back();
                utf8_bad++;
                return wide(BLANK);
            }
            u = u << 6 | uint32_t(d & 0x3F);
        }
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
            utf8_bad++;
            return wide(BLANK);
        }
        utf8_good++;
        if (first && u == 0xFEFF) {
            first = 0;
            doc_bom = 1;
            return true;
        }
        first = 0;
        return wide(uc_cell(u, &mixed));
    });
    return uint8_t(lost | mixed);
}

// EUC-JP: JIS X 0208 as two bytes of A1h..FEh; half-width katakana (8Eh) and JIS X 0212 (8Fh),
// which the set lacks, and any other byte from 80h are one blank cell and the loss.
static uint8_t euc_parse(void) {
    return jis_load_with(
        [](auto& next, auto& back, auto& end_line, auto& single, auto& wide, auto&) {
            int c = next();
            if (c < 0) return false;
            if (c < 0x80) return text_ascii(c, next, back, end_line, single, wide);
            ended = 0;
            int n = c == 0x8F ? 2 : (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) ? 1 : 0;
            int d = 0;
            for (int k = 0; k < n; k++) {
                d = next();
                if (d < 0xA1 || d > 0xFE) {
                    if (d >= 0) back();
                    return wide(BLANK);
                }
            }
            if (c >= 0xA1) return wide(jis_lookup(uint16_t((c & 0x7F) << 8 | (d & 0x7F))));
            return wide(BLANK);
        });
}

// Shift_JIS (code page 932's JIS X 0208 part): a lead byte of 81h..9Fh or E0h..EFh and a trail
// byte of 40h..7Eh or 80h..FCh give a code of JIS X 0208; half-width katakana (A1h..DFh), the
// extensions of F0h..FCh and any other byte from 80h are one blank cell and the loss.
static uint8_t sjis_parse(void) {
    return jis_load_with([](auto& next, auto& back, auto& end_line, auto& single, auto& wide,
                            auto&) {
        int c = next();
        if (c < 0) return false;
        if (c < 0x80) return text_ascii(c, next, back, end_line, single, wide);
        ended = 0;
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (!lead) return wide(BLANK);
        int d = next();
        if (d < 0x40 || d > 0xFC || d == 0x7F) {
            if (d >= 0) back();
            return wide(BLANK);
        }
        return wide(c > 0xEF ? uint16_t(BLANK) : jis_lookup(avio_sjis_jis(uint8_t(c), uint8_t(d))));
    });
}

static uint8_t text_parse(void);

// FBUF holds the file's first part again, to be read from its start: as it is when one read
// brought the whole file, else read again.  False when it cannot be (the file is closed then).
static bool text_rewind(void) {
    if (jis_reads == 1 && jis_eof) {
        jis_at = 0;
        return true;
    }
    jis_close();
    if (jis_dos(JIS_DOS_OPEN, 0, 0, pc_far(fname), &jis_handle)) return false;
    jis_fill = jis_at = 0;
    jis_eof = jis_read_failed = 0;
    jis_reads = 0;
    if (!jis_refill() && jis_read_failed) {
        jis_close();
        return false;
    }
    return true;
}

// The encoding the whole file says (avio_text.h), from its start in FBUF; FBUF holds its start
// again afterwards.  ENCODING_GUESS when it could not be read again.
static uint8_t text_guess(void) {
    avio_guess g = {};
    far_ptr<uint8_t> fbuf = FBUF;
    for (;;) {
        for (uint16_t i = jis_at; i < jis_fill; i++) avio_guess_byte(&g, fbuf[i]);
        // What lies past the line limit is never loaded: a file without end (or of many
        // megabytes) is looked at no further than the loader could take.
        if (jis_eof || g.line_ends > 2u * LOAD_LINES || g.at >= AVIO_GUESS_BYTES) break;
        if (!jis_refill()) break;
    }
    return text_rewind() ? avio_guess_end(&g) : uint8_t(ENCODING_GUESS);
}

// The file, as FBUF holds its first part, into the store by its encoding: the one asked for, or
// the one its content says.  A file is first read as the JIS format, which most files are; one
// that holds a byte from 80h before any escape is looked at whole and read again by what it is,
// and so is a 7-bit one whose lines end in LF alone.  Returns 1 when something was lost, 2 when
// the file could not be read again (nothing is loaded then).
static uint8_t text_load(void) {
    doc_bom = doc_variants = doc_escapes = 0;
    doc_last_end = 1;
    ends_crlf = ends_lf = ends_cr = 0;
    ended = 1;
    if (forced_encoding != ENCODING_GUESS) {
        doc_encoding = forced_encoding;
        return text_parse();
    }
    doc_encoding = ENCODING_JIS;
    jis_guessing = 1;
    uint8_t lost = text_parse();
    jis_guessing = 0;
    if (!jis_gave_up && ((jis_seen & SEEN_CR) || !(jis_seen & SEEN_LF))) return lost;
    if (!text_rewind()) return 2;
    if (!jis_gave_up) {
        doc_encoding = ENCODING_ISO2022;
        return text_parse();
    }
    // Most such files are UTF-8: read as one, a file that proves one needs no look of its own.
    doc_encoding = ENCODING_UTF8;
    lost = text_parse();
    if (!utf8_bad && utf8_good && !utf8_escape) return lost;
    uint8_t enc = text_rewind() ? text_guess() : uint8_t(ENCODING_GUESS);
    if (enc == ENCODING_GUESS) return 2;
    if (enc == ENCODING_UTF8) return lost;
    doc_encoding = enc;
    return text_parse();
}

// The file, as FBUF holds its first part, into the store by the document's encoding; its line
// ends decide how the document's end its lines.  Returns 1 when something was lost.
static uint8_t text_parse(void) {
    uint8_t lost;
    switch (doc_encoding) {
    case ENCODING_ISO2022: lost = iso_parse(); break;
    case ENCODING_UTF8: lost = utf8_parse(); break;
    case ENCODING_EUC: lost = euc_parse(); break;
    case ENCODING_SJIS: lost = sjis_parse(); break;
    default:
        lost = jis_parse();
        doc_crlf = 1;
        // Asked for LF lines, the JIS format's document is written as ISO-2022-JP.
        if (forced_crlf == 0) {
            doc_encoding = ENCODING_ISO2022;
            doc_crlf = 0;
        }
        return lost;
    }
    // The most common line end; LF for a file without one, as text tools write.  A file whose
    // lines end in more than one way cannot be written back as it was.
    doc_crlf = uint8_t(ends_crlf > 0 && ends_crlf >= ends_lf + ends_cr);
    if ((ends_crlf > 0) + (ends_lf > 0) + (ends_cr > 0) > 1) lost = 1;
    doc_last_end = ended;
    if (forced_crlf != LINE_END_GUESS) doc_crlf = forced_crlf;
    return lost;
}

void text_new(void) {
    doc_encoding = forced_encoding == ENCODING_GUESS ? uint8_t(ENCODING_JIS) : forced_encoding;
    doc_bom = doc_variants = doc_escapes = 0;
    doc_last_end = 1;
    doc_crlf = forced_crlf != LINE_END_GUESS ? forced_crlf : uint8_t(doc_encoding == ENCODING_JIS);
    // The JIS format's lines end in CR LF; asked for LF, a new document is ISO-2022-JP.
    if (doc_encoding == ENCODING_JIS && !doc_crlf) doc_encoding = ENCODING_ISO2022;
}

// DOS's attributes of the file fname (INT 21h function 4300h) in *result, or DOS's error when
// the carry flag, the result, is 1.
static uint8_t jis_attributes(uint16_t* result) {
    uint16_t ax, cx;
    uint8_t failed = jis_dos(JIS_DOS_ATTRIBUTES, 0, 0, pc_far(fname), &ax, nullptr, &cx);
    *result = failed ? ax : cx;
    return failed;
}

// fname names a folder: nothing that could be loaded, so nothing lost.
static bool jis_is_folder(void) {
    uint16_t attributes;
    return !jis_attributes(&attributes) && (attributes & JIS_ATTR_DIRECTORY);
}

// The open file jis_handle is a device (INT 21h function 4400h), not a file on a disk.
static bool jis_is_device(void) {
    union REGS r = {};
    r.x.ax = uint16_t(JIS_DOS_IOCTL << 8);
    r.x.bx = jis_handle;
    int86(0x21, &r, &r);
    return !r.x.cflag && (r.x.dx & JIS_INFO_DEVICE);
}

static uint8_t text_load(void);
static uint8_t text_parse(void);

// Reads fname into the store.  Returns the cells stored (storeptr); 0 when nothing was loaded.
uint16_t load_jis(void) {
    undo_forget();  // whatever is loaded, or the empty store after a failure, is the start
    text_new();     // until the file says otherwise, a new document
    const uint32_t used = std::max<uint32_t>(storeptr, jis_blank_above);
    storeptr = 0;
    maxline = 0;
    if (!jis_cell_of_built) jis_build_cells();
    jis_loaded_name[0] = 0;
    jis_loaded_device = 0;
    jis_backup_made = 0;
    if (jis_dos(JIS_DOS_OPEN, 0, 0, pc_far(fname), &jis_handle)) {
        // A file that is there but refuses to be read is a document of which nothing could be
        // loaded: LOSS says so, and its first save keeps it as the backup.
        if (jis_handle == JIS_DOS_ACCESS_DENIED && !jis_is_folder()) {
            loss = 1;
            std::strcpy(jis_loaded_name, fname);
        }
        jis_blank(0, used);
        jis_blank_above = 0;
        return 0;
    }
    std::strcpy(jis_loaded_name, fname);
    // A device is no document: it may give bytes without end (/dev/zero) or wait for ever for a
    // writer (a FIFO), and what came from it could not be saved back.  Nothing of it is read; it
    // is there and nothing of it loaded, so LOSS, and a save never writes into it.
    if (jis_is_device()) {
        loss = 1;
        jis_loaded_device = 1;
        jis_close();
        jis_blank(0, used);
        jis_blank_above = 0;
        return 0;
    }
    jis_fill = jis_at = 0;
    jis_eof = jis_read_failed = 0;
    jis_reads = 0;
    // A file whose first read fails is one that cannot be read: nothing of it is loaded, which
    // is all of it lost.
    if (!jis_refill() && jis_read_failed) {
        loss = 1;
        jis_close();
        jis_blank(0, used);
        jis_blank_above = 0;
        return 0;
    }
    jis_high_water = 0;
    uint8_t loaded = text_load();
    const uint32_t written = std::max(used, jis_high_water);
    if (loaded == 2) {
        loss = 1;  // it could not be read again after it was looked at: nothing is loaded
        storeptr = maxline = 0;
        jis_blank(0, written);
        jis_blank_above = 0;
        return 0;
    }
    if (loaded) loss = 1;
    // A read that failed after the first left the rest of the file unloaded.
    if (jis_read_failed) loss = 1;
    jis_close();
    // The whole store is blank but for the document, whatever it held before: every cell below
    // storeptr has just been written, so blanking only those above gives the same store.
    jis_blank(storeptr, written);
    jis_blank_above = storeptr;
    return storeptr;
}

// ---- the backup of a document that loaded with LOSS -------------------------------------------

enum : uint8_t { JIS_BACKUP_NAMES = 10 };  // NAME.BAK, then NAME.BA1 to NAME.BA9

// What keeping the backup came to.
enum : uint8_t {
    JIS_KEPT,   // the backup is there (or none is needed): the save may go ahead
    JIS_NOBAK,  // none could be made: the save must not go ahead
    JIS_MOVED   // the document's name leads to another file than the one loaded
};

// Backup name k in jis_backup_name: fname with its extension replaced by BAK (k = 0), as DOS
// programs name their backups (a name without an extension gets one), or by BA1 to BA9.  False
// when that is fname itself, or fname is a .BAK file: its backup would be itself.
static bool jis_name_backup(uint8_t k) {
    size_t n = std::strlen(fname), base = n, dot = n;
    while (base > 0 && fname[base - 1] != '\\' && fname[base - 1] != '/' && fname[base - 1] != ':')
        base--;
    for (size_t i = base; i < n; i++)
        if (fname[i] == '.') dot = i;
    if (dot < n && !strcasecmp(fname + dot + 1, "BAK")) return false;
    std::memcpy(jis_backup_name, fname, dot);
    std::strcpy(jis_backup_name + dot, k ? ".BA0" : ".BAK");
    if (k) jis_backup_name[dot + 3] = char('0' + k);
    return strcasecmp(jis_backup_name, fname) != 0;
}

// Before the first save over a document that loaded with LOSS: the file as it is on disk is kept
// as its backup, NAME.BAK, a copy with the document's own mode, owner and group that the machine
// makes whole before it has its name (a file that refuses reading keeps its inode under that name
// as well).  A backup never takes another's place: when NAME.BAK holds other text (an older
// backup, another document's of the same base name, anything put there), the next free name of
// NAME.BA1 to NAME.BA9 takes it, and when all ten are taken the save is refused.  A device is
// never kept nor written into.
static uint8_t jis_keep_backup(void) {
    if (!loss || jis_backup_made || !jis_loaded_name[0] || strcasecmp(jis_loaded_name, fname))
        return JIS_KEPT;
    if (jis_loaded_device) return JIS_NOBAK;
    if (!jis_name_backup(0)) return JIS_NOBAK;
    // Gone meanwhile: nothing to keep.  Read-only: the save itself will be refused, and the file
    // stays as it is without a backup.
    uint16_t attributes, ax;
    if (jis_attributes(&attributes)) {
        if (attributes == JIS_DOS_SHARING_VIOLATION) return JIS_MOVED;
        return attributes == JIS_DOS_FILE_NOT_FOUND || attributes == JIS_DOS_PATH_NOT_FOUND
                   ? JIS_KEPT
                   : JIS_NOBAK;
    }
    if (attributes & JIS_ATTR_READ_ONLY) return JIS_KEPT;
    for (uint8_t k = 0; k < JIS_BACKUP_NAMES; k++) {
        if (!jis_name_backup(k)) continue;
        far_addr to = pc_far(jis_backup_name);
        if (!jis_dos(JIS_DOS_KEEP_COPY, 0, 0, pc_far(fname), &ax, &to)) {
            jis_backup_made = 1;
            return JIS_KEPT;
        }
        if (ax == JIS_DOS_FILE_EXISTS) continue;
        if (ax == JIS_DOS_FILE_NOT_FOUND) return JIS_KEPT;
        return ax == JIS_DOS_SHARING_VIOLATION ? JIS_MOVED : JIS_NOBAK;
    }
    return JIS_NOBAK;
}

// ---- saving ------------------------------------------------------------------------------------

// Writes FBUF's waiting bytes; after a failure nothing more is written.
static void jis_flush(void) {
    if (jis_fill && !jis_write_failed) {
        uint16_t n;
        if (jis_dos(JIS_DOS_WRITE, jis_handle, jis_fill, jis_fbuf(), &n) || n != jis_fill)
            jis_write_failed = 1;
    }
    jis_fill = 0;
}

// The bytes of one line as written, at most five for each cell (a mode switch and a byte or a
// code) and the line's end with its mode switches: a store of any content encodes within it.
enum : uint16_t { JIS_LINE_BYTES = LINE_CELLS * 5 + 16 };
NEAR_ARRAY(uint8_t, jis_out, JIS_LINE_BYTES);

// jis_out's first n bytes into FBUF.  A full FBUF is written out and filled again from its start,
// so a text longer than one DOS write is saved whole.
[[gnu::always_inline]] static inline void jis_emit(uint16_t n) {
    far_addr out = pc_far(jis_out);
    for (uint16_t done = 0; done < n;) {
        uint16_t piece = uint16_t(std::min<unsigned>(n - done, JIS_CHUNK - jis_fill));
        movedata(out.seg, uint16_t(out.off + done), FP_SEG(FBUF), uint16_t(FP_OFF(FBUF) + jis_fill),
                 piece);
        jis_fill = uint16_t(jis_fill + piece);
        done = uint16_t(done + piece);
        if (jis_fill == JIS_CHUNK) jis_flush();
    }
}

// The JIS code of the character of left-half cell v, from the tables by index.
static uint16_t jis_code_search(uint16_t v) {
    uint16_t code = uint16_t(v - CELL_BIAS);
    uint16_t j = avio_code_jis(code);
    if (j != AVIO_NO_CODE) return j;
    // No character has this code: the library's conversion gives the code it shows instead.
    uint16_t s[2] = {2, code};
    return jis(s)[1];
}

// The same for every internal code, built at the first save: the characters of a text alternate
// between the ranges of codes, and choosing the table for each would cost the writer more than
// the lookup.
static uint16_t jis_code_of[AVIO_CODE_END];
static uint8_t jis_code_of_built;

[[gnu::always_inline]] static inline uint16_t jis_code(uint16_t v) {
    uint16_t code = uint16_t(v - CELL_BIAS);
    return code < AVIO_CODE_END ? jis_code_of[code] : jis_code_search(v);
}

static void jis_build_codes(void) {
    for (uint16_t code = 0; code < AVIO_CODE_END; code++)
        jis_code_of[code] = jis_code_search(uint16_t(code + CELL_BIAS));
    jis_code_of_built = 1;
}

// The rule of the writer: whatever a save writes loads back as the document that was saved.  A
// one-cell character, and a kana or kanji whole in its two cells, is written as itself and loads
// back as itself.  No file can give back a CR, a TAB or an ESC cell (they read as a line end,
// blanks to a tab stop, an escape) or half a wide character (a right half alone would load as
// nothing and move the rest of the line one cell left; a left half would take the cell after it):
// no edit makes any of them, since the loader stores none and every edit keeps a kana or kanji
// whole, and should one arise a save writes it as a blank, which keeps the rest of the line in its
// columns (a right half alone shows as a blank too).  A left half whose code is no character's,
// which no edit makes either, is written as the placeholder the screen shows for it.
//
// The cell to write for cell v between the cells before and after it in its line (a blank past
// either end): v, RIGHT_HALF for the right half of a whole wide character (nothing is written
// for it), or a blank.
[[gnu::always_inline]] static inline uint16_t jis_writable(uint16_t v, uint16_t before,
                                                           uint16_t after) {
    if (v <= 0x00FF)  // a one-cell character: itself, but for the three no file gives back
        return v == JIS_CR || v == JIS_TAB || v == JIS_ESC ? uint16_t(BLANK) : v;
    if (v != RIGHT_HALF) return after == RIGHT_HALF ? v : uint16_t(BLANK);
    return before > 0x00FF && before != RIGHT_HALF ? v : uint16_t(BLANK);
}

// Writes lines 0 .. maxline - 1 to fname.  Returns 0 when the file holds them ("SAVE" shown);
// 1 when it cannot be created, written or closed (no status text); 2 for an empty store
// ("EMPTY" shown, the file not touched).
static void jis_write_lines(void);
static void text_write_lines(void);

uint8_t save_jis(void) {
    if (storeptr == 0) {
        avio_prstat("EMPTY", STATUS_SAVED, STATUS_MASK);
        return 2;
    }
    // The grid is the only current copy of the lines on screen: back into the store with them.
    grid_to_store();

    // A document whose name now leads to another file than the one loaded (replaced meanwhile,
    // or a link put in its place) is not saved there: the other file is not the user's text.
    uint8_t kept = jis_keep_backup();
    if (kept != JIS_KEPT) {
        avio_prstat(kept == JIS_MOVED ? "MOVED" : "NOBAK", STATUS_SAVED, STATUS_MASK);
        return 1;
    }
    // The file is created first, so that FBUF can be written out whenever it fills.
    if (jis_dos(JIS_DOS_CREATE, 0, 0, pc_far(fname), &jis_handle)) {
        if (jis_handle == JIS_DOS_SHARING_VIOLATION)
            avio_prstat("MOVED", STATUS_SAVED, STATUS_MASK);
        return 1;
    }
    if (doc_encoding == ENCODING_JIS)
        jis_write_lines();
    else
        text_write_lines();
    // The close says whether the new text took the old file's place: DOS keeps the old file
    // when a write fell short or the new one could not be put in place.
    uint8_t close_failed = jis_close();
    if (jis_write_failed || close_failed) return 1;
    changed = 0;  // the file now holds the document
    undo_saved();
    drop_recovery();  // its text is in the file now
    avio_prstat("SAVE", STATUS_SAVED, STATUS_MASK);
    return 0;
}

// The store's lines, maxline of them, written in the JIS format to jis_handle; jis_write_failed
// says whether every byte went.
static void jis_write_lines(void) {
    if (!jis_code_of_built) jis_build_codes();
    jis_fill = 0;
    jis_write_failed = 0;
    uint8_t two = 0;  // the mode carries over from one line to the next

    for (uint32_t line = 0; line < maxline && !jis_write_failed; line++) {
        jis_line_from_store(uint16_t(line * LINE_CELLS));
        uint16_t n = 0;  // bytes in jis_out
        auto put = [&n](uint8_t b) { jis_out[n++] = b; };
        auto escape = [&put](uint8_t second, uint8_t third) {
            put(JIS_ESC);
            put(second);
            put(third);
        };
        // Each cell read once, with a blank past either end of the line for jis_writable.
        uint16_t cells[LINE_CELLS + 2];
        cells[0] = cells[LINE_CELLS + 1] = BLANK;
        for (int c = 0; c < LINE_CELLS; c++)
            cells[c + 1] = uint16_t(jis_line_msb[c] << 8 | jis_line_lsb[c]);
        uint16_t w[LINE_CELLS];  // the cells as they are written
        for (int c = 0; c < LINE_CELLS; c++)
            w[c] = jis_writable(cells[c + 1], cells[c], cells[c + 2]);
        // The line is written up to its last cell that is not blank, then one space if any
        // blank cells follow (a blank line is one space).
        int last = LINE_CELLS - 1;
        while (last >= 0 && w[last] == BLANK) last--;
        for (int c = 0; c <= last; c++) {
            uint16_t v = w[c];
            if (v == RIGHT_HALF) continue;  // its left half wrote the character
            if (v > 0x00FF) {
                if (!two) escape('$', '@');
                two = 1;
                uint16_t code = jis_code(v);
                put(uint8_t(code >> 8));
                put(uint8_t(code));
            } else {
                if (two) escape('(', 'J');
                two = 0;
                put(uint8_t(v));
            }
        }
        if (last < LINE_CELLS - 1) {
            if (two) escape('(', 'J');
            two = 0;
            put(' ');
        }
        // A line that ends in two-byte mode leaves it for its line end and takes it up again.
        if (two) escape('(', 'J');
        put(JIS_CR);
        put(JIS_LF);
        if (two) escape('$', '@');
        jis_emit(n);
    }
    jis_flush();
}

// The store's lines written in the document's encoding other than the JIS format: each line up to
// its last character that is not a blank (a blank last line without a line end as one blank), then
// its line end (none after the last line when the file had none there); ISO-2022-JP back in ASCII
// before each line end, as text tools write it.
// The UTF-8 bytes of every internal code, first byte lowest, their count in the top byte: built
// once, so that a save looks up each character once.
static uint32_t utf8_of_code[AVIO_CODE_END];
static uint8_t utf8_of_code_built;

static void utf8_build_codes(void) {
    for (uint16_t code = 0; code < AVIO_CODE_END; code++) {
        uint32_t u = avio_code_uc(code);
        if (!u) u = ' ';  // a code that names no character is never in a cell
        utf8_of_code[code] = u < 0x80    ? u | 1u << 24
                             : u < 0x800 ? (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8 | 2u << 24
                                         : (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 |
                                               (0x80 | (u & 0x3F)) << 16 | 3u << 24;
    }
    utf8_of_code_built = 1;
}

static void text_write_lines(void) {
    if (!jis_code_of_built) jis_build_codes();
    if (!utf8_of_code_built) utf8_build_codes();
    jis_fill = 0;
    jis_write_failed = 0;
    const uint8_t enc = doc_encoding;
    const uint8_t in_two[3] = {JIS_ESC, '$', uint8_t(doc_escapes & ISO_AT ? '@' : 'B')};
    const uint8_t in_one[3] = {JIS_ESC, '(', uint8_t(doc_escapes & ISO_J ? 'J' : 'B')};
    if (enc == ENCODING_UTF8 && doc_bom) {
        static const uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
        std::memcpy(jis_out, bom, 3);
        jis_emit(3);
    }
    for (uint32_t line = 0; line < maxline && !jis_write_failed; line++) {
        jis_line_from_store(uint16_t(line * LINE_CELLS));
        uint16_t n = 0;
        auto put = [&n](uint8_t b) { jis_out[n++] = b; };
        auto put_utf8 = [&put](uint32_t u) {
            if (u < 0x80) return put(uint8_t(u));
            if (u < 0x800) {
                put(uint8_t(0xC0 | u >> 6));
            } else {
                put(uint8_t(0xE0 | u >> 12));
                put(uint8_t(0x80 | (u >> 6 & 0x3F)));
            }
            put(uint8_t(0x80 | (u & 0x3F)));
        };
        uint16_t cells[LINE_CELLS + 2];
        cells[0] = cells[LINE_CELLS + 1] = BLANK;
        for (int c = 0; c < LINE_CELLS; c++)
            cells[c + 1] = uint16_t(jis_line_msb[c] << 8 | jis_line_lsb[c]);
        uint16_t w[LINE_CELLS];
        for (int c = 0; c < LINE_CELLS; c++)
            w[c] = jis_writable(cells[c + 1], cells[c], cells[c + 2]);
        int last = LINE_CELLS - 1;
        while (last >= 0 && w[last] == BLANK) last--;
        // A blank last line without a line end is one blank, as the JIS writer writes a blank
        // line: written as nothing it would not be a line of the file, and the document would
        // load back a line shorter.
        if (last < 0 && line + 1 == maxline && !doc_last_end) last = 0;
        uint8_t two = 0;
        for (int c = 0; c <= last; c++) {
            uint16_t v = w[c];
            if (v == RIGHT_HALF) continue;
            if (v <= 0x00FF) {
                if (two) std::memcpy(jis_out + n, in_one, 3), n = uint16_t(n + 3), two = 0;
                // A one-byte cell from 80h comes only from a JIS file; UTF-8 has a character for
                // the one the screen shows, the others a blank.
                if (v < 0x80)
                    put(uint8_t(v));
                else if (enc == ENCODING_UTF8)
                    put_utf8(byte2uc[v]);
                else
                    put(' ');
                continue;
            }
            if (enc == ENCODING_UTF8 && !doc_variants) {
                // Three bytes stored, as many as the character has taken.
                uint32_t e = utf8_of_code[v - CELL_BIAS];
                jis_out[n] = uint8_t(e);
                jis_out[n + 1] = uint8_t(e >> 8);
                jis_out[n + 2] = uint8_t(e >> 16);
                n = uint16_t(n + (e >> 24));
                continue;
            }
            uint16_t jis = jis_code(v);
            switch (enc) {
            case ENCODING_UTF8: {
                uint32_t u = avio_code_uc(uint16_t(v - CELL_BIAS));
                // The code page 932 code point, for a character the file had in that form.
                for (int k = 0; avio_uc_variants[2 * k]; k++)
                    if ((doc_variants >> k & 1) && avio_uc_variants[2 * k + 1] == jis)
                        u = avio_uc_variants[2 * k];
                put_utf8(u);
                break;
            }
            case ENCODING_EUC:
                put(uint8_t(jis >> 8 | 0x80));
                put(uint8_t(jis | 0x80));
                break;
            case ENCODING_SJIS: {
                uint16_t sj = avio_jis_sjis(jis);
                put(uint8_t(sj >> 8));
                put(uint8_t(sj));
                break;
            }
            default:  // ISO-2022-JP
                if (!two) std::memcpy(jis_out + n, in_two, 3), n = uint16_t(n + 3), two = 1;
                put(uint8_t(jis >> 8));
                put(uint8_t(jis));
                break;
            }
        }
        if (two) std::memcpy(jis_out + n, in_one, 3), n = uint16_t(n + 3);
        if (line + 1 < maxline || doc_last_end) {
            if (doc_crlf) put(JIS_CR);
            put(JIS_LF);
        }
        jis_emit(n);
    }
    jis_flush();
}

// ---- the recovery copy --------------------------------------------------------------------------
//
// While the document has changes that are not saved, the machine keeps a copy of it for this run
// (INT 21h E1h): written the way a save writes the file, in the same format, in the user's own
// recovery folder and never over the document.  It is removed once the text is safe: saved, or
// left unchanged.  A copy that an earlier run left, newer than the file, is offered at the start
// and loaded only when the user asks.

NEAR_ARRAY(char, jis_copy_name, 80);  // the name this run's copy was last kept for; "" for none

uint8_t keep_recovery(void) {
    // An empty document has nothing to keep; a copy kept before it was emptied stays, in case
    // emptying it was the slip.
    if (storeptr == 0) return 1;
    grid_to_store();
    // After a NAME the copy follows the document's new name.
    if (jis_copy_name[0] && strcasecmp(jis_copy_name, fname)) drop_recovery();
    if (jis_dos(JIS_DOS_RECOVERY, 0, 0, pc_far(fname), &jis_handle, nullptr, nullptr,
                JIS_RECOVERY_WRITE))
        return 1;
    jis_write_lines();
    uint8_t close_failed = jis_close();
    if (jis_write_failed || close_failed) return 1;
    std::strcpy(jis_copy_name, fname);
    return 0;
}

void drop_recovery(void) {
    uint16_t ax;
    if (jis_copy_name[0] && !jis_dos(JIS_DOS_RECOVERY, 0, 0, pc_far(jis_copy_name), &ax, nullptr,
                                     nullptr, JIS_RECOVERY_REMOVE))
        jis_copy_name[0] = 0;
}

uint8_t recovery_waiting(void) {
    if (jis_dos(JIS_DOS_RECOVERY, 0, 0, pc_far(fname), &jis_handle, nullptr, nullptr,
                JIS_RECOVERY_OPEN))
        return 0;
    jis_close();
    return 1;
}

uint8_t load_recovery(void) {
    if (jis_dos(JIS_DOS_RECOVERY, 0, 0, pc_far(fname), &jis_handle, nullptr, nullptr,
                JIS_RECOVERY_OPEN))
        return 0;
    if (!jis_cell_of_built) jis_build_cells();
    jis_fill = jis_at = 0;
    jis_eof = jis_read_failed = 0;
    // A copy that cannot be read leaves the document as it is.
    if (!jis_refill() && jis_read_failed) {
        jis_close();
        return 0;
    }
    const uint32_t used = std::max<uint32_t>(storeptr, jis_blank_above);
    storeptr = 0;
    maxline = 0;
    // What the copy cannot give back is LOSS, as for a file: the first save keeps the file first.
    if (jis_parse() || jis_read_failed) loss = 1;
    jis_close();
    jis_blank(storeptr, used);
    jis_blank_above = storeptr;
    uint16_t ax;
    if (!jis_dos(JIS_DOS_RECOVERY, 0, 0, pc_far(fname), &ax, nullptr, nullptr, JIS_RECOVERY_ADOPT))
        std::strcpy(jis_copy_name, fname);
    return 1;
}
