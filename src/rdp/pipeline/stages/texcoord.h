// Texture coordinates: the perspective divide through the reciprocal table, the plain
// coordinates, and the clamp of a divided coordinate to the signed 16-bit S10.5 value that the
// texel fetch reads.
//
// A divided coordinate is 19 bits: bits 16..0 a two's-complement value, bit 17 (0x20000) the
// negative-overflow flag, bit 18 (0x40000) the positive-overflow flag. All arithmetic runs in
// uint32_t; the signed values are taken out with an arithmetic shift.
#pragma once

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
