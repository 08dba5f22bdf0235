// COPY and CUT in the terminal put the markers' block on the terminal's clipboard: ZOLT run on a
// pseudo-terminal of the test's own, whose raw output must hold one OSC 52 sequence (ESC ] 52 ;
// c ; base64 ESC \) for the command, its text exactly the block in UTF-8, lines joined by LF:
// kana and kanji once for their two cells, one-byte cells as the characters the screen shows for
// them, a block larger than one DOS call whole; a signal that ends the run half-way through the
// sequence cancels it.  And in tmux, a terminal that puts such a text on its clipboard when told
// to (set-clipboard on), the text arrives as it was sent.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "headless_run.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string ENTER_ALTERNATE = "\x1b[?1049h", OSC52 = "\x1b]52;c;", ST = "\x1b\\";
const std::string F4 = "\x1bOS", F10 = "\x1b[21~", RIGHT = "\x1b[C", LEFT = "\x1b[D",
                  DOWN = "\x1b[B", ESC = "\x1b";
const milliseconds WITHIN{30000};  // sanitizer builds start and draw slowly

std::string times(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// The base64 text decoded (RFC 4648, padded); false for a character outside its alphabet or a
// length that no encoder gives.
bool from_base64(const std::string& in, std::string* out) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (in.size() % 4) return false;
    out->clear();
    for (size_t i = 0; i < in.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; k++) {
            char c = in[i + k];
            size_t d = alphabet.find(c);
            bool padding = c == '=' && i + 4 == in.size() && k >= 2;
            if (d == std::string::npos && !padding) return false;
            if (padding)
                pad++;
            else if (pad)
                return false;  // a digit after the padding
            v = v << 6 | uint32_t(padding ? 0 : d);
        }
        out->push_back(char(v >> 16));
        if (pad < 2) out->push_back(char(v >> 8 & 0xFF));
        if (pad < 1) out->push_back(char(v & 0xFF));
    }
    return true;
}

// ZOLT on a new pseudo-terminal of 100 x 30, its raw output kept.
class PtyRun {
public:
    PtyRun() = default;
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;
    ~PtyRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_})
            if (fd >= 0) close(fd);
    }

    bool start(const fs::path& folder, const std::string& file) {
        std::vector<std::string> env = child_env({"AVIO_DISPLAY=tty", "TERM=xterm-256color"});
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = ZOLT_EXE, arg = file, where = folder.string(),
                    err = (folder / "zolt.err").string();
        char* argv[] = {exe.data(), arg.data(), nullptr};
        winsize ws = {30, 100, 0, 0};
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        int slave = slave_;
        pid_ = fork();
        if (pid_ == 0) {
            if (login_tty(slave) != 0) _exit(120);
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 2);
            if (chdir(where.c_str()) == 0) execve(exe.c_str(), argv, envp.data());
            _exit(127);
        }
        if (pid_ < 0) return false;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        return true;
    }

    // Reads what ZOLT wrote until done() holds or the time is up; done() false at the end.
    template <class Done>
    bool pump(milliseconds within, Done done) {
        auto until = Clock::now() + within;
        for (;;) {
            read_out(done);
            if (done()) return true;
            if (Clock::now() >= until) return false;
            pollfd fd = {master_, POLLIN, 0};
            poll(&fd, 1, 10);
            if (status_ < 0) {
                int st;
                if (waitpid(pid_, &st, WNOHANG) == pid_)
                    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
        }
    }
    bool wait_for(const std::string& text, size_t from) {
        return pump(WITHIN, [&] { return out_.find(text, from) != std::string::npos; });
    }
    // Types the bytes, reading ZOLT's output meanwhile, so that neither side waits for the other.
    void type(const std::string& bytes) {
        size_t done = 0;
        pump(WITHIN, [&] {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += size_t(n);
            return done == bytes.size();
        });
    }
    // Leaves from the edit loop (ESC twice, the second once the first is surely a key of its
    // own); ZOLT's exit status, or -1 when it did not end.
    int leave() {
        type(ESC);
        pump(milliseconds(150), [] { return false; });
        type(ESC);
        return wait_for_end();
    }
    // Waits, reading nothing, so that what ZOLT writes fills the terminal and holds it there.
    void hold(milliseconds ms) { std::this_thread::sleep_for(ms); }
    void signal(int sig) { kill(pid_, sig); }
    // Reads on until ZOLT has ended, and what it wrote just before, which may reach this side of
    // the terminal only later (the test holds the terminal's own side open, so that it is not
    // thrown away): until nothing more has come for 200 ms.  The status (128 + the signal that
    // ended it), or -1.
    int wait_for_end() {
        pump(WITHIN, [&] { return status_ >= 0; });
        for (size_t seen = out_.size();;) {
            pump(milliseconds(200), [] { return false; });
            if (out_.size() == seen) break;
            seen = out_.size();
        }
        return status_;
    }
    const std::string& out() const { return out_; }

private:
    // Reads what has come, a little at a time, and no further once done() holds: a test that
    // stops reading there holds ZOLT at what it writes next.
    template <class Done>
    void read_out(Done done) {
        char buf[4096];
        ssize_t n;
        while (!done() && (n = read(master_, buf, sizeof buf)) > 0) out_.append(buf, size_t(n));
    }
    pid_t pid_ = -1;
    int master_ = -1, slave_ = -1;
    int status_ = -1;
    std::string out_;
};

