// The reference renderer's texture unit: the same steps as the production stages, written
// plainly (wide arithmetic, TMEM read byte by byte, decoders by format and size, the filter with
// explicit positions). Shares nothing with the stages but the lookup tables.
#pragma once

#include <cstdint>

// One scan line's values for the texture steps.
struct reference_texture_line {
    int32_t count;    // the last pixel's index
    int32_t length;   // count plus the start correction
    bool next_valid;  // the following line exists and is valid
    uint32_t next_s, next_t, next_w;
    int64_t step_s, step_t, step_w;  // per pixel in the drawing direction
};

// Per renderer call: the tiles of texel 0 and of the look-ahead, the held fraction.
struct reference_texture_call {
    uint32_t base_tile;
    uint32_t tile, next_tile;
    int32_t held_fraction;
};

// The texel registers (and the LOD fraction) for pixel i at accumulators s, t, w: full = the
// complete one-cycle renderer with its look-ahead TEXEL1, else TEXEL0 alone.
void reference_texture_pixel(bool full, const reference_texture_line& line,
                             reference_texture_call& call, int32_t i, uint32_t s, uint32_t t,
                             uint32_t w);
