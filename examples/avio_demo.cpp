// avio_demo - what AVIO draws: ASCII from the ROM font, kana and kanji horizontally and
// vertically from a text resource, inverse video, and the status line.  Waits for a key, then
// leaves.  Run it headless with AVIO_SHOTS set to keep the picture:
//
//   AVIO_DISPLAY=headless AVIO_KEYS=keys.txt AVIO_SHOTS=shots avio_demo   (keys.txt: a line ESC)
#include "avio.h"

// The texts as JIS X 0208 codes, one string per line, as the converter writes them.
static const unsigned demo_texts[] = {0x467C, 0x4B5C, 0x386C, 0x244E, 0x4A38,
                                      0x3B7A, 0x0000,  // 1: 日本語の文字
                                      0x2452, 0x2469, 0x242C, 0x244A, 0x0000,  // 2: ひらがな
                                      0x252B, 0x253F, 0x252B, 0x254A, 0x0000,  // 3: カタカナ
                                      0x3D44, 0x3D71, 0x242D, 0x0000,          // 4: 縦書き
                                      0x3441, 0x3B7A, 0x0000,                  // 5: 漢字
                                      0xFFFF};

int main() {
    if (avio_init()) return 1;  // no VGA
    jtext = demo_texts;
    uint16_t buffer[16];

    avio_fixprint("AVIO: ASCII from the ROM font, kana and joyo kanji from its own glyphs", 2, 1,
                  2);
    avio_fixprint("Text resource, horizontal:", 2, 3, 2);
    avio_jprint(resource(1, buffer), 28, 3, 2);  // element 0's place is column 28: text from 30
    avio_jprint(resource(2, buffer), 28, 5, 4);
    avio_jprint(resource(3, buffer), 28, 7, 12);
    avio_fixprint("Vertical:", 62, 3, 2);
    avio_tategaki(resource(4, buffer), 74, 2, 2);  // element 0's place is row 2: text from row 3
    avio_tategaki(resource(5, buffer), 76, 2, 4);

    avio_fixprint("Inverse video:", 2, 10, 2);
    TINV = 1;
    avio_fixprint(" cursor ", 17, 10, 2);
    avio_jprint(resource(5, buffer), 24, 10, 2);
    TINV = 0;

    for (uint8_t c = 0; c < 48; c++) avio_put8(uint8_t(0xB0 + c % 48), uint8_t(2 + c), 12, 4);
    avio_fixprint("Code page 437 box drawing above, every kana below:", 2, 14, 2);
    for (uint16_t k = 0; k < AVIO_KANA_COUNT; k++)
        avio_put16(uint16_t(AVIO_KANA_BASE + k), uint8_t(2 * (k % 38) + 2), uint8_t(16 + k / 38),
                   2);

    avio_prstat("AVIO demo", 0, 4);
    avio_prstat("status line: mask 4", 12, 4);
    avio_prstat("masks 4 and 8", 34, 4);
    avio_prstat("masks 4 and 8", 34, 8);
    avio_prstat("- press any key -", 60, 4);
    avio_pageflip();

    while (!bioskey(1)) {
    }
    bioskey(0);
    avio_exit();
    return 0;
}
