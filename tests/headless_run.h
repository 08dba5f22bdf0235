// headless_run.h - running an AVIO program as a person would, headless: a key script in, the
// exit status, standard error, and the pictures and screen texts of every key out; key scripts
// built and counted; and what a shell command prints.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

extern char** environ;

struct HeadlessRun {
    int status = -1;                           // exit status; 128 + signal when killed
    std::string err;                           // what it wrote to standard error
    std::vector<std::filesystem::path> shots;  // NNNN.png, in order
    std::vector<std::string> texts;            // the contents of NNNN.txt, in order
};

// Runs program with args in the folder dir and the environment envp (null-terminated), what it
// writes to file descriptor fd (1 or 2) going to the file at out_path.  Returns its exit status,
// 128 + the signal when it was killed, -1 when it could not be started.  With seconds > 0 a
// program still running after that long is killed (status 128 + SIGKILL), so that a program that
// hangs fails its test rather than holding it.
inline int run_program(const std::string& program, std::vector<std::string> args,
                       const std::filesystem::path& dir, char* const envp[], int fd,
                       const std::string& out_path, int seconds = 0) {
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, fd, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    int status = -1;
    pid_t pid;
    if (posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), envp) == 0) {
        int st = 0;
        for (int waited_ms = 0; seconds > 0 && waitpid(pid, &st, WNOHANG) == 0; waited_ms += 5) {
            if (waited_ms >= seconds * 1000) kill(pid, SIGKILL);
            usleep(5000);
        }
        if (seconds <= 0) waitpid(pid, &st, 0);
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// The environment of a headless run in dir with the key script at keys_path: pictures to
// dir/shots, screen texts to dir/text, the extra settings before all others.  Settings of the
// calling environment named AVIO_* are not passed on.
inline std::vector<std::string> headless_environment(const std::filesystem::path& dir,
                                                     const std::string& keys_path,
                                                     const std::vector<std::string>& extra = {}) {
    // The extra settings first: a program reads the first entry of a name.
    std::vector<std::string> env = extra;
    env.insert(env.end(),
               {"AVIO_DISPLAY=headless", "AVIO_KEYS=" + keys_path,
                "AVIO_SHOTS=" + (dir / "shots").string(), "AVIO_TEXT=" + (dir / "text").string()});
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("AVIO_", 0) != 0) env.push_back(*e);
    return env;
}

// Runs exe with args in dir, the keys as its key script (written to dir/keys.txt), or the file at
// keys_path when that is given; pictures go to dir/shots, screen texts to dir/text (both emptied
// first).  With seconds > 0 a run that takes longer is killed, as run_program says.
inline HeadlessRun run_headless(const std::filesystem::path& exe, const std::filesystem::path& dir,
                                const std::string& keys, std::vector<std::string> args = {},
                                int seconds = 0, const std::string& keys_path = "",
                                const std::vector<std::string>& extra_env = {}) {
    namespace fs = std::filesystem;
    fs::remove_all(dir / "shots");
    fs::remove_all(dir / "text");
    if (keys_path.empty()) write_whole(dir / "keys.txt", keys);
    std::vector<std::string> env = headless_environment(
        dir, keys_path.empty() ? (dir / "keys.txt").string() : keys_path, extra_env);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    HeadlessRun result;
    std::string err_path = (dir / "stderr.txt").string();
    result.status =
        run_program(exe.string(), std::move(args), dir, envp.data(), 2, err_path, seconds);
    result.err = read_whole(err_path);
    if (fs::exists(dir / "shots"))
        for (const auto& e : fs::directory_iterator(dir / "shots"))
            result.shots.push_back(e.path());
    std::sort(result.shots.begin(), result.shots.end());
    std::vector<fs::path> texts;
    if (fs::exists(dir / "text"))
        for (const auto& e : fs::directory_iterator(dir / "text")) texts.push_back(e.path());
    std::sort(texts.begin(), texts.end());
    for (const fs::path& t : texts) result.texts.push_back(read_whole(t));
    return result;
}

// What a shell command prints on standard output.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The keys a key script holds: a line a key; typed text a key for each ASCII character and one
// for each run of characters beyond ASCII (a text); a paste one key.
inline size_t key_count(const std::string& script) {
    size_t n = 0;
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        size_t from = script.find_first_not_of(" \t\r", at);
        if (from < end && script[from] == '"') {
            size_t last = script.rfind('"', end - 1);
            for (size_t i = from + 1; i < last; i++) {
                unsigned char c = static_cast<unsigned char>(script[i]);
                if (c < 0x80 || static_cast<unsigned char>(script[i - 1]) < 0x80 || i == from + 1)
                    n++;
            }
        } else if (from < end && script[from] != '#') {
            n++;
        }
        at = end + 1;
    }
    return n;
}

// A key script pressing the key named n times, one a line.
inline std::string keys(const std::string& name, int n = 1) {
    std::string s;
    for (int i = 0; i < n; i++) s += name + "\n";
    return s;
}
// A key script typing text, one key a character.
inline std::string typed(const std::string& text) { return "\"" + text + "\"\n"; }

// The key script of steps run one after another (each step's keys in its member keys), and in
// *ends how many keys have been pressed once each step is done.
template <class Steps>
std::string script_of_steps(const Steps& steps, std::vector<size_t>* ends) {
    std::string script;
    for (const auto& s : steps) {
        script += s.keys;
        ends->push_back(key_count(script));
    }
    return script;
}
