// editor_fuzz.cpp - libFuzzer target: ZOLT's edit loop, in process, on any document and any keys.
// After every key the editor is held to what a user relies on, and after the last one to the file
// it saves:
//
// - no half of a wide character stands alone, in the grid after any key or in the store at the
//   end;
// - no text lies at or past storeptr, in the grid after any key or in the store at the end (the
//   write-back and the save stop there, so such text would be gone), and the store past storeptr
//   is blank as far as this or the last input's document could have reached;
// - no cell of the text is a CR or an ESC, which the writer cannot write as themselves;
// - the document's non-blank cells change by exactly what the key accounts for: a character
//   typed adds one (a space none; typing over text takes away what it covers; a full line, and a
//   character in column 119 in insert mode, refuse it), Backspace and Del take away the cells of the one character they delete, a
//   command takes away its word and the word before it (a conversion or a listing adds its kana
//   or kanji, or is refused; a listing by reading or meaning takes its word, romaji or kana, only
//   when it lists; WORD's reading, romaji or kana, gives way to its word from the target's
//   dictionary, or stays, and an F4 directly after it changes the word for one as wide;
//   FIND takes its search text, kana and kanji too; CUT takes the
//   block's cells and PASTE adds the kept text's, or they are refused), and every other key, joins, splits, paging and saving among them,
//   keeps the count;
// - what COPY and CUT put on the clipboard is the text they kept, line for line and character
//   for character;
// - the history holds every change and nothing else: a key that changes the document (its lines
//   up to maxline, blank past storeptr) adds one step and drops what could be redone, any other
//   key leaves the steps as they are, and no step is dropped while the history's pool has room;
//   an undo gives back exactly the document one step earlier with the cursor where it stood
//   before that step's key, a redo the document one step later with the cursor where that key
//   left it, either of them back at the version last saved clears MOD, and an undo or redo with
//   nothing to do changes nothing;
// - MOD is shown after every key that leaves the document other than the file's text (as loaded
//   or last saved);
// - the file the document is saved to loads back to the same document, without LOSS.
//
// The input: byte 0 gives the document's length in 8-byte units, that many bytes (as far as the
// input holds) are the document, and the rest are keys.  The document's bytes become a JIS file
// that ZOLT loads: a byte from 80h takes the next byte with it and the two give a kana or a jōyō
// kanji (written in two-byte mode), LF is a line end, any other byte goes into the file as it is
// (CR ends a line, ESC may begin a sequence, TAB expands).  Each key byte is an editor key, a
// printable character, a few keys typed at once (an embedded command, romaji), or a repeat of
// the key after it; keys past MAX_KEYS are dropped, and ESC ESC ends every input.
//
// The editor runs on a front end of this target's own: each time the editor waits for a key the
// front end checks the last key's effect and hands over the next.  Set-up is done once; for each
// input the editor's state is put back as ZOLT's start puts it, and the loader blanks only what
// the last document used (the check of the store past storeptr keeps it honest).  Each version
// of the document in the history is kept as a fingerprint, a hash of its lines and their number,
// rather than as a copy: copying and comparing whole documents at every step would cost more
// than most keys do, and the lines' hashes are kept up to date as cheaply as their counts.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "ZOLT.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"
#include "machine.h"
#include "screen.h"
#include "temp_folder.h"

// The checks that run at every key are left out of the coverage the fuzzer steers by: their
// branches say nothing about the editor, and their cost per key is most of a key's.
#if defined(__clang__)
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define NO_COVERAGE
#endif

