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
// TOVIK never destroys a file.  The new text goes to a temporary file in TOVIK.OUT's folder (an
// unnamed one where the file system has O_TMPFILE, else a named one), is flushed to the disk,
// and takes TOVIK.OUT's place only when it is whole; a run that fails leaves the old TOVIK.OUT
// as it was, or none, and no temporary file.  The new TOVIK.OUT keeps the old one's mode, and
// its owner and group where that is allowed.  A TOVIK.OUT that is a symbolic link stays one:
// the file it leads to is the one replaced.  A TOVIK.OUT that is a device or a pipe is written
// into as before: there is no text in it to keep.
//
// State: the reader's five variables (escape state, mode, pair position, code, count), two
// buffers (the input is read in blocks, and each block's output text is built in memory and
// written in one piece), and the output on its way (below).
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
struct Output {
    enum { DIRECT, UNNAMED, NAMED } how = DIRECT;  // into the file itself, or by a temporary one
    int fd = -1;                                   // the file written
    bool existed = false;                          // there was a file to replace
    mode_t mode = 0;                               // the mode TOVIK.OUT is to have
    uid_t uid = 0;                                 // existed: the old file's owner
    gid_t gid = 0;                                 // and group
    char dest[PATH_MAX] = {};                      // the file's name, symbolic links followed
    char temp[PATH_MAX] = {};                      // NAMED: the temporary file's name
};

static sigset_t stop_signals;                   // the signals that end a run half-way
static const char* pending_temp = nullptr;      // a named temporary file a stop must remove
static volatile sig_atomic_t temp_pending = 0;  // pending_temp is set

// ---- The temporary file and a stop half-way

