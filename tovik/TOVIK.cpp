// TOVIK - turns a Japanese text file into the text resource j_resource for a program on AVIO.
//
// Run as "TOVIK file": it writes TOVIK.OUT in the current folder, a source text declaring
// "unsigned j_resource [] = {...};" that holds, line by line, the JIS X 0208 codes of the file's
// two-byte characters, 0x0000 after each line and 0xFFFF after the last.  ASCII text is dropped.
// "TOVIK --help" and "TOVIK --version" print the usage or the version instead.
//
// What the file is, TOVIK decides by its content with ZOLT's guess (avio_text.h), over the whole
// of it (ZOLT looks no further than it could load), unless "TOVIK --encoding=NAME file" says
// (jis, iso-2022-jp, utf-8, euc-jp, shift_jis):
//   - the JIS format (and 7-bit ISO-2022-JP): read as bytes, as TOVIK always read them.  Of an
//     escape sequence only the byte after ESC counts ($ two-byte mode, ( one-byte mode, the byte
//     after it skipped); in one-byte mode only LF counts; in two-byte mode every two bytes are a
//     code, out as read, first byte high, unchecked;
//   - UTF-8 (a byte-order mark at its start skipped), EUC-JP and Shift_JIS (code page 932's JIS
//     X 0208 part): each character of JIS X 0208 gives its code, ASCII is dropped, and a line
//     ends at LF, at CR LF or at a CR alone, one string each: a text gives the same strings in
//     each of them as in the JIS file ZOLT writes of it, whose lines end in CR LF.  A character
//     outside the set (é, an emoji, half-width katakana, code page 932's extensions) or bytes
//     that are no character of the encoding end the run with the place of the first of them,
//     its line and its column in characters, both from 1, and TOVIK.OUT is not written.
//
// Exit status: 0 after a conversion; 1 for a wrong command line (not exactly one input file, or
// an encoding it does not know); 2 when the input file or TOVIK.OUT cannot be opened, the input
// is no regular file, or it is TOVIK.OUT itself; 3 when reading the input or writing TOVIK.OUT
// fails, or the input is longer than MOST_INPUT; 4 when the input holds a character TOVIK.OUT
// cannot hold, or bytes that are no character.
//
// TOVIK never destroys a file, and saves it as ZOLT saves a document (safefile.h): the new text
// waits in a file of its own beside TOVIK.OUT, is flushed to the disk, and takes TOVIK.OUT's place
// only when it is whole, with the old one's mode, owner, group and extended attributes; a
// TOVIK.OUT with further hard links, or in a folder that takes no new file, is written in place
// with its old text kept aside until the new one is whole.  A run that fails leaves the old
// TOVIK.OUT as it was, or none.  A TOVIK.OUT that is a symbolic link stays one: the file it leads
// to is the one replaced, unless it is another user's link in a shared folder, which is not
// followed.  A TOVIK.OUT that is read-only (also for root), a FIFO or a device is refused.
//
// State: the input's encoding; the JIS reader's four variables (escape state, mode, pair
// position, code) and the other encodings' reader (the character being read, a CR just read,
// the line and column, the first character that cannot be converted); the JIS codes of the
// Unicode code points met so far; the output's count of values on its current line; two buffers
// (the input is read in blocks, and each block's output text is built in memory and written in
// one piece); and the save of TOVIK.OUT under way.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "avio_tables.h"
#include "avio_text.h"
#include "safefile.h"

enum : size_t {
    IN_BLOCK = 131072,   // as large a block as cat reads: fewer, larger writes of the text
    MOST_PER_BYTE = 14,  // one byte ends at most a value (7 bytes) and an output line (7 bytes)
    OUT_ROOM = IN_BLOCK * MOST_PER_BYTE + 64  // + the head line or the end of the text
};

// The most input read.  A text resource is read back as at most 32,768 words, so no resource's
// source comes near 1 GiB: more is a mistake (a sparse file of terabytes), and the run stops
// there rather than read on for hours.  A test build may make it smaller.
#ifndef TOVIK_MOST_INPUT
#define TOVIK_MOST_INPUT (size_t(1) << 30)
#endif
static const size_t MOST_INPUT = TOVIK_MOST_INPUT;

