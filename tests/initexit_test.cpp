// The library's start-up and shut-down, and its DOS memory wrappers.
#include "machine_fixture.h"

namespace {

// The size field of the memory control block in front of a block.
uint16_t block_paragraphs(uint16_t segment) {
    uint16_t mcb = uint16_t(segment - 1);
    return uint16_t(peekb(mcb, 3) | peekb(mcb, 4) << 8);
}
uint16_t block_owner(uint16_t segment) {
    uint16_t mcb = uint16_t(segment - 1);
    return uint16_t(peekb(mcb, 1) | peekb(mcb, 2) << 8);
}

class Memory : public Machine {};

TEST_F(Memory, TheProgramOwnsAllMemoryUntilLibermemFreesWhatIsAboveItsStack) {
    uint16_t seg = 0;
    EXPECT_EQ(dosalloc(0x10, &seg), 1);
    EXPECT_EQ(seg, 8);
    libermem();
    // The block now ends just above the stack: the data segment and its stack stay the program's.
    uint32_t end = uint32_t(pc_psp()) + block_paragraphs(pc_psp());
    EXPECT_GE(end * 16, uint32_t(pc_ss()) * 16 + pc_sp() + 2);
    EXPECT_LE(end * 16, uint32_t(pc_ss()) * 16 + 0x10000 + 16);
    EXPECT_EQ(dosalloc(0x3000, &seg), 0);
}

TEST_F(Memory, DosallocTakesOneParagraphMore) {
    libermem();
    struct Case {
        uint16_t asked, got;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {0x3000, 0x3001}, {0xFFFF, 0}};  // the size is 16 bits
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        uint16_t seg = 0;
        ASSERT_EQ(dosalloc(c.asked, &seg), 0);
        EXPECT_EQ(block_paragraphs(seg), c.got);
        EXPECT_EQ(block_owner(seg), pc_psp());
        EXPECT_EQ(dosdealloc(seg), 0);
    }
}

TEST_F(Memory, FailuresLeaveDosErrorCodesInTheSegmentWord) {
    libermem();
    uint16_t seg = 0;
    EXPECT_EQ(dosalloc(0xFFFE, &seg), 1);
    EXPECT_EQ(seg, 8) << "insufficient memory";
    ASSERT_EQ(dosalloc(0x100, &seg), 0);
    pokeb(uint16_t(seg - 1), 0, 'X');  // destroy the block's control block
    uint16_t other = 0;
    EXPECT_EQ(dosalloc(0x10, &other), 1);
    EXPECT_EQ(other, 7) << "memory control blocks destroyed";
}

TEST_F(Memory, DosdeallocRefusesASegmentThatStartsNoBlock) {
    libermem();
    uint16_t seg = 0;
    ASSERT_EQ(dosalloc(0x100, &seg), 0);
    EXPECT_EQ(dosdealloc(0), 1);
    EXPECT_EQ(dosdealloc(uint16_t(seg + 1)), 1);
    EXPECT_EQ(block_owner(seg), pc_psp()) << "nothing was released";
    EXPECT_EQ(dosdealloc(seg), 0);
    EXPECT_EQ(block_owner(seg), 0);
}

TEST_F(Memory, ExitRestoresTextModeAndReleasesTheNamedBlock) {
    ASSERT_EQ(avio_init(), 0);
    EXPECT_EQ(avio_exit(), 1) << "avio_dosmemseg 0 names no block";
    EXPECT_EQ(vga_mode(), 0x03);
    EXPECT_TRUE(vga_refresh_on());

    ASSERT_EQ(avio_init(), 0);
    uint16_t seg = 0;
    ASSERT_EQ(dosalloc(0x3000, &seg), 0);
    avio_dosmemseg = seg;
    EXPECT_EQ(avio_exit(), 0);
    EXPECT_EQ(block_owner(seg), 0);
    EXPECT_EQ(vga_mode(), 0x03);
    EXPECT_TRUE(vga_refresh_on());
    EXPECT_TRUE(register_convention_kept());
}

// What the BIOS says of the screen after the library's set-up (mode 12h with 409 lines shown)
// and after its shut-down (mode 03h): the character height and rows of the mode set, not of the
// lines AVIO shows nor of the font it asked for last.
TEST_F(Memory, TheBiosDescribesTheModeTheLibrarySet) {
    struct Case {
        const char* what;
        uint8_t (*call)(void);
        uint8_t mode, last_row;
    };
    const Case cases[] = {{"avio_init", avio_init, 0x12, 29}, {"avio_exit", avio_exit, 0x03, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();  // avio_exit's status is that of releasing avio_dosmemseg, none here
        REGS r = {};
        SREGS s = {};
        r.x.ax = 0x1130;
        r.h.bh = 0x03;
        int86x(0x10, &r, &r, &s);
        EXPECT_EQ(r.x.cx, 16);
        EXPECT_EQ(r.h.dl, c.last_row);
        EXPECT_EQ(peekb(0x40, 0x49), c.mode);
    }
    EXPECT_EQ(avio_font8x8ptr, (far_ptr<uint8_t>{PC_VIDEO_ROM_SEG, PC_FONT8X8_OFF}));
    EXPECT_EQ(avio_font8x16ptr, (far_ptr<uint8_t>{PC_VIDEO_ROM_SEG, PC_FONT8X16_OFF}))
        << "the fonts' pointers are what set-up fetched";
}

}  // namespace
