// The terminal key decoder: what xterm, VT220, rxvt and the Linux console send, as BIOS keys, and
// the text they send (characters beyond ASCII, bracketed pastes) as text keys with their texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc.h"
#include "ttykeys.h"

namespace {

using namespace std::string_literals;

// What the decoder gave: the keys in order, and the text of each text key.
struct Decoded {
    std::vector<uint16_t> keys;
    std::vector<std::string> texts;
    bool operator==(const Decoded&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Decoded& d) {
    return os << testing::PrintToString(d.keys) << " " << testing::PrintToString(d.texts);
}

// Decodes bytes[0..n) into d with the decoder's state s, as a terminal front end would: dropped
// bytes leave no key, a text key's text is taken.  Returns the bytes taken.
size_t decode(ttykeys_state* s, const std::string& bytes, bool settled, Decoded* d) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size(), at = 0;
    while (at < n) {
        uint16_t key = 0xFFFF;
        size_t used = ttykeys_decode(s, p + at, n - at, settled, &key);
        if (used > n - at) ADD_FAILURE() << "took " << used << " of " << n - at << " bytes";
        if (used == 0 || used > n - at) break;
        if (key) d->keys.push_back(key);
        if (key == PC_KEY_TEXT) {
            d->texts.push_back(s->text);
            s->text.clear();
        }
        at += used;
    }
    return at;
}

// All of bytes decoded once no more bytes come.
Decoded decode_all(const std::string& bytes) {
    ttykeys_state s;
    Decoded d;
    size_t used = decode(&s, bytes, true, &d);
    if (used != bytes.size()) ADD_FAILURE() << "settled decode took " << used << " bytes";
    return d;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint16_t> keys;
    std::vector<std::string> texts = {};
};

const uint16_t ESC = 0x011B, UP = 0x4800, DOWN = 0x5000, LEFT = 0x4B00, RIGHT = 0x4D00,
               HOME = 0x4700, END = 0x4F00, INS = 0x5200, DEL = 0x5300, PGUP = 0x4900,
               PGDN = 0x5100, F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00,
               F6 = 0x4000, F10 = 0x4400, ENTER = 0x1C0D, BACKSPACE = 0x0E08, TAB = 0x0F09,
               TEXT = PC_KEY_TEXT;
const std::string PASTE = "\x1b[200~", PASTE_END = "\x1b[201~";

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
    // text beyond ASCII, as an input method commits it
    {"characters that come together are one text", "日本語", {TEXT}, {"日本語"}},
    {"ASCII between them stays keys", "\xe3\x81\x82x\xc3\xa9", {TEXT, 0x2D78, TEXT}, {"あ", "é"}},
    {"the largest character", "\xf4\x8f\xbf\xbf", {TEXT}, {"\xf4\x8f\xbf\xbf"}},
    {"a stray continuation byte", "\x80y", {0x1579}},
    {"a byte that is no UTF-8 inside a run", "日\xff本", {TEXT}, {"日本"}},
    {"overlong forms, surrogates, past U+10FFFF",
     "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80z", {0x2C7A}},
    {"a character cut short by ASCII", "\xe6\x97z", {0x2C7A}},
    // bracketed paste: one text, its ASCII and line ends too
    {"a paste", PASTE + "line 1\r\nline 2\tx" + PASTE_END, {TEXT}, {"line 1\r\nline 2\tx"}},
    {"keys around a paste", "a" + PASTE + "b日" + PASTE_END + "c", {0x1E61, TEXT, 0x2E63}, {"b日"}},
    {"an empty paste brings nothing", PASTE + PASTE_END + "a", {0x1E61}},
    {"a paste's ESC and sequences are text", PASTE + "\x1b[A\x1b\x1b[201" + PASTE_END,
     {TEXT}, {"\x1b[A\x1b\x1b[201"}},
    {"a paste's NUL and bytes that are no UTF-8 are dropped", PASTE + "a\xff\0b\xe6\x97"s + PASTE_END,
     {TEXT}, {"ab"}},
    {"two pastes are two texts", PASTE + "1" + PASTE_END + PASTE + "2" + PASTE_END, {TEXT, TEXT}, {"1", "2"}},
    {"a paste's end alone is dropped", PASTE_END + "x", {0x2D78}},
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
    {"unknown sequences", "\x1b[99~\x1b[202~a\x1b[?1;2c", {0x1E61}},
    {"F11 and F12, which function 00h cannot give", "\x1b[23~\x1b[24~", {}},
    {"a sequence cut by a control byte", "\x1b[12\rb", {ENTER, 0x3062}},
};
// clang-format on

