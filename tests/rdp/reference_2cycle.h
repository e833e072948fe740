// The reference renderer's two-cycle order: selector switches instead of the wired pointers, one
// explicit record per pixel (the current pixel and the one after it), wide arithmetic. It shares
// nothing with the production stages but the lookup tables and the framebuffer routines.
#pragma once

#include <cstdint>

void reference_draw_2cycle(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major);
