// Depth test, blend enable, the blender's memory-alpha shifts and the depth write.
#pragma once

#include <cstdint>

// The 4-bit encoding of a depth slope: for a power of two its bit number; other values follow
// the same OR of masks (3 encodes 1).
inline uint32_t rdp_dz_encoding(uint32_t dz) {
    return ((dz & 0xFF00) ? 8u : 0u) | ((dz & 0xF0F0) ? 4u : 0u) | ((dz & 0xCCCC) ? 2u : 0u) |
           ((dz & 0xAAAA) ? 1u : 0u);
}

// The memory-alpha shifts of the blender and the stored encoding of the last compared pixel.
// Shared by every renderer; they persist across primitives and resets.
struct rdp_depth_shifts {
    uint32_t a;   // last blender cycle
    uint32_t b;
    uint32_t a0;  // blender cycle 0 in two-cycle mode
    uint32_t b0;
    uint32_t prev_dz_enc;
};

// The depth-test modes, read once per primitive.
struct rdp_depth_modes {
    uint32_t z_compare_en;
    uint32_t z_mode;
    uint32_t force_blend;
    uint32_t antialias_en;
    uint32_t mem_alpha_shift_last;
    uint32_t mem_alpha_shift_0;
};

struct rdp_depth_result {
    bool pass;
    uint32_t blend_en;
    uint32_t overflow;
};

inline uint32_t rdp_clamp_shift(int32_t v) { return v < 0 ? 0 : (v > 4 ? 4 : v); }

// Depth stage without the compare: default shifts, blend enable, always passes.
inline rdp_depth_result rdp_depth_no_compare(const rdp_depth_modes& m, uint32_t e, uint32_t c,
                                             uint32_t mc, rdp_depth_shifts& sh) {
    uint32_t b = 15 - (e > 11 ? e : 11);
    if (m.mem_alpha_shift_last) {
        sh.a = 0;
        sh.b = b;
    }
    if (m.mem_alpha_shift_0) {
        sh.a0 = 0;
        sh.b0 = b;
    }
    sh.prev_dz_enc = 15;
    rdp_depth_result r;
    r.overflow = (c + mc) & 8;
    r.blend_en = m.force_blend | (!r.overflow && m.antialias_en ? 1u : 0u);
    r.pass = true;
    return r;
}

// Depth stage with the compare against a stored word w and its hidden bits h. zm is the stored
// word's decompressed depth (the caller's table look-up of w >> 2); highbit the table of highest
// set bits. z is the pixel's 18-bit depth, e and dzpix the primitive's slope and its encoding.
// May replace the coverage count c (interpenetrating mode).
inline rdp_depth_result rdp_depth_compare(const rdp_depth_modes& m, uint32_t z, uint32_t e,
                                          uint32_t dzpix, uint32_t& c, uint32_t mc, uint32_t w,
                                          uint32_t h, uint32_t zm, const uint16_t* highbit,
                                          rdp_depth_shifts& sh) {
    uint32_t s = ((w & 3) << 2) | h;
    uint32_t dzm = 1u << s;
    if (m.mem_alpha_shift_last) {
        sh.a = rdp_clamp_shift(static_cast<int32_t>(e) - static_cast<int32_t>(s));
        sh.b = rdp_clamp_shift(static_cast<int32_t>(s) - static_cast<int32_t>(e));
    }
    if (m.mem_alpha_shift_0) {
        int32_t p = static_cast<int32_t>(sh.prev_dz_enc);
        sh.a0 = rdp_clamp_shift(static_cast<int32_t>(e) - p);
        sh.b0 = rdp_clamp_shift(p - static_cast<int32_t>(e));
    }
    sh.prev_dz_enc = s;

    // Stored depths with a small exponent widen the slope; the widest one forces both tests.
    uint32_t exponent = w >> 13;
    bool force = false;
    if (exponent < 3) {
        if (dzm == 0x8000) {
            force = true;
            dzm = 0xFFFF;
        } else {
            uint32_t least = 16u >> exponent;
            dzm = dzm * 2 > least ? dzm * 2 : least;
        }
    }
    uint32_t dz = highbit[(dzm | dzpix) & 0xFFFF];
    uint32_t d = dz * 8;
    bool farther = force || z + d >= zm;
    bool nearer =
        force || static_cast<int32_t>(z) - static_cast<int32_t>(d) <= static_cast<int32_t>(zm);
    bool in_front = z < zm;
    bool at_max = zm == 0x3FFFF;

    rdp_depth_result r;
    r.overflow = (c + mc) & 8;
    r.blend_en = m.force_blend | (!r.overflow && m.antialias_en && farther ? 1u : 0u);
    bool opaque = at_max || (r.overflow ? in_front : nearer);
    switch (m.z_mode) {
        case 0: r.pass = opaque; break;
        case 1:
            if (in_front && farther && r.overflow) {
                uint32_t k = rdp_dz_encoding(dz);
                c = ((c * (((zm >> k) - (z >> k)) & 0xF)) >> 3) & 0xF;
                r.pass = true;
            } else {
                r.pass = opaque;
            }
            break;
        case 2: r.pass = in_front || at_max; break;
        default: r.pass = farther && nearer && !at_max; break;
    }
    return r;
}
