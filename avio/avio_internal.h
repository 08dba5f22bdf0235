// avio_internal.h - what the library's own modules share and programs do not see.
#pragma once

#include "avio.h"

// Video refresh control: INT 10h AH = 12h, BL = 36h, AL = 01h (off) or 00h (on).  Set-up and
// shut-down keep the screen dark while they reprogram it.
inline void avio_video_refresh(uint8_t off) {
    union REGS r = {};
    r.h.ah = 0x12;
    r.h.bl = 0x36;
    r.h.al = off;
    int86(0x10, &r, &r);
}
