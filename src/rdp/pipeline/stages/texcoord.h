// Texture coordinates: the perspective divide through the reciprocal table, the plain
// coordinates, and the clamp of a divided coordinate to the signed 16-bit S10.5 value that the
// texel fetch reads.
//
// A divided coordinate is 19 bits: bits 16..0 a two's-complement value, bit 17 (0x20000) the
// negative-overflow flag, bit 18 (0x40000) the positive-overflow flag. All arithmetic runs in
// uint32_t; the signed values are taken out with an arithmetic shift.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "../../rdp_state.h"

constexpr uint32_t RDP_TEXCOORD_NEG_OVERFLOW = 0x20000;
constexpr uint32_t RDP_TEXCOORD_POS_OVERFLOW = 0x40000;

// The high half of a 16.16 accumulator, a signed 16-bit value.
[[gnu::always_inline]] inline int32_t rdp_acc_high(uint32_t accumulator) {
    return static_cast<int32_t>(accumulator) >> 16;
}

[[gnu::always_inline]] inline void rdp_texcoord_plain_inline(int32_t s, int32_t t, int32_t* s_out,
                                                             int32_t* t_out) {
    *s_out = static_cast<int32_t>(static_cast<uint32_t>(s) & 0x1FFFF);
    *t_out = static_cast<int32_t>(static_cast<uint32_t>(t) & 0x1FFFF);
}

// A product of a coordinate with the reciprocal, scaled. |value| <= 2^15 and rcp < 2^15 keep the
// product within 2^30, so doubling it keeps its sign: the scaled value is the doubled product
// shifted right arithmetically by 14 - shift (a shift of 14 doubles).
[[gnu::always_inline]] inline uint32_t rdp_texcoord_scaled(uint32_t product, uint32_t shift) {
    return static_cast<uint32_t>(static_cast<int32_t>(product << 1) >> (14 - shift));
}

// A product's bits under range_mask (bits 29 - shift .. 29) not all equal: the quotient
// overflows, in the direction of its sign.
inline uint32_t rdp_texcoord_divide_one(uint32_t product, uint32_t shift, uint32_t range_mask) {
    const uint32_t scaled = rdp_texcoord_scaled(product, shift);
    const uint32_t range = product & range_mask;
    uint32_t flags = 0;
    if (range != 0 && range != range_mask) {
        const uint32_t sign_source = shift == 14 ? product : scaled;
        flags = (sign_source & 0x20000000) ? RDP_TEXCOORD_NEG_OVERFLOW : RDP_TEXCOORD_POS_OVERFLOW;
    }
    return flags | (scaled & 0x1FFFF);
}

// s, t, w: high halves of the accumulators. w <= 0 (as a 16-bit value) sets the positive
// overflow of both results. The pair comes back as s | t << 32.
[[gnu::noinline, gnu::cold]] inline uint64_t rdp_texcoord_persp_general(int32_t s, int32_t t,
                                                                        int32_t w) {
    const int32_t w16 = static_cast<int16_t>(static_cast<uint16_t>(w));
    const uint32_t entry = rdp_recip_table[static_cast<uint32_t>(w16) & 0x7FFF];
    const uint32_t shift = entry & 0xF;
    const uint32_t rcp = entry >> 4;
    const uint32_t range_mask = (0u - (0x20000000u >> shift)) & 0x3FFFFFFF;
    const uint32_t w_flag = w16 <= 0 ? RDP_TEXCOORD_POS_OVERFLOW : 0;
    const uint32_t so = rdp_texcoord_divide_one(static_cast<uint32_t>(s) * rcp, shift, range_mask);
    const uint32_t to = rdp_texcoord_divide_one(static_cast<uint32_t>(t) * rcp, shift, range_mask);
    return (so | w_flag) | static_cast<uint64_t>(to | w_flag) << 32;
}

