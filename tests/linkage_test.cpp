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
#include <filesystem>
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

// ZOLT headless, stopped once it has taken its first key, that is after it has chosen and opened
// its display: nothing of SDL2 is mapped.  Then it goes on through its keys and ends as usual.
// (A key script is a regular file, read whole before the run, so the run is caught by its first
// screen text, and its many keys keep it going long enough to be stopped.)
TEST_F(Linkage, AHeadlessZoltRunMapsNoSdl2) {
    std::string script = "ESC\n";  // the intro screen's key
    for (int i = 0; i < 1000; i++) script += "Right\n";
    write_whole(dir / "keys", script + "ESC\nESC\n");
    std::vector<std::string> env = {"AVIO_DISPLAY=headless", "AVIO_KEYS=" + (dir / "keys").string(),
                                    "AVIO_TEXT=" + (dir / "text").string()};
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

    // A ZOLT that ends first, or never gets there, fails the test instead of hanging it.
    int status = 0;
    bool taken = false;
    for (int waited_ms = 0; !taken && waited_ms < 30000; waited_ms++) {
        taken = std::filesystem::exists(dir / "text" / "0001.txt");
        if (!taken && waitpid(pid, &status, WNOHANG) == pid) FAIL() << "ZOLT ended: " << status;
        if (!taken) usleep(1000);
    }
    if (!taken) kill(pid, SIGKILL);
    ASSERT_TRUE(taken) << "ZOLT took no key";
    kill(pid, SIGSTOP);
    std::string maps = maps_of(std::to_string(pid));
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);

    EXPECT_TRUE(has(maps, "zolt")) << "ZOLT ended before it was looked at";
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
