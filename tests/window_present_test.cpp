// window_present_test.cpp - the window converts a frame only when something it shows changed:
// the program's side of the seam (window_machine.shown_changed) over each thing that changes
// the picture and some that do not, and the module itself on SDL's dummy video driver, counting
// the conversions it asks for through a host table that wraps the program's own.  And the keys:
// more keys at once than the BIOS buffer holds (a paste, a fast typist) wait in the window for
// room instead of being lost, and so do texts: characters beyond ASCII and the clipboard pasted
// with Ctrl+V or Shift+Ins, each in its place among the keys.  And on an X server (Xvfb), that a late wake-up's error cannot end
// the run.
#include <SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#ifdef AVIO_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "child_process.h"
#include "temp_folder.h"
#endif
#include "machine_fixture.h"
#include "screen.h"
#include "window_module.h"

#ifdef AVIO_TEST_X11
// SDL's session-bus connection on X11: libdbus keeps a buffer it never frees (as for the programs,
// tests/data/lsan_sdl.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

// One byte of all four planes at a display-memory offset: eight pixels of value 15 (or 0), in
// the library's register convention (write mode 0, map mask 0Fh).
void poke(uint16_t offset, uint8_t bits = 0xFF) { pc_copy_in(PC_VGA_SEG, offset, &bits, 1); }

void set_start(uint16_t address) {
    vga_port_write(0x3D4, 0x0C);
    vga_port_write(0x3D5, uint8_t(address >> 8));
    vga_port_write(0x3D4, 0x0D);
    vga_port_write(0x3D5, uint8_t(address));
}

// A DAC entry that no palette register names: its colour is nowhere in the picture.
uint8_t unused_dac_entry(void) {
    for (int e = 63; e >= 0; e--) {
        bool named = false;
        for (int i = 0; i < 16; i++) named |= (vga_palette_get(uint8_t(i)) & 0x3F) == e;
        if (!named) return uint8_t(e);
    }
    return 255;  // beyond what a palette register can name
}

// The library's screen: mode 12h at 409 lines, both pages blank, page 0 shown.
class LibraryScreen : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(avio_init(), 0);
        ASSERT_EQ(vga_shown_lines(), AVIO_PAGE_LINES);
        ASSERT_EQ(vga_start_address(), 0);
        ASSERT_TRUE(vga_refresh_on());
    }
};

