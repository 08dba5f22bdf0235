// screen_sdl.cpp - the front end with a window: the shown page in an SDL2 window, keys from it.
//
// Built as a module of its own (avio_sdl.so), the one part of the project that links SDL2; the
// window front end of every program (screen_window.cpp) loads it when the window is chosen and
// hands it the machine's functions (window_module.h).
//
// The window shows the shown picture as the VGA presents it, inside a border of the overscan
// colour 16 emulated pixels wide, enlarged by a whole factor with nearest-neighbour scaling.  It
// is drawn again when the program flips the page or sets a mode, when the window is exposed or
// resized, and when the program waits for a key; the picture is converted only when the machine
// says something it shows has changed (one comparison of the shown lines' display memory), and it
// goes to the texture, and the window is drawn, only when that conversion really differs, so a
// program that sits waiting costs that one comparison every quarter of a second.  The title is
// the program's name in capitals.  Keys come from the window's text input (printable ASCII) and
// key presses (the keys that type no character), turned into BIOS key values; the text input's
// characters beyond ASCII (an input method's commit, a layout's letters) and the desktop's
// clipboard, pasted with Ctrl+V or Shift+Ins, come as text beside the keys.  Closing the
// window ends the run with status 0, as leaving the program does.  Text the program puts on the
// clipboard (DOS's E3h) goes to the desktop's clipboard.  State: SDL's window, renderer
// and texture; the picture last sent to the texture (its RGB, lines and border colour); the line
// count the window size was fitted to; whether the window must be drawn again; whether the last
// key press has already given its key; the keys that have come but not yet found room in the BIOS
// key buffer, and the texts among them.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <errno.h>  // program_invocation_short_name

#include <SDL.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keyboard.h"
#include "pc.h"  // PC_KEY_TEXT
#include "window_module.h"

enum : int {
    PICTURE_WIDTH = 640,  // pixels of a scan line, as picture_shown_rgb gives them
    PICTURE_LINES = 480,  // the most scan lines the VGA shows
    BORDER = 16,          // emulated pixels of border on every side
    IDLE_WAIT_MS = 250    // longest sleep while the program spins for a key (screen.h)
};

static const window_host* host;  // the machine, as the program that loaded us hands it

static bool sdl_started;                // SDL_Init succeeded: close must call SDL_Quit
static SDL_Window* sdl_window;          // the window, null when closed
static SDL_Renderer* sdl_renderer;      // its renderer, null when closed
static SDL_Texture* sdl_texture;        // 640 x 480 streaming RGB; the top sdl_lines rows are shown
static std::vector<uint8_t> sdl_rgb;    // the picture last sent to the texture
static std::vector<uint8_t> sdl_taken;  // the picture just taken, to compare with sdl_rgb
static int sdl_lines;                   // scan lines of sdl_rgb; -1 before the first upload
static uint8_t sdl_border[3];           // the border colour last drawn, 8 bits each
static int sdl_fitted_lines;            // the line count the window's size was chosen for
static bool sdl_stale;                  // the window must be drawn again (exposed, resized)
static bool sdl_key_given;              // the last key press gave its key: drop its text
// Keys and texts taken from SDL that the BIOS buffer (15 keys) had no room for, oldest first.
// Rather than lose them, as a PC loses keys typed into its full buffer, they wait here and go to
// the BIOS as the program takes keys; meanwhile SDL's own queue keeps what comes after them, so
// that no more than one event's worth (31 characters, or one paste) is ever held.
struct held_input {
    uint16_t key;      // PC_KEY_TEXT: the text below
    std::string text;  // UTF-8
};
static std::vector<held_input> sdl_held;

// ---- the picture ------------------------------------------------------------------------------

// The largest whole factor at which a picture of the given lines, border included, fits w x h;
// at least 1.
// Ends the run as the machine does (pc_exit), closing this front end on the way.
[[noreturn]] static void end_run(int status) {
    host->exit(status);
    std::abort();  // the machine's exit does not return
}

static int fitting_scale(int w, int h, int lines) {
    int sx = w / (PICTURE_WIDTH + 2 * BORDER);
    int sy = h / (lines + 2 * BORDER);
    int s = sx < sy ? sx : sy;
    return s < 1 ? 1 : s;
}

