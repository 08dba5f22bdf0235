// TOVIK, run as a program in a fresh folder: the text of TOVIK.OUT and the console texts, byte for
// byte, the exit statuses of its failures, and the files a run keeps: a failed or stopped run
// leaves the old TOVIK.OUT as it was, and an input that is TOVIK.OUT is refused.  One text in
// each encoding TOVIK reads gives one TOVIK.OUT, and each kind of character it cannot convert is
// reported where it is; the encoded files are made with the C library's iconv, which knows
// nothing of the character tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"
#include "iconv_text.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string HEAD = "unsigned j_resource [] = {\r\n     ";
const std::string TAIL = "0xFFFF\r\n     };";
const std::string BANNER = "TOVIK - text resources for AVIO programs";
const std::string DONE = BANNER + "\r\nOutput file: TOVIK.OUT.";

struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;  // what it wrote to standard output
};

// Runs TOVIK (or the program exe) with args in dir, its standard output caught in a file outside
// dir; with seconds > 0 a run that takes longer is killed (status 128 + 9).
Outcome run_tovik(const fs::path& dir, std::vector<std::string> args, int seconds = 0,
                  const std::string& exe = TOVIK_EXE) {
    std::string out_path = dir.string() + ".stdout";
    Outcome r;
    r.status = run_program(exe, std::move(args), dir, environ, 1, out_path, seconds);
    r.out = read_whole(out_path);
    fs::remove(out_path);
    return r;
}

