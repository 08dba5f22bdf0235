// terminal_bench - ZOLT and Vim each in a terminal of 80 x 26, sent the same keys one at a time
// as a person types them, against the CPU time each spends on a key, the bytes it sends and the
// time from the key to the last byte of what it sends for it.
//
// Each program runs on its own pseudo-terminal (TERM=xterm-256color), ZOLT with AVIO_DISPLAY=tty
// past its intro screen, Vim as `vim -u NONE -N -i NONE -n -c 'set ruler'` in insert mode, both
// on a copy of the same document (Vim on its own when given: the same text in UTF-8).  With
// --tmux each runs in a tmux session of its own instead, 80 x 26, whose client is the terminal
// driven here: what the program sends is then read by tmux, as in a person's tmux.
//
// A key goes only when the output of the one before has ended (nothing more for QUIET_MS), so
// that every key meets a program that was asleep, as a typed key does.  The CPU time is the
// program's own (user and system, from /proc/PID/schedstat) over the keys measured; the bytes are
// those it writes to its terminal for them; the latency is from writing the key to the last byte
// of the output that came for it (the driver's clock).  Rounds alternate between the programs,
// and each figure is the median of the rounds (the latency: of every key measured).
//
//   terminal_bench [--kind=KIND] [--vim-document=FILE] [--tmux] ZOLT DOCUMENT [KEYS] [ROUNDS]
//
// KEYS (400 unless given) is the keys measured a round, ROUNDS (7) the rounds.  KIND says which
// keys (see `kinds` below; keys that put the cursor in place for them are sent but not counted):
//   edit       a typed letter, Backspace, Right and Left, over and over (the default)
//   typed      letters typed into a line (then taken out again, not counted)
//   backspace  Backspace over letters typed before (the typing not counted)
//   arrow      Right, Down, Left, Up inside the screen
//   scroll     Down on the bottom row and Up on the top row: the screen moves one line
//   page       PgDn, End, PgUp, Home, F3 (Vim: PgDn, Ctrl+End, PgUp, Ctrl+Home)
//   enter      Enter at the start of a line, which moves it and the lines below down a row
//   join       Backspace at the start of a line, which joins it to the empty line above
// For enter and join a document of 540 lines or more (ZOLT's most, where Enter is refused) loses
// its lines from the 540th on in both copies, and Vim runs with 'backspace' set so that its
// Backspace joins lines as ZOLT's does.
//
// Prints one line per program (median CPU per key, bytes per key, median latency), the ratio of
// the CPU medians, and the same figures for the floor: a program built in here that only answers
// each key, whose CPU time is what the terminal's round trip costs any program on this machine.
// Without vim, no vim line and no ratio; --tmux without tmux is an error.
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
    QUIET_MS = 3,         // no output for this long: the key's work is done
    START_MS = 400,       // the same after starting or after the first key, which draws everything
    KEY_LIMIT_MS = 2000,  // a key whose output has not begun by then: the program is stuck
    COLUMNS = 80,
    ROWS = 26
};

double now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// ---- the keys ----------------------------------------------------------------------------------

const char KEY_UP[] = "\x1b[A", KEY_DOWN[] = "\x1b[B", KEY_RIGHT[] = "\x1b[C",
           KEY_LEFT[] = "\x1b[D", KEY_PGUP[] = "\x1b[5~", KEY_PGDN[] = "\x1b[6~",
           KEY_HOME[] = "\x1b[H", KEY_END[] = "\x1b[F", KEY_CTRL_HOME[] = "\x1b[1;5H",
           KEY_CTRL_END[] = "\x1b[1;5F", KEY_F3[] = "\x1bOR", KEY_ENTER[] = "\r",
           KEY_BACKSPACE[] = "\x7f";

struct step {
    const char* key;
    int times;      // sent this many times in a row
    bool measured;  // counted in the figures
};

