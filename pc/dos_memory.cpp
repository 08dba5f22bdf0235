// dos_memory.cpp - DOS's memory arena: allocate (48h), free (49h) and resize (4Ah).
//
// The arena of memory control blocks lies in emulated conventional memory, from the program's
// MCB at PC_PROGRAM_MCB up to PC_ARENA_END.  Each block is preceded by a 16-byte MCB: byte 0 'M',
// or 'Z' for the last block; word at 1 the owner's PSP segment, 0 when free; word at 3 the
// block's size in paragraphs, the MCB not counted; bytes 8..15 a name.  The arena is the whole
// state of these functions: nothing about it is kept on the host side, so a program that writes
// over an MCB gets "memory control blocks destroyed", as on the real machine.  The chain is
// walked from PC_PROGRAM_MCB; nothing below it is modelled.
#include <algorithm>

#include "dos.h"

using pc_detail::mem;

enum : uint8_t { MCB_MID = 'M', MCB_LAST = 'Z' };  // MCB signatures

// ---- memory control blocks ---------------------------------------------------------------------

static uint8_t* mcb_at(uint16_t m) { return mem + (uint32_t(m) << 4); }
static uint8_t mcb_sig(uint16_t m) { return mcb_at(m)[0]; }
static uint16_t mcb_owner(uint16_t m) { return uint16_t(mcb_at(m)[1] | mcb_at(m)[2] << 8); }
static uint16_t mcb_size(uint16_t m) { return uint16_t(mcb_at(m)[3] | mcb_at(m)[4] << 8); }

// Writes the header of the MCB at segment m; the name bytes are left as they are, as DOS does.
static void mcb_set(uint16_t m, uint8_t sig, uint16_t owner, uint16_t size) {
    uint8_t* p = mcb_at(m);
    p[0] = sig;
    p[1] = uint8_t(owner);
    p[2] = uint8_t(owner >> 8);
    p[3] = uint8_t(size);
    p[4] = uint8_t(size >> 8);
}

// Segment of the MCB after the block of the MCB at m, in 32 bits so that a damaged size shows as
// running past the arena instead of wrapping.
static uint32_t mcb_next(uint16_t m) { return uint32_t(m) + 1 + mcb_size(m); }

// The block of the MCB at m takes in the block after it, MCB and all.  The chain must be intact
// and m not the last block.
static void mcb_absorb_next(uint16_t m) {
    uint16_t n = uint16_t(mcb_next(m));
    mcb_set(m, mcb_sig(n), mcb_owner(m), uint16_t(mcb_size(m) + 1 + mcb_size(n)));
}

// Cuts the block of the MCB at m to size paragraphs (size < its size); the rest becomes a free
// block with its own MCB, which inherits m's place in the chain.  Returns the new MCB's segment.
static uint16_t mcb_split(uint16_t m, uint16_t size) {
    uint16_t rest = uint16_t(m + 1 + size);
    mcb_set(rest, mcb_sig(m), 0, uint16_t(mcb_size(m) - size - 1));
    mcb_set(m, MCB_MID, mcb_owner(m), size);
    return rest;
}

// Joins the run of free blocks that starts at the MCB at m into its first block.
static void mcb_merge_from(uint16_t m) {
    while (mcb_owner(m) == 0 && mcb_sig(m) == MCB_MID && mcb_owner(uint16_t(mcb_next(m))) == 0)
        mcb_absorb_next(m);
}

// ---- the arena ---------------------------------------------------------------------------------

// True when the chain from the program's MCB is intact: every signature M or Z, every block
// inside the arena, and an M block followed by another MCB below PC_ARENA_END.  The walk ends:
// each MCB lies above the one before it.
static bool arena_intact(void) {
    uint16_t m = PC_PROGRAM_MCB;
    for (;;) {
        uint8_t sig = mcb_sig(m);
        if (sig != MCB_MID && sig != MCB_LAST) return false;
        uint32_t next = mcb_next(m);
        if (sig == MCB_LAST) return next <= PC_ARENA_END;
        if (next >= PC_ARENA_END) return false;
        m = uint16_t(next);
    }
}

