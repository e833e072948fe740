// The blender: one-cycle form, two-cycle cycle 0 into rdp_blended_color, and the final cycle.
//
// Placeholder until the pipeline stages land.
#pragma once

#include "span_state.h"

inline rdp_rgb_out rdp_stage_blend_1cycle(const rdp_span_pixel&) { return {0, 0, 0}; }
inline void rdp_stage_blend_cycle0(const rdp_span_pixel&) {}
inline rdp_rgb_out rdp_stage_blend_final(const rdp_span_pixel&) { return {0, 0, 0}; }