struct ChangeCase {
    const char* name;
    std::function<void()> before;  // done and looked at first, not judged
    std::function<void()> change;
    bool changes_the_window;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

const uint16_t LAST_LINE = (AVIO_PAGE_LINES - 1) * 80;

const ChangeCase change_cases[] = {
    {"Nothing", nullptr, [] {}, false},
    {"PixelOfTheFirstShownLine", nullptr, [] { poke(0, 0x01); }, true},
    {"PixelOfTheLastShownLine", nullptr, [] { poke(LAST_LINE + 79, 0x80); }, true},
    {"ByteRewrittenWithWhatItHolds", nullptr, [] { poke(100, 0x00); }, false},
    {"PixelOfTheHiddenPageBelowTheShownLines", nullptr, [] { poke(AVIO_PAGE_BYTES + 5); }, false},
    {"FlipToAPageThatLooksDifferent", [] { poke(AVIO_PAGE_BYTES + 5); },
     [] { set_start(AVIO_PAGE_BYTES); }, true},
    {"FlipToAPageThatLooksTheSame", nullptr, [] { set_start(AVIO_PAGE_BYTES); }, false},
    {"PaletteRegister", nullptr, [] { vga_palette_set(15, uint8_t(vga_palette_get(15) ^ 1)); },
     true},
    {"PaletteRegisterSetToWhatItHolds", nullptr, [] { vga_palette_set(15, vga_palette_get(15)); },
     false},
    {"DacColourOfAPixelValue", nullptr, [] { vga_dac_set(vga_palette_get(0) & 0x3F, 1, 2, 3); },
     true},
    {"DacColourOfAnEntryNoPixelValueShows", nullptr,
     [] { vga_dac_set(unused_dac_entry(), 1, 2, 3); }, false},
    {"BorderColour", [] { vga_dac_set(unused_dac_entry(), 63, 0, 0); },
     [] { vga_overscan_set(unused_dac_entry()); }, true},
    {"RefreshTurnedOff", nullptr, [] { vga_refresh(false); }, true},
    {"PixelWhileRefreshIsOff", [] { vga_refresh(false); }, [] { poke(0); }, false},
    {"RefreshBackOnOverAPixelDrawnMeanwhile", [] { vga_refresh(false); },
     [] {
         poke(0);
         vga_refresh(true);
     },
     true},
    {"NumberOfShownLines", nullptr, [] { vga_set_mode(0x12); }, true},
};

class ShownChange : public LibraryScreen, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ShownChange, IsReportedOnceWhenTheWindowWouldShowIt) {
    const ChangeCase& c = GetParam();
    window_machine.shown_changed();  // whatever the test before left
    EXPECT_FALSE(window_machine.shown_changed()) << "a second look with nothing between";
    if (c.before) {
        c.before();
        window_machine.shown_changed();
    }
    c.change();
    EXPECT_EQ(window_machine.shown_changed(), c.changes_the_window);
    EXPECT_FALSE(window_machine.shown_changed()) << "the change was reported once";
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownChange, ::testing::ValuesIn(change_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The module as the program's own table drives it, except that conversions are counted.
int conversions;
int counted_shown_rgb(uint8_t* rgb) {
    conversions++;
    return window_machine.shown_rgb(rgb);
}

const screen_frontend* counted_window(void) {
    static window_host counted = window_machine;
    counted.shown_rgb = counted_shown_rgb;
    void* module = dlopen(AVIO_SDL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto* entry = reinterpret_cast<window_module_entry*>(dlsym(module, WINDOW_MODULE_ENTRY));
    return entry ? entry(&counted) : nullptr;
}

// A window that shows nowhere: SDL's dummy driver, so no display is needed.
class DummyWindow : public LibraryScreen {
protected:
    void SetUp() override {
        LibraryScreen::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window = counted_window();
        ASSERT_NE(window, nullptr) << dlerror();
        // The program's side has had its look already, as when a window is opened again: the
        // first picture must be taken all the same.
        window_machine.shown_changed();
        conversions = 0;
    }
    void TearDown() override {
        screen = nullptr;
        unsetenv("SDL_VIDEODRIVER");
        LibraryScreen::TearDown();
    }
    const screen_frontend* window = nullptr;
};

TEST_F(DummyWindow, ConvertsAFrameOnlyWhenWhatItShowsChanged) {
    ASSERT_TRUE(window->open());
    EXPECT_EQ(conversions, 1) << "the first picture";
    for (int i = 0; i < 50; i++) window->present();
    EXPECT_EQ(conversions, 1) << "unchanged frames";

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a pixel", [] { poke(40 * 80 + 7); }},
        {"a palette register", [] { vga_palette_set(15, uint8_t(vga_palette_get(15) ^ 1)); }},
        {"a page flip",
         [] {
             poke(AVIO_PAGE_BYTES + 9);
             set_start(AVIO_PAGE_BYTES);
         }},
        {"the border colour",
         [] {
             uint8_t e = unused_dac_entry();
             vga_dac_set(e, 10, 20, 30);
             vga_overscan_set(e);
         }},
        {"refresh turned off", [] { vga_refresh(false); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        int before = conversions;
        change();
        window->present();
        EXPECT_EQ(conversions, before + 1);
        window->present();
        EXPECT_EQ(conversions, before + 1) << "the same frame again";
    }

    // A window opened again starts with an empty texture: it takes the picture though nothing
    // changed since the last look.
    window->close();
    int before = conversions;
    ASSERT_TRUE(window->open());
    EXPECT_EQ(conversions, before + 1);
    window->close();
}
// SDL events as the window gets them: text as it is typed, a key that types none.
void send_text(const std::string& text) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}
void send_key(SDL_Keycode sym, uint16_t mod = 0, uint32_t type = SDL_KEYDOWN) {
    SDL_Event e = {};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// Keys sent one at a time and in long pieces, far more than the BIOS buffer's 15, all before the
// program looks: every one reaches the program, in order, as it takes keys.
TEST_F(DummyWindow, KeysTheBiosHasNoRoomForWaitForIt) {
    ASSERT_TRUE(window->open());
    screen = window;
    std::string typed = "one at a time";
    for (char c : typed) send_text(std::string(1, c));
    const std::string piece = "a piece of pasted text, 30 ch.";
    for (int i = 0; i < 3; i++) {
        send_text(piece);
        typed += piece;
    }
    send_key(SDLK_RETURN);
    std::string got;
    uint16_t key = 0;
    while (bioskey(1)) {
        key = uint16_t(bioskey(0));
        if (key != 0x1C0D) got += char(key & 0xFF);
    }
    EXPECT_EQ(got, typed);
    EXPECT_EQ(key, 0x1C0D) << "the key sent last came last";
    window->close();
}

// The text of the text key just taken, as a program takes it with DOS's E4h.
std::string taken_text(void) {
    std::string text;
    for (;;) {
        REGS r{};
        SREGS s{};
        r.h.ah = 0xE4;
        r.x.cx = 256;
        s.ds = 0x3000;
        dos_int21(&r, &s);
        if (r.x.cflag || r.x.ax == 0) return text;
        std::string piece(r.x.ax, '\0');
        pc_copy_out(0x3000, 0, reinterpret_cast<uint8_t*>(piece.data()), piece.size());
        text += piece;
    }
}

// Characters beyond ASCII and pastes, each a text in its place among the keys, and held back with
// them when the BIOS buffer is full.  A key press's own text is dropped (Alt+A gives its key
// only), but a text after the press's release is another's, an input method's commit.
TEST_F(DummyWindow, TextsComeInTheirPlaceAmongTheKeys) {
    ASSERT_TRUE(window->open());
    screen = window;
    ASSERT_EQ(SDL_SetClipboardText("clip 日本\nline"), 0) << SDL_GetError();
    send_text("a日本b");
    send_key(SDLK_v, KMOD_LCTRL);
    send_key(SDLK_v, KMOD_LCTRL, SDL_KEYUP);
    send_key(SDLK_INSERT, KMOD_LSHIFT);
    send_key(SDLK_F1);
    send_text("dropped");
    send_key(SDLK_F2);
    send_key(SDLK_F2, 0, SDL_KEYUP);
    send_text("字");
    for (int i = 0; i < 20; i++) send_text("x");  // more than the BIOS buffer holds
    send_text("漢x");
    std::string got;
    while (bioskey(1)) {
        uint16_t key = uint16_t(bioskey(0));
        if (key == PC_KEY_TEXT)
            got += "[" + taken_text() + "]";
        else if (key >> 8 >= 0x3B && key >> 8 <= 0x44)
            got += "<F" + std::to_string((key >> 8) - 0x3A) + ">";
        else
            got += char(key & 0xFF);
    }
    EXPECT_EQ(got, "a[日本]b[clip 日本\nline][clip 日本\nline]<F1><F2>[字]" + std::string(20, 'x') +
                       "[漢]x");
    window->close();
}

#ifdef AVIO_TEST_X11
// Xlib's handler of the moment, left in place.
XErrorHandler current_x_handler(void) {
    XErrorHandler h = XSetErrorHandler(nullptr);
    XSetErrorHandler(h);
    return h;
}

// The window on a virtual X server, SDL's own X11 driver drawing in software (Mesa's OpenGL
// leaks where LeakSanitizer cannot be told of it).
class XWindow : public LibraryScreen {
protected:
    void SetUp() override {
        LibraryScreen::SetUp();
        if (find_program("Xvfb").empty()) GTEST_SKIP() << "apt-get install xvfb";
        std::string why;
        display = start_xvfb(server, {"-screen", "0", "800x600x24"}, logs.path(),
                             std::chrono::seconds(20), &why);
        ASSERT_FALSE(display.empty()) << why;
        for (const char* v : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(v);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        ours = XOpenDisplay(display.c_str());
        ASSERT_NE(ours, nullptr);
        window = counted_window();
        ASSERT_NE(window, nullptr) << dlerror();
    }
    void TearDown() override {
        screen = nullptr;
        if (ours) XCloseDisplay(ours);
        for (const char* v : {"DISPLAY", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"})
            unsetenv(v);
        server.stop();
        LibraryScreen::TearDown();
    }
    TempFolder logs{"window_present_test"};
    Child server;
    std::string display;
    Display* ours = nullptr;  // the test's own connection, for the errors it hands the handler
    const screen_frontend* window = nullptr;
};

// SDL on X11 wakes its own wait with an event sent to the window over a second connection; one
// sent as the window closed fails with BadWindow, and the error can come in as late as SDL_Quit
// closing that connection, after SDL has put back the handler that stood when its video
// started.  The handlers that stand while the window is open and while SDL quits must let that
// error pass and no other, and the close must leave the handler there was before.
// Hands the Xlib handler of the moment errors, each in a process of its own, and looks at how
// that process ends.
void expect_handling(Display* display, const char* when) {
    XErrorHandler handler = current_x_handler();
    struct Case {
        const char* name;
        unsigned char error, request;
        int status;  // Xlib's default handler ends the process with 1
    };
    // clang-format off
    const Case cases[] = {
        {"the wake-up",     BadWindow, X_SendEvent, 0},
        {"another request", BadWindow, X_MapWindow, 1},
        {"another error",   BadAccess, X_SendEvent, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + when);
        XErrorEvent e = {};
        e.display = display;
        e.error_code = c.error;
        e.request_code = c.request;
        EXPECT_EXIT(
            {
                handler(display, &e);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(c.status), "");
    }
}

// SDL on X11 wakes its own wait with an event sent to the window over a second connection; one
// sent as the window closed fails with BadWindow, and the error can come in as late as SDL_Quit
// closing that connection, after SDL has put back the handler that stood when its video
// started.  The handlers that stand while the window is open and while SDL quits must let that
// error pass and no other, and the close must leave the handler there was before.
TEST_F(XWindow, ALateWakeUpsErrorCannotEndTheRunAndOtherErrorsStillDo) {
    XErrorHandler before = current_x_handler();
    ASSERT_TRUE(window->open()) << SDL_GetError();
    expect_handling(ours, "window open");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);  // what SDL_Quit does to the window, up to its last read
    expect_handling(ours, "SDL quitting");
    window->close();
    EXPECT_EQ(current_x_handler(), before) << "the handler there was is back after the close";
}
#endif

}  // namespace