static unsigned char inbuf[IN_BLOCK];
static char outbuf[OUT_ROOM];

static const char HEAD[] = "unsigned j_resource [] = {\r\n     ";
static const char TAIL[] = "0xFFFF\r\n     };";
static const char SEPARATOR[] = "0x0000,";
static const char NEXT_LINE[] = "\r\n     ";
static constexpr char HEX[] = "0123456789ABCDEF";

enum : uint8_t { LF = 0x0A, CR = 0x0D, ESC = 0x1B };
enum : uint8_t { GUESS = 0xFF };  // no --encoding: the content decides

// The two hex digits of every byte value as they lie in memory, the first at the lower address
// (a little-endian word): a value's text is put together in one 64-bit word.
struct HexPairs {
    uint16_t of[256];
    constexpr HexPairs() : of() {
        for (int v = 0; v < 256; v++) of[v] = uint16_t(HEX[v >> 4] | HEX[v & 15] << 8);
    }
};
static constexpr HexPairs HEX_PAIRS;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the value's text is built little-endian");

#ifdef TOVIK_UNIT
// Built as a unit of a test program, the converter writes where the caller says, by a whole path:
// a test may not change its process's working folder.
const char* tovik_out_name = "TOVIK.OUT";
#define OUT_NAME tovik_out_name
#else
static const char OUT_NAME[] = "TOVIK.OUT";
#endif

// The output on its way to TOVIK.OUT.
static sf_save out;

// ---- Opening, writing and replacing TOVIK.OUT

// Ignores a file-size limit: the write then fails, reported as a full disk is, rather than ending
// the process half-way.  A signal that stops the run leaves nothing behind where the file system
// makes unnamed files; elsewhere the next run removes what it left.
static void catch_stops() { signal(SIGXFSZ, SIG_IGN); }

// Begins the new text of TOVIK.OUT.  False, with nothing made, when TOVIK.OUT is not a regular
// file (a FIFO, which nobody might read, or a device), is read-only (also for root), or is another
// user's link in a shared folder.
static bool open_output() {
    sf_place place;
    if (sf_locate(AT_FDCWD, OUT_NAME, &place) != 0) return false;
    bool ok = (place.st.st_mode == 0 || S_ISREG(place.st.st_mode)) &&
              sf_begin(&out, &place, 0666, 0, 0) == 0;
    sf_place_close(&place);
    return ok;
}

// Writes all n bytes at p to the new text.
static bool write_all(const char* p, size_t n) { return sf_write(&out, p, n) == long(n); }

// ---- The console

static const char USAGE[] =
    "Usage: tovik [--encoding=NAME] FILE\n"
    "       tovik --help\n"
    "       tovik --version\n"
    "tovik - turn a Japanese text file into a text resource for AVIO programs\n"
    "\n"
    "Writes TOVIK.OUT in the current folder: C source declaring j_resource, the JIS\n"
    "codes of each line of FILE.  FILE is a JIS file, UTF-8, EUC-JP or Shift_JIS, as\n"
    "its content says; a character outside JIS X 0208 is an error, with its line and\n"
    "column.  An input named --help or --version is given as ./--help or ./--version.\n"
    "\n"
    "Options:\n"
    "  --encoding=NAME  read FILE as NAME: jis, iso-2022-jp, utf-8, euc-jp or\n"
    "                   shift_jis, where its content says otherwise\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual page: man tovik\n";

// Writes text to standard output for --help and --version: 0, or 3, as for any failed write,
// when it could not be written.
static int tell(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 3;
}

// Ends a run with status.  On a terminal the last message gets a line end of its own, so that
// the shell's prompt starts a line of its own; redirected, the messages stay byte for byte as
// they have always been, for the scripts and logs that hold them.
static int finish(int status) {
    if (isatty(STDOUT_FILENO)) std::fputs("\r\n", stdout);
    return status;
}

