// picture.h - pictures of the shown page: PNG files and the shown picture as 8-bit RGB.
//
// The headless front end writes one PNG per key taken; the tests read them back.  Owns only the
// text of the last failure (picture_error).
#pragma once

#include <cstdint>
#include <vector>

// Writes width x height 8-bit RGB pixels (3 bytes each, rows top first) as a PNG file.  On
// failure no partial file is left behind and picture_error() says why.
bool picture_write_png(const char* path, int width, int height, const uint8_t* rgb);

// Reads any PNG that libpng reads (palette, grey, 16-bit, alpha, interlaced), converted to 8-bit
// RGB rows top first; alpha is dropped.  On failure picture_error() says why.
bool picture_read_png(const char* path, int* width, int* height, std::vector<uint8_t>* rgb);

// Why the last picture_write_png or picture_read_png failed.
const char* picture_error(void);

// The shown picture (vga_snapshot) in 8-bit RGB: 640 pixels per scan line, each 6-bit DAC
// component v widened to (v << 2) | (v >> 4) so that 0 stays black and 63 becomes 255.  Returns
// the number of lines.
int picture_shown_rgb(std::vector<uint8_t>* rgb);
// The same into rgb, which holds 640 * 480 * 3 bytes.
int picture_shown_rgb_into(uint8_t* rgb);

// The colours that picture_shown_rgb gives: of each pixel value 0..15, and of the border (the
// overscan colour), widened in the same way.
void picture_colours(uint8_t rgb[16][3]);
void picture_border(uint8_t rgb[3]);
