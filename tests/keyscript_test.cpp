// keyscript_test.cpp - the key script format: names, raw values, quoted text (ASCII keys and the
// texts of characters beyond it), pastes, layout of lines, and the message of every kind of fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyboard.h"
#include "keyscript.h"
#include "pc.h"

namespace {

using namespace std::string_literals;

std::vector<uint16_t> parse_ok(const std::string& text,
                               std::vector<std::string>* texts_out = nullptr) {
    std::vector<uint16_t> keys;
    std::vector<std::string> texts;
    std::string error;
    EXPECT_TRUE(keyscript_parse(text.data(), text.size(), &keys, &texts, &error)) << error;
    if (texts_out)
        *texts_out = texts;
    else
        EXPECT_TRUE(texts.empty());
    return keys;
}

TEST(Keyscript, NamedKeysInAnyCase) {
    struct Case {
        const char* line;
        uint16_t key;
    };
    // clang-format off
    const Case cases[] = {
        {"ESC", 0x011B},   {"esc", 0x011B},       {"Esc", 0x011B},   {"Enter", 0x1C0D},
        {"ENTER", 0x1C0D}, {"backspace", 0x0E08}, {"BackSpace", 0x0E08}, {"tAB", 0x0F09},
        {"up", 0x4800},    {"DOWN", 0x5000},      {"Left", 0x4B00},  {"rIGHT", 0x4D00},
        {"home", 0x4700},  {"END", 0x4F00},       {"pgup", 0x4900},  {"PGDN", 0x5100},
        {"ins", 0x5200},   {"DEL", 0x5300},       {"f1", 0x3B00},    {"F2", 0x3C00},
        {"f3", 0x3D00},    {"F4", 0x3E00},        {"f5", 0x3F00},    {"F6", 0x4000},
        {"f7", 0x4100},    {"F8", 0x4200},        {"f9", 0x4300},    {"F10", 0x4400},
        {"f10", 0x4400},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_ok(c.line), std::vector<uint16_t>{c.key});
    }
}

TEST(Keyscript, RawValues) {
    struct Case {
        const char* line;
        uint16_t key;
    };
    // clang-format off
    const Case cases[] = {
        {"0x1", 0x0001},    {"0X1c0d", 0x1C0D}, {"0xabcd", 0xABCD}, {"0xFFFF", 0xFFFF},
        {"0xFFFD", 0xFFFD},
        {"0x00ff", 0x00FF}, {"0x4400", 0x4400}, {"0x0008", 0x0008}, {"0xE0", 0x00E0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_ok(c.line), std::vector<uint16_t>{c.key});
    }
}

TEST(Keyscript, QuotedTextIsTypedOnAUsKeyboard) {
    struct Case {
        const char* line;
        std::vector<uint16_t> keys;
    };
    // clang-format off
    const Case cases[] = {
        {"\"aA1! \"", {0x1E61, 0x1E41, 0x0231, 0x0221, 0x3920}},
        {"\"Zz?/\"", {0x2C5A, 0x2C7A, 0x353F, 0x352F}},
        {"\"~`|\\\"", {0x297E, 0x2960, 0x2B7C, 0x2B5C}},
        {"\"{[]}\"", {0x1A7B, 0x1A5B, 0x1B5D, 0x1B7D}},
        {"\";:'\"", {0x273B, 0x273A, 0x2827}},
        {"\"<,>.\"", {0x333C, 0x332C, 0x343E, 0x342E}},
        {"\"@#$%^&*()_+-=\"",
         {0x0340, 0x0423, 0x0524, 0x0625, 0x075E, 0x0826, 0x092A, 0x0A28, 0x0B29, 0x0C5F,
          0x0D2B, 0x0C2D, 0x0D3D}},
        {"\"qP0\"", {0x1071, 0x1950, 0x0B30}},
        // Everything between the first and the last quote is typed, quotes included.
        {"\"say \"hi\"\"", {0x1F73, 0x1E61, 0x1579, 0x3920, 0x2822, 0x2368, 0x1769, 0x2822}},
        {"\"\"\"", {0x2822}},
        {"\"\"", {}},
        {"\"  \"", {0x3920, 0x3920}},
        {"\"#x\"", {0x0423, 0x2D78}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_ok(c.line), c.keys);
    }
}