// The same, its usual case inline: w > 0 and neither quotient overflowing. A product moved up
// by 2 + shift puts its bit 29 - shift on bit 31, so the result's 17 bits are that word's bits
// 31..15. As a 64-bit value the move keeps the bits above: the product's bits 29 - shift .. 29
// are all equal exactly when it still fits in 32 signed bits.
[[gnu::always_inline]] inline void rdp_texcoord_persp_inline(int32_t s, int32_t t, int32_t w,
                                                             int32_t* s_out, int32_t* t_out) {
    const int32_t w16 = static_cast<int16_t>(static_cast<uint16_t>(w));
    const uint32_t entry = rdp_recip_table[static_cast<uint32_t>(w16) & 0x7FFF];
    const uint32_t shift = entry & 0xF;
    const uint32_t rcp = entry >> 4;
    const uint32_t ps = static_cast<uint32_t>(s) * rcp, pt = static_cast<uint32_t>(t) * rcp;
    auto moved = [shift](uint32_t p) {
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(p << 2))) << shift;
    };
    auto outside = [](uint64_t m) {
        return m ^ static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(m)));
    };
    const uint64_t ms = moved(ps), mt = moved(pt);
    if (__builtin_expect((outside(ms) | outside(mt)) != 0 || w16 <= 0, 0)) {
        const uint64_t pair = rdp_texcoord_persp_general(s, t, w);
        *s_out = static_cast<int32_t>(static_cast<uint32_t>(pair));
        *t_out = static_cast<int32_t>(static_cast<uint32_t>(pair >> 32));
        return;
    }
    *s_out = static_cast<int32_t>((static_cast<uint32_t>(ms) >> 15) & 0x1FFFF);
    *t_out = static_cast<int32_t>((static_cast<uint32_t>(mt) >> 15) & 0x1FFFF);
}

// ---------------------------------------------------------------------------------------------
// Four lanes: the coordinates of four pixels at once.

// 2^e in each lane for e in 0..31 (2^31 as 0x80000000), through the float exponent.
[[gnu::always_inline]] inline __m128i rdp_lanes_pow2(__m128i e) {
    return _mm_cvttps_epi32(
        _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(e, _mm_set1_epi32(127)), 23)));
}

// The low 32 bits of each lane's product.
[[gnu::always_inline]] inline __m128i rdp_lanes_mullo(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// table[index] of one lane in lane 0, the index below 2^16: it is read from its low halfword.
template <int Lane, class Table>
[[gnu::always_inline]] inline __m128i rdp_lane_entry(const Table& table, __m128i index) {
    return _mm_cvtsi32_si128(static_cast<int32_t>(table[_mm_extract_epi16(index, 2 * Lane)]));
}

// table[index] for each lane, the indexes below 2^16.
template <class Table>
[[gnu::always_inline]] inline __m128i rdp_lanes_gather(const Table& table, __m128i index) {
    return _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(rdp_lane_entry<0>(table, index), rdp_lane_entry<1>(table, index)),
        _mm_unpacklo_epi32(rdp_lane_entry<2>(table, index), rdp_lane_entry<3>(table, index)));
}

// rdp_texcoord_persp_inline's usual case on four lanes of s, t and w (signed 16-bit values), the
// products moved: (p << 2) << shift, whose bits 31..15 are the divided value. False when a lane
// is not the usual case: the caller then divides every lane in scalar. The four lanes of
// neighbouring pixels mostly share one shift and move by one count: a product fits in 32 signed
// bits exactly when moving it back gives it again. Otherwise (p << 2) << shift fits exactly when
// p << 2, taken as signed, lies in -2^(31 - shift) .. 2^(31 - shift) - 1.
[[gnu::always_inline]] inline bool rdp_texcoord_persp_moved_lanes(__m128i s, __m128i t, __m128i w,
                                                                  __m128i& ms_out,
                                                                  __m128i& mt_out) {
    const __m128i entry =
        rdp_lanes_gather(rdp_recip_table, _mm_and_si128(w, _mm_set1_epi32(0x7FFF)));
    const __m128i shift = _mm_and_si128(entry, _mm_set1_epi32(0xF));
    const __m128i rcp = _mm_srli_epi32(entry, 4);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    // Signed 16-bit times 15-bit, exact in one multiply-add.
    const __m128i qs = _mm_slli_epi32(_mm_madd_epi16(_mm_and_si128(s, low16), rcp), 2);
    const __m128i qt = _mm_slli_epi32(_mm_madd_epi16(_mm_and_si128(t, low16), rcp), 2);
    const __m128i positive = _mm_cmpgt_epi32(w, _mm_setzero_si128());
    if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(
                             shift, _mm_shuffle_epi32(shift, 0))) == 0xFFFF,
                         1)) {
        const __m128i count = _mm_cvtsi32_si128(_mm_cvtsi128_si32(shift));
        const __m128i ms = _mm_sll_epi32(qs, count), mt = _mm_sll_epi32(qt, count);
        const __m128i usual =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_sra_epi32(ms, count), qs),
                                        _mm_cmpeq_epi32(_mm_sra_epi32(mt, count), qt)),
                          positive);
        if (_mm_movemask_epi8(usual) != 0xFFFF) return false;
        ms_out = ms;
        mt_out = mt;
        return true;
    }
    const __m128i limit = rdp_lanes_pow2(_mm_sub_epi32(_mm_set1_epi32(31), shift));
    const __m128i sign = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    // q + limit <= 2 limit - 1 as unsigned values (2^31 + 2^31 - 1 wraps to all ones).
    const __m128i span =
        _mm_xor_si128(_mm_sub_epi32(_mm_add_epi32(limit, limit), _mm_set1_epi32(1)), sign);
    auto outside = [&](__m128i q) {
        return _mm_cmpgt_epi32(_mm_xor_si128(_mm_add_epi32(q, limit), sign), span);
    };
    const __m128i bad = _mm_or_si128(_mm_or_si128(outside(qs), outside(qt)),
                                     _mm_andnot_si128(positive, _mm_set1_epi32(-1)));
    if (_mm_movemask_epi8(bad) != 0) return false;
    const __m128i scale = rdp_lanes_pow2(shift);
    ms_out = rdp_lanes_mullo(qs, scale);
    mt_out = rdp_lanes_mullo(qt, scale);
    return true;
}

