// ZOLT in a pseudo-terminal of the test's own, started as a job-control shell starts a job (in a
// process group of its own, in the terminal's foreground), and sent signals: whatever the signal,
// the run ends as that signal ends a process, or goes on where it was ignored, and the terminal's
// settings (read on the terminal's own side) and screen are as they were before the run.  A stop
// gives the terminal back while the program sleeps.  Runs fed random bytes with signals sent
// meanwhile always end, within a bounded time, with the terminal given back.  Bracketed paste is
// on while ZOLT has the terminal and off whenever it gives it back, and what the terminal sends
// as text (characters beyond ASCII, a bracketed paste) is typed into the document.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "headless_run.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string ENTER_ALTERNATE = "\x1b[?1049h", LEAVE_ALTERNATE = "\x1b[?1049l";
const std::string PASTE_ON = "\x1b[?2004h", PASTE_OFF = "\x1b[?2004l";
const milliseconds START_WITHIN{30000};  // sanitizer builds start slowly
const milliseconds END_WITHIN{20000};    // the bound on a run's end once it is told to end

// The settings that "stty -a" shows: flags and control characters.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// One run of ZOLT in a new pseudo-terminal of 100 x 30.  A small "shell" process leads the
// terminal's session and starts ZOLT as its foreground job, so that a stop really stops it (in a
// process group with no shell to continue it, the system drops the stop); it reports ZOLT's pid
// and then its wait status on a pipe.  The test holds the terminal's own side open, to read its
// settings after the run.
class PtyZolt {
public:
    PtyZolt() = default;
    PtyZolt(const PtyZolt&) = delete;
    PtyZolt& operator=(const PtyZolt&) = delete;
    ~PtyZolt() {
        if (zolt_ > 0 && !ended_) kill(zolt_, SIGKILL);
        if (shell_ > 0) {
            int st;
            waitpid(shell_, &st, 0);
        }
        for (int fd : {master_, slave_, report_}) {
            if (fd >= 0) close(fd);
        }
    }