// The window size for a picture of the given lines: the scale at which it fits the usable part of
// the window's display.  Window decorations are not subtracted: SDL knows them only once the
// window is mapped, and a window manager places an oversized window sensibly anyway.
static void window_size_for(int lines, int* w, int* h) {
    int display = sdl_window ? SDL_GetWindowDisplayIndex(sdl_window) : 0;
    SDL_Rect usable;
    int s = 1;
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) == 0)
        s = fitting_scale(usable.w, usable.h, lines);
    *w = (PICTURE_WIDTH + 2 * BORDER) * s;
    *h = (lines + 2 * BORDER) * s;
}

// Border everywhere, the picture centred at the largest whole factor that fits the window.
static void draw(void) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdl_renderer, &w, &h);
    SDL_SetRenderDrawColor(sdl_renderer, sdl_border[0], sdl_border[1], sdl_border[2], 255);
    SDL_RenderClear(sdl_renderer);
    if (sdl_lines > 0) {
        int s = fitting_scale(w, h, sdl_lines);
        SDL_Rect from = {0, 0, PICTURE_WIDTH, sdl_lines};
        SDL_Rect to = {(w - PICTURE_WIDTH * s) / 2, (h - sdl_lines * s) / 2, PICTURE_WIDTH * s,
                       sdl_lines * s};
        SDL_RenderCopy(sdl_renderer, sdl_texture, &from, &to);
    }
    SDL_RenderPresent(sdl_renderer);
    sdl_stale = false;
}

// The shown picture and the border colour, converted; whatever differs from what the window
// shows goes to the texture and gets the window drawn.
static void take_picture(void) {
    sdl_taken.resize(size_t(3) * PICTURE_WIDTH * PICTURE_LINES);
    int lines = host->shown_rgb(sdl_taken.data());
    if (lines > PICTURE_LINES) lines = PICTURE_LINES;
    uint8_t border[3];
    host->border_rgb(border);
    size_t bytes = size_t(3) * PICTURE_WIDTH * size_t(lines > 0 ? lines : 0);
    if (lines != sdl_lines || std::memcmp(sdl_rgb.data(), sdl_taken.data(), bytes) != 0) {
        if (lines > 0) {
            SDL_Rect rows = {0, 0, PICTURE_WIDTH, lines};
            SDL_UpdateTexture(sdl_texture, &rows, sdl_taken.data(), 3 * PICTURE_WIDTH);
        }
        sdl_rgb.swap(sdl_taken);
        sdl_lines = lines;
        sdl_stale = true;
    }
    for (int c = 0; c < 3; c++) {
        if (border[c] != sdl_border[c]) sdl_stale = true;
        sdl_border[c] = border[c];
    }
}

// Takes the shown picture and the border colour when the machine says they may have changed, or
// nothing has been sent since the window opened; sends the picture to the texture only when it
// differs from the last one sent.  refit: the program waits for a key, so its picture has
// settled: a new line count gets the window a new size.  Done at a wait rather than at every
// mode set, so that the short-lived pictures of a start-up (text mode, then a blank 480-line mode
// 12h before the library sets its 409 lines) do not make the window jump.
static void bring_up_to_date(bool refit) {
    // Asked first and every time, so that the machine's record of what was shown stays that of
    // this window.
    if (host->shown_changed() || sdl_lines < 0) take_picture();
    int lines = sdl_lines;
    // A new line count refits even a window the person has resized: that happens only when the
    // program changes mode, and then the old size no longer suits.
    if (refit && lines > 0 && lines != sdl_fitted_lines) {
        int w, h;
        window_size_for(lines, &w, &h);
        SDL_SetWindowSize(sdl_window, w, h);
        sdl_fitted_lines = lines;
        sdl_stale = true;
    }
    if (sdl_stale) draw();
}

// ---- keys -------------------------------------------------------------------------------------

