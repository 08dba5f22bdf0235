// screen_window.cpp - the window front end as every program holds it: a loader of the SDL2
// module (screen_sdl.cpp, avio_sdl.so), which it loads the first time the window opens and then
// hands every call to.  A program that never chooses the window never loads SDL2.
//
// The module is looked for beside the program as it is installed (bin/../lib/avio/), then where
// the build put it.  State: the module's front end, once loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "frontends.h"
#include "keyboard.h"
#include "machine.h"
#include "picture.h"
#include "window_module.h"

#ifndef AVIO_SDL_MODULE
#error "AVIO_SDL_MODULE names the path of the window module in the build"
#endif

static const screen_frontend* window_loaded;  // the module's front end; null until loaded

static const window_host window_machine = {
    picture_shown_rgb_into, picture_border,    vga_shown_lines, bios_key_push,
    bios_keys_waiting,      keyboard_char_key, pc_exit,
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
static bool load_module(void) {
    if (window_loaded) return true;
    std::string installed = program_folder() + "../lib/avio/avio_sdl.so";
    const char* tried[] = {installed.c_str(), AVIO_SDL_MODULE};
    std::string why;
    for (const char* path : tried) {
        if (access(path, F_OK) != 0) continue;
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
    if (why.empty()) why = std::string("the window module is missing (") + AVIO_SDL_MODULE + ")";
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

const screen_frontend screen_sdl = {
    "sdl", window_open, window_present, window_fill_keys, window_key_taken, window_close,
};
