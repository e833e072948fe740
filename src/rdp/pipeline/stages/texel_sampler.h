// Texel samplers: the fetch and filter of one texel request written out per tile format and
// filter kind. A renderer call fixes the modes and the tiles, so it picks each tile's sampler
// once and calls it per texel instead of walking rdp_texel_filter's switches. Every sampler
// returns what rdp_texel_filter returns for the same request. Point sampling and the
// three-texel filter (with the mid-texel average) are written out for every format but YUV,
// without the palette or through it; the RGBA 16 ones also run inline in the renderers.
//
// The filter runs on all four channels at once: each texel's channels sit in four 16-bit lanes
// of one 64-bit word. Outside YUV every channel is 0..255, and the filter's weights are 0..32
// with a sum of 32, so a weighted sum of three texels stays below 2^13 in each lane and never
// carries into the next one.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "filter.h"

// A tile as the samplers read it, prepared once per renderer call.
struct rdp_tile_prep {
    rdp_tile_axis_fields s, t;
    uint32_t tmem_address, line, palette;
    uint32_t tmem_half, line_halves;  // tmem_address and line in halfwords
    const rdp_tile_descriptor* tile;  // for the general path
    rdp_rgba constant;                // a folded tile's colour
    // For the four-lane samplers: the axes, and tmem_half and line_halves in every 16-bit lane.
    rdp_axis_pair_fields axes;
    __m128i lane_half, lane_line;
};

inline rdp_tile_prep rdp_tile_prep_of(const rdp_tile_descriptor& tile) {
    const rdp_tile_axis_fields s = rdp_tile_s_fields(tile), t = rdp_tile_t_fields(tile);
    return {s,
            t,
            tile.tmem_address,
            tile.line,
            tile.palette,
            tile.tmem_address * 4,
            tile.line * 4,
            &tile,
            {},
            rdp_axis_pair_fields_of(s, t),
            _mm_set1_epi16(static_cast<short>(tile.tmem_address * 4)),
            _mm_set1_epi16(static_cast<short>(tile.line * 4))};
}

[[gnu::always_inline]] inline rdp_tmem_row rdp_tmem_row_of(const rdp_tile_prep& p, int32_t t) {
    return rdp_tmem_row_at(p.tmem_address, p.line, p.tmem_half, p.line_halves,
                           static_cast<uint32_t>(t));
}

using rdp_texel_sampler = rdp_rgba (*)(const rdp_filter_modes& m, const rdp_tile_prep& tile,
                                       int32_t s, int32_t t);

// The sampler for requests with modes m on a tile (the tile's present fields). Modes and
// formats without a written-out sampler get one that runs rdp_texel_filter.
rdp_texel_sampler rdp_texel_sampler_for(const rdp_filter_modes& m, const rdp_tile_descriptor& tile);

// The samplers of a renderer call, by tile.
struct rdp_texel_samplers {
    rdp_texel_sampler tile[8];
};

inline void rdp_texel_samplers_choose(rdp_texel_samplers& out, const rdp_filter_modes& m) {
    for (uint32_t k = 0; k < 8; ++k) out.tile[k] = rdp_texel_sampler_for(m, rdp_tile[k]);
}

// The sampler of a folded tile: its colour.
rdp_rgba rdp_sample_constant(const rdp_filter_modes& m, const rdp_tile_prep& tile, int32_t s,
                             int32_t t);

// An axis that reads texel 0 at fraction 0 for every coordinate: clamped, no mask, no texel
// between the edges (sh <= sl, so a coordinate is below the low edge or at or past the high one)
// and a clamp at the high edge to texel 0.
inline bool rdp_tile_axis_constant(const rdp_tile_axis_fields& f) {
    return f.clamp && f.mask == 0 && f.size == 0 && f.high * 8 <= f.low;
}

// Tiles whose two axes are constant give one colour per call (TMEM and the tiles stay fixed
// during a renderer call): it is worked out once, at coordinate 0, into the tile. One cycle only:
// the tiles are shared with texel 1's samplers.
inline void rdp_texel_samplers_fold_constants(rdp_texel_samplers& out, const rdp_filter_modes& m,
                                              rdp_tile_prep* tiles, uint32_t base_tile,
                                              bool any_tile) {
    for (uint32_t k = 0; k < 8; ++k) {
        if (!any_tile && k != base_tile && k != ((base_tile + 1) & 7)) continue;
        const rdp_tile_prep& p = tiles[k];
        if (!rdp_tile_axis_constant(p.s) || !rdp_tile_axis_constant(p.t)) continue;
        tiles[k].constant = out.tile[k](m, p, 0, 0);
        out.tile[k] = rdp_sample_constant;
    }
}