    // Starts ZOLT on file in folder, with the signals in ignored ignored from its start.
    bool start(const fs::path& folder, const std::string& file, const std::vector<int>& ignored,
               const std::vector<std::string>& extra_env = {}) {
        winsize ws = {30, 100, 0, 0};
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        // A signal character typed at a terminal in its usual settings (the ^Z or ^C of the random
        // input once ZOLT has given it back) throws away the output the test has not read yet,
        // ZOLT's leave of the alternate screen among it: this terminal keeps its output (NOFLSH),
        // as a terminal whose other side reads at once loses none.
        termios settings;
        tcgetattr(slave_, &settings);
        settings.c_lflag |= NOFLSH;
        tcsetattr(slave_, TCSANOW, &settings);
        tcgetattr(slave_, &before_);
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
        report_ = pipe_ends[0];
        std::string exe = ZOLT_EXE, where = folder.string(), err = (folder / "zolt.err").string();
        std::string arg = file;
        std::vector<std::string> own = {"AVIO_DISPLAY=tty", "COLORTERM=truecolor"};
        own.insert(own.end(), extra_env.begin(), extra_env.end());
        std::vector<std::string> env = child_env(own);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {exe.data(), arg.data(), nullptr};
        int slave = slave_, tell = pipe_ends[1], master = master_;
        shell_ = fork();
        if (shell_ == 0) {  // the shell: only async-signal-safe calls from here on
            close(master);  // the test's alone: closing it is the terminal's hang-up
            if (login_tty(slave) != 0) _exit(120);
            signal(SIGTTOU, SIG_IGN);  // to hand the terminal to its job
            signal(SIGHUP, SIG_IGN);   // to outlive a hang-up, and tell how the job ended
            pid_t job = fork();
            if (job == 0) {  // the job: its own group, in the terminal's foreground
                setpgid(0, 0);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
                signal(SIGHUP, SIG_DFL);
                for (int sig : ignored) signal(sig, SIG_IGN);
                // A core limit of 1 byte writes no core, also where cores go to a program.
                struct rlimit one = {1, 1};
                setrlimit(RLIMIT_CORE, &one);
                int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) dup2(fd, 2);
                if (chdir(where.c_str()) == 0) execve(exe.c_str(), argv, envp.data());
                _exit(127);
            }
            setpgid(job, job);
            ssize_t n = write(tell, &job, sizeof job);
            int st = 0;
            while (waitpid(job, &st, 0) < 0 && errno == EINTR) {
            }
            n = write(tell, &st, sizeof st);
            (void)n;
            _exit(0);
        }
        close(tell);
        if (shell_ < 0) return false;
        return read(report_, &zolt_, sizeof zolt_) == ssize_t(sizeof zolt_) && zolt_ > 0;
    }

    // Reads what ZOLT wrote until done() holds or the time is up; done() false at the end.
    template <class Done>
    bool pump(milliseconds within, Done done) {
        auto until = Clock::now() + within;
        for (;;) {
            if (done()) return true;
            if (Clock::now() >= until) return false;
            pollfd fds[2] = {{master_, POLLIN, 0}, {report_, POLLIN, 0}};
            poll(fds, ended_ ? 1 : 2, 10);
            char buf[65536];
            ssize_t n;
            while ((n = read(master_, buf, sizeof buf)) > 0) out_.append(buf, size_t(n));
            if (!ended_ && (fds[1].revents & (POLLIN | POLLHUP))) {
                ended_ = read(report_, &status_, sizeof status_) == ssize_t(sizeof status_);
                if (!ended_) status_ = -1, ended_ = true;
                // What ZOLT wrote just before it ended may reach this side of the terminal only
                // later (the kernel hands a terminal's output over in its own time): read on
                // until nothing more has come for 200 ms.
                for (auto quiet = Clock::now(); Clock::now() - quiet < milliseconds(200);) {
                    pollfd out = {master_, POLLIN, 0};
                    poll(&out, 1, 20);
                    while ((n = read(master_, buf, sizeof buf)) > 0) {
                        out_.append(buf, size_t(n));
                        quiet = Clock::now();
                    }
                }
            }
        }
    }
    void wait(milliseconds ms) {
        pump(ms, [] { return false; });
    }
    bool wait_for_output(const std::string& text, size_t from) {
        return pump(START_WITHIN, [&] { return out_.find(text, from) != std::string::npos; });
    }
    bool wait_for_end(milliseconds within = END_WITHIN) {
        return pump(within, [&] { return ended_; });
    }
    // Whether ZOLT is stopped, as ps shows it (T).
    bool stopped() {
        if (ended_) return false;
        std::string stat = read_whole("/proc/" + std::to_string(zolt_) + "/stat");
        size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
    }
    bool wait_for_stop() {
        return pump(START_WITHIN, [&] { return stopped(); });
    }

    void type(const std::string& bytes) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        (void)n;  // what the terminal has no room for is dropped, as a key typed into a full one
    }
    // Leaves from the edit loop: ESC twice, the second once the first is surely a key of its own.
    void leave() {
        type("\x1b");
        wait(milliseconds(150));
        type("\x1b");
    }
    void resize(unsigned short columns, unsigned short rows) {
        winsize ws = {rows, columns, 0, 0};
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    void signal_zolt(int sig) {
        if (!ended_) kill(zolt_, sig);
    }
    // The terminal goes away, as when its window is closed or a connection drops: its other side
    // is closed (the test's copy of this side as well, so that the hang-up is whole).
    void hang_up() {
        close(master_);
        master_ = -1;
        close(slave_);
        slave_ = -1;
    }

    bool settings_as_before() {
        termios now;
        return tcgetattr(slave_, &now) == 0 && same_settings(now, before_);
    }
    // Not on the alternate screen: never entered, or left after it was last entered.
    bool off_alternate_screen() const { return turned_off(ENTER_ALTERNATE, LEAVE_ALTERNATE); }
    // Bracketed paste not asked for: never, or turned off after it was last turned on.
    bool bracketed_paste_off() const { return turned_off(PASTE_ON, PASTE_OFF); }
    bool bracketed_paste_on() const { return !turned_off(PASTE_ON, PASTE_OFF); }
    // The last n bytes ZOLT wrote, escapes shown as \e, for a message.
    std::string last_output(size_t n = 200) const {
        std::string out;
        for (size_t at = 0; (at = out_.find("\x1b[?1049", at)) != std::string::npos; at++)
            out += std::to_string(at) + out_.substr(at + 8, 1) + " ";
        out += "of " + std::to_string(out_.size()) + ": ";
        for (unsigned char c : out_.substr(out_.size() > n ? out_.size() - n : 0))
            out += c == 0x1B ? std::string("\\e") : std::string(1, char(c));
        return out;
    }
    bool ended() const { return ended_; }
    int status() const { return status_; }
    size_t output_size() const { return out_.size(); }
    // How the run ended, for a message.
    std::string how() const {
        if (!ended_) return "still running";
        if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_)) return std::string("signal ") + strsignal(WTERMSIG(status_));
        return "status " + std::to_string(status_);
    }

