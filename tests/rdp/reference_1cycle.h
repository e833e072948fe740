// The reference renderer's one-cycle order: the shared reference stages (reference_stages.h) run
// once per pixel, with the texture unit of reference_texture.h.
#pragma once

#include <cstdint>

void reference_draw_1cycle(int32_t first_line, int32_t last_line, int32_t tile,
                           int32_t left_major);
