// terminal_bench - ZOLT and Vim each in a terminal of 80 x 26, sent the same keys one at a time
// as a person types them, against the CPU time each spends on a key and the bytes it sends.
//
// Each program runs on its own pseudo-terminal (TERM=xterm-256color), ZOLT with AVIO_DISPLAY=tty
// past its intro screen, Vim as `vim -u NONE -N -i NONE -n -c 'set ruler'` in insert mode, both
// on a copy of the same document.  A key goes only when the output of the one before has ended
// (nothing more for QUIET_MS), so that every key meets a program that was asleep, as a typed key
// does.  The keys: a typed letter, Backspace, Right and Left, over and over.  The CPU time is the
// program's own (user and system, from /proc/PID/schedstat) between the first key of a round and
// the end of the output of its last.  Rounds alternate between the two, and each figure is the
// median of the rounds.
//
//   terminal_bench ZOLT DOCUMENT [KEYS] [ROUNDS]     (KEYS: 400 a round, ROUNDS: 7, unless given)
//
// Prints one line per program (median CPU per key, bytes per key), the ratio of the CPU medians,
// and the same figures for the floor: a program built in here that only answers each key, whose
// CPU time is what the terminal's round trip costs any program on this machine.  Without vim, no
// vim line and no ratio.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define TEST_HELPERS_WITHOUT_GTEST
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

enum : int {
    QUIET_MS = 3,        // no output for this long: the key's work is done
    START_MS = 400,      // the same after starting or after the first key, which draws everything
    KEY_LIMIT_MS = 2000  // a key whose output has not begun by then: the program is stuck
};

double now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct program {
    const char* name;
    pid_t pid = -1;
    int master = -1;
    long long bytes = 0;  // everything it has written to its terminal
};

// The least a program can do for a key in a terminal: raw input, and for each read a cursor move
// and two characters written back.  What it costs is the terminal's round trip, which every
// program pays before its own work.
[[noreturn]] void answer_keys(void) {
    termios t;
    tcgetattr(0, &t);
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
    const char hello[] = "ready", answer[] = "\x1b[1;1Hxx\x1b[26;70H1:1 ";
    if (write(1, hello, sizeof hello - 1) < 0) _exit(1);
    char buf[64];
    for (;;) {
        pollfd fd = {0, POLLIN, 0};
        poll(&fd, 1, -1);
        if (read(0, buf, sizeof buf) <= 0) _exit(0);
        if (write(1, answer, sizeof answer - 1) < 0) _exit(1);
    }
}

// Starts argv (none: answer_keys) in dir on a new pseudo-terminal of 80 x 26 with the extra environment settings.
bool start(program* p, const std::vector<std::string>& argv, const std::vector<std::string>& env,
           const std::string& dir) {
    winsize size = {};
    size.ws_col = 80;
    size.ws_row = 26;
    p->pid = forkpty(&p->master, nullptr, nullptr, &size);
    if (p->pid < 0) return false;
    if (p->pid == 0) {
        if (argv.empty()) answer_keys();
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    return true;
}

// Reads what the program writes until it has been quiet for quiet_ms; false when nothing came
// within KEY_LIMIT_MS or the terminal closed.
bool drain(program* p, int quiet_ms) {
    char buf[65536];
    double began = now_ms();
    bool any = false;
    for (;;) {
        pollfd fd = {p->master, POLLIN, 0};
        int wait = any ? quiet_ms : std::max(1, int(double(KEY_LIMIT_MS) - (now_ms() - began)));
        int r = poll(&fd, 1, wait);
        if (r == 0) return any;
        if (r < 0) continue;
        ssize_t n = read(p->master, buf, sizeof buf);
        if (n <= 0) return false;
        p->bytes += n;
        any = true;
    }
}

long long cpu_ns(const program& p) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(p.pid));
    std::ifstream in(path);
    long long ns = -1;
    in >> ns;
    return ns;
}

bool send(program* p, const char* key, int quiet_ms) {
    size_t n = std::strlen(key);
    if (write(p->master, key, n) != ssize_t(n)) return false;
    return drain(p, quiet_ms);
}

void stop(program* p) {
    if (p->pid <= 0) return;
    kill(p->pid, SIGTERM);
    // The terminal is read until it closes, so that the program is not held up writing to it.
    char buf[4096];
    for (double t0 = now_ms(); now_ms() - t0 < 2000;) {
        pollfd fd = {p->master, POLLIN, 0};
        if (poll(&fd, 1, 100) > 0 && read(p->master, buf, sizeof buf) <= 0) break;
        if (waitpid(p->pid, nullptr, WNOHANG) == p->pid) {
            p->pid = -1;
            break;
        }
    }
    if (p->pid > 0) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
    }
    close(p->master);
}

