// Colour combiner and chroma key: (A - B) x M + D per channel, exact 9-bit integer arithmetic.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <initializer_list>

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
[[gnu::always_inline]] inline uint32_t rdp_comb_clamp9(uint32_t v) {
    return rdp_clamp9_table[v & 0x1FF];
}

// The channel's sum (D << 8) + (A - B) x M + 0x80; the combined value is its bits 16..8 and the
// key reads its bits 16..0, so bits above 16 are left as the unsigned arithmetic gives them
// (D's sign reaches no bit below 17 and is not extended).
[[gnu::always_inline]] inline uint32_t rdp_comb_sum(uint32_t a, uint32_t b, uint32_t m,
                                                    uint32_t d) {
    const uint32_t diff = static_cast<uint32_t>(rdp_comb_sext9(a) - rdp_comb_sext9(b));
    return ((d & 0x1FF) << 8) + diff * static_cast<uint32_t>(rdp_comb_sext_m(m)) + 0x80;
}

[[gnu::always_inline]] inline uint32_t rdp_comb_result(uint32_t sum) {
    return (sum & 0x1FFFF) >> 8;
}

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

// The variables that change from pixel to pixel; every other input holds over a renderer call.
// A channel of a colour record is one of its four words: one range test per record.
inline bool rdp_comb_per_pixel(const int32_t* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    for (const rdp_rgba* c :
         {&rdp_combined_color, &rdp_texel0_color, &rdp_texel1_color, &rdp_shade_color}) {
        if (at - reinterpret_cast<uintptr_t>(c) < sizeof *c) return true;
    }
    return p == &rdp_noise || p == &rdp_lod_fraction;
}

// A slot from its three colour pointers and its alpha pointer, with the storage for its fixed
// values and for its broadcast vector. The wiring gives a colour record's r, g, b in order or one
// variable three times. Returns the per-pixel value to broadcast, or null.
inline const int32_t* rdp_combiner_slot_of(rdp_comb_slot& s, const int32_t* r, const int32_t* g,
                                           const int32_t* b, const int32_t* alpha, int32_t* fixed,
                                           int32_t* splat) {
    s.alpha = alpha;
    if (!rdp_comb_per_pixel(r) && !rdp_comb_per_pixel(g) && !rdp_comb_per_pixel(b)) {
        fixed[0] = *r;
        fixed[1] = *g;
        fixed[2] = *b;
        fixed[3] = 0;
        s.lanes = fixed;
        return nullptr;
    }
    if (r == g && g == b) {
        s.lanes = splat;
        return r;
    }
    s.lanes = r;  // a per-pixel rdp_rgba's r (g and b follow it)
    return nullptr;
}

inline rdp_combiner_cycle rdp_combiner_cycle_slots(int cycle) {
    const int32_t* const* in = rdp_combiner_inputs;
    rdp_comb_cycle_lanes& store = rdp_comb_lanes_store[cycle];
    auto slot = [in, cycle, &store](rdp_comb_slot& s, int index, int rgb, int alpha) {
        return rdp_combiner_slot_of(s, in[rgb + cycle], in[rgb + 2 + cycle], in[rgb + 4 + cycle],
                                    in[alpha + cycle], store.fixed[index],
                                    store.splat[index == 2 ? 1 : 0]);
    };
    rdp_combiner_cycle w;
    const int32_t* splat_a = slot(w.a, 0, RDP_COMB_A_RGB, RDP_COMB_A_ALPHA);
    slot(w.b, 1, RDP_COMB_B_RGB, RDP_COMB_B_ALPHA);
    const int32_t* splat_m = slot(w.m, 2, RDP_COMB_M_RGB, RDP_COMB_M_ALPHA);
    slot(w.d, 3, RDP_COMB_D_RGB, RDP_COMB_D_ALPHA);
    w.splat_src[0] = splat_a;
    w.splat_src[1] = splat_m;
    w.splat_dst[0] = store.splat[0];
    w.splat_dst[1] = store.splat[1];
    w.d_only = in[RDP_COMB_M_RGB + cycle] == &rdp_const_zero &&
               in[RDP_COMB_M_ALPHA + cycle] == &rdp_const_zero;
    return w;
}

using rdp_comb_lanes = __m128i;

// Refreshes a broadcast vector (0 A's, 1 M's) from its per-pixel value.
[[gnu::always_inline]] inline void rdp_comb_refresh_splat(const rdp_combiner_cycle& w, int i) {
    if (w.splat_src[i])
        _mm_store_si128(reinterpret_cast<__m128i*>(w.splat_dst[i]),
                        _mm_shuffle_epi32(_mm_cvtsi32_si128(*w.splat_src[i]), 0));
}

