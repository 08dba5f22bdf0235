// screen_text.h - a program's screen as the tests read it: the headless front end's screen texts
// (AVIO_TEXT) split into the cells of the 25 text rows and the status line and the inverse-video
// marks, text rows and status fields as strings, the cursor's place, and UTF-8 both ways, since
// the screen texts are UTF-8 and the tests write their expectations so.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "utf8.h"

// ---- UTF-8 -------------------------------------------------------------------------------------

// UTF-8 of a code point, and of a string of them.
inline std::string utf8(char32_t c) {
    std::string out;
    utf8_append(&out, uint32_t(c));
    return out;
}
inline std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) utf8_append(&out, uint32_t(c));
    return out;
}

// The code point of the UTF-8 sequence at s[*i], *i moved past it (i < s.size()); a sequence the
// end cuts short gives what its bytes hold.
inline char32_t next_code_point(const std::string& s, size_t* i) {
    unsigned char b = static_cast<unsigned char>(s[*i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int j = 1; j < n && *i + size_t(j) < s.size(); j++)
        cp = cp << 6 | (static_cast<unsigned char>(s[*i + size_t(j)]) & 0x3F);
    *i += size_t(n);
    return cp;
}

// The code points of UTF-8 text.
inline std::u32string code_points(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) out += next_code_point(s, &i);
    return out;
}

// ---- text --------------------------------------------------------------------------------------

// The lines of text, each without its line end.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    return lines;
}

// s without the blanks at its end.
inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ---- screen texts ------------------------------------------------------------------------------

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
    std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i < lines.size() && i < 26; i++) {
        std::u32string row;
        for (char32_t cp : code_points(lines[i])) {
            row += cp;
            if (cp >= 0x3000) row += U'\0';  // kana and kanji take two cells
        }
        st.cells.push_back(row);
    }
    for (size_t i = 26; i < lines.size(); i++) st.marks.push_back(lines[i]);
    return st;
}

// Text row r as shown, without the blanks at its end.
inline std::string row(const ScreenText& st, int r) { return trimmed(utf8(st.at(r, 0, 80))); }
// Text row r from the column on, without the blanks at its end.
inline std::string rest(const ScreenText& st, int r, int column) {
    return trimmed(utf8(st.at(r, column, 80 - column)));
}
// The status line's places column .. column + n - 1, blanks and all.
inline std::string field(const ScreenText& st, int column, int n) {
    return utf8(st.at(25, column, n));
}
// The whole status line, blanks and all.
inline std::string status_line(const ScreenText& st) { return field(st, 0, 80); }

// The cursor's place: the first cell of the text rows drawn in inverse video, as {row, column};
// {-1, -1} if none is.
inline std::pair<int, int> cursor(const ScreenText& st) {
    for (size_t r = 0; r < 25 && r < st.marks.size(); r++) {
        size_t at = st.marks[r].find('#');
        if (at != std::string::npos) return {int(r), int(at)};
    }
    return {-1, -1};
}
// The screen column of the cursor in text row r: its first cell drawn in inverse video; -1 if
// none is.
inline int cursor_column(const ScreenText& st, int r) {
    size_t at = st.marks.size() > size_t(r) ? st.marks[size_t(r)].find('#') : std::string::npos;
    return at == std::string::npos ? -1 : int(at);
}