// The prepared tiles of a call: all eight when the LOD picks the tile, else the base tile and
// the one after it (texel 1's in two cycles).
inline void rdp_tile_preps_make(rdp_tile_prep* out, uint32_t base_tile, bool any_tile) {
    if (any_tile) {
        for (uint32_t k = 0; k < 8; ++k) out[k] = rdp_tile_prep_of(rdp_tile[k]);
        return;
    }
    out[base_tile] = rdp_tile_prep_of(rdp_tile[base_tile]);
    out[(base_tile + 1) & 7] = rdp_tile_prep_of(rdp_tile[(base_tile + 1) & 7]);
}

// ---------------------------------------------------------------------------------------------
// Channels in lanes

using rdp_lanes = uint64_t;  // r bits 0-15, g 16-31, b 32-47, a 48-63

constexpr rdp_lanes RDP_LANE_ONES = 0x0001000100010001ull;
constexpr rdp_lanes RDP_LANE_LOW_BYTES = 0x00FF00FF00FF00FFull;

constexpr rdp_lanes rdp_lanes_pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return static_cast<rdp_lanes>(r) | (static_cast<rdp_lanes>(g) << 16) |
           (static_cast<rdp_lanes>(b) << 32) | (static_cast<rdp_lanes>(a) << 48);
}

static_assert(sizeof(rdp_rgba) == 16, "rdp_rgba is four 32-bit channels");

// The four lanes widened to 32 bits in one SSE2 register and stored as the channels.
[[gnu::always_inline]] inline rdp_rgba rdp_lanes_unpack(rdp_lanes v) {
    const __m128i x =
        _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
    rdp_rgba c;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&c), x);
    return c;
}

// RGBA 16 by its two bytes: the high byte holds red and the top three bits of green, the low
// byte green's low two bits, blue and alpha. Green's 5-to-8-bit expansion (g << 3 | g >> 2,
// where g >> 2 is the top three bits) is the sum of one part from each byte: top x 33 + low x 8.
struct rdp_rgba16_byte_table {
    rdp_lanes high[256];
    rdp_lanes low[256];
};

constexpr rdp_rgba16_byte_table rdp_build_rgba16_byte_table() {
    auto expand5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    rdp_rgba16_byte_table table{};
    for (uint32_t v = 0; v < 256; ++v) {
        table.high[v] = rdp_lanes_pack(expand5(v >> 3), (v & 7) * 33, 0, 0);
        table.low[v] = rdp_lanes_pack(0, (v >> 6) * 8, expand5((v >> 1) & 0x1F), (v & 1) ? 255 : 0);
    }
    return table;
}

inline constexpr rdp_rgba16_byte_table RDP_RGBA16_BYTES = rdp_build_rgba16_byte_table();

// A halfword in TMEM read as its two bytes (the host is little-endian): one byte load each
// instead of a halfword load and its splitting.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "TMEM halfwords read by byte");

[[gnu::always_inline]] inline uint32_t rdp_half_high_byte(const uint16_t& e) {
    return reinterpret_cast<const uint8_t*>(&e)[1];
}
[[gnu::always_inline]] inline uint32_t rdp_half_low_byte(const uint16_t& e) {
    return reinterpret_cast<const uint8_t*>(&e)[0];
}

[[gnu::always_inline]] inline rdp_lanes rdp_rgba16_lanes(const uint16_t& e) {
    return RDP_RGBA16_BYTES.high[rdp_half_high_byte(e)] +
           RDP_RGBA16_BYTES.low[rdp_half_low_byte(e)];
}

[[gnu::always_inline]] inline rdp_lanes rdp_ia16_lanes(const uint16_t& e) {
    return (rdp_half_high_byte(e) * 0x0000000100010001ull) |
           (static_cast<rdp_lanes>(rdp_half_low_byte(e)) << 48);
}

// ---------------------------------------------------------------------------------------------
// Texels and palette indexes