// The divided value of a moved product (bits 31..15) and its clamp to 16 bits
// (rdp_texcoord_clamp16), a 32-bit lane each; the clamp is the product shifted right
// arithmetically by 15, then saturated by a signed pack.
[[gnu::always_inline]] inline __m128i rdp_texcoord_moved_divided(__m128i m) {
    return _mm_and_si128(_mm_srli_epi32(m, 15), _mm_set1_epi32(0x1FFFF));
}
[[gnu::always_inline]] inline __m128i rdp_texcoord_moved_wide(__m128i m) {
    return _mm_srai_epi32(m, 15);
}

// rdp_texcoord_persp_moved_lanes with the divided values.
[[gnu::always_inline]] inline bool rdp_texcoord_persp_lanes(__m128i s, __m128i t, __m128i w,
                                                            __m128i& s_out, __m128i& t_out) {
    __m128i ms, mt;
    if (!rdp_texcoord_persp_moved_lanes(s, t, w, ms, mt)) return false;
    s_out = rdp_texcoord_moved_divided(ms);
    t_out = rdp_texcoord_moved_divided(mt);
    return true;
}

// The signed 16-bit texture coordinate of a divided value: the 17-bit value saturated. A value
// that fits (no flag, bits 16 and 15 equal) is its low half sign-extended to 17 bits.
[[gnu::always_inline]] inline int32_t rdp_texcoord_clamp16(int32_t divided) {
    const uint32_t v = static_cast<uint32_t>(divided);
    const int32_t low = static_cast<int16_t>(static_cast<uint16_t>(v));
    if ((static_cast<uint32_t>(low) & 0x1FFFF) == v) return low;
    if (v & RDP_TEXCOORD_POS_OVERFLOW) return 0x7FFF;
    if (v & RDP_TEXCOORD_NEG_OVERFLOW) return -0x8000;
    return (v & 0x10000) ? -0x8000 : 0x7FFF;
}

// rdp_texcoord_clamp16 on four lanes.
[[gnu::always_inline]] inline __m128i rdp_texcoord_clamp16_lanes(__m128i v) {
    const __m128i low = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    const __m128i fits = _mm_cmpeq_epi32(_mm_and_si128(low, _mm_set1_epi32(0x1FFFF)), v);
    auto bit = [v](uint32_t b) {
        const __m128i m = _mm_set1_epi32(static_cast<int32_t>(b));
        return _mm_cmpeq_epi32(_mm_and_si128(v, m), m);
    };
    // The largest value, or the smallest for a negative overflow or a value with bit 16 set.
    const __m128i smallest = _mm_andnot_si128(
        bit(RDP_TEXCOORD_POS_OVERFLOW), _mm_or_si128(bit(RDP_TEXCOORD_NEG_OVERFLOW), bit(0x10000)));
    const __m128i saturated = _mm_xor_si128(_mm_set1_epi32(0x7FFF), smallest);
    return _mm_or_si128(_mm_and_si128(fits, low), _mm_andnot_si128(fits, saturated));
}

// How a renderer reaches the s/t function: inline when rdp_texcoord_fn is one of the two known
// functions, through the pointer otherwise.
enum class rdp_texcoord_kind : uint32_t { plain, persp, other };

inline rdp_texcoord_kind rdp_texcoord_kind_of(rdp_texcoord_function fn) {
    if (fn == rdp_texcoord_plain) return rdp_texcoord_kind::plain;
    if (fn == rdp_texcoord_persp) return rdp_texcoord_kind::persp;
    return rdp_texcoord_kind::other;
}

[[gnu::always_inline]] inline void rdp_texcoord_divide(rdp_texcoord_kind kind, uint32_t s,
                                                       uint32_t t, uint32_t w, int32_t* s_out,
                                                       int32_t* t_out) {
    if (kind == rdp_texcoord_kind::persp)
        rdp_texcoord_persp_inline(rdp_acc_high(s), rdp_acc_high(t), rdp_acc_high(w), s_out, t_out);
    else if (kind == rdp_texcoord_kind::plain)
        rdp_texcoord_plain_inline(rdp_acc_high(s), rdp_acc_high(t), s_out, t_out);
    else
        rdp_texcoord_fn(rdp_acc_high(s), rdp_acc_high(t), rdp_acc_high(w), s_out, t_out);
}

