// Texel fetch: a tile's texel coordinates (shift, clamp, mask, mirror), TMEM addressing with
// the odd-row swap, the texel decoders of every format and size, and the palette.
//
// TMEM is 2048 host-order halfwords: the console's halfword k is element k ^ 1, byte a is the
// high byte of halfword a >> 1 when a is even. Odd texel rows have the two 32-bit halves of every
// 64-bit word swapped, so their byte addresses are XORed with 4 and halfword indexes with 2.
// Every address is masked into TMEM after its arithmetic, so any coordinate reads some texel.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "../../rdp_state.h"

// One axis of a tile coordinate: the texel c0, its fraction (0..31) and the step d to the
// second texel of a filter (c1 = c0 + d).
struct rdp_tile_axis {
    int32_t c0;
    int32_t frac;
    int32_t d;
};

// The per-axis fields of a tile in the forms the coordinate step reads.
struct rdp_tile_axis_fields {
    uint32_t shift;
    int32_t low;   // the low edge in S10.5 (the 10.2 field << 3)
    int32_t high;  // the high edge, 10.2
    int32_t size;  // the texel a clamp gives beyond the high edge
    int32_t mask;  // the texel mask, 0 without a mask
    uint32_t clamp, mirror, capped_mask;
    uint32_t wrap;   // a mask without clamp or mirror
    uint32_t plain;  // wrap and no shift: the common case, tested first
};

[[gnu::always_inline]] inline rdp_tile_axis_fields rdp_tile_axis_fields_of(
    uint32_t shift, uint32_t low, uint32_t high, uint32_t size, uint32_t effective_clamp,
    uint32_t mask, uint32_t mirror, uint32_t capped_mask) {
    return {shift,
            static_cast<int32_t>(low << 3),
            static_cast<int32_t>(high),
            static_cast<int32_t>(size),
            mask ? static_cast<int32_t>(rdp_texmask_table[mask & 0xF]) : 0,
            effective_clamp,
            mirror,
            capped_mask,
            mask && !effective_clamp && !mirror,
            mask && !effective_clamp && !mirror && shift == 0};
}

[[gnu::always_inline]] inline rdp_tile_axis_fields rdp_tile_s_fields(
    const rdp_tile_descriptor& tile) {
    return rdp_tile_axis_fields_of(tile.shift_s, tile.sl, tile.sh, tile.width,
                                   tile.effective_clamp_s, tile.mask_s, tile.mirror_s,
                                   tile.capped_mask_s);
}
[[gnu::always_inline]] inline rdp_tile_axis_fields rdp_tile_t_fields(
    const rdp_tile_descriptor& tile) {
    return rdp_tile_axis_fields_of(tile.shift_t, tile.tl, tile.th, tile.height,
                                   tile.effective_clamp_t, tile.mask_t, tile.mirror_t,
                                   tile.capped_mask_t);
}

// The tile shift: right (arithmetic) below 11, else left by 16 - shift, kept to 16 bits.
[[gnu::always_inline]] inline int32_t rdp_tile_shift(int32_t coord, uint32_t shift) {
    if (shift < 11) return coord >> shift;
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(coord) << (16 - shift)));
}

// coord: the clamped S10.5 texture coordinate of the axis.
[[gnu::always_inline]] inline rdp_tile_axis rdp_tile_coord(const rdp_tile_axis_fields& f,
                                                           int32_t coord) {
    if (f.plain) {
        const int32_t v = coord - f.low;
        const int32_t c0 = (v >> 5) & f.mask;
        return {c0, v & 0x1F, c0 == f.mask ? -c0 : 1};
    }
    const int32_t shifted = rdp_tile_shift(coord, f.shift);
    const int32_t v = shifted - f.low;
    rdp_tile_axis a{v >> 5, v & 0x1F, 1};
    if (f.wrap) {
        a.c0 &= f.mask;
        a.d = a.c0 == f.mask ? -a.c0 : 1;
        return a;
    }
    if (f.clamp) {
        if ((shifted >> 3) >= f.high) {
            a.c0 = f.size;
            a.frac = 0;
        } else if (v & 0x10000) {
            a.c0 = 0;
            a.frac = 0;
        }
    }
    if (f.mask) {
        if (f.mirror) {
            const int32_t bit = (a.c0 >> f.capped_mask) & 1;
            a.c0 = (a.c0 ^ -bit) & f.mask;
            a.d = ((a.c0 - bit) & f.mask) == f.mask ? 0 : 1 - 2 * bit;
        } else {
            a.c0 &= f.mask;
            a.d = a.c0 == f.mask ? -a.c0 : 1;
        }
    }
    return a;
}

