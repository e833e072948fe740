// The video interface's framebuffer as host pixels: 16-bit RGBA 5551 and 32-bit RGBA 8888
// console pixels to XRGB 8888 (red in bits 23-16), reading RDRAM without ever leaving it.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Reference pictures of test programs come in two kinds: the framebuffer itself (compared row
// for row from VI_ORIGIN), or the picture as a screen showed it at another size. A screen
// picture is a 480-line frame, or the even lines of one when it has 240 lines (any other height
// is taken the same way, its lines spread evenly over the 480); each screen line shows the
// picture line under its centre. So 237 displayed lines on 240 repeat lines 20, 100 and 180,
// 474 on 480 repeat lines 40, 120, ..., 440, and 240 on 480 double every line. Columns take the
// picture column under their centre.
uint32_t fb_screen_line(uint32_t reference_line, uint32_t picture_lines, uint32_t reference_lines);
uint32_t fb_screen_column(uint32_t reference_column, uint32_t picture_width,
                          uint32_t reference_width);

// Pixels of an RGBA reference (width x height) that differ from the VI framebuffer, compared at
// the framebuffer's precision. With picture_width and picture_lines 0 the reference is compared
// row for row with the framebuffer; otherwise with the displayed picture of that size scaled to
// the reference's size as a screen shows it. Reference pixels with no framebuffer pixel (past
// VI_WIDTH, past RDRAM, or nothing shown) all count as different.
uint64_t fb_compare_reference(const uint8_t* rgba, uint32_t width, uint32_t height,
                              uint32_t picture_width, uint32_t picture_lines);
