// The reference renderer's one-cycle order (untextured so far): selector switches instead of the
// wired pointers, one explicit record per pixel, wide arithmetic. It shares nothing with the
// production stages but the lookup tables and the framebuffer routines.
#pragma once

#include <cstdint>

void reference_draw_1cycle(int32_t first_line, int32_t last_line, int32_t tile,
                           int32_t left_major);
