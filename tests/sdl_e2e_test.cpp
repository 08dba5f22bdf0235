// The window front end end to end: ZOLT run with AVIO_DISPLAY=sdl on a virtual X server (Xvfb),
// typed at through xdotool, its window read back from the server's framebuffer file and compared
// pixel for pixel with the pictures of a headless run of the same keys; then closed as a window
// manager closes it.  And COPY's block on the desktop's clipboard, read back with xclip; kanji
// typed through xdotool and a clipboard set with xclip pasted with Ctrl+V, typed into the
// document; and what a window that cannot open does to a run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "headless_run.h"
#include "picture.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every wait polls against this; the sanitizer build starts and draws slowly.
constexpr std::chrono::seconds DEADLINE{20};
constexpr int SCREEN_W = 1400, SCREEN_H = 1000;  // the virtual display

// Sends the window the WM_DELETE_WINDOW message a window manager sends when its close button is
// pressed (xdotool's windowclose destroys the window instead, and windowkill kills the client).
bool send_wm_close(const std::string& display, unsigned long window);

// ---- processes ---------------------------------------------------------------------------------

// CPU time a process has used so far, in seconds (user and system, from /proc).
double cpu_seconds(pid_t pid) {
    std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::stringstream ss(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && ss >> field; i++) {  // fields 14 and 15: utime, stime
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// ---- the X server's screen ---------------------------------------------------------------------

// An RGB picture, 3 bytes a pixel, rows top first.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const {
        return &rgb[3 * (size_t(y) * size_t(width) + size_t(x))];
    }
};

