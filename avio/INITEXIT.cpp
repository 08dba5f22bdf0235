// INITEXIT - the library's start-up and shut-down.
//
// State: avio_dosmemseg, the DOS block that shut-down releases (0 until the program stores a
// segment there; no library routine does).
#include "avio_internal.h"

uint16_t avio_dosmemseg;  // segment of the block avio_exit releases; 0 = none

// ---- start-up and shut-down --------------------------------------------------------------------

// Frees the memory above the stack, then sets the graphics mode up: mode 12h, fonts, colours,
// both pages cleared.  Returns 0, or 1 when there is no VGA (then nothing has changed).
uint8_t avio_init(void) {
    libermem();
    return avio_setgr(1);
}

// Writes the saved colours back, clears display memory, sets text mode 03h with the refresh on,
// and releases the block named by avio_dosmemseg.  Returns the status byte of that release: 1
// while avio_dosmemseg is 0, since segment 0 starts no block.
uint8_t avio_exit(void) {
    avio_video_refresh(1);
    avio_setgr(0);
    avio_video_refresh(0);
    return dosdealloc(avio_dosmemseg);
}
