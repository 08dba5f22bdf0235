// The runtime's block move (movedata), and DOS's copies between the host and emulated memory,
// against the byte loop that REP MOVSB is: one peekb and one pokeb per byte, ascending, both
// offsets wrapping within their segments.  Display memory, the
// latches and the whole megabyte must end the same whichever way the move is carried out.
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "machine_fixture.h"

namespace {

using Mover = void (*)(uint16_t, uint16_t, uint16_t, uint16_t, size_t);

void byte_loop(uint16_t srcseg, uint16_t srcoff, uint16_t destseg, uint16_t destoff, size_t n) {
    for (size_t i = 0; i < n; i++)
        pokeb(destseg, uint16_t(destoff + i), peekb(srcseg, uint16_t(srcoff + i)));
}

// The planted fault: the same bytes, last first.
void descending(uint16_t srcseg, uint16_t srcoff, uint16_t destseg, uint16_t destoff, size_t n) {
    for (size_t i = n; i-- > 0;)
        pokeb(destseg, uint16_t(destoff + i), peekb(srcseg, uint16_t(srcoff + i)));
}

// _fmemmove as the runtime's move that takes overlaps: the byte loop last byte first where the
// destination's linear address lies above the source's, else first byte first.
void fmemmove_seg(uint16_t srcseg, uint16_t srcoff, uint16_t destseg, uint16_t destoff, size_t n) {
    _fmemmove(MK_FP(destseg, destoff), MK_FP(srcseg, srcoff), n);
}
void memmove_loop(uint16_t srcseg, uint16_t srcoff, uint16_t destseg, uint16_t destoff, size_t n) {
    bool above = (uint32_t(destseg) << 4) + destoff > (uint32_t(srcseg) << 4) + srcoff;
    (above ? descending : byte_loop)(srcseg, srcoff, destseg, destoff, n);
}

struct Case {
    const char* what;
    uint8_t write_mode, map_mask, read_map;
    uint16_t srcseg, srcoff, destseg, destoff;
    size_t n;
};

// clang-format off
const Case cases[] = {
    {"page 0 to page 1, the flip",         1, 0x0F, 0, 0xA000, 0x0000, 0xA000, 0x7FD0, 0x7FD0},
    {"page 1 to page 0",                   1, 0x0F, 0, 0xA000, 0x7FD0, 0xA000, 0x0000, 0x7FD0},
    {"write mode 1, no plane",             1, 0x00, 0, 0xA000, 0x0000, 0xA000, 0x7FD0, 0x7FD0},
    {"write mode 1, plane 0",              1, 0x01, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 1, plane 1",              1, 0x02, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 1, plane 2",              1, 0x04, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 1, plane 3",              1, 0x08, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 1, planes 0 and 2",       1, 0x05, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 1, planes 1 to 3",        1, 0x0E, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 0, all planes",           0, 0x0F, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 0, planes 0 and 1",       0, 0x03, 0, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"write mode 0, plane 3 read",         0, 0x0F, 3, 0xA000, 0x0100, 0xA000, 0x9000, 0x1000},
    {"destination below the source",       1, 0x0F, 0, 0xA000, 0x0100, 0xA000, 0x0040, 0x0400},
    {"destination above the source",       1, 0x0F, 0, 0xA000, 0x0040, 0xA000, 0x0100, 0x0400},
    {"above the source, mode 0",           0, 0x0F, 0, 0xA000, 0x0040, 0xA000, 0x0041, 0x0400},
    {"destination is the source",          1, 0x0F, 0, 0xA000, 0x2000, 0xA000, 0x2000, 0x0400},
    {"destination just past the source",   1, 0x0F, 0, 0xA000, 0x2000, 0xA000, 0x2400, 0x0400},
    {"source ends at the segment's end",   1, 0x0F, 0, 0xA000, 0xFF00, 0xA000, 0x1000, 0x0100},
    {"source wraps",                       1, 0x0F, 0, 0xA000, 0xFF00, 0xA000, 0x1000, 0x0200},
    {"destination wraps",                  1, 0x0F, 0, 0xA000, 0x1000, 0xA000, 0xFF80, 0x0200},
    {"wrap onto the source's start",       1, 0x0F, 0, 0xA000, 0x0000, 0xA000, 0xFFF0, 0x0100},
    {"the window through other segments",  1, 0x0F, 0, 0x9F00, 0x1000, 0xA800, 0x0010, 0x0800},
    {"single byte",                        1, 0x0F, 0, 0xA000, 0x1234, 0xA000, 0x4321, 1},
    {"nothing",                            1, 0x0F, 0, 0xA000, 0x1234, 0xA000, 0x4321, 0},
    {"conventional, apart",                1, 0x0F, 0, 0x2000, 0x0010, 0x3000, 0x0400, 0x1388},
    {"conventional, destination below",    0, 0x0F, 0, 0x2000, 0x0400, 0x2000, 0x0010, 0x1388},
    {"conventional, destination above",    0, 0x0F, 0, 0x2000, 0x0010, 0x2000, 0x0400, 0x1388},
    {"conventional, below by segment",     0, 0x0F, 0, 0x2000, 0x0100, 0x2008, 0x0000, 0x0200},
    {"conventional, above by segment",     0, 0x0F, 0, 0x2008, 0x0000, 0x2000, 0x0100, 0x0200},
    {"conventional, source wraps",         0, 0x0F, 0, 0x2000, 0xFFF0, 0x5000, 0x0000, 0x0040},
    {"conventional, destination wraps",    0, 0x0F, 0, 0x5000, 0x0000, 0x2000, 0xFFF0, 0x0040},
    {"conventional, more than 64 KiB",     0, 0x0F, 0, 0x2000, 0x0000, 0x4000, 0x0000, 0x10010},
    {"conventional up into the window",    1, 0x0F, 0, 0x2000, 0x0000, 0x9000, 0xF800, 0x1000},
    {"from conventional and the window",   1, 0x0F, 0, 0x9000, 0xF800, 0x2000, 0x0000, 0x1000},
    {"conventional to display, mode 0",    0, 0x0F, 0, 0x2000, 0x0000, 0xA000, 0x0100, 0x0BB8},
    {"conventional to display, planes 5",  0, 0x05, 0, 0x2000, 0x0000, 0xA000, 0x0100, 0x0BB8},
    {"conventional to display, plane 1",   0, 0x02, 0, 0x2000, 0x0000, 0xA000, 0x0100, 0x0BB8},
    {"conventional to display, plane 3",   0, 0x08, 0, 0x2000, 0x0000, 0xA000, 0x0133, 0x0500},
    {"conventional to display, plane 0",   0, 0x01, 0, 0x2000, 0x0007, 0xA000, 0x0101, 0x04FF},
    {"conventional to display, plane 2",   0, 0x04, 0, 0x2000, 0x0003, 0xA000, 0x0135, 0x0011},
    {"conventional to display, planes E",  0, 0x0E, 0, 0x2000, 0x0001, 0xA000, 0x0100, 0x0507},
    {"conventional to display, 15 bytes",  0, 0x02, 0, 0x2000, 0x0000, 0xA000, 0x0100, 0x000F},
    {"conventional to display, no plane",  0, 0x00, 0, 0x2000, 0x0000, 0xA000, 0x0100, 0x0BB8},
    {"conventional to display's end",      0, 0x02, 0, 0x2000, 0x0000, 0xA000, 0xFF00, 0x0100},
    {"conventional to display, wrapping",  0, 0x02, 0, 0x2000, 0x0000, 0xA000, 0xFF00, 0x0200},
    {"conventional to display, mode 1",    1, 0x0F, 0, 0x2000, 0x0000, 0xA000, 0x0100, 0x0BB8},
    {"display to conventional, plane 0",   1, 0x0F, 0, 0xA000, 0x0100, 0x2000, 0x0000, 0x0BB8},
    {"display to conventional, plane 2",   0, 0x0F, 2, 0xA000, 0x0100, 0x2000, 0x0000, 0x0BB8},
    {"conventional into ROM",              0, 0x0F, 0, 0x2000, 0x0000, 0xC000, 0x1000, 0x0800},
    {"within ROM",                         0, 0x0F, 0, 0xC000, 0x0000, 0xC000, 0x0010, 0x0100},
    {"ROM to conventional",                0, 0x0F, 0, 0xC000, 0x1000, 0x2000, 0x0000, 0x0800},
    {"display into ROM",                   1, 0x0F, 0, 0xA000, 0x0100, 0xC000, 0x0000, 0x0100},
    {"up to the start of ROM",             0, 0x0F, 0, 0x2000, 0x0000, 0xB000, 0xFF00, 0x0200},
    {"above the window, below ROM",        0, 0x0F, 0, 0x2000, 0x0000, 0xB000, 0x0000, 0x0200},
    {"source past the top of memory",      0, 0x0F, 0, 0xFFFF, 0x0000, 0x2000, 0x0000, 0x0040},
};
// clang-format on

const Case& case_named(const char* what) {
    for (const Case& c : cases)
        if (std::strcmp(c.what, what) == 0) return c;
    ADD_FAILURE() << "no case " << what;
    return cases[0];
}

// Everything a block move can change.
struct State {
    std::vector<uint32_t> planes;
    uint32_t latches;
    std::vector<uint8_t> mem;
    bool operator==(const State&) const = default;
};

State state_now() {
    State s;
    s.planes.assign(pc_detail::vga_planes, pc_detail::vga_planes + 0x10000);
    s.latches = pc_detail::vga_latches;
    s.mem.assign(pc_detail::mem, pc_detail::mem + 0x100000);
    return s;
}

class Movedata : public Machine {
protected:
    // Mode 12h, the same pseudo-random display memory and conventional memory each time (ROM
    // keeps its fonts), the case's registers, and latches loaded from a known offset.
    void prepare(const Case& c) {
        REGS r = {};
        r.x.ax = 0x0012;
        int86(0x10, &r, &r);
        std::mt19937 rng(1234);
        for (uint32_t& w : pc_detail::vga_planes) w = uint32_t(rng());
        vga_memory_written();
        for (uint32_t a = 0; a < 0xA0000; a++) pc_detail::mem[a] = uint8_t(rng());
        for (uint32_t a = 0xB0000; a < 0xC0000; a++) pc_detail::mem[a] = uint8_t(rng());
        (void)peekb(0xA000, 0x5555);
        outport(0x3C4, uint16_t(c.map_mask << 8 | 0x02));
        outport(0x3CE, uint16_t(c.write_mode << 8 | 0x05));
        outport(0x3CE, uint16_t(c.read_map << 8 | 0x04));
    }
    // The state after `ours` and after `reference`, each run on the case's prepared machine.
    ::testing::AssertionResult same_state(const Case& c, const std::function<void()>& ours,
                                          const std::function<void()>& reference) {
        prepare(c);
        ours();
        State got = state_now();
        prepare(c);
        reference();
        State want = state_now();
        if (got.latches != want.latches)
            return ::testing::AssertionFailure()
                   << "latches " << got.latches << ", not " << want.latches;
        for (uint32_t o = 0; o < 0x10000; o++)
            if (got.planes[o] != want.planes[o])
                return ::testing::AssertionFailure()
                       << "planes at " << o << ": " << got.planes[o] << ", not " << want.planes[o];
        for (uint32_t a = 0; a < 0x100000; a++)
            if (got.mem[a] != want.mem[a])
                return ::testing::AssertionFailure() << "memory at " << a << ": " << int(got.mem[a])
                                                     << ", not " << int(want.mem[a]);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult same_as(const Case& c, Mover reference, Mover ours = movedata) {
        auto with = [&c](Mover move) {
            return [&c, move] { move(c.srcseg, c.srcoff, c.destseg, c.destoff, c.n); };
        };
        return same_state(c, with(ours), with(reference));
    }
};

TEST_F(Movedata, LeavesMemoryAndLatchesAsTheByteLoop) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(same_as(c, byte_loop));
    }
}

// _fmemmove over the same moves: what its byte loop leaves, in memory, display memory and the
// latches, however it is carried out; a loop in the other order (movedata's, over an overlap above
// the source, or a destination below it taken last byte first) is seen.
TEST_F(Movedata, FmemmoveLeavesMemoryAndLatchesAsItsByteLoop) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(same_as(c, memmove_loop, fmemmove_seg));
    }
    for (const char* what : {"conventional, destination above", "conventional, above by segment",
                             "destination above the source"}) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(same_as(case_named(what), byte_loop, fmemmove_seg));
    }
    EXPECT_FALSE(same_as(case_named("conventional, destination below"), descending, fmemmove_seg));
}

