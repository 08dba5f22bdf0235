// screen_window.cpp - the window front end as every program holds it: a loader of the SDL2
// module (screen_sdl.cpp, avio_sdl.so), which it loads the first time the window opens and then
// hands every call to.  A program that never chooses the window never loads SDL2.
//
// The module is looked for where an installed program has it, then where the build put it (see
// load_module).  State: the module's front end, once loaded; what the window was last shown
// (window_shown_changed).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontends.h"
#include "keyboard.h"
#include "machine.h"
#include "picture.h"
#include "window_module.h"

#ifndef AVIO_SDL_MODULE
#error "AVIO_SDL_MODULE names the path of the window module in the build"
#endif
#ifndef AVIO_SDL_MODULE_FROM_BINDIR
#error "AVIO_SDL_MODULE_FROM_BINDIR names the installed module relative to the installed programs"
#endif
#ifndef AVIO_BUILD_TREE
#error "AVIO_BUILD_TREE names the build tree's folder, ending in '/'"
#endif
#ifndef AVIO_SDL_MODULE_INSTALLED
#error "AVIO_SDL_MODULE_INSTALLED names the installed module's absolute path"
#endif

static const screen_frontend* window_loaded;  // the module's front end; null until loaded

// What the picture's colours and size were at the last look; compared whole.
struct window_look {
    uint8_t colours[16][3];  // vga_pixel_rgb of each pixel value (6 bits each)
    uint8_t border[3];       // vga_border_rgb
    uint8_t refresh_on;
    int16_t lines;
};

static uint64_t window_seen[480];        // the marks of the shown lines' display memory
static uint32_t window_words[480 * 80];  // and its words, at the last look
static window_look window_last;
static bool window_looked;  // window_last, window_seen and window_words hold a look

static window_look look_now(void) {
    window_look now;
    std::memset(&now, 0, sizeof now);  // padding too, for the comparison
    for (int v = 0; v < 16; v++) vga_pixel_rgb(uint8_t(v), now.colours[v]);
    vga_border_rgb(now.border);
    now.refresh_on = vga_refresh_on();
    now.lines = int16_t(vga_shown_lines());
    return now;
}

// The colours and the line count are looked at whole; the display memory only while refresh is
// on, as the picture is blank otherwise (the words are taken again when it comes back on, with
// the change of refresh already counted).  Lines past 480, which the snapshot refuses, are left
// to the conversion to report.
static bool window_shown_changed(void) {
    window_look now = look_now();
    bool changed = !window_looked || std::memcmp(&now, &window_last, sizeof now) != 0;
    int lines = std::clamp(int(now.lines), 0, 480);
    if (now.refresh_on && vga_lines_changed(0, lines, window_seen) &&
        vga_lines_differ(0, lines, window_words))
        changed = true;
    window_last = now;
    window_looked = true;
    return changed;
}

const window_host window_machine = {
    picture_shown_rgb_into, picture_border, window_shown_changed, vga_shown_lines, bios_key_push,
    bios_keys_waiting,      bios_key_room,  keyboard_char_key,    pc_exit,         pc_leave_request,
    pc_leave_pending,       bios_text_push,
};

// The folder of the running program, ending in '/'; "" when the system does not say.
static std::string program_folder(void) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string p(path, size_t(n));
    return p.substr(0, p.rfind('/') + 1);
}

// Loads the module and takes its front end; false after saying why on stderr.  The module stays
// loaded to the end of the run: SDL keeps threads and handlers of its own.
//
// The places, first found wins:
//  1. the program's own folder + the way from the installed bindir to the module (../lib/avio/,
//     ../lib/x86_64-linux-gnu/avio/ under /usr): an installed ZOLT finds the module of its own
//     tree wherever that tree was installed or moved to, before any other installation's;
//  2. the build tree's module, only for a program that lies inside that build tree (its programs
//     and tests): they run with the module built with them, not an installed one of perhaps
//     another version, and nothing else ever loads a module from the build machine's path;
//  3. the module's absolute installed path: a program built against the installed library and
//     kept anywhere (its own build folder, ~/bin) finds the module that was installed with it.
static bool load_module(void) {
    if (window_loaded) return true;
    // Without the program's folder only 3 is left: relative to the current folder, 1 would load
    // whatever module stood there.
    std::string folder = program_folder();
    std::string beside = folder.empty() ? std::string() : folder + AVIO_SDL_MODULE_FROM_BINDIR;
    bool in_build = !folder.empty() && folder.rfind(AVIO_BUILD_TREE, 0) == 0;
    const char* tried[] = {beside.c_str(), in_build ? AVIO_SDL_MODULE : "",
                           AVIO_SDL_MODULE_INSTALLED};
    std::string why;
    for (const char* path : tried) {
        if (!*path || access(path, F_OK) != 0) continue;
        void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = dlerror();
            break;
        }
        auto* entry = reinterpret_cast<window_module_entry*>(dlsym(module, WINDOW_MODULE_ENTRY));
        if (!entry) {
            why = dlerror();
            break;
        }
        window_loaded = entry(&window_machine);
        return true;
    }
    if (why.empty())
        why = std::string("the window module is missing (") +
              (in_build ? AVIO_SDL_MODULE : AVIO_SDL_MODULE_INSTALLED) + ")";
    std::fprintf(stderr, "avio: AVIO_DISPLAY=sdl: no window: %s\n", why.c_str());
    return false;
}

static bool window_open(void) { return load_module() && window_loaded->open(); }
static void window_present(void) { window_loaded->present(); }
static void window_fill_keys(int need) { window_loaded->fill_keys(need); }
static void window_key_taken(void) { window_loaded->key_taken(); }
static void window_close(void) {
    if (window_loaded) window_loaded->close();
}
static bool window_clipboard(const char* utf8, size_t n) {
    return window_loaded->clipboard(utf8, n);
}

const screen_frontend screen_sdl = {
    "sdl",        window_open,      window_present, window_fill_keys, window_key_taken,
    window_close, window_clipboard,
};
