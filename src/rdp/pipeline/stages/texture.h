// The texture unit's part of a pixel: coordinates, LOD and tile, texel fetch and filter.
//
// Placeholder until the texture unit lands.
#pragma once

#include "span_state.h"

// The texel(s) of the pixel at the line's current accumulators, into the texel registers.
template <rdp_tex_mode Tex>
inline void rdp_stage_texel(const rdp_span_call&, const rdp_span_line&, rdp_span_pixel&) {}

// Two-cycle hand-over: texel 0 takes texel 1, texel 1 the look-ahead texel.
inline void rdp_stage_texel_handover() {
    rdp_texel0_color = rdp_texel1_color;
    rdp_texel1_color = rdp_next_texel_color;
}
