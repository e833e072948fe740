// One-pixel and one-channel forms of the pipeline's stages, for the tests: each is a thin call
// into the production stage, so a table of cases can name one channel or one pixel.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "../../src/rdp/pipeline/stages/alpha.h"
#include "../../src/rdp/pipeline/stages/blender.h"
#include "../../src/rdp/pipeline/stages/combiner.h"
#include "../../src/rdp/pipeline/stages/coverage.h"
#include "../../src/rdp/pipeline/stages/dither_noise.h"
#include "../../src/rdp/pipeline/stages/texture_2cycle.h"

// Lane i of v, read as an array of T.
template <class T>
inline T rdp_test_lane(__m128i v, int i) {
    alignas(16) T out[16 / sizeof(T)];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
    return out[i];
}

// rdp_alpha_stage_clamped from the 9-bit combiner alpha.
inline uint32_t rdp_alpha_stage(const rdp_alpha_modes& m, uint32_t combined_alpha,
                                uint32_t key_alpha, uint32_t ad, uint32_t& c) {
    return rdp_alpha_stage_clamped(m, rdp_comb_clamp9(combined_alpha), key_alpha, ad, c);
}

// Blender cycle 0 of two-cycle mode: never divided.
inline uint32_t rdp_blend_cycle0_channel(uint32_t sum) {
    return (sum >> 5) & 0xFF;
}

// The combiner sum with the multiplier wired to the zero constant.
inline uint32_t rdp_comb_sum_m_zero(uint32_t d) {
    return ((d & 0x1FF) << 8) + 0x80;
}

// rdp_combine_final_lanes into rdp_pixel_color's r, g and b.
inline uint32_t rdp_combine_final(const rdp_combiner_cycle& w, uint32_t key_en,
                                  uint32_t* clamped_alpha = nullptr) {
    __m128i pixel;
    const uint32_t key_alpha = rdp_combine_final_lanes(w, key_en, &pixel, clamped_alpha);
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), pixel);
    rdp_pixel_color.r = lanes[0];
    rdp_pixel_color.g = lanes[1];
    rdp_pixel_color.b = lanes[2];
    return key_alpha;
}

// The line's eight-sample masks for pixels lo..hi (0..1023) from the four sub-lines' edge
// positions in eighths of a pixel; pixels outside lo..hi are not written.
inline void rdp_build_coverage_line(uint8_t* line, int32_t lo, int32_t hi, bool left_major,
                                    const int32_t* major_x, const int32_t* minor_x,
                                    const int32_t* subline_invalid) {
    rdp_coverage_edges e;
    rdp_coverage_edges_of(e, left_major, major_x, minor_x, subline_invalid);
    for (int32_t x = lo; x <= hi; ++x) line[x] = static_cast<uint8_t>(rdp_coverage_mask_at(e, x));
}

// rdp_noise_dither_from for a pixel at (x, y), y the scan line already shifted by the field flag.
inline rdp_dither_values rdp_noise_dither_step(uint32_t& seed, int32_t& noise, uint32_t noise_level,
                                               uint32_t dither_type, uint32_t x, uint32_t y) {
    const uint32_t i = ((y & 3) << 2) | (x & 3);
    return rdp_noise_dither_from(seed, noise, noise_level, dither_type,
                                 rdp_dither_matrix_values(dither_type, i));
}

// rdp_dither_lanes on one channel (0..255) and one dither value (0..7).
inline uint32_t rdp_dither_channel(uint32_t v, uint32_t d) {
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(rdp_dither_lanes(_mm_cvtsi32_si128(static_cast<int32_t>(v & 0xFF)),
                                           _mm_set1_epi32(static_cast<int32_t>(d & 7)))));
}

// The colour dither of one pixel by rgb_dither_sel.
inline void rdp_dither_color(uint32_t rgb_dither_sel, uint32_t cd, uint32_t& r, uint32_t& g,
                             uint32_t& b) {
    uint32_t out[4];
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        rdp_dither_lanes(_mm_setr_epi32(static_cast<int32_t>(r), static_cast<int32_t>(g),
                                        static_cast<int32_t>(b), 0),
                         rdp_dither_values_lanes(rgb_dither_sel, cd)));
    r = out[0];
    g = out[1];
    b = out[2];
}

// The level a LOD value selects, as the tile pair reads it.
inline rdp_lod_level rdp_lod_level_of(const rdp_lod_modes& m, int32_t lod) {
    const rdp_lod_class c = rdp_lod_classify(m, lod);
    return {c.level, (c.classes & RDP_LOD_MAGNIFIED) != 0, (c.classes & RDP_LOD_DISTANT) != 0};
}