// A kind of key: the steps that put the cursor in place (sent once, not counted), then the
// cycle, sent over and over until KEYS keys of it were measured.  Vim's own where its keys for the
// same thing differ.
struct kind {
    const char* name;
    std::vector<step> prologue, cycle;
    std::vector<step> vim_cycle;  // empty: the same as ZOLT's
    bool vim_joins;               // Vim's Backspace joins lines ('backspace' with eol), and
                                  // the document has room for a line more
};

const std::vector<kind>& kinds(void) {
    static const std::vector<kind> all = {
        {"edit",
         {},
         {{"x", 1, true}, {KEY_BACKSPACE, 1, true}, {KEY_RIGHT, 1, true}, {KEY_LEFT, 1, true}},
         {},
         false},
        // Twenty letters and back: a line of the document takes them without filling up.
        {"typed", {}, {{"x", 20, true}, {KEY_BACKSPACE, 20, false}}, {}, false},
        {"backspace", {}, {{"x", 20, false}, {KEY_BACKSPACE, 20, true}}, {}, false},
        {"arrow",
         {},
         {{KEY_RIGHT, 1, true}, {KEY_DOWN, 1, true}, {KEY_LEFT, 1, true}, {KEY_UP, 1, true}},
         {},
         false},
        // A hundred lines down and back up: the document's start and end are never reached.
        {"scroll",
         {{KEY_DOWN, 24, false}},
         {{KEY_DOWN, 100, true}, {KEY_UP, 24, false}, {KEY_UP, 100, true}, {KEY_DOWN, 24, false}},
         {},
         false},
        // Every key shows other lines than the one before (F3 the other half of the lines).
        {"page",
         {},
         {{KEY_PGDN, 1, true},
          {KEY_END, 1, true},
          {KEY_PGUP, 1, true},
          {KEY_HOME, 1, true},
          {KEY_F3, 1, true}},
         {{KEY_PGDN, 1, true},
          {KEY_CTRL_END, 1, true},
          {KEY_PGUP, 1, true},
          {KEY_CTRL_HOME, 1, true}},
         false},
        // Enter at the start of row 10 and the Backspace that joins the row back: the document
        // keeps its lines.
        {"enter",
         {{KEY_DOWN, 10, false}},
         {{KEY_ENTER, 1, true}, {KEY_BACKSPACE, 1, false}},
         {},
         true},
        {"join",
         {{KEY_DOWN, 10, false}},
         {{KEY_ENTER, 1, false}, {KEY_BACKSPACE, 1, true}},
         {},
         true},
    };
    return all;
}

// ---- the programs ------------------------------------------------------------------------------

