// words.cpp - the command WORD: the reading before it, romaji or kana, becomes its word from the
// machine's dictionary of words (SKK's, which the machine reads where Debian installs it: DOS
// function E5h).  F4 again at once puts the next word the dictionary has for the reading in its
// place; any other key keeps the word.  A source file of the module ZOLT, over its state (ZOLT.h).
//
// The words: those without okurigana for the whole reading first, in the dictionary's order (the
// commonest first), then those with okurigana, the reading split before each of its kana from the
// last to the second (たべ + る before た + べる: the longest stem first), each stem's words with
// the reading's own okurigana after them; the first word with okurigana goes sixth, after the
// first five without.  Measured on EDICT's common words, a plain lookup's order puts the intended
// word without okurigana first, or among the first five, as often as any mixing of the two parts
// could, and a word with okurigana put before the fifth costs more such words than it gains; put
// sixth, it is a few F4 away where the reading has many words without (かく: 60 before 書く).
//
// State: the words found for the reading last converted, and where the one shown stands, while
// F4 may still replace it.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ZOLT.h"

enum : uint8_t { DOS_WORDS = 0xE5 };  // the machine's own: a reading's words from its dictionary
enum : uint16_t {
    WORDS_MOST = 255,      // words kept for one reading: the status counts them in three digits
    WORD_CHARS_MOST = 60,  // characters of a word at most: 60 fill a line
    READING_MOST = 60,     // kana of a reading at most: a line of them
    WORDS_PIECE = 65520,   // FBUF's offsets 10h to FFFFh: the result never wraps
    DOS_NO_DICTIONARY = 0x02,
    JIS_HIRAGANA = 0x2400,  // JIS X 0208 row 4, the hiragana; row 5 the katakana
    JIS_KATAKANA = 0x2500,
    JIS_KANA_LAST = 0x73,  // ん and ン: the last cell both rows have (ヴ ヵ ヶ have no hiragana)
    JIS_LONG_VOWEL = 0x213C  // ー, which readings of loanwords hold
};

static uint16_t word_codes[WORDS_MOST * WORD_CHARS_MOST];  // the words' internal codes
static uint16_t word_first[WORDS_MOST + 1];  // word i is codes word_first[i] .. word_first[i + 1]
static uint16_t word_count;                  // words found
static uint8_t word_order[WORDS_MOST];       // the words in the order they are offered
uint8_t word_active;                         // F4 now puts the next word in
static uint16_t word_line;                   // the document line of the word shown
static uint8_t word_column;                  // its first grid column
static uint16_t word_shown;                  // its place in word_order, from 0

// The romaji letters that a stem's okurigana begins with in the dictionary's readings, for each
// hiragana from ぁ (2421h) to ん (2473h): the consonant as SKK types it (ち as t or c, じ as j or z,
// っ as t or c, a vowel as itself); blank for the small kana, which begin no okurigana.
static const char okuri_letters[] =
    "  a   i   u   e   o k g k g k g k g k g s z s jzs z s z s z t d tcd tct d t d t d n n n n n h "
    "b p h b p h b p h b p h b p m m m m m   y   y   y r r r r r   w     w n ";
static_assert(sizeof okuri_letters == 2 * 83 + 1, "two letters for each of ぁ .. ん");

void word_forget(void) { word_active = 0; }

// ---- the reading --------------------------------------------------------------------------------

static uint16_t reading[READING_MOST];  // its JIS X 0208 codes, katakana as hiragana
static int reading_len;                 // its kana

// Kana go into the reading as hiragana, as the dictionary's readings are written; ー and the
// katakana without a hiragana stay as they are.  False for a code that is no kana.
static bool reading_add(uint16_t jis) {
    if (reading_len == READING_MOST) return false;
    uint16_t row = jis & 0xFF00, cell = jis & 0xFF;
    if (row == JIS_KATAKANA && cell <= JIS_KANA_LAST) jis = uint16_t(JIS_HIRAGANA | cell);
    if ((jis & 0xFF00) != JIS_HIRAGANA && (jis & 0xFF00) != JIS_KATAKANA && jis != JIS_LONG_VOWEL)
        return false;
    reading[reading_len++] = jis;
    return true;
}

// The kana directly before the cursor, up to a blank or any other character, out of the row as
// backparse takes a word, into the reading: their cells (0 without kana there).
static int take_kana_reading(void) {
    uint16_t codes[READING_MOST];
    int n = take_kana(codes, READING_MOST);
    reading_len = 0;
    for (int i = 0; i < n; i++) reading_add(avio_code_jis(codes[i]));
    return 2 * n;
}