// The BIOS key of a key press that types no character, or 0.  Printable keys come as text
// (SDL_TEXTINPUT), with the layout, Shift and Caps Lock already applied.
static uint16_t pressed_key(const SDL_Keysym& k) {
    SDL_Keycode sym = k.sym;
    bool ctrl = k.mod & KMOD_CTRL;
    // Only the left Alt: the right one is AltGr on many layouts, which types characters.
    bool alt = k.mod & KMOD_LALT;
    if (sym >= SDLK_a && sym <= SDLK_z) {
        // The letter is the layout's; its scan code the one it has on a US keyboard, as the
        // key scripts type it.  Ctrl and Alt together (AltGr on some systems) type text instead.
        uint16_t scan = uint16_t(host->char_key(uint8_t(sym)) & 0xFF00);
        if (ctrl && !alt && !(k.mod & KMOD_RALT)) return uint16_t(scan | (sym & 0x1F));
        if (alt && !ctrl) return scan;
        return 0;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return uint16_t(BIOS_KEY_F1 + ((sym - SDLK_F1) << 8));
    switch (sym) {
    case SDLK_ESCAPE: return BIOS_KEY_ESC;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return BIOS_KEY_ENTER;
    case SDLK_BACKSPACE: return BIOS_KEY_BACKSPACE;
    case SDLK_TAB: return (k.mod & KMOD_SHIFT) ? BIOS_KEY_BACKTAB : BIOS_KEY_TAB;
    case SDLK_UP: return BIOS_KEY_UP;
    case SDLK_DOWN: return BIOS_KEY_DOWN;
    case SDLK_LEFT: return BIOS_KEY_LEFT;
    case SDLK_RIGHT: return BIOS_KEY_RIGHT;
    case SDLK_HOME: return BIOS_KEY_HOME;
    case SDLK_END: return BIOS_KEY_END;
    case SDLK_PAGEUP: return BIOS_KEY_PGUP;
    case SDLK_PAGEDOWN: return BIOS_KEY_PGDN;
    case SDLK_INSERT: return BIOS_KEY_INS;
    case SDLK_DELETE: return BIOS_KEY_DEL;
    default: break;
    }
    // The keypad by position: with Num Lock on its keys type digits (text), off they move.
    if (k.mod & KMOD_NUM) return 0;
    switch (k.scancode) {
    case SDL_SCANCODE_KP_8: return BIOS_KEY_UP;
    case SDL_SCANCODE_KP_2: return BIOS_KEY_DOWN;
    case SDL_SCANCODE_KP_4: return BIOS_KEY_LEFT;
    case SDL_SCANCODE_KP_6: return BIOS_KEY_RIGHT;
    case SDL_SCANCODE_KP_7: return BIOS_KEY_HOME;
    case SDL_SCANCODE_KP_1: return BIOS_KEY_END;
    case SDL_SCANCODE_KP_9: return BIOS_KEY_PGUP;
    case SDL_SCANCODE_KP_3: return BIOS_KEY_PGDN;
    case SDL_SCANCODE_KP_0: return BIOS_KEY_INS;
    case SDL_SCANCODE_KP_PERIOD: return BIOS_KEY_DEL;
    default: return 0;
    }
}

// A key or a text to the BIOS now; false when its buffer has no room.
static bool push_now(const held_input& in) {
    if (in.key == PC_KEY_TEXT) return host->text_push(in.text.data(), in.text.size());
    if (host->key_room() <= 0) return false;
    host->key_push(in.key);
    return true;
}

// A key, or with PC_KEY_TEXT a text, to the BIOS, or behind what is held back when the BIOS
// buffer is full.
static void give(uint16_t key, std::string text = std::string()) {
    held_input in = {key, std::move(text)};
    if (sdl_held.empty() && push_now(in)) return;
    sdl_held.push_back(std::move(in));
}

// What is held back, as much as the BIOS buffer now takes.
static void give_held(void) {
    size_t given = 0;
    while (given < sdl_held.size() && push_now(sdl_held[given])) given++;
    sdl_held.erase(sdl_held.begin(), sdl_held.begin() + long(given));
}

// A text input's characters: printable ASCII as keys, as typed on a PC; each run of characters
// beyond ASCII as one text, in its place among them.  Control characters type nothing.
static void give_text_input(const char* t) {
    std::string run;
    for (;; t++) {
        unsigned char c = (unsigned char)*t;
        if (c >= 0x80) {
            run += char(c);
            continue;
        }
        if (!run.empty()) give(PC_KEY_TEXT, std::move(run));
        run.clear();
        if (c == 0) return;
        if (c >= 0x20 && c <= 0x7E) give(host->char_key(c));
    }
}

// Ctrl+V and Shift+Ins paste, as desktop programs do; Ctrl+V was Ctrl and a letter before, which
// no program here gives a meaning.
static bool is_paste(const SDL_Keysym& k) {
    bool ctrl = k.mod & KMOD_CTRL, alt = k.mod & KMOD_ALT, shift = k.mod & KMOD_SHIFT;
    return (k.sym == SDLK_v && ctrl && !alt) || (k.sym == SDLK_INSERT && shift && !ctrl && !alt);
}

// The desktop's clipboard as one text.  An empty clipboard, or one that holds no text, pastes
// nothing.
static void paste_clipboard(void) {
    char* text = SDL_GetClipboardText();
    if (text && *text) give(PC_KEY_TEXT, text);
    SDL_free(text);
}

// SDL sends a key press's text right after the press itself; a press that already gave its key
// drops that text, so that Alt+A, or a keypad key whose Num Lock state SDL misjudged, is not
// pushed twice.
static void take_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        // A program that takes requests to leave ends itself, keeping what it must first; any
        // other ends here, as leaving it does.
        if (!host->leave_request(PC_LEAVE_WINDOW)) end_run(0);
        break;
    case SDL_KEYDOWN: {
        if (is_paste(e.key.keysym)) {
            sdl_key_given = true;
            paste_clipboard();
            break;
        }
        uint16_t key = pressed_key(e.key.keysym);
        sdl_key_given = key != 0;
        if (key) give(key);
        break;
    }
    case SDL_KEYUP:
        // A press's own text comes before its release: a text after the release is another's, an
        // input method's commit, say, whose keys the method took without a press of SDL's.
        sdl_key_given = false;
        break;
    case SDL_TEXTINPUT:
        if (sdl_key_given) {
            sdl_key_given = false;
            break;
        }
        give_text_input(e.text.text);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: sdl_stale = true; break;
        default: break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET: sdl_stale = true; break;
    default: break;
    }
}

