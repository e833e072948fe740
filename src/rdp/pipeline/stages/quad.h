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

// Four pixels' channels on 16-bit lanes, two channels a vector: r in lanes 0-3 and g in 4-7, b
// and a likewise, pixels in drawing order. In memory each channel is a 64-bit half, r's first.
struct rdp_quad_rgba16 {
    __m128i rg, ba;
};

// The registers of four pixels that a combiner cycle may read, on 16-bit lanes: the per-pixel
// records, the LOD fraction (lanes 0-3), and each slot's values that hold over the call
// broadcast to every lane. Every input keeps its low 16 bits, of which the combiner reads 9.
struct rdp_quad_registers {
    rdp_quad_rgba16 shade, texel0, texel1;
    __m128i lod_fraction;
    rdp_quad_rgba16 fixed[4];  // by slot: A, B, M, D
};

// A combiner slot on the quad registers: the 64-bit half of its red (green and blue follow at
// stride bytes: 8 for a record's channels in order, 0 for one value three times) and of its
// alpha.
struct rdp_quad_slot {
    const uint8_t* red;
    size_t stride;
    const uint8_t* alpha;
};

struct rdp_quad_cycle {
    rdp_quad_slot a, b, m, d;
    bool d_only;
};

// The quad half of a pipeline register the combiner reads per pixel, or null for one that holds
// over the call. The noise and the combined colour change from pixel to pixel in an order the
// four lanes cannot follow: they make a cycle unusable (*usable false). Two cycles give the
// second cycle each pixel's first-cycle result: it reads the combined colour from *combined.
inline const uint8_t* rdp_quad_half_of(const int32_t* p, const rdp_quad_registers& q, bool& usable,
                                       const rdp_quad_rgba16* combined = nullptr) {
    auto half = [](const rdp_quad_rgba16& r, int i) {
        return reinterpret_cast<const uint8_t*>(&r) + 8 * i;
    };
    const struct {
        const rdp_rgba* from;
        const rdp_quad_rgba16* to;
    } records[] = {{&rdp_shade_color, &q.shade},
                   {&rdp_texel0_color, &q.texel0},
                   {&rdp_texel1_color, &q.texel1}};
    for (const auto& r : records) {
        const int32_t* c[4] = {&r.from->r, &r.from->g, &r.from->b, &r.from->a};
        for (int i = 0; i < 4; ++i)
            if (p == c[i]) return half(*r.to, i);
    }
    if (p == &rdp_lod_fraction) return reinterpret_cast<const uint8_t*>(&q.lod_fraction);
    const rdp_rgba& c = rdp_combined_color;
    const int32_t* cc[4] = {&c.r, &c.g, &c.b, &c.a};
    for (int i = 0; i < 4; ++i)
        if (p == cc[i]) {
            if (combined) return half(*combined, i);
            usable = false;
        }
    if (p == &rdp_noise) usable = false;
    return nullptr;
}

// A value in each of four 16-bit lanes (its low 16 bits).
[[gnu::always_inline]] inline uint64_t rdp_quad_half_splat(int32_t v) {
    return 0x0001000100010001ull * (static_cast<uint32_t>(v) & 0xFFFF);
}

// A combiner cycle's slots on the quad registers, its fixed values broadcast into q.fixed. False
// when the cycle reads the noise or, without *combined, the combined colour.
inline bool rdp_quad_cycle_of(rdp_quad_cycle& out, const rdp_combiner_cycle& w,
                              rdp_quad_registers& q, const rdp_quad_rgba16* combined = nullptr) {
    bool usable = true;
    const rdp_comb_slot* slots[4] = {&w.a, &w.b, &w.m, &w.d};
    rdp_quad_slot* quad[4] = {&out.a, &out.b, &out.m, &out.d};
    for (int i = 0; i < 4; ++i) {
        const rdp_comb_slot& s = *slots[i];
        rdp_quad_slot& o = *quad[i];
        uint64_t fixed[4] = {};
        uint8_t* const fixed_at = reinterpret_cast<uint8_t*>(&q.fixed[i]);
        // A broadcast slot reads one per-pixel value three times.
        const int32_t* splat = nullptr;
        for (int j = 0; j < 2; ++j)
            if (w.splat_src[j] && s.lanes == w.splat_dst[j]) splat = w.splat_src[j];
        if (splat) {
            o.red = rdp_quad_half_of(splat, q, usable, combined);
            o.stride = 0;
        } else if (const uint8_t* v = rdp_quad_half_of(s.lanes, q, usable, combined)) {
            o.red = v;
            o.stride = 8;
        } else {
            for (int c = 0; c < 3; ++c) fixed[c] = rdp_quad_half_splat(s.lanes[c]);
            o.red = fixed_at;
            o.stride = 8;
        }
        o.alpha = rdp_quad_half_of(s.alpha, q, usable, combined);
        fixed[3] = rdp_quad_half_splat(*s.alpha);
        if (!o.alpha) o.alpha = fixed_at + 24;
        std::memcpy(fixed_at, fixed, sizeof fixed);
        if (!o.red) usable = false;
    }
    out.d_only = w.d_only;
    return usable;
}