struct program {
    explicit program(const char* n) : name(n) {}
    const char* name;
    pid_t pid = -1;        // what runs on the terminal driven here (with --tmux, tmux's client)
    pid_t measured = -1;   // the program itself
    int master = -1;       // the terminal's master side
    std::string tmux;      // with --tmux: the server's socket
    std::string piped;     // with --tmux: the file that gets what the program writes
    size_t step = 0;       // where in the kind's cycle the next round goes on
    int done = 0;          // keys of that step sent already
    long long bytes = 0;   // everything read from its terminal
    double last_byte = 0;  // when the last of it came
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

// Starts argv (none: answer_keys) in dir on a new pseudo-terminal of 80 x 26 with the extra
// environment settings.
bool start_on_pty(program* p, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, const std::string& dir) {
    winsize size = {};
    size.ws_col = COLUMNS;
    size.ws_row = ROWS;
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
    p->measured = p->pid;
    return true;
}

// s as a shell word, appended to *to after a space.
void append_word(std::string* to, const std::string& s) {
    to->append(" '");
    for (char c : s) {
        if (c == '\'')
            to->append("'\\''");
        else
            to->push_back(c);
    }
    to->push_back('\'');
}

// The first line a command prints, or "" when it fails.
std::string output_of(const std::string& command) {
    FILE* f = popen(command.c_str(), "r");
    if (!f) return "";
    char line[256] = "";
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    int status = pclose(f);
    if (status != 0) return "";
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The same in a tmux session of its own (its server's socket in dir), whose client runs on the
// pseudo-terminal driven here; what the program writes is copied to a file, to be counted.  The
// floor program is this benchmark itself, asked to answer keys.
bool start_in_tmux(program* p, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env, const std::string& dir,
                   const std::string& self) {
    p->tmux = dir + "/tmux-" + p->name;
    p->piped = dir + "/written-" + p->name;
    // The terminal type that tmux's own terminfo entry describes, and no status line.
    std::string conf = dir + "/tmux.conf";
    if (!write_whole(conf, "set -g default-terminal tmux-256color\nset -g status off\n"))
        return false;
    std::string tmux = "tmux -S";
    append_word(&tmux, p->tmux);
    tmux.append(" -f");
    append_word(&tmux, conf);
    tmux.push_back(' ');
    std::string command = "cd";
    append_word(&command, dir);
    command.append(" && exec env");
    for (const std::string& e : env) append_word(&command, e);
    if (argv.empty()) {
        append_word(&command, self);
        command.append(" --answer-keys");
    }
    for (const std::string& a : argv) append_word(&command, a);
    std::string pipe = "cat >>";
    append_word(&pipe, p->piped);
    std::string make = tmux;
    make.append("new-session -d -x 80 -y 26");
    append_word(&make, command);
    make.append(" \\; pipe-pane -o");
    append_word(&make, pipe);
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) return false;
    std::string pid = output_of(tmux + "display-message -p '#{pane_pid}'");
    if (pid.empty()) return false;
    if (!start_on_pty(p, {"tmux", "-S", p->tmux, "attach"}, {"TERM=xterm-256color"}, dir))
        return false;
    p->measured = pid_t(std::atoi(pid.c_str()));
    return true;
}

// Reads what comes on the terminal until it has been quiet for quiet_ms; false when nothing came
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
        p->last_byte = now_ms();
        any = true;
    }
}

// The bytes the program has written to its terminal: read here, or with --tmux copied by tmux.
long long written(const program& p) {
    if (p.piped.empty()) return p.bytes;
    std::error_code error;
    auto n = fs::file_size(p.piped, error);
    return error ? 0 : (long long)n;
}

long long cpu_ns(const program& p) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(p.measured));
    std::ifstream in(path);
    long long ns = -1;
    in >> ns;
    return ns;
}

// Sends a key and waits for its output; the time from the key to its last byte in *latency_ms.
bool send(program* p, const char* key, int quiet_ms, double* latency_ms = nullptr) {
    size_t n = std::strlen(key);
    double sent = now_ms();
    if (write(p->master, key, n) != ssize_t(n)) return false;
    if (!drain(p, quiet_ms)) return false;
    if (latency_ms) *latency_ms = p->last_byte - sent;
    return true;
}

void stop(program* p) {
    if (p->pid <= 0) return;
    if (!p->tmux.empty()) {
        std::string kill_server = "tmux -S";
        append_word(&kill_server, p->tmux);
        kill_server.append(" kill-server >/dev/null 2>&1");
        int ignored = std::system(kill_server.c_str());  // a server already gone is as good
        (void)ignored;
    }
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
    std::vector<double> us_per_key, bytes_per_key, latency_us;
};

// Sends the steps once; false when the program stopped answering.
bool prologue(program* p, const std::vector<step>& steps) {
    for (const step& s : steps)
        for (int k = 0; k < s.times; k++)
            if (!send(p, s.key, QUIET_MS)) return false;
    return true;
}