namespace {

enum : size_t { MAX_KEYS = 256 };                     // keys an input gives at most, ESC ESC aside
enum : uint16_t { KEY_F10 = 0x4400, WORD_MAX = 59 };  // F10: no key of the editor's

// ---- set-up ------------------------------------------------------------------------------------

// The scratch file is named by its whole path, so the working folder stays the one libFuzzer was
// started in; the name is given in upper case, as ZOLT's start gives it (DOS matches it).
TempFolder* folder;
std::string scratch;   // the host's name of the document's file
std::string dos_name;  // the same in upper case: what fname holds
bool trace;            // EDITOR_FUZZ_TRACE set: each key and its count on stderr

// Kanji of grade g with s strokes, as the listing counts them.
int listing[10][100];

// A key byte's keys.
std::vector<uint16_t> key_table[256];

uint16_t typed(char c) { return uint16_t(c); }  // the editor looks only at the low byte

void fill_key_table(void) {
    int b = 0;
    for (char c = 0x20; c <= 0x7E; c++) key_table[b++] = {typed(c)};  // 00h..5Eh
    struct Weighted {
        uint16_t key;
        int times;
    };
    static const Weighted keys[] = {
        {KEY_LEFT, 6}, {KEY_RIGHT, 6}, {KEY_UP, 5},  {KEY_DOWN, 5}, {KEY_BACKSPACE, 8},
        {KEY_DEL, 8},  {KEY_ENTER, 6}, {KEY_INS, 3}, {KEY_HOME, 2}, {KEY_END, 2},
        {KEY_PGUP, 2}, {KEY_PGDN, 2},  {KEY_F1, 1},  {KEY_F2, 1},   {KEY_F3, 3},
        {KEY_F4, 4},   {KEY_ESC, 1}};
    for (const Weighted& w : keys)
        for (int i = 0; i < w.times; i++) key_table[b++] = {w.key};  // 5Fh..9Fh
    // Words typed at once (an F4 after those that end in '\4'): the commands, romaji and the
    // words around them, so that the interpreter and the conversion are reached.
    static const char* const words[] = {
        " M\4",
        " m\4",
        " RM\4",
        " SAVE\4",
        " help\4",
        " HELP\4",
        " KANA\4",
        " kana\4",
        " NAME\4",
        " K1-05\4",
        " K0-10\4",
        " k1-01\4",
        " K6-12\4",
        " K7-01\4",
        " K1-5\4",
        " K2-09\4",
        "konnichiha",
        "KONNICHIHA",
        "ki'te",
        "kya",
        "a",
        "tsu",
        "n",
        "shi",
        "ltu",
        "xq",
        "NIHONGO",
        "aiueoaiueoaiueoaiueoaiueoaiueoaiueoaiueo",
        "   ",
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefg",
        "TOOLONGFORANAME",
        "a*b",
        "konnichiha KANA\4",
        "ka KANA\4",
        "kya kana\4",
        "ki'te KANA\4",
        "sa",
        "KI",
        "TOOLONGFORANAME NAME\4",
        "na?me NAME\4",
        "x M\4",
        "x RM\4",
        " ",
        "doc.txt NAME\4",
        " FIND\4",
        "ab FIND\4",
        " a find\4",
        " COPY\4",
        " CUT\4",
        " PASTE\4",
        " paste\4",
    };
    for (const char* w : words) {
        std::vector<uint16_t> k;
        for (const char* c = w; *c; c++) k.push_back(*c == '\4' ? uint16_t(KEY_F4) : typed(*c));
        key_table[b++] = k;
        if (b == 0xE0) break;
    }
    // F7 and Ctrl+F, finding again.
    key_table[b++] = {KEY_F7};
    key_table[b++] = {KEY_CTRL_F};
    // The rest (D5h..DFh): Del and Backspace once more, undo and redo by both their keys, twice
    // each, and Del.  Undo and redo took the slots no seed uses, so that every seed's key bytes
    // still give the keys they were made with.  E0h..FFh are repeats (keys_of).
    static const uint16_t rest[] = {KEY_DEL, KEY_BACKSPACE, KEY_F5, KEY_CTRL_Z, KEY_F6, KEY_CTRL_Y,
                                    KEY_F5,  KEY_CTRL_Z,    KEY_F6, KEY_CTRL_Y, KEY_DEL};
    for (uint16_t key : rest) key_table[b++] = {key};
    if (b != 0xE0) std::abort();  // the table's layout is what the seeds were made with
}

// Nothing in the listing's tables changes: counted once, as command_kanji counts.
void fill_listing(void) {
    for (int i = 0; i <= AVIO_JOYO_COUNT; i++)
        if (joyograde[i] < 10 && joyostroke[i] < 100) listing[joyograde[i]][joyostroke[i]]++;
}

// ---- the store and the grid, counted -----------------------------------------------------------

bool nonblank(uint16_t v) { return v != BLANK; }

// Grid cells read from the arrays here: the one copy of the inline grid_cell in the program may
// be the editor module's, whose sanitizer checks are traced as comparisons for the fuzzer, at
// several times the cost of the read.
NO_COVERAGE inline uint16_t grid_at(int c, int r) {
    return uint16_t(H[c * SCREEN_ROWS + r] << 8 | L[c * SCREEN_ROWS + r]);
}

// Store cells: straight from the machine's memory, since the checks read whole documents after
// many keys.  Indices below 0xFFF0 do not wrap (the planes start at offset 10h).
const uint8_t* plane(far_ptr<uint8_t> p) {
    return pc_detail::mem + pc_detail::linear(FP_SEG(p), FP_OFF(p));
}
uint16_t cell_at(uint32_t i) {
    if (i >= 0xFFF0) return store_cell(i);
    return uint16_t(plane(TMSB)[i] << 8 | plane(TLSB)[i]);
}

// A line's fingerprint: FNV-1a over its cells from column 0, whether read from the grid or the
// store.
constexpr uint64_t PRINT_BASIS = 0xCBF29CE484222325u, PRINT_PRIME = 0x100000001B3u;
NO_COVERAGE inline uint64_t print_cell(uint64_t h, uint16_t v) { return (h ^ v) * PRINT_PRIME; }

// Non-blank cells of store lines [from, to), and each line's fingerprint into prints[line], the
// cells from storeptr on taken as blanks, as the editor's history and write-back take them.
NO_COVERAGE int32_t store_count(uint32_t from, uint32_t to, uint64_t* prints) {
    const uint8_t *m = plane(TMSB), *l = plane(TLSB);
    int32_t n = 0;
    for (uint32_t line = from; line < to; line++) {
        uint64_t h = PRINT_BASIS;
        for (uint32_t i = line * LINE_CELLS; i < (line + 1) * LINE_CELLS; i++) {
            n += m[i] != 0 || l[i] != 0x20;
            h = print_cell(h, i < storeptr ? uint16_t(m[i] << 8 | l[i]) : uint16_t(BLANK));
        }
        prints[line] = h;
    }
    return n;
}

uint32_t lines_used(void) { return (uint32_t(storeptr) + LINE_CELLS - 1) / LINE_CELLS; }

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr,
                 "editor_fuzz: %s\n  TopSCR %u, cursor column %u row %u, %s, window %u, maxline %u,"
                 " storeptr %u\n",
                 what, TopSCR, x, cl, repl ? "replace" : "insert", scrpos, maxline, storeptr);
    std::abort();
}

// ---- the session: the keys of one input and what each must do ---------------------------------

// Where the cursor stands: the screen's first line, row, column and window.
struct Cursor {
    uint16_t top = 0;
    uint8_t cl = 0, x = 0, scrpos = 0;
    bool operator==(const Cursor&) const = default;
};
Cursor cursor_now(void) { return Cursor{TopSCR, cl, x, scrpos}; }

// The keys the editor undoes and redoes by: F5 and F6, and any key of the characters 1Ah
// (Ctrl+Z) and 19h (Ctrl+Y).
bool undo_key(uint16_t key) { return key == KEY_F5 || uint8_t(key) == uint8_t(KEY_CTRL_Z); }
bool redo_key(uint16_t key) { return key == KEY_F6 || uint8_t(key) == uint8_t(KEY_CTRL_Y); }

struct Session {
    std::vector<uint16_t> keys;  // the input's keys; ESC follows when they run out
    size_t next = 0;             // the next key to hand over
    size_t handed = 0;           // keys handed over, ESCs after the input's keys included
    bool help_waits = false;     // the key handed over opened the help page: it takes one key
    bool help_second = false;    // the help page shown is its second page, after PgDn
    // The last key's effect on the count of the document's non-blank cells: one of `allowed`.
    bool expecting = false;
    uint16_t last_key = 0;
    int32_t before = 0;
    int32_t allowed[2] = {0, 0};
    int n_allowed = 0;
    // The store's non-blank cells off the screen, known while the store and the screen stay.
    bool off_known = false;
    int32_t off = 0;
    uint16_t off_top = 0;
    uint32_t off_lines = 0;
    int32_t count = 0;   // the document's non-blank cells at the last wait
    uint32_t reach = 0;  // the furthest cell the document could have written to, plus one
    // What the last key may do to the grid, beside the count: leave it as it was, change only
    // the cursor's row and to row_after, or anything (paging, joins, splits, conversions).
    enum { ANY, SAME, ROW } shape = ANY;
    int shape_row = 0;
    uint16_t row_after[LINE_CELLS];
    uint8_t grid_h[sizeof H], grid_l[sizeof L];  // the grid before the last key
    // Of each grid row as rows_h and rows_l hold the grid, when rows_known: its non-blank cells,
    // its last non-blank column (-1 for none) and its fingerprint.  A key changes a row or a few,
    // so check_grid looks again only at the rows that differ from these copies.
    bool rows_known = false;
    uint8_t rows_h[sizeof H], rows_l[sizeof L];
    int32_t row_count[SCREEN_ROWS];
    int row_last[SCREEN_ROWS];
    uint64_t row_print[SCREEN_ROWS];
    // Each line's fingerprint: the rows on screen as the last wait found them, the store's lines
    // off the screen while off_known, blank lines from lines_used() to maxline.
    uint64_t line_print[LOAD_LINES];
    // The history as the editor should hold it.  Position i is i steps after the oldest step
    // held, undo_steps() the document's own: each version's fingerprint and non-blank cells, and
    // of each step from i to i + 1 the cursor before its key and after, and the pool cells it
    // takes.  saved is the position of the version the file holds, unless saved_gone, and
    // saved_print that version's fingerprint.
    bool history_started = false;
    std::vector<uint64_t> prints;
    std::vector<int32_t> counts;
    std::vector<Cursor> step_before, step_after;
    std::vector<uint32_t> step_cells;
    uint32_t saved = 0;
    bool saved_gone = false;
    uint64_t saved_print = 0;
    // At the last wait that handed a key to the edit loop (not to the help page): the key, the
    // history's steps, and the document, its lines' fingerprints and the cursor as they were.
    uint16_t edit_key = 0;
    size_t edit_nth = 0;  // its place among the keys handed over
    uint32_t undo0 = 0, redo0 = 0;
    uint64_t print0 = 0;
    Cursor cursor0;
    uint8_t changed0 = 0;
    uint16_t lines0 = 0;
    uint64_t line_print0[LOAD_LINES];
};
Session* s;
uint32_t last_reach = 0;  // the last input's reach