// rdp_tile_coord on four lanes of one tile's axis: c0, frac and d of each lane.
struct rdp_tile_axis_lanes {
    __m128i c0, frac, d;
};

[[gnu::always_inline]] inline rdp_tile_axis_lanes rdp_tile_coord_lanes(
    const rdp_tile_axis_fields& f, __m128i coord) {
    auto set = [](int32_t v) { return _mm_set1_epi32(v); };
    auto select = [](__m128i m, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    };
    const __m128i mask = set(f.mask);
    // The step to the second texel of a masked axis: back to 0 from the mask's last texel.
    auto masked_step = [&](__m128i c0) {
        const __m128i last = _mm_cmpeq_epi32(c0, mask);
        return select(last, _mm_sub_epi32(_mm_setzero_si128(), c0), set(1));
    };
    if (f.plain) {
        const __m128i v = _mm_sub_epi32(coord, set(f.low));
        const __m128i c0 = _mm_and_si128(_mm_srai_epi32(v, 5), mask);
        return {c0, _mm_and_si128(v, set(0x1F)), masked_step(c0)};
    }
    const __m128i shifted =
        f.shift < 11
            ? _mm_sra_epi32(coord, _mm_cvtsi32_si128(static_cast<int32_t>(f.shift)))
            : _mm_srai_epi32(
                  _mm_sll_epi32(coord, _mm_cvtsi32_si128(static_cast<int32_t>(32 - f.shift))), 16);
    const __m128i v = _mm_sub_epi32(shifted, set(f.low));
    rdp_tile_axis_lanes a{_mm_srai_epi32(v, 5), _mm_and_si128(v, set(0x1F)), set(1)};
    if (f.wrap) {
        a.c0 = _mm_and_si128(a.c0, mask);
        a.d = masked_step(a.c0);
        return a;
    }
    if (f.clamp) {
        const __m128i above = _mm_cmpgt_epi32(_mm_srai_epi32(shifted, 3), set(f.high - 1));
        const __m128i below =
            _mm_andnot_si128(above, _mm_cmpeq_epi32(_mm_and_si128(v, set(0x10000)), set(0x10000)));
        a.c0 = select(above, set(f.size), _mm_andnot_si128(below, a.c0));
        a.frac = _mm_andnot_si128(_mm_or_si128(above, below), a.frac);
    }
    if (f.mask) {
        if (f.mirror) {
            const __m128i bit = _mm_and_si128(
                _mm_sra_epi32(a.c0, _mm_cvtsi32_si128(static_cast<int32_t>(f.capped_mask))),
                set(1));
            const __m128i flip = _mm_sub_epi32(_mm_setzero_si128(), bit);
            a.c0 = _mm_and_si128(_mm_xor_si128(a.c0, flip), mask);
            const __m128i at_end =
                _mm_cmpeq_epi32(_mm_and_si128(_mm_sub_epi32(a.c0, bit), mask), mask);
            a.d = _mm_andnot_si128(at_end, _mm_sub_epi32(set(1), _mm_add_epi32(bit, bit)));
        } else {
            a.c0 = _mm_and_si128(a.c0, mask);
            a.d = masked_step(a.c0);
        }
    }
    return a;
}

// Both axes of four requests in 16-bit lanes, s in lanes 0-3 and t in 4-7: c0, frac and d.
struct rdp_axis_pair {
    __m128i c0, frac, d;
};

// A tile's axes as the pair form reads them: the low edges and masks, s in lanes 0-3 and t in
// 4-7.
struct rdp_axis_pair_fields {
    __m128i low, mask;
};

inline rdp_axis_pair_fields rdp_axis_pair_fields_of(const rdp_tile_axis_fields& s,
                                                    const rdp_tile_axis_fields& t) {
    auto pair = [](int32_t a, int32_t b) {
        const short x = static_cast<short>(a), y = static_cast<short>(b);
        return _mm_setr_epi16(x, x, x, x, y, y, y, y);
    };
    return {pair(s.low, t.low), pair(s.mask, t.mask)};
}

