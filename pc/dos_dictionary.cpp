// dos_dictionary.cpp - the emulated PC's own "look a reading up in the dictionary of words" (E5h).
// The dictionary is SKK's (Debian's skkdic: /usr/share/skk/SKK-JISYO.L, or the file AVIO_SKK_DICT
// names), read where it is installed and never copied: its licence is not the project's.
//
// It lives in the machine, not in the program: a real-mode program reaches a file only through
// DOS, and seeking through 4 MB with DOS's reads for every probe of a search would cost far more
// than a probe in memory.  The machine maps the file the first time a program asks, so a run that
// converts nothing pays nothing for it, and searches the mapped bytes: the file is EUC-JP text,
// "reading /word/word;note/.../" a line, the part of the words with okurigana (readings ending in
// the okurigana's romaji letter, after ";; okuri-ari entries.") sorted by its bytes descending,
// the part without (after ";; okuri-nasi entries.") ascending, so a binary search needs no index.
//
// State: the mapped file, its two parts, and the descriptor it was mapped from.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos.h"

// Where Debian's package skkdic installs its large dictionary.
static const char DICTIONARY_DEFAULT[] = "/usr/share/skk/SKK-JISYO.L";
enum : size_t {
    DICTIONARY_MOST = size_t(1) << 30,  // a bound on what is mapped: SKK-JISYO.L is 4.3 MiB
    READING_MOST = 255,                 // bytes of a reading: far longer than any of the file
    WORD_CODES_MOST = 255               // characters a word given may hold: its count is a byte
};

static int dict_fd = -1;           // the descriptor of the file mapped
static const uint8_t* dict_map;    // its bytes, or null before the first lookup
static size_t dict_size;           // their number
static size_t ari_from, ari_to;    // the okuri-ari part's lines
static size_t nasi_from, nasi_to;  // the okuri-nasi part's lines

void dos_dictionary_reset(void) {
    if (dict_map) munmap(const_cast<uint8_t*>(dict_map), dict_size);
    if (dict_fd >= 0) close(dict_fd);
    dict_fd = -1;
    dict_map = nullptr;
    dict_size = ari_from = ari_to = nasi_from = nasi_to = 0;
}

// The offset of the line after the one that starts with `marker`, or `none` without one.
static size_t after_marker(const char* marker, size_t none) {
    size_t n = std::strlen(marker);
    for (const uint8_t* p = dict_map;;) {
        const void* hit = memmem(p, dict_size - size_t(p - dict_map), marker, n);
        if (!hit) break;
        const uint8_t* m = static_cast<const uint8_t*>(hit);
        if (m == dict_map || m[-1] == '\n') {
            const void* end = std::memchr(m, '\n', dict_size - size_t(m - dict_map));
            return end ? size_t(static_cast<const uint8_t*>(end) - dict_map) + 1 : dict_size;
        }
        p = m + 1;
    }
    return none;
}

// The dictionary mapped, its parts found: true, or false without one.  A file mapped before is
// looked at again first: one cut short under the mapping is mapped anew, as its bytes past the
// new end could no longer be read.
static bool dictionary_open(void) {
    if (dict_map) {
        struct stat st;
        if (fstat(dict_fd, &st) == 0 && size_t(st.st_size) >= dict_size) return true;
        dos_dictionary_reset();
    }
    const char* path = std::getenv("AVIO_SKK_DICT");
    if (!path || !*path) path = DICTIONARY_DEFAULT;
    // Never waits: a FIFO named by mistake is refused at once rather than read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        uint64_t(st.st_size) > DICTIONARY_MOST) {
        close(fd);
        return false;
    }
    void* m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
        close(fd);
        return false;
    }
    dict_fd = fd;
    dict_map = static_cast<const uint8_t*>(m);
    dict_size = size_t(st.st_size);
    // Each part runs from its marker to the other's, or to the end.  A file without either
    // marker is taken as words without okurigana alone, as a plain list of words would be.
    const size_t none = SIZE_MAX;
    size_t ari = after_marker(";; okuri-ari entries.", none);
    size_t nasi = after_marker(";; okuri-nasi entries.", none);
    if (ari == none && nasi == none) nasi = 0;
    ari_from = ari_to = nasi_from = nasi_to = 0;
    if (ari != none) ari_from = ari, ari_to = nasi != none && nasi > ari ? nasi : dict_size;
    if (nasi != none) nasi_from = nasi, nasi_to = ari != none && ari > nasi ? ari : dict_size;
    return true;
}

// The line of the part [from, to) that holds byte at: where it starts and where its text ends (its
// LF, or to).
static size_t line_start(size_t at, size_t from) {
    while (at > from && dict_map[at - 1] != '\n') at--;
    return at;
}
static size_t line_end(size_t start, size_t to) {
    const void* lf = std::memchr(dict_map + start, '\n', to - start);
    return lf ? size_t(static_cast<const uint8_t*>(lf) - dict_map) : to;
}

// The line's reading against key: below 0 when the line's comes first in ascending byte order.
// The reading ends at the line's first space (a line without one is all reading).
static int compare_reading(size_t start, size_t end, const uint8_t* key, size_t n) {
    size_t i = 0;
    for (; start + i < end && dict_map[start + i] != ' '; i++) {
        if (i == n) return 1;
        if (dict_map[start + i] != key[i]) return dict_map[start + i] < key[i] ? -1 : 1;
    }
    return i == n ? 0 : -1;
}

