// avio_screen.h - the library's screen layout: where the text rows and the status line lie in a
// page, and the pixel values they are drawn on.
//
// Pure layout, shared by the library, which draws this screen, and by the display layer's screen
// reader and terminal, which read it back.
#pragma once

#include <cstdint>

enum : uint16_t {
    AVIO_COLUMNS = 80,              // cells of a text row and places of the status line
    AVIO_LINE_BYTES = 80,           // bytes of a scan line in each plane: 8 pixels each
    AVIO_TEXT_ROWS = 25,            // text rows, on scan lines 0..399
    AVIO_CELL_LINES = 16,           // scan lines of a text cell (8 x 16 pixels)
    AVIO_STATUS_MARGIN_LINE = 400,  // a margin line above the status line's band
    AVIO_STATUS_FIRST_LINE = 401,   // the band of 8 x 8 places: scan lines 401..408
    AVIO_STATUS_LINES = 8,
    AVIO_PAGE_LINES = 409,          // scan lines of a page
    AVIO_ROW_BYTES = 16 * 80,       // 1,280: one text row in each plane
    AVIO_PAGE_BYTES = 409 * 80,     // 32,720: one page in each plane
    AVIO_STATUS_MARGIN = 400 * 80,  // 32,000: scan line 400 within a page
    AVIO_STATUS_BAND = 401 * 80     // 32,080: scan lines 401..408 within a page
};
enum : uint8_t {
    AVIO_TEXT_BACKGROUND = 0,   // pixel value of the text area
    AVIO_STATUS_BACKGROUND = 3  // pixel value of the status line, margin and band
};
static_assert(409 * 80 == 0x7FD0, "two pages fit in a 64 KiB plane");
static_assert(AVIO_STATUS_FIRST_LINE + AVIO_STATUS_LINES == AVIO_PAGE_LINES,
              "the band ends the page");
