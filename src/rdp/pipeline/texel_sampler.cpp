// The texel samplers written out per tile format: point sampling and the three-texel filter
// (with the mid-texel average) of every format but YUV, without the palette or through it.
//
// The filter runs on all four channels at once: each texel's channels sit in four 16-bit lanes
// of one 64-bit word. Outside YUV every channel is 0..255, and the filter's weights are 0..32
// with a sum of 32, so a weighted sum of three texels stays below 2^13 in each lane and never
// carries into the next one.
#include "stages/texel_sampler.h"

namespace {

using lanes64 = uint64_t;  // r bits 0-15, g 16-31, b 32-47, a 48-63

constexpr lanes64 LANE_ONES = 0x0001000100010001ull;
constexpr lanes64 LANE_LOW_BYTES = 0x00FF00FF00FF00FFull;

constexpr lanes64 pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return static_cast<lanes64>(r) | (static_cast<lanes64>(g) << 16) |
           (static_cast<lanes64>(b) << 32) | (static_cast<lanes64>(a) << 48);
}

constexpr lanes64 gray(uint32_t v) { return v * LANE_ONES; }

rdp_rgba unpack(lanes64 v) {
    return {static_cast<int32_t>(v & 0xFFFF), static_cast<int32_t>((v >> 16) & 0xFFFF),
            static_cast<int32_t>((v >> 32) & 0xFFFF), static_cast<int32_t>(v >> 48)};
}

// RGBA 16 by its two bytes: the high byte holds red and the top three bits of green, the low
// byte green's low two bits, blue and alpha. Green's 5-to-8-bit expansion (g << 3 | g >> 2,
// where g >> 2 is the top three bits) is the sum of one part from each byte: top x 33 + low x 8.
struct rgba16_byte_table {
    lanes64 high[256];
    lanes64 low[256];
};

constexpr uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

constexpr rgba16_byte_table build_rgba16_byte_table() {
    rgba16_byte_table table{};
    for (uint32_t v = 0; v < 256; ++v) {
        table.high[v] = pack(expand5(v >> 3), (v & 7) * 33, 0, 0);
        table.low[v] = pack(0, (v >> 6) * 8, expand5((v >> 1) & 0x1F), (v & 1) ? 255 : 0);
    }
    return table;
}

constexpr rgba16_byte_table RGBA16_BYTES = build_rgba16_byte_table();

inline lanes64 rgba16_lanes(uint32_t c) {
    return RGBA16_BYTES.high[(c >> 8) & 0xFF] + RGBA16_BYTES.low[c & 0xFF];
}

inline lanes64 ia16_lanes(uint32_t c) {
    return ((c >> 8) * (LANE_ONES & 0x0000FFFFFFFFFFFFull)) | (static_cast<lanes64>(c & 0xFF) << 48);
}

// The texel at column s of a row by the tile's fetch index (rdp_texel_at without YUV).
template <uint32_t Fetch>
[[gnu::always_inline]] inline lanes64 texel_lanes(const rdp_tile_descriptor& tile,
                                                  const rdp_tmem_row& row, uint32_t s) {
    auto nibble = [&]() {
        const uint32_t v = rdp_tmem_byte(((row.base * 16 + s) >> 1) ^ row.byte_xor);
        return (s & 1) ? (v & 0xF) : (v >> 4);
    };
    const uint32_t b8 = (row.base * 8 + s) ^ row.byte_xor;
    const uint32_t h = (row.base * 4 + s) ^ row.half_xor;
    if constexpr (Fetch == 0 || Fetch == 16) {  // RGBA 4, I 4
        return gray(nibble() * 17);
    } else if constexpr (Fetch == 1 || Fetch == 9 || Fetch == 17) {  // RGBA 8, CI 8, I 8
        return gray(rdp_tmem_byte(b8));
    } else if constexpr (Fetch == 2) {
        return rgba16_lanes(rdp_tmem_half(h));
    } else if constexpr (Fetch == 3) {  // RGBA 32: R, G low half, B, A high half
        const uint32_t i = ((row.base * 4 + s) & 0x3FF) ^ row.half_xor;
        const uint32_t c = rdp_tmem_half(i), e = rdp_tmem_half(i + 1024);
        return pack(c >> 8, c & 0xFF, e >> 8, e & 0xFF);
    } else if constexpr (Fetch == 8) {  // CI 4: the palette index in every channel
        return gray(((tile.palette << 4) | nibble()) & 0xFF);
    } else if constexpr (Fetch == 12) {  // IA 4
        const uint32_t n = nibble();
        const uint32_t i = (n >> 1) & 7;
        return pack(0, 0, 0, (n & 1) ? 255 : 0) | ((((i << 5) | (i << 2) | (i >> 1))) * 0x100010001ull);
    } else if constexpr (Fetch == 13) {  // IA 8
        const uint32_t v = rdp_tmem_byte(b8);
        return ((v >> 4) * 17 * 0x100010001ull) | (static_cast<lanes64>((v & 0xF) * 17) << 48);
    } else if constexpr (Fetch == 14) {
        return ia16_lanes(rdp_tmem_half(h));
    } else {  // CI 16/32, IA 32, I 16/32
        const uint32_t c = rdp_tmem_half(h);
        return (c >> 8) * 0x0000000100000001ull + (c & 0xFF) * 0x0001000000010000ull;
    }
}