// The texel at column s of a row by the tile's fetch index (rdp_texel_at without YUV).
template <uint32_t Fetch>
[[gnu::always_inline]] inline rdp_lanes rdp_texel_lanes(const rdp_tile_prep& tile,
                                                        const rdp_tmem_row& row, uint32_t s) {
    auto nibble = [&]() {
        const uint32_t v = rdp_tmem_byte(((row.half * 4 + s) >> 1) ^ row.byte_xor);
        return (s & 1) ? (v & 0xF) : (v >> 4);
    };
    const uint32_t b8 = (row.half * 2 + s) ^ row.byte_xor;
    const uint32_t h = row.half + s;            // before the row's XOR
    if constexpr (Fetch == 0 || Fetch == 16) {  // RGBA 4, I 4
        return nibble() * 17 * RDP_LANE_ONES;
    } else if constexpr (Fetch == 1 || Fetch == 9 || Fetch == 17) {  // RGBA 8, CI 8, I 8
        return rdp_tmem_byte(b8) * RDP_LANE_ONES;
    } else if constexpr (Fetch == 2) {
        return rdp_rgba16_lanes(rdp_tmem_row_half_ref(row, h));
    } else if constexpr (Fetch == 3) {  // RGBA 32: R, G low half, B, A high half
        const uint32_t i = ((row.half + s) & 0x3FF) ^ row.half_xor;
        const uint32_t c = rdp_tmem_half(i), e = rdp_tmem_half(i + 1024);
        return rdp_lanes_pack(c >> 8, c & 0xFF, e >> 8, e & 0xFF);
    } else if constexpr (Fetch == 8) {  // CI 4: the palette index in every channel
        return (((tile.palette << 4) | nibble()) & 0xFF) * RDP_LANE_ONES;
    } else if constexpr (Fetch == 12) {  // IA 4: 3-bit intensity, 1-bit alpha
        const uint32_t n = nibble();
        const uint32_t i = (n >> 1) & 7;
        return rdp_lanes_pack(0, 0, 0, (n & 1) ? 255 : 0) |
               (((i << 5) | (i << 2) | (i >> 1)) * 0x0000000100010001ull);
    } else if constexpr (Fetch == 13) {  // IA 8
        const uint32_t v = rdp_tmem_byte(b8);
        return ((v >> 4) * 17 * 0x0000000100010001ull) |
               (static_cast<rdp_lanes>((v & 0xF) * 17) << 48);
    } else if constexpr (Fetch == 14) {
        return rdp_ia16_lanes(rdp_tmem_row_half_ref(row, h));
    } else {  // CI 16/32, IA 32, I 16/32: the high byte in red and blue, the low in green, alpha
        const uint32_t c = rdp_tmem_row_half(row, h);
        return (c >> 8) * 0x0000000100000001ull + (c & 0xFF) * 0x0001000000010000ull;
    }
}

// A palette index by the tile's TLUT fetch index (rdp_tlut_index without YUV).
enum class rdp_tlut_index_kind {
    nibble,  // the 4-bit formats, after the tile's palette
    high,    // 16 and 32 bits: the high byte of the halfword
    byte,    // otherwise
};

template <rdp_tlut_index_kind Kind>
[[gnu::always_inline]] inline uint32_t rdp_tlut_index_of(const rdp_tile_prep& tile,
                                                         const rdp_tmem_row& row, uint32_t s) {
    if constexpr (Kind == rdp_tlut_index_kind::nibble) {
        const uint32_t v = rdp_tmem_byte((((row.half * 4 + s) >> 1) & 0x7FF) ^ row.byte_xor);
        return (tile.palette << 4) | ((s & 1) ? (v & 0xF) : (v >> 4));
    } else if constexpr (Kind == rdp_tlut_index_kind::high) {
        return rdp_tmem_half(((row.half + s) & 0x3FF) ^ row.half_xor) >> 8;
    } else {
        return rdp_tmem_byte(((row.half * 2 + s) & 0x7FF) ^ row.byte_xor);
    }
}

// ---------------------------------------------------------------------------------------------
// The filter and the samplers

// The mid-texel average of a quad: x3 + (64 (x0 + x1 + x2 - 3 x3) + 128) >> 8 is
// (x0 + x1 + x2 + x3 + 2) >> 2. Out of line: kept apart, the texels it shares with the
// three-texel filter are not loaded ahead of the choice between the two.
template <class Fetch>
[[gnu::noinline]] rdp_lanes rdp_filter_mid_lanes(const rdp_tmem_row& r0, const rdp_tmem_row& r1,
                                                 uint32_t s0, uint32_t s1, Fetch fetch) {
    const rdp_lanes sum = fetch(r0, s0, 0) + fetch(r0, s1, 1) + fetch(r1, s0, 2) +
                          fetch(r1, s1, 3) + 2 * RDP_LANE_ONES;
    return (sum >> 2) & RDP_LANE_LOW_BYTES;
}