// rdp_tile_coord on the pair of clamped coordinates st. Two plain axes run in 16-bit lanes: the
// low edge fits (it is below 2^15), and the texel keeps only bits 5..14 of the difference, so
// the difference may wrap. Other axes run on 32-bit lanes; their c0, frac and d fit in 16 bits.
[[gnu::always_inline]] inline rdp_axis_pair rdp_tile_coord_pair(const rdp_axis_pair_fields& p,
                                                                const rdp_tile_axis_fields& s,
                                                                const rdp_tile_axis_fields& t,
                                                                __m128i st) {
    if (s.plain & t.plain) {
        const __m128i v = _mm_sub_epi16(st, p.low);
        const __m128i c0 = _mm_and_si128(_mm_srai_epi16(v, 5), p.mask);
        const __m128i last = _mm_cmpeq_epi16(c0, p.mask);
        const __m128i d = _mm_or_si128(_mm_and_si128(last, _mm_sub_epi16(_mm_setzero_si128(), c0)),
                                       _mm_andnot_si128(last, _mm_set1_epi16(1)));
        return {c0, _mm_and_si128(v, _mm_set1_epi16(0x1F)), d};
    }
    const rdp_tile_axis_lanes a =
        rdp_tile_coord_lanes(s, _mm_srai_epi32(_mm_unpacklo_epi16(st, st), 16));
    const rdp_tile_axis_lanes b =
        rdp_tile_coord_lanes(t, _mm_srai_epi32(_mm_unpackhi_epi16(st, st), 16));
    return {_mm_packs_epi32(a.c0, b.c0), _mm_packs_epi32(a.frac, b.frac),
            _mm_packs_epi32(a.d, b.d)};
}

// A texel row: its base in 64-bit TMEM words and in halfwords, and the XORs of its odd-row
// swap; half_host_xor also turns a halfword index into its host element.
struct rdp_tmem_row {
    uint32_t base;
    uint32_t half;           // base x 4
    uint32_t byte_xor;       // 4 on odd rows
    uint32_t half_xor;       // 2 on odd rows
    uint32_t half_host_xor;  // half_xor ^ 1
};

// Row number row from a tile's TMEM address and line width (given in words and in halfwords).
[[gnu::always_inline]] inline rdp_tmem_row rdp_tmem_row_at(uint32_t address, uint32_t line,
                                                           uint32_t address4, uint32_t line4,
                                                           uint32_t row) {
    return {address + line * row, address4 + line4 * row, (row & 1) << 2, (row & 1) << 1,
            ((row & 1) << 1) | 1};
}

[[gnu::always_inline]] inline rdp_tmem_row rdp_tmem_row_of(const rdp_tile_descriptor& tile,
                                                           int32_t t) {
    return rdp_tmem_row_at(tile.tmem_address, tile.line, tile.tmem_address * 4, tile.line * 4,
                           static_cast<uint32_t>(t));
}

// TMEM reads in console addresses (the row XOR already applied by the caller's address).
[[gnu::always_inline]] inline uint32_t rdp_tmem_byte(uint32_t a) {
    a &= 0xFFF;
    return (rdp_tmem[(a >> 1) ^ 1] >> ((a & 1) ? 0 : 8)) & 0xFF;
}
[[gnu::always_inline]] inline uint32_t rdp_tmem_half(uint32_t h) {
    return rdp_tmem[(h & 0x7FF) ^ 1];
}
// The halfword at index h of a row (h before the row's XOR), in place.
[[gnu::always_inline]] inline const uint16_t& rdp_tmem_row_half_ref(const rdp_tmem_row& row,
                                                                    uint32_t h) {
    return rdp_tmem[(h ^ row.half_host_xor) & 0x7FF];
}
[[gnu::always_inline]] inline uint32_t rdp_tmem_row_half(const rdp_tmem_row& row, uint32_t h) {
    return rdp_tmem_row_half_ref(row, h);
}

// One texel's channels (9-bit pipeline values; YUV chroma may be negative).
inline rdp_rgba rdp_rgba16_texel(uint32_t c) {
    return {rdp_expand5_table[c >> 11], rdp_expand5_table[(c >> 6) & 0x1F],
            rdp_expand5_table[(c >> 1) & 0x1F], (c & 1) ? 255 : 0};
}
inline rdp_rgba rdp_ia16_texel(uint32_t c) {
    const int32_t i = static_cast<int32_t>(c >> 8);
    return {i, i, i, static_cast<int32_t>(c & 0xFF)};
}
inline rdp_rgba rdp_gray_texel(uint32_t v) {
    const int32_t i = static_cast<int32_t>(v);
    return {i, i, i, i};
}

