// Four pixels side by side: the records of a fully covered run's pixels k..k + 3 as vectors of
// one channel each, a pixel a lane, and the combiner's slots on them. The lane-wise stages
// (shade, combiner sums, clamps, dither) run on these as they run on one pixel's four channels.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "combiner.h"
#include "dither_noise.h"
#include "span_state.h"

// A colour record of four pixels: r, g, b and a, each a vector of the four pixels' values.
struct rdp_quad_rgba {
    __m128i c[4];
};

// The registers of four pixels that a combiner cycle may read: the per-pixel records, the LOD
// fraction, and each slot's values that hold over the call broadcast to every lane.
struct rdp_quad_registers {
    rdp_quad_rgba shade, texel0, texel1;
    __m128i lod_fraction;
    rdp_quad_rgba fixed[4];  // by slot: A, B, M, D
};

// A combiner slot on the quad registers: its red vector (green and blue follow at stride vectors,
// or all three are one vector at stride 0) and its alpha vector.
struct rdp_quad_slot {
    const __m128i* rgb;
    uint32_t stride;
    const __m128i* alpha;
};

struct rdp_quad_cycle {
    rdp_quad_slot a, b, m, d;
    bool d_only;
};

// The quad vector of a pipeline register the combiner reads per pixel, or null for one that
// holds over the call. The noise and the combined colour change from pixel to pixel in an order
// the four lanes cannot follow: they make a cycle unusable (*usable false). Two cycles give the
// second cycle each pixel's first-cycle result: it reads the combined colour from *combined.
inline const __m128i* rdp_quad_vector_of(const int32_t* p, const rdp_quad_registers& q,
                                         bool& usable, const rdp_quad_rgba* combined = nullptr) {
    const struct {
        const rdp_rgba* from;
        const rdp_quad_rgba* to;
    } records[] = {{&rdp_shade_color, &q.shade},
                   {&rdp_texel0_color, &q.texel0},
                   {&rdp_texel1_color, &q.texel1}};
    for (const auto& r : records) {
        const int32_t* c[4] = {&r.from->r, &r.from->g, &r.from->b, &r.from->a};
        for (int i = 0; i < 4; ++i)
            if (p == c[i]) return &r.to->c[i];
    }
    if (p == &rdp_lod_fraction) return &q.lod_fraction;
    const rdp_rgba& c = rdp_combined_color;
    const int32_t* cc[4] = {&c.r, &c.g, &c.b, &c.a};
    for (int i = 0; i < 4; ++i)
        if (p == cc[i]) {
            if (combined) return &combined->c[i];
            usable = false;
        }
    if (p == &rdp_noise) usable = false;
    return nullptr;
}

// A combiner cycle's slots on the quad registers, its fixed values broadcast into q.fixed. False
// when the cycle reads the noise or, without *combined, the combined colour.
inline bool rdp_quad_cycle_of(rdp_quad_cycle& out, const rdp_combiner_cycle& w,
                              rdp_quad_registers& q, const rdp_quad_rgba* combined = nullptr) {
    bool usable = true;
    const rdp_comb_slot* slots[4] = {&w.a, &w.b, &w.m, &w.d};
    rdp_quad_slot* quad[4] = {&out.a, &out.b, &out.m, &out.d};
    for (int i = 0; i < 4; ++i) {
        const rdp_comb_slot& s = *slots[i];
        rdp_quad_slot& o = *quad[i];
        rdp_quad_rgba& fixed = q.fixed[i];
        // A broadcast slot reads one per-pixel value three times.
        const int32_t* splat = nullptr;
        for (int j = 0; j < 2; ++j)
            if (w.splat_src[j] && s.lanes == w.splat_dst[j]) splat = w.splat_src[j];
        if (splat) {
            o.rgb = rdp_quad_vector_of(splat, q, usable, combined);
            o.stride = 0;
        } else if (const __m128i* v = rdp_quad_vector_of(s.lanes, q, usable, combined)) {
            o.rgb = v;
            o.stride = 1;
        } else {
            for (int c = 0; c < 3; ++c) fixed.c[c] = _mm_set1_epi32(s.lanes[c]);
            o.rgb = &fixed.c[0];
            o.stride = 1;
        }
        o.alpha = rdp_quad_vector_of(s.alpha, q, usable, combined);
        if (!o.alpha) {
            fixed.c[3] = _mm_set1_epi32(*s.alpha);
            o.alpha = &fixed.c[3];
        }
        if (!o.rgb) usable = false;
    }
    out.d_only = w.d_only;
    return usable;
}

// The cycle's result for the four pixels, channel by channel (9 bits a lane).
[[gnu::always_inline]] inline rdp_quad_rgba rdp_quad_combine(const rdp_quad_cycle& w) {
    rdp_quad_rgba out;
    for (int c = 0; c < 4; ++c) {
        auto at = [c](const rdp_quad_slot& s) {
            return c == 3 ? *s.alpha : s.rgb[static_cast<uint32_t>(c) * s.stride];
        };
        out.c[c] =
            w.d_only
                ? _mm_and_si128(at(w.d), _mm_set1_epi32(0x1FF))
                : rdp_comb_result_lanes(rdp_comb_sum_lanes(at(w.a), at(w.b), at(w.m), at(w.d)));
    }
    return out;
}

// The lanes [v, v + d, v + 2d, v + 3d].
[[gnu::always_inline]] inline __m128i rdp_quad_ramp(uint32_t v, uint32_t d) {
    return _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(v)),
                         _mm_setr_epi32(0, static_cast<int32_t>(d), static_cast<int32_t>(2 * d),
                                        static_cast<int32_t>(3 * d)));
}