// The three-texel filter (or the mid-texel average) over the quad T0 (s0, row 0), T1 (s1,
// row 0), T2 (s0, row 1), T3 (s1, row 1). fetch(row, column, k) reads texel k.
template <class Fetch>
[[gnu::always_inline]] inline rdp_rgba rdp_filter_lanes(const rdp_filter_modes& m,
                                                        const rdp_tile_prep& tile,
                                                        const rdp_tile_axis& sa,
                                                        const rdp_tile_axis& ta, Fetch fetch) {
    int32_t t0, t1;
    rdp_quad_rows(ta, &t0, &t1);
    const rdp_tmem_row r0 = rdp_tmem_row_of(tile, t0), r1 = rdp_tmem_row_of(tile, t1);
    const uint32_t s0 = static_cast<uint32_t>(sa.c0), s1 = static_cast<uint32_t>(sa.c0 + sa.d);
    const int32_t sf = sa.frac, tf = ta.frac;
    if (m.mid_texel & (sf == 16) & (tf == 16))
        return rdp_lanes_unpack(rdp_filter_mid_lanes(r0, r1, s0, s1, fetch));
    // The corner texel of the triangle the fractions fall in; its neighbours T1 weighted ws and
    // T2 wt.
    // Which triangle the fractions fall in is as good as random from pixel to pixel: the corner's
    // row, column and weights are chosen by mask rather than by branch.
    const uint32_t half = 0u - ((static_cast<uint32_t>(sf + tf) >> 5) & 1);
    auto pick = [half](uint32_t upper, uint32_t lower) { return (upper & half) | (lower & ~half); };
    const rdp_tmem_row rc{pick(r1.base, r0.base), pick(r1.half, r0.half),
                          pick(r1.byte_xor, r0.byte_xor), pick(r1.half_xor, r0.half_xor),
                          pick(r1.half_host_xor, r0.half_host_xor)};
    const rdp_lanes corner = fetch(rc, pick(s1, s0), half & 3);
    const uint32_t ws = pick(static_cast<uint32_t>(32 - tf), static_cast<uint32_t>(sf));
    const uint32_t wt = pick(static_cast<uint32_t>(32 - sf), static_cast<uint32_t>(tf));
    // corner (32 - ws - wt) + T1 ws + T2 wt with two multiplies: lanes of the differences may
    // borrow from the next lane, but the wrapped 64-bit sum is the exact one, every lane of it
    // in 0..8191.
    const rdp_lanes sum = (corner << 5) + (fetch(r0, s1, 1) - corner) * ws +
                          (fetch(r1, s0, 2) - corner) * wt + 16 * RDP_LANE_ONES;
    return rdp_lanes_unpack((sum >> 5) & RDP_LANE_LOW_BYTES);
}

// Point sampling and the three-texel filter from the tile axes of a request.
template <uint32_t Fetch>
[[gnu::always_inline]] inline rdp_rgba rdp_sample_point_axes(const rdp_tile_prep& tile,
                                                             const rdp_tile_axis& sa,
                                                             const rdp_tile_axis& ta) {
    return rdp_lanes_unpack(rdp_texel_lanes<Fetch>(tile, rdp_tmem_row_of(tile, ta.c0 & 0xFF),
                                                   static_cast<uint32_t>(sa.c0)));
}

template <uint32_t Fetch>
[[gnu::always_inline]] inline rdp_rgba rdp_sample_filtered_axes(const rdp_filter_modes& m,
                                                                const rdp_tile_prep& tile,
                                                                const rdp_tile_axis& sa,
                                                                const rdp_tile_axis& ta) {
    return rdp_filter_lanes(m, tile, sa, ta,
                            [&tile](const rdp_tmem_row& row, uint32_t col, uint32_t) {
                                return rdp_texel_lanes<Fetch>(tile, row, col);
                            });
}

template <uint32_t Fetch>
[[gnu::always_inline]] inline rdp_rgba rdp_sample_point(const rdp_tile_prep& tile, int32_t s,
                                                        int32_t t) {
    return rdp_sample_point_axes<Fetch>(tile, rdp_tile_coord(tile.s, s), rdp_tile_coord(tile.t, t));
}