// A texel by fetch index at column s of a row. For YUV the chroma comes from column s and the
// luma from column s_luma (they differ only for the right-hand texels of a filter quad).
inline rdp_rgba rdp_texel_at(const rdp_tile_descriptor& tile, const rdp_tmem_row& row, int32_t s,
                             int32_t s_luma) {
    const uint32_t us = static_cast<uint32_t>(s);
    const uint32_t b8 = row.base * 8 + us;
    const uint32_t b4 = (row.base * 16 + us) >> 1;
    const uint32_t h = row.base * 4 + us;
    auto nibble = [&]() {
        const uint32_t v = rdp_tmem_byte(b4 ^ row.byte_xor);
        return (us & 1) ? (v & 0xF) : (v >> 4);
    };
    auto byte_all = [&]() { return rdp_tmem_byte(b8 ^ row.byte_xor); };
    auto half_all = [&]() { return rdp_tmem_half(h ^ row.half_xor); };
    switch (tile.fetch_index) {
        case 0:   // RGBA 4
        case 16:  // I 4
            return rdp_gray_texel(nibble() * 17);
        case 1:   // RGBA 8
        case 9:   // CI 8
        case 17:  // I 8
            return rdp_gray_texel(byte_all());
        case 2:
            return rdp_rgba16_texel(half_all());  // RGBA 16
        case 3: {                                 // RGBA 32: R,G low half, B,A high half
            const uint32_t i = (h & 0x3FF) ^ row.half_xor;
            const uint32_t c = rdp_tmem_half(i), e = rdp_tmem_half(i + 1024);
            return {static_cast<int32_t>(c >> 8), static_cast<int32_t>(c & 0xFF),
                    static_cast<int32_t>(e >> 8), static_cast<int32_t>(e & 0xFF)};
        }
        case 4: {  // YUV 4: the byte's high nibble
            const uint32_t v = rdp_tmem_byte((b8 & 0x7FF) ^ row.byte_xor);
            const int32_t y = static_cast<int32_t>((v & 0xF0) | (v >> 4));
            return {y - 128, y - 128, y, y};
        }
        case 5: {  // YUV 8
            const int32_t v = static_cast<int32_t>(rdp_tmem_byte((b8 & 0x7FF) ^ row.byte_xor));
            return {v - 128, v - 128, v, v};
        }
        case 6:
        case 7: {  // YUV 16 and 32: chroma pair in the low half, luma in the high half
            const uint32_t c = rdp_tmem_half(((b8 >> 1) & 0x3FF) ^ row.half_xor);
            const uint32_t l8 = row.base * 8 + static_cast<uint32_t>(s_luma);
            const int32_t u = static_cast<int32_t>(c >> 8) - 128;
            const int32_t v = static_cast<int32_t>(c & 0xFF) - 128;
            if (tile.fetch_index == 7 && !(s_luma & 1)) {
                const uint32_t e = rdp_tmem_half((1024 + ((l8 >> 1) & 0x3FF)) ^ row.half_xor);
                return {u, v, static_cast<int32_t>(e >> 8),
                        static_cast<int32_t>((e & 0xF0) | ((e >> 8) & 0xF))};
            }
            const int32_t y =
                static_cast<int32_t>(rdp_tmem_byte((2048 + (l8 & 0x7FF)) ^ row.byte_xor));
            return {u, v, y, y};
        }
        case 8:  // CI 4: the palette index in every channel
            return rdp_gray_texel(((tile.palette << 4) | nibble()) & 0xFF);
        case 12: {  // IA 4: 3-bit intensity, 1-bit alpha
            const uint32_t n = nibble();
            const uint32_t i = (n >> 1) & 7;
            const int32_t v = static_cast<int32_t>((i << 5) | (i << 2) | (i >> 1));
            return {v, v, v, (n & 1) ? 255 : 0};
        }
        case 13: {  // IA 8
            const uint32_t v = byte_all();
            const int32_t i = static_cast<int32_t>((v >> 4) * 17);
            return {i, i, i, static_cast<int32_t>((v & 0xF) * 17)};
        }
        case 14:
            return rdp_ia16_texel(half_all());  // IA 16
        default: {  // CI 16/32, IA 32, I 16/32 and formats 5-7 at 16/32 bits
            const uint32_t c = half_all();
            return {static_cast<int32_t>(c >> 8), static_cast<int32_t>(c & 0xFF),
                    static_cast<int32_t>(c >> 8), static_cast<int32_t>(c & 0xFF)};
        }
    }
}