// The encoding named by --encoding=NAME, in any case, as ZOLT names them; GUESS for a name it
// does not know.
static uint8_t encoding_named(const char* name) {
    static const struct {
        const char* name;
        uint8_t encoding;
    } names[] = {
        {"jis", AVIO_TEXT_JIS},        {"iso-2022-jp", AVIO_TEXT_ISO2022},
        {"utf-8", AVIO_TEXT_UTF8},     {"utf8", AVIO_TEXT_UTF8},
        {"euc-jp", AVIO_TEXT_EUC},     {"eucjp", AVIO_TEXT_EUC},
        {"shift_jis", AVIO_TEXT_SJIS}, {"shift-jis", AVIO_TEXT_SJIS},
        {"sjis", AVIO_TEXT_SJIS},      {"cp932", AVIO_TEXT_SJIS},
    };
    for (const auto& n : names)
        if (!strcasecmp(name, n.name)) return n.encoding;
    return GUESS;
}

// ---- The values

static unsigned count;  // values on the current output line of TOVIK.OUT

// The text of TOVIK.OUT that a block of the input gives, put together in outbuf from o on: one
// value of seven characters and, after every eighth, the next output line.  Eight bytes are
// stored and seven kept: the buffer has room past its end.  A block's reader keeps one in a
// variable of its own, whose members stay in registers.
struct Values {
    char* o;
    unsigned n;  // values on the current output line
    [[gnu::always_inline]] void item(const char* text) {
        std::memcpy(o, text, 8);
        o += 7;
        if (++n == 8) {
            std::memcpy(o, NEXT_LINE, 8);
            o += 7;
            n = 0;
        }
    }
    [[gnu::always_inline]] void value(unsigned v) {
        uint64_t text = '0' | 'x' << 8 | uint64_t(HEX_PAIRS.of[v >> 8]) << 16 |
                        uint64_t(HEX_PAIRS.of[v & 0xFF]) << 32 | uint64_t(',') << 48;
        item(reinterpret_cast<const char*>(&text));
    }
};

// ---- The JIS format's reader

// Where the JIS format's reader is between two bytes.
struct JisReader {
    enum { NORMAL, AFTER_ESC, SKIP_NEXT } escape;
    enum { ONE_BYTE, TWO_BYTE } mode;
    enum { FIRST, SECOND } pair;
    unsigned short code;  // the pair being read, first byte high
};
static JisReader jis_reader;

// The n bytes in inbuf, read as the JIS format, into values from o on; returns the end of them.
// The reader works on a copy of its state, which the compiler keeps in registers: the values'
// stores, through a char pointer, could otherwise change it.
static char* jis_block(char* o, size_t n) {
    Values v = {o, count};
    JisReader r = jis_reader;
    for (size_t i = 0; i < n; i++) {
        // Runs that carry no escape sequence, without the state machine: in one-byte mode the
        // bytes that are neither ESC nor LF are dropped; in two-byte mode, between pairs, a
        // pair with no ESC in it is a value.  After a lone ESC every byte takes the slow way,
        // as a $ or ( may yet begin an escape sequence.
        if (r.escape == r.NORMAL && r.mode == r.ONE_BYTE) {
            while (i < n && inbuf[i] != ESC && inbuf[i] != LF) i++;
            if (i == n) break;
        } else if (r.escape == r.NORMAL && r.pair == r.FIRST) {
            for (; i + 1 < n && inbuf[i] != ESC && inbuf[i + 1] != ESC; i += 2)
                v.value(unsigned(inbuf[i]) << 8 | inbuf[i + 1]);
            if (i == n) break;
        }
        unsigned char c = inbuf[i];
        if (r.escape == r.SKIP_NEXT) {
            r.escape = r.NORMAL;
            continue;
        }
        if (r.escape == r.AFTER_ESC && c == 0x24) {
            r.escape = r.SKIP_NEXT;
            r.mode = r.TWO_BYTE;
            continue;
        }
        if (r.escape == r.AFTER_ESC && c == 0x28) {
            r.escape = r.SKIP_NEXT;
            r.mode = r.ONE_BYTE;
            continue;
        }
        if (c == ESC) {
            r.escape = r.AFTER_ESC;
            continue;
        }
        // Data.  A lone ESC leaves the escape state as it is, so the next $ or ( of the
        // file, however far on, still begins an escape sequence.
        if (r.mode == r.ONE_BYTE) {
            if (c == LF) v.item(SEPARATOR);
        } else if (r.pair == r.FIRST) {
            r.code = (unsigned short)(r.code + c * 256);
            r.pair = r.SECOND;
        } else {
            r.code = (unsigned short)(r.code + c);
            r.pair = r.FIRST;
            v.value(r.code);
            r.code = 0;
        }
    }
    jis_reader = r;
    count = v.n;
    return v.o;
}