// The word backparse takes before column at of row (a copy of the grid's row): its length, the
// word in *word (a blank, a wide character, a control cell or the row's start ends it), and the
// row and column as backparse leaves them.
int take_word(uint16_t* row, int* at, std::string* word) {
    int n = 0;
    if (*at == 0) return 0;
    for (int c = *at - 1; c >= 0 && n < WORD_MAX; c--, n++)
        if (row[c] > 0x00FF || row[c] == BLANK || row[c] < 0x20 || row[c] == 0x7F) break;
    word->clear();
    for (int i = 0; i < n; i++) word->push_back(char(row[*at - n + i]));
    for (int c = *at; c < LINE_CELLS; c++) row[c - n] = row[c];
    for (int c = LINE_CELLS - n; c < LINE_CELLS; c++) row[c] = BLANK;
    *at = *at > n ? *at - n - 1 : 0;
    return n;
}

// DOS would make a file of this name: a name the editor may not be given here (it would write
// beside the working folder, or anywhere a path leads).
bool makes_a_file(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::strchr("*?<>|\":", c)) return false;
    return true;
}

void allow(int32_t a) { s->allowed[s->n_allowed++] = a; }
void same(void) { s->shape = Session::SAME; }
// The cursor's row after the key is row; the other rows stay.
void row_becomes(const uint16_t* row) {
    s->shape = Session::ROW;
    s->shape_row = cl;
    std::memcpy(s->row_after, row, sizeof s->row_after);
}
void cursor_row(uint16_t* row) {
    for (int c = 0; c < LINE_CELLS; c++) row[c] = grid_at(c, cl);
}
// Row without its n cells from `from`, the rest moved left and blanks at the end.
void cut(uint16_t* row, int from, int n) {
    for (int c = from; c < LINE_CELLS; c++)
        row[c] = c + n < LINE_CELLS ? row[c + n] : uint16_t(BLANK);
}

// The search text FIND takes before column at of row, as take_word takes a word but kana and
// kanji whole as well: its cells, and the row and column as the editor leaves them.
int take_search_text(uint16_t* row, int* at) {
    int n = 0;
    for (;;) {
        int c = *at - n - 1;
        if (c < 0) break;
        uint16_t v = row[c];
        if (v == BLANK || v < 0x20 || v == 0x7F) break;
        int w = v == RIGHT_HALF ? 2 : 1;
        if ((v == RIGHT_HALF && c == 0) || (v > 0x00FF && v != RIGHT_HALF)) break;
        if (n + w > FIND_LIMIT) break;
        n += w;
    }
    if (n == 0) return 0;
    for (int c = *at; c < LINE_CELLS; c++) row[c - n] = row[c];
    for (int c = LINE_CELLS - n; c < LINE_CELLS; c++) row[c] = BLANK;
    *at = *at > n ? *at - n - 1 : 0;
    return n;
}

// The kana YOMI takes before column at of row as its reading (a kana, or the long-vowel mark of
// loanword readings, up to 29 of them), as internal codes into kana: their count, and the row and
// column as the editor leaves them.
int take_reading_kana(uint16_t* row, int* at, uint16_t* kana) {
    auto is_kana = [](uint16_t v) {
        if (v <= 0x00FF || v == RIGHT_HALF) return false;
        uint16_t jis = avio_code_jis(uint16_t(v - CELL_BIAS));
        return jis >> 8 == 0x24 || jis >> 8 == 0x25 || jis == 0x213C;
    };
    int n = 0;
    while (n < 29 && *at >= 2 * (n + 1) && row[*at - 2 * n - 1] == RIGHT_HALF &&
           is_kana(row[*at - 2 * n - 2]))
        n++;
    for (int i = 0; i < n; i++) kana[i] = uint16_t(row[*at - 2 * n + 2 * i] - CELL_BIAS);
    if (n == 0) return 0;
    for (int c = *at; c < LINE_CELLS; c++) row[c - 2 * n] = row[c];
    for (int c = LINE_CELLS - 2 * n; c < LINE_CELLS; c++) row[c] = BLANK;
    *at = *at > 2 * n ? *at - 2 * n - 1 : 0;
    return n;
}

// The target's dictionary of words (AVIO_SKK_DICT), EUC-JP in SKK's format: each reading's words
// are all as wide, so that the count a conversion changes does not depend on which word it puts
// in.  か gives 蚊, 課 and 化, にほんご 日本語, and か before any kana of the k row (かく, かきこ,
// ...) the okuri-ari part's 書 and 描 with those kana after them.
const char dictionary_text[] = ";; okuri-ari entries.\n\xA4\xAB"
                               "k /\xBD\xF1/\xC9\xC1/\n"
                               ";; okuri-nasi entries.\n\xA4\xAB /\xB2\xE3/\xB2\xDD/\xB2\xBD/\n"
                               "\xA4\xCB\xA4\xDB\xA4\xF3\xA4\xB4 /\xC6\xFC\xCB\xDC\xB8\xEC/\n";