TEST(TtyKeys, DecodesEveryForm) {
    for (const Case& c : cases)
        EXPECT_EQ(decode_all(c.bytes), (Decoded{c.keys, c.texts})) << c.what;
}

// Bytes that come one at a time give the same keys and the same characters in the same order:
// only the characters typed beyond ASCII may come as more texts, as they came apart.
TEST(TtyKeys, BytesOneAtATimeGiveTheSameKeysAndText) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ttykeys_state s;
        Decoded d;
        std::string have;
        size_t taken = 0;
        for (size_t i = 0; i < c.bytes.size(); i++) {
            have += c.bytes[i];
            bool last = i + 1 == c.bytes.size();
            taken += decode(&s, have.substr(taken), last, &d);
        }
        EXPECT_EQ(taken, c.bytes.size());
        std::string joined, want;
        for (const std::string& t : d.texts) joined += t;
        for (const std::string& t : c.texts) want += t;
        EXPECT_EQ(joined, want);
        std::vector<uint16_t> keys;  // runs of text keys as one, as the texts are joined
        for (uint16_t k : d.keys)
            if (k != TEXT || keys.empty() || keys.back() != TEXT) keys.push_back(k);
        std::vector<uint16_t> want_keys;
        for (uint16_t k : c.keys)
            if (k != TEXT || want_keys.empty() || want_keys.back() != TEXT) want_keys.push_back(k);
        EXPECT_EQ(keys, want_keys);
    }
}

// A paste is held open across reads until its end comes: its text so far waits in the state, a
// start of its end waits for the rest, and once the bytes have settled that start is text.
TEST(TtyKeys, APasteWaitsForItsEnd) {
    ttykeys_state s;
    Decoded d;
    EXPECT_EQ(decode(&s, PASTE + "ab\x1b[20", false, &d), PASTE.size() + 2);
    EXPECT_TRUE(s.in_paste);
    EXPECT_EQ(s.text, "ab");
    EXPECT_EQ(d, Decoded{});
    EXPECT_EQ(decode(&s, "\x1b[20", true, &d), 4u) << "settled: text";
    EXPECT_EQ(s.text, "ab\x1b[20");
    EXPECT_EQ(decode(&s, "1~x", false, &d), 3u);
    EXPECT_TRUE(s.in_paste) << "the end's rest, after its start was taken as text, is text too";
    EXPECT_EQ(decode(&s, "\xe6\x97", false, &d), 0u) << "a character cut short waits";
    EXPECT_EQ(decode(&s, "\xe6\x97\xa5" + PASTE_END + "y", false, &d), 3u + PASTE_END.size() + 1);
    EXPECT_FALSE(s.in_paste);
    EXPECT_EQ(d, (Decoded{{TEXT, 0x1579}, {"ab\x1b[201~x日"}}));
}

// Until the short wait is over, the start of a sequence is not yet a key, so that an arrow
// split over two reads is not taken for ESC and letters.
TEST(TtyKeys, WaitsForTheRestOfASequence) {
    const char* partial[] = {"\x1b",     "\x1b[",  "\x1bO",    "\x1b[1",
                             "\x1b[1;5", "\x1b[[", "\xe3\x81", "\x1b[200"};
    for (const char* p : partial) {
        ttykeys_state s;
        uint16_t key = 0xFFFF;
        EXPECT_EQ(
            ttykeys_decode(&s, reinterpret_cast<const uint8_t*>(p), std::strlen(p), false, &key),
            0u)
            << "bytes " << testing::PrintToString(std::string(p));
    }
    // Once the rest has come, one key takes the whole sequence.
    ttykeys_state s;
    std::string whole = "\x1b[15~x";
    uint16_t key = 0;
    EXPECT_EQ(ttykeys_decode(&s, reinterpret_cast<const uint8_t*>(whole.data()), whole.size(),
                             false, &key),
              5u);
    EXPECT_EQ(key, F5);
    // The characters of a run go before a last one cut short, which waits.
    Decoded d;
    EXPECT_EQ(decode(&s, "日\xe6\x9c", false, &d), 3u);
    EXPECT_EQ(d, (Decoded{{TEXT}, {"日"}}));
}

// Noise that never ends as a sequence is dropped in bounded pieces, not held for ever.
TEST(TtyKeys, EndlessParametersAreDropped) {
    std::string noise = "\x1b[" + std::string(100, '1');
    ttykeys_state s;
    uint16_t key = 0xFFFF;
    size_t used = ttykeys_decode(&s, reinterpret_cast<const uint8_t*>(noise.data()), noise.size(),
                                 false, &key);
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, 32u);
    EXPECT_EQ(key, 0);
}

}  // namespace
