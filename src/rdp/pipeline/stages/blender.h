// Blender: (1a x 1b + 2a x 2b) / (1b + 2b) with 5-bit factors, the colour-on-coverage and
// opaque shortcuts of the final cycle.
#pragma once

#include <cstdint>

#include "../../rdp_state.h"
#include "span_state.h"

struct rdp_blend_factors {
    uint32_t a;  // 1b >> 3, masked for memory alpha
    uint32_t b;  // 2b >> 3, shifted for memory alpha
};

// The two 5-bit factors. With 2b wired to the memory alpha the depth stage's shifts scale them.
[[gnu::always_inline]] inline rdp_blend_factors rdp_blend_make_factors(uint32_t f1, uint32_t f2, bool b2_memory_alpha,
                                                uint32_t shift_a, uint32_t shift_b) {
    rdp_blend_factors f{f1 >> 3, f2 >> 3};
    if (b2_memory_alpha) {
        f.a = (f.a >> shift_a) & 0x3C;
        f.b = (f.b >> shift_b) | 3;
    }
    return f;
}

// One channel's sum; a zero 2b still weights 2a by one.
[[gnu::always_inline]] inline uint32_t rdp_blend_sum(uint32_t c1, uint32_t c2, const rdp_blend_factors& f) {
    return c1 * f.a + c2 * (f.b + 1);
}

// The final cycle's blended channel: the plain sum with force_blend, else the divide table's
// quotient of sum / 4 by (a >> 2) + (b >> 2) + 1. Factors over 32 in total wrap as the steps give.
[[gnu::always_inline]] inline uint32_t rdp_blend_final_channel(uint32_t sum, const rdp_blend_factors& f,
                                        uint32_t force_blend) {
    if (force_blend) return (sum >> 5) & 0xFF;
    uint32_t index = ((((f.a & ~3u) + (f.b & ~3u)) << 9) + 0x800) | ((sum >> 2) & 0x7FF);
    return rdp_blend_divide_table[index & 0x7FFF];
}

// Blender cycle 0 of two-cycle mode: never divided.
[[gnu::always_inline]] inline uint32_t rdp_blend_cycle0_channel(uint32_t sum) { return (sum >> 5) & 0xFF; }

[[gnu::always_inline]] inline rdp_blender_cycle rdp_blender_cycle_slots(int cycle) {
    const int32_t* const* in = rdp_blender_inputs;
    rdp_blender_cycle w;
    for (int ch = 0; ch < 3; ++ch) {
        w.c1[ch] = in[RDP_BLEND_1A + ch * 2 + cycle];
        w.c2[ch] = in[RDP_BLEND_2A + ch * 2 + cycle];
    }
    w.f1 = in[RDP_BLEND_1B + cycle];
    w.f2 = in[RDP_BLEND_2B + cycle];
    w.f2_memory_alpha = w.f2 == &rdp_memory_color_a.a;
    return w;
}

// The blend equation's three sums. The inverse alpha is this cycle's 1b inverted, stored before
// 2b is read (a 2b wired to it reads the new value).
[[gnu::always_inline]] inline rdp_blend_factors rdp_blend_equation(const rdp_blender_cycle& w, uint32_t shift_a,
                                            uint32_t shift_b, uint32_t sums[3]) {
    uint32_t f1 = static_cast<uint32_t>(*w.f1);
    rdp_inverse_alpha = static_cast<int32_t>(~f1 & 0xFF);
    uint32_t f2 = static_cast<uint32_t>(*w.f2);
    rdp_blend_factors f = rdp_blend_make_factors(f1, f2, w.f2_memory_alpha, shift_a, shift_b);
    for (int ch = 0; ch < 3; ++ch) {
        sums[ch] = rdp_blend_sum(static_cast<uint32_t>(*w.c1[ch]), static_cast<uint32_t>(*w.c2[ch]), f);
    }
    return f;
}

// The final blender cycle of a drawn pixel: colour on coverage, the opaque shortcut, or the
// blend. plain_alpha is the cycle's plain-alpha flag of the render path.
[[gnu::always_inline]] inline void rdp_blend_final(const rdp_blender_cycle& w, uint32_t plain_alpha, uint32_t blend_en,
                            uint32_t overflow, uint32_t color_on_cvg, uint32_t force_blend,
                            uint32_t rgb[3]) {
    if (color_on_cvg && !overflow) {
        for (int ch = 0; ch < 3; ++ch) rgb[ch] = static_cast<uint32_t>(*w.c2[ch]);
        return;
    }
    if ((plain_alpha && rdp_pixel_color.a >= 255) || !blend_en) {
        for (int ch = 0; ch < 3; ++ch) rgb[ch] = static_cast<uint32_t>(*w.c1[ch]);
        return;
    }
    uint32_t sums[3];
    rdp_blend_factors f = rdp_blend_equation(w, rdp_blend_shift_a, rdp_blend_shift_b, sums);
    for (int ch = 0; ch < 3; ++ch) {
        rgb[ch] = rdp_blend_final_channel(sums[ch], f, force_blend);
    }
}

// Blender cycle 0 of two-cycle mode into rdp_blended_color, never divided.
[[gnu::always_inline]] inline void rdp_blend_cycle0(const rdp_blender_cycle& w) {
    uint32_t sums[3];
    rdp_blend_equation(w, rdp_blend_shift_a0, rdp_blend_shift_b0, sums);
    rdp_blended_color.r = static_cast<int32_t>(rdp_blend_cycle0_channel(sums[0]));
    rdp_blended_color.g = static_cast<int32_t>(rdp_blend_cycle0_channel(sums[1]));
    rdp_blended_color.b = static_cast<int32_t>(rdp_blend_cycle0_channel(sums[2]));
}

// The one-cycle blender: cycle-0 slots, the final cycle's rules.
[[gnu::always_inline]] inline rdp_rgb_out rdp_stage_blend_1cycle(const rdp_span_call& call, const rdp_span_pixel& px) {
    const rdp_pixel_modes& m = call.modes;
    uint32_t rgb[3];
    rdp_blend_final(m.blend[0], m.plain_alpha_0, px.blend_enable, px.overflow, m.color_on_cvg,
                    m.force_blend, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

[[gnu::always_inline]] inline void rdp_stage_blend_cycle0(const rdp_span_call& call, const rdp_span_pixel&) {
    rdp_blend_cycle0(call.modes.blend[0]);
}

[[gnu::always_inline]] inline rdp_rgb_out rdp_stage_blend_final(const rdp_span_call& call, const rdp_span_pixel& px) {
    const rdp_pixel_modes& m = call.modes;
    uint32_t rgb[3];
    rdp_blend_final(m.blend[1], m.plain_alpha_1, px.blend_enable, px.overflow, m.color_on_cvg,
                    m.force_blend, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}
