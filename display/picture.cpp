// picture.cpp - PNG files through libpng, and the shown picture in 8-bit RGB.
//
// libpng reports errors by longjmp to the setjmp in each entry point, so those functions keep no
// C++ objects with destructors alive across it, and what they change after setjmp and need after
// the jump is volatile.  State: the last failure's text, and a buffer for the VGA snapshot.
#include "picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "machine.h"

static char picture_last_error[256];       // why the last write or read failed
static uint8_t picture_pixels[640 * 480];  // vga_snapshot's pixel values

static void set_error(const char* path, const char* what) {
    std::snprintf(picture_last_error, sizeof picture_last_error, "%s: %s", path, what);
}

// libpng's failure handler: keep its message and jump back to the entry point's setjmp.
static void on_png_error(png_structp png, png_const_charp message) {
    const char* path = static_cast<const char*>(png_get_error_ptr(png));
    set_error(path, message);
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp, png_const_charp) {}  // benign; the picture is still good

const char* picture_error(void) { return picture_last_error; }

bool picture_write_png(const char* path, int width, int height, const uint8_t* rgb) {
    picture_last_error[0] = '\0';
    if (width <= 0 || height <= 0) {
        set_error(path, "a picture needs at least one pixel");
        return false;
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        set_error(path, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path),
                                              on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        std::remove(path);
        set_error(path, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(path);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, rgb + size_t(y) * size_t(width) * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A full disk shows only when the buffered bytes go out.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        set_error(path, std::strerror(errno));
        std::fclose(f);
        std::remove(path);
        return false;
    }
    if (std::fclose(f) != 0) {
        set_error(path, std::strerror(errno));
        std::remove(path);
        return false;
    }
    return true;
}

bool picture_read_png(const char* path, int* width, int* height, std::vector<uint8_t>* rgb) {
    picture_last_error[0] = '\0';
    rgb->clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        set_error(path, std::strerror(errno));
        return false;
    }
    // Check the signature first, so that a file that is not a PNG at all gets a plain answer.
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, f) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        std::fclose(f);
        set_error(path, "not a PNG file");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path),
                                             on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(f);
        set_error(path, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        rgb->clear();
        return false;
    }
    png_init_io(png, f);
    png_set_sig_bytes(png, sizeof signature);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    png_byte type = png_get_color_type(png, info);
    // Every layout becomes 8 bits per sample, three samples per pixel.
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 3) png_error(png, "unexpected row layout");
    if (w > 0x4000 || h > 0x4000) png_error(png, "picture too large");
    rgb->resize(size_t(w) * h * 3);
    // Each pass of an interlaced picture fills in more pixels of the same rows.
    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 y = 0; y < h; y++)
            png_read_row(png, rgb->data() + size_t(y) * w * 3, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    *width = int(w);
    *height = int(h);
    return true;
}

static uint8_t widen(uint8_t v) {
    v &= 0x3F;
    return uint8_t(v << 2 | v >> 4);
}

void picture_colours(uint8_t rgb[16][3]) {
    for (int v = 0; v < 16; v++) {
        uint8_t dac[3];
        vga_pixel_rgb(uint8_t(v), dac);
        for (int c = 0; c < 3; c++) rgb[v][c] = widen(dac[c]);
    }
}

void picture_border(uint8_t rgb[3]) {
    uint8_t dac[3];
    vga_border_rgb(dac);
    for (int c = 0; c < 3; c++) rgb[c] = widen(dac[c]);
}

int picture_shown_rgb_into(uint8_t* rgb) {
    int lines = vga_snapshot(picture_pixels);
    uint8_t colour[16][3];  // worked out once per picture
    picture_colours(colour);
    size_t n = size_t(lines) * 640;
    for (size_t i = 0; i < n; i++) {
        const uint8_t* c = colour[picture_pixels[i] & 15];
        rgb[3 * i] = c[0];
        rgb[3 * i + 1] = c[1];
        rgb[3 * i + 2] = c[2];
    }
    return lines;
}

int picture_shown_rgb(std::vector<uint8_t>* rgb) {
    rgb->resize(size_t(640) * 480 * 3);
    int lines = picture_shown_rgb_into(rgb->data());
    rgb->resize(size_t(lines) * 640 * 3);
    return lines;
}