// Everything that has come, without waiting, until keys must be held back: what comes after them
// stays in SDL's queue until the program has taken keys.  Then the window is drawn again if it
// must be.
static void take_pending(void) {
    SDL_Event e;
    while (sdl_held.empty() && SDL_PollEvent(&e)) take_event(e);
    if (sdl_stale) draw();
}

// ---- the front end ----------------------------------------------------------------------------

static bool no_window(void) {
    std::fprintf(stderr, "avio: AVIO_DISPLAY=sdl: no window: %s\n", SDL_GetError());
    return false;
}

// SDL's drivers that show nothing: a window there would wait unseen for keys for ever.
static bool shows_nothing(const char* driver) {
    return !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") ||
           !std::strcmp(driver, "evdev");
}

// The display a driver would connect to, when a setting names it; null for the others.
static const char* display_setting(const char* driver) {
    if (!std::strcmp(driver, "x11")) return "DISPLAY";
    if (!std::strcmp(driver, "wayland")) return "WAYLAND_DISPLAY";
    return nullptr;
}

// Starts SDL's video on the first of its drivers, in SDL's order, that shows a window: left to
// itself SDL goes on to one that shows nothing when no display opens.  The desktop drivers are
// tried only when their display is set, as the choice of the front end goes by the same
// settings (and Wayland's library complains on stderr otherwise).  A driver the person names
// by SDL_VIDEODRIVER is kept to.  False with the reasons in SDL_GetError.
static bool start_video(void) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return SDL_Init(SDL_INIT_VIDEO) == 0;
    std::string why;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        const char* driver = SDL_GetVideoDriver(i);
        const char* setting = display_setting(driver);
        const char* display = setting ? std::getenv(setting) : nullptr;
        if (shows_nothing(driver) || (setting && !(display && *display))) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
        if (!why.empty()) why += "; ";
        why += SDL_GetError();
        if (setting) why += std::string(" (") + setting + "=" + display + ")";
    }
    SDL_SetError("%s", why.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : why.c_str());
    return false;
}

// SDL 2.26 on X11 wakes an event loop that waits by sending an event to the window over a second
// connection.  An event that comes while the window closes (the close itself) can send one that
// the server takes only after the window is gone, and over that BadWindow Xlib's default handler
// would end the run with status 1 instead of 0.  The error reaches Xlib at a later read of that
// connection, at the latest when SDL_Quit closes it, and SDL_Quit first puts back the handler
// that stood when SDL's video started.  So the handler that ignores that one error (the
// programs send no events themselves) goes in before SDL starts, with Xlib loaded by us for it,
// and stays until SDL has quit; every other error goes to the handler there was.
static void* sdl_xlib;  // our own hold on Xlib while ignore_late_wakeup is its handler
static XErrorHandler sdl_x_handler_before;
static int ignore_late_wakeup(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return sdl_x_handler_before ? sdl_x_handler_before(d, e) : 0;
}

using x_handler_setter = XErrorHandler (*)(XErrorHandler);

