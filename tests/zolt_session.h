// zolt_session.h - ZOLT (the program ZOLT_EXE names) run headless in a fresh folder, as a person
// uses it: files put in and taken out, the screen after each key, the status line's fields read
// where ZOLT.h says they begin, and the keys that leave.
//
// Every run starts with the intro screen, which takes one key of its own: run() puts that key in
// front of the script.  A screen text is written each time the program asks for a key, showing
// the screen before that key is handled, so the screen after the n-th edit key is text n + 1.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZOLT.h"
#include "headless_run.h"
#include "screen_text.h"
#include "temp_folder.h"

// ESC twice leaves; F2 first saves.
inline const std::string LEAVE = "ESC\nESC\n";
inline const std::string SAVE_AND_LEAVE = "F2\n" + LEAVE;

// The status line's "line:column" field, without the blanks at its end.
inline std::string position(const ScreenText& st) {
    return trimmed(field(st, STATUS_POSITION, STATUS_MODE - STATUS_POSITION));
}

// Two files' bytes equal, else their sizes and where they first differ, in hex around that place:
// a saved document is too long to show whole.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    auto hex = [](const std::string& s) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : s) {
            if (!out.empty()) out += ' ';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    size_t from = at < 16 ? 0 : at - 16;
    return ::testing::AssertionFailure()
           << got.size() << " bytes, " << want.size() << " wanted; first difference at byte " << at
           << "\n   got: " << hex(got.substr(from, 48))
           << "\n  want: " << hex(want.substr(from, 48));
}

class ZoltSession : public TempDir {
protected:
    // Any key closes the intro screen; F10 means nothing to the editor.
    static constexpr const char* INTRO_KEY = "F10\n";

    HeadlessRun run(const std::string& edit_keys, std::vector<std::string> args = {}) {
        return run_headless(ZOLT_EXE, dir, INTRO_KEY + edit_keys, std::move(args));
    }
    void put(const std::string& name, const std::string& bytes) { write_whole(dir / name, bytes); }
    std::string get(const std::string& name) { return read_whole(dir / name); }
    // The files in the folder but those of the runs themselves.
    std::set<std::string> files() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n != "keys.txt" && n != "stderr.txt" && n != "shots" && n != "text")
                names.insert(n);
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
