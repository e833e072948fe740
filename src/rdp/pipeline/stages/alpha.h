// Alpha stage (coverage times alpha, alpha from coverage, the blender's shade alpha) and the
// alpha compare.
#pragma once

#include <cstdint>

#include "combiner.h"
#include "dither_noise.h"
#include "span_state.h"

// Alpha plus the alpha dither; a sum with bit 8 set becomes 255.
[[gnu::always_inline]] inline uint32_t rdp_alpha_add_dither(uint32_t alpha, uint32_t ad) {
    uint32_t v = alpha + ad;
    return (v & 0x100) ? 255 : v;
}

struct rdp_alpha_modes {
    uint32_t key_en;
    uint32_t cvg_times_alpha;
    uint32_t alpha_cvg_select;
};

// The final cycle's alpha stage from the combined alpha limited to 0..255; c is the pixel's
// coverage count (changed by coverage times alpha even when the candidate is discarded).
// Returns the pixel alpha.
[[gnu::always_inline]] inline uint32_t rdp_alpha_stage_clamped(const rdp_alpha_modes& m, uint32_t a,
                                                               uint32_t key_alpha, uint32_t ad,
                                                               uint32_t& c) {
    // 255 counts as 256 in the coverage product; plus the dither both give 255, so only the
    // product looks at it.
    uint32_t candidate = 0;
    if (m.cvg_times_alpha) {
        uint32_t t = c * (a == 255 ? 256 : a) + 4;
        candidate = t >> 3;
        c = (t >> 8) & 0xF;
    }
    if (!m.alpha_cvg_select) {
        if (m.key_en) return key_alpha;
        return rdp_alpha_add_dither(a, ad);
    }
    uint32_t v = m.cvg_times_alpha ? candidate : c << 5;
    return v > 255 ? 255 : v;
}

// The two-cycle alpha-compare value from cycle 0's alpha, with the coverage of the pixel whose
// cycle 0 it is (the key plays no part).
[[gnu::always_inline]] inline uint32_t rdp_alpha_compare_value_cycle0(const rdp_alpha_modes& m,
                                                                      uint32_t cycle0_alpha,
                                                                      uint32_t ad, uint32_t c) {
    const uint32_t a = rdp_comb_clamp9(cycle0_alpha);
    if (!m.alpha_cvg_select) return rdp_alpha_add_dither(a, ad);  // 255 + dither gives 255
    uint32_t v = m.cvg_times_alpha ? (c * (a == 255 ? 256 : a) + 4) >> 3 : c << 5;
    return v > 255 ? 255 : v;
}

// The alpha compare: the threshold is the blend alpha, or a fresh random byte with
// dither_alpha_en (one seed step per compared pixel). True when the pixel survives.
[[gnu::always_inline]] inline bool rdp_alpha_compare(uint32_t value, uint32_t dither_alpha_en,
                                                     uint32_t blend_alpha, uint32_t& seed) {
    int32_t threshold;
    if (dither_alpha_en) {
        seed = rdp_seed_next(seed);
        threshold = static_cast<int32_t>((seed >> 16) & 0xFF);
    } else {
        threshold = static_cast<int32_t>(blend_alpha);
    }
    return static_cast<int32_t>(value) >= threshold;
}

// ---------------------------------------------------------------------------------------------
// The stages on the span records.

[[gnu::always_inline]] inline rdp_alpha_modes rdp_alpha_modes_of(const rdp_span_call& call) {
    return {call.modes.key_en, call.modes.cvg_times_alpha, call.modes.alpha_cvg_select};
}

// rdp_blender_shade_alpha from the shade alpha and an alpha dither value.
[[gnu::always_inline]] inline void rdp_stage_blender_shade_alpha(uint32_t alpha_dither) {
    rdp_blender_shade_alpha = static_cast<int32_t>(
        rdp_alpha_add_dither(static_cast<uint32_t>(rdp_shade_color.a), alpha_dither));
}

// The final combiner cycle, the pixel colour or the key, then the alpha stage: the pixel alpha
// (also the one-cycle alpha-compare value), the coverage count and the blender's shade alpha.
[[gnu::always_inline]] inline void rdp_stage_combine_final(const rdp_span_call& call,
                                                           rdp_span_pixel& px) {
    uint32_t combined_alpha;
    __m128i pixel;
    const uint32_t key_alpha =
        rdp_combine_final_lanes(call.modes.combine[1], call.modes.key_en, &pixel, &combined_alpha);
    const uint32_t alpha = rdp_alpha_stage_clamped(rdp_alpha_modes_of(call), combined_alpha,
                                                   key_alpha, px.alpha_dither, px.coverage);
    rdp_comb_store(rdp_pixel_color, rdp_lanes_with_alpha(pixel, static_cast<int32_t>(alpha)));
    px.alpha_compare_value = alpha;
    rdp_stage_blender_shade_alpha(px.alpha_dither);
}

// Two-cycle: the alpha-compare value from cycle 0's alpha and the pixel's coverage. Only the
// alpha compare reads it, so without the compare it is not made.
[[gnu::always_inline]] inline void rdp_stage_alpha_compare_value(const rdp_span_call& call,
                                                                 rdp_span_pixel& px) {
    if (!call.modes.alpha_compare_en) return;
    px.alpha_compare_value = rdp_alpha_compare_value_cycle0(
        rdp_alpha_modes_of(call), static_cast<uint32_t>(rdp_combined_color.a), px.alpha_dither,
        px.coverage);
}

[[gnu::always_inline]] inline bool rdp_stage_alpha_compare(const rdp_span_call& call,
                                                           const rdp_span_pixel& px) {
    if (!call.modes.alpha_compare_en) return true;
    return rdp_alpha_compare(px.alpha_compare_value, call.modes.dither_alpha_en,
                             call.modes.blend_alpha, rdp_noise_seed);
}
