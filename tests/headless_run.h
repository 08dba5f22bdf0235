// headless_run.h - running an AVIO program as a person would, headless: a key script in, the
// exit status, standard error, and the pictures and screen texts of every key out.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct HeadlessRun {
    int status = -1;                            // exit status; 128 + signal when killed
    std::string err;                            // what it wrote to standard error
    std::vector<std::filesystem::path> shots;   // NNNN.png, in order
    std::vector<std::string> texts;             // the contents of NNNN.txt, in order
};

inline std::string read_whole(const std::filesystem::path& p) {
    std::stringstream ss;
    ss << std::ifstream(p, std::ios::binary).rdbuf();
    return ss.str();
}

// Runs exe with args in dir, the keys as its key script; pictures go to dir/shots, screen texts
// to dir/text (both emptied first).  Settings of the calling environment named AVIO_* are not
// passed on.
inline HeadlessRun run_headless(const std::filesystem::path& exe, const std::filesystem::path& dir,
                                const std::string& keys, std::vector<std::string> args = {}) {
    namespace fs = std::filesystem;
    fs::remove_all(dir / "shots");
    fs::remove_all(dir / "text");
    std::ofstream(dir / "keys.txt") << keys;
    std::vector<std::string> env = {"AVIO_DISPLAY=headless", "AVIO_KEYS=" + (dir / "keys.txt").string(),
                                    "AVIO_SHOTS=" + (dir / "shots").string(),
                                    "AVIO_TEXT=" + (dir / "text").string()};
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("AVIO_", 0) != 0) env.push_back(*e);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = exe.string();
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string err_path = (dir / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    HeadlessRun result;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.err = read_whole(err_path);
    if (fs::exists(dir / "shots"))
        for (const auto& e : fs::directory_iterator(dir / "shots")) result.shots.push_back(e.path());
    std::sort(result.shots.begin(), result.shots.end());
    std::vector<fs::path> texts;
    if (fs::exists(dir / "text"))
        for (const auto& e : fs::directory_iterator(dir / "text")) texts.push_back(e.path());
    std::sort(texts.begin(), texts.end());
    for (const fs::path& t : texts) result.texts.push_back(read_whole(t));
    return result;
}

// A fresh temporary folder for each test, removed afterwards.
class TempDir : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/avio_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// UTF-8 of a code point, and of a string of them.
inline std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}
inline std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) out += utf8(c);
    return out;
}

// The keys a key script holds: a line a key, typed text a key a character.
inline size_t key_count(const std::string& script) {
    size_t n = 0;
    for (size_t i = 0; i < script.size(); i++) {
        if (script[i] == '"') {  // typed text: one key a character
            size_t end = script.find('"', i + 1);
            n += end - i - 1;
            i = script.find('\n', end);
        } else if (script[i] != '\n') {
            n++;
            i = script.find('\n', i);
        }
        if (i == std::string::npos) break;
    }
    return n;
}

// A screen text (AVIO_TEXT) split up: the characters of each of its 25 text rows and status line
// by cell, a kana or kanji in the cell of its left half (its right half holds U+0000), and the
// 26 lines of inverse-video marks.
struct ScreenText {
    std::vector<std::u32string> cells;  // 26 rows of 80 code points
    std::vector<std::string> marks;     // 26 lines of 80 '#' or '.'
    // The cells from column on, count of them, with right halves left out.
    std::u32string at(int row, int column, int count) const {
        std::u32string s;
        for (int c = column; c < column + count && c < 80; c++)
            if (cells[size_t(row)][size_t(c)]) s += cells[size_t(row)][size_t(c)];
        return s;
    }
};

inline ScreenText split_screen_text(const std::string& text) {
    ScreenText st;
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size() && i < 26; i++) {
        std::u32string row;
        const std::string& l = lines[i];
        for (size_t k = 0; k < l.size();) {
            unsigned char b = static_cast<unsigned char>(l[k]);
            int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t cp = n == 1 ? b : b & (0x3F >> (n - 1));
            for (int j = 1; j < n && k + size_t(j) < l.size(); j++) cp = cp << 6 | (static_cast<unsigned char>(l[k + size_t(j)]) & 0x3F);
            k += size_t(n);
            row += cp;
            if (cp >= 0x3000) row += U'\0';  // kana and kanji take two cells
        }
        st.cells.push_back(row);
    }
    for (size_t i = 26; i < lines.size(); i++) st.marks.push_back(lines[i]);
    return st;
}

// ZOLT run headless in a fresh folder: files put in and taken out, the screens after each key.
// Every run starts with the intro screen, which takes one key of its own: run() puts that key in
// front of the script.  A screen text is written each time the program asks for a key, showing
// the screen before that key is handled, so the screen after the n-th edit key is text n + 1.
#ifdef ZOLT_EXE
class ZoltSession : public TempDir {
protected:
    // Any key closes the intro screen; F10 means nothing to the editor.
    static constexpr const char* INTRO_KEY = "F10\n";

    HeadlessRun run(const std::string& edit_keys, std::vector<std::string> args = {}) {
        return run_headless(ZOLT_EXE, dir, INTRO_KEY + edit_keys, std::move(args));
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) { return read_whole(dir / name); }
    // The files in the folder but those of the runs themselves.
    std::set<std::string> files() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n != "keys.txt" && n != "stderr.txt" && n != "shots" && n != "text") names.insert(n);
        }
        return names;
    }
    // The screen after n edit keys.
    static ScreenText after(const HeadlessRun& r, size_t n) {
        if (n + 1 >= r.texts.size()) {
            ADD_FAILURE() << "no screen after " << n << " edit keys: " << r.texts.size()
                          << " screens; " << r.err;
            return split_screen_text(std::string(26, '\n'));
        }
        return split_screen_text(r.texts[n + 1]);
    }
};
#endif
