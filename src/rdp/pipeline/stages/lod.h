// Level of detail: the LOD value from two divided coordinate pairs, the mip-map level and LOD
// fraction it gives, and the tile it selects.
#pragma once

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
