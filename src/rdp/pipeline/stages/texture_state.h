// The texture unit's working records inside the span loops: per renderer call the hoisted
// modes and the tile variables, per scan line the values the end-of-span LOD rules read.
#pragma once

#include <cstdint>

#include "lod.h"
#include "texcoord.h"
#include "texel_sampler.h"

struct rdp_texture_call {
    rdp_texcoord_kind kind;
    rdp_lod_modes lod;
    rdp_filter_modes filter;
    rdp_tile_prep tiles[8];       // the tiles the call may read, prepared
    rdp_texel_samplers samplers;  // by tile, for filter
    uint32_t lod_used;
    uint32_t base_tile;
    uint32_t tile;          // texel 0's tile; keeps its value from pixel to pixel
    uint32_t next_tile;     // the look-ahead texel's tile
    int32_t held_fraction;  // the look-ahead's LOD fraction, for the next pixel
    // Two cycles: texel 1's filter switch and tile, the look-ahead's texel 1, the tile of the
    // next line's first texel.
    rdp_filter_modes filter1;
    rdp_texel_samplers samplers1;
    uint32_t convert_one;
    uint32_t texel1_repeats_texel0;  // texel 1 from texel 0's tile is texel 0 (same modes)
    uint32_t tile1;
    uint32_t next_line_tile;
    rdp_rgba held_texel1;
    // The divided pair one step along, kept for the next position's own pair.
    int32_t divided_ahead_s, divided_ahead_t;
    // The two-cycle tile pair at level 0, by class: magnified (1) | distant (2).
    uint8_t pair_tile0[4], pair_tile1[4];
};

struct rdp_texture_line {
    int32_t index;   // the pixel being drawn, 0 at the major-side x
    int32_t count;   // the last pixel's index
    int32_t length;  // count plus the start correction: the length from the unscissored edge
    const rdp_span_record* next;  // the following line's record, null when it is not valid
};