// The clipboard texts that the OSC 52 sequences in out from `from` on carry; a sequence that is
// cut short or not base64 gives "(bad)".
std::vector<std::string> clipboard_texts(const std::string& out, size_t from) {
    std::vector<std::string> texts;
    for (size_t at = out.find(OSC52, from); at != std::string::npos; at = out.find(OSC52, at + 1)) {
        size_t begin = at + OSC52.size(), end = out.find(ST, begin);
        std::string text;
        if (end == std::string::npos || !from_base64(out.substr(begin, end - begin), &text))
            text = "(bad)";
        texts.push_back(text);
    }
    return texts;
}

const std::string JIS_IN = "\x1B$@", JIS_OUT = "\x1B(J";
const std::string KAN = "\x34\x41", JI = "\x3B\x7A", KA = "\x24\x2B", NA = "\x24\x4A",
                  SAN = "\x3B\x30";  // 漢 字 か な 三 in JIS X 0208

// The largest block ZOLT loads: 541 lines of 119 cells, each its number, a blank, 漢, ░ to the
// last two cells and 漢 in them, and a last line "end" for the second marker.  The file, and the
// block's text from line 1 up to the last line as COPY keeps it: about 185 KB, three DOS calls.
void largest_block(std::string* file, std::string* text) {
    for (int line = 1; line <= 541; line++) {
        std::string number = std::to_string(line) + " ";
        *file += number + JIS_IN + KAN + JIS_OUT;
        *text += number + "漢";
        for (size_t cells = number.size() + 2; cells < 117; cells++) *file += "\xB0", *text += "░";
        *file += JIS_IN + KAN + JIS_OUT + "\r\n";
        *text += "漢\n";
    }
    *file += "end\r\n";
}

class TtyClipboard : public TempDir {};

TEST_F(TtyClipboard, CopyAndCutPutTheBlockOnTheTerminalsClipboard) {
    struct Case {
        const char* name;
        std::string file;
        std::string keys;  // after the intro: the two markers and the command
        std::string text;  // what the clipboard must get
    };
    const std::string first = "ab " + JIS_IN + KAN + JI + KA + NA + JIS_OUT + " cd\r\n";
    std::string largest, largest_text;
    largest_block(&largest, &largest_text);
    // A marker goes on the character before the cursor (at a line's start, on the first), so each
    // is typed right after the character it is to stand on, where a command word can begin.
    const Case cases[] = {
        {"one line, from a kanji to a kana, COPY", first,
         times(4, RIGHT) + "M" + F4 + times(2, RIGHT) + "M" + F4 + "COPY" + F4, "漢字"},
        {"across lines, from a kana to a blank after a kanji, CUT",
         first + "line two\r\n" + JIS_IN + SAN + JIS_OUT + " end\r\n",
         times(6, RIGHT) + "M" + F4 + times(2, DOWN) + times(6, LEFT) + "M" + F4 + "CUT" + F4,
         "かな cd\nline two\n三"},
        {"whole lines: one-byte cells as the screen shows them, COPY",
         "x\x01\n\xB0\x7F\x00y\r\nend\r\n"s, "M" + F4 + DOWN + "M" + F4 + "COPY" + F4, "x☺◙░⌂ y\n"},
        {"the largest block, in three DOS calls, COPY", largest,
         "M" + F4 + times(541, DOWN) + "M" + F4 + "COPY" + F4, largest_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_whole(dir / "A.JIS", c.file));
        PtyRun z;
        ASSERT_TRUE(z.start(dir, "A.JIS"));
        ASSERT_TRUE(z.wait_for(ENTER_ALTERNATE, 0)) << read_whole(dir / "zolt.err");
        size_t from = z.out().size();
        z.type(F10 + c.keys);
        ASSERT_TRUE(z.wait_for(OSC52, from)) << "no OSC 52 in the output";
        // The sequence ends; nothing else is looked at until then.
        ASSERT_TRUE(z.wait_for(ST, z.out().find(OSC52, from)));
        EXPECT_EQ(z.leave(), 0) << read_whole(dir / "zolt.err");
        std::vector<std::string> texts = clipboard_texts(z.out(), from);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].size(), c.text.size());
        EXPECT_TRUE(texts[0] == c.text) << "got:\n" << texts[0].substr(0, 400);
    }
}