// Four records' channels as vectors of the four records (a 4 x 4 transpose).
[[gnu::always_inline]] inline rdp_quad_rgba rdp_quad_of(const rdp_rgba* p) {
    auto load = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p[i])); };
    const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
    const __m128i ab_lo = _mm_unpacklo_epi32(a, b), ab_hi = _mm_unpackhi_epi32(a, b);
    const __m128i cd_lo = _mm_unpacklo_epi32(c, d), cd_hi = _mm_unpackhi_epi32(c, d);
    return {{_mm_unpacklo_epi64(ab_lo, cd_lo), _mm_unpackhi_epi64(ab_lo, cd_lo),
             _mm_unpacklo_epi64(ab_hi, cd_hi), _mm_unpackhi_epi64(ab_hi, cd_hi)}};
}

// One record in every lane.
[[gnu::always_inline]] inline rdp_quad_rgba rdp_quad_of_broadcast(const rdp_rgba& c) {
    return {{_mm_set1_epi32(c.r), _mm_set1_epi32(c.g), _mm_set1_epi32(c.b), _mm_set1_epi32(c.a)}};
}

// Lane i of each channel as one pixel's record.
[[gnu::always_inline]] inline void rdp_quad_store_pixel(const rdp_quad_rgba& q, int i,
                                                        rdp_rgba& out) {
    alignas(16) int32_t v[4][4];
    for (int c = 0; c < 4; ++c) _mm_store_si128(reinterpret_cast<__m128i*>(v[c]), q.c[c]);
    out = {v[0][i], v[1][i], v[2][i], v[3][i]};
}

// Four pixels' channels on 16-bit lanes, two channels a vector: r in lanes 0-3 and g in 4-7, b
// and a likewise, pixels in drawing order.
struct rdp_quad_rgba16 {
    __m128i rg, ba;
};

[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad16_of(const rdp_quad_rgba& q) {
    return {_mm_packs_epi32(q.c[0], q.c[1]), _mm_packs_epi32(q.c[2], q.c[3])};
}

// rdp_comb_clamp9_lanes on 16-bit lanes.
[[gnu::always_inline]] inline __m128i rdp_comb_clamp9_lanes16(__m128i v) {
    const __m128i k80 = _mm_set1_epi16(0x80);
    const __m128i s =
        _mm_sub_epi16(_mm_and_si128(_mm_add_epi16(v, k80), _mm_set1_epi16(0x1FF)), k80);
    return _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), _mm_set1_epi16(0xFF));
}

// The shade of four fully covered pixels from their channels' 16.16 accumulators (rdp_shade_lanes
// with full coverage): only the low 9 bits of each integer part count, which the signed pack
// keeps.
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad16_shade(const __m128i* acc) {
    auto two = [acc](int c) {
        return rdp_comb_clamp9_lanes16(
            _mm_packs_epi32(_mm_srai_epi32(acc[c], 16), _mm_srai_epi32(acc[c + 1], 16)));
    };
    return {two(0), two(2)};
}

// The 16-bit image's words of four pixels (rdp_dither_lanes, then rdp_fb16_pack_lanes with the
// stored coverage) in lanes 0-3; d holds the pixels' colour dither values in lanes 0-3 and 4-7.
[[gnu::always_inline]] inline __m128i rdp_quad16_dither_pack(const rdp_quad_rgba16& q, __m128i d,
                                                             uint32_t stored) {
    const __m128i rg = rdp_dither5_lanes16(q.rg, d), b = rdp_dither5_lanes16(q.ba, d);
    return _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(rg, 8), _mm_srli_si128(_mm_slli_epi16(rg, 3), 8)),
        _mm_or_si128(_mm_srli_epi16(b, 2), _mm_set1_epi16(static_cast<int16_t>(stored >> 2))));
}

// rdp_fb_quad_write of halfwords in lanes 0-3 under a mask of 16-bit lanes 0-3.
[[gnu::always_inline]] inline void rdp_fb_quad_write16(uint32_t* ram, uint32_t h, int32_t direction,
                                                       __m128i values, __m128i mask) {
    __m128i* at = reinterpret_cast<__m128i*>(reinterpret_cast<rdp_rdram_half_unit*>(ram) +
                                             rdp_fb_quad_low(h, direction));
    auto swap = [direction](__m128i v) {
        return direction > 0 ? _mm_shufflelo_epi16(v, 0xB1) : _mm_shufflelo_epi16(v, 0x4E);
    };
    const __m128i m = swap(mask);
    _mm_storel_epi64(
        at, _mm_or_si128(_mm_and_si128(m, swap(values)), _mm_andnot_si128(m, _mm_loadl_epi64(at))));
}

// The mask's 16-bit lanes 0-3 as the bytes of the four pixels' hidden bits from
// rdp_fb_quad_low, in memory order (drawing order reversed when drawing to the left).
[[gnu::always_inline]] inline uint32_t rdp_quad_mask_bytes(__m128i mask16, int32_t direction) {
    const uint32_t bytes =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packs_epi16(mask16, mask16)));
    return direction > 0 ? bytes : __builtin_bswap32(bytes);
}

// rdp_fb_quad_hidden_write of one value for all four pixels, given as a byte in every byte of
// value, and the mask as rdp_quad_mask_bytes.
[[gnu::always_inline]] inline void rdp_fb_quad_hidden_write_bytes(uint32_t h, int32_t direction,
                                                                  uint32_t value, uint32_t mask) {
    uint8_t* at = rdp_rdram_extra_bits + rdp_fb_quad_low(h, direction);
    uint32_t old;
    std::memcpy(&old, at, 4);
    const uint32_t word = (value & mask) | (old & ~mask);
    std::memcpy(at, &word, 4);
}
