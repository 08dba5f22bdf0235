// ZOLT's start-up and shut-down: in process where the machine must be set up first, and as a
// program run headless with key scripts, as a person would run it.
#include "machine_fixture.h"
#include "headless_run.h"
#include "picture.h"

int zolt_main(int argc, char* argv[]);

namespace {

TEST(ZoltInProcess, WithoutAVgaItEndsAtOnceWithStatus0AndTheScreenUntouched) {
    pc_set_vga(false);
    pc_reset();
    pokeb(0xA000, 0, 0x42);
    char name[] = "zolt";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(zolt_main(1, argv), 0);
    EXPECT_EQ(vga_mode(), 0x03);
    EXPECT_EQ(vga_plane_byte(0, 0), 0x42);
    // No memory was taken: all that follows the program's own block is one free block.
    uint16_t size = uint16_t(peekb(PC_PROGRAM_MCB, 3) | peekb(PC_PROGRAM_MCB, 4) << 8);
    uint16_t next = uint16_t(PC_PSP_SEG + size);
    EXPECT_EQ(peekb(next, 0), 'Z');
    EXPECT_EQ(peekb(next, 1) | peekb(next, 2) << 8, 0) << "owner: free";
    pc_set_vga(true);
}

class Zolt : public TempDir {
protected:
    HeadlessRun run(const std::string& keys, std::vector<std::string> args = {}) {
        return run_headless(ZOLT_EXE, dir, keys, std::move(args));
    }
};

TEST_F(Zolt, ShowsTheSetUpScreenUntilEscIsPressedTwice) {
    HeadlessRun r = run("ESC\nESC\n");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 2u);
    EXPECT_EQ(r.shots[0].filename(), "0001.png");
    std::string blank_screen;
    for (int i = 0; i < 26; i++) blank_screen += std::string(80, ' ') + "\n";
    for (int i = 0; i < 26; i++) blank_screen += std::string(80, '.') + "\n";
    ASSERT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.texts[0], blank_screen);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(picture_read_png(r.shots[0].c_str(), &w, &h, &rgb));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 409);
    for (int y = 0; y < h; y++) {
        const uint8_t want[3] = {uint8_t(y < 400 ? 0 : 48), uint8_t(y < 400 ? 0 : 48), 97};
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(rgb[size_t(3 * (y * w + x) + c)], want[c]) << "at (" << x << ", " << y << ")";
    }
}

TEST_F(Zolt, LeavesOnlyOnTwoEscapesInARow) {
    struct Case {
        const char* keys;
        int status;
        size_t shots;
    };
    const Case cases[] = {
        {"ESC\n\"a\"\nESC\nESC\n", 0, 4},
        {"ESC\n\"a\"\nESC\n", 3, 3},  // the script runs out before the second escape
        {"ESC\n", 3, 1},
        {"", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        HeadlessRun r = run(c.keys);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.shots.size(), c.shots);
        if (c.status == 3) {
            EXPECT_NE(r.err.find("used up"), std::string::npos) << r.err;
        }
    }
}

TEST_F(Zolt, TakesAnyFileNameArgumentsWithoutTrouble) {
    const std::vector<std::vector<std::string>> cases = {
        {"a.txt"}, {"exactly13.txt"}, {"fourteen14.txt"}, {"one", "two"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run("ESC\nESC\n", args).status, 0);
    }
}

TEST_F(Zolt, ABadKeyScriptIsReportedBeforeTheRun) {
    HeadlessRun r = run("ESC\nNoSuchKey\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_TRUE(r.shots.empty());
}

} // namespace
