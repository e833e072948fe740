// Level of detail: the LOD value from two divided coordinate pairs, the mip-map level and LOD
// fraction it gives, and the tile it selects.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "../../rdp_state.h"

// The LOD of an overflowed pair.
constexpr int32_t RDP_LOD_OVERFLOW = -1;

// A coordinate difference's magnitude from two 17-bit divided coordinates: a negative
// difference counts one less than its magnitude (its complement). Both values lie within 17
// bits, so the result does too.
[[gnu::always_inline]] inline uint32_t rdp_lod_magnitude(int32_t near, int32_t far) {
    auto sext17 = [](int32_t v) {
        return static_cast<int32_t>(static_cast<uint32_t>(v) << 15) >> 15;
    };
    const int32_t diff = sext17(far) - sext17(near);
    return static_cast<uint32_t>(diff ^ (diff >> 31));
}

// 15 bits, bit 14 standing for any of bits 16..14.
[[gnu::always_inline]] inline uint32_t rdp_lod_reduce15(uint32_t m) {
    return (m & 0x7FFF) | ((m & 0x1C000) ? 0x4000u : 0u);
}

// LOD from a near pair (s1, t1) and a far pair (s2, t2) of divided, unclamped coordinates: the
// larger coordinate difference, reduced to 15 bits.
inline int32_t rdp_lod_from_coords(int32_t s1, int32_t t1, int32_t s2, int32_t t2) {
    if (static_cast<uint32_t>(s1 | t1 | s2 | t2) & 0x60000) return RDP_LOD_OVERFLOW;
    const uint32_t ds = rdp_lod_magnitude(s1, s2), dt = rdp_lod_magnitude(t1, t2);
    return static_cast<int32_t>(rdp_lod_reduce15(ds > dt ? ds : dt));
}

// The modes the level selection reads, copied once per renderer call.
struct rdp_lod_modes {
    uint32_t detail_tex_en, sharpen_tex_en, tex_lod_en;
    uint32_t min_level;  // prim LOD min, 0..31
    uint32_t max_level;  // the primitive's max LOD level, 0..7
};

inline rdp_lod_modes rdp_lod_modes_now() {
    rdp_lod_modes m;
    m.detail_tex_en = rdp_other_modes.detail_tex_en;
    m.sharpen_tex_en = rdp_other_modes.sharpen_tex_en;
    m.tex_lod_en = rdp_other_modes.tex_lod_en;
    m.min_level = static_cast<uint32_t>(rdp_prim_color.lod_min);
    m.max_level = static_cast<uint32_t>(rdp_prim_steps.max_lod);
    return m;
}

// A LOD value (or RDP_LOD_OVERFLOW) classified: the level, the fraction (0..255, 0x100 set in
// the sharpen case), and the two classes the two-cycle tile pair reads. A saturated LOD is
// distant and not magnified; a magnified one is distant too when the max level is 0.
constexpr uint32_t RDP_LOD_MAGNIFIED = 1;
constexpr uint32_t RDP_LOD_DISTANT = 2;

struct rdp_lod_class {
    uint32_t level;
    int32_t fraction;
    uint32_t classes;  // RDP_LOD_MAGNIFIED | RDP_LOD_DISTANT
};

[[gnu::always_inline]] inline rdp_lod_class rdp_lod_classify(const rdp_lod_modes& m, int32_t lod) {
    const bool detail_or_sharpen = m.detail_tex_en || m.sharpen_tex_en;
    if (lod == RDP_LOD_OVERFLOW || (lod & 0x4000)) return {m.max_level, 0xFF, RDP_LOD_DISTANT};
    if (static_cast<uint32_t>(lod) < m.min_level || lod < 32) {
        int32_t fraction = m.max_level == 0 ? 0xFF : 0;
        if (detail_or_sharpen) {
            const uint32_t larger =
                static_cast<uint32_t>(lod) > m.min_level ? static_cast<uint32_t>(lod) : m.min_level;
            fraction = static_cast<int32_t>((larger << 3) | (m.sharpen_tex_en ? 0x100u : 0u));
        }
        return {0, fraction, RDP_LOD_MAGNIFIED | (m.max_level == 0 ? RDP_LOD_DISTANT : 0u)};
    }
    // l2 is at most 7, so a max level of 0 is always reached.
    const uint32_t l2 = rdp_log2_table[(static_cast<uint32_t>(lod) >> 5) & 0xFF];
    const bool distant = (lod & 0x2000) != 0 || l2 >= m.max_level;
    const int32_t fraction =
        distant && !detail_or_sharpen
            ? 0xFF
            : static_cast<int32_t>(((static_cast<uint32_t>(lod) << 3) >> l2) & 0xFF);
    return {distant ? m.max_level : l2, fraction, distant ? RDP_LOD_DISTANT : 0u};
}