// What the overlap above the source does, spelled out: the source's bytes as they were, as lines
// of the editor's store move down to make room for one.
TEST_F(Movedata, FmemmoveGivesADestinationAboveTheSourceTheSourceAsItWas) {
    for (uint16_t o = 0; o < 6; o++) pokeb(0x2000, o, uint8_t('a' + o));
    _fmemmove(MK_FP(0x2000, 2), MK_FP(0x2000, 0), 6);
    const char want[] = "ababcdef";
    for (uint16_t o = 0; o < 8; o++) EXPECT_EQ(peekb(0x2000, o), want[o]) << o;
}

// DOS's reads put host bytes at the destination and its writes take them from the source, as
// pokeb and peekb would one by one.
TEST_F(Movedata, HostCopiesInAndOutAsTheByteLoop) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> host(c.n), got(c.n), want(c.n);
        for (size_t i = 0; i < c.n; i++) host[i] = uint8_t(i * 7 + 3);
        EXPECT_TRUE(same_state(
            c, [&] { pc_copy_in(c.destseg, c.destoff, host.data(), c.n); },
            [&] {
                for (size_t i = 0; i < c.n; i++) pokeb(c.destseg, uint16_t(c.destoff + i), host[i]);
            }));
        EXPECT_TRUE(same_state(
            c, [&] { pc_copy_out(c.srcseg, c.srcoff, got.data(), c.n); },
            [&] {
                for (size_t i = 0; i < c.n; i++) want[i] = peekb(c.srcseg, uint16_t(c.srcoff + i));
            }));
        EXPECT_TRUE(got == want);
    }
}