struct figures {
    std::vector<double> us_per_key, bytes_per_key;
};

// One round: `keys` keys; false when the program stopped answering.
bool round_of(program* p, int keys, figures* f) {
    static const char* const cycle[] = {"x", "\x7f", "\x1b[C", "\x1b[D"};
    long long cpu0 = cpu_ns(*p), bytes0 = p->bytes;
    for (int k = 0; k < keys; k++)
        if (!send(p, cycle[k % 4], QUIET_MS)) {
            std::fprintf(stderr, "terminal_bench: %s gave no output for a key\n", p->name);
            return false;
        }
    long long cpu1 = cpu_ns(*p);
    f->us_per_key.push_back(double(cpu1 - cpu0) / 1e3 / keys);
    f->bytes_per_key.push_back(double(p->bytes - bytes0) / keys);
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: terminal_bench ZOLT DOCUMENT [KEYS] [ROUNDS]\n");
        return 2;
    }
    std::string zolt = fs::absolute(argv[1]).string();
    fs::path document = fs::absolute(argv[2]);
    int keys = argc > 3 ? std::max(4, std::atoi(argv[3])) : 400;
    int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
    bool with_vim = std::system("command -v vim >/dev/null 2>&1") == 0;
    if (!with_vim)
        std::fprintf(stderr, "terminal_bench: no vim, so no anchor (apt-get install vim)\n");

    TempFolder folder("terminal_bench_");
    if (!folder.made()) return 1;
    std::error_code error;
    fs::copy_file(document, folder.path() / document.filename(), error);
    if (error) {
        std::fprintf(stderr, "terminal_bench: cannot copy %s: %s\n", argv[2],
                     error.message().c_str());
        return 1;
    }
    std::string dir = folder.path().string(), name = document.filename().string();

    const std::vector<std::string> terminal = {"TERM=xterm-256color", "COLORTERM="};
    program ours{"zolt"}, anchor{"vim"}, floor{"floor"};
    std::vector<std::string> zolt_env = terminal;
    zolt_env.push_back("AVIO_DISPLAY=tty");
    bool ok = start(&ours, {zolt, name}, zolt_env, dir) && drain(&ours, START_MS) &&
              send(&ours, "\r", START_MS);  // past the intro screen
    if (!ok) std::fprintf(stderr, "terminal_bench: %s did not start in a terminal\n", argv[1]);
    if (ok && with_vim) {
        ok =
            start(&anchor, {"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", "-c", "set ruler", name},
                  terminal, dir) &&
            drain(&anchor, START_MS) && send(&anchor, "i", START_MS);  // insert mode
        if (!ok) std::fprintf(stderr, "terminal_bench: vim did not start in a terminal\n");
    }
    if (ok) ok = start(&floor, {}, {}, dir) && drain(&floor, START_MS);
    figures zf, vf, ff;
    for (int r = 0; ok && r < rounds; r++) {
        if (r % 2 == 0)
            ok = round_of(&ours, keys, &zf) && (!with_vim || round_of(&anchor, keys, &vf)) &&
                 round_of(&floor, keys, &ff);
        else
            ok = round_of(&floor, keys, &ff) && (!with_vim || round_of(&anchor, keys, &vf)) &&
                 round_of(&ours, keys, &zf);
    }
    stop(&ours);
    if (with_vim) stop(&anchor);
    stop(&floor);
    if (!ok) return 1;

    std::printf("a key in an 80 x 26 terminal (typed letter, Backspace, Right, Left), %d keys x %d "
                "rounds, interleaved\n",
                keys, rounds);
    std::printf("zolt  median %6.1f us of CPU a key   %6.1f bytes a key\n", median(zf.us_per_key),
                median(zf.bytes_per_key));
    if (with_vim) {
        std::printf("vim   median %6.1f us of CPU a key   %6.1f bytes a key\n",
                    median(vf.us_per_key), median(vf.bytes_per_key));
        std::printf("ratio of medians (zolt / vim): %.2f\n",
                    median(zf.us_per_key) / median(vf.us_per_key));
    }
    std::printf("floor median %6.1f us of CPU a key   %6.1f bytes a key   (a program that only "
                "answers each key)\n",
                median(ff.us_per_key), median(ff.bytes_per_key));
    return 0;
}