private:
    bool turned_off(const std::string& on, const std::string& off) const {
        size_t at = out_.rfind(on);
        return at == std::string::npos || out_.find(off, at) != std::string::npos;
    }
    int master_ = -1, slave_ = -1, report_ = -1;
    pid_t shell_ = -1, zolt_ = -1;
    termios before_ = {};
    std::string out_;  // all that ZOLT wrote to the terminal
    bool ended_ = false;
    int status_ = -1;
};

class TtySignals : public TempDir {
protected:
    // Starts ZOLT on A.JIS and waits until it has taken the terminal.
    void start(PtyZolt& z, const std::vector<int>& ignored = {}) {
        write_whole(dir / "A.JIS", "some text\r\n");
        ASSERT_TRUE(z.start(dir, "A.JIS", ignored));
        ASSERT_TRUE(z.wait_for_output(ENTER_ALTERNATE, 0)) << err();
        z.wait(milliseconds(100));  // the intro screen drawn
    }
    std::string err() { return read_whole(dir / "zolt.err"); }
};

TEST_F(TtySignals, EverySignalEndsTheRunAsItWouldOrIsIgnoredAndTheTerminalIsGivenBack) {
    enum What {
        ENDS,               // ends the process as the signal does
        IGNORED_AT_START,   // ignored when ZOLT was started: the run goes on
        IGNORED_BY_MACHINE  // a file-size limit's signal, which every AVIO program ignores
    };
    struct Case {
        int sig;
        What what;
    };
    // clang-format off
    const Case cases[] = {
        {SIGHUP, ENDS},    {SIGINT, ENDS},    {SIGQUIT, ENDS},   {SIGILL, ENDS},
        {SIGTRAP, ENDS},   {SIGABRT, ENDS},   {SIGBUS, ENDS},    {SIGFPE, ENDS},
        {SIGUSR1, ENDS},   {SIGSEGV, ENDS},   {SIGUSR2, ENDS},   {SIGPIPE, ENDS},
        {SIGALRM, ENDS},   {SIGTERM, ENDS},
#ifdef SIGSTKFLT
        {SIGSTKFLT, ENDS},
#endif
        {SIGXCPU, ENDS},   {SIGVTALRM, ENDS}, {SIGPROF, ENDS},   {SIGIO, ENDS},
#ifdef SIGPWR
        {SIGPWR, ENDS},
#endif
        {SIGSYS, ENDS},
        {SIGHUP, IGNORED_AT_START}, {SIGINT, IGNORED_AT_START}, {SIGQUIT, IGNORED_AT_START},
        {SIGUSR1, IGNORED_AT_START}, {SIGTERM, IGNORED_AT_START},
        {SIGXFSZ, IGNORED_BY_MACHINE},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) +
                     (c.what == IGNORED_AT_START ? ", ignored from the start" : ""));
        PtyZolt z;
        start(z, c.what == IGNORED_AT_START ? std::vector<int>{c.sig} : std::vector<int>{});
        if (HasFatalFailure()) return;
        z.type("x");  // past the intro screen, into the edit loop
        z.wait(milliseconds(100));
        z.signal_zolt(c.sig);
        if (c.what == ENDS) {
            ASSERT_TRUE(z.wait_for_end()) << "the signal did not end the run";
            EXPECT_TRUE(WIFSIGNALED(z.status()) && WTERMSIG(z.status()) == c.sig) << z.how();
        } else {
            z.wait(milliseconds(300));
            EXPECT_FALSE(z.ended()) << z.how();
            z.leave();
            ASSERT_TRUE(z.wait_for_end()) << "ESC twice did not end the run";
            EXPECT_TRUE(WIFEXITED(z.status()) && WEXITSTATUS(z.status()) == 0) << z.how();
        }
        EXPECT_TRUE(z.settings_as_before());
        EXPECT_TRUE(z.off_alternate_screen());
        EXPECT_TRUE(z.bracketed_paste_off());
    }
}

