// linkage_test.cpp - which shared objects the programs bring in: SDL2 only once the window is
// chosen, libpng only in what writes pictures, and nothing of either in TOVIK.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontends.h"
#include "headless_run.h"
#include "machine.h"
#include "temp_folder.h"

namespace {

// The shared objects a program needs, as the dynamic loader resolves them.
std::string needed(const std::string& program) { return output_of("ldd '" + program + "' 2>&1"); }

// What a running process has mapped ("self": this one).
std::string maps_of(const std::string& pid) { return read_whole("/proc/" + pid + "/maps"); }

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

class Linkage : public TempDir {};

TEST_F(Linkage, TovikNeedsNeitherPicturesNorTheWindow) {
    std::string libs = needed(TOVIK_EXE);
    ASSERT_TRUE(has(libs, "libc.so")) << libs;
    EXPECT_FALSE(has(libs, "libpng")) << libs;
    EXPECT_FALSE(has(libs, "libSDL2")) << libs;
}

TEST_F(Linkage, ZoltNeedsNoWindowLibraries) {
    std::string libs = needed(ZOLT_EXE);
    ASSERT_TRUE(has(libs, "libc.so")) << libs;
    EXPECT_FALSE(has(libs, "libSDL2")) << libs;
    EXPECT_FALSE(has(libs, "libX11")) << libs;
#ifdef AVIO_HAVE_SDL
    // The window module is where SDL2 is: the same look finds it there.
    EXPECT_TRUE(has(needed(AVIO_SDL_MODULE), "libSDL2")) << needed(AVIO_SDL_MODULE);
#endif
}

// ZOLT headless, caught while it reads its key script from a pipe, that is after it has chosen
// and opened its display: nothing of SDL2 is mapped.  Then it gets its keys and ends as usual.
TEST_F(Linkage, AHeadlessZoltRunMapsNoSdl2) {
    std::string keys = (dir / "keys").string();
    ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
    std::vector<std::string> env = {"AVIO_DISPLAY=headless", "AVIO_KEYS=" + keys};
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("AVIO_", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ZOLT_EXE;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The pipe opens for writing once ZOLT has opened it to read; a ZOLT that ends first, or never
    // gets there, fails the test instead of hanging it.
    int script = -1, status = 0;
    for (int waited_ms = 0; script < 0 && waited_ms < 30000; waited_ms += 10) {
        script = open(keys.c_str(), O_WRONLY | O_NONBLOCK);
        if (script < 0 && waitpid(pid, &status, WNOHANG) == pid) FAIL() << "ZOLT ended: " << status;
        if (script < 0) usleep(10000);
    }
    if (script < 0) kill(pid, SIGKILL);
    ASSERT_GE(script, 0) << "ZOLT did not open its key script";
    std::string maps = maps_of(std::to_string(pid));
    const char text[] = "ESC\nESC\nESC\n";  // the intro screen's key, then leaving
    EXPECT_EQ(write(script, text, sizeof text - 1), ssize_t(sizeof text - 1));
    close(script);
    waitpid(pid, &status, 0);

    EXPECT_TRUE(has(maps, "zolt")) << maps;
    EXPECT_FALSE(has(maps, "libSDL2")) << maps;
    EXPECT_FALSE(has(maps, "avio_sdl")) << maps;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#ifdef AVIO_HAVE_SDL
// The other side: opening the window is what loads SDL2.  SDL's dummy driver opens a window that
// shows nowhere, so no display is needed.
TEST_F(Linkage, OpeningTheWindowLoadsSdl2) {
    pc_reset();
    ASSERT_FALSE(has(maps_of("self"), "libSDL2"));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    bool opened = screen_sdl.open();
    screen_sdl.close();
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(has(maps_of("self"), "libSDL2"));
    EXPECT_TRUE(has(maps_of("self"), "avio_sdl.so"));
}
#endif

}  // namespace
