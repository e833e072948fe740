// Colour combiner, chroma key, alpha stage and alpha compare.
//
// Placeholder until the pipeline stages land.
#pragma once

#include "span_state.h"

// One combiner cycle (0 or 1) into rdp_combined_color.
inline void rdp_stage_combine_cycle(int cycle, rdp_span_pixel&) { (void)cycle; }

// The final cycle's colour (or the chroma key) into rdp_pixel_color, then the alpha stage.
inline void rdp_stage_combine_final(rdp_span_pixel&) {}

// Two-cycle: the alpha-compare value from cycle 0's alpha.
inline void rdp_stage_alpha_compare_value(rdp_span_pixel&) {}

// rdp_blender_shade_alpha from the shade alpha and an alpha dither value.
inline void rdp_stage_blender_shade_alpha(uint32_t alpha_dither) { (void)alpha_dither; }

inline bool rdp_stage_alpha_compare(const rdp_span_pixel&) { return true; }
