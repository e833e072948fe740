// Dither and noise: the shared random generator, the per-pixel colour and alpha dither values
// and the colour dither applied before every write.
#pragma once

#include <cstdint>

#include "../../rdp_state.h"
#include "span_state.h"

// The one generator behind noise, random dither and the random alpha-compare threshold.
inline uint32_t rdp_seed_next(uint32_t seed) { return seed * 214013u + 2531011u; }

// The combiner's noise input: one of 32, 96, ..., 480.
inline int32_t rdp_noise_from_seed(uint32_t seed) {
    return static_cast<int32_t>(((seed >> 16) & 7) * 64 + 32);
}

struct rdp_dither_values {
    uint32_t cd;  // colour dither: 0..7, or a 15-bit random with rgb_dither_sel 2
    uint32_t ad;  // alpha dither 0..7
};

// The per-pixel noise and dither step (noise level 0 or 1). y is the scan line already shifted
// by the field flag. The seed steps for the noise first, then for the random colour dither.
inline rdp_dither_values rdp_noise_dither_step(uint32_t& seed, int32_t& noise,
                                               uint32_t noise_level, uint32_t dither_type,
                                               uint32_t x, uint32_t y) {
    if (noise_level == 0) {
        seed = rdp_seed_next(seed);
        noise = rdp_noise_from_seed(seed);
    }
    uint32_t i = ((y & 3) << 2) | (x & 3);
    uint32_t rgb_sel = dither_type >> 2;
    // The alpha dither's matrix: magic for rgb_dither_sel 0 and 2, Bayer for 1 and 3.
    uint32_t matrix = (rgb_sel & 1) ? rdp_dither_bayer_table[i] : rdp_dither_magic_table[i];
    rdp_dither_values v;
    switch (rgb_sel) {
        case 0: v.cd = rdp_dither_magic_table[i]; break;
        case 1: v.cd = rdp_dither_bayer_table[i]; break;
        case 2:
            seed = rdp_seed_next(seed);
            v.cd = (seed >> 16) & 0x7FFF;
            break;
        default: v.cd = 7; break;
    }
    switch (dither_type & 3) {
        case 0: v.ad = matrix; break;
        case 1: v.ad = ~matrix & 7; break;
        case 2: v.ad = (static_cast<uint32_t>(noise) >> 6) & 7; break;
        default: v.ad = 0; break;
    }
    return v;
}

// Raises a channel to the next multiple of 8 when the dither value is below its lost bits.
inline uint32_t rdp_dither_channel(uint32_t v, uint32_t d) {
    if (d < (v & 7)) v = v > 0xF7 ? 255 : (v & 0xF8) + 8;
    return v;
}

// The colour dither of one pixel by rgb_dither_sel: 3 leaves the colour, 2 takes three 3-bit
// values from the random cd, the matrices use cd for every channel.
inline void rdp_dither_color(uint32_t rgb_dither_sel, uint32_t cd, uint32_t& r, uint32_t& g,
                             uint32_t& b) {
    if (rgb_dither_sel == 3) return;
    if (rgb_dither_sel == 2) {
        r = rdp_dither_channel(r, cd & 7);
        g = rdp_dither_channel(g, (cd >> 3) & 7);
        b = rdp_dither_channel(b, (cd >> 6) & 7);
    } else {
        r = rdp_dither_channel(r, cd);
        g = rdp_dither_channel(g, cd);
        b = rdp_dither_channel(b, cd);
    }
}

// The pixel's noise and dither values into the call's colour and alpha dither (noise level 0
// or 1; they keep 7 and 0 at level 2).
inline void rdp_stage_noise_dither(rdp_span_call& call, const rdp_span_line& state) {
    const uint32_t y = static_cast<uint32_t>(state.line) >> (rdp_scissor.field ? 1 : 0);
    const rdp_dither_values v =
        rdp_noise_dither_step(rdp_noise_seed, rdp_noise, rdp_render_path.noise_level,
                              rdp_render_path.dither_type, static_cast<uint32_t>(state.x), y);
    call.color_dither = v.cd;
    call.alpha_dither = v.ad;
}

inline rdp_rgb_out rdp_stage_color_dither(rdp_rgb_out color, uint32_t color_dither) {
    rdp_dither_color(rdp_other_modes.rgb_dither_sel, color_dither, color.r, color.g, color.b);
    return color;
}