// The characters of the words for a reading of those JIS codes (katakana read as hiragana), 0
// for one without.
int word_chars(std::vector<uint16_t> reading) {
    for (uint16_t& j : reading)
        if ((j >> 8) == 0x25 && (j & 0xFF) <= 0x73) j = uint16_t(0x2400 | (j & 0xFF));
    if (reading == std::vector<uint16_t>{0x242B}) return 1;
    if (reading == std::vector<uint16_t>{0x244B, 0x245B, 0x2473, 0x2434}) return 3;
    // か, then か き く け こ (242B, 242D, 242F, 2431, 2433): 書 or 描 and the okurigana.
    const uint16_t k_row[] = {0x242B, 0x242D, 0x242F, 0x2431, 0x2433};
    if (reading.size() >= 2 && reading.size() <= 60 && reading[0] == 0x242B &&
        std::find(std::begin(k_row), std::end(k_row), reading[1]) != std::end(k_row))
        return int(reading.size());
    return 0;
}
// WORD's reading before column at of row, as the editor takes it: the kana there (and ー), or
// else the romaji word, converted; its cells (0 without one) and into *chars its words' width.
int take_reading(uint16_t* row, int* at, int* chars) {
    auto kana = [](uint16_t v) {
        if (v <= 0x00FF || v == RIGHT_HALF) return false;
        uint16_t jis = avio_code_jis(uint16_t(v - CELL_BIAS));
        return (jis >> 8) == 0x24 || (jis >> 8) == 0x25 || jis == 0x213C;
    };
    std::vector<uint16_t> reading;
    int n = 0;
    while (*at >= n + 2 && n < 120 && row[*at - n - 1] == RIGHT_HALF && kana(row[*at - n - 2]))
        n += 2;
    if (n > 0) {
        for (int c = *at - n; c < *at; c += 2)
            reading.push_back(avio_code_jis(uint16_t(row[c] - CELL_BIAS)));
        cut(row, *at - n, n);
        *at = *at > n ? *at - n - 1 : 0;
    } else {
        std::string romaji;
        n = take_word(row, at, &romaji);
        for (char& ch : romaji) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        uint16_t converted[WORD_MAX + 2];
        if (n > 0 && !kanatransl(romaji.c_str(), converted))
            for (int i = 1; i < converted[0]; i++) reading.push_back(avio_code_jis(converted[i]));
    }
    *chars = word_chars(reading);
    return n;
}

// A cell of the document once the command's word is out of the cursor's row (given as row).
uint16_t document_cell(uint32_t line, int c, const uint16_t* row) {
    if (line == uint32_t(TopSCR) + cl) return row[c];
    if (line >= TopSCR && line < uint32_t(TopSCR) + SCREEN_ROWS)
        return grid_at(c, int(line - TopSCR));
    uint32_t i = line * LINE_CELLS + uint32_t(c);
    return i <= LAST_CELL ? cell_at(i) : uint16_t(BLANK);
}

// The non-blank cells of the block between the markers, as CUT deletes it.
int32_t block_count(const uint16_t* row) {
    uint32_t p[2];
    for (int m = 0; m < 2; m++) {
        int c = marker[m].column;
        if (c > 0 && document_cell(marker[m].line, c, row) == RIGHT_HALF) c--;
        p[m] = uint32_t(marker[m].line) * LINE_CELLS + uint32_t(c);
    }
    int32_t n = 0;
    for (uint32_t i = std::min(p[0], p[1]); i < std::max(p[0], p[1]); i++)
        n += nonblank(document_cell(i / LINE_CELLS, int(i % LINE_CELLS), row));
    return n;
}

// The non-blank cells of the text PASTE puts in.
int32_t kept_count(void) {
    uint32_t cells = 0;
    for (uint16_t l = 0; l < kept_lines; l++) cells += kept_len[l];
    int32_t n = 0;
    for (uint32_t i = 0; i < cells; i++) n += nonblank(kept_cells[i]);
    return n;
}

// What F4 will do: the change of the count it may make.  Returns the key to hand over: F4, or F10
// for a NAME that would save under a name DOS takes.
uint16_t expect_command(void) {
    uint16_t row[LINE_CELLS];
    cursor_row(row);
    if (word_active) {  // the next word, as wide as the one it replaces
        s->shape = Session::ANY;
        return allow(0), KEY_F4;
    }
    int at = x;
    std::string word, second;
    int n = take_word(row, &at, &word);
    if (n == 0) return same(), allow(0), KEY_F4;
    row_becomes(row);  // the word gone, unless the command changes more
    int32_t d = -n;    // the word's cells are one-cell characters, none of them blank
    int grade, strokes;
    if (!strcasecmp(word.c_str(), "NAME")) {
        int n2 = take_word(row, &at, &second);
        if (n2 > 0 && second.size() < 14 && makes_a_file(second)) return same(), allow(0), KEY_F10;
        row_becomes(row);
        allow(d - n2);
    } else if (!strcasecmp(word.c_str(), "KANA")) {
        int n2 = take_word(row, &at, &second);
        uint16_t converted[WORD_MAX + 2];
        if (n2 == 0)
            allow(d);
        else if (kanatransl(second.c_str(), converted) || converted[0] == 0) {
            row_becomes(row);
            allow(d - n2);  // romaji that cannot be converted goes with the command word
        } else {
            s->shape = Session::ANY;
            allow(d - n2 + 2 * (converted[0] - 1));
            allow(d);  // refused for want of room: the romaji stays
        }
    } else if (std::strlen(word.c_str()) == 5 && (word[0] == 'K' || word[0] == 'k') &&
               word[2] == '-' && std::isdigit(static_cast<unsigned char>(word[1])) &&
               std::isdigit(static_cast<unsigned char>(word[3])) &&
               std::isdigit(static_cast<unsigned char>(word[4]))) {
        grade = word[1] - '0';
        strokes = (word[3] - '0') * 10 + (word[4] - '0');
        allow(d);  // refused, or nothing found
        s->shape = Session::ANY;
        if (listing[grade][strokes]) allow(d + 2 * listing[grade][strokes]);
    } else if (!strcasecmp(word.c_str(), "YOMI") || !strcasecmp(word.c_str(), "IMI")) {
        // The kanji of the reading (kana, or romaji in either case) or the English word before
        // it are listed and that word goes; when none are found, or the listing is refused, the
        // word stays and only the command goes.
        uint16_t copy[LINE_CELLS];
        std::memcpy(copy, row, sizeof copy);
        int at2 = at, taken = 0;
        const uint16_t* kanji = nullptr;
        uint16_t found = 0;
        if (!strcasecmp(word.c_str(), "YOMI")) {
            uint16_t kana[WORD_MAX + 2];
            int k =
                at2 > 0 && copy[at2 - 1] == RIGHT_HALF ? take_reading_kana(copy, &at2, kana) : 0;
            if (k) {
                taken = 2 * k;
                found = avio_kanji_by_reading(kana, uint8_t(k), &kanji);
            } else if ((taken = take_word(copy, &at2, &second)) > 0) {
                for (char& ch : second) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                if (!kanatransl(second.c_str(), kana) && kana[0] > 1)
                    found = avio_kanji_by_reading(kana + 1, uint8_t(kana[0] - 1), &kanji);
            }
        } else if ((taken = take_word(copy, &at2, &second)) > 0) {
            found = avio_kanji_by_meaning(second.c_str(), &kanji);
        }
        allow(d);
        if (found) {
            s->shape = Session::ANY;
            allow(d - taken + 2 * found);
        }
    } else if (!strcasecmp(word.c_str(), "WORD")) {
        int chars, n2 = take_reading(row, &at, &chars);
        allow(d);  // no reading, no word or no room: the reading stays
        s->shape = Session::ANY;
        if (n2 > 0 && chars > 0) allow(d - n2 + 2 * chars);
    } else if (!strcasecmp(word.c_str(), "FIND")) {
        // The search text goes too; a match found pages and moves the cursor.
        s->shape = Session::ANY;
        allow(d - take_search_text(row, &at));
    } else if (!strcasecmp(word.c_str(), "COPY")) {
        allow(d);  // the text stays as it is
    } else if (!strcasecmp(word.c_str(), "CUT")) {
        allow(d);  // no two markers, or no room for the join
        s->shape = Session::ANY;
        if (markers == 2) allow(d - block_count(row));
    } else if (!strcasecmp(word.c_str(), "PASTE")) {
        allow(d);  // nothing kept, or no room
        s->shape = Session::ANY;
        if (kept_lines) allow(d + kept_count());
    } else {
        allow(d);
        if (!strcasecmp(word.c_str(), "help")) s->help_waits = true;
    }
    return KEY_F4;
}