// One round: the cycle, from where the last round left it, until `keys` keys were measured; false
// when the program stopped answering.
bool round_of(program* p, const std::vector<step>& cycle, int keys, figures* f) {
    long long cpu = 0, bytes = 0;
    int measured = 0;
    while (measured < keys) {
        const step& s = cycle[p->step];
        int times = s.times - p->done;
        if (s.measured) times = std::min(times, keys - measured);
        long long cpu0 = s.measured ? cpu_ns(*p) : 0, bytes0 = s.measured ? written(*p) : 0;
        for (int k = 0; k < times; k++) {
            double latency = 0;
            if (!send(p, s.key, QUIET_MS, &latency)) {
                std::fprintf(stderr, "terminal_bench: %s gave no output for a key\n", p->name);
                return false;
            }
            if (s.measured) f->latency_us.push_back(latency * 1e3);
        }
        p->done += times;
        if (p->done == s.times) p->step = (p->step + 1) % cycle.size(), p->done = 0;
        if (!s.measured) continue;
        cpu += cpu_ns(*p) - cpu0;
        bytes += written(*p) - bytes0;
        measured += times;
    }
    f->us_per_key.push_back(double(cpu) / 1e3 / keys);
    f->bytes_per_key.push_back(double(bytes) / keys);
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print(const char* name, const figures& f, const char* note = "") {
    std::printf(
        "%-5s median %6.1f us of CPU a key   %6.1f bytes a key   %7.1f us from a key to its "
        "last byte%s\n",
        name, median(f.us_per_key), median(f.bytes_per_key), median(f.latency_us), note);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string kind_name = "edit", vim_document;
    bool in_tmux = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--answer-keys") answer_keys();  // the floor program, run inside tmux
        if (a.rfind("--kind=", 0) == 0)
            kind_name = a.substr(7);
        else if (a.rfind("--vim-document=", 0) == 0)
            vim_document = a.substr(15);
        else if (a == "--tmux")
            in_tmux = true;
        else
            args.push_back(a);
    }
    const kind* k = nullptr;
    for (const kind& c : kinds())
        if (kind_name == c.name) k = &c;
    if (args.size() < 2 || args.size() > 4 || !k) {
        std::fprintf(stderr,
                     "usage: terminal_bench [--kind=KIND] [--vim-document=FILE] [--tmux] ZOLT "
                     "DOCUMENT [KEYS] [ROUNDS]\nKIND:");
        for (const kind& c : kinds()) std::fprintf(stderr, " %s", c.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::string zolt = fs::absolute(args[0]).string();
    fs::path document = fs::absolute(args[1]);
    fs::path vim_text = vim_document.empty() ? document : fs::absolute(vim_document);
    int keys = args.size() > 2 ? std::max(4, std::atoi(args[2].c_str())) : 400;
    int rounds = args.size() > 3 ? std::max(1, std::atoi(args[3].c_str())) : 7;
    bool with_vim = std::system("command -v vim >/dev/null 2>&1") == 0;
    if (!with_vim)
        std::fprintf(stderr, "terminal_bench: no vim, so no anchor (apt-get install vim)\n");
    if (in_tmux && std::system("command -v tmux >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "terminal_bench: --tmux, but no tmux (apt-get install tmux)\n");
        return 2;
    }
    std::string self = fs::canonical("/proc/self/exe").string();

    TempFolder folder("terminal_bench_");
    if (!folder.made()) return 1;
    fs::create_directory(folder.path() / "vim");
    fs::create_directory(folder.path() / "state");
    std::error_code error;
    fs::copy_file(document, folder.path() / document.filename(), error);
    if (!error) fs::copy_file(vim_text, folder.path() / "vim" / document.filename(), error);
    if (error) {
        std::fprintf(stderr, "terminal_bench: cannot copy %s: %s\n", args[1].c_str(),
                     error.message().c_str());
        return 1;
    }
    std::string dir = folder.path().string(), name = document.filename().string();
    if (k->vim_joins)
        for (const fs::path& copy : {folder.path() / name, folder.path() / "vim" / name}) {
            std::string text = read_whole(copy);
            size_t cut = 0;  // the end of the 539th line
            for (int line = 0; cut < text.size() && line < 539; line++) {
                size_t end = text.find('\n', cut);
                cut = end == std::string::npos ? text.size() : end + 1;
            }
            if (cut < text.size()) {
                text.resize(cut);
                if (!write_whole(copy, text)) return 1;
            }
        }
    auto start = [&](program* p, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env, const std::string& where) {
        return in_tmux ? start_in_tmux(p, argv, env, where, self)
                       : start_on_pty(p, argv, env, where);
    };

    // tmux gives the programs its own TERM.  ZOLT's recovery copies go to the run's own folder,
    // not the user's.
    std::vector<std::string> terminal = {"COLORTERM="};
    if (!in_tmux) terminal.push_back("TERM=xterm-256color");
    program ours{"zolt"}, anchor{"vim"}, floor{"floor"};
    std::vector<std::string> zolt_env = terminal;
    zolt_env.push_back("AVIO_DISPLAY=tty");
    zolt_env.push_back("XDG_STATE_HOME=" + dir + "/state");
    bool ok = start(&ours, {zolt, name}, zolt_env, dir) && drain(&ours, START_MS) &&
              send(&ours, KEY_ENTER, START_MS);  // past the intro screen
    if (!ok) std::fprintf(stderr, "terminal_bench: %s did not start in a terminal\n", argv[1]);
    if (ok && with_vim) {
        std::vector<std::string> vim = {"vim",  "-u", "NONE", "-N",       "-i",
                                        "NONE", "-n", "-c",   "set ruler"};
        if (k->vim_joins) vim.insert(vim.end(), {"-c", "set backspace=indent,eol,start"});
        vim.push_back(name);
        ok = start(&anchor, vim, terminal, dir + "/vim") && drain(&anchor, START_MS) &&
             send(&anchor, "i", START_MS);  // insert mode
        if (!ok) std::fprintf(stderr, "terminal_bench: vim did not start in a terminal\n");
    }
    if (ok) ok = start(&floor, {}, {}, dir) && drain(&floor, START_MS);
    ok = ok && prologue(&ours, k->prologue) && (!with_vim || prologue(&anchor, k->prologue));
    const std::vector<step>& vim_cycle = k->vim_cycle.empty() ? k->cycle : k->vim_cycle;
    const std::vector<step> floor_cycle = {{"x", 1, true}};
    figures zf, vf, ff;
    for (int r = 0; ok && r < rounds; r++) {
        if (r % 2 == 0)
            ok = round_of(&ours, k->cycle, keys, &zf) &&
                 (!with_vim || round_of(&anchor, vim_cycle, keys, &vf)) &&
                 round_of(&floor, floor_cycle, keys, &ff);
        else
            ok = round_of(&floor, floor_cycle, keys, &ff) &&
                 (!with_vim || round_of(&anchor, vim_cycle, keys, &vf)) &&
                 round_of(&ours, k->cycle, keys, &zf);
    }
    stop(&ours);
    if (with_vim) stop(&anchor);
    stop(&floor);
    if (!ok) return 1;

    if (k->name == std::string("edit"))
        std::printf("a key in an 80 x 26 terminal (typed letter, Backspace, Right, Left), %d keys "
                    "x %d rounds, interleaved%s\n",
                    keys, rounds, in_tmux ? ", in tmux" : "");
    else
        std::printf("a key in an 80 x 26 terminal (%s), %d keys x %d rounds, interleaved%s\n",
                    k->name, keys, rounds, in_tmux ? ", in tmux" : "");
    print("zolt", zf);
    if (with_vim) {
        print("vim", vf);
        std::printf("ratio of medians (zolt / vim): %.2f\n",
                    median(zf.us_per_key) / median(vf.us_per_key));
    }
    print("floor", ff, "   (a program that only answers each key)");
    return 0;
}