// Characters beyond ASCII in quotes are text, as an input method gives it: each run of them, up
// to the next ASCII character, one text key with its text; a paste is one text key, all of its
// text, with escapes for line ends, tabs and the backslash.
TEST(Keyscript, TextBeyondAsciiAndPastesAreTextKeys) {
    const uint16_t T = PC_KEY_TEXT, a = 0x1E61, b = 0x3062, space = 0x3920;
    struct Case {
        const char* name;
        std::string script;
        std::vector<uint16_t> keys;
        std::vector<std::string> texts;
    };
    // clang-format off
    const Case cases[] = {
        {"a run of kana and kanji", "\"ひらがな漢字\"", {T}, {"ひらがな漢字"}},
        {"runs between ASCII", "\"aあい b漢\"", {a, T, space, b, T}, {"あい", "漢"}},
        {"a character of four bytes", "\"\xF0\x9F\x98\x80\"", {T}, {"\xF0\x9F\x98\x80"}},
        {"a paste", "paste \"line 1\\nline 2\"", {T}, {"line 1\nline 2"}},
        {"the escapes", "paste \"\\r\\n\\t\\\\\"", {T}, {"\r\n\t\\"}},
        {"text and quotes as they are", "paste \"say \"日本\" \"", {T}, {"say \"日本\" "}},
        {"in any case, without a blank, tabs after it", "PASTE\"a\"\nPaste \t \"b\"", {T, T},
         {"a", "b"}},
        {"an empty paste", "paste \"\"", {T}, {""}},
        {"texts among keys", "\"a\"\npaste \"x\"\nEnter\n\"ア\"", {a, T, 0x1C0D, T}, {"x", "ア"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        EXPECT_EQ(parse_ok(c.script, &texts), c.keys);
        EXPECT_EQ(texts, c.texts);
    }
}

// Every printable character has a key that carries it as its character, and a physical key
// types at most two characters (plain and shifted).
TEST(Keyscript, EveryPrintableCharacterHasAKey) {
    int uses[256] = {};
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        uint16_t key = keyboard_char_key((unsigned char)c);
        if (c < 0x20 || c > 0x7E) {
            EXPECT_EQ(key, 0);
            continue;
        }
        ASSERT_NE(key >> 8, 0);
        EXPECT_EQ(key & 0xFF, c);
        uses[key >> 8]++;
    }
    for (int scan = 0; scan < 256; scan++) {
        SCOPED_TRACE(scan);
        EXPECT_LE(uses[scan], scan == 0x39 ? 1 : 2);
    }
}

TEST(Keyscript, LinesCommentsAndSpacing) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint16_t> keys;
    };
    // clang-format off
    const Case cases[] = {
        {"empty script", "", {}},
        {"only blank lines and comments", "\n\n# Enter\n   \n\t\n#\n", {}},
        {"one key per line", "Enter\nEsc\n0x4800\n", {0x1C0D, 0x011B, 0x4800}},
        {"no final line end", "Enter\nEsc", {0x1C0D, 0x011B}},
        {"CR LF line ends", "Enter\r\nEsc\r\n\"a\"\r\n", {0x1C0D, 0x011B, 0x1E61}},
        {"spaces and tabs around lines", "  Enter \t\n\tEsc\t \r\n  \"a \"  \n",
         {0x1C0D, 0x011B, 0x1E61, 0x3920}},
        {"indented comment", "  # Esc\nEnter\n", {0x1C0D}},
        {"a quoted # is typed, not a comment", "\"#\"\n", {0x0423}},
        {"blank CR-only lines", "\r\n\r\nTab\r\n", {0x0F09}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_ok(c.text), c.keys);
    }
}

// The length bounds the text: it need not end in a NUL and may contain one.
TEST(Keyscript, TextIsBoundedByItsLength) {
    const char text[] = {'E', 'n', 't', 'e', 'r', '\n', 'X'};
    std::vector<uint16_t> keys;
    std::vector<std::string> texts;
    std::string error;
    ASSERT_TRUE(keyscript_parse(text, 6, &keys, &texts, &error)) << error;
    EXPECT_EQ(keys, std::vector<uint16_t>{0x1C0D});
    ASSERT_TRUE(keyscript_parse(text, 0, &keys, &texts, &error));
    EXPECT_TRUE(keys.empty());
}