// The change of the count that key, about to be carried out, may make; the key to hand over.
uint16_t expect(uint16_t key) {
    s->n_allowed = 0;
    s->shape = Session::ANY;
    uint16_t row[LINE_CELLS];
    cursor_row(row);
    auto removed = [](int from, int n) {
        int32_t r = 0;
        for (int c = from; c < from + n; c++) r += nonblank(grid_at(c, cl));
        return r;
    };
    if (undo_key(key) || redo_key(key)) {
        // The version one step back or on, whose cells the history model knows; nothing to undo
        // or redo changes nothing.
        const uint32_t a = undo_steps();
        if (undo_key(key) ? a == 0 : redo_steps() == 0) return same(), allow(0), key;
        allow(s->counts[undo_key(key) ? a - 1 : a + 1] - s->count);
        return key;
    }
    switch (key) {
    case KEY_BACKSPACE:
        if (x == 0) {
            allow(0);  // a join, or nothing
            if (cl == 0 || nonblank(grid_at(LAST_COLUMN, cl - 1))) same();
        } else {
            int n = x >= 2 && grid_at(x - 1, cl) > 0x00FF ? 2 : 1;
            allow(-removed(x - n, n));
            cut(row, x - n, n);
            row_becomes(row);
        }
        return key;
    case KEY_DEL: {
        bool rest_blank = true;
        for (int c = x; c < LINE_CELLS; c++) rest_blank = rest_blank && !nonblank(grid_at(c, cl));
        if (x == LAST_COLUMN || rest_blank) {
            allow(0);  // nothing, or a join
            if (x == LAST_COLUMN || cl == SCREEN_ROWS - 1) same();
        } else {
            int n = grid_at(x, cl) > 0x00FF ? 2 : 1;
            allow(-removed(x, n));
            cut(row, x, n);
            row_becomes(row);
        }
        return key;
    }
    case KEY_F4: return expect_command();
    case KEY_F1: s->help_waits = true; return same(), allow(0), key;
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_INS:
    case KEY_F2:
    case KEY_F3:
    case KEY_F10:
    case KEY_ESC: return same(), allow(0), key;
    case KEY_UP:
        if (cl != 0) same();
        return allow(0), key;
    case KEY_DOWN:
        if (cl != SCREEN_ROWS - 1) same();
        return allow(0), key;
    case KEY_ENTER:
        if (cl == SCREEN_ROWS - 1 || maxline >= MAX_LINES) same();
        return allow(0), key;
    default: break;
    }
    uint8_t ch = uint8_t(key);
    if (ch < 0x20 || ch > 0x7E) return allow(0), key;  // paging: no text changes
    int32_t adds = ch != ' ';
    if (!repl && x == LAST_COLUMN && nonblank(grid_at(x, cl)))
        return same(), allow(0), key;  // the character would make the row full
    if (!repl && x != LAST_COLUMN) {
        if (nonblank(grid_at(LAST_COLUMN, cl))) return same(), allow(0), key;  // a full line
        allow(adds);
        for (int c = LAST_COLUMN; c > x; c--) row[c] = row[c - 1];
    } else {
        uint16_t v = grid_at(x, cl);
        int32_t covered = nonblank(v);
        if (v > 0x00FF && x < LAST_COLUMN) {
            covered += nonblank(grid_at(x + 1, cl));
            row[x + 1] = BLANK;
        }
        allow(adds - covered);
    }
    row[x] = ch;
    row_becomes(row);
    return key;
}

// Keys after which the store's text, or the lines it holds off the screen, may differ.
bool touches_store(uint16_t key) {
    switch (key) {
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_INS:
    case KEY_F1:
    case KEY_F3:
    case KEY_F10:
    case KEY_ESC: return false;
    case KEY_UP: return cl == 0;
    case KEY_DOWN: return cl == SCREEN_ROWS - 1;
    case KEY_BACKSPACE: return x == 0 || (x == RIGHT_WINDOW_FIRST && scrpos == 1);
    case KEY_DEL: return true;
    default: return uint8_t(key) < 0x20 || uint8_t(key) > 0x7E;
    }
}

// The grid as the edit loop leaves it before a key: whole wide characters, no CR or ESC, no text at
// or past storeptr, the cursor in the grid and, where the edit loop placed it, off any right half.
// Returns its non-blank cells.  It runs at every key: the rows that differ from the copies of the
// last look (rows_h, rows_l) are read again, from the arrays as they lie, and the others are known
// by what that look found, which depends on the row's cells alone; only where text may end, which
// depends on TopSCR and storeptr too, is looked at for every row.  The help page that the HELP
// command shows waits for its key in mid-command, with the cursor still on the cell before the
// command's word (the command puts it back after the page, and the edit loop steps off a right
// half): there the cursor is not held to that.
NO_COVERAGE int32_t check_grid(bool cursor_placed) {
    if (x > LAST_COLUMN || cl >= SCREEN_ROWS || scrpos > 1) fail("the cursor left the grid");
    if (cursor_placed && grid_at(x, cl) == RIGHT_HALF) fail("the cursor stands on a right half");
    if (maxline > LOAD_LINES || uint32_t(storeptr) > uint32_t(maxline) * LINE_CELLS)
        fail("the counters disagree");
    bool again[SCREEN_ROWS];
    std::fill(std::begin(again), std::end(again), !s->rows_known);
    if (s->rows_known) {
        // Eight cells at a time: a word that is the same in both copies leaves its rows alone.
        static_assert(sizeof H % 8 == 0, "the grid in whole words");
        for (size_t i = 0; i < sizeof H; i += 8) {
            uint64_t h, l, h0, l0;
            std::memcpy(&h, H + i, 8);
            std::memcpy(&l, L + i, 8);
            std::memcpy(&h0, s->rows_h + i, 8);
            std::memcpy(&l0, s->rows_l + i, 8);
            if (h != h0 || l != l0)
                for (size_t j = i; j < i + 8; j++)
                    if (H[j] != s->rows_h[j] || L[j] != s->rows_l[j]) again[j % SCREEN_ROWS] = true;
        }
    }
    int32_t n = 0;
    for (int r = 0; r < SCREEN_ROWS; r++) {
        if (again[r]) {
            int32_t count = 0;
            int last = -1;
            uint64_t h = PRINT_BASIS;
            for (int c = 0, i = r; c < LINE_CELLS; c++, i += SCREEN_ROWS) {
                h = print_cell(h, uint16_t(H[i] << 8 | L[i]));
                if (H[i] == 0) {
                    if (L[i] == 0x20) continue;
                    if (L[i] == 0x1B || L[i] == 0x0D) fail("a CR or an ESC in the grid");
                } else if (H[i] == 0xFF && L[i] == 0xFF) {  // a right half follows its left half
                    if (c == 0 || H[i - SCREEN_ROWS] == 0 ||
                        (H[i - SCREEN_ROWS] == 0xFF && L[i - SCREEN_ROWS] == 0xFF))
                        fail("half a wide character in the grid");
                } else if (c == LAST_COLUMN || H[i + SCREEN_ROWS] != 0xFF ||
                           L[i + SCREEN_ROWS] != 0xFF) {  // a left half has its right half
                    fail("half a wide character in the grid");
                }
                count++;
                last = c;
            }
            s->row_count[r] = count;
            s->row_last[r] = last;
            s->row_print[r] = h;
        }
        n += s->row_count[r];
        // The row's last text is where its store index is highest.
        if (s->row_last[r] >= 0 &&
            (uint32_t(TopSCR) + uint32_t(r)) * LINE_CELLS + uint32_t(s->row_last[r]) >= storeptr)
            fail("text in the grid at or past storeptr");
    }
    std::memcpy(s->rows_h, H, sizeof H);
    std::memcpy(s->rows_l, L, sizeof L);
    s->rows_known = true;
    return n;
}