// A run killed, interrupted or hung up in the middle of an edit leaves the text in its recovery
// copy, the document untouched, and ends as that signal ends a process; after a SIGKILL, which
// nothing can catch, the copy holds what was typed before the last pause.  The next run offers it.
TEST_F(TtySignals, AKillAnInterruptOrAHangUpLeavesTheTextInARecoveryCopy) {
    enum How { SIGNAL, HANG_UP, KILL_AFTER_A_PAUSE, KILL_WHILE_TYPING };
    struct Case {
        const char* what;
        How how;
        int sig;
    };
    const Case cases[] = {
        {"SIGHUP", SIGNAL, SIGHUP},
        {"SIGTERM", SIGNAL, SIGTERM},
        {"SIGINT (Ctrl+C)", SIGNAL, SIGINT},
        {"the terminal closed", HANG_UP, SIGHUP},
        {"SIGKILL after a pause in the typing", KILL_AFTER_A_PAUSE, SIGKILL},
        {"SIGKILL while the typing goes on, never pausing", KILL_WHILE_TYPING, SIGKILL},
    };
    const fs::path state = dir / "state";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(state);
        PtyZolt z;
        write_whole(dir / "A.JIS", "some text\r\n");
        ASSERT_TRUE(z.start(dir, "A.JIS", {}, {"XDG_STATE_HOME=" + state.string()}));
        ASSERT_TRUE(z.wait_for_output(ENTER_ALTERNATE, 0)) << err();
        z.wait(milliseconds(100));
        z.type("x");  // past the intro screen
        z.wait(milliseconds(100));
        std::string text = "typed";
        if (c.how == KILL_WHILE_TYPING) {
            // A key every 0.3 s for 9 s: no pause the editor waits for, yet the copy keeps up
            // within 5 seconds and 16 keys.
            text.clear();
            for (int k = 0; k < 30; k++) {
                z.type("a");
                text += 'a';
                z.wait(milliseconds(300));
            }
        } else {
            z.type(text);
            // Typed and shown; a pause longer than the editor waits before it keeps a copy.
            z.wait(milliseconds(c.how == KILL_AFTER_A_PAUSE ? 3500 : 700));
        }
        if (c.how == HANG_UP)
            z.hang_up();
        else
            z.signal_zolt(c.sig);
        ASSERT_TRUE(z.wait_for_end()) << "the run did not end";
        // A hang-up sends SIGHUP along with the input's end; whichever came first ends the run.
        if (c.how == HANG_UP)
            EXPECT_TRUE((WIFSIGNALED(z.status()) && WTERMSIG(z.status()) == SIGHUP) ||
                        (WIFEXITED(z.status()) && WEXITSTATUS(z.status()) == 3))
                << z.how();
        else
            EXPECT_TRUE(WIFSIGNALED(z.status()) && WTERMSIG(z.status()) == c.sig) << z.how();
        EXPECT_EQ(read_whole(dir / "A.JIS"), "some text\r\n") << "only a save writes the document";
        std::vector<fs::path> kept;
        if (fs::is_directory(state / "avio"))
            for (const auto& e : fs::directory_iterator(state / "avio")) kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 1u) << err();
        const std::string copy = read_whole(kept[0]);
        if (c.how == KILL_WHILE_TYPING)
            EXPECT_NE(copy.find(std::string(14, 'a') + "some text \r\n"), std::string::npos)
                << copy;
        else
            EXPECT_EQ(copy, text + "some text \r\n");

        HeadlessRun again = run_headless(ZOLT_EXE, dir, "F10\nESC\nESC\n", {"A.JIS"}, 0, "",
                                         {"XDG_STATE_HOME=" + state.string()});
        ASSERT_GE(again.texts.size(), 2u) << again.err;
        // In the markers' field, column 45, while no marker is set.
        EXPECT_EQ(trimmed(field(split_screen_text(again.texts[1]), 45, 7)), "RECOVER");
    }
}