// A palette index by the tile's TLUT fetch index (rdp_tlut_index without YUV): Nibble the
// 4-bit formats, High the high byte of 16 and 32 bits, otherwise the byte.
enum class tlut_index_kind { nibble, high, byte };

template <tlut_index_kind Kind>
[[gnu::always_inline]] inline uint32_t tlut_index(const rdp_tile_descriptor& tile,
                                                  const rdp_tmem_row& row, uint32_t s) {
    if constexpr (Kind == tlut_index_kind::nibble) {
        const uint32_t v = rdp_tmem_byte((((row.base * 16 + s) >> 1) & 0x7FF) ^ row.byte_xor);
        return (tile.palette << 4) | ((s & 1) ? (v & 0xF) : (v >> 4));
    } else if constexpr (Kind == tlut_index_kind::high) {
        return rdp_tmem_half(((row.base * 4 + s) & 0x3FF) ^ row.half_xor) >> 8;
    } else {
        return rdp_tmem_byte(((row.base * 8 + s) & 0x7FF) ^ row.byte_xor);
    }
}

// The three-texel filter (or the mid-texel average) over the quad T0 (s0, row 0), T1 (s1,
// row 0), T2 (s0, row 1), T3 (s1, row 1). fetch(row, column, k) reads texel k.
template <class Fetch>
[[gnu::always_inline]] inline rdp_rgba filter_quad(const rdp_filter_modes& m,
                                                   const rdp_tile_axis& sa,
                                                   const rdp_tile_axis& ta,
                                                   const rdp_tile_descriptor& tile, Fetch fetch) {
    int32_t t0, t1;
    rdp_quad_rows(ta, &t0, &t1);
    const rdp_tmem_row r0 = rdp_tmem_row_of(tile, t0), r1 = rdp_tmem_row_of(tile, t1);
    const uint32_t s0 = static_cast<uint32_t>(sa.c0), s1 = static_cast<uint32_t>(sa.c0 + sa.d);
    const int32_t sf = sa.frac, tf = ta.frac;
    if (m.mid_texel && sf == 16 && tf == 16) {
        // x3 + (64 (x0 + x1 + x2 - 3 x3) + 128) >> 8 is (x0 + x1 + x2 + x3 + 2) >> 2.
        const lanes64 sum = fetch(r0, s0, 0) + fetch(r0, s1, 1) + fetch(r1, s0, 2) +
                            fetch(r1, s1, 3) + 2 * LANE_ONES;
        return unpack((sum >> 2) & LANE_LOW_BYTES);
    }
    // The corner texel of the triangle the fractions fall in, weighted 32 - ws - wt; its
    // neighbours T1 by ws and T2 by wt.
    const bool half = ((sf + tf) & 0x20) != 0;
    const lanes64 corner = fetch(half ? r1 : r0, half ? s1 : s0, half ? 3 : 0);
    const uint32_t ws = static_cast<uint32_t>(half ? 32 - tf : sf);
    const uint32_t wt = static_cast<uint32_t>(half ? 32 - sf : tf);
    const lanes64 sum = corner * (32 - ws - wt) + fetch(r0, s1, 1) * ws + fetch(r1, s0, 2) * wt +
                        16 * LANE_ONES;
    return unpack((sum >> 5) & LANE_LOW_BYTES);
}

rdp_rgba sample_general(const rdp_filter_modes& m, const rdp_tile_descriptor& tile, int32_t s,
                        int32_t t) {
    return rdp_texel_filter(m, tile, s, t);
}

template <uint32_t Fetch>
rdp_rgba sample_point(const rdp_filter_modes&, const rdp_tile_descriptor& tile, int32_t s,
                      int32_t t) {
    const rdp_tile_axis sa = rdp_tile_coord(rdp_tile_s_fields(tile), s);
    const rdp_tile_axis ta = rdp_tile_coord(rdp_tile_t_fields(tile), t);
    return unpack(
        texel_lanes<Fetch>(tile, rdp_tmem_row_of(tile, ta.c0 & 0xFF), static_cast<uint32_t>(sa.c0)));
}

template <uint32_t Fetch>
rdp_rgba sample_filtered(const rdp_filter_modes& m, const rdp_tile_descriptor& tile, int32_t s,
                         int32_t t) {
    const rdp_tile_axis sa = rdp_tile_coord(rdp_tile_s_fields(tile), s);
    const rdp_tile_axis ta = rdp_tile_coord(rdp_tile_t_fields(tile), t);
    return filter_quad(m, sa, ta, tile, [&tile](const rdp_tmem_row& row, uint32_t col, uint32_t) {
        return texel_lanes<Fetch>(tile, row, col);
    });
}

