// Colour combiner and chroma key: (A - B) x M + D per channel, exact 9-bit integer arithmetic.
#pragma once

#include <cstdint>

// A, B and D inputs: a 9-bit value whose bits 8..7 are both set counts as negative; 0x100..0x17F
// stay positive (the constant one, 256, among them).
inline int32_t rdp_comb_sext9(uint32_t v) {
    v &= 0x1FF;
    return (v & 0x180) == 0x180 ? static_cast<int32_t>(v) - 512 : static_cast<int32_t>(v);
}

// M inputs: sign-extended from bit 8 (K5 is signed, a LOD fraction of 256 or more negative).
inline int32_t rdp_comb_sext_m(uint32_t v) {
    v &= 0x1FF;
    return static_cast<int32_t>(v) - static_cast<int32_t>((v & 0x100) << 1);
}

// The 9-bit clamp: bits 8..7 = 3 give 0, = 2 give 255, else the low 8 bits.
inline uint32_t rdp_comb_clamp9(uint32_t v) {
    v &= 0x1FF;
    if (v & 0x100) return (v & 0x80) ? 0 : 255;
    return v;
}

// The channel's sum (D << 8) + (A - B) x M + 0x80 as a 32-bit word; the combined value is its
// bits 16..8. Unsigned arithmetic: D may be negative.
inline uint32_t rdp_comb_sum(uint32_t a, uint32_t b, uint32_t m, uint32_t d) {
    int32_t product = (rdp_comb_sext9(a) - rdp_comb_sext9(b)) * rdp_comb_sext_m(m);
    return (static_cast<uint32_t>(rdp_comb_sext9(d)) << 8) + static_cast<uint32_t>(product) +
           0x80;
}

// The sum with the multiplier wired to the zero constant: the multiply is skipped.
inline uint32_t rdp_comb_sum_m_zero(uint32_t d) {
    return (static_cast<uint32_t>(rdp_comb_sext9(d)) << 8) + 0x80;
}

inline uint32_t rdp_comb_result(uint32_t sum) { return (sum & 0x1FFFF) >> 8; }

// One channel's chroma-key value: the 17-bit sum taken as signed, folded to a non-positive
// distance (a sum ending in 8 is pushed 16 further), plus the key width x 16.
inline int32_t rdp_key_channel(uint32_t sum, uint32_t width) {
    int32_t s = static_cast<int32_t>((sum & 0x1FFFF) ^ 0x10000) - 0x10000;
    int32_t k = s;
    if (s > 0) {
        k = -s;
        if ((s & 0xF) == 8) k += 16;
    }
    return static_cast<int32_t>((width & 0xFFF) * 16) + k;
}

// The key alpha: the smallest of the three channels' key values, limited to 0..255.
inline uint32_t rdp_key_alpha(int32_t kr, int32_t kg, int32_t kb) {
    int32_t k = kr < kg ? kr : kg;
    if (kb < k) k = kb;
    if (k < 0) return 0;
    return k > 255 ? 255 : static_cast<uint32_t>(k);
}
