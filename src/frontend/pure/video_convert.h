// Conversion of the VI framebuffer in RDRAM into 32-bit XRGB texels. Pure code: the window's
// texture and the headless runner's pictures come from the same conversion.
#pragma once

#include <cstdint>

// The locked texture region during a frame: its first texel and the signed byte distance
// between rows (negative for bottom-up storage).
extern uint8_t* texture_pixels;
extern int64_t texture_pitch;

constexpr int32_t VIDEO_MAX_WIDTH = 640;
constexpr int32_t VIDEO_MAX_LINES = 480;

// The size the conversion writes, from the VI registers, at most 640 x 480; 0 x 0 when the
// registers show nothing (blank video, no pixel type 2 or 3).
struct video_convert_size {
    int32_t width;
    int32_t lines;
};
video_convert_size video_framebuffer_size();

// Converts the framebuffer into texture_pixels / texture_pitch. Pixels whose source lies outside
// RDRAM are written black.
void video_blit_framebuffer();
