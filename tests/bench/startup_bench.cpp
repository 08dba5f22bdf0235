// startup_bench - a whole ZOLT run headless, from start to exit (the intro key, then ESC ESC),
// against Vim started and ended the quickest way it can be (`vim -u NONE -es +q`).
//
// Each round runs both, in alternating order, so that whatever the machine is doing falls on
// both alike; the wall time runs from the spawn to the end of the child.  Prints the median,
// minimum and maximum of each, the ratio of the medians, and each one's median peak memory.
//
//   startup_bench ZOLT [ROUNDS]     (ROUNDS: 50 unless given, at least 30 is sensible)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define TEST_HELPERS_WITHOUT_GTEST
#include "temp_folder.h"

extern char** environ;

namespace {

struct sample {
    double ms;    // wall time from spawn to exit
    long rss_kb;  // the child's peak resident memory
};

double now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs argv with env in dir, its standard streams on /dev/null; exits the benchmark when the
// program cannot be run or does not end with status 0.
sample run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           const std::string& dir) {
    std::vector<char*> a, e;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; fd++)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    double start = now_ms();
    pid_t pid;
    if (posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) {
        std::fprintf(stderr, "startup_bench: cannot run %s\n", a[0]);
        std::exit(1);
    }
    int status;
    rusage use;
    wait4(pid, &status, 0, &use);
    double ms = now_ms() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_bench: %s ended with status %d\n", a[0], status);
        std::exit(1);
    }
    return {ms, use.ru_maxrss};
}

void report(const char* name, std::vector<sample> s) {
    std::sort(s.begin(), s.end(), [](const sample& x, const sample& y) { return x.ms < y.ms; });
    std::vector<long> rss;
    for (const sample& x : s) rss.push_back(x.rss_kb);
    std::sort(rss.begin(), rss.end());
    std::printf("%-28s median %7.3f ms   min %7.3f   max %7.3f   peak memory %5.1f MB\n", name,
                s[s.size() / 2].ms, s.front().ms, s.back().ms, double(rss[rss.size() / 2]) / 1024);
}

double median_ms(std::vector<sample> s) {
    std::sort(s.begin(), s.end(), [](const sample& x, const sample& y) { return x.ms < y.ms; });
    return s[s.size() / 2].ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: startup_bench ZOLT [ROUNDS]\n");
        return 2;
    }
    std::string zolt = std::filesystem::absolute(argv[1]).string();
    int rounds = argc == 3 ? std::atoi(argv[2]) : 50;
    if (rounds < 1) rounds = 1;
    if (std::system("command -v vim >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "startup_bench: the anchor needs vim (apt-get install vim)\n");
        return 1;
    }

    TempFolder folder("startup_bench_");
    if (!folder.made()) return 1;
    std::string dir = folder.path().string();
    write_whole(folder.path() / "keys", "ESC\nESC\nESC\n");  // the intro screen's key, then leaving

    // The calling environment without the platform's own settings, which would change the run.
    std::vector<std::string> base;
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("AVIO_", 0) != 0) base.push_back(*e);
    std::vector<std::string> zolt_env = base;
    zolt_env.push_back("AVIO_DISPLAY=headless");
    zolt_env.push_back("AVIO_KEYS=" + dir + "/keys");
    const std::vector<std::string> zolt_argv = {zolt};
    const std::vector<std::string> vim_argv = {"vim", "-u", "NONE", "-es", "+q"};

    run(zolt_argv, zolt_env, dir);  // one of each first, so that both start from warm caches
    run(vim_argv, base, dir);
    std::vector<sample> ours, anchor;
    for (int i = 0; i < rounds; i++) {
        if (i % 2 == 0) {
            ours.push_back(run(zolt_argv, zolt_env, dir));
            anchor.push_back(run(vim_argv, base, dir));
        } else {
            anchor.push_back(run(vim_argv, base, dir));
            ours.push_back(run(zolt_argv, zolt_env, dir));
        }
    }

    std::printf("start-up to exit, %d rounds, interleaved\n", rounds);
    report("zolt headless (ESC ESC)", ours);
    report("vim -u NONE -es +q", anchor);
    std::printf("ratio of medians (zolt / vim): %.2f\n", median_ms(ours) / median_ms(anchor));
    return 0;
}
