// keytext_test.cpp - text beside the keys: a front end's text goes into the BIOS buffer as the key
// PC_KEY_TEXT and the machine's queue, and the program that takes the key takes that text with
// the machine's own DOS function E4h.  Each text reaches its own key and no other, whatever keys,
// full buffers, texts not taken and overwritten pointers come between; E4h hands a text out in
// pieces that end on a character, to the end; what no program should get (bytes that are no
// UTF-8, NUL) is dropped on the way in.
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "screen.h"

namespace {

using namespace std::string_literals;

constexpr uint16_t kBufferSeg = 0x3000;  // where E4h puts the text

struct Piece {
    bool carry;
    uint16_t ax;
    std::string bytes;
};

// E4h into kBufferSeg:off with CX = room.
Piece take_piece(uint16_t room, uint16_t off = 0) {
    REGS r{};
    SREGS s{};
    r.h.ah = 0xE4;
    r.x.cx = room;
    r.x.dx = off;
    s.ds = kBufferSeg;
    dos_int21(&r, &s);
    std::string bytes(r.x.cflag ? 0 : r.x.ax, '\0');
    pc_copy_out(kBufferSeg, off, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return {r.x.cflag != 0, r.x.ax, bytes};
}

// The whole text of the key taken last, as a program reads it: pieces until one is empty.
std::string take_text(uint16_t room = 4096) {
    std::string text;
    for (int i = 0; i < 100000; i++) {
        Piece p = take_piece(room);
        EXPECT_FALSE(p.carry);
        if (p.ax == 0) return text;
        text += p.bytes;
    }
    ADD_FAILURE() << "E4h never said the text was all taken";
    return text;
}

class KeyText : public GivenKeys {};

const uint16_t A = 0x1E61, B = 0x3062, T = PC_KEY_TEXT;

// What the program finds, key by key: the key and the text E4h gives after it.
struct Taken {
    uint16_t key;
    std::string text;
    bool operator==(const Taken&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Taken& t) {
    return os << std::hex << t.key << " \"" << t.text << "\"";
}

std::vector<Taken> take_all(void) {
    std::vector<Taken> got;
    while (bioskey(1)) {
        uint16_t key = uint16_t(bioskey(0));
        got.push_back({key, take_text()});
    }
    return got;
}

void set_bda_word(uint16_t off, uint16_t value) {
    pokeb(0x40, off, uint8_t(value));
    pokeb(0x40, uint16_t(off + 1), uint8_t(value >> 8));
}

TEST_F(KeyText, EachTextReachesItsOwnKeyAndNoOther) {
    struct Case {
        const char* name;
        void (*fill)(void);
        std::vector<Taken> taken;
    };
    // clang-format off
    const Case cases[] = {
        {"texts among keys, in their order",
         [] {
             bios_key_push(A);
             EXPECT_TRUE(bios_text_push("日本", 6));
             bios_key_push(B);
             EXPECT_TRUE(bios_text_push("x\r\ny", 4));
         },
         {{A, ""}, {T, "日本"}, {B, ""}, {T, "x\r\ny"}}},
        {"an empty text",
         [] { EXPECT_TRUE(bios_text_push("", 0)); },
         {{T, ""}}},
        {"a full buffer takes neither the text nor its key",
         [] {
             for (int i = 0; i < 14; i++) bios_key_push(A);
             EXPECT_TRUE(bios_text_push("last", 4));
             EXPECT_FALSE(bios_text_push("refused", 7));
         },
         {{A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""},
          {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {T, "last"}}},
        {"a text key pushed as a key gets an empty text; the next keeps its own",
         [] {
             bios_key_push(T);
             EXPECT_TRUE(bios_text_push("own", 3));
         },
         {{T, ""}, {T, "own"}}},
        {"bytes that are no UTF-8, and NUL, are dropped",
         [] { EXPECT_TRUE(bios_text_push("a\xff\0b\xc0\xaf\xed\xa0\x80\xe6\x97", 11)); },
         {{T, "ab"}}},
        {"a text key the program wrote itself has no text; the texts stay with their keys",
         [] {
             EXPECT_TRUE(bios_text_push("first", 5));
             set_bda_word(0x20, T);  // after the first key, as the program might
             set_bda_word(0x1C, 0x22);
             EXPECT_TRUE(bios_text_push("second", 6));
         },
         {{T, "first"}, {T, ""}, {T, "second"}}},
        {"a word used again holds nothing of its text before, its key flushed by the program",
         [] {
             EXPECT_TRUE(bios_text_push("old", 3));
             set_bda_word(0x1A, 0x20);  // head = tail: the buffer flushed
             for (int i = 0; i < 15; i++) bios_key_push(A);
             EXPECT_EQ(bioskey(0), A);
             bios_key_push(T);  // into the word that held the flushed text key
         },
         {{A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""},
          {A, ""}, {A, ""}, {A, ""}, {A, ""}, {A, ""}, {T, ""}}},
        {"pointers overwritten lose the texts with their keys",
         [] {
             EXPECT_TRUE(bios_text_push("lost", 4));
             set_bda_word(0x1A, 0x0000);  // the buffer is emptied at the next look
             EXPECT_TRUE(bios_text_push("new", 3));
         },
         {{T, "new"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc_reset();
        c.fill();
        EXPECT_EQ(take_all(), c.taken);
    }
}

// A text not taken, or taken only in part, goes with the next key: it never reaches a later one.
TEST_F(KeyText, TheNextKeyForgetsWhatWasNotTaken) {
    EXPECT_TRUE(bios_text_push("not taken", 9));
    EXPECT_TRUE(bios_text_push("in part", 7));
    bios_key_push(A);
    EXPECT_TRUE(bios_text_push("whole", 5));
    EXPECT_EQ(bioskey(0), T);
    EXPECT_EQ(bioskey(1), T) << "a look takes nothing";
    EXPECT_EQ(bioskey(0), T);
    EXPECT_EQ(take_piece(2).bytes, "in");
    EXPECT_EQ(bioskey(0), A);
    EXPECT_EQ(take_text(), "");
    EXPECT_EQ(bioskey(0), T);
    EXPECT_EQ(take_text(), "whole");
    EXPECT_EQ(take_text(), "") << "a text is handed out once";
}

// Pieces end where characters end, unless the buffer holds less than the next character; every
// call with room gives something, and the text always comes whole.
TEST_F(KeyText, ATextComesInPiecesThatEndOnACharacter) {
    const std::string text = "aあ漢\xF0\x9F\x98\x80z";  // 1, 3, 3, 4 and 1 bytes
    struct Case {
        uint16_t room;
        std::vector<std::string> pieces;
    };
    // clang-format off
    const Case cases[] = {
        {4096, {text}},
        {4, {"aあ", "漢", "\xF0\x9F\x98\x80", "z"}},
        {5, {"aあ", "漢", "\xF0\x9F\x98\x80z"}},
        {7, {"aあ漢", "\xF0\x9F\x98\x80z"}},
        {2, {"a", "\xE3\x81", "\x82", "\xE6\xBC", "\xA2", "\xF0\x9F", "\x98\x80", "z"}},
        {1, {"a", "\xE3", "\x81", "\x82", "\xE6", "\xBC", "\xA2", "\xF0", "\x9F", "\x98", "\x80", "z"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_TRUE(bios_text_push(text.data(), text.size()));
        ASSERT_EQ(bioskey(0), T);
        EXPECT_EQ(take_piece(0).ax, 0) << "no room: nothing given, nothing taken";
        std::vector<std::string> pieces;
        for (Piece p; (p = take_piece(c.room)).ax != 0;) {
            EXPECT_FALSE(p.carry);
            EXPECT_LE(p.ax, c.room);
            pieces.push_back(p.bytes);
        }
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST_F(KeyText, ALongTextComesWhole) {
    std::string text;
    for (int i = 0; text.size() < 200000; i++) text += "line " + std::to_string(i) + " 行\n";
    EXPECT_TRUE(bios_text_push(text.data(), text.size()));
    ASSERT_EQ(bioskey(0), T);
    EXPECT_EQ(take_text(65520), text);
}

// E4h writes as DOS's reads write: the offset wraps within the segment.
TEST_F(KeyText, APieceWrapsWithinItsSegment) {
    EXPECT_TRUE(bios_text_push("0123456789abcdefGHIJ", 20));
    ASSERT_EQ(bioskey(0), T);
    Piece p = take_piece(100, 0xFFF0);
    EXPECT_EQ(p.ax, 20);
    EXPECT_EQ(peekb(kBufferSeg, 0x0003), 'J');
    EXPECT_EQ(peekb(kBufferSeg, 0xFFF0), '0');
}

TEST_F(KeyText, AResetForgetsEveryText) {
    EXPECT_TRUE(bios_text_push("taken", 5));
    EXPECT_TRUE(bios_text_push("waiting", 7));
    ASSERT_EQ(bioskey(0), T);
    pc_reset();
    EXPECT_EQ(take_text(), "");
    EXPECT_TRUE(bios_text_push("new", 3));
    EXPECT_EQ(take_all(), (std::vector<Taken>{{T, "new"}}));
}

TEST_F(KeyText, TheLengthOfAUtf8Character) {
    struct Case {
        std::string bytes;
        int length;
        uint32_t code_point;  // when length > 0
    };
    // clang-format off
    const Case cases[] = {
        {"a", 1, 'a'}, {"\0"s, 1, 0}, {"\xC2\x80", 2, 0x80}, {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800}, {"\xE3\x81\x82", 3, 0x3042}, {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000}, {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xE3\x81", 0, 0}, {"\xF0\x9F\x98", 0, 0}, {"\xC3", 0, 0},          // cut short
        {"\x80", -1, 0}, {"\xBF", -1, 0}, {"\xC0\xAF", -1, 0}, {"\xC1\xBF", -1, 0},
        {"\xE0\x9F\xBF", -1, 0}, {"\xE0\x80", -1, 0},                        // overlong
        {"\xED\xA0\x80", -1, 0}, {"\xED\xBF", -1, 0},                        // surrogates
        {"\xF4\x90\x80\x80", -1, 0}, {"\xF5\x80\x80\x80", -1, 0}, {"\xFF", -1, 0},
        {"\xE3\x41\x82", -1, 0}, {"\xE3\x81\xC3", -1, 0},                    // no continuation
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        uint32_t cp = 0xDEAD;
        EXPECT_EQ(
            pc_utf8_length(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &cp),
            c.length);
        if (c.length > 0) {
            EXPECT_EQ(cp, c.code_point);
        }
    }
}

TEST(KeyTextDeathTest, AnotherSubfunctionStopsTheEmulator) {
    pc_reset();
    REGS r{};
    SREGS s{};
    r.h.ah = 0xE4;
    r.h.al = 0x01;
    EXPECT_DEATH(dos_int21(&r, &s), "function E4h: subfunction 01h");
}

}  // namespace