template <uint32_t Fetch>
[[gnu::always_inline]] inline rdp_rgba rdp_sample_filtered(const rdp_filter_modes& m,
                                                           const rdp_tile_prep& tile, int32_t s,
                                                           int32_t t) {
    return rdp_sample_filtered_axes<Fetch>(m, tile, rdp_tile_coord(tile.s, s),
                                           rdp_tile_coord(tile.t, t));
}

// Through the palette: texel k reads copy k of its entry, XOR 2 in the upper triangle.
template <rdp_tlut_index_kind Kind, bool IaEntries>
[[gnu::always_inline]] inline rdp_rgba rdp_sample_tlut_filtered(const rdp_filter_modes& m,
                                                                const rdp_tile_prep& tile,
                                                                int32_t s, int32_t t) {
    const rdp_tile_axis sa = rdp_tile_coord(tile.s, s);
    const rdp_tile_axis ta = rdp_tile_coord(tile.t, t);
    const uint32_t copy_xor = ((sa.frac + ta.frac) & 0x20) ? 2 : 0;
    return rdp_filter_lanes(
        m, tile, sa, ta, [&tile, copy_xor](const rdp_tmem_row& row, uint32_t col, uint32_t k) {
            const uint32_t index = rdp_tlut_index_of<Kind>(tile, row, col);
            const uint16_t& e = rdp_tmem[(1024 + ((index & 0xFF) << 2) + (k ^ copy_xor)) ^ 1];
            return IaEntries ? rdp_ia16_lanes(e) : rdp_rgba16_lanes(e);
        });
}

// The RGBA 16 samplers as the tables hold them; rdp_texel_sample runs these two inline.
rdp_rgba rdp_sample_rgba16_point(const rdp_filter_modes& m, const rdp_tile_prep& tile, int32_t s,
                                 int32_t t);
rdp_rgba rdp_sample_rgba16_filtered(const rdp_filter_modes& m, const rdp_tile_prep& tile, int32_t s,
                                    int32_t t);

// One texel request through a tile's sampler.
[[gnu::always_inline]] inline rdp_rgba rdp_texel_sample_with(rdp_texel_sampler sampler,
                                                             const rdp_tile_prep& p,
                                                             const rdp_filter_modes& m, int32_t s,
                                                             int32_t t) {
    if (sampler == rdp_sample_rgba16_filtered) return rdp_sample_filtered<2>(m, p, s, t);
    if (sampler == rdp_sample_rgba16_point) return rdp_sample_point<2>(p, s, t);
    return sampler(m, p, s, t);
}

// One texel request through the tile's sampler.
[[gnu::always_inline]] inline rdp_rgba rdp_texel_sample(const rdp_texel_samplers& samplers,
                                                        const rdp_tile_prep* tiles,
                                                        const rdp_filter_modes& m, uint32_t tile,
                                                        int32_t s, int32_t t) {
    return rdp_texel_sample_with(samplers.tile[tile], tiles[tile], m, s, t);
}

// ---------------------------------------------------------------------------------------------
// RGBA 16 on four lanes: four requests of one tile side by side, a pixel a lane, their s and t
// as a pair (s in 16-bit lanes 0-3, t in 4-7)

// Texel rows in 16-bit lanes as rdp_tmem_row_at gives them: the row's first element and its
// odd-row XOR with the host's. The element keeps 11 bits, so the offset may wrap at 16 bits.
struct rdp_tmem_row_lanes {
    __m128i half, host_xor;
};

[[gnu::always_inline]] inline rdp_tmem_row_lanes rdp_tmem_rows_pair(const rdp_tile_prep& p,
                                                                    __m128i row) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i odd = _mm_and_si128(row, one);
    return {_mm_add_epi16(_mm_mullo_epi16(row, p.lane_line), p.lane_half),
            _mm_or_si128(_mm_add_epi16(odd, odd), one)};
}

// The TMEM element of column col of the rows in each 16-bit lane (rdp_tmem_row_half_ref).
[[gnu::always_inline]] inline __m128i rdp_tmem_element_pair(const rdp_tmem_row_lanes& rows,
                                                            __m128i col) {
    return _mm_and_si128(_mm_xor_si128(_mm_add_epi16(rows.half, col), rows.host_xor),
                         _mm_set1_epi16(0x7FF));
}