// What an input method commits (UTF-8 beyond ASCII) and a bracketed paste (its ASCII, line ends
// and a TAB in it) are typed into the document, which F2 saves, and so is a paste whose end never
// comes, after a pause; bracketed paste is on while ZOLT has the terminal and off once it has
// given it back.
TEST_F(TtySignals, TypedTextAndABracketedPasteArrive) {
    PtyZolt z;
    start(z);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(z.bracketed_paste_on());
    z.type("x");  // past the intro screen
    z.wait(milliseconds(100));
    z.type("日本語");
    z.wait(milliseconds(100));
    z.type("\x1b[200~line1\rline2\tz\x1b[201~");
    z.wait(milliseconds(100));
    // A paste whose end never comes is typed as it stands after a long pause, and what comes
    // after it is keys again.
    z.type("\x1b[200~open");
    z.wait(milliseconds(2500));
    z.type("k");
    z.wait(milliseconds(100));
    size_t from = z.output_size();
    z.type("\x1bOQ");  // F2
    ASSERT_TRUE(z.wait_for_output("SAVE", from)) << err();
    z.leave();
    ASSERT_TRUE(z.wait_for_end()) << "ESC twice did not end the run";
    EXPECT_TRUE(WIFEXITED(z.status()) && WEXITSTATUS(z.status()) == 0) << z.how();
    EXPECT_EQ(read_whole(dir / "A.JIS"),
              "\x1b$@F|K\\8l\x1b(Jline1 \r\nline2   zopenksome text \r\n");
    EXPECT_TRUE(z.bracketed_paste_off());
    EXPECT_TRUE(z.settings_as_before());
}

// A stop from outside gives the terminal back while ZOLT is stopped, and takes it again when it is
// continued; the run then goes on and ends as usual.
TEST_F(TtySignals, AStopGivesTheTerminalBackUntilTheRunIsContinued) {
    PtyZolt z;
    start(z);
    if (HasFatalFailure()) return;
    z.type("x");
    z.wait(milliseconds(100));
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE("stop " + std::to_string(round + 1));
        z.signal_zolt(SIGTSTP);
        ASSERT_TRUE(z.wait_for_stop()) << z.how();
        EXPECT_TRUE(z.settings_as_before()) << "stopped with the terminal still raw";
        z.wait(milliseconds(100));
        EXPECT_TRUE(z.off_alternate_screen()) << "stopped on the alternate screen";
        EXPECT_TRUE(z.bracketed_paste_off()) << "stopped with bracketed paste on";
        size_t from = z.output_size();
        z.signal_zolt(SIGCONT);
        ASSERT_TRUE(z.wait_for_output(ENTER_ALTERNATE, from)) << "the terminal was not taken again";
        z.wait(milliseconds(200));
        EXPECT_FALSE(z.settings_as_before()) << "continued, the terminal is raw again";
        EXPECT_TRUE(z.bracketed_paste_on()) << "continued, bracketed paste is on again";
        EXPECT_FALSE(z.ended()) << z.how();
    }
    z.leave();
    ASSERT_TRUE(z.wait_for_end()) << "ESC twice did not end the run";
    EXPECT_TRUE(WIFEXITED(z.status()) && WEXITSTATUS(z.status()) == 0) << z.how();
    EXPECT_TRUE(z.settings_as_before());
    EXPECT_TRUE(z.off_alternate_screen());
    EXPECT_TRUE(z.bracketed_paste_off());
}

