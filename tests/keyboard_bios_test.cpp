// The keyboard BIOS (INT 16h): the PC's key buffer in the BIOS data area, which holds 15 keys.
#include <vector>

#include <signal.h>

#include "machine_fixture.h"
#include "screen.h"

namespace {

uint16_t bda_word(uint16_t off) {
    return uint16_t(peekb(0x40, off) | peekb(0x40, uint16_t(off + 1)) << 8);
}
void set_bda_word(uint16_t off, uint16_t value) {
    pokeb(0x40, off, uint8_t(value));
    pokeb(0x40, uint16_t(off + 1), uint8_t(value >> 8));
}

class KeyboardBios : public GivenKeys {
protected:
    // Takes every key waiting, oldest first.
    std::vector<uint16_t> take_all(void) {
        std::vector<uint16_t> keys;
        while (bioskey(1)) keys.push_back(uint16_t(bioskey(0)));
        return keys;
    }
};

TEST_F(KeyboardBios, TheBufferHoldsFifteenKeysAndLosesTheSixteenth) {
    std::vector<uint16_t> pushed;
    for (uint16_t k = 1; k <= 16; k++) {
        EXPECT_EQ(bios_key_room(), 16 - k);
        pushed.push_back(uint16_t(0x1E00 + k));
        bios_key_push(pushed.back());
    }
    EXPECT_EQ(bios_keys_waiting(), 15);
    EXPECT_EQ(bios_key_room(), 0);
    pushed.pop_back();  // the key typed into the full buffer
    EXPECT_EQ(take_all(), pushed);
    EXPECT_EQ(bios_key_room(), 15);
}

TEST_F(KeyboardBios, KeysLieWhereAPcKeepsThem) {
    EXPECT_EQ(bda_word(0x1A), 0x1E) << "head";
    EXPECT_EQ(bda_word(0x1C), 0x1E) << "tail";
    EXPECT_EQ(bda_word(0x80), 0x1E) << "buffer start";
    EXPECT_EQ(bda_word(0x82), 0x3E) << "buffer end";
    bios_key_push(0x1E61);
    bios_key_push(0x3062);
    EXPECT_EQ(bda_word(0x1E), 0x1E61);
    EXPECT_EQ(bda_word(0x20), 0x3062);
    EXPECT_EQ(bda_word(0x1C), 0x22);
    EXPECT_EQ(bioskey(0), 0x1E61);
    EXPECT_EQ(bda_word(0x1A), 0x20);
    EXPECT_EQ(bioskey(1), 0x3062) << "a look leaves the key";
    EXPECT_EQ(bda_word(0x1A), 0x20);
}

// Batches of every size up to a full buffer, so that head and tail go round the ring at every
// position: the keys come out in the order they went in.
TEST_F(KeyboardBios, TheRingKeepsTheOrderAllTheWayRound) {
    uint16_t next = 1;
    for (int round = 0; round < 3; round++) {
        for (int batch = 1; batch <= 15; batch++) {
            SCOPED_TRACE(batch);
            std::vector<uint16_t> pushed;
            for (int i = 0; i < batch; i++, next++) {
                pushed.push_back(next);
                bios_key_push(next);
            }
            ASSERT_EQ(take_all(), pushed);
        }
    }
}

// The data area is ordinary memory: a program that overwrites the pointers loses the keys that
// were waiting, and no key goes anywhere but into the buffer.
TEST_F(KeyboardBios, PointersOutsideTheBufferEmptyIt) {
    const uint16_t bad[][2] = {{0x0000, 0x1E}, {0x1E, 0x3E}, {0x1F, 0x1E}, {0x1E, 0xFFFF}};
    for (const auto& p : bad) {
        SCOPED_TRACE(testing::Message() << "head " << p[0] << ", tail " << p[1]);
        bios_key_push(0x1E61);
        for (uint16_t o = 0; o < 0x1A; o++) pokeb(0x40, o, 0xEE);
        set_bda_word(0x1A, p[0]);
        set_bda_word(0x1C, p[1]);
        EXPECT_EQ(bios_keys_waiting(), 0);
        bios_key_push(0x3062);
        EXPECT_EQ(take_all(), std::vector<uint16_t>{0x3062});
        for (uint16_t o = 0; o < 0x1A; o++) ASSERT_EQ(peekb(0x40, o), 0xEE) << "offset " << o;
    }
}

// A request to leave: a program that did not ask for them gets none (its front end ends the run);
// one that asked gets the keys typed before it first, then PC_KEY_LEAVE at every look, for good.
// A hang-up's second half is the same request; the same signal again, or a SIGTERM or SIGINT
// after it, is for the front end to end the run at once.
TEST_F(KeyboardBios, ARequestToLeaveComesAsAKeyAfterTheKeysBeforeIt) {
    EXPECT_FALSE(pc_leave_request(SIGTERM)) << "not asked for";
    EXPECT_FALSE(pc_leave_pending());
    REGS r{};
    SREGS s{};
    r.h.ah = 0xE2;
    r.h.al = 1;
    dos_int21(&r, &s);
    EXPECT_EQ(r.x.cflag, 0);
    bios_key_push(0x1E61);
    EXPECT_TRUE(pc_leave_request(PC_LEAVE_INPUT));
    EXPECT_TRUE(pc_leave_request(SIGHUP)) << "the hang-up's signal, after its input's end";
    EXPECT_FALSE(pc_leave_request(PC_LEAVE_INPUT)) << "the same again";
    EXPECT_FALSE(pc_leave_request(SIGTERM));
    EXPECT_EQ(bioskey(1), 0x1E61);
    EXPECT_EQ(bioskey(0), 0x1E61);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bioskey(1), PC_KEY_LEAVE);
        EXPECT_EQ(bioskey(0), PC_KEY_LEAVE);
    }
    pc_reset();  // the next run's machine has none
    EXPECT_FALSE(pc_leave_pending());
}

}  // namespace