// TOVIK started with args in dir, its standard output into a pipe (which no file size limit
// reaches).  With file_size >= 0 the files it writes may grow to that many bytes, SIGXFSZ ignored
// or at its default as asked.
struct Started {
    pid_t pid = -1;
    int out = -1;  // the reading end of its standard output
};
Started start_tovik(const fs::path& dir, std::vector<std::string> args, long file_size = -1,
                    bool ignore_xfsz = true) {
    std::string exe = TOVIK_EXE, where = dir.string();
    std::vector<char*> argv = {exe.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    Started s;
    s.pid = fork();
    if (s.pid == 0) {  // only async-signal-safe calls from here to exec
        if (file_size >= 0) {
            struct rlimit limit = {rlim_t(file_size), rlim_t(file_size)};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, ignore_xfsz ? SIG_IGN : SIG_DFL);
        }
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(where.c_str()) == 0) execve(exe.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(pipe_ends[1]);
    s.out = pipe_ends[0];
    return s;
}
// Waits for a started TOVIK to end: what it printed and how it ended.
Outcome finish(Started s) {
    Outcome r;
    char buf[4096];
    ssize_t n;
    while ((n = read(s.out, buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(s.out);
    int st = 0;
    if (s.pid > 0 && waitpid(s.pid, &st, 0) == s.pid)
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// The names in a folder: a run must leave no file of its own behind.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct stat stat_of(const fs::path& p) {
    struct stat st = {};
    lstat(p.c_str(), &st);
    return st;
}

// Makes p a sparse file of size bytes, all zero (one-byte mode: nothing to convert): as long to
// read as a file of its size, and nothing on the disk.  0, or -1 as truncate(2) fails.
int truncate_to(const fs::path& p, off_t size) {
    write_whole(p, "");
    return truncate(p.c_str(), size);
}

// Waits up to 30 s until the process pid has read some of the file at path: its open file there
// is past its first byte.
bool wait_until_reading(pid_t pid, const fs::path& path) {
    fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    fs::path want = fs::canonical(path, ec);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            if (fs::read_symlink(e.path(), ec) != want) continue;
            std::string info = read_whole("/proc/" + std::to_string(pid) + "/fdinfo/" +
                                          e.path().filename().string());
            if (info.rfind("pos:", 0) == 0 && std::atoll(info.c_str() + 4) > 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The reader, as small as it can be said: what TOVIK.OUT's values must be for these bytes.
std::vector<uint16_t> model(const std::string& bytes) {
    std::vector<uint16_t> values;
    bool esc = false, skip = false, two = false, second = false;
    uint16_t code = 0;
    for (char ch : bytes) {
        auto c = uint8_t(ch);
        if (skip) {
            skip = false;
        } else if (esc && (c == '$' || c == '(')) {
            esc = false;
            skip = true;
            two = c == '$';
        } else if (c == 0x1B) {
            esc = true;
        } else if (!two) {
            if (c == '\n') values.push_back(0);
        } else if (!second) {
            code = uint16_t(c << 8);
            second = true;
        } else {
            values.push_back(uint16_t(code | c));
            second = false;
        }
    }
    return values;
}

// Reads TOVIK.OUT's values back, holding it to the layout: the head, lines of eight "0x%04X,"
// after five spaces, the end marker.  False, with *why, when it strays from it.
bool parse(const std::string& text, std::vector<uint16_t>* values, std::string* why) {
    values->clear();
    if (text.compare(0, HEAD.size(), HEAD) != 0) return *why = "no head line", false;
    size_t at = HEAD.size();
    for (;;) {
        if (values->size() % 8 == 0 && !values->empty()) {
            if (text.compare(at, 7, "\r\n     ") != 0)
                return *why = "no line end at " + std::to_string(at), false;
            at += 7;
        }
        if (text.compare(at, std::string::npos, TAIL) == 0) return true;
        if (text.size() - at < 7) return *why = "cut short at " + std::to_string(at), false;
        if (text.compare(at, 2, "0x") != 0 || text[at + 6] != ',')
            return *why = "no value at " + std::to_string(at), false;
        uint16_t v = 0;
        for (size_t k = at + 2; k < at + 6; k++) {
            char c = text[k];
            if (c >= '0' && c <= '9')
                v = uint16_t(v * 16 + (c - '0'));
            else if (c >= 'A' && c <= 'F')
                v = uint16_t(v * 16 + (c - 'A' + 10));
            else
                return *why = "not an upper-case digit at " + std::to_string(k), false;
        }
        values->push_back(v);
        at += 7;
    }
}

// LF line ends as CR LF, or as CR.
std::string lines_ended(const std::string& text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
}

// The text (UTF-8, LF lines) as ZOLT writes it in the JIS format: kana and kanji between ESC $ @
// and ESC ( J, each line left in one-byte mode, one blank for the blank cells after its text,
// and CR LF.  The two-byte codes are EUC-JP's bytes, as iconv gives them, less 80h each.
std::string as_zolt_writes(const std::string& text) {
    std::string euc = encoded(text, "EUC-JP"), out;
    if (euc.empty() && !text.empty()) return "";
    bool two = false;
    for (size_t i = 0; i < euc.size(); i++) {
        auto b = uint8_t(euc[i]);
        if (b >= 0x80 && i + 1 < euc.size()) {
            if (!two) out += "\x1b$@";
            two = true;
            out += char(b & 0x7F);
            out += char(euc[++i] & 0x7F);
            continue;
        }
        if (two) out += "\x1b(J";
        two = false;
        out += b == '\n' ? std::string(" \r\n") : std::string(1, char(b));
    }
    return out;
}

const std::string BOM = "\xEF\xBB\xBF";

// The values as TOVIK.OUT lays them out between its head line and its end marker.
std::string laid_out(const std::vector<uint16_t>& values) {
    std::string text;
    char item[8];
    for (size_t k = 0; k < values.size(); k++) {
        std::snprintf(item, sizeof item, "0x%04X,", values[k]);
        text += item;
        if (k % 8 == 7) text += "\r\n     ";
    }
    return text;
}

class Tovik : public TempDir {
protected:
    // Converts bytes as IN.TXT in dir (or a folder of it).
    Outcome convert(const std::string& bytes, const fs::path& where = {}) {
        fs::path d = where.empty() ? dir : where;
        write_whole(d / "IN.TXT", bytes);
        return run_tovik(d, {"IN.TXT"});
    }
    std::string output(const fs::path& where = {}) {
        return read_whole((where.empty() ? dir : where) / "TOVIK.OUT");
    }
};

TEST_F(Tovik, WritesTheExampleLineOfTwoKanjiAsThreeLines) {
    Outcome r = convert("\x1b$@0!0&\x1b(J\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "TOVIK - text resources for AVIO programs\r\nOutput file: TOVIK.OUT.");
    EXPECT_EQ(output(), "unsigned j_resource [] = {\r\n"
                        "     0x3021,0x3026,0x0000,0xFFFF\r\n"
                        "     };");
}

// The values between the head line and the end marker, for inputs that each show one rule.
TEST_F(Tovik, WritesTheCodesOfEachLineAndASeparatorPerLineEnd) {
    struct Case {
        const char* what;
        std::string in;
        std::string values;
    };
    // clang-format off
    const Case cases[] = {
        {"an empty file", "", ""},
        {"three ASCII lines", "abc\r\ndef\r\nghi\r\n", "0x0000,0x0000,0x0000,"},
        {"ASCII around kanji is dropped", "a\x1b$B0!\x1b(Bb\tc\r\n", "0x3021,0x0000,"},
        {"an empty line", "\r\n\x1b$B0!\x1b(B\r\n", "0x0000,0x3021,0x0000,"},
        {"eight values fill a line, the ninth begins the next",
         "\x1b$B0!0\"0#0$0%0&0'0(\x1b(B\n",
         "0x3021,0x3022,0x3023,0x3024,0x3025,0x3026,0x3027,0x3028,\r\n     0x0000,"},
        {"the separator counts as one of the eight", "\x1b$B0!0\"0#0$0%0&0'\x1b(B\n",
         "0x3021,0x3022,0x3023,0x3024,0x3025,0x3026,0x3027,0x0000,\r\n     "},
        {"eight empty lines", "\n\n\n\n\n\n\n\n",
         "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,\r\n     "},
        {"seventeen values take three lines", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
         "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,\r\n     "
         "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,\r\n     0x0000,"},
        {"a last line without LF has no separator", "\n\x1b$B0!0&\x1b(Jab", "0x0000,0x3021,0x3026,"},
        {"CR LF in two-byte mode is a code and ends no string", "\x1b$B0!\r\n", "0x3021,0x0D0A,"},
        {"CR alone in one-byte mode counts for nothing", "a\rb\r", ""},
        {"codes are not checked", "\x1b$B\xff\xfe\x80\x01 ~\x1b(B", "0xFFFE,0x8001,0x207E,"},
        {"a zero code looks like a separator", std::string("\x1b$B\x00\x00\x1b(B", 7), "0x0000,"},
        {"hexadecimal digits are upper case", "\x1b$B\xab\xcd\x1b(B", "0xABCD,"},
        {"ESC ( I selects one-byte mode", "\x1b$B0!\x1b(I\n", "0x3021,0x0000,"},
        {"ESC ( @ selects one-byte mode", "\x1b$B0!\x1b(@\n", "0x3021,0x0000,"},
        {"ESC $ J selects two-byte mode", "\x1b$J0!\n", "0x3021,"},
        {"the byte after the selector is skipped whatever it is", "\x1b$\n0!\x1b(\n\n", "0x3021,0x0000,"},
        {"an ESC right after the selector is skipped, not an escape", "\x1b$\x1b(J", "0x284A,"},
        {"ESC in two-byte mode is never half of a code", "\x1b$B0\x1b\x1b$B!", "0x3021,"},
        {"ESC ESC $ still selects two-byte mode", "\x1b\x1b$@0!", "0x3021,"},
        {"after a lone ESC a far $ starts an escape and skips the next byte", "\x1b" "A\nxyz\n$@0!",
         "0x0000,0x0000,0x3021,"},
        {"after a lone ESC a far ( starts an escape and skips the next byte",
         "\x1b$B\x1b" "0!(J\n", "0x3021,0x0000,"},
        {"after a lone ESC, a $ in two-byte mode is no half of a code", "\x1b$B\x1b" "0!$@0&",
         "0x3021,0x3026,"},
        {"an escape ends the after-ESC state", "\x1b$B0!\x1b(B$\n", "0x3021,0x0000,"},
        {"a pair cut by an escape is completed after it", "\x1b$B0\x1b(B\n\x1b$B!\x1b(B\n",
         "0x0000,0x3021,0x0000,"},
        {"a pair left open at the end is dropped", "\x1b$B0!0", "0x3021,"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = convert(c.in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(output(), HEAD + c.values + TAIL);
    }
}

TEST_F(Tovik, ASecondRunOverwritesTheOutputOfTheFirst) {
    std::string lines;
    for (int i = 0; i < 100; i++) lines += "\x1b$B0!\x1b(B\r\n";
    ASSERT_EQ(convert(lines).status, 0);
    ASSERT_GT(output().size(), 1000u);
    Outcome r = convert("\x1b$B4A\x1b(B\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), HEAD + "0x3441,0x0000," + TAIL);
}

TEST_F(Tovik, ReportsItsFailuresWithDistinctStatuses) {
    enum Setup {
        NOTHING,
        OLD_OUTPUT,
        OUTPUT_IS_FOLDER,
        OUTPUT_IS_DEVICE,
        INPUT_IS_FOLDER,
        FULL_DISK
    };
    struct Case {
        const char* what;
        Setup setup;
        std::vector<std::string> args;
        int status;
        std::string out;
        bool output_made;  // TOVIK.OUT exists afterwards where there was none
    };
    const std::string small = "\x1b$B0!\x1b(B\r\n";
    std::string big;
    for (int i = 0; i < 20000; i++) big += "\x1b$B0!0&\x1b(B\r\n";
    // clang-format off
    const Case cases[] = {
        {"no argument", NOTHING, {}, 1, BANNER + "\r\n -missing input file name-", false},
        {"two arguments", NOTHING, {"IN.TXT", "IN.TXT"}, 1, BANNER + "\r\n -missing input file name-", false},
        {"an input file that is not there", NOTHING, {"ABSENT.TXT"}, 2,
         BANNER + "\r\n -could not open file 'ABSENT.TXT'-", false},
        {"an input file not there leaves an old TOVIK.OUT as it was", OLD_OUTPUT, {"ABSENT.TXT"}, 2,
         BANNER + "\r\n -could not open file 'ABSENT.TXT'-", false},
        {"a TOVIK.OUT that cannot be created", OUTPUT_IS_FOLDER, {"IN.TXT"}, 2,
         BANNER + "\r\n -could not open file 'TOVIK.OUT'-", false},
        {"an input that is a folder", INPUT_IS_FOLDER, {"FOLDER"}, 2,
         BANNER + "\r\n -could not open file 'FOLDER'-", false},
        // A device is not a file to save: refused, as a FIFO is, which nobody might read.
        {"a TOVIK.OUT that is a device", OUTPUT_IS_DEVICE, {"IN.TXT"}, 2,
         BANNER + "\r\n -could not open file 'TOVIK.OUT'-", false},
        // The file may grow to 40 bytes: the first write is cut short, at the end of a small input
        // or on the way through a big one.
        {"a full disk, at the end", FULL_DISK, {"IN.TXT"}, 3,
         BANNER + "\r\n -could not write file 'TOVIK.OUT'-", false},
        {"a full disk, on the way", FULL_DISK, {"BIG.TXT"}, 3,
         BANNER + "\r\n -could not write file 'TOVIK.OUT'-", false},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path d = dir / std::to_string(n++);
        fs::create_directory(d);
        write_whole(d / "IN.TXT", small);
        write_whole(d / "BIG.TXT", big);
        switch (c.setup) {
        case NOTHING: break;
        case OLD_OUTPUT: write_whole(d / "TOVIK.OUT", "old"); break;
        case OUTPUT_IS_FOLDER: fs::create_directory(d / "TOVIK.OUT"); break;
        case INPUT_IS_FOLDER: fs::create_directory(d / "FOLDER"); break;
        case OUTPUT_IS_DEVICE:
            if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
            fs::create_symlink("/dev/full", d / "TOVIK.OUT");
            break;
        case FULL_DISK: break;
        }
        Outcome r =
            c.setup == FULL_DISK ? finish(start_tovik(d, c.args, 40)) : run_tovik(d, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.setup == OLD_OUTPUT) {
            EXPECT_EQ(read_whole(d / "TOVIK.OUT"), "old");
        } else if (c.setup == NOTHING || c.setup == INPUT_IS_FOLDER || c.setup == FULL_DISK) {
            EXPECT_EQ(fs::exists(d / "TOVIK.OUT"), c.output_made);
        }
    }
}

// A run that fails leaves the folder as it found it: the old TOVIK.OUT byte for byte, with its
// mode and its inode, or no TOVIK.OUT, and no file of TOVIK's own.  There is no cut-short output.
TEST_F(Tovik, AFailedRunLeavesTheOldOutputOrNone) {
    struct Case {
        const char* what;
        std::string arg;
        long file_size;  // the most TOVIK may write to a file; -1 for no limit
        bool ignore_xfsz;
        int status;
        std::string message;
    };
    const std::string no_write = "\r\n -could not write file 'TOVIK.OUT'-";
    // /proc/self/mem is TOVIK's own memory: it opens, and reading its unmapped first page fails.
    // clang-format off
    const Case cases[] = {
        {"an input that is a folder", "FOLDER", -1, true, 2, "\r\n -could not open file 'FOLDER'-"},
        {"an input that fails to read", "/proc/self/mem", -1, true, 3,
         "\r\n -could not read file '/proc/self/mem'-"},
        {"an input not open to reading", "LOCKED.TXT", -1, true, 2, "\r\n -could not open file 'LOCKED.TXT'-"},
        {"a full disk at the first block", "IN.TXT", 16, true, 3, no_write},
        {"a full disk on the way", "BIG.TXT", 100000, true, 3, no_write},
        {"a full disk with SIGXFSZ at its default", "BIG.TXT", 100000, false, 3, no_write},
    };
    // clang-format on
    std::string big;
    for (int i = 0; i < 20000; i++) big += "\x1b$B0!0&\x1b(B\r\n";
    const bool root_reads_all = geteuid() == 0;
    int n = 0;
    for (const Case& c : cases) {
        if (c.arg == "LOCKED.TXT" && root_reads_all) continue;  // no file is locked to root
        for (bool old : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (old ? ", an old TOVIK.OUT" : ", no TOVIK.OUT"));
            fs::path d = dir / std::to_string(n++);
            fs::create_directory(d);
            fs::create_directory(d / "FOLDER");
            write_whole(d / "IN.TXT", "\x1b$B0!\x1b(B\r\n");
            write_whole(d / "BIG.TXT", big);
            write_whole(d / "LOCKED.TXT", "\x1b$B0!\x1b(B\r\n");
            chmod((d / "LOCKED.TXT").c_str(), 0);
            const std::string old_text = "old text\r\n";
            if (old) {
                write_whole(d / "TOVIK.OUT", old_text);
                chmod((d / "TOVIK.OUT").c_str(), 0604);
            }
            struct stat before = stat_of(d / "TOVIK.OUT");
            std::set<std::string> names = names_in(d);
            Outcome r = finish(start_tovik(d, {c.arg}, c.file_size, c.ignore_xfsz));
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, BANNER + c.message);
            EXPECT_EQ(names_in(d), names) << "a file left behind, or TOVIK.OUT gone";
            if (old) {
                EXPECT_EQ(read_whole(d / "TOVIK.OUT"), old_text);
                struct stat after = stat_of(d / "TOVIK.OUT");
                EXPECT_EQ(after.st_ino, before.st_ino) << "TOVIK.OUT replaced";
                EXPECT_EQ(after.st_mode, before.st_mode);
            }
        }
    }
}

// An input that is TOVIK.OUT itself, under any name, is refused before anything is written.
TEST_F(Tovik, RefusesAnInputThatIsTheOutput) {
    struct Case {
        const char* what;
        std::string arg;
    };
    const std::string abs = (dir / "TOVIK.OUT").string();
    const std::string up = "../" + dir.filename().string() + "/TOVIK.OUT";
    // clang-format off
    const Case cases[] = {
        {"its own name", "TOVIK.OUT"},
        {"another spelling", "./TOVIK.OUT"},
        {"a path through the folder above", up},
        {"an absolute path", abs},
        {"a hard link", "HARD.TXT"},
        {"a symbolic link to TOVIK.OUT", "SOFT.TXT"},
        {"the file a symbolic link TOVIK.OUT leads to", "TARGET.TXT"},
    };
    // clang-format on
    const std::string text = "\x1b$B0!\x1b(B\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"TOVIK.OUT", "HARD.TXT", "SOFT.TXT", "TARGET.TXT"})
            fs::remove(dir / name);
        if (c.arg == "TARGET.TXT") {
            write_whole(dir / "TARGET.TXT", text);
            fs::create_symlink("TARGET.TXT", dir / "TOVIK.OUT");
        } else {
            write_whole(dir / "TOVIK.OUT", text);
            fs::create_hard_link(dir / "TOVIK.OUT", dir / "HARD.TXT");
            fs::create_symlink("TOVIK.OUT", dir / "SOFT.TXT");
        }
        std::set<std::string> names = names_in(dir);
        Outcome r = run_tovik(dir, {c.arg});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, BANNER + "\r\n -input file '" + c.arg + "' is TOVIK.OUT-");
        EXPECT_EQ(read_whole(dir / c.arg), text) << "the input changed";
        EXPECT_EQ(names_in(dir), names);
    }
    SCOPED_TRACE("a copy of TOVIK.OUT is another file");
    fs::remove(dir / "TOVIK.OUT");
    write_whole(dir / "TOVIK.OUT", text);
    write_whole(dir / "COPY.TXT", text);
    EXPECT_EQ(run_tovik(dir, {"COPY.TXT"}).status, 0);
    EXPECT_EQ(output(), HEAD + "0x3021,0x0000," + TAIL);
}

// A conversion puts a new TOVIK.OUT in the old one's place with the old one's mode, owner and
// group; a new TOVIK.OUT gets the mode any new file gets.  A symbolic link TOVIK.OUT stays a link
// and the file it leads to gets the text.  Nothing else is left in the folder.
TEST_F(Tovik, ANewOutputKeepsWhatTheOldOneWas) {
    const std::string expected = HEAD + "0x3021,0x0000," + TAIL;
    write_whole(dir / "IN.TXT", "\x1b$B0!\x1b(B\r\n");
    {
        SCOPED_TRACE("no TOVIK.OUT before");
        mode_t mask = umask(0);
        umask(mask);
        ASSERT_EQ(run_tovik(dir, {"IN.TXT"}).status, 0);
        EXPECT_EQ(output(), expected);
        EXPECT_EQ(stat_of(dir / "TOVIK.OUT").st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"IN.TXT", "TOVIK.OUT"}));
    }
    for (mode_t mode : {0600, 0604, 0640, 0755, 02775}) {
        SCOPED_TRACE("an old TOVIK.OUT of mode " + std::to_string(mode));
        write_whole(dir / "TOVIK.OUT", "old");
        chmod((dir / "TOVIK.OUT").c_str(), mode);
        ASSERT_EQ(run_tovik(dir, {"IN.TXT"}).status, 0);
        EXPECT_EQ(output(), expected);
        EXPECT_EQ(stat_of(dir / "TOVIK.OUT").st_mode, S_IFREG | mode);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"IN.TXT", "TOVIK.OUT"}));
    }
    if (geteuid() == 0) {  // only root may give a file away
        SCOPED_TRACE("an old TOVIK.OUT of another owner and group");
        write_whole(dir / "TOVIK.OUT", "old");
        ASSERT_EQ(chown((dir / "TOVIK.OUT").c_str(), 4321, 8765), 0);
        ASSERT_EQ(run_tovik(dir, {"IN.TXT"}).status, 0);
        EXPECT_EQ(output(), expected);
        EXPECT_EQ(stat_of(dir / "TOVIK.OUT").st_uid, 4321u);
        EXPECT_EQ(stat_of(dir / "TOVIK.OUT").st_gid, 8765u);
    }
    for (bool target_there : {true, false}) {
        SCOPED_TRACE(target_there ? "a link to an old file" : "a link to no file yet");
        fs::remove(dir / "TOVIK.OUT");
        fs::remove_all(dir / "SUB");
        fs::create_directory(dir / "SUB");
        if (target_there) write_whole(dir / "SUB" / "RES.C", "old");
        fs::create_symlink("SUB/RES.C", dir / "TOVIK.OUT");
        ASSERT_EQ(run_tovik(dir, {"IN.TXT"}).status, 0);
        EXPECT_TRUE(fs::is_symlink(dir / "TOVIK.OUT"));
        EXPECT_EQ(read_whole(dir / "SUB" / "RES.C"), expected);
        EXPECT_EQ(names_in(dir / "SUB"), (std::set<std::string>{"RES.C"}));
    }
}

// Stopped half-way by a signal, TOVIK leaves the old TOVIK.OUT and no file of its own: the input
// is a gigabyte of a sparse file, which takes TOVIK a second or more, and it is told to stop once
// it has begun to read it.
TEST_F(Tovik, AStopHalfWayLeavesTheOldOutput) {
    ASSERT_EQ(truncate_to(dir / "HUGE.TXT", off_t(1) << 30), 0);
    write_whole(dir / "TOVIK.OUT", "old");
    std::set<std::string> names = names_in(dir);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        Started s = start_tovik(dir, {"HUGE.TXT"});
        ASSERT_GT(s.pid, 0);
        EXPECT_TRUE(wait_until_reading(s.pid, dir / "HUGE.TXT")) << "TOVIK did not read its input";
        kill(s.pid, sig);
        Outcome r = finish(s);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(read_whole(dir / "TOVIK.OUT"), "old");
        EXPECT_EQ(names_in(dir), names);
    }
}

