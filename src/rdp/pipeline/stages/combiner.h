// Colour combiner and chroma key: (A - B) x M + D per channel, exact 9-bit integer arithmetic.
#pragma once

#include <cstdint>

#include "../../rdp_state.h"
#include "span_state.h"

// A, B and D inputs: a 9-bit value whose bits 8..7 are both set counts as negative; 0x100..0x17F
// stay positive (the constant one, 256, among them). Moving the range up by 0x80 puts the
// negative values at the bottom of the 9 bits.
[[gnu::always_inline]] inline int32_t rdp_comb_sext9(uint32_t v) {
    return static_cast<int32_t>((v + 0x80) & 0x1FF) - 0x80;
}

// M inputs: sign-extended from bit 8 (K5 is signed, a LOD fraction of 256 or more negative).
[[gnu::always_inline]] inline int32_t rdp_comb_sext_m(uint32_t v) {
    v &= 0x1FF;
    return static_cast<int32_t>(v) - static_cast<int32_t>((v & 0x100) << 1);
}

// The 9-bit clamp: bits 8..7 = 3 give 0, = 2 give 255, else the low 8 bits.
[[gnu::always_inline]] inline uint32_t rdp_comb_clamp9(uint32_t v) { return rdp_clamp9_table[v & 0x1FF]; }

// The channel's sum (D << 8) + (A - B) x M + 0x80; the combined value is its bits 16..8 and the
// key reads its bits 16..0, so bits above 16 are left as the unsigned arithmetic gives them
// (D's sign reaches no bit below 17 and is not extended).
[[gnu::always_inline]] inline uint32_t rdp_comb_sum(uint32_t a, uint32_t b, uint32_t m, uint32_t d) {
    const uint32_t diff = static_cast<uint32_t>(rdp_comb_sext9(a) - rdp_comb_sext9(b));
    return ((d & 0x1FF) << 8) + diff * static_cast<uint32_t>(rdp_comb_sext_m(m)) + 0x80;
}

// The sum with the multiplier wired to the zero constant: the multiply is skipped.
[[gnu::always_inline]] inline uint32_t rdp_comb_sum_m_zero(uint32_t d) { return ((d & 0x1FF) << 8) + 0x80; }

[[gnu::always_inline]] inline uint32_t rdp_comb_result(uint32_t sum) { return (sum & 0x1FFFF) >> 8; }

// One channel's chroma-key value: the 17-bit sum taken as signed, folded to a non-positive
// distance (a sum ending in 8 is pushed 16 further), plus the key width x 16.
[[gnu::always_inline]] inline int32_t rdp_key_channel(uint32_t sum, uint32_t width) {
    int32_t s = static_cast<int32_t>((sum & 0x1FFFF) ^ 0x10000) - 0x10000;
    int32_t k = s;
    if (s > 0) {
        k = -s;
        if ((s & 0xF) == 8) k += 16;
    }
    return static_cast<int32_t>((width & 0xFFF) * 16) + k;
}

// The key alpha: the smallest of the three channels' key values, limited to 0..255.
[[gnu::always_inline]] inline uint32_t rdp_key_alpha(int32_t kr, int32_t kg, int32_t kb) {
    int32_t k = kr < kg ? kr : kg;
    if (kb < k) k = kb;
    if (k < 0) return 0;
    return k > 255 ? 255 : static_cast<uint32_t>(k);
}

[[gnu::always_inline]] inline rdp_combiner_cycle rdp_combiner_cycle_slots(int cycle) {
    const int32_t* const* in = rdp_combiner_inputs;
    rdp_combiner_cycle w;
    for (int ch = 0; ch < 3; ++ch) {
        w.a[ch] = in[RDP_COMB_A_RGB + ch * 2 + cycle];
        w.b[ch] = in[RDP_COMB_B_RGB + ch * 2 + cycle];
        w.m[ch] = in[RDP_COMB_M_RGB + ch * 2 + cycle];
        w.d[ch] = in[RDP_COMB_D_RGB + ch * 2 + cycle];
    }
    w.a_alpha = in[RDP_COMB_A_ALPHA + cycle];
    w.b_alpha = in[RDP_COMB_B_ALPHA + cycle];
    w.m_alpha = in[RDP_COMB_M_ALPHA + cycle];
    w.d_alpha = in[RDP_COMB_D_ALPHA + cycle];
    w.m_rgb_zero = w.m[0] == &rdp_const_zero;
    w.m_alpha_zero = w.m_alpha == &rdp_const_zero;
    return w;
}

