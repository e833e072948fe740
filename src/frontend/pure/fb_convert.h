// The video interface's framebuffer as host pixels: 16-bit RGBA 5551 and 32-bit RGBA 8888
// console pixels to XRGB 8888 (red in bits 23-16), reading RDRAM without ever leaving it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_compare.h"

// One 5551 pixel: each 5-bit channel c becomes (c << 3) | (c >> 2); bit 0 (coverage) is dropped.
inline uint32_t fb_convert_rgba5551(uint16_t p) {
    uint32_t r = (p >> 11) & 31, g = (p >> 6) & 31, b = (p >> 1) & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    return (r << 16) | (g << 8) | b;
}

// One 8888 pixel: alpha dropped.
inline uint32_t fb_convert_rgba8888(uint32_t p) {
    return p >> 8;
}

// The console pixel at (x, y) of a framebuffer at byte address origin with rows row_pixels
// apart: 16-bit (bpp 16) or 32-bit values; false when it lies outside RDRAM.
bool fb_read_pixel(uint32_t origin, uint32_t row_pixels, int bpp, uint32_t x, uint32_t y,
                   uint32_t* pixel);

// Converts width x height pixels of the framebuffer the VI registers describe (origin, row
// length, pixel type) into out, rows pitch pixels apart. Pixels outside RDRAM become black.
// Returns the bits per pixel (16 or 32), or 0 when the VI shows nothing (nothing written).
int fb_convert_vi(uint32_t* out, ptrdiff_t pitch, uint32_t width, uint32_t height);

// The framebuffer's pixels for comparison (picture_compare.h): width x height pixels read row
// for row from VI_ORIGIN, rows VI_WIDTH apart, at the precision of the VI's pixel type; columns
// past VI_WIDTH, pixels past RDRAM and everything when the VI shows nothing are PICTURE_NO_PIXEL.
picture fb_read_picture(uint32_t width, uint32_t height);

// An RGBA reference picture at the precision of the VI's pixel type (eight bits a channel when
// nothing is shown).
picture fb_reference_picture(const uint8_t* rgba, uint32_t width, uint32_t height);

// A reference compared with the framebuffer, first row for row from VI_ORIGIN over the
// reference's size. When that differs, also by the one relaxed comparison that the reference's
// size fits against the shown picture's (shown_width x shown_lines): stretched, as wide with 1
// to PICTURE_MAX_EXTRA_ROWS more rows; doubled, every row (and every column when twice as wide)
// doubled; halved, the other way round. The framebuffer may hold a few rows more than the VI
// shows, so doubled and halved compare the framebuffer rows the reference covers, and take a
// reference whose rows, halved or doubled, lie within PICTURE_MAX_EXTRA_ROWS of the shown lines.
// The result is the comparison with fewer differing pixels, the strict one on a tie.
struct fb_comparison {
    const char* kind = "framebuffer";  // framebuffer, stretched, doubled or halved
    uint64_t differing = 0;
    std::vector<uint32_t> removed_rows;  // stretched: the reference rows taken out
};
fb_comparison fb_compare_reference(const uint8_t* rgba, uint32_t width, uint32_t height,
                                   uint32_t shown_width, uint32_t shown_lines);
