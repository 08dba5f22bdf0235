// ZOLT in a real terminal: run in tmux, typed at with send-keys, looked at with capture-pane.
// What a person sees there is what the headless front end reads off the same screen; the
// terminal is given back as it was however the run ends; a terminal too small says so.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "headless_run.h"
#include "jis_x0208_document.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Waits up to 30 s until nothing typed at the terminal tty is left for its program to read.
bool input_read(const std::string& tty) {
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int waiting = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
    return waiting == 0;
}

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// A private tmux server in the test's folder, with one session that runs ZOLT in a shell
// script: the script records ZOLT's pid, its exit status and the terminal's settings after it.
class TtyZolt : public TempDir {
protected:
    std::string tmux;  // "tmux -S <socket> -f /dev/null" of the server in use
    int servers = 0;   // servers started: each start() has a socket of its own

    void SetUp() override {
        TempDir::SetUp();
        if (!have_tmux())
            GTEST_SKIP()
                << "tmux is not installed (apt-get install tmux): the terminal is not tested";
    }
    void TearDown() override {
        for (int i = 1; i <= servers; i++)
            std::system((server(i) + " kill-server >/dev/null 2>&1").c_str());
        TempDir::TearDown();
    }

    std::string server(int n) {
        return "tmux -S " + shell_quote((dir / ("tmux" + std::to_string(n) + ".sock")).string()) +
               " -f /dev/null";
    }
    // A new server each time: one just killed may still hold its socket for a moment.
    void start(int columns, int rows, const std::string& file = "A.JIS",
               const std::string& settings = "") {
        if (servers) std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
        tmux = server(++servers);
        std::ofstream(dir / "run.sh")
            << "stty -a > stty-before.txt\n"
            << "sh -c 'echo $$ > zolt.pid; exec \"$@\"' sh "
            << "env -u AVIO_KEYS -u AVIO_SHOTS -u AVIO_TEXT AVIO_DISPLAY=tty COLORTERM=truecolor "
            << settings << " " << shell_quote(ZOLT_EXE) << " " << file << " 2> zolt.err\n"
            << "echo \"exit=$?\" > status.txt\n"
            << "stty -a > stty-after.txt\n"
            << "echo ZOLT-HAS-ENDED\n"
            << "sleep 600\n";
        std::string cmd = tmux + " new-session -d -s z -x " + std::to_string(columns) + " -y " +
                          std::to_string(rows) + " -c " + shell_quote(dir.string()) +
                          " 'exec sh -c \"echo \\$\\$ > shell.pid; exec sh run.sh\"'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void keys(const std::string& args) { std::system((tmux + " send-keys -t z " + args).c_str()); }
    void type(const std::string& text) { keys("-l " + shell_quote(text)); }
    std::string pane(bool escapes = false) {
        return output_of(tmux + " capture-pane -p -t z" + (escapes ? " -e" : "") + " 2>/dev/null");
    }
    // Waits up to 30 s (sanitizer builds are slow) until the pane satisfies what.
    bool wait_for(const std::function<bool(const std::string&)>& what,
                  std::string* last = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string p;
        while (std::chrono::steady_clock::now() < deadline) {
            p = pane();
            if (what(p)) {
                if (last) *last = p;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (last) *last = p;
        return false;
    }
    bool wait_for_text(const std::string& text, std::string* last = nullptr) {
        return wait_for([&](const std::string& p) { return p.find(text) != std::string::npos; },
                        last);
    }
    std::string status() { return read_whole(dir / "status.txt"); }
};

// The 26 rows of a screen's text (a headless dump, a pane, a stored screen) as a terminal shows
// them: trailing spaces dropped.
std::vector<std::string> screen_rows(const std::string& text) {
    std::vector<std::string> rows = lines_of(text);
    rows.resize(26);
    for (std::string& r : rows) r = trimmed(r);
    return rows;
}

TEST_F(TtyZolt, APersonSeesWhatTheScreenShows) {
    std::ofstream(dir / "A.JIS") << "first line\r\nsecond line\r\n";
    start(100, 30);
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the whole frame has come
    std::string intro = pane();
    keys("x");
    ASSERT_TRUE(wait_for_text("A.JIS", &p)) << p;
    type("hello ");
    keys("Down End Enter");
    type("konnichiha KANA");
    keys("F4 Up Home");
    ASSERT_TRUE(wait_for_text("こんにちは", &p)) << p;

    // The same keys headless: the screen after the last of them.
    fs::create_directories(dir / "headless");
    std::ofstream(dir / "headless" / "A.JIS") << "first line\r\nsecond line\r\n";
    HeadlessRun h = run_headless(
        ZOLT_EXE, dir / "headless",
        "\"x\"\n\"hello \"\nDown\nEnd\nEnter\n\"konnichiha KANA\"\nF4\nUp\nHome\n", {"A.JIS"});
    ASSERT_EQ(h.status, 3) << h.err;
    ASSERT_FALSE(h.texts.empty());
    // The intro screen: its text as headless reads it, and its logo, which is no text, as
    // block elements in the cells headless marks '?'.
    ScreenText headless_intro = split_screen_text(h.texts.front());
    ScreenText tty_intro = split_screen_text(intro);
    int logo_cells = 0;
    for (int r = 0; r < 26; r++)
        for (int c = 0; c < 80; c++) {
            char32_t want = headless_intro.cells[size_t(r)][size_t(c)];
            char32_t got = c < int(tty_intro.cells[size_t(r)].size())
                               ? tty_intro.cells[size_t(r)][size_t(c)]
                               : U' ';
            if (want == U'?') {
                logo_cells++;
                EXPECT_TRUE(got == U' ' || (got >= 0x2800 && got <= 0x28FF))
                    << "row " << r << " column " << c << ": U+" << std::hex << uint32_t(got);
            } else if (want != U'\0') {
                EXPECT_EQ(uint32_t(got), uint32_t(want)) << "row " << r << " column " << c;
            }
        }
    EXPECT_GT(logo_cells, 50) << "the intro screen has its logo";

    std::vector<std::string> want = screen_rows(h.texts.back());
    ASSERT_TRUE(wait_for([&](const std::string& now) { return screen_rows(now) == want; }, &p))
        << "terminal:\n"
        << p << "\nheadless:\n"
        << h.texts.back();

    // The terminal's cursor stands on the editor's cursor cell (row 2, column 1: Home after Up)
    // and is shown there; the status line is the last of the 26 rows.
    EXPECT_EQ(output_of(tmux + " display-message -p -t z '#{cursor_x},#{cursor_y},#{cursor_flag}'"),
              "0,1,1\n");
    EXPECT_NE(lines_of(p)[25].find("INS"), std::string::npos);

    // ESC twice leaves: status 0, nothing saved, the terminal as it was before.
    keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    keys("Escape");
    ASSERT_TRUE(wait_for_text("ZOLT-HAS-ENDED", &p)) << p;
    EXPECT_EQ(status(), "exit=0\n");
    EXPECT_EQ(read_whole(dir / "A.JIS"), "first line\r\nsecond line\r\n");
    EXPECT_EQ(read_whole(dir / "stty-after.txt"), read_whole(dir / "stty-before.txt"));
    EXPECT_EQ(p.find("INS"), std::string::npos) << "the editor's screen is gone:\n" << p;
}

TEST_F(TtyZolt, SavingFromTheTerminalWritesTheFile) {
    start(80, 26, "NEW.JIS");
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    keys("Enter");
    ASSERT_TRUE(wait_for_text("NEW.JIS", &p)) << p;
    // One piece, as a paste comes: far more keys than the BIOS buffer's 15, and none is lost.
    const std::string line =
        "saved from a terminal, typed in one piece much longer than the BIOS key buffer";
    type(line);
    keys("F2");
    ASSERT_TRUE(wait_for_text("SAVE", &p)) << p;
    keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    keys("Escape");
    ASSERT_TRUE(wait_for_text("ZOLT-HAS-ENDED", &p)) << p;
    EXPECT_EQ(status(), "exit=0\n");
    EXPECT_EQ(read_whole(dir / "NEW.JIS").substr(0, line.size()), line);
}

// Kanji typed as an input method commits them (tmux sends their UTF-8), and a paste that tmux
// brackets because ZOLT asked for it: one text, its TAB as blanks and its line end splitting the
// line.  Unbracketed, the paste would come as keys, and the TAB key types nothing.
TEST_F(TtyZolt, TypedAndPastedTextArrives) {
    std::ofstream(dir / "A.JIS") << "some text\r\n";
    start(100, 30);
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    keys("x");
    ASSERT_TRUE(wait_for_text("A.JIS", &p)) << p;
    type("日本語");
    ASSERT_TRUE(wait_for_text("日本語some text", &p)) << p;
    ASSERT_EQ(std::system((tmux + " set-buffer -- " + shell_quote("a\tb\n行")).c_str()), 0);
    ASSERT_EQ(std::system((tmux + " paste-buffer -p -t z").c_str()), 0);
    ASSERT_TRUE(wait_for_text("行some text", &p)) << p;
    EXPECT_NE(p.find("日本語a b"), std::string::npos) << p;
    keys("F2");
    ASSERT_TRUE(wait_for_text("SAVE", &p)) << p;
    keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    keys("Escape");
    ASSERT_TRUE(wait_for_text("ZOLT-HAS-ENDED", &p)) << p;
    EXPECT_EQ(status(), "exit=0\n");
    EXPECT_EQ(read_whole(dir / "A.JIS"), "\x1b$@F|K\\8l\x1b(Ja b \r\n\x1b$@9T\x1b(Jsome text \r\n");
}

// The intro screen in an 80 x 26 terminal, logo and all, as tests/data/intro_tty.txt holds it:
// the logo's letters read as Braille dots.
TEST_F(TtyZolt, TheIntroScreenReadsAsStored) {
    const char* data = std::getenv("AVIO_TEST_DATA");
    ASSERT_NE(data, nullptr) << "run through ctest, which sets AVIO_TEST_DATA";
    std::vector<std::string> want = screen_rows(read_whole(fs::path(data) / "intro_tty.txt"));
    start(80, 26);
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    ASSERT_TRUE(wait_for([&](const std::string& now) { return screen_rows(now) == want; }, &p))
        << "terminal:\n"
        << p;
}

// With AVIO_TTY_CURSOR=hidden the terminal's cursor is hidden, still on the cursor cell, and the
// cell is drawn in inverse video.
TEST_F(TtyZolt, AHiddenCursorLeavesTheCellInInverseVideo) {
    std::ofstream(dir / "A.JIS") << "first line\r\n";
    start(80, 26, "A.JIS", "AVIO_TTY_CURSOR=hidden");
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    keys("x");
    ASSERT_TRUE(wait_for_text("A.JIS", &p)) << p;
    keys("Right Right");
    ASSERT_TRUE(wait_for([&](const std::string&) {
        return output_of(tmux +
                         " display-message -p -t z '#{cursor_x},#{cursor_y},#{cursor_flag}'") ==
               "2,0,0\n";
    }));
    std::vector<std::string> coloured = lines_of(pane(true));
    ASSERT_GE(coloured.size(), 1u);
    EXPECT_NE(coloured[0].find("\x1b[7m"), std::string::npos) << coloured[0];
}

// A terminal of 24 or 25 rows: the status line on its last row, the rows around the cursor
// above it, and a mark where rows are hidden.
TEST_F(TtyZolt, ShortTerminalsShowTheRowsAroundTheCursor) {
    std::string text;
    for (int i = 1; i <= 30; i++) text += "line " + std::to_string(i) + "\r\n";
    for (int rows : {24, 25}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        std::ofstream(dir / "A.JIS") << text;
        start(80, rows);
        std::string p;
        ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
        keys("x");
        ASSERT_TRUE(wait_for_text("A.JIS", &p)) << p;
        std::vector<std::string> shown = lines_of(p);
        ASSERT_EQ(int(shown.size()), rows);
        EXPECT_EQ(shown[0].substr(0, 6), "line 1");
        EXPECT_NE(shown[size_t(rows - 1)].find("INS"), std::string::npos) << p;
        EXPECT_NE(shown[size_t(rows - 1)].find('v'), std::string::npos) << "rows hidden below";
        // Down to the screen's last row and typing there: that row comes into view, the status
        // line stays last.
        for (int i = 0; i < 24; i++) keys("Down");
        type("typed");
        ASSERT_TRUE(wait_for_text("typedline 25", &p)) << p;
        shown = lines_of(p);
        ASSERT_EQ(int(shown.size()), rows);
        EXPECT_EQ(shown[size_t(rows - 2)].substr(0, 12), "typedline 25") << p;
        EXPECT_NE(shown[size_t(rows - 1)].find("25:6"), std::string::npos) << p;
        EXPECT_NE(shown[size_t(rows - 1)].find('^'), std::string::npos) << "rows hidden above";
        EXPECT_EQ(output_of(tmux + " display-message -p -t z '#{cursor_x},#{cursor_y}'"),
                  "5," + std::to_string(rows - 2) + "\n");
        keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        keys("Escape");
        ASSERT_TRUE(wait_for_text("ZOLT-HAS-ENDED", &p)) << p;
    }
}

// What ZOLT sends for a key against what Vim sends for the same edit, in the same tmux set-up
// at 80 x 26: the bytes the program writes, as tmux's pipe-pane receives them, key by key.  A
// character typed in the middle of a line sends no more than Vim sends for it, a step of the
// cursor no more than three times what Vim sends.
TEST_F(TtyZolt, AKeySendsNoMoreThanVimSends) {
    if (std::system("command -v vim >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "vim is not installed (apt-get install vim): nothing to compare with";
    const std::string line = "Hello world, this is a line of text for the middle of a line test.";
    std::ofstream(dir / "A.JIS") << line << "\r\n";
    std::ofstream(dir / "a.txt") << line << "\n";
    // The bytes written for each key: what came until the output stood still for 200 ms.
    auto bytes_per_key = [&](const std::vector<std::string>& key_list) {
        static int pipes = 0;
        fs::path piped = dir / ("piped" + std::to_string(++pipes) + ".bin");
        std::ofstream(piped).flush();
        // A new pipe takes the place of the last one.
        std::system((tmux + " pipe-pane -t z " + shell_quote("cat >> " + piped.string())).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<long> sizes;
        for (const std::string& k : key_list) {
            long before = long(fs::file_size(piped));
            if (k.rfind("lit:", 0) == 0)
                type(k.substr(4));
            else
                keys(k);
            long now = before, last = -1;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (now != last && std::chrono::steady_clock::now() < deadline) {
                last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                now = long(fs::file_size(piped));
            }
            sizes.push_back(now - before);
        }
        return sizes;
    };
    auto median = [](std::vector<long> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const std::vector<std::string> steps = {"Right", "Right", "Right", "Right", "Right"};
    const std::vector<std::string> typed = {"lit:x", "lit:y", "lit:z", "lit:w", "lit:v"};

    start(80, 26);
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    keys("x");
    ASSERT_TRUE(wait_for_text("A.JIS", &p)) << p;
    for (int i = 0; i < 20; i++) keys("Right");
    ASSERT_TRUE(wait_for_text("1:21", &p)) << p;
    long zolt_step = median(bytes_per_key(steps)), zolt_typed = median(bytes_per_key(typed));

    if (servers) std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
    tmux = server(++servers);
    std::string cmd = tmux + " new-session -d -s z -x 80 -y 26 -c " + shell_quote(dir.string()) +
                      " " + shell_quote("vim -u NONE -N -c 'set ruler' a.txt; sleep 600");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(wait_for_text("All", &p)) << p;
    for (int i = 0; i < 20; i++) keys("Right");
    ASSERT_TRUE(wait_for_text("1,21", &p)) << p;
    long vim_step = median(bytes_per_key(steps));
    keys("i");
    ASSERT_TRUE(wait_for_text("INSERT", &p)) << p;
    long vim_typed = median(bytes_per_key(typed));

    std::printf("bytes a key, ZOLT against Vim: a step %ld against %ld, a typed character %ld "
                "against %ld\n",
                zolt_step, vim_step, zolt_typed, vim_typed);
    EXPECT_LE(zolt_typed, vim_typed);
    EXPECT_LE(zolt_step, 3 * vim_step);
}

// The terminal is all a run in it needs: nothing of SDL2 is mapped while ZOLT runs there.
TEST_F(TtyZolt, ARunInTheTerminalMapsNoSdl2) {
    start(80, 26);
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    pid_t pid = std::atoi(read_whole(dir / "zolt.pid").c_str());
    ASSERT_GT(pid, 0);
    std::string maps = read_whole("/proc/" + std::to_string(pid) + "/maps");
    EXPECT_NE(maps.find("zolt"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << maps;
    for (int i = 0; i < 3; i++) {  // the intro screen's key, then leaving
        keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(wait_for_text("ZOLT-HAS-ENDED", &p)) << p;
    EXPECT_EQ(status(), "exit=0\n");
}

// A signal that ends the run still gives the terminal back: settings, screen and cursor.
TEST_F(TtyZolt, ASignalGivesTheTerminalBack) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGINT, "INT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "status.txt");
        fs::remove(dir / "zolt.pid");
        start(100, 30);
        std::string p;
        ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
        keys("x");
        ASSERT_TRUE(wait_for_text("A.JIS", &p)) << p;
        pid_t pid = std::atoi(read_whole(dir / "zolt.pid").c_str());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, c.sig), 0);
        ASSERT_TRUE(wait_for_text("ZOLT-HAS-ENDED", &p)) << p;
        EXPECT_EQ(status(), "exit=" + std::to_string(128 + c.sig) + "\n");
        EXPECT_EQ(read_whole(dir / "stty-after.txt"), read_whole(dir / "stty-before.txt"));
        EXPECT_EQ(p.find("A.JIS"), std::string::npos) << "the editor's screen is gone:\n" << p;
        std::string shown = pane(true);
        EXPECT_EQ(shown.find("\x1b[7m"), std::string::npos) << "no colours left behind";
    }
}

// Every character of JIS X 0208 in an 80 x 26 terminal, page by page (40 a line fill the left
// window's 80 columns, so PgDn alone shows them all): each shows as its own Unicode character,
// a lookalike as its group's preferred member and the glyphs that are two glyphs of the 8 x 16
// font as those two, where the text dumps show them.  A character that the terminal takes as one
// column (Greek, Cyrillic, most symbols) has a blank beside it, in its double cell's second
// column, and every character after it stays in its column.
TEST_F(TtyZolt, EveryCharacterOfJisX0208ShowsAsItself) {
    const JisDocument doc = jis_x0208_document();
    ASSERT_EQ(doc.lines.size(), 172u);
    std::ofstream(dir / "ALL.JIS", std::ios::binary) << doc.file;
    // tmux measures characters with the C library's wcwidth, in a UTF-8 locale as here.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    auto row_of = [](const std::vector<uint16_t>& line) {
        std::string s;
        for (uint16_t c : line) {
            std::string shown = shown_text(c);
            s += shown;
            std::u32string cps = code_points(shown);
            if (cps.size() == 1 && wcwidth(wchar_t(cps[0])) == 1) s += ' ';
        }
        return trimmed(s);
    };
    start(80, 26, "ALL.JIS");
    std::string p;
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    keys("x");
    const int pages = 6;  // PgDn shows lines 26, 51, ... 148 on top
    for (int n = 0; n <= pages; n++) {
        if (n > 0) keys("PgDn");
        size_t top = std::min<size_t>(25 * size_t(n), doc.lines.size() - 25);
        std::vector<std::string> want;
        for (size_t row = 0; row < 25; row++) want.push_back(row_of(doc.lines[top + row]));
        auto page_shown = [&](const std::string& now) {
            std::vector<std::string> rows = screen_rows(now);
            return std::equal(want.begin(), want.end(), rows.begin());
        };
        if (wait_for(page_shown, &p)) continue;
        std::vector<std::string> rows = screen_rows(p);
        for (size_t row = 0; row < 25; row++)
            EXPECT_EQ(rows[row], want[row])
                << "page " << n << ", line " << top + row + 1 << "\nterminal: " << rows[row]
                << "\nwanted:   " << want[row];
        FAIL() << "page " << n << " (status line: " << rows[25] << ")";
    }
    keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    keys("Escape");
    ASSERT_TRUE(wait_for_text("ZOLT-HAS-ENDED", &p)) << p;
    EXPECT_EQ(status(), "exit=0\n");
}

TEST_F(TtyZolt, ATerminalTooSmallSaysSoUntilItGrows) {
    std::ofstream(dir / "A.JIS") << "some text\r\n";
    start(70, 20);
    std::string p;
    // The message's words wrap at the terminal's width: read as one text.
    auto joined = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    ASSERT_TRUE(wait_for(
        [&](const std::string& now) { return joined(now).find("80 x 24") != std::string::npos; },
        &p))
        << p;
    EXPECT_NE(joined(p).find("70 x 20"), std::string::npos) << p;
    for (const std::string& line : lines_of(p))
        EXPECT_LE(code_points(line).size(), 70u) << "the message wraps at the terminal's width";
    keys("x");  // dropped: nobody can see what it would do
    // The terminal grows only once ZOLT has read the key, so that it is read while small.
    std::string tty = output_of(tmux + " display-message -p -t z '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    ASSERT_TRUE(input_read(tty)) << "ZOLT did not read its terminal " << tty;
    std::system((tmux + " resize-window -t z -x 90 -y 28").c_str());
    ASSERT_TRUE(wait_for_text("Press any key", &p)) << p;
    EXPECT_EQ(p.find("80 x 24"), std::string::npos) << p;
    keys("x");
    ASSERT_TRUE(wait_for_text("some text", &p)) << p;
}

}  // namespace

// ---- choosing the display, without a terminal ---------------------------------------------------

class DisplayChoice : public TempDir {
protected:
    // Runs command in the folder with standard input from /dev/null and both outputs to files:
    // the exit status.
    int run(const std::string& command) {
        std::string sh =
            "cd " + shell_quote(dir.string()) +
            " && env -u AVIO_KEYS -u AVIO_SHOTS -u AVIO_TEXT -u DISPLAY -u WAYLAND_DISPLAY " +
            command + " </dev/null >out.txt 2>err.txt";
        int st = std::system(sh.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::string err() { return read_whole(dir / "err.txt"); }
};

TEST_F(DisplayChoice, BadChoicesEndWithStatus2AndSayWhy) {
    EXPECT_EQ(run("AVIO_DISPLAY=tty " + shell_quote(ZOLT_EXE) + " A.JIS"), 2);
    EXPECT_NE(err().find("AVIO_DISPLAY=tty: standard input and output must be a terminal"),
              std::string::npos)
        << err();
    EXPECT_EQ(run("AVIO_DISPLAY=vga " + shell_quote(ZOLT_EXE) + " A.JIS"), 2);
    EXPECT_NE(err().find("AVIO_DISPLAY=vga: unknown display"), std::string::npos) << err();
    EXPECT_FALSE(fs::exists(dir / "A.JIS")) << "nothing written";
}

// Unset, with no display and no terminal, the choice is headless (here: no key script, so the
// first key asked for ends the run with status 3 and the reason).
TEST_F(DisplayChoice, UnsetWithoutDisplayOrTerminalIsHeadless) {
    EXPECT_EQ(run("-u AVIO_DISPLAY " + shell_quote(ZOLT_EXE) + " A.JIS"), 3);
    EXPECT_NE(err().find("there is no key script"), std::string::npos) << err();
}

// A program that never uses the screen or the keyboard opens no display: TOVIK converts under a
// display setting that could not open here.
TEST_F(DisplayChoice, AProgramWithoutScreenOpensNoDisplay) {
    std::ofstream(dir / "IN.JIS", std::ios::binary) << "\x1b$B$\"\x1b(B\r\n";
    EXPECT_EQ(run("AVIO_DISPLAY=tty " + shell_quote(TOVIK_EXE) + " IN.JIS"), 0) << err();
    EXPECT_TRUE(fs::exists(dir / "TOVIK.OUT"));
    EXPECT_EQ(err(), "");
}