// The romaji word before the cursor, out of the row, as kana into the reading: its cells, or 0
// without one; *converted false when kanatransl cannot convert it.
static int take_romaji(bool* converted) {
    int n = backparse();
    *converted = false;
    if (n == 0) return 0;
    uint16_t kana[READING_MOST + 1];  // kanatransl needs the word's length + 1 words: at most 60
    // In lower case, as YOMI reads it: the dictionary reads katakana as hiragana anyway, and a
    // capitalised word (Nihongo, Tokyo) would otherwise begin with KANA's capital-N ン.
    for (char* c = strbuf; *c; c++) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    if (kanatransl(strbuf, kana) || kana[0] < 2) return n;
    reading_len = 0;
    for (int i = 1; i < kana[0]; i++)
        if (!reading_add(avio_code_jis(kana[i]))) return n;
    *converted = true;
    return n;
}

// ---- the words ----------------------------------------------------------------------------------

// Word i's codes and their count.
static const uint16_t* word_at(uint16_t i) { return word_codes + word_first[i]; }
static int word_len(uint16_t i) { return word_first[i + 1] - word_first[i]; }

// The word codes[0..n) and then the okurigana, the reading's kana from `okuri` on, among the words
// unless it is one of them already, has a character the set lacks, or there is no room.
static void word_add(const uint16_t* jis, int n, int okuri) {
    int len = n + (reading_len - okuri);
    if (word_count == WORDS_MOST || len > WORD_CHARS_MOST) return;
    uint16_t* out = word_codes + word_first[word_count];
    for (int i = 0; i < n; i++) {
        uint16_t code = avio_jis_code(jis[i]);
        if (code == AVIO_NO_CODE) return;  // only what the character set holds is offered
        out[i] = code;
    }
    for (int i = okuri; i < reading_len; i++) out[n + i - okuri] = avio_jis_code(reading[i]);
    for (uint16_t w = 0; w < word_count; w++)
        if (word_len(w) == len && !std::memcmp(word_at(w), out, size_t(len) * sizeof out[0]))
            return;
    word_count++;
    word_first[word_count] = uint16_t(word_first[word_count - 1] + len);
}

// The dictionary's words for the reading's first `stem` kana (with `letter` after them, or 0 for
// a reading without okurigana), those after `stem` going after each word: 0, or 1 when the
// machine has no dictionary.
static uint8_t words_of(int stem, char letter) {
    int bytes = 0;
    for (int i = 0; i < stem; i++) {
        FBUF[uint16_t(bytes++)] = uint8_t(reading[i] >> 8);
        FBUF[uint16_t(bytes++)] = uint8_t(reading[i]);
    }
    if (letter) FBUF[uint16_t(bytes++)] = uint8_t(letter);
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    r.h.ah = DOS_WORDS;
    r.x.bx = uint16_t(bytes);
    r.x.cx = WORDS_PIECE;
    r.x.dx = FP_OFF(FBUF);
    s.ds = FP_SEG(FBUF);
    int86x(0x21, &r, &r, &s);
    if (r.x.cflag) return r.x.ax == DOS_NO_DICTIONARY ? 1 : 0;
    uint16_t at = 0;
    for (uint16_t w = 0; w < r.x.ax; w++) {
        int n = FBUF[at++];
        uint16_t jis[WORD_CHARS_MOST];
        for (int i = 0; i < n; i++, at = uint16_t(at + 2))
            if (i < WORD_CHARS_MOST) jis[i] = uint16_t(FBUF[at] << 8 | FBUF[uint16_t(at + 1)]);
        if (n <= WORD_CHARS_MOST) word_add(jis, n, stem);
    }
    return 0;
}

enum : uint16_t { OKURI_PLACE = 5 };  // where the first word with okurigana is offered, from 0

// All the reading's words, in the order the header gives: 0, or 1 without a dictionary.
static uint8_t find_words(void) {
    word_count = 0;
    word_first[0] = 0;
    if (words_of(reading_len, 0)) return 1;
    const uint16_t plain = word_count;
    for (int stem = reading_len - 1; stem >= 1; stem--) {
        uint16_t jis = reading[stem];
        if ((jis & 0xFF00) != JIS_HIRAGANA || (jis & 0xFF) > JIS_KANA_LAST) continue;
        const char* letters = okuri_letters + 2 * ((jis & 0xFF) - 0x21);
        for (int k = 0; k < 2; k++)
            if (letters[k] != ' ') words_of(stem, letters[k]);
    }
    for (uint16_t i = 0; i < word_count; i++) word_order[i] = uint8_t(i);
    if (plain > OKURI_PLACE && word_count > plain) {
        for (uint16_t i = plain; i > OKURI_PLACE; i--) word_order[i] = word_order[i - 1];
        word_order[OKURI_PLACE] = uint8_t(plain);
    }
    return 0;
}

// ---- the word in the row ------------------------------------------------------------------------