// Reads Xvfb's framebuffer file (-fbdir): an XWD image, big-endian header, then the colour map,
// then the pixels.  Only the 32-bit true-colour layout Xvfb writes for depth 24 is taken.
bool read_xwd(const fs::path& path, Image* img, std::string* why) {
    std::string d = read_whole(path);
    auto card32 = [&](size_t i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    if (d.size() < 100) {
        *why = "no XWD header in " + path.string();
        return false;
    }
    uint32_t header_size = card32(0), version = card32(1), format = card32(2), width = card32(4),
             height = card32(5), byte_order = card32(7), bpp = card32(11), bpl = card32(12),
             masks[3] = {card32(14), card32(15), card32(16)}, ncolors = card32(19);
    if (version != 7 || format != 2 || bpp != 32) {
        *why = "an XWD layout this test does not read (version " + std::to_string(version) +
               ", format " + std::to_string(format) + ", " + std::to_string(bpp) + " bits)";
        return false;
    }
    size_t data = size_t(header_size) + size_t(ncolors) * 12;
    if (d.size() < data + size_t(bpl) * height) {
        *why = "the XWD file is cut short";
        return false;
    }
    img->width = int(width);
    img->height = int(height);
    img->rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; y++) {
        const unsigned char* row =
            reinterpret_cast<const unsigned char*>(d.data()) + data + size_t(y) * bpl;
        for (uint32_t x = 0; x < width; x++) {
            const unsigned char* p = row + 4 * x;
            uint32_t v = byte_order == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                               uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                         : uint32_t(p[3]) | uint32_t(p[2]) << 8 |
                                               uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
            for (int c = 0; c < 3; c++)
                img->rgb[3 * (size_t(y) * width + x) + size_t(c)] =
                    uint8_t((v & masks[c]) >> std::countr_zero(masks[c]));
        }
    }
    return true;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Compares the window's part of the screen with what it must show: the picture centred at the
// largest whole factor at which it and a 16-pixel border fit the window, nearest neighbour; the
// border colour everywhere else.
::testing::AssertionResult window_shows(const Image& screen, const Geometry& g,
                                        const Image& picture, const uint8_t border[3]) {
    if (g.x < 0 || g.y < 0 || g.x + g.width > screen.width || g.y + g.height > screen.height)
        return ::testing::AssertionFailure()
               << "the window " << g.width << "x" << g.height << " at " << g.x << "," << g.y
               << " is not all on the screen";
    int s = std::max(1, std::min(g.width / (picture.width + 32), g.height / (picture.height + 32)));
    int ox = (g.width - picture.width * s) / 2, oy = (g.height - picture.height * s) / 2;
    long wrong = 0;
    std::string first;
    for (int y = 0; y < g.height; y++) {
        for (int x = 0; x < g.width; x++) {
            int px = x - ox, py = y - oy;
            bool inside = px >= 0 && py >= 0 && px < picture.width * s && py < picture.height * s;
            const uint8_t* want = inside ? picture.at(px / s, py / s) : border;
            const uint8_t* got = screen.at(g.x + x, g.y + y);
            if (std::memcmp(want, got, 3) != 0 && wrong++ == 0) {
                std::stringstream ss;
                ss << "window pixel " << x << "," << y << " (" << (inside ? "picture" : "border")
                   << ") is " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << ", not "
                   << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
                first = ss.str();
            }
        }
    }
    if (wrong)
        return ::testing::AssertionFailure()
               << wrong << " pixels differ at scale " << s << "; first: " << first;
    return ::testing::AssertionSuccess();
}

Image read_png(const fs::path& path) {
    Image img;
    EXPECT_TRUE(picture_read_png(path.c_str(), &img.width, &img.height, &img.rgb))
        << picture_error();
    return img;
}

// ---- the session --------------------------------------------------------------------------------

const std::string JIS_IN = "\x1B$@", JIS_OUT = "\x1B(J";
// A document with ASCII and kana (あい), so that both kinds of glyph are on the screen.
const std::string DOCUMENT = "line one\r\n" + JIS_IN + "\x24\x22\x24\x24" + JIS_OUT + " two\r\n";

// AVIO's border: the overscan register names pixel value 1's DAC entry, which the library makes
// black; the text area around it is dark blue, so a border drawn in the wrong place shows.
const uint8_t AVIO_BORDER[3] = {0, 0, 0};

class SdlWindow : public TempDir {
protected:
    fs::path logs, fbdir, win, headless;
    std::string display;  // ":N", the virtual server's
    Child xvfb, zolt;
    std::string xdotool;

    void SetUp() override {
        TempDir::SetUp();
#ifndef AVIO_HAVE_SDL
        GTEST_SKIP()
            << "this build has no window front end: install libsdl2-dev and configure again";
#endif
        logs = dir / "logs";
        fbdir = dir / "fb";
        win = dir / "win";
        headless = dir / "headless";
        for (const fs::path& p : {logs, fbdir, win, headless}) fs::create_directories(p);
    }

    void TearDown() override {
        zolt.stop();
        xvfb.stop();
        TempDir::TearDown();
    }

    // Starts the virtual X server and finds xdotool.
    void start_x() {
        xdotool = find_program("xdotool");
        if (find_program("Xvfb").empty() || xdotool.empty())
            GTEST_SKIP() << "the window is tested on a virtual X server driven by xdotool: "
                            "apt-get install xvfb xdotool";
        std::string why;
        display = start_xvfb(
            xvfb,
            {"-screen", "0", std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24",
             "-fbdir", fbdir.string()},
            logs, DEADLINE, &why);
        ASSERT_FALSE(display.empty()) << why;
    }

    // Runs xdotool with the arguments; its output, after a failure when it fails or hangs.
    std::string xdo(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool);
        Child c;
        EXPECT_TRUE(c.start(args, child_env({"DISPLAY=" + display}), dir, logs / "xdo.out",
                            logs / "xdo.err"));
        int status = c.wait_for(DEADLINE);
        std::string shown;
        for (const std::string& a : args) shown += " " + a;
        EXPECT_EQ(status, 0) << "xdotool" << shown << ": " << read_whole(logs / "xdo.err");
        return read_whole(logs / "xdo.out");
    }

    // Starts ZOLT in the folder win with the window front end; a sanitizer build is given the
    // suppressions for what the system's libraries leak.
    void start_zolt(const std::vector<std::string>& args) {
        std::vector<std::string> own = {"DISPLAY=" + display, "AVIO_DISPLAY=sdl",
                                        "LSAN_OPTIONS=suppressions=" LSAN_SDL_SUPP
                                        ":print_suppressions=0",
                                        "XDG_STATE_HOME=" + (logs / "window-state").string()};
#if defined(__SANITIZE_ADDRESS__)
        // Mesa's software OpenGL, which SDL takes on Xvfb, leaks from a library that SDL has
        // unloaded before LeakSanitizer looks, where no suppression can name it: this build
        // draws with SDL's own software renderer instead.  The other builds keep SDL's choice.
        own.push_back("SDL_RENDER_DRIVER=software");
        own.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
#endif
        std::vector<std::string> argv = {ZOLT_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(zolt.start(argv, child_env(own), win, logs / "zolt.out", logs / "zolt.err"));
    }

    // The id of ZOLT's window, once it is there.
    unsigned long window_id() {
        std::string out = xdo({"search", "--sync", "--onlyvisible", "--name", "^ZOLT$"});
        return std::strtoul(out.c_str(), nullptr, 10);
    }

    Geometry geometry(unsigned long w) {
        std::stringstream ss(xdo({"getwindowgeometry", "--shell", std::to_string(w)}));
        Geometry g;
        for (std::string line; std::getline(ss, line);) {
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string k = line.substr(0, eq);
            int v = std::atoi(line.c_str() + eq + 1);
            if (k == "X") g.x = v;
            if (k == "Y") g.y = v;
            if (k == "WIDTH") g.width = v;
            if (k == "HEIGHT") g.height = v;
        }
        return g;
    }

    // Polls the screen until the window has the size and shows the picture, or the deadline
    // passes; the last look's verdict.
    ::testing::AssertionResult shows(unsigned long w, int width, int height, const Image& picture) {
        auto until = Clock::now() + DEADLINE;
        ::testing::AssertionResult last = ::testing::AssertionFailure() << "not looked";
        while (Clock::now() < until) {
            if (zolt.wait_for(std::chrono::milliseconds(0)) >= 0)
                return ::testing::AssertionFailure()
                       << "ZOLT ended: " << read_whole(logs / "zolt.err");
            Geometry g = geometry(w);
            Image screen;
            std::string why;
            if (g.width != width || g.height != height) {
                last = ::testing::AssertionFailure()
                       << "the window is " << g.width << "x" << g.height << ", not " << width << "x"
                       << height;
            } else if (!read_xwd(fbdir / "Xvfb_screen0", &screen, &why)) {
                last = ::testing::AssertionFailure() << why;
            } else {
                last = window_shows(screen, g, picture, AVIO_BORDER);
                if (last) return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }

    std::set<std::string> files_in(const fs::path& d) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
        return names;
    }
};

// The keys, as xdotool presses them in the window and as a key script gives them headless.
struct Step {
    std::vector<std::string> xdotool;
    std::string script;
};
// clang-format off
const Step STEPS[] = {
    {{"key", "F10"}, "F10\n"},                                 // closes the intro screen
    {{"type", "Hi there, ZOLT!"}, "\"Hi there, ZOLT!\"\n"},    // Shift from the system's layout
    {{"key", "Return"}, "Enter\n"},
    {{"type", "a~b"}, "\"a~b\"\n"},
    {{"key", "BackSpace", "Left", "Left", "Up", "End"}, "Backspace\nLeft\nLeft\nUp\nEnd\n"},
    {{"key", "KP_Right", "KP_Down", "Delete", "Insert"}, "Right\nDown\nDel\nIns\n"},  // keypad, Num Lock off
    {{"type", "Q"}, "\"Q\"\n"},                                // written over, in replace mode
    // Keys the editor ignores, whose letter the system also sends as text: typed twice, an x
    // or a y would show.
    {{"key", "alt+x", "ctrl+y"}, "0x2D00\n0x1519\n"},
    // With Num Lock on, the keypad types its digit (and does not move as well).
    {{"key", "Num_Lock", "KP_Right", "Num_Lock", "KP_Left"}, "\"6\"\nLeft\n"},
};
// clang-format on

TEST_F(SdlWindow, ShowsWhatTheHeadlessRunShowsAndClosingTheWindowKeepsARecoveryCopy) {
    ASSERT_NO_FATAL_FAILURE(start_x());
    if (IsSkipped()) return;

    // The same keys headless, and one more so that the picture after the last is taken too.
    std::string script;
    for (const Step& s : STEPS) script += s.script;
    std::ofstream(headless / "A.JIS", std::ios::binary) << DOCUMENT;
    HeadlessRun h = run_headless(ZOLT_EXE, headless, script + "F10\n", {"A.JIS"}, 0, "",
                                 {"XDG_STATE_HOME=" + (logs / "headless-state").string()});
    size_t keys = key_count(script);
    ASSERT_EQ(h.shots.size(), keys + 1) << h.err;
    Image intro = read_png(h.shots.front()), edited = read_png(h.shots.back());
    ASSERT_EQ(edited.height, 409);
    ASSERT_NE(intro.rgb, edited.rgb);

    std::ofstream(win / "A.JIS", std::ios::binary) << DOCUMENT;
    ASSERT_NO_FATAL_FAILURE(start_zolt({"A.JIS"}));
    auto started = Clock::now();
    unsigned long w = window_id();
    ASSERT_NE(w, 0u) << read_whole(logs / "zolt.err");
    EXPECT_EQ(xdo({"getwindowname", std::to_string(w)}), "ZOLT\n");

    // 1400 x 1000 takes twice 640 x 409 with its border (1344 x 882), not three times.
    EXPECT_TRUE(shows(w, 2 * 672, 2 * 441, intro)) << "the intro screen";
    double to_first_picture = std::chrono::duration<double>(Clock::now() - started).count();

    xdo({"windowfocus", "--sync", std::to_string(w)});
    for (const Step& s : STEPS) {
        std::vector<std::string> args = s.xdotool;
        if (args[0] == "type") args.insert(args.begin() + 1, {"--delay", "20"});
        xdo(args);
    }
    EXPECT_TRUE(shows(w, 2 * 672, 2 * 441, edited)) << "after the keys";

    // Waiting for a key, it sleeps: far from a core's worth of time (a busy wait takes all).
    double cpu0 = cpu_seconds(zolt.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double idle_cpu = cpu_seconds(zolt.pid()) - cpu0;
    EXPECT_LT(idle_cpu, 0.3) << "CPU seconds used in 2 s of waiting for a key";

    // Resized: the whole factor that fits the new size, the picture centred in border colour.
    struct Resize {
        int width, height;
        const char* why;
    };
    // clang-format off
    const Resize resizes[] = {
        {1000, 700, "scale 1, wide borders left and right"},
        {SCREEN_W, SCREEN_H, "scale 2 again, uneven borders"},
        {700, 300, "too small for scale 1: scale 1 cut off"},
    };
    // clang-format on
    xdo({"windowmove", "--sync", std::to_string(w), "0", "0"});
    for (const Resize& r : resizes) {
        SCOPED_TRACE(r.why);
        xdo({"windowsize", std::to_string(w), std::to_string(r.width), std::to_string(r.height)});
        EXPECT_TRUE(shows(w, r.width, r.height, edited));
    }

    // Hidden and shown again: the server keeps nothing of a hidden window, the program redraws.
    xdo({"windowunmap", "--sync", std::to_string(w)});
    xdo({"windowmap", "--sync", std::to_string(w)});
    EXPECT_TRUE(shows(w, 700, 300, edited)) << "after the window was shown again";

    // Closed as a window manager closes it: the run ends as leaving ZOLT does, nothing saved;
    // the text is kept in the recovery copy, as the headless run, its keys used up, kept it.
    ASSERT_TRUE(send_wm_close(display, w));
    int status = zolt.wait_for(DEADLINE);
    EXPECT_EQ(status, 0) << read_whole(logs / "zolt.err");
    EXPECT_EQ(read_whole(win / "A.JIS"), DOCUMENT);
    EXPECT_EQ(files_in(win), std::set<std::string>{"A.JIS"});
    std::set<std::string> window_copy = files_in(logs / "window-state" / "avio"),
                          headless_copy = files_in(logs / "headless-state" / "avio");
    ASSERT_EQ(window_copy.size(), 1u);
    ASSERT_EQ(headless_copy.size(), 1u);
    EXPECT_EQ(read_whole(logs / "window-state" / "avio" / *window_copy.begin()),
              read_whole(logs / "headless-state" / "avio" / *headless_copy.begin()));
    std::printf("first picture %.2f s after the start; %.3f CPU seconds in 2 s idle\n",
                to_first_picture, idle_cpu);
}

// COPY in the window puts the block on the desktop's clipboard, where another program pastes it
// from while ZOLT waits for keys: across two lines, from a kanji on, in UTF-8.
TEST_F(SdlWindow, CopyPutsTheBlockOnTheDesktopsClipboard) {
    ASSERT_NO_FATAL_FAILURE(start_x());
    if (IsSkipped()) return;
    std::string xclip = find_program("xclip");
    if (xclip.empty())
        GTEST_SKIP() << "the clipboard is read back with xclip: apt-get install xclip";
    // ab 漢字かな cd, then line two.
    std::ofstream(win / "A.JIS", std::ios::binary)
        << "ab " + JIS_IN + "\x34\x41\x3B\x7A\x24\x2B\x24\x4A" + JIS_OUT + " cd\r\nline two\r\n";
    ASSERT_NO_FATAL_FAILURE(start_zolt({"A.JIS"}));
    unsigned long w = window_id();
    ASSERT_NE(w, 0u) << read_whole(logs / "zolt.err");
    xdo({"windowfocus", "--sync", std::to_string(w)});
    // A marker on the character before the cursor: on 漢, then on the blank after "line".
    xdo({"key", "--delay", "20", "F10", "Right", "Right", "Right", "Right"});
    xdo({"type", "M"});
    xdo({"key", "F4", "Down"});
    xdo({"type", "M"});
    xdo({"key", "F4"});
    xdo({"type", "--delay", "20", "COPY"});
    xdo({"key", "F4"});
    const std::string want = "漢字かな cd\nline";
    std::string got;
    for (auto until = Clock::now() + DEADLINE; Clock::now() < until && got != want;) {
        Child c;
        ASSERT_TRUE(c.start({xclip, "-o", "-selection", "clipboard", "-target", "UTF8_STRING"},
                            child_env({"DISPLAY=" + display}), dir, logs / "xclip.out",
                            logs / "xclip.err"));
        if (c.wait_for(DEADLINE) == 0) got = read_whole(logs / "xclip.out");
        if (got != want) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(got, want) << read_whole(logs / "xclip.err") << read_whole(logs / "zolt.err");
}

// Kanji typed as xdotool types them (a keysym of their own for each, as a layout or an input
// method gives it, which reaches SDL as text input), and the desktop's clipboard, set by xclip,
// pasted with Ctrl+V as one text: its TAB as blanks, its line end splitting the line.
TEST_F(SdlWindow, TypedKanjiAndAPasteArrive) {
    ASSERT_NO_FATAL_FAILURE(start_x());
    if (IsSkipped()) return;
    std::string xclip = find_program("xclip");
    if (xclip.empty()) GTEST_SKIP() << "the clipboard is set with xclip: apt-get install xclip";
    std::ofstream(win / "A.JIS", std::ios::binary) << "some text\r\n";
    ASSERT_NO_FATAL_FAILURE(start_zolt({"A.JIS"}));
    unsigned long w = window_id();
    ASSERT_NE(w, 0u) << read_whole(logs / "zolt.err");
    xdo({"windowfocus", "--sync", std::to_string(w)});
    xdo({"key", "F10"});
    xdo({"type", "--delay", "50", "日本語"});
    // xclip keeps the clipboard in a process of its own until another program takes it over.
    std::ofstream(logs / "clip.txt", std::ios::binary) << "a\tb\n行";
    Child c;
    ASSERT_TRUE(c.start({xclip, "-i", "-selection", "clipboard", (logs / "clip.txt").string()},
                        child_env({"DISPLAY=" + display}), dir, logs / "xclip.out",
                        logs / "xclip.err"));
    ASSERT_EQ(c.wait_for(DEADLINE), 0) << read_whole(logs / "xclip.err");
    xdo({"key", "ctrl+v"});
    xdo({"key", "F2"});
    const std::string kanji = "\x1b$@F|K\\8l\x1b(J",
                      want = kanji + "a b \r\n\x1b$@9T\x1b(Jsome text \r\n";
    std::string got;
    for (auto until = Clock::now() + DEADLINE; Clock::now() < until && got != want;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = read_whole(win / "A.JIS");
    }
    // xdotool types a character outside the keyboard's layout through a keysym it maps for the
    // moment; a server whose Xlib gives no text for such a keysym cannot test the typing (the
    // module's own handling of text input is held by window_present_test all the same).
    if (got.find(kanji) == std::string::npos && got.find("9T\x1b(Jsome text") != std::string::npos)
        GTEST_SKIP() << "xdotool's kanji gave the window no text input on this X server";
    EXPECT_EQ(got, want) << read_whole(logs / "zolt.err");
}

TEST_F(SdlWindow, AWindowThatCannotOpenEndsTheRunOrFallsBackToHeadless) {
    // A display number with no server behind it.
    int n = 90;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
           fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        n++;
    std::ofstream(win / "keys.txt") << "F10\nESC\nESC\n";
    const std::string no_window = "avio: AVIO_DISPLAY=sdl: no window: ";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        int status;
        std::string err_after;  // what follows the no-window line
    };
    // clang-format off
    const Case cases[] = {
        {"named", {"AVIO_DISPLAY=sdl"}, 2, ""},
        {"chosen by default", {"AVIO_KEYS=keys.txt"}, 0, "avio: no window; using the headless front end\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> own = c.env;
        own.push_back("DISPLAY=:" + std::to_string(n));
        own.push_back("LSAN_OPTIONS=suppressions=" LSAN_SDL_SUPP ":print_suppressions=0");
        ASSERT_TRUE(zolt.start({ZOLT_EXE, "A.JIS"}, child_env(own), win, logs / "zolt.out",
                               logs / "zolt.err"));
        EXPECT_EQ(zolt.wait_for(DEADLINE), c.status);
        std::string err = read_whole(logs / "zolt.err");
        ASSERT_EQ(err.rfind(no_window, 0), 0u) << err;
        size_t end = err.find('\n');
        ASSERT_NE(end, std::string::npos) << err;
        EXPECT_GT(end, no_window.size()) << "SDL's reason: " << err;
        EXPECT_EQ(err.substr(end + 1), c.err_after);
        zolt.stop();
    }
    EXPECT_FALSE(fs::exists(win / "A.JIS"));
}

}  // namespace

// Last, so that Xlib's macros (None, Status, True...) touch nothing above.
#include <X11/Xlib.h>

namespace {

bool send_wm_close(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent;
}

}  // namespace