// The reader keeps its state from one block of the file to the next: an escape sequence or a
// pair that straddles any power-of-two offset from 4 KiB to 64 KiB.
TEST_F(Tovik, KeepsItsStateAcrossLongFiles) {
    for (size_t block = 4096; block <= 65536; block *= 2) {
        for (size_t back = 0; back <= 4; back++) {
            SCOPED_TRACE("escape " + std::to_string(back) + " bytes before " +
                         std::to_string(block));
            std::string in;
            while (in.size() < block - back) in += in.size() % 2 ? "\n" : "a";
            in.resize(block - back);
            in += "\x1b$@";
            for (int k = 0; k < 20; k++) in += {char(0x30 + k), char(0x21 + k)};
            in += "\x1b(J\r\n";
            Outcome r = convert(in);
            ASSERT_EQ(r.status, 0);
            std::vector<uint16_t> got;
            std::string why;
            ASSERT_TRUE(parse(output(), &got, &why)) << why;
            EXPECT_EQ(got, model(in));
        }
    }
}

// An input longer than the most TOVIK reads (1 GiB) is refused once that much is read, with
// status 3 and a message, and the old TOVIK.OUT and the folder stay as they were: a sparse file of
// a terabyte ends so, within the seconds a gigabyte takes.  The limit's edge is tried on a build whose
// limit is 384 KiB: that much converts, a byte more does not.
TEST_F(Tovik, AnInputLongerThanTheLimitIsRefused) {
    constexpr size_t SMALL = 393216;  // tovik_small_limit's limit
    std::string in;
    for (size_t k = 0; in.size() < SMALL; k++)
        in += k % 3 ? "\x1b$B" + std::string(1, char(0x30 + k % 40)) + "!\x1b(B" : "line\r\n";
    in.resize(SMALL);
    struct Case {
        const char* what;
        std::string exe, arg;
        std::string input;  // as IN.TXT, when arg is IN.TXT; HUGE.TXT is a sparse terabyte
        int status;
        std::string out;
    };
    const std::string refused = BANNER + "\r\n -input file '";
    const Case cases[] = {
        {"a sparse terabyte", TOVIK_EXE, "HUGE.TXT", "", 3,
         refused + "HUGE.TXT' is longer than 1073741824 bytes-"},
        {"exactly the limit", TOVIK_SMALL_LIMIT_EXE, "IN.TXT", in, 0, DONE},
        {"a byte more", TOVIK_SMALL_LIMIT_EXE, "IN.TXT", in + "\n", 3,
         refused + "IN.TXT' is longer than 393216 bytes-"},
        {"a sparse terabyte, the small limit", TOVIK_SMALL_LIMIT_EXE, "HUGE.TXT", "", 3,
         refused + "HUGE.TXT' is longer than 393216 bytes-"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path d = dir / std::to_string(n++);
        fs::create_directory(d);
        write_whole(d / "TOVIK.OUT", "old");
        if (c.arg == "IN.TXT") write_whole(d / "IN.TXT", c.input);
        if (c.arg == "HUGE.TXT") {
            ASSERT_EQ(truncate_to(d / "HUGE.TXT", off_t(1) << 40), 0);
        }
        std::set<std::string> before = names_in(d);
        Outcome r = run_tovik(d, {c.arg}, 60, c.exe);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(names_in(d), before) << "no file of TOVIK's own is left";
        if (c.status == 0) {
            std::vector<uint16_t> got;
            std::string why;
            ASSERT_TRUE(parse(output(d), &got, &why)) << why;
            EXPECT_EQ(got, model(c.input));
        } else {
            EXPECT_EQ(output(d), "old");
        }
    }
}

// An input that is no regular file (a FIFO that nobody opens, a device, a socket, a folder, a link
// to one) is refused at once, as a file that cannot be opened is: status 2, the message, and the
// old TOVIK.OUT and the folder as they were.  A FIFO with no writer used to hold the run for ever.
TEST_F(Tovik, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
    fs::create_directory(dir / "FOLDER");
    fs::create_symlink("PIPE", dir / "LINK");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "SOCK").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const char* const inputs[] = {"PIPE", "LINK", "SOCK", "FOLDER", "/dev/zero", "/dev/null"};
    fs::path out = dir / "OUT";
    fs::create_directory(out);
    write_whole(out / "TOVIK.OUT", "old");
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        std::string arg = in[0] == '/' ? in : (dir / in).string();
        Outcome r = run_tovik(out, {arg}, 10);
        EXPECT_EQ(r.status, 2) << "137: still waiting after 10 s";
        EXPECT_EQ(r.out, BANNER + "\r\n -could not open file '" + arg + "'-");
        EXPECT_EQ(read_whole(out / "TOVIK.OUT"), "old");
        EXPECT_EQ(names_in(out), std::set<std::string>{"TOVIK.OUT"});
    }
    close(sock);
}