// The document's non-blank cells: the grid's rows and the store's lines off the screen.
int32_t document_count(bool cursor_placed) {
    int32_t grid = check_grid(cursor_placed);
    if (!s->off_known || s->off_top != TopSCR || s->off_lines != lines_used()) {
        uint32_t lines = lines_used(), top = TopSCR;
        s->off = store_count(0, std::min(top, lines), s->line_print);
        if (lines > top + SCREEN_ROWS)
            s->off += store_count(top + SCREEN_ROWS, lines, s->line_print);
        s->off_known = true;
        s->off_top = TopSCR;
        s->off_lines = lines;
    }
    return grid + s->off;
}

// The document's fingerprint: its rows on screen as check_grid has just fingerprinted them (the
// grid holds no text from storeptr on), the other lines as document_count last read them, and the
// number of its lines.  Fills line_print for every line of the document.
NO_COVERAGE uint64_t document_print(void) {
    uint64_t blank = PRINT_BASIS;
    for (int c = 0; c < LINE_CELLS; c++) blank = print_cell(blank, BLANK);
    const uint32_t top = TopSCR, used = lines_used();
    uint64_t h = PRINT_BASIS ^ maxline;
    for (uint32_t line = 0; line < maxline; line++) {
        if (line >= top && line < top + SCREEN_ROWS)
            s->line_print[line] = s->row_print[line - top];
        else if (line >= used)
            s->line_print[line] = blank;
        h = (h ^ s->line_print[line]) * PRINT_PRIME;
        h ^= h >> 29;
    }
    return h;
}

// The pool cells of a step from the version at the last edit key to the one now: the lines
// between the two versions' common first and last lines, before and after, which is what the
// history keeps of a change (a typed character's one row among them).
uint32_t step_cells_now(void) {
    const uint32_t nb = s->lines0, na = maxline;
    uint32_t p = 0, q = 0;
    while (p < nb && p < na && s->line_print0[p] == s->line_print[p]) p++;
    while (q < nb - p && q < na - p && s->line_print0[nb - 1 - q] == s->line_print[na - 1 - q]) q++;
    return (nb + na - 2 * p - 2 * q) * LINE_CELLS;
}

[[noreturn]] void fail_history(const char* what) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "key %04X (the %zu-th, %u steps to undo and %u to redo before it): %s",
                  s->edit_key, s->edit_nth, unsigned(s->undo0), unsigned(s->redo0), what);
    fail(line);
}

// The history after the last edit key, against the model's, which then follows the key.
NO_COVERAGE void check_history(void) {
    const uint64_t now = document_print();
    const Cursor cursor = cursor_now();
    const uint32_t a = undo_steps(), r = redo_steps();
    if (!s->history_started) {
        if (a || r) fail("a document just loaded has steps to undo or redo");
        s->history_started = true;
        s->prints = {now};
        s->counts = {s->count};
        s->print0 = now;
        s->saved_print = now;
        return;
    }
    const uint16_t key = s->edit_key;
    const uint32_t a0 = s->undo0, r0 = s->redo0;
    if (undo_key(key) || redo_key(key)) {
        const bool back = undo_key(key);
        if (back ? a0 == 0 : r0 == 0) {
            if (a != a0 || r != r0 || now != s->print0 || !(cursor == s->cursor0) ||
                changed != s->changed0)
                fail_history(back ? "an undo with nothing to undo changed something"
                                  : "a redo with nothing to redo changed something");
        } else {
            const uint32_t to = back ? a0 - 1 : a0 + 1;
            if (a != to || r != (back ? r0 + 1 : r0 - 1))
                fail_history(back ? "the undo did not go one step back"
                                  : "the redo did not go one step on");
            if (now != s->prints[to])
                fail_history(back ? "the undo did not give back the document one step earlier"
                                  : "the redo did not give back the document one step later");
            if (!(cursor == (back ? s->step_before[to] : s->step_after[a0])))
                fail_history(back ? "the undo left the cursor elsewhere than before the step"
                                  : "the redo left the cursor elsewhere than after the step");
            if (changed && !s->saved_gone && s->saved == to)
                fail_history("MOD after an undo or redo to the version saved");
        }
    } else if (now == s->print0) {
        if (a != a0 || r != r0) fail_history("a key that changed nothing changed the history");
    } else {
        // A change: the steps undone go, a save among them too, and the change is a step.
        if (r != 0) fail_history("a change left steps to redo");
        if (a == 0 || a > a0 + 1) fail_history("a change was not one step");
        if (s->saved > a0) s->saved_gone = true;
        s->prints.resize(a0 + 1);
        s->counts.resize(a0 + 1);
        s->step_before.resize(a0);
        s->step_after.resize(a0);
        s->step_cells.resize(a0);
        uint32_t used = 0;
        for (uint32_t c : s->step_cells) used += c;
        const uint32_t cells = step_cells_now();
        s->prints.push_back(now);
        s->counts.push_back(s->count);
        s->step_before.push_back(s->cursor0);
        s->step_after.push_back(cursor);
        s->step_cells.push_back(cells);
        // The oldest steps go only when the new one does not fit, and then enough of them.
        const uint32_t dropped = a0 + 1 - a;
        if (used + cells <= UNDO_POOL_CELLS) {
            if (dropped == 1 && r0 == 0)  // no step, or a step and a drop
                fail_history(
                    "the document changed without a step, or a step dropped one with room");
            if (dropped) fail_history("the history dropped a step while it had room");
        } else {
            if (!dropped) fail_history("the history holds more than its pool");
            for (uint32_t i = 0; i < dropped; i++) used -= s->step_cells[i];
            if (used + cells > UNDO_POOL_CELLS)
                fail_history("the history holds more than its pool");
            s->prints.erase(s->prints.begin(), s->prints.begin() + dropped);
            s->counts.erase(s->counts.begin(), s->counts.begin() + dropped);
            s->step_before.erase(s->step_before.begin(), s->step_before.begin() + dropped);
            s->step_after.erase(s->step_after.begin(), s->step_after.begin() + dropped);
            s->step_cells.erase(s->step_cells.begin(), s->step_cells.begin() + dropped);
            if (s->saved < dropped) s->saved_gone = true;
            s->saved -= std::min(s->saved, dropped);
        }
    }
    if (s->prints.size() != size_t(a) + r + 1) fail_history("the history lost count of its steps");
    // A save that succeeded clears MOD; one refused leaves it, or the document was the file's
    // text already (a command's word typed and run).
    if ((key == KEY_F2 || key == KEY_F4) && !changed) {
        s->saved = a;
        s->saved_gone = false;
        s->saved_print = now;
    }
    // Without MOD the document is the file's text.  (With it, it may be too: a change undone by
    // hand, or a version of the history other than the one saved that holds the same text.)
    if (!changed && now != s->saved_print)
        fail_history("the document is not the file's text and MOD is not shown");
    s->print0 = now;
}

