// The renderer frame: per-call setup, per-line setup (pixel count, the line's coverage masks,
// the start correction), the first stage of every pixel (coverage look-up, shade and depth with
// the coverage offsets) and the step to the next pixel.
//
// Placeholder: no line has pixels yet, so every renderer draws nothing.
#pragma once

#include "span_state.h"

inline void rdp_stage_call_setup(rdp_span_call& call, int32_t tile, int32_t left_major) {
    call = {};
    call.direction = left_major ? 1 : -1;
    call.tile = tile;
    call.color_dither = 7;
}

// False when the line draws nothing (count < 1): no coverage, no pixel, no noise.
inline bool rdp_stage_line_setup(const rdp_span_call&, const rdp_span_record&, int32_t line,
                                 rdp_span_line& state) {
    state = {};
    state.line = line;
    return false;
}

// Coverage entry of the pixel (mask 0 past the line's end) and its shade into rdp_shade_color.
inline void rdp_stage_coverage_shade(const rdp_span_line&, bool past_end, rdp_span_pixel& px) {
    (void)past_end;
    px = {};
}

inline void rdp_stage_depth(const rdp_span_call&, const rdp_span_line&, rdp_span_pixel&) {}

// The step to the next pixel comes in two halves, which the two-cycle order runs apart: the
// colour and texture accumulators with x, then the depth accumulator with the pixel and Z indexes.
inline void rdp_stage_step_attributes(const rdp_span_call&, rdp_span_line&) {}
inline void rdp_stage_step_depth(const rdp_span_call&, rdp_span_line&) {}