// The TMEM element of (row, column) in each 16-bit lane.
[[gnu::always_inline]] inline __m128i rdp_tmem_index_pair(const rdp_tile_prep& p, __m128i row,
                                                          __m128i col) {
    return rdp_tmem_element_pair(rdp_tmem_rows_pair(p, row), col);
}

// The TMEM halfwords at the element indexes in 16-bit lanes 0-3, in lanes 0-3 and again in 4-7.
// The indexes come over in one move and the four loads are independent of each other; the
// halfwords are put together in a general register, off the vector units that the rest of the
// step keeps busy.
[[gnu::always_inline]] inline __m128i rdp_tmem_gather4(__m128i index) {
    const uint64_t at = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
    auto half = [at](int k) {
        return static_cast<uint64_t>(rdp_tmem[static_cast<uint16_t>(at >> (16 * k))]) << (16 * k);
    };
    return _mm_set1_epi64x(static_cast<long long>((half(0) | half(1)) | (half(2) | half(3))));
}

// Four texels' channels in 16-bit lanes: red in lanes 0-3 and green in 4-7 of rg, blue and
// alpha likewise in ba.
struct rdp_texel_pair_lanes {
    __m128i rg, ba;
};

// Four RGBA 16 texels, in lanes 0-3 and again in 4-7, as their channels. A 5-bit field v at bit p
// expands to (v << 3) | (v >> 2), which is (v x 33) >> 2: the high half of the product of the
// field in place with 33 << (14 - p). Blue is first moved up to bit 5 and alpha to bit 15, where
// 510 makes 255 of it.
[[gnu::always_inline]] inline rdp_texel_pair_lanes rdp_rgba16_decode_pair(__m128i h) {
    auto halves = [](int a, int b) {
        const short x = static_cast<short>(a), y = static_cast<short>(b);
        return _mm_setr_epi16(x, x, x, x, y, y, y, y);
    };
    const __m128i rg =
        _mm_mulhi_epu16(_mm_and_si128(h, halves(0xF800, 0x07C0)), halves(33 << 3, 33 << 8));
    const __m128i moved = _mm_mullo_epi16(h, halves(1 << 4, 1 << 15));
    const __m128i ba =
        _mm_mulhi_epu16(_mm_and_si128(moved, halves(0x03E0, 0x8000)), halves(33 << 9, 510));
    return {rg, ba};
}

// Widened to the four channel vectors of 32-bit lanes.
[[gnu::always_inline]] inline void rdp_texel_pairs_widen(const rdp_texel_pair_lanes& p,
                                                         __m128i* out) {
    const __m128i zero = _mm_setzero_si128();
    out[0] = _mm_unpacklo_epi16(p.rg, zero);
    out[1] = _mm_unpackhi_epi16(p.rg, zero);
    out[2] = _mm_unpacklo_epi16(p.ba, zero);
    out[3] = _mm_unpackhi_epi16(p.ba, zero);
}

// The four texels at the element indexes in lanes 0-3, decoded.
[[gnu::always_inline]] inline rdp_texel_pair_lanes rdp_rgba16_texels_at(__m128i index) {
    return rdp_rgba16_decode_pair(rdp_tmem_gather4(index));
}

// rdp_sample_point_axes<2> on four lanes.
[[gnu::always_inline]] inline rdp_texel_pair_lanes rdp_sample_rgba16_point_pair(
    const rdp_tile_prep& p, const rdp_axis_pair& a) {
    const __m128i at = _mm_and_si128(a.c0, _mm_setr_epi16(-1, -1, -1, -1, 0xFF, 0xFF, 0xFF, 0xFF));
    return rdp_rgba16_texels_at(rdp_tmem_index_pair(p, _mm_unpackhi_epi64(at, at), at));
}