// A slot's four lanes. Only the low 16 bits of the alpha go in: every use masks to 9 bits.
[[gnu::always_inline]] inline __m128i rdp_comb_slot_lanes(const rdp_comb_slot& s) {
    // Loaded as halfwords, so that the insert works on the loaded register itself.
    typedef uint16_t halves __attribute__((vector_size(16), aligned(4), may_alias));
    halves v = *reinterpret_cast<const halves*>(s.lanes);
    v[6] = static_cast<uint16_t>(*s.alpha);
    return reinterpret_cast<__m128i>(v);
}

// rdp_comb_sum on four lanes. The difference of the sign-extended A and B (-511..511) and the
// signed M (-256..255, its upper 16 bits zero) multiply exactly in one 16-bit multiply-add.
[[gnu::always_inline]] inline __m128i rdp_comb_sum_lanes(__m128i a, __m128i b, __m128i m,
                                                         __m128i d) {
    const __m128i k1ff = _mm_set1_epi32(0x1FF), k80 = _mm_set1_epi32(0x80),
                  k100 = _mm_set1_epi32(0x100);
    const __m128i diff = _mm_sub_epi32(_mm_and_si128(_mm_add_epi32(a, k80), k1ff),
                                       _mm_and_si128(_mm_add_epi32(b, k80), k1ff));
    const __m128i ms = _mm_sub_epi16(_mm_and_si128(_mm_xor_si128(m, k100), k1ff), k100);
    const __m128i dd = _mm_slli_epi32(_mm_and_si128(d, k1ff), 8);
    return _mm_add_epi32(_mm_add_epi32(dd, _mm_madd_epi16(diff, ms)), k80);
}

[[gnu::always_inline]] inline __m128i rdp_comb_sum_m_zero_lanes(__m128i d) {
    return _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(d, _mm_set1_epi32(0x1FF)), 8),
                         _mm_set1_epi32(0x80));
}

[[gnu::always_inline]] inline __m128i rdp_comb_result_lanes(__m128i sum) {
    return _mm_and_si128(_mm_srli_epi32(sum, 8), _mm_set1_epi32(0x1FF));
}

// rdp_comb_clamp9 on four lanes: the 9-bit value sign-extended, then limited to 0..255 (16-bit
// max and min leave the upper halves 0).
[[gnu::always_inline]] inline __m128i rdp_comb_clamp9_lanes(__m128i v) {
    const __m128i k80 = _mm_set1_epi32(0x80);
    const __m128i s =
        _mm_sub_epi32(_mm_and_si128(_mm_add_epi32(v, k80), _mm_set1_epi32(0x1FF)), k80);
    return _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), _mm_set1_epi32(0xFF));
}

// The combiner on 16-bit lanes, two channels a vector: A, B, M and D a lane each, of which only
// the low 9 bits count. The result comes with 0x80 added, modulo 512 (the bits above 8 are left
// as they come), which is the offset the clamp reads. A - B (-511..511) moved up 6 bits and M
// (-256..255) moved up 3 multiply exactly in 32 bits, so the high half of the product is
// (A - B) x M >> 7; averaging it with 0x100 gives ((A - B) x M + 0x80) >> 8, the sum's rounding,
// plus 0x80. An average of a negative value read as unsigned is 32768 too large, which 512
// divides.
[[gnu::always_inline]] inline __m128i rdp_comb_offset_lanes16(__m128i a, __m128i b, __m128i m,
                                                              __m128i d) {
    const __m128i k80 = _mm_set1_epi16(0x80), k1ff = _mm_set1_epi16(0x1FF);
    const __m128i diff = _mm_sub_epi16(_mm_and_si128(_mm_add_epi16(a, k80), k1ff),
                                       _mm_and_si128(_mm_add_epi16(b, k80), k1ff));
    const __m128i m8 = _mm_srai_epi16(_mm_slli_epi16(m, 7), 4);
    const __m128i product = _mm_mulhi_epi16(_mm_slli_epi16(diff, 6), m8);
    return _mm_add_epi16(d, _mm_avg_epu16(product, _mm_set1_epi16(0x100)));
}

// The combined value (9 bits a lane) from the offset form.
[[gnu::always_inline]] inline __m128i rdp_comb_offset_result16(__m128i v) {
    return _mm_and_si128(_mm_sub_epi16(v, _mm_set1_epi16(0x80)), _mm_set1_epi16(0x1FF));
}