// The word offered at place w, written from column start of the cursor's row over the `keep` cells there (the space
// before the command, or the word shown), the text after them moving on or back by the
// difference, the cursor after the word.  False, changing nothing, when the row has no room.
static bool put_word(int start, int keep, uint16_t w) {
    const uint16_t word = word_order[w];
    int width = 2 * word_len(word), from = start + keep, last = last_text(cl);
    int shift = width - keep;
    if (last < from ? start + width > LINE_CELLS : last + shift > LAST_COLUMN) return false;
    if (last >= from && shift > 0) {
        for (int c = last; c >= from; c--) set_grid_cell(c + shift, cl, grid_cell(c, cl));
    } else if (last >= from && shift < 0) {
        for (int c = from; c <= last; c++) set_grid_cell(c + shift, cl, grid_cell(c, cl));
        for (int c = last + shift + 1; c <= last; c++) set_grid_cell(c, cl, BLANK);
    }
    for (int i = 0; i < word_len(word); i++) {
        set_grid_cell(start + 2 * i, cl, uint16_t(word_at(word)[i] + CELL_BIAS));
        set_grid_cell(start + 2 * i + 1, cl, RIGHT_HALF);
    }
    cover_text(cl);
    // After the word, so that typing goes on there; on its last character at the row's end.
    x = uint8_t(start + width <= LAST_COLUMN ? start + width : start + width - 2);
    word_line = uint16_t(TopSCR + cl);
    word_column = uint8_t(start);
    word_shown = w;
    word_active = 1;
    return true;
}

// "n/m" for the word shown: which of how many, at the end of the field SAVE uses.
static void show_count(void) {
    char text[16];
    std::snprintf(text, sizeof text, "%u/%u", unsigned(word_shown + 1), unsigned(word_count));
    avio_prstat(text, uint8_t(STATUS_WINDOW - std::strlen(text)), STATUS_MASK);
}

static void status(const char* word) { avio_prstat(word, STATUS_SAVED, STATUS_MASK); }

// WORD, the command word already out of the row.  The reading goes out of the row; its first
// word that fits goes in where it began, taking the space before the command as KANA's kana do.
// A reading without a word in the dictionary (NOWORD), a machine without a dictionary (NODICT) or
// a row without room for any of its words (NOROOM) leaves the reading exactly as it stood, with
// the cursor: it is text the user typed, and may still be wanted as it is or for KANA.
void command_word(void) {
    uint16_t before[LINE_CELLS];
    for (int c = 0; c < LINE_CELLS; c++) before[c] = grid_cell(c, cl);
    const uint8_t x_before = x;
    bool converted = true;
    int n = take_kana_reading();
    if (n == 0) n = take_romaji(&converted);
    if (n == 0) return;  // nothing before the command: only its word went
    int start = x_before - n;
    const char* refused = !converted ? "NOWORD" : find_words() ? "NODICT" : nullptr;
    if (!refused && word_count == 0) refused = "NOWORD";
    int keep = grid_cell(start, cl) == BLANK ? 1 : 0;  // the space, unless a control cell ended it
    uint16_t w = 0;
    while (!refused && w < word_count && !put_word(start, keep, w)) w++;
    if (!refused && w == word_count) refused = "NOROOM";
    if (refused) {
        for (int c = 0; c < LINE_CELLS; c++) set_grid_cell(c, cl, before[c]);
        x = x_before;
        status(refused);
        return;
    }
    show_count();
    redraw_row(cl);  // the row alone changed; a cursor past the window flips it at the next pass
}

// F4 directly after WORD, or after an F4 that put its next word in: the next word that fits goes
// in place of the one shown (after the last the first again).  1 when done; 0 when F4 is a command
// key as always, because the word shown is no longer where WORD put it.
uint8_t word_again(void) {
    if (!word_active) return 0;
    word_active = 0;
    if (uint32_t(word_line) < TopSCR || uint32_t(word_line) - TopSCR != cl) return 0;
    const uint16_t word = word_order[word_shown];
    int len = word_len(word);
    if (word_column + 2 * len > LINE_CELLS) return 0;
    for (int i = 0; i < len; i++)
        if (grid_cell(word_column + 2 * i, cl) != word_at(word)[i] + CELL_BIAS ||
            grid_cell(word_column + 2 * i + 1, cl) != RIGHT_HALF)
            return 0;
    const uint16_t shown = word_shown;
    uint16_t w = shown;
    do {
        w = uint16_t((w + 1) % word_count);
        if (put_word(word_column, 2 * len, w)) break;
    } while (w != shown);
    if (w == shown) {  // no other word fits: the one shown stays
        word_active = 1;
        if (word_count > 1) status("NOROOM");
    }
    show_count();
    redraw_row(cl);  // the row alone changed; a cursor past the window flips it at the next pass
    return 1;
}

// ---- for the measurements ------------------------------------------------------------------------

uint16_t words_for(const uint16_t* jis, int n) {
    reading_len = 0;
    for (int i = 0; i < n; i++)
        if (!reading_add(jis[i])) return 0;
    if (n == 0 || find_words()) return 0;
    return word_count;
}

const uint16_t* word_offered(uint16_t place, int* len) {
    *len = word_len(word_order[place]);
    return word_at(word_order[place]);
}
