// Noise and dither values per pixel, and the colour dither before the write.
//
// Placeholder until the pipeline stages land.
#pragma once

#include "span_state.h"

// Steps the noise and sets the call's colour and alpha dither values for the line's current x.
inline void rdp_stage_noise_dither(rdp_span_call&, const rdp_span_line&) {}

inline rdp_rgb_out rdp_stage_color_dither(rdp_rgb_out color, uint32_t color_dither) {
    (void)color_dither;
    return color;
}
