// ZOLT on the files people have: UTF-8 (with or without a byte-order mark), EUC-JP, Shift_JIS and
// 7-bit ISO-2022-JP, with CR LF or LF lines, run headless.  Each loads as the text it holds, the
// status line names its encoding and line ends, and a save writes it back as it came: unedited,
// byte for byte.  The encoded files are made with the C library's iconv, which knows nothing of
// ZOLT's tables.  What the guess decides for files that could be more than one encoding, what is
// LOSS, and the command line's options.
#include <iconv.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avio_tables.h"
#include "iconv_text.h"
#include "zolt_session.h"

namespace {

const std::string F4 = "F4\n";

// LF line ends as CR LF.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

class ZoltEncodings : public ZoltSession {
protected:
    // The status line's encoding field: the words between the markers' field and MOD.
    static std::string encoding_field(const ScreenText& st) {
        std::string f = trimmed(field(st, STATUS_MARKERS, STATUS_CHANGED - STATUS_MARKERS));
        return f.substr(std::min(f.size(), f.find_first_not_of(' ')));
    }
    // A line as the screen shows it: the ideographic space is two blanks of the 8 x 16 font.
    static std::string shown(std::string line) {
        for (size_t at; (at = line.find("\u3000")) != std::string::npos;) line.replace(at, 3, "  ");
        return line;
    }
    static std::string loss_field(const ScreenText& st) {
        return trimmed(field(st, STATUS_LOSS, 4));
    }
    static std::string saved_field(const ScreenText& st) {
        return trimmed(field(st, STATUS_SAVED, 6));
    }
};

const std::string TEXT = "日本語のテキスト、漢字とかな。\nSecond line: ASCII!\n"
                         "（全角）「括弧」　ideographic space ＡＢＣ〜\n\nlast\n";

// Every kind loads as its text, says what it is, and an unedited save writes the same bytes.
TEST_F(ZoltEncodings, EachKindLoadsAsItsTextAndSavesAsItCame) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* field;
        std::string text;  // the document's lines, LF after each
    };
    const Case cases[] = {
        {"UTF-8, LF", TEXT, "UTF-8 LF", TEXT},
        {"UTF-8, CR LF", with_crlf(TEXT), "UTF-8 CRLF", TEXT},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + TEXT, "UTF-8 LF", TEXT},
        {"EUC-JP, LF", encoded(TEXT, "EUC-JP"), "EUC-JP LF", TEXT},
        {"EUC-JP, CR LF", encoded(with_crlf(TEXT), "EUC-JP"), "EUC-JP CRLF", TEXT},
        {"Shift_JIS, LF", encoded(TEXT, "SHIFT_JIS"), "SJIS LF", TEXT},
        {"Shift_JIS, CR LF", encoded(with_crlf(TEXT), "SHIFT_JIS"), "SJIS CRLF", TEXT},
        {"ISO-2022-JP, LF", encoded(TEXT, "ISO-2022-JP"), "JIS LF", TEXT},
        {"ASCII, LF", "plain\nascii  text\n", "JIS LF", "plain\nascii  text\n"},
        {"UTF-8 without a last line end", "最後の行\n終わり", "UTF-8 LF", "最後の行\n終わり\n"},
        {"code page 932's ～ for 〜, and its －", "波～線－\n", "UTF-8 LF", "波〜線−\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty()) << "iconv made no file";
        put("F.TXT", c.bytes);
        HeadlessRun r = run(keys("F2") + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        const ScreenText st = after(r, 0);
        EXPECT_EQ(encoding_field(st), c.field) << status_line(st);
        EXPECT_EQ(loss_field(st), "");
        const std::vector<std::string> lines = lines_of(c.text);
        for (size_t k = 0; k < lines.size(); k++) EXPECT_EQ(row(st, int(k)), shown(lines[k])) << k;
        EXPECT_EQ(row(st, int(lines.size())), "") << "no line more";
        EXPECT_TRUE(same_bytes(get("F.TXT"), c.bytes)) << "saved as it came";
        EXPECT_EQ(saved_field(after(r, 1)), "SAVE");
        EXPECT_EQ(files(), (std::set<std::string>{"F.TXT"})) << "no backup: nothing was lost";
    }
}

