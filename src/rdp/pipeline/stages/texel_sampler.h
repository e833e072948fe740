// Texel samplers: the fetch and filter of one texel request written out per tile format and
// filter kind. A renderer call fixes the modes and the tiles, so it picks each tile's sampler
// once and calls it per texel instead of walking rdp_texel_filter's switches. Every sampler
// returns what rdp_texel_filter returns for the same request.
#pragma once

#include <cstdint>

#include "filter.h"

using rdp_texel_sampler = rdp_rgba (*)(const rdp_filter_modes& m, const rdp_tile_descriptor& tile,
                                       int32_t s, int32_t t);

// The sampler for requests with modes m on a tile (the tile's present fields). Modes and
// formats without a written-out sampler get one that runs rdp_texel_filter.
rdp_texel_sampler rdp_texel_sampler_for(const rdp_filter_modes& m, const rdp_tile_descriptor& tile);

// The samplers of a renderer call, by tile.
struct rdp_texel_samplers {
    rdp_texel_sampler tile[8];
};

inline void rdp_texel_samplers_choose(rdp_texel_samplers& out, const rdp_filter_modes& m) {
    for (uint32_t k = 0; k < 8; ++k) out.tile[k] = rdp_texel_sampler_for(m, rdp_tile[k]);
}