// ---- The reader of UTF-8, EUC-JP and Shift_JIS

enum : uint8_t { FINE, OUTSIDE, NO_CHARACTER };  // what the reader found

static uint8_t encoding;  // the input's: one of AVIO_TEXT_*

// Where the reader of the other encodings is between two bytes.
struct TextReader {
    uint8_t due;          // bytes of the character being read still to come
    uint8_t length;       // its bytes in all
    uint32_t bytes;       // UTF-8: its code point so far; else its bytes so far
    bool after_cr;        // the last byte was a CR: an LF now ends no other line
    bool begun;           // a character has been read: no byte-order mark may come
    uint64_t line;        // the line being read, from 1
    uint64_t column;      // characters begun on it
    uint8_t found;        // OUTSIDE or NO_CHARACTER: the first character not converted
    uint32_t found_what;  // OUTSIDE: its code point (UTF-8) or its bytes
};
static TextReader text_reader;

// A code of the set out as a value; else the run stops at the character, what it is noted.
[[gnu::always_inline]] static inline void character(TextReader& t, Values& v, uint16_t jis,
                                                    uint32_t what) {
    if (avio_jis_code(jis) == AVIO_NO_CODE) {
        t.found = OUTSIDE;
        t.found_what = what;
    } else {
        v.value(jis);
    }
}

// The JIS code of each code point of Unicode's first plane looked up so far (0 before), or
// AVIO_NO_CODE for none: one read a character, where the code tables' ranges cost a mispredicted
// branch for every other kanji (about 3 ns, a third of a character's cost).
static uint16_t uc_jis[0x10000];
[[gnu::always_inline]] static inline uint16_t jis_of(uint32_t u) {
    if (u > 0xFFFF) return AVIO_NO_CODE;
    if (!uc_jis[u]) {
        uint16_t c = avio_uc_code(u);
        uc_jis[u] = c == AVIO_NO_CODE ? uint16_t(AVIO_NO_CODE) : avio_code_jis(c);
    }
    return uc_jis[u];
}

// The UTF-8 character of code point u, whole: its value, or the run stops at it.
[[gnu::always_inline]] static inline void utf8_character(TextReader& t, Values& v, uint32_t u) {
    uint16_t jis = jis_of(u);
    if (jis != AVIO_NO_CODE) {
        v.value(jis);
    } else if (u == 0xFEFF && !t.begun) {
        t.column--;  // the byte-order mark is no character of the text
    } else {
        t.found = OUTSIDE;
        t.found_what = u;
    }
    t.begun = true;
}

