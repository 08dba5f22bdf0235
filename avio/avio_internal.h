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

// Values that name no character are drawn and converted as katakana wi (ヰ): a valid code, so
// nothing reads outside the tables, and one that modern text does not use, so a reader sees at
// once that something stands in a character's place.
enum : uint16_t {
    AVIO_PLACEHOLDER_CODE = AVIO_KANA_BASE + 152,  // ヰ
    AVIO_PLACEHOLDER_JIS = 0x2570                  // its JIS code
};