// rdp_sample_filtered_axes<2> on four lanes into out; false, and nothing written, when a lane
// takes the mid-texel average. The weights of the corner, T1 and T2
// are 0..32 with a sum of 32, so a channel's weighted sum lies in 0..8176 and is exact in a
// 16-bit lane.
[[gnu::always_inline]] inline bool rdp_sample_rgba16_filtered_pair(const rdp_filter_modes& m,
                                                                   const rdp_tile_prep& p,
                                                                   const rdp_axis_pair& a,
                                                                   rdp_texel_pair_lanes& out) {
    const __m128i frac_swapped = _mm_shuffle_epi32(a.frac, 0x4E);  // t's fractions, then s's
    if (m.mid_texel) {
        const __m128i sixteen = _mm_set1_epi16(16);
        if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a.frac, sixteen),
                                            _mm_cmpeq_epi16(frac_swapped, sixteen))) != 0)
            return false;
    }
    auto select = [](__m128i mask, __m128i x, __m128i y) {
        return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
    };
    // The quad's columns and rows (rdp_quad_rows): first = s0 | t0, second = s1 | t1.
    const __m128i t_half = _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1);
    const __m128i first =
        _mm_and_si128(a.c0, _mm_setr_epi16(-1, -1, -1, -1, 0xFF, 0xFF, 0xFF, 0xFF));
    const __m128i wraps = _mm_and_si128(_mm_cmpgt_epi16(_mm_set1_epi16(-1), a.d), t_half);
    const __m128i second = _mm_andnot_si128(wraps, _mm_add_epi16(first, a.d));
    // The upper triangle, the same in both halves; the weights of T1 (lanes 0-3) and T2 (4-7).
    const __m128i upper = _mm_cmpgt_epi16(_mm_add_epi16(a.frac, frac_swapped), _mm_set1_epi16(31));
    const __m128i weights = select(upper, _mm_sub_epi16(_mm_set1_epi16(32), frac_swapped), a.frac);
    // Rows t0 (lanes 0-3) and t1 (4-7). The elements of T1 (s1, t0) and T2 (s0, t1) side by
    // side; the corner's, T0 (s0, t0) or T3 (s1, t1), picked from the diagonal's.
    const rdp_tmem_row_lanes rows = rdp_tmem_rows_pair(p, _mm_unpackhi_epi64(first, second));
    const __m128i near_index = rdp_tmem_element_pair(rows, _mm_unpacklo_epi64(second, first));
    const __m128i diagonal = rdp_tmem_element_pair(rows, _mm_unpacklo_epi64(first, second));
    const __m128i corner_index = select(upper, _mm_unpackhi_epi64(diagonal, diagonal), diagonal);
    const rdp_texel_pair_lanes c = rdp_rgba16_texels_at(corner_index);
    const rdp_texel_pair_lanes r = rdp_rgba16_texels_at(near_index);
    const rdp_texel_pair_lanes u =
        rdp_rgba16_texels_at(_mm_unpackhi_epi64(near_index, near_index));
    const __m128i ws = _mm_unpacklo_epi64(weights, weights);
    const __m128i wt = _mm_unpackhi_epi64(weights, weights);
    auto filter = [&](__m128i corner_texel, __m128i right, __m128i under) {
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(corner_texel, 5),
                                        _mm_mullo_epi16(_mm_sub_epi16(right, corner_texel), ws)),
                          _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(under, corner_texel), wt),
                                        _mm_set1_epi16(16)));
        return _mm_srli_epi16(sum, 5);
    };
    out = {filter(c.rg, r.rg, u.rg), filter(c.ba, r.ba, u.ba)};
    return true;
}

// Four texel requests on one tile, clamped s and t as a pair, into out (a pixel a lane) when the
// tile's sampler is an RGBA 16 one that runs on the lanes. False, and nothing written, otherwise.
[[gnu::always_inline]] inline bool rdp_texel_sample_pair(rdp_texel_sampler sampler,
                                                         const rdp_tile_prep& p,
                                                         const rdp_filter_modes& m, __m128i st,
                                                         rdp_texel_pair_lanes& out) {
    const bool filtered = sampler == rdp_sample_rgba16_filtered;
    if (!filtered && sampler != rdp_sample_rgba16_point) return false;
    const rdp_axis_pair a = rdp_tile_coord_pair(p.axes, p.s, p.t, st);
    if (filtered) return rdp_sample_rgba16_filtered_pair(m, p, a, out);
    out = rdp_sample_rgba16_point_pair(p, a);
    return true;
}

// The same with s and t a pixel a lane (clamped, or values that saturate to 16 bits as the
// clamp does), into the channel vectors
// out[0..3] (red, green, blue, alpha).
[[gnu::always_inline]] inline bool rdp_texel_sample_lanes(rdp_texel_sampler sampler,
                                                          const rdp_tile_prep& p,
                                                          const rdp_filter_modes& m, __m128i s,
                                                          __m128i t, __m128i* out) {
    rdp_texel_pair_lanes pair;
    if (!rdp_texel_sample_pair(sampler, p, m, _mm_packs_epi32(s, t), pair)) return false;
    rdp_texel_pairs_widen(pair, out);
    return true;
}
