// DOSALLOC - the DOS memory wrappers: the only way the library and its programs obtain memory
// beyond their static data.  Status bytes are DOS's carry flag: 0 done, 1 refused.
//
// State: none.
#include "avio.h"

// Resizes the program's DOS block (the one its PSP starts) to end just above the top of its
// stack, so that the memory above it is free for dosalloc.  The outcome is not examined.
//
// The block named is the PSP's, not the data segment's: that one starts no block, so DOS would
// refuse, and the memory above the stack would stay the program's.
void libermem(void) {
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    s.es = pc_psp();
    r.h.ah = 0x4A;
    r.x.bx = uint16_t((pc_ss() - pc_psp()) + (pc_sp() + 21) / 16);
    int86x(0x21, &r, &r, &s);
}

// Allocates size + 1 paragraphs (the count kept in 16 bits) with DOS function 48h.  *segment
// receives the new block's segment, or DOS's error code (7 or 8) when the status is 1.
uint8_t dosalloc(uint16_t size, uint16_t* segment) {
    union REGS r = {};
    r.h.ah = 0x48;
    r.x.bx = uint16_t(size + 1);
    int86(0x21, &r, &r);
    *segment = r.x.ax;
    return uint8_t(r.x.cflag);
}

// Frees the block at segment with DOS function 49h.  A segment that starts no block is refused
// (status 1) and nothing is released.
uint8_t dosdealloc(uint16_t segment) {
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    s.es = segment;
    r.h.ah = 0x49;
    int86x(0x21, &r, &r, &s);
    return uint8_t(r.x.cflag);
}