// Reads a wired input; every wired variable holds 0..511.
[[gnu::always_inline]] inline uint32_t rdp_comb_in(const int32_t* slot) { return static_cast<uint32_t>(*slot); }

// One combiner cycle into rdp_combined_color. All inputs are read before the result is stored,
// so a slot wired to the combined colour reads the previous cycle (or, in one-cycle mode,
// whatever the register last held). With a zero multiplier a result is D's own 9 bits. The
// three colour sums are kept for the key when it asks for them.
template <bool KeepSums>
[[gnu::always_inline]] inline void rdp_combine_cycle(const rdp_combiner_cycle& w, uint32_t sums[3]) {
    uint32_t rgb[3];
    for (int ch = 0; ch < 3; ++ch) {
        if (w.m_rgb_zero) {
            rgb[ch] = rdp_comb_in(w.d[ch]) & 0x1FF;
            if constexpr (KeepSums) sums[ch] = rdp_comb_sum_m_zero(rgb[ch]);
        } else {
            const uint32_t sum = rdp_comb_sum(rdp_comb_in(w.a[ch]), rdp_comb_in(w.b[ch]),
                                              rdp_comb_in(w.m[ch]), rdp_comb_in(w.d[ch]));
            rgb[ch] = rdp_comb_result(sum);
            if constexpr (KeepSums) sums[ch] = sum;
        }
    }
    const uint32_t alpha = w.m_alpha_zero
                               ? rdp_comb_in(w.d_alpha) & 0x1FF
                               : rdp_comb_result(rdp_comb_sum(
                                     rdp_comb_in(w.a_alpha), rdp_comb_in(w.b_alpha),
                                     rdp_comb_in(w.m_alpha), rdp_comb_in(w.d_alpha)));
    rdp_combined_color.r = static_cast<int32_t>(rgb[0]);
    rdp_combined_color.g = static_cast<int32_t>(rgb[1]);
    rdp_combined_color.b = static_cast<int32_t>(rgb[2]);
    rdp_combined_color.a = static_cast<int32_t>(alpha);
}

// The final cycle: the combiner, then the pixel colour the blender sees. With the key on the
// colour is the clamped raw A inputs (read before the combine) and the key alpha is returned.
[[gnu::always_inline]] inline uint32_t rdp_combine_final(const rdp_combiner_cycle& w, uint32_t key_en) {
    if (!key_en) {
        rdp_combine_cycle<false>(w, nullptr);
        rdp_pixel_color.r = static_cast<int32_t>(rdp_comb_clamp9(static_cast<uint32_t>(rdp_combined_color.r)));
        rdp_pixel_color.g = static_cast<int32_t>(rdp_comb_clamp9(static_cast<uint32_t>(rdp_combined_color.g)));
        rdp_pixel_color.b = static_cast<int32_t>(rdp_comb_clamp9(static_cast<uint32_t>(rdp_combined_color.b)));
        return 0;
    }
    uint32_t sums[3];
    const uint32_t raw_a[3] = {rdp_comb_in(w.a[0]), rdp_comb_in(w.a[1]), rdp_comb_in(w.a[2])};
    rdp_combine_cycle<true>(w, sums);
    rdp_pixel_color.r = static_cast<int32_t>(rdp_comb_clamp9(raw_a[0]));
    rdp_pixel_color.g = static_cast<int32_t>(rdp_comb_clamp9(raw_a[1]));
    rdp_pixel_color.b = static_cast<int32_t>(rdp_comb_clamp9(raw_a[2]));
    return rdp_key_alpha(rdp_key_channel(sums[0], static_cast<uint32_t>(rdp_key.width_r)),
                         rdp_key_channel(sums[1], static_cast<uint32_t>(rdp_key.width_g)),
                         rdp_key_channel(sums[2], static_cast<uint32_t>(rdp_key.width_b)));
}

// One combiner cycle (0 or 1) into rdp_combined_color.
[[gnu::always_inline]] inline void rdp_stage_combine_cycle(const rdp_span_call& call, int cycle, rdp_span_pixel&) {
    rdp_combine_cycle<false>(call.modes.combine[cycle], nullptr);
}