// Random bytes typed (Ctrl+C, Ctrl+Z, Ctrl+\, escape sequences whole and cut short, invalid
// UTF-8 among text) and signals sent between them, SIGTSTP right after SIGINT among them: every
// run ends within a bounded time once it is told to, and with the terminal given back.  Whenever
// ZOLT is seen stopped the terminal is given back too, and it is continued, as a shell's fg does.
TEST_F(TtySignals, RandomInputAndSignalsAlwaysEndWithTheTerminalGivenBack) {
    // clang-format off
    const std::vector<std::string> pieces = {
        "a", "b", "Z", " ", "1", "\r", "\n", "\t", "\x7f", "\x08",  // text and editing keys
        "\x1a",                                                     // Ctrl+Z, a key here
        "\x1b", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOP", "\x1b[15~", "\x1b[1;5C",
        "\x1b[", "\x1b[12", "\x1bO", "\x1b[200~", "\x1b[201~",      // sequences, some cut short
        "\x80", "\xbf", "\xc0\xaf", "\xe3\x81", "\xed\xa0\x80", "\xf8\x88\x80\x80", "\xff",
        "\xe3\x81\x82",                                             // invalid UTF-8, and one kana
    };
    // clang-format on
    // The signals sent between the pieces; SIGINT then SIGTSTP at once stands for Ctrl+C followed
    // by a Ctrl+Z that reaches a terminal given back.
    enum Event { BYTES, INT_THEN_TSTP, TSTP, WINCH, USR1, ALRM, TERM, QUIT, HUP, EVENTS };
    const int RUNS = 36;
    std::mt19937 rng(20240229);
    int ended_by_itself = 0, stops_seen = 0;
    for (int run = 0; run < RUNS; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        PtyZolt z;
        start(z);
        if (HasFatalFailure()) return;
        auto check_stopped = [&] {
            if (!z.stopped()) return;
            stops_seen++;
            EXPECT_TRUE(z.settings_as_before()) << "stopped with the terminal still raw";
            z.signal_zolt(SIGCONT);
        };
        int steps = 1 + int(rng() % 8);
        for (int s = 0; s < steps && !z.ended(); s++) {
            Event e = rng() % 3 ? BYTES : Event(1 + rng() % (EVENTS - 1));
            switch (e) {
            case BYTES: {
                std::string chunk;
                // Now and then Ctrl+C or Ctrl+backslash, which end the run.
                for (int k = 1 + int(rng() % 24); k > 0; k--)
                    chunk += rng() % 96 ? pieces[rng() % pieces.size()]
                                        : std::string(rng() % 2 ? "\x03" : "\x1c");
                z.type(chunk);
                break;
            }
            case INT_THEN_TSTP:
                z.signal_zolt(SIGINT);
                z.signal_zolt(SIGTSTP);
                break;
            case TSTP: z.signal_zolt(SIGTSTP); break;
            case WINCH:
                z.resize(rng() % 2 ? 100 : 70, rng() % 2 ? 30 : 20);
                z.signal_zolt(SIGWINCH);
                break;
            case USR1: z.signal_zolt(SIGUSR1); break;
            case ALRM: z.signal_zolt(SIGALRM); break;
            case TERM: z.signal_zolt(SIGTERM); break;
            case QUIT: z.signal_zolt(SIGQUIT); break;
            case HUP: z.signal_zolt(SIGHUP); break;
            case EVENTS: break;
            }
            z.wait(milliseconds(rng() % 40));
            check_stopped();
        }
        if (z.ended()) ended_by_itself++;
        // Told to end; a stopped run is continued so that it can.
        z.signal_zolt(SIGTERM);
        auto until = Clock::now() + END_WITHIN;
        while (!z.ended() && Clock::now() < until) {
            check_stopped();
            z.pump(milliseconds(50), [&] { return z.ended(); });
        }
        ASSERT_TRUE(z.ended()) << "the run did not end within " << END_WITHIN.count() << " ms";
        EXPECT_TRUE(WIFEXITED(z.status()) || WIFSIGNALED(z.status())) << z.how();
        EXPECT_TRUE(z.settings_as_before()) << z.how();
        EXPECT_TRUE(z.off_alternate_screen())
            << z.how() << "; the last output: " << z.last_output();
        EXPECT_TRUE(z.bracketed_paste_off()) << z.how();
    }
    std::printf("%d of %d runs ended before they were told to; %d stops seen\n", ended_by_itself,
                RUNS, stops_seen);
}

}  // namespace
