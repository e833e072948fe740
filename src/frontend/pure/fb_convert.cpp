// Reading the VI framebuffer out of RDRAM for the screen, screenshots and the headless runner.
#include "fb_convert.h"

#include <cstring>

#include "system.h"

bool fb_read_pixel(uint32_t origin, uint32_t row_pixels, int bpp, uint32_t x, uint32_t y,
                   uint32_t* pixel) {
    if (!rdram) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rdram);
    uint64_t index = uint64_t(y) * row_pixels + x;
    uint64_t start = origin & 0xFFFFFF;
    if (bpp == 16) {
        // Host words hold console halfwords swapped in pairs: halfword h is host halfword h ^ 1.
        uint64_t at = start + 2 * (index ^ 1);
        if (at + 2 > RDRAM_SIZE) return false;
        uint16_t half;
        std::memcpy(&half, bytes + at, 2);
        *pixel = half;
        return true;
    }
    uint64_t at = start + 4 * index;
    if (at + 4 > RDRAM_SIZE) return false;
    std::memcpy(pixel, bytes + at, 4);
    return true;
}

int fb_convert_vi(uint32_t* out, ptrdiff_t pitch, uint32_t width, uint32_t height) {
    const rcp_register_block& r = rcp_registers;
    uint32_t type = r.VI_STATUS & 3;
    if (type < 2) return 0;
    int bpp = type == 2 ? 16 : 32;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t* row = out + ptrdiff_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p;
            if (!fb_read_pixel(r.VI_ORIGIN, r.VI_WIDTH, bpp, x, y, &p))
                row[x] = 0;
            else
                row[x] = bpp == 16 ? fb_convert_rgba5551(uint16_t(p)) : fb_convert_rgba8888(p);
        }
    }
    return bpp;
}

uint32_t fb_screen_line(uint32_t reference_line, uint32_t picture_lines, uint32_t reference_lines) {
    // The screen line at the top of the reference line, y x 480 / lines, sampled half a screen
    // line lower: (2 x 480 x y + lines) / (2 x lines) screen lines, times picture lines / 480.
    constexpr uint64_t SCREEN_LINES = 480;
    uint64_t numerator =
        (2 * SCREEN_LINES * reference_line + reference_lines) * uint64_t(picture_lines);
    return static_cast<uint32_t>(numerator / (2 * SCREEN_LINES * reference_lines));
}

uint32_t fb_screen_column(uint32_t reference_column, uint32_t picture_width,
                          uint32_t reference_width) {
    return static_cast<uint32_t>((2 * uint64_t(reference_column) + 1) * picture_width /
                                 (2 * uint64_t(reference_width)));
}

uint64_t fb_compare_reference(const uint8_t* rgba, uint32_t width, uint32_t height,
                              uint32_t picture_width, uint32_t picture_lines) {
    const rcp_register_block& r = rcp_registers;
    uint32_t type = r.VI_STATUS & 3;
    int bpp = type == 2 ? 16 : type == 3 ? 32 : 0;
    const bool scaled = picture_width != 0 && picture_lines != 0;
    uint64_t differing = 0;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t source_y = scaled ? fb_screen_line(y, picture_lines, height) : y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* ref = &rgba[(size_t(y) * width + x) * 4];
            uint32_t source_x = scaled ? fb_screen_column(x, picture_width, width) : x;
            uint32_t p;
            if (!bpp || source_x >= r.VI_WIDTH ||
                !fb_read_pixel(r.VI_ORIGIN, r.VI_WIDTH, bpp, source_x, source_y, &p)) {
                ++differing;
                continue;
            }
            bool same;
            if (bpp == 16) {
                same = ((p >> 11) & 31) == uint32_t(ref[0] >> 3) &&
                       ((p >> 6) & 31) == uint32_t(ref[1] >> 3) &&
                       ((p >> 1) & 31) == uint32_t(ref[2] >> 3);
            } else {
                same = (p >> 24) == ref[0] && ((p >> 16) & 0xFF) == ref[1] &&
                       ((p >> 8) & 0xFF) == ref[2];
            }
            differing += !same;
        }
    }
    return differing;
}
