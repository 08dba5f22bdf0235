// user_run.h - ZOLT and TOVIK run as the user a test chooses (through setpriv(1) when the test is
// root) and in the background, so that the test can act while they run: hold ZOLT at a key it
// takes, put something in a folder meanwhile, kill the run at a chosen moment.
//
// A headless ZOLT writes its screen text NNNN.txt when it takes key NNNN (headless_run.h).  When
// that name is a FIFO, the run waits in its open of it until the test reads it: whatever the
// test does before it reads happens after the keys before NNNN and before key NNNN is handled.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// What runs a program as user uid with the group of the same number, and the one further group
// given (none for -1): setpriv's words, or none when uid is the test's own user.
inline std::vector<std::string> as_user(uid_t uid, gid_t extra = gid_t(-1)) {
    if (uid == geteuid()) return {};
    return {
        "setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
        extra == gid_t(-1) ? std::string("--clear-groups") : "--groups=" + std::to_string(extra)};
}

// This process's environment without the AVIO_* settings and those given, and the given ones
// after it (a program reads the first of two entries of one name).
inline std::vector<std::string> environment_with(const std::vector<std::string>& own) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string s = *e;
        bool given = false;
        for (const std::string& o : own)
            given = given || s.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
        if (s.rfind("AVIO_", 0) != 0 && !given) env.push_back(s);
    }
    env.insert(env.end(), own.begin(), own.end());
    return env;
}

// A program started in the background, standard input from /dev/null, its output and errors
// to files.  Killed and reaped when it goes out of scope, so that a failing test leaves nothing
// running.
class Running {
public:
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        if (pid_ > 0 && !ended()) {
            ::kill(pid_, SIGKILL);
            wait(0);
        }
    }

    // Starts argv[0] (found on PATH) in the folder cwd.  False when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
               const std::vector<std::string>& env, const std::string& out_path,
               const std::string& err_path) {
        std::vector<std::string> a = argv, e = env;
        std::vector<char*> args, envp;
        for (std::string& s : a) args.push_back(s.data());
        args.push_back(nullptr);
        for (std::string& s : e) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::fflush(nullptr);
        bool ok = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!ok) pid_ = -1;
        return ok;
    }
    // Whether the program has ended; reaped then, its status in status().
    bool ended() {
        if (done_ || pid_ <= 0) return true;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
        take(st);
        return true;
    }
    // Waits for the end, killing the program once it has run seconds more (0: never), and
    // returns its exit status, 128 + the signal when it was killed.
    int wait(int seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (seconds > 0 && !ended()) {
            if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!done_ && pid_ > 0) {
            int st = 0;
            waitpid(pid_, &st, 0);
            take(st);
        }
        return status_;
    }
    // Kills it seconds from now (at once when it has ended by then), and waits for its end.
    int kill_after(double seconds) {
        struct timespec t;
        t.tv_sec = time_t(seconds);
        t.tv_nsec = long((seconds - double(t.tv_sec)) * 1e9);
        while (nanosleep(&t, &t) != 0) {
        }
        if (!ended()) ::kill(pid_, SIGKILL);
        return wait(0);
    }
    int status() const { return status_; }

private:
    void take(int st) {
        done_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
};

// Reads the screen text that a held run (above) writes to the FIFO fifo, once it comes: whole
// when the run has closed it.  False when the run ended first or seconds passed.
inline bool take_held_text(const std::filesystem::path& fifo, Running& run, std::string* text,
                           int seconds = 60) {
    text->clear();
    // Open without waiting: the run may end before it opens its end.  Until it does, a read
    // sees no writer (0); once it writes, the text comes, and 0 again once it has closed it.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool whole = false, last = false;
    char buf[8192];
    while (!whole && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text->append(buf, size_t(n));
            continue;
        }
        whole = n == 0 && !text->empty();
        if (whole || last) break;
        last = run.ended();  // what it wrote before its end is read once more
        if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    return whole;
}