// The cases where the order of the bytes shows: a copy last byte first repeats nothing over an
// overlap above the source and ends with other latches.
TEST_F(Movedata, TheComparisonSeesACopyInTheWrongOrder) {
    for (const char* what : {"page 0 to page 1, the flip", "destination above the source",
                             "conventional, destination above"}) {
        SCOPED_TRACE(what);
        const Case* c = nullptr;
        for (const Case& k : cases)
            if (std::strcmp(k.what, what) == 0) c = &k;
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(same_as(*c, descending));
    }
}

// What the overlap above the source does, spelled out: the first bytes come round again.
TEST_F(Movedata, ADestinationAboveTheSourceRepeatsItsFirstBytes) {
    for (uint16_t o = 0; o < 4; o++) pokeb(0x2000, o, uint8_t('a' + o));
    movedata(0x2000, 0, 0x2000, 2, 6);
    const char want[] = "ababab";
    for (uint16_t o = 0; o < 6; o++) EXPECT_EQ(peekb(0x2000, uint16_t(o + 2)), want[o]) << o;
}

// A move between whole lines leaves a line alone when it already holds its source's words, as
// the two pages do after a flip.  Flips and moves with drawing between them, each checked against
// the words that the byte loop would leave: a write that the VGA missed, or a mark that a move did
// not carry, leaves a line unchanged that should have changed.
TEST_F(Movedata, RepeatedMovesAfterDrawingLeaveWhatTheByteLoopWould) {
    REGS r = {};
    r.x.ax = 0x0012;
    int86(0x10, &r, &r);
    std::mt19937 rng(77);
    const uint16_t page = 0x7FD0;
    for (int step = 0; step < 400; step++) {
        // Drawing: a few bytes in write mode 0 through some planes, one by one or moved from
        // conventional memory in one piece, as a text row is drawn.
        outport(0x3CE, 0x0005);
        outport(0x3C4, uint16_t((rng() % 15 + 1) << 8 | 0x02));
        for (int k = int(rng() % 4); k > 0; k--)
            pokeb(0xA000, uint16_t(rng() % (2 * page)), uint8_t(rng()));
        if (rng() % 2) {
            for (uint16_t o = 0; o < 100; o++) pokeb(0x2000, o, uint8_t(rng()));
            movedata(0x2000, 0, 0xA000, uint16_t(rng() % (2 * page - 100)), rng() % 100 + 1);
        }
        // A move: a flip either way, or lines moved up or down within a page, or a range that
        // does not start on a line.
        uint16_t from = 0, to = page, n = page;
        switch (rng() % 5) {
        case 0: break;
        case 1: std::swap(from, to); break;
        case 2: from = uint16_t(80 * (rng() % 20 + 1)), to = 0, n = 80 * 50; break;
        case 3: from = 0, to = uint16_t(80 * (rng() % 20 + 51)), n = 80 * 50; break;
        default: from = uint16_t(rng() % 4000), to = uint16_t(page + rng() % 4000), n = 1000; break;
        }
        std::vector<uint32_t> want(pc_detail::vga_planes, pc_detail::vga_planes + 0x10000);
        std::memmove(want.data() + to, want.data() + from, n * sizeof want[0]);
        outport(0x3C4, 0x0F02);
        outport(0x3CE, 0x0105);
        movedata(0xA000, from, 0xA000, to, n);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), pc_detail::vga_planes)) << "step " << step;
    }
}

}  // namespace
