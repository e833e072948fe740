// The reference renderer's two-cycle order: the shared reference stages (reference_stages.h) on
// two explicit records, the current pixel and the one after it.
#pragma once

#include <cstdint>

void reference_draw_2cycle(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major);