// Two 64-bit halves as one vector.
[[gnu::always_inline]] inline __m128i rdp_quad_halves(const uint8_t* low, const uint8_t* high) {
    uint64_t l, h;
    std::memcpy(&l, low, 8);
    std::memcpy(&h, high, 8);
    return _mm_set_epi64x(static_cast<long long>(h), static_cast<long long>(l));
}

// A slot's red and green, or its blue and alpha.
[[gnu::always_inline]] inline __m128i rdp_quad_slot_rg(const rdp_quad_slot& s) {
    return rdp_quad_halves(s.red, s.red + s.stride);
}
[[gnu::always_inline]] inline __m128i rdp_quad_slot_ba(const rdp_quad_slot& s) {
    return rdp_quad_halves(s.red + 2 * s.stride, s.alpha);
}

// The cycle's values for the four pixels with the clamp's offset (rdp_comb_offset_lanes16).
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad_combine_offset(const rdp_quad_cycle& w) {
    if (w.d_only) {
        const __m128i k80 = _mm_set1_epi16(0x80);
        return {_mm_add_epi16(rdp_quad_slot_rg(w.d), k80),
                _mm_add_epi16(rdp_quad_slot_ba(w.d), k80)};
    }
    return {rdp_comb_offset_lanes16(rdp_quad_slot_rg(w.a), rdp_quad_slot_rg(w.b),
                                    rdp_quad_slot_rg(w.m), rdp_quad_slot_rg(w.d)),
            rdp_comb_offset_lanes16(rdp_quad_slot_ba(w.a), rdp_quad_slot_ba(w.b),
                                    rdp_quad_slot_ba(w.m), rdp_quad_slot_ba(w.d))};
}

// The cycle's result for the four pixels (9 bits a lane).
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad_combine(const rdp_quad_cycle& w) {
    const rdp_quad_rgba16 v = rdp_quad_combine_offset(w);
    return {rdp_comb_offset_result16(v.rg), rdp_comb_offset_result16(v.ba)};
}

// The cycle's result limited to 0..255 (rdp_comb_clamp9).
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad_combine_clamped(const rdp_quad_cycle& w) {
    const rdp_quad_rgba16 v = rdp_quad_combine_offset(w);
    return {rdp_comb_offset_clamp16(v.rg), rdp_comb_offset_clamp16(v.ba)};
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

// Channels that lie within 16 bits (signed) on 16-bit lanes.
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad16_of(const rdp_quad_rgba& q) {
    return {_mm_packs_epi32(q.c[0], q.c[1]), _mm_packs_epi32(q.c[2], q.c[3])};
}

// One record, its channels r, g, b, a as 32-bit lanes, in every lane (the low 16 bits of each
// channel).
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad16_of_broadcast(__m128i v) {
    // Each channel's low half twice: r r g g in lanes 0-3, b b a a in 4-7.
    const __m128i twice = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xA0), 0xA0);
    return {_mm_unpacklo_epi32(twice, twice), _mm_unpackhi_epi32(twice, twice)};
}
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad16_of_broadcast(const rdp_rgba& c) {
    return rdp_quad16_of_broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&c)));
}

// The 16-bit lanes widened to one channel a vector (channels of 0..0x7FFF).
[[gnu::always_inline]] inline rdp_quad_rgba rdp_quad16_widen(const rdp_quad_rgba16& q) {
    const __m128i zero = _mm_setzero_si128();
    return {{_mm_unpacklo_epi16(q.rg, zero), _mm_unpackhi_epi16(q.rg, zero),
             _mm_unpacklo_epi16(q.ba, zero), _mm_unpackhi_epi16(q.ba, zero)}};
}

// Lane i of each channel as one pixel's record (the 16 bits sign-extended).
[[gnu::always_inline]] inline void rdp_quad16_store_pixel(const rdp_quad_rgba16& q, int i,
                                                          rdp_rgba& out) {
    // Lane i of each channel to the foot of its 64-bit half, the four feet side by side.
    const __m128i shift = _mm_cvtsi32_si128(16 * i);
    const __m128i rg = _mm_shuffle_epi32(_mm_srl_epi64(q.rg, shift), 0x08);
    const __m128i ba = _mm_shuffle_epi32(_mm_srl_epi64(q.ba, shift), 0x08);
    const __m128i v = _mm_unpacklo_epi64(rg, ba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), _mm_srai_epi32(_mm_slli_epi32(v, 16), 16));
}

// The lanes [carry's lane 3, v's lanes 0..2] of each channel: values a pixel later.
[[gnu::always_inline]] inline __m128i rdp_quad16_later(__m128i v, __m128i carry) {
    return _mm_or_si128(_mm_slli_epi64(v, 16), _mm_srli_epi64(carry, 48));
}
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_quad16_later(const rdp_quad_rgba16& v,
                                                               const rdp_quad_rgba16& carry) {
    return {rdp_quad16_later(v.rg, carry.rg), rdp_quad16_later(v.ba, carry.ba)};
}

// rdp_comb_clamp9_lanes on 16-bit lanes.
[[gnu::always_inline]] inline __m128i rdp_comb_clamp9_lanes16(__m128i v) {
    return rdp_comb_offset_clamp16(_mm_add_epi16(v, _mm_set1_epi16(0x80)));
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