// The grid after the last key as its shape says.  The grid before it, which the next key's
// hand-over copies anew, takes the row expected, and is compared whole.
NO_COVERAGE bool grid_as_expected(void) {
    if (s->shape == Session::ANY) return true;
    if (s->shape == Session::ROW)
        for (int c = 0; c < LINE_CELLS; c++) {
            s->grid_h[c * SCREEN_ROWS + s->shape_row] = uint8_t(s->row_after[c] >> 8);
            s->grid_l[c * SCREEN_ROWS + s->shape_row] = uint8_t(s->row_after[c]);
        }
    return !std::memcmp(s->grid_h, H, sizeof H) && !std::memcmp(s->grid_l, L, sizeof L);
}

// The editor waits for a key: the last one is checked and the next handed over.
void on_wait(void) {
    bool for_help = s->help_waits;
    s->help_waits = false;
    s->reach =
        std::max<uint32_t>({s->reach, storeptr, (uint32_t(TopSCR) + SCREEN_ROWS + 1) * LINE_CELLS});
    s->count = document_count(!for_help);
    if (s->expecting) {
        int32_t d = s->count - s->before;
        bool ok = false;
        for (int i = 0; i < s->n_allowed; i++) ok = ok || d == s->allowed[i];
        if (!ok) {
            char what[160];
            std::snprintf(what, sizeof what,
                          "key %04X (the %zu-th) changed the document's non-blank cells by %d,"
                          " not by %d%s",
                          s->last_key, s->handed, int(d), int(s->allowed[0]),
                          s->n_allowed > 1 ? " or the other allowed change" : "");
            fail(what);
        }
    }
    if (s->expecting && !grid_as_expected()) {
        char what[120];
        std::snprintf(what, sizeof what,
                      "key %04X (the %zu-th) left the grid otherwise than it should", s->last_key,
                      s->handed);
        fail(what);
    }
    if (!for_help) check_history();
    if (s->handed > MAX_KEYS + 8) fail("the edit loop does not end after ESC ESC");
    // The target's own guard: only the scratch file, or a name DOS refuses, may be saved to.
    if (dos_name != fname && makes_a_file(fname) && fname[0])
        fail("the target let a NAME save outside its folder");
    uint16_t key = s->next < s->keys.size() ? s->keys[s->next++] : uint16_t(KEY_ESC);
    s->n_allowed = 0;
    if (for_help) {
        s->allowed[s->n_allowed++] = 0;  // the help page takes the key and changes nothing
        s->shape = Session::SAME;
        // PgDn on the first page shows the second, which waits for a key of its own.
        s->help_second = key == KEY_PGDN && !s->help_second;
        s->help_waits = s->help_second;
    } else {
        key = expect(key);
        if (touches_store(key)) s->off_known = false;
        s->edit_key = key;
        s->edit_nth = s->handed + 1;
        s->undo0 = undo_steps();
        s->redo0 = redo_steps();
        s->cursor0 = cursor_now();
        s->changed0 = changed;
        s->lines0 = maxline;
        std::memcpy(s->line_print0, s->line_print, maxline * sizeof s->line_print[0]);
    }
    if (trace)
        std::fprintf(stderr, "key %04X%s at %u:%u, %d cells, %u/%u steps, name %s\n", key,
                     for_help ? " (help)" : "", unsigned(TopSCR + cl + 1), unsigned(x + 1),
                     int(s->count), unsigned(undo_steps()), unsigned(redo_steps()), fname);
    s->expecting = true;
    s->before = s->count;
    std::memcpy(s->grid_h, H, sizeof H);
    std::memcpy(s->grid_l, L, sizeof L);
    s->last_key = key;
    s->handed++;
    bios_key_push(key);
}

void fuzz_fill_keys(int) { on_wait(); }
bool fuzz_open(void) { return true; }
void fuzz_nothing(void) {}

// What COPY and CUT put on the clipboard (DOS has checked that it is UTF-8) is the text they
// kept: its lines joined by LF, and one character for every kept cell but a right half, none of
// them a LF of its own.
NO_COVERAGE bool fuzz_clipboard(const char* utf8, size_t n) {
    size_t line_ends = 0, characters = 0, cells = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = uint8_t(utf8[i]);
        if ((b & 0xC0) == 0x80) continue;  // a character's continuation byte
        if (b == '\n')
            line_ends++;
        else
            characters++;
    }
    for (uint32_t i = 0, at = 0; i < kept_lines; at += kept_len[i++])
        for (uint32_t j = 0; j < kept_len[i]; j++) cells += kept_cells[at + j] != RIGHT_HALF;
    if (kept_lines == 0 || line_ends != kept_lines - 1u || characters != cells)
        fail("the clipboard's text is not the kept text");
    return true;
}

const screen_frontend fuzz_frontend = {"editor_fuzz", fuzz_open,    fuzz_nothing,  fuzz_fill_keys,
                                       fuzz_nothing,  fuzz_nothing, fuzz_clipboard};

// ---- one input ---------------------------------------------------------------------------------