// Through the palette: texel k reads copy k of its entry, XOR 2 in the upper triangle.
template <tlut_index_kind Kind, uint32_t IaEntries>
rdp_rgba sample_tlut_filtered(const rdp_filter_modes& m, const rdp_tile_descriptor& tile,
                              int32_t s, int32_t t) {
    const rdp_tile_axis sa = rdp_tile_coord(rdp_tile_s_fields(tile), s);
    const rdp_tile_axis ta = rdp_tile_coord(rdp_tile_t_fields(tile), t);
    const uint32_t copy_xor = ((sa.frac + ta.frac) & 0x20) ? 2 : 0;
    return filter_quad(m, sa, ta, tile,
                       [&tile, copy_xor](const rdp_tmem_row& row, uint32_t col, uint32_t k) {
                           const uint32_t index = tlut_index<Kind>(tile, row, col);
                           const uint32_t e = rdp_tmem_half(1024 + ((index & 0xFF) << 2) +
                                                            (k ^ copy_xor));
                           return IaEntries ? ia16_lanes(e) : rgba16_lanes(e);
                       });
}

// By fetch index (format x 4 + size); the YUV rows take the general path.
constexpr rdp_texel_sampler POINT_SAMPLERS[20] = {
    sample_point<0>,  sample_point<1>,  sample_point<2>,  sample_point<3>,   // RGBA 4, 8, 16, 32
    sample_general,   sample_general,   sample_general,   sample_general,    // YUV
    sample_point<8>,  sample_point<9>,  sample_point<10>, sample_point<11>,  // CI
    sample_point<12>, sample_point<13>, sample_point<14>, sample_point<15>,  // IA
    sample_point<16>, sample_point<17>, sample_point<18>, sample_point<19>,  // I
};
constexpr rdp_texel_sampler FILTERED_SAMPLERS[20] = {
    sample_filtered<0>,  sample_filtered<1>,  sample_filtered<2>,  sample_filtered<3>,   // RGBA
    sample_general,      sample_general,      sample_general,      sample_general,       // YUV
    sample_filtered<8>,  sample_filtered<9>,  sample_filtered<10>, sample_filtered<11>,  // CI
    sample_filtered<12>, sample_filtered<13>, sample_filtered<14>, sample_filtered<15>,  // IA
    sample_filtered<16>, sample_filtered<17>, sample_filtered<18>, sample_filtered<19>,  // I
};

// By TLUT fetch index (size x 4 + format kind), then by tlut_type; row 3 (YUV 4) unused.
template <uint32_t IaEntries>
constexpr rdp_texel_sampler TLUT_SAMPLERS[16] = {
    sample_tlut_filtered<tlut_index_kind::nibble, IaEntries>,  // 4-bit CI
    sample_tlut_filtered<tlut_index_kind::nibble, IaEntries>,  // 4-bit IA
    sample_tlut_filtered<tlut_index_kind::nibble, IaEntries>,  // 4-bit RGBA, I
    sample_general,                                            // 4-bit YUV
    sample_tlut_filtered<tlut_index_kind::byte, IaEntries>,    // 8 bits
    sample_tlut_filtered<tlut_index_kind::byte, IaEntries>,
    sample_tlut_filtered<tlut_index_kind::byte, IaEntries>,
    sample_tlut_filtered<tlut_index_kind::byte, IaEntries>,
    sample_tlut_filtered<tlut_index_kind::high, IaEntries>,  // 16 bits: the high byte
    sample_tlut_filtered<tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<tlut_index_kind::byte, IaEntries>,  // 16-bit YUV: the byte
    sample_tlut_filtered<tlut_index_kind::high, IaEntries>,  // 32 bits: the high byte
    sample_tlut_filtered<tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<tlut_index_kind::byte, IaEntries>,  // 32-bit YUV: the byte
};

}  // namespace

rdp_texel_sampler rdp_texel_sampler_for(const rdp_filter_modes& m,
                                        const rdp_tile_descriptor& tile) {
    // YUV tiles filter chroma and luma apart, convert requests read two texels: general.
    if (tile.format == 1 || !m.bi_lerp) return sample_general;
    if (!m.en_tlut) {
        if (tile.fetch_index >= 20) return sample_general;
        return m.sample_type ? FILTERED_SAMPLERS[tile.fetch_index]
                             : POINT_SAMPLERS[tile.fetch_index];
    }
    if (!m.sample_type) return sample_general;  // palette point: one entry's four copies
    return m.tlut_type ? TLUT_SAMPLERS<1>[tile.tlut_fetch_index & 0xF]
                       : TLUT_SAMPLERS<0>[tile.tlut_fetch_index & 0xF];
}