// rdp_comb_clamp9 from the offset form: of 0..511, 0..127 give 0, 384..511 give 255, the rest
// less 128. The saturating add takes 384 and up to 65535, the saturating subtract then gives 255
// there and limits the low end to 0.
[[gnu::always_inline]] inline __m128i rdp_comb_offset_clamp16(__m128i v) {
    const __m128i x = _mm_and_si128(v, _mm_set1_epi16(0x1FF));
    return _mm_subs_epu16(_mm_adds_epu16(x, _mm_set1_epi16(static_cast<int16_t>(0xFE80))),
                          _mm_set1_epi16(static_cast<int16_t>(0xFF00)));
}

[[gnu::always_inline]] inline void rdp_comb_store(rdp_rgba& c, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&c), v);
}

[[gnu::always_inline]] inline void rdp_comb_lanes_out(__m128i v, uint32_t out[4]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// One combiner cycle's four sums (r, g, b, alpha). All slots are read before anything is
// stored, so a slot wired to the combined colour reads the previous cycle (or, in one-cycle
// mode, whatever the register last held). With both multipliers zero the sum is D's alone.
[[gnu::always_inline]] inline rdp_comb_lanes rdp_combine_sums(const rdp_combiner_cycle& w) {
    if (w.d_only) return rdp_comb_sum_m_zero_lanes(rdp_comb_slot_lanes(w.d));
    rdp_comb_refresh_splat(w, 1);
    rdp_comb_refresh_splat(w, 0);
    return rdp_comb_sum_lanes(rdp_comb_slot_lanes(w.a), rdp_comb_slot_lanes(w.b),
                              rdp_comb_slot_lanes(w.m), rdp_comb_slot_lanes(w.d));
}

// One combiner cycle's result (9 bits a lane); with both multipliers zero it is D's low 9 bits.
[[gnu::always_inline]] inline __m128i rdp_combine_result(const rdp_combiner_cycle& w) {
    if (w.d_only) return _mm_and_si128(rdp_comb_slot_lanes(w.d), _mm_set1_epi32(0x1FF));
    return rdp_comb_result_lanes(rdp_combine_sums(w));
}

// One combiner cycle into rdp_combined_color; the sums are returned for the key.
[[gnu::always_inline]] inline rdp_comb_lanes rdp_combine_cycle(const rdp_combiner_cycle& w) {
    const rdp_comb_lanes sums = rdp_combine_sums(w);
    rdp_comb_store(rdp_combined_color, rdp_comb_result_lanes(sums));
    return sums;
}

// The final cycle: the combiner, then the pixel colour the blender sees (r, g, b into *pixel).
// With the key on the colour is the clamped raw A inputs (read before the combine) and the key
// alpha is returned. clamped_alpha, if given, receives the combined alpha limited to 0..255.
[[gnu::always_inline]] inline uint32_t rdp_combine_final_lanes(const rdp_combiner_cycle& w,
                                                               uint32_t key_en, __m128i* pixel,
                                                               uint32_t* clamped_alpha = nullptr) {
    if (!key_en) {
        const rdp_comb_lanes sums = rdp_combine_cycle(w);
        const __m128i clamped = rdp_comb_clamp9_lanes(rdp_comb_result_lanes(sums));
        *pixel = clamped;
        if (clamped_alpha)
            *clamped_alpha =
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(clamped, 0xFF)));
        return 0;
    }
    rdp_comb_refresh_splat(w, 0);
    const rdp_comb_lanes raw_a = rdp_comb_slot_lanes(w.a);
    uint32_t sums[4];
    rdp_comb_lanes_out(rdp_combine_cycle(w), sums);
    *pixel = rdp_comb_clamp9_lanes(raw_a);
    if (clamped_alpha) *clamped_alpha = rdp_comb_clamp9(rdp_comb_result(sums[3]));
    return rdp_key_alpha(rdp_key_channel(sums[0], static_cast<uint32_t>(rdp_key.width_r)),
                         rdp_key_channel(sums[1], static_cast<uint32_t>(rdp_key.width_g)),
                         rdp_key_channel(sums[2], static_cast<uint32_t>(rdp_key.width_b)));
}

// One combiner cycle (0 or 1) into rdp_combined_color.
[[gnu::always_inline]] inline void rdp_stage_combine_cycle(const rdp_span_call& call, int cycle,
                                                           rdp_span_pixel&) {
    rdp_combine_cycle(call.modes.combine[cycle]);
}