std::string jis_file(const uint8_t* doc, size_t n) {
    std::string out;
    bool two = false;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = doc[i];
        if (b >= 0x80) {
            if (i + 1 == n) break;
            // Any character of JIS X 0208: the kanji, the kana, then the rest.
            unsigned code = ((b & 0x7Fu) << 8 | doc[++i]) %
                            (AVIO_JOYO_COUNT + AVIO_KANA_COUNT + AVIO_EXTRA_COUNT);
            uint16_t j = code < AVIO_JOYO_COUNT ? joyo2jis[code]
                         : code < AVIO_JOYO_COUNT + AVIO_KANA_COUNT
                             ? kana2jis[code - AVIO_JOYO_COUNT]
                             : extra2jis[code - AVIO_JOYO_COUNT - AVIO_KANA_COUNT];
            if (!two) out += "\x1B$@";
            two = true;
            out += char(j >> 8);
            out += char(j & 0xFF);
            continue;
        }
        if (b == '\n') {
            out += "\r\n";  // a line end in either mode
            continue;
        }
        if (two) out += "\x1B(J";
        two = false;
        out += char(b);
    }
    return out;
}

void set_up(void) {
    // In memory where the host has it: every save and recovery copy is a new file made, flushed and
    // renamed, which on a disk's file system cost more than the keys (its search for a free inode
    // among so many just freed most of all).
    folder = new TempFolder("editor_fuzz_", TempFolder::STAY, fast_temp_base());
    if (!editor_boot() || !folder->made()) std::abort();
    std::atexit([] { delete folder; });
    // The editor keeps a recovery copy of a changed document at the first ESC of leaving: in the
    // scratch folder, never in the user's own recovery folder.
    setenv("XDG_STATE_HOME", (folder->path() / "state").c_str(), 1);
    setenv("TMPDIR", folder->path().c_str(), 1);
    // WORD reads the target's own dictionary, whose words the model knows.
    std::string dictionary = (folder->path() / "words.dic").string();
    if (!write_whole(dictionary, std::string(dictionary_text))) std::abort();
    setenv("AVIO_SKK_DICT", dictionary.c_str(), 1);
    scratch = (folder->path() / "DOC.TXT").string();
    dos_name = scratch;
    for (char& c : dos_name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (dos_name.size() >= sizeof fname) std::abort();
    trace = std::getenv("EDITOR_FUZZ_TRACE") != nullptr;
#ifdef AVIO_LIBFUZZER
    // Nothing here reads the picture: fuzzed, the editor draws nothing, which was a third of a
    // key's cost.  Replayed, it draws as it does for a user.
    avio_nodraw = 1;
#endif
    fill_key_table();
    fill_listing();
    screen = &fuzz_frontend;
}

// The keys of the input's key bytes: E0h..EFh repeat the next item 2 to 32 times, F0h..FFh 16 to
// 256 times.
std::vector<uint16_t> keys_of(const uint8_t* k, size_t n) {
    std::vector<uint16_t> keys;
    size_t times = 1;
    for (size_t i = 0; i < n && keys.size() < MAX_KEYS; i++) {
        if (k[i] >= 0xE0) {
            times = k[i] < 0xF0 ? size_t(k[i] - 0xDF) * 2 : size_t(k[i] - 0xEF) * 16;
            continue;
        }
        for (size_t t = 0; t < times && keys.size() < MAX_KEYS; t++)
            for (uint16_t key : key_table[k[i]])
                if (keys.size() < MAX_KEYS) keys.push_back(key);
        times = 1;
    }
    return keys;
}

// The editor as ZOLT's start leaves it, but for the store, which the loader blanks as far as the
// last document reached.
void reset_editor(void) {
    editor_reset_flags();
    std::snprintf(fname, sizeof fname, "%s", dos_name.c_str());
}

std::vector<uint16_t> store_lines(uint32_t lines) {
    std::vector<uint16_t> cells(lines * LINE_CELLS);
    for (uint32_t i = 0; i < cells.size(); i++) cells[i] = cell_at(i);
    return cells;
}

}  // namespace

// Once, before the first input (libFuzzer and the seeds' driver both call it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t doc_size = std::min<size_t>(size_t(data[0]) * 8, size - 1);
    std::string file = jis_file(data + 1, doc_size);
    remove_backups_of(scratch);  // each a run of its own
    if (!write_whole(scratch, file)) std::abort();

    Session session;
    s = &session;
    session.keys = keys_of(data + 1 + doc_size, size - 1 - doc_size);
    reset_editor();
    // A document that loads nothing leaves the store blank: the loader blanked what the last
    // one used, so ZOLT's blanking of the whole store would change nothing.
    load_jis();
    session.reach = std::max<uint32_t>(last_reach, storeptr);
    init();
    edit();
    if (session.next < session.keys.size() && trace)
        std::fprintf(stderr, "left after %zu of %zu keys\n", session.next, session.keys.size());

    // Saved under the scratch name (a NAME of 14 characters or more upper-cased it, which DOS
    // matches to the same file).
    std::snprintf(fname, sizeof fname, "%s", dos_name.c_str());
    // An empty store is not saved (EMPTY): the file must stay as the session left it.
    const std::string kept = storeptr ? std::string() : read_whole(scratch);
    uint8_t saved = save_jis();
    if (saved != (storeptr ? 0 : 2)) fail("the document could not be saved");
    if (saved == 2 && read_whole(scratch) != kept) fail("EMPTY wrote the file");
    uint32_t lines = maxline;
    std::vector<uint16_t> doc = store_lines(lines);
    // The store after the write-back holds what the grid held: the same count, and whole wide
    // characters; past storeptr nothing, as far as any document reached.
    int32_t n = 0;
    for (uint32_t i = 0; i < storeptr; i++) n += nonblank(doc[i]);
    if (n != session.count) fail("the write-back changed the document's non-blank cells");
    for (uint32_t line = 0; line < lines; line++)
        if (broken_wide_character(&doc[line * LINE_CELLS], LINE_CELLS) >= 0)
            fail("half a wide character in the store");
    uint32_t reach = std::min<uint32_t>(session.reach + LINE_CELLS, uint32_t(LAST_CELL) + 1);
    for (uint32_t i = storeptr; i < reach; i++)
        if (nonblank(cell_at(i))) fail("text in the store past storeptr");
    for (uint32_t i = 0; i < storeptr; i++)
        if (doc[i] == 0x1B || doc[i] == 0x0D) fail("a CR or an ESC in the store");
    last_reach = session.reach;

    // Every document is held to the round trip, without LOSS.
    loss = 0;
    uint16_t reloaded = load_jis();
    if (storeptr) last_reach = std::max<uint32_t>(last_reach, storeptr);
    if (saved == 2) {
        // Nothing written.  Only a document that loaded empty has an empty store (every change
        // since undone), and a file that still holds what it loaded from loads empty again; a
        // save in the session may have written the text undone since, which the file then keeps.
        if (kept == file && reloaded != 0) fail("an empty document's file loads back as text");
        return 0;
    }
    if (maxline != lines || store_lines(lines) != doc)
        fail("the saved file loads back to another document");
    if (loss) fail("the saved file loads back with LOSS");
    return 0;
}