TEST(Keyscript, FaultsNameTheLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // clang-format off
    const Case cases[] = {
        {"unknown name", "Enter\n\n# note\nFoo\n", "line 4: unknown key \"Foo\""},
        {"F11 is not a key", "F11", "line 1: unknown key \"F11\""},
        {"F0 is not a key", "F0", "line 1: unknown key \"F0\""},
        {"two keys on a line", "Enter Esc", "line 1: unknown key \"Enter Esc\""},
        {"name with a quote after it", "Enter\"a\"", "line 1: unknown key \"Enter\"a\"\""},
        {"bare character", "a", "line 1: unknown key \"a\""},
        {"NUL in a name", std::string("Ent\0er", 6), "line 1: unknown key \"Ent\\x00er\""},
        {"lone CR inside a line", "Ent\rer\r\n", "line 1: unknown key \"Ent\\x0Der\""},
        {"line numbers count CR LF lines", "Enter\r\n\r\nBad\r\n", "line 3: unknown key \"Bad\""},
        {"long line is cut", std::string(60, 'x'),
         "line 1: unknown key \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\""},
        {"raw value without digits", "0x", "line 1: bad raw key value \"0x\": needs 1 to 4 hex digits"},
        {"raw value too long", "Esc\n0x12345",
         "line 2: bad raw key value \"0x12345\": needs 1 to 4 hex digits"},
        {"raw value with leading zero too long", "0x00001",
         "line 1: bad raw key value \"0x00001\": needs 1 to 4 hex digits"},
        {"raw value not hex", "0x12g4", "line 1: bad raw key value \"0x12g4\": not a hex digit"},
        {"raw value with a space", "0x1 2", "line 1: bad raw key value \"0x1 2\": not a hex digit"},
        {"raw value zero", "0x0000",
         "line 1: raw key value 0x0000 is no key (bioskey(1) reads it as none)"},
        {"raw value zero, short", "0x0",
         "line 1: raw key value 0x0000 is no key (bioskey(1) reads it as none)"},
        {"unterminated quote", "\"abc", "line 1: unterminated quote in \"abc"},
        {"lone quote", "Esc\n  \"  \n", "line 2: unterminated quote in \""},
        {"text after the closing quote", "\"abc\" x",
         "line 1: text after the closing quote in \"abc\" x"},
        {"tab inside quotes", "\"a\tb\"",
         "line 1: byte 0x09 at column 3 cannot be typed (printable ASCII and UTF-8 text only)"},
        {"DEL inside quotes", "\"\x7F\"",
         "line 1: byte 0x7F at column 2 cannot be typed (printable ASCII and UTF-8 text only)"},
        {"CR inside quotes", "\"a\rb\"",
         "line 1: byte 0x0D at column 3 cannot be typed (printable ASCII and UTF-8 text only)"},
        {"Latin-1 inside quotes", "\"\xE9t\xE9\"",
         "line 1: byte 0xE9 at column 2 starts no UTF-8 character"},
        {"an overlong form", "\"a\xC0\xAF\"", "line 1: byte 0xC0 at column 3 starts no UTF-8 character"},
        {"a character cut short by the quote", "\"\xE6\x97\"",
         "line 1: byte 0xE6 at column 2 starts no UTF-8 character"},
        {"a surrogate in a paste", "paste \"\xED\xA0\x80\"",
         "line 1: byte 0xED at column 8 starts no UTF-8 character"},
        {"a tab in a paste", "paste \"a\tb\"",
         "line 1: byte 0x09 at column 9 cannot be pasted (write \\n, \\r or \\t for a line end or a tab)"},
        {"a NUL in a paste", "paste \"\0\""s,
         "line 1: byte 0x00 at column 8 cannot be pasted (write \\n, \\r or \\t for a line end or a tab)"},
        {"an unknown escape", "paste \"a\\x\"", "line 1: unknown escape at column 9 (\\n, \\r, \\t and \\\\ are known)"},
        {"a backslash at the end", "paste \"a\\\"", "line 1: unknown escape at column 9 (\\n, \\r, \\t and \\\\ are known)"},
        {"paste without a text", "Esc\npaste", "line 2: paste needs its text in double quotes: "},
        {"paste without quotes", "paste abc", "line 1: paste needs its text in double quotes: abc"},
        {"paste, unterminated", "paste \"abc", "line 1: unterminated quote in \"abc"},
        {"paste, text after the quote", "paste \"a\"b", "line 1: text after the closing quote in \"a\"b"},
        {"pastes is no key", "pastes \"a\"", "line 1: unknown key \"pastes \"a\"\""},
        {"the text key's raw value", "0xfffe",
         "line 1: raw key value 0xFFFE brings text: write the text in quotes, or paste it"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> keys = {0x1234};
        std::vector<std::string> texts = {"before"};
        std::string error;
        EXPECT_FALSE(keyscript_parse(c.text.data(), c.text.size(), &keys, &texts, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(keys.empty()) << "keys before the fault are dropped";
        EXPECT_TRUE(texts.empty());
        // The message is optional.
        EXPECT_FALSE(keyscript_parse(c.text.data(), c.text.size(), &keys, &texts, nullptr));
    }
}

}  // namespace