// Edited, saved and loaded again, every kind keeps what was typed, in its own encoding.
TEST_F(ZoltEncodings, AnEditedDocumentIsSavedInItsOwnEncodingAndLoadsBack) {
    const std::string text = "かな\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string saved;  // after "ka KANA" typed at the start and a line break
    };
    const std::string after_text = "か\nかな\n";
    const Case cases[] = {
        {"UTF-8", text, after_text},
        {"EUC-JP", encoded(text, "EUC-JP"), encoded(after_text, "EUC-JP")},
        {"Shift_JIS, CR LF", encoded(with_crlf(text), "SHIFT_JIS"),
         encoded(with_crlf(after_text), "SHIFT_JIS")},
        {"ISO-2022-JP", encoded(text, "ISO-2022-JP"), encoded(after_text, "ISO-2022-JP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("F.TXT", c.bytes);
        HeadlessRun r = run(
            typed("ka KANA") + F4 + keys("Right") + keys("Enter") + keys("F2") + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(same_bytes(get("F.TXT"), c.saved));
        r = run(LEAVE, {"F.TXT"});
        EXPECT_EQ(row(after(r, 0), 0), "か");
        EXPECT_EQ(row(after(r, 0), 1), "かな");
    }
}

// Files that could be read more than one way are read as what they most likely are, decided on
// the whole file; a file of ASCII with CR LF is the JIS format, as ever.
TEST_F(ZoltEncodings, TheGuessReadsAmbiguousFilesAsWhatTheyAre) {
    // ああ is E3 81 82 E3 81 82 in UTF-8: three Shift_JIS kanji as well.
    // Half-width katakana in Shift_JIS are single bytes of A1h..DFh, two of which are an EUC-JP
    // kanji: the first line is both; the rest is Shift_JIS only.
    const std::string sjis_euc_first_line =
        encoded("ｱｲｳｴ\nひらがなと漢字の文です。\n", "SHIFT_JIS");
    struct Case {
        const char* what;
        std::string bytes;
        const char* field;  // "" for the JIS format
        const char* row0;
    };
    const Case cases[] = {
        {"ASCII with CR LF", "abc\r\n", "", "abc"},
        {"ASCII with LF", "abc\n", "JIS LF", "abc"},
        {"an empty file", "", "", ""},
        {"UTF-8 whose bytes are also Shift_JIS", "ああ\n", "UTF-8 LF", "ああ"},
        {"Shift_JIS whose first line is also EUC-JP", sjis_euc_first_line, "SJIS LF", ""},
        {"EUC-JP of kana, also Shift_JIS", encoded("ひらがなとカタカナ\n", "EUC-JP"), "EUC-JP LF",
         "ひらがなとカタカナ"},
        {"Shift_JIS of kana, also EUC-JP", encoded("ひらがなのぶん\n", "SHIFT_JIS"), "SJIS LF",
         "ひらがなのぶん"},
        // Second-level kanji alone, as in a list of names or a listing of a reading's kanji.
        {"EUC-JP of uncommon kanji", encoded("齟齬鰻丼\n", "EUC-JP"), "EUC-JP LF", "齟齬鰻丼"},
        {"Shift_JIS of uncommon kanji", encoded("齟齬鰻丼\n", "SHIFT_JIS"), "SJIS LF", "齟齬鰻丼"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("F.TXT", c.bytes);
        HeadlessRun r = run(LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(encoding_field(after(r, 0)), c.field) << status_line(after(r, 0));
        if (*c.row0) {
            EXPECT_EQ(row(after(r, 0), 0), c.row0);
        }
    }
}

// What a document cannot hold, or cannot write back as it came, is LOSS, and the first save keeps
// the file as its backup.
TEST_F(ZoltEncodings, WhatCannotComeBackIsLossAndTheFileIsKept) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* row0;  // the first line as loaded
    };
    const Case cases[] = {
        {"a stray byte in UTF-8",
         "ab\xFF"
         "cd 漢字です\n",
         "ab cd 漢字です"},
        {"a sequence cut short",
         "ab\xE6\xBC"
         "cd 漢字です\n",
         "ab cd 漢字です"},
        {"an overlong form",
         "a\xC0\xAF"
         "b 漢字です\n",
         "a  b 漢字です"},
        {"a character outside JIS X 0208", "é and 😀\n", "  and"},
        {"half-width katakana in Shift_JIS",
         "\xB1\xB2 " + encoded("漢字のテキストです\n", "SHIFT_JIS"), "   漢字のテキストです"},
        {"lines that end in two ways", "一\r\n二\n三\r\n", "一"},
        {"both forms of one character", "〜 and ～\n", "〜 and 〜"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "F.BAK");
        put("F.TXT", c.bytes);
        HeadlessRun r = run(keys("F2") + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(loss_field(after(r, 0)), "LOSS");
        EXPECT_EQ(row(after(r, 0), 0), c.row0);
        EXPECT_EQ(get("F.BAK"), c.bytes) << "the file as it was, kept before the save";
    }
}

// A UTF-8 file of every character of JIS X 0208, 40 to a line, with ASCII between them, loads
// without LOSS and saves byte for byte.
TEST_F(ZoltEncodings, EveryCharacterOfTheSetRoundTripsInUtf8) {
    std::string text;
    int on_line = 0;
    for (uint16_t code = 0; code < AVIO_CODE_END; code++) {
        uint32_t u = avio_code_uc(code);
        if (!u) continue;
        text += utf8(char32_t(u));
        if (++on_line % 10 == 0) text += " (ten)";
        if (on_line == 40) {
            text += "\n";
            on_line = 0;
        }
    }
    text += "\n";
    ASSERT_LT(std::count(text.begin(), text.end(), '\n'), 540);
    put("F.TXT", text);
    HeadlessRun r = run(keys("F2") + LEAVE, {"F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(loss_field(after(r, 0)), "");
    EXPECT_TRUE(same_bytes(get("F.TXT"), text));
}

// --encoding reads a file as it says, --line-end gives a new document its line ends, and a name
// that is neither is an error before anything is shown.
TEST_F(ZoltEncodings, TheOptionsOverrideTheGuessAndNameTheNewDocumentsLineEnds) {
    // EUC-JP bytes read as Shift_JIS where asked.
    const std::string euc = encoded("かな\n", "EUC-JP");
    put("F.TXT", euc);
    HeadlessRun r = run(LEAVE, {"--encoding=shift_jis", "F.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(encoding_field(after(r, 0)), "SJIS LF");

    struct Case {
        std::vector<std::string> args;
        std::string saved;  // "x" typed and saved into the new document N.TXT
    };
    const Case cases[] = {
        {{"N.TXT"}, "x \r\n"},
        {{"--line-end=lf", "N.TXT"}, "x\n"},
        {{"--encoding=utf-8", "N.TXT"}, "x\n"},
        {{"--encoding=UTF-8", "--line-end=crlf", "N.TXT"}, "x\r\n"},
        {{"--", "N.TXT"}, "x \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::filesystem::remove(dir / "N.TXT");
        r = run(typed("x") + keys("F2") + LEAVE, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(get("N.TXT"), c.saved);
    }
    for (const char* bad : {"--encoding=latin1", "--line-end=cr"}) {
        r = run(LEAVE, {bad, "F.TXT"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_TRUE(r.texts.empty()) << "nothing shown";
    }
}

}  // namespace