// Joins every run of free blocks; the chain must be intact.
static void arena_merge(void) {
    for (uint16_t m = PC_PROGRAM_MCB;; m = uint16_t(mcb_next(m))) {
        mcb_merge_from(m);
        if (mcb_sig(m) == MCB_LAST) return;
    }
}

// True when seg starts a block of the chain, that is when seg - 1 is one of its MCBs; the chain
// must be intact.
static bool arena_has_block(uint16_t seg) {
    uint16_t want = uint16_t(seg - 1);
    for (uint16_t m = PC_PROGRAM_MCB;; m = uint16_t(mcb_next(m))) {
        if (m == want) return true;
        if (mcb_sig(m) == MCB_LAST || m > want) return false;
    }
}

// 48h: BX paragraphs, first fit.  AX = the block's segment; or error 8 with BX = the largest
// free block, or 7.  Free blocks are joined on the way, as DOS does while it scans.
void dos_alloc(union REGS* r) {
    if (!arena_intact()) return dos_fail(r, DOS_ERR_ARENA_DESTROYED);
    arena_merge();
    uint16_t want = r->x.bx, largest = 0;
    for (uint16_t m = PC_PROGRAM_MCB;; m = uint16_t(mcb_next(m))) {
        if (mcb_owner(m) == 0) {
            if (mcb_size(m) >= want) {
                if (mcb_size(m) > want) mcb_split(m, want);
                mcb_set(m, mcb_sig(m), PC_PSP_SEG, want);
                return dos_ok(r, uint16_t(m + 1));
            }
            largest = std::max(largest, mcb_size(m));
        }
        if (mcb_sig(m) == MCB_LAST) break;
    }
    r->x.bx = largest;
    dos_fail(r, DOS_ERR_NO_MEMORY);
}

// 49h: frees the block at ES; error 9 when ES starts no block, 7 when the chain is broken.
void dos_free(union REGS* r, const struct SREGS* s) {
    if (!arena_intact()) return dos_fail(r, DOS_ERR_ARENA_DESTROYED);
    if (!arena_has_block(s->es)) return dos_fail(r, DOS_ERR_INVALID_BLOCK);
    uint16_t m = uint16_t(s->es - 1);
    mcb_set(m, mcb_sig(m), 0, mcb_size(m));
    arena_merge();
    r->x.cflag = 0;
}

// 4Ah: the block at ES to BX paragraphs, shrinking in place or growing into the free blocks that
// follow it.  Error 8 with BX = the most the block can have (DOS then leaves the block that
// large), 9 when ES starts no block, 7 when the chain is broken.
void dos_resize(union REGS* r, const struct SREGS* s) {
    if (!arena_intact()) return dos_fail(r, DOS_ERR_ARENA_DESTROYED);
    if (!arena_has_block(s->es)) return dos_fail(r, DOS_ERR_INVALID_BLOCK);
    uint16_t m = uint16_t(s->es - 1), want = r->x.bx, size = mcb_size(m);
    uint32_t room = size;  // paragraphs the block could have
    bool free_after = false;
    if (mcb_sig(m) == MCB_MID) {
        uint16_t n = uint16_t(mcb_next(m));
        mcb_merge_from(n);
        if (mcb_owner(n) == 0) {
            free_after = true;
            room = uint32_t(size) + 1 + mcb_size(n);
        }
    }
    if (want > room) {
        if (free_after) mcb_absorb_next(m);
        r->x.bx = uint16_t(room);
        return dos_fail(r, DOS_ERR_NO_MEMORY);
    }
    if (want > size) mcb_absorb_next(m);
    if (want < mcb_size(m)) mcb_merge_from(mcb_split(m, want));
    r->x.cflag = 0;
}

void dos_memory_reset(void) {
    uint8_t* p = mcb_at(PC_PROGRAM_MCB);
    std::fill(p, p + 16, uint8_t(0));
    mcb_set(PC_PROGRAM_MCB, MCB_LAST, PC_PSP_SEG, uint16_t(PC_ARENA_END - PC_PSP_SEG));
}