inline rdp_rgba rdp_fetch_texel(const rdp_tile_descriptor& tile, int32_t s0, int32_t t0) {
    return rdp_texel_at(tile, rdp_tmem_row_of(tile, t0), s0, s0);
}

// A texel's palette index by the tile's TLUT fetch index; texels come from the lower half.
inline uint32_t rdp_tlut_index(const rdp_tile_descriptor& tile, const rdp_tmem_row& row,
                               int32_t s) {
    const uint32_t us = static_cast<uint32_t>(s);
    switch (tile.tlut_fetch_index) {
        case 0:
        case 1:
        case 2: {  // 4-bit CI, IA, RGBA, I
            const uint32_t b4 = (row.base * 16 + us) >> 1;
            const uint32_t v = rdp_tmem_byte((b4 & 0x7FF) ^ row.byte_xor);
            return (tile.palette << 4) | ((us & 1) ? (v & 0xF) : (v >> 4));
        }
        case 3:  // YUV 4
            return (tile.palette << 4) |
                   (rdp_tmem_byte(((row.base * 8 + us) & 0x7FF) ^ row.byte_xor) >> 4);
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 14:  // 16 and 32 bits: the high byte of the halfword
            return rdp_tmem_half(((row.base * 4 + us) & 0x3FF) ^ row.half_xor) >> 8;
        default:  // 8-bit formats, YUV 16 and 32: the byte
            return rdp_tmem_byte(((row.base * 8 + us) & 0x7FF) ^ row.byte_xor);
    }
}

// Copy k (0..3) of palette entry n, expanded as RGBA 16 (tlut_type 0) or IA 16 (1).
inline rdp_rgba rdp_tlut_entry(uint32_t tlut_type, uint32_t index, uint32_t copy) {
    const uint32_t e = rdp_tmem_half(1024 + ((index & 0xFF) << 2) + copy);
    return tlut_type ? rdp_ia16_texel(e) : rdp_rgba16_texel(e);
}

// The four texels of a filter: T0 (s0, t0), T1 (s1, t0), T2 (s0, t1), T3 (s1, t1), where YUV
// tiles move the right-hand texels to the next chroma pair (s0 + 2d).
struct rdp_texel_quad {
    rdp_rgba t[4];
};

// The right-hand column of a quad and, for YUV tiles, the chroma column.
inline int32_t rdp_quad_right_column(const rdp_tile_descriptor& tile, const rdp_tile_axis& s) {
    return tile.format == 1 ? s.c0 + 2 * s.d : s.c0 + s.d;
}

inline rdp_texel_quad rdp_fetch_quad(const rdp_tile_descriptor& tile, const rdp_tile_axis& s,
                                     int32_t t0, int32_t t1) {
    const rdp_tmem_row r0 = rdp_tmem_row_of(tile, t0), r1 = rdp_tmem_row_of(tile, t1);
    const int32_t s1 = s.c0 + s.d;
    int32_t right = s1, right_luma = s1;
    if (tile.format == 1) {
        right = s.c0 + 2 * s.d;
        right_luma = tile.size >= 2 ? s1 : right;
    }
    return {{rdp_texel_at(tile, r0, s.c0, s.c0), rdp_texel_at(tile, r0, right, right_luma),
             rdp_texel_at(tile, r1, s.c0, s.c0), rdp_texel_at(tile, r1, right, right_luma)}};
}

// The texel rows of a tile coordinate: t0' = c0 & 0xFF and t1 = t0' + d, or 0 when d wraps
// to texel 0 (d = -c0 < -1; with c0 = 1 both rules give 0).
[[gnu::always_inline]] inline void rdp_quad_rows(const rdp_tile_axis& t, int32_t* t0, int32_t* t1) {
    *t0 = t.c0 & 0xFF;
    *t1 = t.d < -1 ? 0 : *t0 + t.d;
}
