// Dither and noise: the shared random generator, the per-pixel colour and alpha dither values
// and the colour dither applied before every write.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "../../rdp_state.h"
#include "span_state.h"

// The one generator behind noise, random dither and the random alpha-compare threshold.
[[gnu::always_inline]] inline uint32_t rdp_seed_next(uint32_t seed) {
    return seed * 214013u + 2531011u;
}

// The combiner's noise input: one of 32, 96, ..., 480.
[[gnu::always_inline]] inline int32_t rdp_noise_from_seed(uint32_t seed) {
    return static_cast<int32_t>(((seed >> 16) & 7) * 64 + 32);
}

// The dither values a pixel takes from the matrices at dither index i = ((y & 3) << 2) | (x & 3):
// cd from the magic or Bayer matrix (7 for rgb_dither_sel 3), ad from the same matrix, its
// complement or 0. The random colour and the noise alpha are filled in per pixel.
[[gnu::always_inline]] inline rdp_dither_values rdp_dither_matrix_values(uint32_t dither_type,
                                                                         uint32_t i) {
    const uint32_t rgb_sel = dither_type >> 2;
    const uint32_t magic = rdp_dither_magic_table[i & 15], bayer = rdp_dither_bayer_table[i & 15];
    // The alpha dither's matrix: magic for rgb_dither_sel 0 and 2, Bayer for 1 and 3.
    const uint32_t matrix = (rgb_sel & 1) ? bayer : magic;
    rdp_dither_values v;
    v.cd = rgb_sel == 0 ? magic : rgb_sel == 1 ? bayer : 7;
    switch (dither_type & 3) {
        case 0:
            v.ad = matrix;
            break;
        case 1:
            v.ad = ~matrix & 7;
            break;
        default:
            v.ad = 0;
            break;
    }
    return v;
}

// The per-pixel noise and dither step (noise level 0 or 1) from the matrix values of the pixel's
// dither index. The seed steps for the noise first, then for the random colour dither.
[[gnu::always_inline]] inline rdp_dither_values rdp_noise_dither_from(uint32_t& seed,
                                                                      int32_t& noise,
                                                                      uint32_t noise_level,
                                                                      uint32_t dither_type,
                                                                      rdp_dither_values v) {
    if (noise_level == 0) {
        seed = rdp_seed_next(seed);
        noise = rdp_noise_from_seed(seed);
    }
    if ((dither_type >> 2) == 2) {
        seed = rdp_seed_next(seed);
        v.cd = (seed >> 16) & 0x7FFF;
    }
    if ((dither_type & 3) == 2) v.ad = (static_cast<uint32_t>(noise) >> 6) & 7;
    return v;
}

// The colour dither on the r, g, b lanes (0..255) with their dither values (0..7) in d: a
// channel rises to the next multiple of 8 (at most 255) when its dither value is below its lost
// bits.
[[gnu::always_inline]] inline __m128i rdp_dither_lanes(__m128i v, __m128i d) {
    const __m128i raise = _mm_cmpgt_epi32(_mm_and_si128(v, _mm_set1_epi32(7)), d);
    const __m128i raised =
        _mm_min_epi16(_mm_add_epi32(_mm_and_si128(v, _mm_set1_epi32(0xF8)), _mm_set1_epi32(8)),
                      _mm_set1_epi32(0xFF));
    return _mm_or_si128(_mm_and_si128(raise, raised), _mm_andnot_si128(raise, v));
}

// The colour dither and the 16-bit image's 5-bit fields at once, on eight 16-bit lanes of
// channels (0..255) with their dither values in d: each lane's top five bits after the dither,
// in bits 7..3 (the raised value kept to 0xF8, which the dither's 255 becomes in the field).
[[gnu::always_inline]] inline __m128i rdp_dither5_lanes16(__m128i v, __m128i d) {
    const __m128i raise = _mm_cmpgt_epi16(_mm_and_si128(v, _mm_set1_epi16(7)), d);
    const __m128i top = _mm_set1_epi16(0xF8);
    return _mm_min_epi16(
        _mm_add_epi16(_mm_and_si128(v, top), _mm_and_si128(raise, _mm_set1_epi16(8))), top);
}

// The three channels' dither values by rgb_dither_sel: 3 leaves the colour (7 is below no lost
// bits), 2 takes three 3-bit values from the random cd, the matrices use cd for every channel.
[[gnu::always_inline]] inline __m128i rdp_dither_values_lanes(uint32_t rgb_dither_sel,
                                                              uint32_t cd) {
    if (rgb_dither_sel == 3) return _mm_set1_epi32(7);
    if (rgb_dither_sel == 2)
        return _mm_setr_epi32(static_cast<int32_t>(cd & 7), static_cast<int32_t>((cd >> 3) & 7),
                              static_cast<int32_t>((cd >> 6) & 7), 0);
    return _mm_set1_epi32(static_cast<int32_t>(cd));
}

// The pixel's noise and dither values into the call's colour and alpha dither (noise level 0
// or 1; they keep 7 and 0 at level 2).
[[gnu::always_inline]] inline void rdp_stage_noise_dither(rdp_span_call& call,
                                                          const rdp_span_line& state) {
    const uint32_t i = state.dither_row | (static_cast<uint32_t>(state.x) & 3);
    const rdp_dither_values v =
        rdp_noise_dither_from(rdp_noise_seed, rdp_noise, call.modes.noise_level,
                              call.modes.dither_type, call.modes.dither_matrix[i]);
    call.color_dither = v.cd;
    call.alpha_dither = v.ad;
}

[[gnu::always_inline]] inline rdp_rgb_out rdp_stage_color_dither(const rdp_span_call& call,
                                                                 rdp_rgb_out color,
                                                                 uint32_t color_dither) {
    return rdp_dither_lanes(color,
                            rdp_dither_values_lanes(call.modes.rgb_dither_sel, color_dither));
}
