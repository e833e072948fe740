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