// The character read, now whole (t.length bytes in t.bytes).
template <uint8_t ENC>
[[gnu::always_inline]] static inline void whole(TextReader& t, Values& v) {
    if (ENC == AVIO_TEXT_UTF8) {
        static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        uint32_t u = t.bytes;
        if (u < least[t.length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            t.found = NO_CHARACTER;  // not its shortest form, a surrogate or past Unicode's end
        else
            utf8_character(t, v, u);
    } else if (ENC == AVIO_TEXT_EUC) {
        // JIS X 0208 is two bytes of A1h..FEh; half-width katakana (8Eh) and JIS X 0212 (8Fh)
        // are characters the set lacks.
        bool in_set = t.length == 2 && t.bytes >> 8 != 0x8E;
        character(t, v, in_set ? uint16_t(t.bytes - 0x8080) : 0, t.bytes);
    } else {
        // Code page 932's lead bytes from F0h on are its user-defined characters and IBM's
        // extensions; its other extensions (NEC's row 13, the IBM kanji at EDh and EEh) fall in
        // rows JIS X 0208 leaves empty.
        uint8_t lead = uint8_t(t.bytes >> 8);
        bool in_set = t.length == 2 && lead <= 0xEF;
        character(t, v, in_set ? avio_sjis_jis(lead, uint8_t(t.bytes)) : 0, t.bytes);
    }
    t.begun = true;
}

// The n bytes in inbuf, read as encoding ENC, into values from o on; returns the end of them.
// Stops at the first character it cannot convert (text_reader.found).  A character whose bytes
// all lie in the block is read at once; one that the block's end cuts, byte by byte.
template <uint8_t ENC>
static char* text_block(char* o, size_t n) {
    Values v = {o, count};
    TextReader t = text_reader;
    for (size_t i = 0; i < n && t.found == FINE; i++) {
        uint8_t b = inbuf[i];
        if (t.due) {
            bool trail = ENC == AVIO_TEXT_UTF8  ? b >= 0x80 && b <= 0xBF
                         : ENC == AVIO_TEXT_EUC ? b >= 0xA1 && b <= 0xFE
                                                : b >= 0x40 && b <= 0xFC && b != 0x7F;
            if (!trail) {
                t.found = NO_CHARACTER;  // at the column of the character it cuts short
                break;
            }
            t.bytes = ENC == AVIO_TEXT_UTF8 ? t.bytes << 6 | (b & 0x3Fu) : t.bytes << 8 | b;
            if (--t.due == 0) whole<ENC>(t, v);
            continue;
        }
        if (b < 0x80) {
            // ASCII is dropped.  CR LF ends one line, as in the JIS file of the same text; a CR
            // alone ends one too, as it does in ZOLT, which loads such a file as lines.
            t.begun = true;
            if (b == LF && t.after_cr) {
                t.after_cr = false;
                continue;
            }
            t.after_cr = b == CR;
            if (b == CR || b == LF) {
                v.item(SEPARATOR);
                t.line++;
                t.column = 0;
                continue;
            }
            size_t from = i;
            while (i + 1 < n && inbuf[i + 1] < 0x80 && inbuf[i + 1] != CR && inbuf[i + 1] != LF)
                i++;
            t.column += i - from + 1;
            continue;
        }
        t.after_cr = false;
        t.column++;
        // The common characters, whole in the block: kana and kanji.
        if (ENC == AVIO_TEXT_UTF8 && b >= 0xE0 && b <= 0xEF && i + 2 < n &&
            (inbuf[i + 1] & 0xC0) == 0x80 && (inbuf[i + 2] & 0xC0) == 0x80) {
            uint32_t u = (b & 0x0Fu) << 12 | (inbuf[i + 1] & 0x3Fu) << 6 | (inbuf[i + 2] & 0x3Fu);
            if (u >= 0x800 && (u < 0xD800 || u > 0xDFFF)) {
                i += 2;
                utf8_character(t, v, u);
                continue;
            }
        }
        if (ENC == AVIO_TEXT_EUC && b >= 0xA1 && b <= 0xFE && i + 1 < n && inbuf[i + 1] >= 0xA1 &&
            inbuf[i + 1] <= 0xFE) {
            uint16_t pair = uint16_t(b << 8 | inbuf[++i]);
            character(t, v, uint16_t(pair - 0x8080), pair);
            t.begun = true;
            continue;
        }
        t.bytes = b;
        if (ENC == AVIO_TEXT_UTF8) {
            t.length = b >= 0xC2 && b <= 0xDF   ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
            t.bytes = b & (0x7Fu >> t.length);
        } else if (ENC == AVIO_TEXT_EUC) {
            t.length = b == 0x8F ? 3 : b == 0x8E || (b >= 0xA1 && b <= 0xFE) ? 2 : 0;
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            t.length = 2;
        } else if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana, one byte
            t.length = 1;
            whole<ENC>(t, v);
            continue;
        } else {
            t.length = 0;
        }
        if (!t.length) {
            t.found = NO_CHARACTER;
            break;
        }
        t.due = uint8_t(t.length - 1);
    }
    text_reader = t;
    count = v.n;
    return v.o;
}

// ---- The guess

// The guess of avio_text.h, over all of the input, read from its start in blocks into inbuf.
// *read is what was read, *blocks how many blocks; *too_long when the input is longer than
// MOST_INPUT, *failed when it could not be read again from its start.
//
// The guess stops where the rest can no longer change it: after a byte-order mark, UTF-8; once
// the JIS format's escapes are seen, the JIS format or ISO-2022-JP, which TOVIK reads alike.
// Most files are JIS or UTF-8, and a quick look tells those without the whole guess, which costs
// some 7 ns a byte: a file that is valid UTF-8 to its end with a character past ASCII is UTF-8
// whatever the older encodings would make of it, and one without a byte from 80h is the JIS
// format or ISO-2022-JP.  Only a file that the look finds to be no UTF-8 (EUC-JP, Shift_JIS,
// Latin-1, ...) takes the whole guess, from its start.

// What the quick look knows of the bytes so far: they are valid UTF-8 but for a sequence that is
// still open, `left` bytes of it due; whether one of them is from 80h; whether the last is ESC.
struct QuickLook {
    uint8_t left;    // continuation bytes still due
    uint8_t length;  // of a sequence this long
    uint32_t value;  // its code point so far
    bool high, after_esc;
};
enum : uint8_t { GOES_ON, ESCAPES, NO_UTF8 };

// The quick look at the n bytes in inbuf, after those it has seen: GOES_ON while they are valid
// UTF-8 without an escape sequence of the JIS format (ESC $, ESC (), ESCAPES at one, NO_UTF8 at a
// byte that breaks UTF-8: one that begins no sequence or cuts one short, a sequence that is not
// its code point's shortest form, a surrogate or past U+10FFFF, as the guess counts them.
static uint8_t quick_look(QuickLook& q, size_t n) {
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < n; i++) {
        uint8_t b = inbuf[i];
        if (q.left) {
            if ((b & 0xC0) != 0x80) return NO_UTF8;
            q.value = q.value << 6 | (b & 0x3Fu);
            if (--q.left) continue;
            uint32_t u = q.value;
            if (u < least[q.length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return NO_UTF8;
            continue;
        }
        if (b < 0x80) {
            if (q.after_esc && (b == '$' || b == '(')) return ESCAPES;
            q.after_esc = b == ESC;
            // Eight bytes of ASCII without ESC at once: they change nothing the look knows.
            uint64_t w;
            while (!q.after_esc && i + 8 < n) {
                std::memcpy(&w, inbuf + i + 1, 8);
                uint64_t esc = w ^ 0x1B1B1B1B1B1B1B1Bu;
                if ((w | ((esc - 0x0101010101010101u) & ~esc)) & 0x8080808080808080u) break;
                i += 8;
            }
            continue;
        }
        q.high = true;
        q.after_esc = false;
        q.length = b >= 0xC2 && b <= 0xDF   ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
        if (!q.length) return NO_UTF8;
        // Kana and kanji, whole in the block, at once.
        if (q.length == 3 && i + 2 < n && (inbuf[i + 1] & 0xC0) == 0x80 &&
            (inbuf[i + 2] & 0xC0) == 0x80) {
            uint32_t u = (b & 0x0Fu) << 12 | (inbuf[i + 1] & 0x3Fu) << 6 | (inbuf[i + 2] & 0x3Fu);
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return NO_UTF8;
            i += 2;
            continue;
        }
        q.left = uint8_t(q.length - 1);
        q.value = b & (0x7Fu >> q.length);
    }
    return GOES_ON;
}

// The whole guess from the input's start, whose first n bytes inbuf holds (all of them when n is
// less than a block).
static uint8_t whole_guess(FILE* in, size_t n, size_t* read, size_t* blocks, bool* too_long) {
    avio_guess g = {};
    for (;;) {
        for (size_t i = 0; i < n; i++) {
            // Before the first byte from 80h a run of bytes below it without ESC only needs its
            // line ends counted.
            if (!g.high && g.at >= 3 && !g.after_esc) {
                size_t from = i;
                for (uint8_t b; i < n && (b = inbuf[i]) < 0x80 && b != ESC; i++) {
                    if (b == CR) g.cr = 1;
                    if (b == CR || b == LF) g.newline = 1, g.line_ends++;
                }
                g.at += uint32_t(i - from);
                if (i == n) break;
            }
            avio_guess_byte(&g, inbuf[i]);
            if (g.bom_bytes == 3) return AVIO_TEXT_UTF8;
            if (g.escape) return AVIO_TEXT_JIS;
        }
        if (n < IN_BLOCK) return avio_guess_end(&g);  // the end of the file, or a read error
        n = std::fread(inbuf, 1, IN_BLOCK, in);
        *read += n;
        if (*read > MOST_INPUT) {
            *too_long = true;
            return AVIO_TEXT_JIS;
        }
        ++*blocks;
    }
}

static uint8_t guess(FILE* in, size_t* read, size_t* blocks, bool* too_long, bool* failed) {
    static const unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};
    QuickLook q = {};
    *read = *blocks = 0;
    for (;;) {
        size_t n = std::fread(inbuf, 1, IN_BLOCK, in);
        *read += n;
        if (*read > MOST_INPUT) {
            *too_long = true;
            return AVIO_TEXT_JIS;
        }
        ++*blocks;
        if (*blocks == 1 && n >= 3 && !std::memcmp(inbuf, BOM, 3)) return AVIO_TEXT_UTF8;
        uint8_t look = quick_look(q, n);
        if (look == ESCAPES) return AVIO_TEXT_JIS;
        if (look == GOES_ON && n == IN_BLOCK) continue;
        if (look == GOES_ON && !q.left) return q.high ? AVIO_TEXT_UTF8 : AVIO_TEXT_JIS;
        // No UTF-8 (or a read error, which the caller sees): the whole guess, which needs the
        // input from its start.
        if (*blocks > 1) {
            if (std::fseek(in, 0, SEEK_SET) != 0) {
                *failed = true;
                return AVIO_TEXT_JIS;
            }
            *read = n = std::fread(inbuf, 1, IN_BLOCK, in);
            *blocks = 1;
        }
        return whole_guess(in, n, read, blocks, too_long);
    }
}

// ---- The converter

int main(int argc, char* argv[]) {
    // Only the exact single arguments: any other is an input file's name.
    if (argc == 2 && !std::strcmp(argv[1], "--help")) return tell(USAGE);
    if (argc == 2 && !std::strcmp(argv[1], "--version"))
        return tell("tovik " AVIO_TOOLSET_VERSION "\n");
    std::fputs("TOVIK - text resources for AVIO programs", stdout);
    // Each run starts afresh (a test program runs it again and again in one process).
    count = 0;
    jis_reader = JisReader{};
    text_reader = TextReader{};
    text_reader.line = 1;
    // --encoding=NAME only before a file's name: one argument alone is always the file, as ever.
    uint8_t asked = GUESS;
    const bool option = argc == 3 && !std::strncmp(argv[1], "--encoding=", 11);
    if (argc != 2 && !option) {
        std::fputs("\r\n -missing input file name-", stdout);
        return finish(1);
    }
    if (option) {
        asked = encoding_named(argv[1] + 11);
        if (asked == GUESS) {
            std::printf("\r\n -encoding '%s' is not one of jis, iso-2022-jp, utf-8, euc-jp, "
                        "shift_jis-",
                        argv[1] + 11);
            return finish(1);
        }
    }
    const char* name = argv[argc - 1];
    // Only a regular file is read, opened without waiting for a writer: a FIFO that nobody writes
    // would hold the run for ever, and a device or a folder holds no text to convert.
    int in_fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat in_st, out_st;
    FILE* in = in_fd >= 0 && fstat(in_fd, &in_st) == 0 && S_ISREG(in_st.st_mode) &&
                       fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) & ~O_NONBLOCK) == 0
                   ? fdopen(in_fd, "rb")
                   : nullptr;
    if (!in) {
        std::printf("\r\n -could not open file '%s'-", name);
        if (in_fd >= 0) close(in_fd);
        return finish(2);
    }
    // The input is TOVIK.OUT under any name (a path of its own, a hard link, a symbolic link):
    // TOVIK.OUT cannot be opened for the output, so status 2, and nothing is written.
    if (stat(OUT_NAME, &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
        out_st.st_ino == in_st.st_ino) {
        std::printf("\r\n -input file '%s' is TOVIK.OUT-", name);
        std::fclose(in);
        return finish(2);
    }
    catch_stops();
    if (!open_output()) {
        std::printf("\r\n -could not open file '%s'-", OUT_NAME);
        std::fclose(in);
        return finish(2);
    }

    bool read_failed = false, write_failed = false, too_long = false;
    size_t read_total = 0;  // input bytes read so far
    // The guess reads the input first.  What it read of a first block is converted from inbuf;
    // past that the input is read again from its start: a second read of 10 MiB from the page
    // cache costs 2-4 ms here, where keeping the input would take up to MOST_INPUT of memory.
    size_t kept = 0;  // bytes of the input in inbuf already, from its start
    encoding = asked;
    if (asked == GUESS) {
        size_t blocks;
        encoding = guess(in, &read_total, &blocks, &too_long, &read_failed);
        read_failed = read_failed || std::ferror(in);
        if (blocks == 1)
            kept = read_total;
        else if (!too_long && !read_failed && std::fseek(in, 0, SEEK_SET) != 0)
            read_failed = true;
        read_total = 0;
    }
    const bool jis = encoding == AVIO_TEXT_JIS || encoding == AVIO_TEXT_ISO2022;
    char* o = outbuf;
    std::memcpy(o, HEAD, sizeof HEAD - 1);
    o += sizeof HEAD - 1;
    for (bool more = !too_long && !read_failed; more;) {
        size_t n = kept ? kept : std::fread(inbuf, 1, IN_BLOCK, in);
        kept = 0;
        read_total += n;
        if (read_total > MOST_INPUT) {
            too_long = true;
            break;
        }
        o = jis                          ? jis_block(o, n)
            : encoding == AVIO_TEXT_UTF8 ? text_block<AVIO_TEXT_UTF8>(o, n)
            : encoding == AVIO_TEXT_EUC  ? text_block<AVIO_TEXT_EUC>(o, n)
                                         : text_block<AVIO_TEXT_SJIS>(o, n);
        if (text_reader.found != FINE) break;
        if (n < IN_BLOCK) {  // the end of the file, or a read error
            more = false;
            if (std::ferror(in)) {
                read_failed = true;
                break;
            }
            if (text_reader.due) {  // the last character is cut short
                text_reader.found = NO_CHARACTER;
                break;
            }
            std::memcpy(o, TAIL, sizeof TAIL - 1);
            o += sizeof TAIL - 1;
        }
        size_t len = size_t(o - outbuf);
        if (len && !write_all(outbuf, len)) {
            write_failed = true;
            break;
        }
        o = outbuf;
    }
    std::fclose(in);
    const TextReader& t = text_reader;
    const bool failed = read_failed || write_failed || too_long || t.found != FINE;
    if (failed)
        sf_abort(&out);
    else if (sf_commit(&out, nullptr, nullptr) != 0)
        write_failed = true;

    if (too_long) std::printf("\r\n -input file '%s' is longer than %zu bytes-", name, MOST_INPUT);
    if (read_failed) std::printf("\r\n -could not read file '%s'-", name);
    // The first character that cannot be converted, where it is and what: a code point, or the
    // bytes of the other encodings, so that what to change can be found.
    if (t.found != FINE) {
        static const char* const encodings[] = {"", "", "UTF-8", "EUC-JP", "Shift_JIS"};
        std::printf("\r\n -input file '%s' line %llu column %llu: ", name,
                    (unsigned long long)t.line, (unsigned long long)t.column);
        if (t.found == NO_CHARACTER)
            std::printf("bytes that are no %s character-", encodings[encoding]);
        else if (encoding == AVIO_TEXT_UTF8)
            std::printf("U+%04X is not in JIS X 0208-", unsigned(t.found_what));
        else
            std::printf("%s %X is not in JIS X 0208-", encodings[encoding], unsigned(t.found_what));
    }
    if (write_failed) std::printf("\r\n -could not write file '%s'-", OUT_NAME);
    if (read_failed || write_failed || too_long) return finish(3);
    if (t.found != FINE) return finish(4);
    std::fputs("\r\nOutput file: TOVIK.OUT.", stdout);
    return finish(0);
}
