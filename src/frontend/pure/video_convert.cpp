// The VI framebuffer as the window shows it: 16-bit RGBA 5551 or 32-bit RGBA 8888 pixels from
// RDRAM, widened to XRGB 8888.
#include "video_convert.h"

#include <cstring>

#include "fb_convert.h"
#include "system.h"

uint8_t* texture_pixels = nullptr;
int64_t texture_pitch = 0;

video_convert_size video_framebuffer_size() {
    const rcp_register_block& r = rcp_registers;
    video_convert_size size = {0, 0};
    uint32_t type = r.VI_STATUS & 3;
    if (type < 2) return size;
    int32_t h_start = (r.VI_H_VIDEO >> 16) & 0x3FF;
    int32_t h_end = r.VI_H_VIDEO & 0x3FF;
    uint32_t v_start = (r.VI_V_VIDEO >> 16) & 0x3FF;
    uint32_t v_end = r.VI_V_VIDEO & 0x3FF;
    int32_t hd = h_end - h_start;
    uint32_t vd = (v_end - v_start) >> 1;  // a wrapped difference is huge and cut to 480 below
    if (vd == 0 || hd <= 0) return size;
    // Scales are 2.10 fixed point; the products are exact in double and stay in range.
    int64_t width = static_cast<int64_t>((r.VI_X_SCALE & 0xFFF) * (1.0 / 1024.0) * hd);
    int64_t lines = static_cast<int64_t>((r.VI_Y_SCALE & 0xFFF) * (1.0 / 1024.0) * vd);
    size.width = static_cast<int32_t>(width < VIDEO_MAX_WIDTH ? width : VIDEO_MAX_WIDTH);
    size.lines = static_cast<int32_t>(lines < VIDEO_MAX_LINES ? lines : VIDEO_MAX_LINES);
    return size;
}

void video_blit_framebuffer() {
    const rcp_register_block& r = rcp_registers;
    video_convert_size size = video_framebuffer_size();
    if (size.width <= 0 || size.lines <= 0 || !texture_pixels || !rdram) return;
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(rdram);
    const uint64_t origin = r.VI_ORIGIN & 0xFFFFFF;
    const uint64_t row_length = r.VI_WIDTH;
    const bool sixteen = (r.VI_STATUS & 3) == 2;
    for (int32_t y = 0; y < size.lines; ++y) {
        auto* texel = reinterpret_cast<uint32_t*>(texture_pixels + y * texture_pitch);
        const uint64_t first = static_cast<uint64_t>(y) * row_length;
        for (int32_t x = 0; x < size.width; ++x) {
            const uint64_t h = first + static_cast<uint64_t>(x);
            uint32_t colour = 0;
            if (sixteen) {
                // Halfwords sit swapped inside each host-order word.
                uint64_t at = origin + 2 * (h ^ 1);
                if (at + 2 <= RDRAM_SIZE) {
                    uint16_t p;
                    std::memcpy(&p, ram + at, 2);
                    colour = fb_convert_rgba5551(p);
                }
            } else {
                uint64_t at = origin + 4 * h;
                if (at + 4 <= RDRAM_SIZE) {
                    uint32_t p;
                    std::memcpy(&p, ram + at, 4);
                    colour = fb_convert_rgba8888(p);
                }
            }
            texel[x] = colour;
        }
    }
}
