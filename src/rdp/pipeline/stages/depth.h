// Depth test, blend enable and depth write.
//
// Placeholder until the pipeline stages land.
#pragma once

#include "span_state.h"

// Sets blend_enable and overflow (and may change the coverage); false ends the pixel.
inline bool rdp_stage_depth_test(const rdp_span_call&, const rdp_span_line&, rdp_span_pixel&) {
    return true;
}

inline void rdp_stage_depth_write(const rdp_span_call&, const rdp_span_line&,
                                  const rdp_span_pixel&) {}