TEST_F(Tovik, LongLinesAndManyLinesHaveNoLimit) {
    std::string in = "\x1b$B";
    for (int k = 0; k < 40000; k++) in += "0!";
    in += "\x1b(B\r\n";
    for (int k = 0; k < 70000; k++) in += "\r\n";
    ASSERT_EQ(convert(in).status, 0);
    std::vector<uint16_t> got;
    std::string why;
    ASSERT_TRUE(parse(output(), &got, &why)) << why;
    ASSERT_EQ(got.size(), 40000u + 1 + 70000);
    EXPECT_EQ(got, model(in));
}

// Random files, rich in the bytes that steer the reader, read back through the layout; the last
// ones have long runs between those bytes, as text has.
TEST_F(Tovik, RandomFilesGiveTheValuesOfTheReader) {
    std::mt19937 rng(20240611);
    const uint8_t steering[] = {0x1B, '$', '(', '\n', '\r', '@', 'B', 'J', 0x00, 0xFF};
    for (int file = 0; file < 80; file++) {
        size_t size = file < 50 ? rng() % 600 : 30000 + rng() % 300000;
        unsigned plain = file < 60 ? 1 : 40;  // bytes of any value for each steering byte
        std::string in;
        for (size_t k = 0; k < size; k++)
            in +=
                char(rng() % (plain + 2) < 2 ? steering[rng() % sizeof steering] : uint8_t(rng()));
        SCOPED_TRACE("file " + std::to_string(file) + " of " + std::to_string(size) + " bytes");
        Outcome r = convert(in);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.out, DONE);
        std::vector<uint16_t> got;
        std::string why;
        ASSERT_TRUE(parse(output(), &got, &why)) << why;
        ASSERT_EQ(got, model(in));
    }
}

