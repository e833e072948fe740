// Blender: (1a x 1b + 2a x 2b) / (1b + 2b) with 5-bit factors, the colour-on-coverage and
// opaque shortcuts of the final cycle.
#pragma once

#include <cstdint>

struct rdp_blend_factors {
    uint32_t a;  // 1b >> 3, masked for memory alpha
    uint32_t b;  // 2b >> 3, shifted for memory alpha
};

// The two 5-bit factors. With 2b wired to the memory alpha the depth stage's shifts scale them.
inline rdp_blend_factors rdp_blend_make_factors(uint32_t f1, uint32_t f2, bool b2_memory_alpha,
                                                uint32_t shift_a, uint32_t shift_b) {
    rdp_blend_factors f{f1 >> 3, f2 >> 3};
    if (b2_memory_alpha) {
        f.a = (f.a >> shift_a) & 0x3C;
        f.b = (f.b >> shift_b) | 3;
    }
    return f;
}

// One channel's sum; a zero 2b still weights 2a by one.
inline uint32_t rdp_blend_sum(uint32_t c1, uint32_t c2, const rdp_blend_factors& f) {
    return c1 * f.a + c2 * (f.b + 1);
}

// The final cycle's blended channel: the plain sum with force_blend, else the divide table's
// quotient of sum / 4 by (a >> 2) + (b >> 2) + 1. Factors over 32 in total wrap as the steps give.
inline uint32_t rdp_blend_final_channel(uint32_t sum, const rdp_blend_factors& f,
                                        uint32_t force_blend, const uint8_t* divide_table) {
    if (force_blend) return (sum >> 5) & 0xFF;
    uint32_t index = ((((f.a & ~3u) + (f.b & ~3u)) << 9) + 0x800) | ((sum >> 2) & 0x7FF);
    return divide_table[index & 0x7FFF];
}

// Blender cycle 0 of two-cycle mode: never divided.
inline uint32_t rdp_blend_cycle0_channel(uint32_t sum) { return (sum >> 5) & 0xFF; }
