// zolt_lines.h - documents as lines of text for the tests that run ZOLT headless and read what it
// saved: a JIS file made of lines, a saved JIS file decoded into lines, their comparison, and a
// session that edits such a document and gives back what was saved.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "avio_tables.h"
#include "screen_text.h"
#include "zolt_session.h"

using Lines = std::vector<std::string>;  // a document, or a part of it, a line a string

inline std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A JIS file of the lines (UTF-8): ASCII as itself, every other character as its JIS X 0208 code
// in two-byte mode, lines ended by CR LF.
inline std::string file_of(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines) {
        bool two = false;
        for (char32_t c : code_points(l)) {
            if (c < 0x80) {
                if (two) s += "\x1B(J";
                two = false;
                s += char(c);
                continue;
            }
            if (!two) s += "\x1B$@";
            two = true;
            uint16_t jis = avio_code_jis(avio_uc_code(uint32_t(c)));
            EXPECT_NE(jis, AVIO_NO_CODE)
                << "no character of the set: U+" << std::hex << uint32_t(c);
            s += char(jis >> 8);
            s += char(jis & 0xFF);
        }
        if (two) s += "\x1B(J";
        s += "\r\n";
    }
    return s;
}

// A saved JIS file decoded into its lines, each without the blanks at its end.
inline Lines decoded(const std::string& bytes) {
    Lines lines;
    std::u32string line;
    bool two = false;
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B &&
            (bytes.compare(i, 3, "\x1B$@") == 0 || bytes.compare(i, 3, "\x1B$B") == 0)) {
            two = true;
            i += 2;
        } else if (b == 0x1B &&
                   (bytes.compare(i, 3, "\x1B(J") == 0 || bytes.compare(i, 3, "\x1B(B") == 0)) {
            two = false;
            i += 2;
        } else if (b == '\r') {
            lines.push_back(trimmed(utf8(line)));
            line.clear();
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
        } else if (two && i + 1 < bytes.size()) {
            uint16_t code =
                avio_jis_code(uint16_t(b << 8 | static_cast<unsigned char>(bytes[++i])));
            line += code == AVIO_NO_CODE ? U'?' : char32_t(avio_code_uc(code));
        } else {
            line += char32_t(b);
        }
    }
    if (!line.empty()) lines.push_back(trimmed(utf8(line)));
    return lines;
}

// Two documents equal, else their sizes and the first line where they differ.
inline ::testing::AssertionResult same_lines(const Lines& got, const Lines& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    auto line = [](const Lines& v, size_t i) { return i < v.size() ? '"' + v[i] + '"' : "(none)"; };
    return ::testing::AssertionFailure()
           << got.size() << " lines, " << want.size() << " wanted; first difference in line "
           << at + 1 << "\n   got: " << line(got, at) << "\n  want: " << line(want, at);
}

class ZoltLines : public ZoltSession {
protected:
    // Runs the keys on F.TXT holding lines, then saves and leaves.  *shown receives the screen
    // after the keys; the result is the saved document.
    Lines edited(const Lines& lines, const std::string& edit_keys, ScreenText* shown) {
        put("F.TXT", file_of(lines));
        HeadlessRun r = run(edit_keys + SAVE_AND_LEAVE, {"F.TXT"});
        EXPECT_EQ(r.status, 0) << r.err;
        size_t n = key_count(edit_keys);
        *shown = after(r, n);
        EXPECT_EQ(field(after(r, n + 1), STATUS_SAVED, 4), "SAVE");
        return decoded(get("F.TXT"));
    }
};