// --help and --version print their text and end, making nothing; any other command line is as
// it was: an input literally named --help is given as ./--help, and two arguments are refused.
TEST_F(Tovik, AnswersHelpAndVersionAndTakesAnyOtherArgumentAsBefore) {
    struct Case {
        std::vector<std::string> args;
        const char* out_path;  // "" for the usual file
        int status;
        std::string out;   // what it prints, or the beginning of it (prefix)
        bool prefix;       // out is only the beginning
        bool output_made;  // TOVIK.OUT made
    };
    const std::string missing = BANNER + "\r\n -missing input file name-";
    // clang-format off
    const Case cases[] = {
        {{"--help"}, "", 0, "Usage: tovik [--encoding=NAME] FILE\n       tovik --help\n       tovik --version\n", true, false},
        {{"--version"}, "", 0, "tovik " AVIO_TOOLSET_VERSION "\n", false, false},
        {{"--help"}, "/dev/full", 3, "", false, false},
        {{"./--help"}, "", 0, DONE, false, true},
        {{"--help", "--version"}, "", 1, missing, false, false},
        {{"--version", "--version"}, "", 1, missing, false, false},
        {{"--HELP"}, "", 2, BANNER + "\r\n -could not open file '--HELP'-", false, false},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") + " > " + c.out_path);
        fs::path d = dir / std::to_string(n++);
        fs::create_directory(d);
        write_whole(d / "--help", "\x1b$@0!0&\x1b(J\r\n");
        Outcome r;
        if (*c.out_path) {
            r.status = run_program(TOVIK_EXE, c.args, d, environ, 1, c.out_path, 60);
        } else {
            r = run_tovik(d, c.args, 60);
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(c.prefix ? r.out.substr(0, c.out.size()) : r.out, c.out);
        if (c.prefix) {
            EXPECT_NE(r.out.find("man tovik"), std::string::npos) << r.out;
        }
        EXPECT_EQ(fs::exists(d / "TOVIK.OUT"), c.output_made);
        if (c.output_made) {
            EXPECT_EQ(read_whole(d / "TOVIK.OUT"), HEAD + "0x3021,0x3026,0x0000," + TAIL);
        }
        EXPECT_EQ(names_in(d).size(), c.output_made ? 2u : 1u);
    }
}

// TOVIK run on a pseudo-terminal in dir: what it writes there, byte for byte (the terminal's
// output processing is off, so that a line end is not made CR LF on the way), and its status.
Outcome run_on_terminal(const fs::path& dir, std::vector<std::string> args) {
    std::string exe = TOVIK_EXE, where = dir.string();
    std::vector<char*> argv = {exe.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    struct termios raw = {};
    raw.c_cflag = CS8 | CREAD;  // no OPOST: the bytes as written
    struct winsize size = {24, 80, 0, 0};
    int terminal = -1;
    Outcome r;
    pid_t pid = forkpty(&terminal, nullptr, &raw, &size);
    if (pid < 0) return r;
    if (pid == 0) {  // only async-signal-safe calls from here to exec
        if (chdir(where.c_str()) == 0) execve(exe.c_str(), argv.data(), environ);
        _exit(127);
    }
    char buf[4096];
    ssize_t got;
    // Read until the program's end closes the terminal's other side (EIO).
    while ((got = read(terminal, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) r.out.append(buf, size_t(got));
    close(terminal);
    int st = 0;
    if (waitpid(pid, &st, 0) == pid)
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// On a terminal the last message ends with a line end, so that the shell's prompt starts a line
// of its own; redirected, the same runs print what they always printed (above: no line end).
TEST_F(Tovik, OnATerminalItsLastMessageEndsWithALineEnd) {
    write_whole(dir / "IN.TXT", "\x1b$@0!0&\x1b(J\r\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string redirected;  // what a file receives
        std::string terminal;    // what a terminal receives
    };
    const Case cases[] = {
        {{"IN.TXT"}, 0, DONE, DONE + "\r\n"},
        {{},
         1,
         BANNER + "\r\n -missing input file name-",
         BANNER + "\r\n -missing input file name-\r\n"},
        {{"ABSENT.TXT"},
         2,
         BANNER + "\r\n -could not open file 'ABSENT.TXT'-",
         BANNER + "\r\n -could not open file 'ABSENT.TXT'-\r\n"},
        {{"--version"}, 0, "tovik " AVIO_TOOLSET_VERSION "\n", "tovik " AVIO_TOOLSET_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
        Outcome t = run_on_terminal(dir, c.args);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.out, c.terminal);
        Outcome f = run_tovik(dir, c.args, 60);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.out, c.redirected);
    }
}

// One text of kana, kanji of both levels, punctuation, ASCII and an empty line, in each encoding
// TOVIK reads and with each line end, gives the same TOVIK.OUT as the JIS file ZOLT writes of it:
// the strings are the text's lines, whatever the file's encoding.
TEST_F(Tovik, OneTextInEveryEncodingGivesTheSameResource) {
    const std::string text = "ひらがなとカタカナ、漢字の亜と弌。\nASCII only\n\n"
                             "「括弧」　ＡＢＣ〜※\nlast\n";
    const std::string values = "0x2452,0x2469,0x242C,0x244A,0x2448,0x252B,0x253F,0x252B,\r\n     "
                               "0x254A,0x2122,0x3441,0x3B7A,0x244E,0x3021,0x2448,0x5021,\r\n     "
                               "0x2123,0x0000,0x0000,0x0000,0x2156,0x3367,0x384C,0x2157,\r\n     "
                               "0x2121,0x2341,0x2342,0x2343,0x2141,0x2228,0x0000,0x0000,\r\n     ";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"JIS, as ZOLT writes it", as_zolt_writes(text)},
        {"ISO-2022-JP, LF", encoded(text, "ISO-2022-JP")},
        {"UTF-8, LF", text},
        {"UTF-8, CR LF", lines_ended(text, "\r\n")},
        {"UTF-8, CR", lines_ended(text, "\r")},
        {"UTF-8 with a byte-order mark, LF", BOM + text},
        {"UTF-8 with a byte-order mark, CR LF", BOM + lines_ended(text, "\r\n")},
        {"EUC-JP, LF", encoded(text, "EUC-JP")},
        {"EUC-JP, CR LF", encoded(lines_ended(text, "\r\n"), "EUC-JP")},
        {"Shift_JIS, LF", encoded(text, "SHIFT_JIS")},
        {"Shift_JIS, CR LF", encoded(lines_ended(text, "\r\n"), "SHIFT_JIS")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty()) << "iconv made no file";
        Outcome r = convert(c.bytes);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(output(), HEAD + values + TAIL);
    }
}

// The rules of the reader of UTF-8, EUC-JP and Shift_JIS, one case each: line ends, what is
// dropped, the byte-order mark, the forms code page 932 gives seven characters, and characters
// and line ends cut by the end of a block of the input (128 KiB).
TEST_F(Tovik, TheOtherEncodingsEndLinesAndDropASCIIAsTheJISFormatDoes) {
    const size_t block = 131072;
    const std::string a = "\xE3\x81\x82";  // あ, 2422h, in UTF-8
    // Text of あ up to `at` bytes, ASCII letters making up the rest, then `tail`.
    auto up_to = [&](size_t at, const std::string& tail) {
        std::string s;
        while (s.size() + 3 <= at) s += a;
        return s + std::string(at - s.size(), 'x') + tail;
    };
    auto values_of = [](size_t kana, std::vector<uint16_t> tail) {
        std::vector<uint16_t> v(kana, 0x2422);
        v.insert(v.end(), tail.begin(), tail.end());
        return laid_out(v);
    };
    const size_t kana = (block - 1) / 3;  // あ before a CR at the block's last byte
    std::string sjis_across = encoded(up_to(block - 1, ""), "SHIFT_JIS");
    struct Case {
        const char* what;
        std::string in;
        std::string values;
    };
    // clang-format off
    const Case cases[] = {
        {"a last line without a line end has no separator", a + "\n" + a, "0x2422,0x0000,0x2422,"},
        {"CR CR LF is a CR alone and a CR LF", a + "\r\r\n" + a + "\n", "0x2422,0x0000,0x0000,0x2422,0x0000,"},
        {"LF CR is two line ends", a + "\n\r" + a, "0x2422,0x0000,0x0000,0x2422,"},
        {"ASCII, TAB and control characters are dropped", "a\t" + a + "\x01 b\x7F\n", "0x2422,0x0000,"},
        {"an ESC that begins no escape sequence is dropped", a + "\x1b" + a + "\n", "0x2422,0x2422,0x0000,"},
        {"a byte-order mark alone", BOM, ""},
        {"a byte-order mark before ASCII lines", BOM + "ab\r\ncd\r\n", "0x0000,0x0000,"},
        {"code page 932's code points for characters of the set", "～∥－￠￡￢—\n",
         "0x2141,0x2142,0x215D,0x2171,0x2172,0x224C,0x213D,0x0000,\r\n     "},
        {"a CR LF across two blocks is one line end", up_to(block - 1, "\r\n" + a),
         values_of(kana, {0, 0x2422})},
        {"a CR alone at the end of a block ends a line", up_to(block - 1, "\r" + a),
         values_of(kana, {0, 0x2422})},
        {"a character of UTF-8 across two blocks, two bytes before", up_to(block - 2, a + "\n"),
         values_of((block - 2) / 3 + 1, {0})},
        {"a character of UTF-8 across two blocks, one byte before", up_to(block - 1, a + "\n"),
         values_of(kana + 1, {0})},
        {"a pair of Shift_JIS across two blocks",
         sjis_across + std::string("\x82\xa0\n", 3), values_of(kana, {0x2422, 0})},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = convert(c.in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(output(), HEAD + c.values + TAIL);
    }
}

// The guess looks at the whole input before anything is converted: what lies past the first
// block of 128 KiB decides as much as what lies in it.
TEST_F(Tovik, TheGuessLooksAtTheWholeInput) {
    std::string ascii, utf8;  // ASCII lines; lines of two あ in UTF-8: 160 KiB of each
    std::vector<uint16_t> ascii_values, utf8_values, utf8_as_jis;
    while (ascii.size() < 163840) ascii += "abc\n", ascii_values.push_back(0);
    while (utf8.size() < 163840) {
        utf8 += "\xE3\x81\x82\xE3\x81\x82\n";
        utf8_values.insert(utf8_values.end(), {0x2422, 0x2422, 0});
        utf8_as_jis.push_back(0);  // in the JIS format's one-byte mode only LF counts
    }
    auto with = [](std::vector<uint16_t> v, std::vector<uint16_t> more) {
        v.insert(v.end(), more.begin(), more.end());
        return laid_out(v);
    };
    std::string utf8_block, euc_lines;  // 131,072 bytes of UTF-8 in 18,725 lines; EUC-JP after it
    for (int k = 0; k < 18724; k++) utf8_block += "\xE3\x81\x82\xE3\x81\x82\n";
    utf8_block += "abc\n";
    for (int k = 0; k < 20; k++) euc_lines += encoded("かなとカナ\n", "EUC-JP");
    const std::string done = "\r\nOutput file: TOVIK.OUT.";
    struct Case {
        const char* what;
        std::string in;
        int status;
        std::string out;     // after the banner
        std::string values;  // when status is 0
    };
    const Case cases[] = {
        {"UTF-8 throughout", utf8 + "\xE3\x81\x84", 0, done, with(utf8_values, {0x2424})},
        {"an escape after the first block", utf8 + "\x1b(B", 0, done, laid_out(utf8_as_jis)},
        {"EUC-JP after a first block of ASCII", ascii + encoded("かな\n", "EUC-JP"), 0, done,
         with(ascii_values, {0x242B, 0x244A, 0})},
        // A first block of UTF-8 and a second of EUC-JP: UTF-8 by its many whole characters,
        // the EUC-JP the error.
        {"EUC-JP after a first block of UTF-8", utf8_block + euc_lines, 4,
         "\r\n -input file 'IN.TXT' line 18726 column 1: bytes that are no UTF-8 character-", ""},
        // Still UTF-8 by its many whole characters, the stray byte the error.
        {"a byte that is no UTF-8 after the first block", utf8 + "\xE3\x81\x82\xFF\n", 4,
         "\r\n -input file 'IN.TXT' line " + std::to_string(utf8_as_jis.size() + 1) +
             " column 2: bytes that are no UTF-8 character-",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = convert(c.in);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, BANNER + c.out);
        if (c.status == 0) {
            EXPECT_EQ(output(), HEAD + c.values + TAIL);
        }
    }
}

// Every character of JIS X 0208 that the C library's EUC-JP knows (all 6,879), in UTF-8, EUC-JP
// and Shift_JIS as iconv gives them, converts to its JIS code.  --encoding says what the file is:
// the whole set is rather symbols and kanji of the second level than the text the guess expects.
TEST_F(Tovik, EveryCharacterOfTheSetGivesItsCodeInEachEncoding) {
    std::vector<uint16_t> want;
    std::string utf8, euc, sjis;
    size_t characters = 0;
    for (int row = 0x21; row <= 0x7E; row++) {
        for (int cell = 0x21; cell <= 0x7E; cell++) {
            std::string e = {char(row | 0x80), char(cell | 0x80)};
            std::string u = converted(e, "EUC-JP", "UTF-8"),
                        s = converted(e, "EUC-JP", "SHIFT_JIS");
            if (u.empty()) continue;
            ASSERT_FALSE(s.empty()) << std::hex << row << cell;
            want.push_back(uint16_t(row << 8 | cell));
            utf8 += u;
            euc += e;
            sjis += s;
            if (++characters % 50 == 0) {  // a line of 50 characters
                want.push_back(0);
                utf8 += "\n", euc += "\r\n", sjis += "\r";
            }
        }
    }
    ASSERT_EQ(characters, 6879u) << "not the whole set";
    struct Case {
        const char* encoding;
        const std::string& bytes;
    };
    const Case cases[] = {{"utf-8", utf8}, {"euc-jp", euc}, {"shift_jis", sjis}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        write_whole(dir / "IN.TXT", c.bytes);
        Outcome r = run_tovik(dir, {std::string("--encoding=") + c.encoding, "IN.TXT"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DONE);
        std::vector<uint16_t> got;
        std::string why;
        ASSERT_TRUE(parse(output(), &got, &why)) << why;
        EXPECT_EQ(got, want);
    }
}

// Each kind of character TOVIK.OUT cannot hold, and each kind of bytes that are no character, in
// a file the guess takes for its encoding: status 4, a message with the line and column (in
// characters, from 1) of the first of them and what it is, and the folder as it was, the old
// TOVIK.OUT or none.
TEST_F(Tovik, ACharacterOutsideTheSetIsAnErrorWithItsLineAndColumn) {
    const std::string text = "日本語のテキスト";  // 8 characters of UTF-8 that the guess knows
    const std::string kana_euc = encoded("かなとカナ\n", "EUC-JP");
    const std::string kana_sjis = encoded("かなとカナ\r\n", "SHIFT_JIS");
    std::string many_lines;
    for (int k = 0; k < 50000; k++) many_lines += "あ\r\n";
    struct Case {
        const char* what;
        std::string in;
        std::string message;  // after " -input file 'IN.TXT' "
    };
    // clang-format off
    const Case cases[] = {
        {"UTF-8: a letter with an accent", "かな\nの café\n", "line 2 column 6: U+00E9 is not in JIS X 0208"},
        {"UTF-8: an emoji", "絵文字😀\n", "line 1 column 4: U+1F600 is not in JIS X 0208"},
        {"UTF-8: half-width katakana", "カナとｶﾅ\n", "line 1 column 4: U+FF76 is not in JIS X 0208"},
        {"UTF-8: code page 932's circled digit", "番号①\n", "line 1 column 3: U+2460 is not in JIS X 0208"},
        {"UTF-8: a byte-order mark after the start", "あ" + BOM, "line 1 column 2: U+FEFF is not in JIS X 0208"},
        {"UTF-8: columns after a byte-order mark count from the text", BOM + "é", "line 1 column 1: U+00E9 is not in JIS X 0208"},
        {"UTF-8: lines end at CR LF, CR and LF", "あ\r\nい\rう\nえé", "line 4 column 2: U+00E9 is not in JIS X 0208"},
        {"UTF-8: a line past the first block", many_lines + "ab😀", "line 50001 column 3: U+1F600 is not in JIS X 0208"},
        {"UTF-8: a lone continuation byte", text + "\x80\n", "line 1 column 9: bytes that are no UTF-8 character"},
        {"UTF-8: a sequence cut short by ASCII", text + "\xE6\x97" "a\n", "line 1 column 9: bytes that are no UTF-8 character"},
        {"UTF-8: a sequence cut short by the end", text + "\n\xE6\x97", "line 2 column 1: bytes that are no UTF-8 character"},
        {"UTF-8: an overlong form", text + "\xE0\x80\xAF", "line 1 column 9: bytes that are no UTF-8 character"},
        {"UTF-8: a lead byte no character has", text + "\xC0\xAF", "line 1 column 9: bytes that are no UTF-8 character"},
        {"UTF-8: a surrogate", text + "\xED\xA0\x80", "line 1 column 9: bytes that are no UTF-8 character"},
        {"EUC-JP: half-width katakana", kana_euc + "\xA4\xA2\x8E\xB1\n", "line 2 column 2: EUC-JP 8EB1 is not in JIS X 0208"},
        {"EUC-JP: a kanji of JIS X 0212", kana_euc + "\x8F\xB0\xA1", "line 2 column 1: EUC-JP 8FB0A1 is not in JIS X 0208"},
        {"EUC-JP: a place the set leaves empty", kana_euc + "ab\xA9\xA1", "line 2 column 3: EUC-JP A9A1 is not in JIS X 0208"},
        {"EUC-JP: a character cut short", kana_euc + "\xA4\n", "line 2 column 1: bytes that are no EUC-JP character"},
        {"Shift_JIS: half-width katakana", kana_sjis + "\xB1\r\n", "line 2 column 1: Shift_JIS B1 is not in JIS X 0208"},
        {"Shift_JIS: NEC's row 13", kana_sjis + "\x82\xA0\x87\x40", "line 2 column 2: Shift_JIS 8740 is not in JIS X 0208"},
        {"Shift_JIS: the IBM kanji NEC chose", kana_sjis + "\xED\x40", "line 2 column 1: Shift_JIS ED40 is not in JIS X 0208"},
        {"Shift_JIS: IBM's extensions", kana_sjis + "\xFA\x40", "line 2 column 1: Shift_JIS FA40 is not in JIS X 0208"},
        {"Shift_JIS: a user-defined character", kana_sjis + "\xF0\x40", "line 2 column 1: Shift_JIS F040 is not in JIS X 0208"},
        {"Shift_JIS: a lead byte without its trail", kana_sjis + "\x82\xA0\x82\r\n", "line 2 column 2: bytes that are no Shift_JIS character"},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        for (bool old : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (old ? ", an old TOVIK.OUT" : ", no TOVIK.OUT"));
            fs::path d = dir / std::to_string(n++);
            fs::create_directory(d);
            write_whole(d / "IN.TXT", c.in);
            if (old) write_whole(d / "TOVIK.OUT", "old");
            std::set<std::string> names = names_in(d);
            Outcome r = run_tovik(d, {"IN.TXT"});
            EXPECT_EQ(r.status, 4);
            EXPECT_EQ(r.out, BANNER + "\r\n -input file 'IN.TXT' " + c.message + "-");
            EXPECT_EQ(names_in(d), names) << "a file left behind, or TOVIK.OUT made or gone";
            if (old) {
                EXPECT_EQ(output(d), "old");
            }
        }
    }
}

// --encoding=NAME reads the file as NAME whatever its content says, NAME as ZOLT knows it in any
// case; a name it does not know is refused (status 1) before anything is read or made.  A single
// argument is still a file's name, and no other command line changes its meaning.
TEST_F(Tovik, AnEncodingAskedForReadsTheFileSo) {
    const std::string aa = "ああ\n";  // E3 81 82 E3 81 82: valid UTF-8, and three Shift_JIS kanji
    const std::string as_sjis = "0x6561,0x2465,0x2162,0x0000,";
    const std::string unknown = " is not one of jis, iso-2022-jp, utf-8, euc-jp, shift_jis-";
    const std::string missing = BANNER + "\r\n -missing input file name-";
    struct Case {
        std::vector<std::string> args;  // IN.TXT holds `in`
        std::string in;
        int status;
        std::string out;     // its console, or after the banner when values are given
        std::string values;  // TOVIK.OUT's, when status is 0
    };
    // clang-format off
    const Case cases[] = {
        {{"IN.TXT"}, aa, 0, DONE, "0x2422,0x2422,0x0000,"},
        {{"--encoding=sjis", "IN.TXT"}, aa, 0, DONE, as_sjis},
        {{"--encoding=Shift_JIS", "IN.TXT"}, aa, 0, DONE, as_sjis},
        {{"--encoding=SHIFT-JIS", "IN.TXT"}, aa, 0, DONE, as_sjis},
        {{"--encoding=Cp932", "IN.TXT"}, aa, 0, DONE, as_sjis},
        {{"--encoding=jis", "IN.TXT"}, aa, 0, DONE, "0x0000,"},
        {{"--encoding=ISO-2022-JP", "IN.TXT"}, aa, 0, DONE, "0x0000,"},
        {{"--encoding=EUC-JP", "IN.TXT"}, aa, 4, BANNER +
         "\r\n -input file 'IN.TXT' line 1 column 1: bytes that are no EUC-JP character-", ""},
        {{"--encoding=eucjp", "IN.TXT"}, encoded(aa, "EUC-JP"), 0, DONE, "0x2422,0x2422,0x0000,"},
        {{"--encoding=utf-8", "IN.TXT"}, encoded(aa, "EUC-JP"), 4, BANNER +
         "\r\n -input file 'IN.TXT' line 1 column 1: bytes that are no UTF-8 character-", ""},
        // An escape makes the file the JIS format for the guess: its UTF-8 is dropped there.
        {{"IN.TXT"}, "\x1b(B" + aa, 0, DONE, "0x0000,"},
        {{"--encoding=UTF8", "IN.TXT"}, "\x1b(B" + aa, 0, DONE, "0x2422,0x2422,0x0000,"},
        {{"--encoding=latin1", "IN.TXT"}, aa, 1, BANNER + "\r\n -encoding 'latin1'" + unknown, ""},
        {{"--encoding=", "IN.TXT"}, aa, 1, BANNER + "\r\n -encoding ''" + unknown, ""},
        {{"--encoding=utf-8"}, aa, 2, BANNER + "\r\n -could not open file '--encoding=utf-8'-", ""},
        {{"IN.TXT", "--encoding=utf-8"}, aa, 1, missing, ""},
        {{"--encoding=utf-8", "IN.TXT", "IN.TXT"}, aa, 1, missing, ""},
        {{"--encoding=utf-8", "--encoding=utf-8", "IN.TXT"}, aa, 1, missing, ""},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        fs::path d = dir / std::to_string(n++);
        fs::create_directory(d);
        write_whole(d / "IN.TXT", c.in);
        Outcome r = run_tovik(d, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(fs::exists(d / "TOVIK.OUT"), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(output(d), HEAD + c.values + TAIL);
        }
    }
}

}  // namespace
