// child_process.h - programs run by the end-to-end tests: found on PATH, given an environment
// of their own, stopped and reaped when the test ends; and a virtual X server (Xvfb) for the
// tests of the window.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The full path of a program found on PATH, or empty.
inline std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        std::string p = (d.empty() ? "." : d) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// The environment of this process without the settings that would steer a child's display or
// sanitizers elsewhere, then the given ones.
inline std::vector<std::string> child_env(const std::vector<std::string>& own) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string s = *e;
        if (s.rfind("AVIO_", 0) == 0 || s.rfind("DISPLAY=", 0) == 0 ||
            s.rfind("WAYLAND_DISPLAY=", 0) == 0 || s.rfind("LSAN_OPTIONS=", 0) == 0 ||
            s.rfind("SDL_", 0) == 0)
            continue;
        // A setting given is given once: a program reads the first of two entries of one name.
        bool given = false;
        for (const std::string& o : own)
            given = given || s.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
        if (!given) env.push_back(s);
    }
    env.insert(env.end(), own.begin(), own.end());
    return env;
}

// A child process: standard input from /dev/null, output and errors to files.  Stopped and
// reaped when it goes out of scope, so that a failing test leaves nothing running.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::filesystem::path& cwd, const std::filesystem::path& out,
               const std::filesystem::path& err) {
        std::vector<std::string> a = args, e = env;
        std::vector<char*> argv, envp;
        for (std::string& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : e) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        status_ = -1;
        return rc == 0;
    }

    // The exit status (128 + the signal when killed) once it has ended within the time; -1 when
    // it is still running.
    int wait_for(std::chrono::milliseconds within) {
        auto until = std::chrono::steady_clock::now() + within;
        while (pid_ > 0) {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                pid_ = -1;
                break;
            }
            if (r < 0 || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    // Asks it to end, then forces it.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait_for(std::chrono::seconds(5)) < 0 && pid_ > 0) {
            kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
            pid_ = -1;
        }
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Starts Xvfb in server, which picks a free display number itself and tells it on a pipe, with
// the extra arguments (a screen size, a framebuffer folder), its output and errors to files in
// logs.  The display, ":N"; empty with the reason in why when it did not start within the time.
inline std::string start_xvfb(Child& server, const std::vector<std::string>& extra,
                              const std::filesystem::path& logs, std::chrono::milliseconds within,
                              std::string* why) {
    std::string program = find_program("Xvfb");
    if (program.empty()) {
        *why = "Xvfb is not installed";
        return "";
    }
    int fds[2];
    if (pipe2(fds, 0) != 0) {
        *why = "no pipe";
        return "";
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {program,     "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp",        "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    bool started = server.start(args, child_env({}), logs, logs / "xvfb.out", logs / "xvfb.err");
    close(fds[1]);
    std::string number;
    auto until = std::chrono::steady_clock::now() + within;
    while (started && number.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (!started || number.find('\n') == std::string::npos) {
        std::ifstream err(logs / "xvfb.err");
        *why = "Xvfb did not start: " + std::string(std::istreambuf_iterator<char>(err), {});
        return "";
    }
    return ":" + number.substr(0, number.find('\n'));
}
