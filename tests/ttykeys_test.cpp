// The terminal key decoder: what xterm, VT220, rxvt and the Linux console send, as BIOS keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ttykeys.h"

namespace {

// Decodes all of bytes as a terminal front end would once no more bytes come: the keys in order,
// dropped bytes leaving no key.
std::vector<uint16_t> decode_all(const std::string& bytes) {
    std::vector<uint16_t> keys;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    while (n) {
        uint16_t key = 0xFFFF;
        size_t used = ttykeys_decode(p, n, true, &key);
        if (used == 0 || used > n) {
            ADD_FAILURE() << "settled decode took " << used << " of " << n << " bytes";
            break;
        }
        if (key) keys.push_back(key);
        p += used;
        n -= used;
    }
    return keys;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint16_t> keys;
};

const uint16_t ESC = 0x011B, UP = 0x4800, DOWN = 0x5000, LEFT = 0x4B00, RIGHT = 0x4D00,
               HOME = 0x4700, END = 0x4F00, INS = 0x5200, DEL = 0x5300, PGUP = 0x4900,
               PGDN = 0x5100, F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00,
               F6 = 0x4000, F10 = 0x4400, ENTER = 0x1C0D, BACKSPACE = 0x0E08, TAB = 0x0F09;

// clang-format off
const Case cases[] = {
    // plain keys
    {"letters and digits", "aZ5", {0x1E61, 0x2C5A, 0x0635}},
    {"space and punctuation", " ~\"", {0x3920, 0x297E, 0x2822}},
    {"Enter as CR and as LF", "\r\n", {ENTER, ENTER}},
    {"Backspace as DEL and as ^H", "\x7f\x08", {BACKSPACE, BACKSPACE}},
    {"Tab", "\t", {TAB}},
    {"Ctrl and a letter", "\x01\x1a", {0x1E01, 0x2C1A}},
    {"NUL types nothing", std::string("\0a", 2), {0x1E61}},
    {"UTF-8 text is dropped whole", "\xe3\x81\x82x\xc3\xa9", {0x2D78}},
    {"a stray continuation byte", "\x80y", {0x1579}},
    // cursor keys, normal and application mode
    {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {UP, DOWN, RIGHT, LEFT}},
    {"application-mode arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {UP, DOWN, RIGHT, LEFT}},
    {"arrows with modifiers", "\x1b[1;5A\x1b[1;2D", {UP, LEFT}},
    // Home and End in all their forms
    {"Home", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {HOME, HOME, HOME, HOME}},
    {"End", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {END, END, END, END}},
    // the editing block
    {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {INS, DEL, PGUP, PGDN}},
    {"rxvt's modified tilde keys", "\x1b[5^\x1b[6$\x1b[3@", {PGUP, PGDN, DEL}},
    {"Del with Ctrl", "\x1b[3;5~", {DEL}},
    // function keys
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F1, F2, F3, F4}},
    {"VT220 F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {F1, F2, F3, F4, F5}},
    {"F6 and F10", "\x1b[17~\x1b[21~", {F6, F10}},
    {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {F1, F2, F3, F4, F5}},
    {"xterm's modified F1", "\x1b[1;2P", {F1}},
    {"Shift+Tab", "\x1b[Z", {0x0F00}},
    {"keypad in application mode", "\x1bOM\x1bOp\x1bOy", {ENTER, 0x0B30, 0x0A39}},
    // ESC: alone, doubled, or before text
    {"a lone ESC", "\x1b", {ESC}},
    {"ESC twice, as the editor is left", "\x1b\x1b", {ESC, ESC}},
    {"ESC then a sequence", "\x1b\x1b[A", {ESC, UP}},
    {"ESC then a letter", "\x1bx", {ESC, 0x2D78}},
    {"an unfinished sequence keeps what was typed", "\x1b[", {ESC, 0x1A5B}},
    {"ESC O then Enter", "\x1bO\r", {ESC, 0x184F, ENTER}},
    // what is dropped
    {"unknown sequences", "\x1b[99~\x1b[200~a\x1b[?1;2c", {0x1E61}},
    {"F11 and F12, which function 00h cannot give", "\x1b[23~\x1b[24~", {}},
    {"a sequence cut by a control byte", "\x1b[12\rb", {ENTER, 0x3062}},
};
// clang-format on

TEST(TtyKeys, DecodesEveryForm) {
    for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

// Until the short wait is over, the start of a sequence is not yet a key, so that an arrow
// split over two reads is not taken for ESC and letters.
TEST(TtyKeys, WaitsForTheRestOfASequence) {
    const char* partial[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5", "\x1b[[", "\xe3\x81"};
    for (const char* p : partial) {
        uint16_t key = 0xFFFF;
        EXPECT_EQ(ttykeys_decode(reinterpret_cast<const uint8_t*>(p), std::strlen(p), false, &key),
                  0u)
            << "bytes " << testing::PrintToString(std::string(p));
    }
    // Once the rest has come, one key takes the whole sequence.
    std::string whole = "\x1b[15~x";
    uint16_t key = 0;
    EXPECT_EQ(
        ttykeys_decode(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), false, &key),
        5u);
    EXPECT_EQ(key, F5);
}

// Noise that never ends as a sequence is dropped in bounded pieces, not held for ever.
TEST(TtyKeys, EndlessParametersAreDropped) {
    std::string noise = "\x1b[" + std::string(100, '1');
    uint16_t key = 0xFFFF;
    size_t used =
        ttykeys_decode(reinterpret_cast<const uint8_t*>(noise.data()), noise.size(), false, &key);
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, 32u);
    EXPECT_EQ(key, 0);
}

}  // namespace