// rdp_lod_classify on four lanes of LOD values (RDP_LOD_OVERFLOW or 0..0x7FFF). The prim LOD
// min lies below 32, so a LOD under the min is one under 32. The level of 0x20..0x3FFF is the
// highest set bit of its bits 12..5 (0 for 0 or 1), read from the exponent of its float; the
// fraction (lod << 3) >> level is bits 15..8 of the 16-bit product (lod << 3) << (8 - level).
struct rdp_lod_class_lanes {
    __m128i level, fraction, classes;
};

[[gnu::always_inline]] inline rdp_lod_class_lanes rdp_lod_classify_lanes(const rdp_lod_modes& m,
                                                                         __m128i lod) {
    const bool detail_or_sharpen = m.detail_tex_en || m.sharpen_tex_en;
    auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    const __m128i max_level = _mm_set1_epi32(static_cast<int32_t>(m.max_level));
    const __m128i ff = _mm_set1_epi32(0xFF);
    // Saturated (bit 14, which the overflow's all ones also hold) and magnified.
    const __m128i saturated =
        _mm_cmpeq_epi32(_mm_and_si128(lod, _mm_set1_epi32(0x4000)), _mm_set1_epi32(0x4000));
    const __m128i magnified = _mm_andnot_si128(saturated, _mm_cmpgt_epi32(_mm_set1_epi32(32), lod));
    const __m128i exponent =
        _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_or_si128(
                           _mm_and_si128(_mm_srli_epi32(lod, 5), ff), _mm_set1_epi32(1)))),
                       23);
    const __m128i l2 = _mm_sub_epi32(exponent, _mm_set1_epi32(127));
    // 2^(8 - l2) as the float of exponent 135 - l2.
    const __m128i scale = _mm_cvttps_epi32(
        _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(262), exponent), 23)));
    const __m128i shifted = _mm_srli_epi16(_mm_mullo_epi16(_mm_slli_epi32(lod, 3), scale), 8);
    const __m128i distant = _mm_or_si128(
        saturated, _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(lod, _mm_set1_epi32(0x2000)),
                                                _mm_set1_epi32(0x2000)),
                                _mm_cmpgt_epi32(l2, _mm_sub_epi32(max_level, _mm_set1_epi32(1)))));
    // Saturated lanes are distant too.
    const __m128i fraction = select(detail_or_sharpen ? saturated : distant, ff, shifted);
    __m128i magnified_fraction = _mm_set1_epi32(m.max_level == 0 ? 0xFF : 0);
    if (detail_or_sharpen) {
        const __m128i min_level = _mm_set1_epi32(static_cast<int32_t>(m.min_level));
        const __m128i larger = select(_mm_cmpgt_epi32(lod, min_level), lod, min_level);
        magnified_fraction =
            _mm_or_si128(_mm_slli_epi32(larger, 3), _mm_set1_epi32(m.sharpen_tex_en ? 0x100 : 0));
    }
    rdp_lod_class_lanes c;
    c.fraction = select(magnified, magnified_fraction, fraction);
    c.level = _mm_andnot_si128(magnified, select(distant, max_level, l2));
    const __m128i magnified_classes = _mm_set1_epi32(
        static_cast<int32_t>(RDP_LOD_MAGNIFIED | (m.max_level == 0 ? RDP_LOD_DISTANT : 0u)));
    c.classes = select(magnified, magnified_classes,
                       _mm_and_si128(distant, _mm_set1_epi32(RDP_LOD_DISTANT)));
    return c;
}

// Level, fraction and tile of a LOD value (or RDP_LOD_OVERFLOW). Returns the tile; the fraction
// goes to *fraction.
inline uint32_t rdp_lod_select(const rdp_lod_modes& m, int32_t lod, uint32_t base_tile,
                               int32_t* fraction) {
    const rdp_lod_class c = rdp_lod_classify(m, lod);
    *fraction = c.fraction;
    if (!m.tex_lod_en) return base_tile;
    const bool magnified = (c.classes & RDP_LOD_MAGNIFIED) != 0;
    return (base_tile + c.level + ((m.detail_tex_en && !magnified) ? 1u : 0u)) & 7;
}

// The tiles of two-cycle texel 0 and texel 1.
struct rdp_tile_pair {
    uint32_t tile0, tile1;
};

// Copy mode's tile choice: the same levels without a fraction; below 32 the base tile.
inline uint32_t rdp_lod_copy_tile(const rdp_lod_modes& m, int32_t lod, uint32_t base_tile) {
    uint32_t level;
    if (lod == RDP_LOD_OVERFLOW || (lod & 0x4000)) {
        level = m.max_level;
    } else if (lod < 32) {
        return base_tile;
    } else {
        const uint32_t l2 = rdp_log2_table[(static_cast<uint32_t>(lod) >> 5) & 0xFF];
        const bool distant = m.max_level == 0 || (lod & 0x6000) != 0 || l2 >= m.max_level;
        level = distant ? m.max_level : l2;
    }
    return (base_tile + level + (m.detail_tex_en ? 1u : 0u)) & 7;
}
