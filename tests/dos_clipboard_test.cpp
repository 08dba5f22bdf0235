// dos_clipboard_test.cpp - the emulated PC's own DOS function E3h, put text on the clipboard, on
// a freshly reset machine with a front end of the test's own that records the texts it is
// handed: a text in one call or in pieces (a character split between two of them), what the
// function refuses and that a refusal forgets the pieces before it, the 1 MiB bound, pieces that
// wrap within their segment, and the answers without a clipboard.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"
#include "screen.h"

namespace {

using namespace std::string_literals;

constexpr uint16_t kTextSeg = 0x3000;  // where a piece is put

std::vector<std::string> handed;  // the texts the front end was handed, in order
bool refuses;                     // the front end's clipboard fails

bool record(const char* utf8, size_t n) {
    handed.emplace_back(utf8, n);
    return !refuses;
}
bool opened(void) { return true; }
void nothing(void) {}
void no_keys(int) {}
const screen_frontend with_clipboard = {"with", opened, nothing, no_keys, nothing, nothing, record};
const screen_frontend without_clipboard = {"without", opened,  nothing, no_keys,
                                           nothing,   nothing, nullptr};

struct Out {
    bool carry;
    uint16_t ax;
    bool operator==(const Out&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Out& o) {
    return os << (o.carry ? "CF set, AX " : "CF clear, AX ") << std::hex << o.ax;
}
const Out OK = {false, 0}, NO_CLIPBOARD = {true, 0x01}, TOO_LONG = {true, 0x08},
          NOT_UTF8 = {true, 0x0D}, NOT_TAKEN = {true, 0x1F};

// E3h with AL = al on the bytes, put at kTextSeg:off.
Out put(uint8_t al, const std::string& bytes, uint16_t off = 0) {
    pc_copy_in(kTextSeg, off, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    REGS r{};
    SREGS s{};
    r.h.ah = 0xE3;
    r.h.al = al;
    r.x.cx = uint16_t(bytes.size());
    r.x.dx = off;
    s.ds = kTextSeg;
    dos_int21(&r, &s);
    return {r.x.cflag != 0, r.x.ax};
}
constexpr uint8_t LAST = 0x00, MORE = 0x01;

class DosClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        handed.clear();
        refuses = false;
        screen = &with_clipboard;
    }
    void TearDown() override {
        screen = nullptr;
        pc_reset();
    }
};

TEST_F(DosClipboard, TheTextGoesToTheFrontEndWholeOrNotAtAll) {
    struct Call {
        uint8_t al;
        std::string bytes;
        Out out;
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
        std::vector<std::string> handed;
    };
    // clang-format off
    const Case cases[] = {
        {"one call", {{LAST, "ab 漢字\nかな", OK}}, {"ab 漢字\nかな"}},
        {"no bytes: an empty text, which empties the clipboard", {{LAST, "", OK}}, {""}},
        {"pieces, a character split between two", {{MORE, "x\xE6", OK}, {MORE, "\xBC", OK},
         {LAST, "\xA2y", OK}}, {"x漢y"}},
        {"an empty piece between two", {{MORE, "a", OK}, {MORE, "", OK}, {LAST, "b", OK}}, {"ab"}},
        {"one text after another", {{LAST, "one", OK}, {LAST, "two", OK}}, {"one", "two"}},
        {"the largest character, U+10FFFF", {{LAST, "\xF4\x8F\xBF\xBF", OK}}, {"\xF4\x8F\xBF\xBF"}},
        {"a NUL, which ends a C string", {{LAST, "a\0b"s, NOT_UTF8}}, {}},
        {"a continuation byte alone", {{LAST, "a\x80", NOT_UTF8}}, {}},
        {"an overlong form of '/'", {{LAST, "\xC0\xAF", NOT_UTF8}}, {}},
        {"a surrogate", {{LAST, "\xED\xA0\x80", NOT_UTF8}}, {}},
        {"past U+10FFFF", {{LAST, "\xF4\x90\x80\x80", NOT_UTF8}}, {}},
        {"a character cut short by the text's end", {{MORE, "ok \xE6", OK}, {LAST, "\xBC", NOT_UTF8}},
         {}},
        {"a refused text's pieces are forgotten", {{MORE, "lost ", OK}, {LAST, "\xFF", NOT_UTF8},
         {LAST, "new", OK}}, {"new"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc_reset();
        handed.clear();
        for (size_t i = 0; i < c.calls.size(); i++)
            EXPECT_EQ(put(c.calls[i].al, c.calls[i].bytes), c.calls[i].out) << "call " << i;
        EXPECT_EQ(handed, c.handed);
    }
}

TEST_F(DosClipboard, ATextPast1MiBIsRefusedAndTheNextBeginsAfresh) {
    const std::string piece(65535, 'a');
    size_t kept = 0;
    while (kept + piece.size() <= (size_t(1) << 20)) {
        ASSERT_EQ(put(MORE, piece), OK) << kept;
        kept += piece.size();
    }
    std::string rest((size_t(1) << 20) - kept, 'b');
    EXPECT_EQ(put(MORE, rest + "c"), TOO_LONG) << "one byte past 1 MiB";
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(put(LAST, "d"), OK);
    EXPECT_EQ(handed, std::vector<std::string>{"d"});

    // Exactly 1 MiB goes.
    for (size_t k = 0; k < kept; k += piece.size()) ASSERT_EQ(put(MORE, piece), OK);
    EXPECT_EQ(put(LAST, rest), OK);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].size(), size_t(1) << 20);
}

// DOS reads a piece as it reads a write's bytes: the offset wraps within the segment.
TEST_F(DosClipboard, APieceWrapsWithinItsSegment) {
    std::string text = "0123456789abcdefGHIJ";
    EXPECT_EQ(put(LAST, text, 0xFFF0), OK);
    EXPECT_EQ(handed, std::vector<std::string>{text});
    EXPECT_EQ(peekb(kTextSeg, 0x0003), 'J') << "the bytes past FFFFh were put at the start";
}

TEST_F(DosClipboard, AResetForgetsThePiecesOfAnUnfinishedText) {
    EXPECT_EQ(put(MORE, "old "), OK);
    pc_reset();
    EXPECT_EQ(put(LAST, "new"), OK);
    EXPECT_EQ(handed, std::vector<std::string>{"new"});
}

// Without a clipboard every call says so at once, a piece too, and nothing is kept for a front
// end that comes later: the program learns that its text reaches no clipboard.
TEST_F(DosClipboard, WithoutAClipboardEveryCallIsRefusedAndNothingIsKept) {
    struct Case {
        const char* name;
        const screen_frontend* frontend;
    };
    const Case cases[] = {{"no front end open", nullptr},
                          {"a front end without a clipboard (headless)", &without_clipboard}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen = c.frontend;
        EXPECT_EQ(put(MORE, "kept? "), NO_CLIPBOARD);
        EXPECT_EQ(put(LAST, "no"), NO_CLIPBOARD);
        screen = &with_clipboard;
        EXPECT_EQ(put(LAST, "yes"), OK);
        EXPECT_EQ(handed, std::vector<std::string>{"yes"});
        handed.clear();
    }
}

TEST_F(DosClipboard, AFrontEndThatCannotTakeTheTextFailsTheCall) {
    refuses = true;
    EXPECT_EQ(put(MORE, "ab"), OK);
    EXPECT_EQ(put(LAST, "c"), NOT_TAKEN);
    EXPECT_EQ(handed, std::vector<std::string>{"abc"});
    refuses = false;
    EXPECT_EQ(put(LAST, "d"), OK);
    EXPECT_EQ(handed, (std::vector<std::string>{"abc", "d"}));
}

TEST(DosClipboardDeathTest, AnotherSubfunctionStopsTheEmulator) {
    pc_reset();
    screen = &with_clipboard;
    EXPECT_DEATH(put(0x02, "x"), "function E3h: subfunction 02h");
    screen = nullptr;
}

}  // namespace