// Removes the named temporary file, then ends the process by the signal as it would have ended.
static void stop_handler(int sig) {
    if (temp_pending) unlink(pending_temp);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Lets SIGHUP, SIGINT and SIGTERM remove a named temporary file first; a signal ignored from the
// start stays ignored.  A file size limit makes the write fail, reported as a full disk is,
// rather than ending the process with the temporary file left behind.
static void catch_stops() {
    sigemptyset(&stop_signals);
    static const int stops[] = {SIGHUP, SIGINT, SIGTERM};
    for (int sig : stops) {
        struct sigaction was;
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        struct sigaction now = {};
        now.sa_handler = stop_handler;
        sigemptyset(&now.sa_mask);
        sigaction(sig, &now, nullptr);
        sigaddset(&stop_signals, sig);
    }
    signal(SIGXFSZ, SIG_IGN);
}

// Holds the stop signals back, so that a temporary name and its file appear and go together.
static void hold_stops(sigset_t* was) { sigprocmask(SIG_BLOCK, &stop_signals, was); }
static void release_stops(const sigset_t* was) { sigprocmask(SIG_SETMASK, was, nullptr); }

// ---- Opening, writing and replacing TOVIK.OUT

// Sets path (PATH_MAX bytes) to the file TOVIK.OUT stands for, following symbolic links (the
// file need not exist).  False for a loop of links or a name too long.
static bool follow_links(char* path) {
    std::strcpy(path, OUT_NAME);
    for (int hops = 0; hops < 40; hops++) {  // as many as the kernel follows
        char target[PATH_MAX];
        ssize_t n = readlink(path, target, sizeof target);
        if (n < 0) return errno == EINVAL || errno == ENOENT;  // not a link, or nothing there
        if (n == 0 || size_t(n) == sizeof target) return false;
        target[n] = 0;
        // A relative target is read from the link's folder: the link's name up to its last /.
        const char* slash = std::strrchr(path, '/');
        int keep = target[0] == '/' || !slash ? 0 : int(slash + 1 - path);
        char next[PATH_MAX];
        if (std::snprintf(next, sizeof next, "%.*s%s", keep, path, target) >= PATH_MAX)
            return false;
        std::strcpy(path, next);
    }
    return false;
}

// Sets folder (PATH_MAX bytes) to the folder of the file at path.
static void folder_of(const char* path, char* folder) {
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        std::strcpy(folder, ".");
    else if (slash == path)
        std::strcpy(folder, "/");
    else
        std::snprintf(folder, PATH_MAX, "%.*s", int(slash - path), path);
}

// Opens *o for the new text: a temporary file beside TOVIK.OUT, open to us alone until it is
// whole, or, when TOVIK.OUT is a device or a pipe, TOVIK.OUT itself.  False, with nothing made,
// when that cannot be done.
static bool open_output(Output* o) {
    if (!follow_links(o->dest)) return false;
    struct stat st;
    o->existed = stat(o->dest, &st) == 0;
    if (!o->existed && errno != ENOENT) return false;
    if (o->existed && S_ISDIR(st.st_mode)) return false;
    if (o->existed && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written into: it holds no text to keep, and a file put in its
        // place would take it away.
        o->how = Output::DIRECT;
        o->fd = open(o->dest, O_WRONLY | O_TRUNC | O_CLOEXEC);
        return o->fd >= 0;
    }
    // A TOVIK.OUT not open to writing stays refused, as when it was written in place.
    if (o->existed && access(o->dest, W_OK) != 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    o->mode = o->existed ? st.st_mode & 07777 : 0666 & ~mask;
    o->uid = st.st_uid;
    o->gid = st.st_gid;
    char folder[PATH_MAX];
    folder_of(o->dest, folder);
#ifdef O_TMPFILE
    // An unnamed file is given its name through /proc/self/fd; without /proc the named one is
    // taken from the start rather than finding out at the end.
    if (access("/proc/self/fd", X_OK) == 0) {
        o->fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (o->fd >= 0) o->how = Output::UNNAMED;
    }
#endif
    if (o->fd < 0) {
        o->how = Output::NAMED;
        if (std::snprintf(o->temp, sizeof o->temp, "%s.XXXXXX", o->dest) >= PATH_MAX) return false;
        sigset_t was;
        hold_stops(&was);
        o->fd = mkstemp(o->temp);
        if (o->fd >= 0) {
            pending_temp = o->temp;
            temp_pending = 1;
        }
        release_stops(&was);
        if (o->fd < 0) return false;
    }
    return true;
}

// Writes all n bytes at p to fd.
static bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Gives the unnamed file o->fd the name o->dest: straight when there was no file of that name,
// else under a free name beside it that then takes the old file's place in one step.
static bool link_unnamed(const Output& o) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", o.fd);
    if (!o.existed) {
        if (linkat(AT_FDCWD, self, AT_FDCWD, o.dest, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) return false;  // else a file of that name came meanwhile
    }
    for (unsigned n = 0; n < 100; n++) {
        char name[PATH_MAX];
        if (std::snprintf(name, sizeof name, "%s.%ld.%u", o.dest, long(getpid()), n) >= PATH_MAX)
            return false;
        sigset_t was;
        hold_stops(&was);
        bool linked = linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
        bool done = linked && rename(name, o.dest) == 0;
        if (linked && !done) unlink(name);
        int why = errno;
        release_stops(&was);
        if (linked || why != EEXIST) return done;
    }
    return false;
}

// Drops the text written so far: the temporary file goes, the old TOVIK.OUT stays.
static void discard(Output* o) {
    close(o->fd);
    if (o->how != Output::NAMED) return;
    sigset_t was;
    hold_stops(&was);
    unlink(o->temp);
    temp_pending = 0;
    release_stops(&was);
}

// Makes the whole text TOVIK.OUT: given the old file's mode, owner and group, flushed to the
// disk, then put in the old file's place.  False, with the old TOVIK.OUT as it was and the
// temporary file gone, when any step fails.
static bool commit(Output* o) {
    if (o->how == Output::DIRECT) return close(o->fd) == 0;
    // The old file's owner and group, then its mode, set only now: a change of owner, and a
    // write by one who is not root, clear the set-user-ID and set-group-ID bits.  Where the
    // owner cannot be kept the group may still be; where neither can, the file is ours.
    if (o->existed && fchown(o->fd, o->uid, o->gid) != 0) {
        int group_only = fchown(o->fd, uid_t(-1), o->gid);
        (void)group_only;
    }
    if (fchmod(o->fd, o->mode) != 0 || fsync(o->fd) != 0) return discard(o), false;
    bool done;
    if (o->how == Output::UNNAMED) {
        done = link_unnamed(*o);
        close(o->fd);  // the text is on the disk already: fsync has had the last word
    } else {
        sigset_t was;
        hold_stops(&was);
        done = close(o->fd) == 0 && rename(o->temp, o->dest) == 0;
        if (!done) unlink(o->temp);
        temp_pending = 0;
        release_stops(&was);
    }
    if (done) {  // the new name on the disk too; a file system that cannot say so is let be
        char folder[PATH_MAX];
        folder_of(o->dest, folder);
        int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return done;
}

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
    static Output out;
    out = Output{};  // nothing of an earlier run: a unit's caller may run it again
    if (!open_output(&out)) {
        if (out.fd >= 0) discard(&out);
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
        if (len && !write_all(out.fd, outbuf, len)) {
            write_failed = true;
            break;
        }
        o = outbuf;
    }
    std::fclose(in);
    if (read_failed || write_failed || too_long)
        discard(&out);
    else if (!commit(&out))
        write_failed = true;

    if (too_long)
        std::printf("\r\n -input file '%s' is longer than %zu bytes-", argv[1], MOST_INPUT);
    if (read_failed) std::printf("\r\n -could not read file '%s'-", argv[1]);
    if (write_failed) std::printf("\r\n -could not write file '%s'-", OUT_NAME);
    if (read_failed || write_failed || too_long) return finish(3);
    std::fputs("\r\nOutput file: TOVIK.OUT.", stdout);
    return finish(0);
}