// A signal that ends the run while the terminal is held in the middle of the sequence (its reader
// slow, a large block) gets the terminal back; the terminal must not take that as more of the
// text, nor put a text cut short on its clipboard: the sequence is cancelled (CAN) before the
// terminal is left, and no ST ends it.
TEST_F(TtyClipboard, ASignalInTheMiddleOfTheSequenceCancelsIt) {
    std::string file, text;
    largest_block(&file, &text);
    ASSERT_TRUE(write_whole(dir / "A.JIS", file));
    PtyRun z;
    ASSERT_TRUE(z.start(dir, "A.JIS"));
    ASSERT_TRUE(z.wait_for(ENTER_ALTERNATE, 0)) << read_whole(dir / "zolt.err");
    size_t from = z.out().size();
    z.type(F10 + "M" + F4 + times(541, DOWN) + "M" + F4 + "COPY" + F4);
    ASSERT_TRUE(z.wait_for(OSC52, from)) << "no OSC 52 in the output";
    z.hold(milliseconds(500));
    size_t at = z.out().find(OSC52, from);
    ASSERT_EQ(z.out().find(ST, at), std::string::npos) << "the terminal took it all at once";
    z.signal(SIGUSR1);
    EXPECT_EQ(z.wait_for_end(), 128 + SIGUSR1);
    const std::string& out = z.out();
    size_t cancel = out.find('\x18', at);
    ASSERT_NE(cancel, std::string::npos)
        << "no CAN after the sequence's start; " << out.size() - at << " bytes from it, ending "
        << ::testing::PrintToString(out.substr(out.size() > 300 ? out.size() - 300 : 0));
    EXPECT_LT(cancel, out.find(ST, at)) << "ended by ST before it was cancelled";
    std::string body = out.substr(at + OSC52.size(), cancel - at - OSC52.size());
    EXPECT_EQ(
        body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos)
        << "only the text's base64 before the cancel";
    EXPECT_LT(body.size(), 4 * text.size() / 3) << "cut short";
    EXPECT_NE(out.find("\x1b[?1049l", cancel), std::string::npos) << "the terminal was not left";
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// tmux takes the sequence from a program when set-clipboard is on, as a paste buffer: what a
// terminal makes of the output, frames and all, is the text, also at the largest block's size.
TEST_F(TtyClipboard, ATerminalThatAllowsItHasTheTextOnItsClipboard) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed (apt-get install tmux): no terminal to paste from";
    std::string file, text;
    largest_block(&file, &text);
    ASSERT_TRUE(write_whole(dir / "A.JIS", file));
    std::string tmux = "tmux -S " + shell_quote((dir / "tmux.sock").string()) + " -f /dev/null";
    struct Server {  // ended however the test ends
        std::string kill;
        ~Server() { std::system(kill.c_str()); }
    } server{tmux + " kill-server >/dev/null 2>&1"};
    std::string run = "env -u AVIO_KEYS -u AVIO_SHOTS -u AVIO_TEXT AVIO_DISPLAY=tty " +
                      shell_quote(ZOLT_EXE) + " A.JIS 2> zolt.err; sleep 600";
    std::string start = tmux + " new-session -d -s z -x 100 -y 30 -c " + shell_quote(dir.string()) +
                        " " + shell_quote(run) + " && " + tmux + " set -s set-clipboard on";
    ASSERT_EQ(std::system(start.c_str()), 0) << start;
    auto keys = [&](const std::string& k) {
        std::system((tmux + " send-keys -t z " + k + " >/dev/null 2>&1").c_str());
    };
    auto wait_for = [&](const std::string& command, const std::string& want) {
        std::string got;
        for (auto until = Clock::now() + WITHIN; Clock::now() < until;) {
            got = output_of(tmux + " " + command + " 2>/dev/null");
            if (got.find(want) != std::string::npos) return got;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return got;
    };
    EXPECT_NE(wait_for("capture-pane -p -t z", "Press").find("Press"), std::string::npos);
    keys("F10 M F4");
    keys("-N 541 Down");
    keys("M F4 C O P Y F4");
    std::string buffer = wait_for("show-buffer", "541 ");
    EXPECT_EQ(buffer.size(), text.size());
    EXPECT_TRUE(buffer == text) << "got:\n" << buffer.substr(0, 400);
}

}  // namespace
