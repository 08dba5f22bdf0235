// TOVIK - turns a JIS text file into the text resource j_resource for a program on AVIO.
//
// Run as "TOVIK file": it writes TOVIK.OUT in the current folder, a source text declaring
// "unsigned j_resource [] = {...};" that holds, line by line, the JIS X 0208 codes of the file's
// two-byte characters, 0x0000 after each line and 0xFFFF after the last.  ASCII text is dropped;
// in one-byte mode only LF counts.  The codes go out as read, first byte high, unchecked.
// "TOVIK --help" and "TOVIK --version" print the usage or the version instead.
//
// Exit status: 0 after a conversion; 1 for a wrong number of arguments; 2 when the input file or
// TOVIK.OUT cannot be opened, the input is no regular file, or it is TOVIK.OUT itself; 3 when
// reading the input or writing TOVIK.OUT fails, or the input is longer than MOST_INPUT.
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
// State: the reader's five variables (escape state, mode, pair position, code, count), two
// buffers (the input is read in blocks, and each block's output text is built in memory and
// written in one piece), and the save of TOVIK.OUT under way.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
    "Usage: tovik FILE\n"
    "       tovik --help\n"
    "       tovik --version\n"
    "tovik - turn a JIS text file into a text resource for AVIO programs\n"
    "\n"
    "Writes TOVIK.OUT in the current folder: C source declaring j_resource, the JIS\n"
    "codes of each line of FILE.  An input named --help or --version is given as\n"
    "./--help or ./--version.\n"
    "\n"
    "Options:\n"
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

// ---- The converter

int main(int argc, char* argv[]) {
    enum { NORMAL, AFTER_ESC, SKIP_NEXT } escape = NORMAL;
    enum { ONE_BYTE, TWO_BYTE } mode = ONE_BYTE;
    enum { FIRST, SECOND } pair = FIRST;
    unsigned short code = 0;  // the pair being read, first byte high
    unsigned count = 0;       // values on the current output line

    // Only the exact single arguments: any other is an input file's name.
    if (argc == 2 && !std::strcmp(argv[1], "--help")) return tell(USAGE);
    if (argc == 2 && !std::strcmp(argv[1], "--version"))
        return tell("tovik " AVIO_TOOLSET_VERSION "\n");
    std::fputs("TOVIK - text resources for AVIO programs", stdout);
    if (argc != 2) {
        std::fputs("\r\n -missing input file name-", stdout);
        return finish(1);
    }
    // Only a regular file is read, opened without waiting for a writer: a FIFO that nobody writes
    // would hold the run for ever, and a device or a folder holds no text to convert.
    int in_fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat in_st, out_st;
    FILE* in = in_fd >= 0 && fstat(in_fd, &in_st) == 0 && S_ISREG(in_st.st_mode) &&
                       fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) & ~O_NONBLOCK) == 0
                   ? fdopen(in_fd, "rb")
                   : nullptr;
    if (!in) {
        std::printf("\r\n -could not open file '%s'-", argv[1]);
        if (in_fd >= 0) close(in_fd);
        return finish(2);
    }
    // The input is TOVIK.OUT under any name (a path of its own, a hard link, a symbolic link):
    // TOVIK.OUT cannot be opened for the output, so status 2, and nothing is written.
    if (stat(OUT_NAME, &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
        out_st.st_ino == in_st.st_ino) {
        std::printf("\r\n -input file '%s' is TOVIK.OUT-", argv[1]);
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
    char* o = outbuf;
    std::memcpy(o, HEAD, sizeof HEAD - 1);
    o += sizeof HEAD - 1;
    // One value of seven characters out and, after every eighth, the next output line.  Eight
    // bytes are stored and seven kept: the buffer has room past its end.
    auto item = [&](const char* text) {
        std::memcpy(o, text, 8);
        o += 7;
        if (++count == 8) {
            std::memcpy(o, NEXT_LINE, 8);
            o += 7;
            count = 0;
        }
    };
    auto value = [&](unsigned v) {
        uint64_t text = '0' | 'x' << 8 | uint64_t(HEX_PAIRS.of[v >> 8]) << 16 |
                        uint64_t(HEX_PAIRS.of[v & 0xFF]) << 32 | uint64_t(',') << 48;
        item(reinterpret_cast<const char*>(&text));
    };
    for (bool more = true; more;) {
        size_t n = std::fread(inbuf, 1, IN_BLOCK, in);
        read_total += n;
        if (read_total > MOST_INPUT) {
            too_long = true;
            break;
        }
        for (size_t i = 0; i < n; i++) {
            // Runs that carry no escape sequence, without the state machine: in one-byte mode the
            // bytes that are neither ESC nor LF are dropped; in two-byte mode, between pairs, a
            // pair with no ESC in it is a value.  After a lone ESC every byte takes the slow way,
            // as a $ or ( may yet begin an escape sequence.
            if (escape == NORMAL && mode == ONE_BYTE) {
                while (i < n && inbuf[i] != 0x1B && inbuf[i] != 0x0A) i++;
                if (i == n) break;
            } else if (escape == NORMAL && pair == FIRST) {
                for (; i + 1 < n && inbuf[i] != 0x1B && inbuf[i + 1] != 0x1B; i += 2)
                    value(unsigned(inbuf[i]) << 8 | inbuf[i + 1]);
                if (i == n) break;
            }
            unsigned char c = inbuf[i];
            if (escape == SKIP_NEXT) {
                escape = NORMAL;
                continue;
            }
            if (escape == AFTER_ESC && c == 0x24) {
                escape = SKIP_NEXT;
                mode = TWO_BYTE;
                continue;
            }
            if (escape == AFTER_ESC && c == 0x28) {
                escape = SKIP_NEXT;
                mode = ONE_BYTE;
                continue;
            }
            if (c == 0x1B) {
                escape = AFTER_ESC;
                continue;
            }
            // Data.  A lone ESC leaves the escape state as it is, so the next $ or ( of the
            // file, however far on, still begins an escape sequence.
            if (mode == ONE_BYTE) {
                if (c == 0x0A) item(SEPARATOR);
            } else if (pair == FIRST) {
                code = (unsigned short)(code + c * 256);
                pair = SECOND;
            } else {
                code = (unsigned short)(code + c);
                pair = FIRST;
                value(code);
                code = 0;
            }
        }
        if (n < IN_BLOCK) {  // the end of the file, or a read error
            more = false;
            if (std::ferror(in)) {
                read_failed = true;
            } else {
                std::memcpy(o, TAIL, sizeof TAIL - 1);
                o += sizeof TAIL - 1;
            }
        }
        size_t len = size_t(o - outbuf);
        if (len && !write_all(outbuf, len)) {
            write_failed = true;
            break;
        }
        o = outbuf;
    }
    std::fclose(in);
    if (read_failed || write_failed || too_long)
        sf_abort(&out);
    else if (sf_commit(&out, nullptr, nullptr) != 0)
        write_failed = true;

    if (too_long)
        std::printf("\r\n -input file '%s' is longer than %zu bytes-", argv[1], MOST_INPUT);
    if (read_failed) std::printf("\r\n -could not read file '%s'-", argv[1]);
    if (write_failed) std::printf("\r\n -could not write file '%s'-", OUT_NAME);
    if (read_failed || write_failed || too_long) return finish(3);
    std::fputs("\r\nOutput file: TOVIK.OUT.", stdout);
    return finish(0);
}