// rdp_texcoord_divide on four lanes of accumulators, when the kind runs on lanes and every lane
// is its usual case (false otherwise, nothing written), the results as moved products
// (rdp_texcoord_persp_moved_lanes); a plain coordinate, the accumulator's high half, is moved by
// 15.
[[gnu::always_inline]] inline bool rdp_texcoord_moved_lanes(rdp_texcoord_kind kind, __m128i s,
                                                            __m128i t, __m128i w, __m128i& ms_out,
                                                            __m128i& mt_out) {
    const __m128i hs = _mm_srai_epi32(s, 16), ht = _mm_srai_epi32(t, 16);
    if (kind == rdp_texcoord_kind::persp)
        return rdp_texcoord_persp_moved_lanes(hs, ht, _mm_srai_epi32(w, 16), ms_out, mt_out);
    if (kind != rdp_texcoord_kind::plain) return false;
    ms_out = _mm_slli_epi32(hs, 15);
    mt_out = _mm_slli_epi32(ht, 15);
    return true;
}

// ---------------------------------------------------------------------------------------------
// A pair: the clamped s and t of four pixels as signed 16-bit values, s in lanes 0-3, t in 4-7.

// rdp_texcoord_persp_lanes and the clamp when the four lanes share one shift, as a pair. Each
// product p << 2 then moves by the same count: it fits in 32 signed bits exactly when moving it
// back gives it again, and the 17-bit quotient clamped is the moved value shifted right by 15,
// saturated to 16 bits. False (nothing written) when the shifts differ or a lane is not the
// usual case.
[[gnu::always_inline]] inline bool rdp_texcoord_persp_pair(__m128i s, __m128i t, __m128i w,
                                                           __m128i& st) {
    const __m128i entry =
        rdp_lanes_gather(rdp_recip_table, _mm_and_si128(w, _mm_set1_epi32(0x7FFF)));
    const __m128i count = _mm_cvtsi32_si128(_mm_cvtsi128_si32(entry) & 0xF);
    const __m128i rcp = _mm_srli_epi32(entry, 4);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i qs = _mm_slli_epi32(_mm_madd_epi16(_mm_and_si128(s, low16), rcp), 2);
    const __m128i qt = _mm_slli_epi32(_mm_madd_epi16(_mm_and_si128(t, low16), rcp), 2);
    const __m128i ms = _mm_sll_epi32(qs, count), mt = _mm_sll_epi32(qt, count);
    const __m128i same_shift = _mm_cmpeq_epi32(
        _mm_and_si128(_mm_xor_si128(entry, _mm_shuffle_epi32(entry, 0)), _mm_set1_epi32(0xF)),
        _mm_setzero_si128());
    const __m128i usual =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_sra_epi32(ms, count), qs),
                                    _mm_cmpeq_epi32(_mm_sra_epi32(mt, count), qt)),
                      _mm_and_si128(same_shift, _mm_cmpgt_epi32(w, _mm_setzero_si128())));
    if (_mm_movemask_epi8(usual) != 0xFFFF) return false;
    st = _mm_packs_epi32(_mm_srai_epi32(ms, 15), _mm_srai_epi32(mt, 15));
    return true;
}

// rdp_texcoord_divide and rdp_texcoord_clamp16 on four lanes of accumulators, as a pair; false
// (nothing written) as rdp_texcoord_moved_lanes. A plain coordinate is the accumulator's high
// half, already within 16 bits.
[[gnu::always_inline]] inline bool rdp_texcoord_pair_lanes(rdp_texcoord_kind kind, __m128i s,
                                                           __m128i t, __m128i w, __m128i& st) {
    const __m128i hs = _mm_srai_epi32(s, 16), ht = _mm_srai_epi32(t, 16);
    if (kind == rdp_texcoord_kind::plain) {
        st = _mm_packs_epi32(hs, ht);
        return true;
    }
    if (kind != rdp_texcoord_kind::persp) return false;
    const __m128i hw = _mm_srai_epi32(w, 16);
    if (rdp_texcoord_persp_pair(hs, ht, hw, st)) return true;
    __m128i ds, dt;
    if (!rdp_texcoord_persp_lanes(hs, ht, hw, ds, dt)) return false;
    st = _mm_packs_epi32(rdp_texcoord_clamp16_lanes(ds), rdp_texcoord_clamp16_lanes(dt));
    return true;
}