// Where DISPLAY is set (the only case in which SDL uses Xlib), loads Xlib and makes
// ignore_late_wakeup its handler.  Without Xlib there is nothing to do.
static void hold_x_errors(void) {
    const char* display = std::getenv("DISPLAY");
    if (sdl_xlib || !display || !*display) return;
    sdl_xlib = dlopen("libX11.so.6", RTLD_LAZY);
    if (!sdl_xlib) return;
    auto set = reinterpret_cast<x_handler_setter>(dlsym(sdl_xlib, "XSetErrorHandler"));
    if (set) sdl_x_handler_before = set(ignore_late_wakeup);
}

// After SDL_Quit: the handler there was goes back, and our hold on Xlib goes.
static void release_x_errors(void) {
    if (!sdl_xlib) return;
    auto set = reinterpret_cast<x_handler_setter>(dlsym(sdl_xlib, "XSetErrorHandler"));
    if (set) set(sdl_x_handler_before);
    dlclose(sdl_xlib);
    sdl_xlib = nullptr;
    sdl_x_handler_before = nullptr;
}

static bool sdl_open(void) {
    // Signals keep their usual effect: SDL's handlers would hold Ctrl+C back until the program
    // next looks at the keyboard.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    hold_x_errors();
    if (!start_video()) return no_window();
    sdl_started = true;
    std::string title = program_invocation_short_name;
    for (char& c : title) c = char(std::toupper((unsigned char)c));
    int lines = host->shown_lines();
    if (lines < 1 || lines > PICTURE_LINES) lines = PICTURE_LINES;
    int w, h;
    window_size_for(lines, &w, &h);
    sdl_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                  h, SDL_WINDOW_RESIZABLE);
    if (!sdl_window) return no_window();
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);  // no vsync: a present must not block
    if (!sdl_renderer) return no_window();
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_RGB24,
                                    SDL_TEXTUREACCESS_STREAMING, PICTURE_WIDTH, PICTURE_LINES);
    if (!sdl_texture) return no_window();
    // The mouse means nothing to the programs; its motion would only wake an idle wait.
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEBUTTONDOWN, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEBUTTONUP, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEWHEEL, SDL_IGNORE);
    SDL_StartTextInput();
    sdl_lines = -1;
    sdl_fitted_lines = lines;
    sdl_key_given = false;
    sdl_held.clear();
    bring_up_to_date(false);
    return true;
}

static void sdl_present(void) { bring_up_to_date(false); }

// The keys held back go first; while some are given, nothing is waited for.
static void sdl_fill_keys(int need) {
    give_held();
    if (need == SCREEN_POLL) {
        take_pending();
        return;
    }
    bring_up_to_date(true);
    SDL_Event e;
    if (need == SCREEN_IDLE) {
        if (!host->keys_waiting() && SDL_WaitEventTimeout(&e, IDLE_WAIT_MS)) take_event(e);
        take_pending();
        return;
    }
    // Waited for in steps: a signal that asks the program to leave wakes no SDL wait.
    while (!host->keys_waiting() && !host->leave_pending()) {
        SDL_ClearError();
        if (!SDL_WaitEventTimeout(&e, IDLE_WAIT_MS)) {
            const char* why = SDL_GetError();
            if (!why[0]) continue;  // the time ran out
            std::fprintf(stderr, "avio: AVIO_DISPLAY=sdl: waiting for a key: %s\n", why);
            end_run(2);
        }
        take_event(e);
        take_pending();
    }
}

static void sdl_key_taken(void) {}  // the window is brought up to date when the program waits

static void sdl_close(void) {
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    if (sdl_started) {
        SDL_StopTextInput();
        SDL_Quit();
    }
    release_x_errors();
    sdl_started = false;
    sdl_rgb.clear();
    sdl_taken.clear();
}

// The text on the desktop's clipboard.  SDL takes a C string, so the text gets its NUL here (the
// machine lets none through inside it); it is called from the program's own thread, the one that
// started SDL's video, as SDL requires.  On X11 the window hands the text to whoever pastes it
// while the program waits for keys (SDL answers the requests as it takes events), and after the
// program has ended only a desktop's clipboard manager still holds it.
static bool sdl_clipboard(const char* utf8, size_t n) {
    std::string text(utf8, n);
    if (SDL_SetClipboardText(text.c_str()) == 0) return true;
    std::fprintf(stderr, "avio: AVIO_DISPLAY=sdl: the clipboard refused the text: %s\n",
                 SDL_GetError());
    return false;
}

static const screen_frontend sdl_frontend = {
    "sdl", sdl_open, sdl_present, sdl_fill_keys, sdl_key_taken, sdl_close, sdl_clipboard,
};

extern "C" const screen_frontend* window_module_frontend(const window_host* machine) {
    host = machine;
    return &sdl_frontend;
}