// A comment or an empty line orders nothing: a probe that lands on one takes the next line of
// the part that is an entry, or none.
static bool entry_line(size_t* start, size_t* end, size_t to) {
    for (;;) {
        if (*start < *end && dict_map[*start] != ';' && dict_map[*start] != '\r') return true;
        if (*end >= to) return false;
        *start = *end + 1;
        *end = line_end(*start, to);
    }
}

// The line of the part [from, to), sorted as `descending` says, whose reading is key: true with
// its start and end.  Each probe moves one end of the range past the line it read, so the search
// ends on any bytes, sorted or not; on a sorted part it finds the line there is.
static bool find_entry(size_t from, size_t to, bool descending, const uint8_t* key, size_t n,
                       size_t* start, size_t* end) {
    size_t lo = from, hi = to;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        size_t s = line_start(mid, lo), e = line_end(s, hi);
        size_t first = s;
        if (!entry_line(&s, &e, hi)) {
            hi = first;
            continue;
        }
        int c = compare_reading(s, e, key, n);
        if (descending) c = -c;
        if (c == 0) {
            *start = s;
            *end = e;
            return true;
        }
        if (c < 0)
            lo = e + 1;
        else
            hi = first;
    }
    return false;
}

// The words of the entry's text [at, end), "/word/word;note/.../", into out as the E5h result
// gives them: each one that is all JIS X 0208 (two bytes from A1h each), its note left out, as a
// count byte and the codes' bytes, row byte first, while they fit in `room`.  Returns the words
// given; *used the bytes.
static uint16_t give_words(size_t at, size_t end, uint8_t* out, size_t room, size_t* used) {
    uint16_t words = 0;
    size_t fill = 0;
    while (at < end && dict_map[at] != '/') at++;
    while (at < end && words < 0xFFFF) {
        size_t from = at + 1, to = from;
        while (to < end && dict_map[to] != '/' && dict_map[to] != '\r') to++;
        if (to >= end || dict_map[to] != '/') break;  // the text ends without closing the word
        size_t word_end = from;
        while (word_end < to && dict_map[word_end] != ';') word_end++;
        size_t bytes = word_end - from;
        bool jis = bytes > 0 && bytes % 2 == 0 && bytes / 2 <= WORD_CODES_MOST;
        for (size_t i = from; jis && i < word_end; i++)
            jis = dict_map[i] >= 0xA1 && dict_map[i] <= 0xFE;
        if (jis) {
            if (fill + 1 + bytes > room) break;  // only whole words: the rest do not fit
            out[fill++] = uint8_t(bytes / 2);
            for (size_t i = from; i < word_end; i++) out[fill++] = uint8_t(dict_map[i] - 0x80);
            words++;
        }
        at = to;
    }
    *used = fill;
    return words;
}

// E5h, the emulated PC's own (DOS has no such function): looks a reading up in the dictionary of
// words.  AL = 00h; DS:DX a buffer of CX bytes whose first BX bytes are the reading: JIS X 0208
// codes of kana, two bytes each, row byte first, and after them, to look among the words with
// okurigana, the romaji letter that begins the okurigana (a to z: "か" "k" for 書く 書か ...).
// Carry clear: AX words found, written over the buffer from its start, each as a byte n (1 to
// 255) and n JIS X 0208 codes, row byte first, in the dictionary's order (the commonest first),
// as many whole ones as fit; a word that is not all JIS X 0208 (one with ASCII, JIS X 0212 or an
// expression in it) is left out, and the okurigana are the program's to add.  AX = 0: the reading
// is not in the dictionary.  Errors: 02h no dictionary (the file is missing, unreadable or no
// regular file), 0Dh a reading that is none (empty, longer than the buffer or than 255 bytes, a
// byte outside 21h..7Eh in a code, a code cut in two).
void dos_dictionary(union REGS* r, const struct SREGS* s) {
    if (r->h.al != 0x00)
        pc_fault("INT 21h function E5h: subfunction %02Xh is not modelled", r->h.al);
    size_t n = r->x.bx, room = r->x.cx;
    if (n == 0 || n > room || n > READING_MOST) return dos_fail(r, DOS_ERR_INVALID_DATA);
    uint8_t key[READING_MOST];
    pc_copy_out(s->ds, r->x.dx, key, n);
    bool okuri = n % 2 == 1;
    if (okuri && (key[n - 1] < 'a' || key[n - 1] > 'z' || n == 1))
        return dos_fail(r, DOS_ERR_INVALID_DATA);
    size_t codes = okuri ? n - 1 : n;
    for (size_t i = 0; i < codes; i++) {
        if (key[i] < 0x21 || key[i] > 0x7E) return dos_fail(r, DOS_ERR_INVALID_DATA);
        key[i] = uint8_t(key[i] + 0x80);  // EUC-JP, as the file has it
    }
    if (!dictionary_open()) return dos_fail(r, DOS_ERR_FILE_NOT_FOUND);
    size_t start, end;
    bool found = okuri ? find_entry(ari_from, ari_to, true, key, n, &start, &end)
                       : find_entry(nasi_from, nasi_to, false, key, n, &start, &end);
    if (!found) return dos_ok(r, 0);
    static uint8_t out[0xFFFF];
    size_t used;
    uint16_t words = give_words(start + n, end, out, room, &used);
    pc_copy_in(s->ds, r->x.dx, out, used);
    dos_ok(r, words);
}
