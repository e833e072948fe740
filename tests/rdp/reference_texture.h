// The reference renderer's texture unit: the same steps as the production stages, written
// plainly (wide arithmetic, TMEM read byte by byte, decoders by format and size, the filter with
// explicit positions). Shares nothing with the stages but the lookup tables.
#pragma once

#include <cstdint>

#include "../../src/rdp/rdp_state.h"

// The divided s and t of one set of accumulators: the high halves through the perspective
// divide (or plain), each 17 value bits under the overflow flags of bits 18 and 17.
void reference_divide(uint32_t s_acc, uint32_t t_acc, uint32_t w_acc, int32_t out[2]);
// A divided value limited to the signed 16-bit texture coordinate.
int32_t reference_clamp16(int32_t divided);
// The LOD value of a near and a far divided pair (15 bits, bit 14 set from a magnitude of 0x4000
// on); -1 when a value carries an overflow flag.
int32_t reference_lod(const int32_t near[2], const int32_t far[2]);
// The texel of a tile at texture s and t: point, three-texel filter, mid-texel or YUV convert,
// with or without the palette, by the mode bits and the cycle's bi_lerp switch. With weights
// (texel 0 of two-cycle convert_one) it is texel 1 of the convert-one rules.
rdp_rgba reference_texel_filter(const rdp_tile_descriptor& tile, int32_t s, int32_t t, bool bi_lerp,
                                const rdp_rgba* weights = nullptr);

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
