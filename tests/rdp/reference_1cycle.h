// The plain one-cycle reference renderer for untextured modes: selector switches instead of the
// wired pointers, one explicit record per pixel, wide arithmetic. Test code; it shares nothing
// with the production stages but the lookup tables and the framebuffer routines.
#pragma once

#include <cstdint>

void rdp_ref_span_draw_1cycle_untextured(int32_t first_line, int32_t last_line, int32_t tile,
                                         int32_t left_major);
