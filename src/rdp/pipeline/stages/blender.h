// Blender: (1a x 1b + 2a x 2b) / (1b + 2b) with 5-bit factors, the colour-on-coverage and
// opaque shortcuts of the final cycle.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "../../rdp_state.h"
#include "quad.h"
#include "span_state.h"

struct rdp_blend_factors {
    uint32_t a;  // 1b >> 3, masked for memory alpha
    uint32_t b;  // 2b >> 3, shifted for memory alpha
};

// The two 5-bit factors. With 2b wired to the memory alpha the depth stage's shifts scale them.
[[gnu::always_inline]] inline rdp_blend_factors rdp_blend_make_factors(uint32_t f1, uint32_t f2,
                                                                       bool b2_memory_alpha,
                                                                       uint32_t shift_a,
                                                                       uint32_t shift_b) {
    rdp_blend_factors f{f1 >> 3, f2 >> 3};
    if (b2_memory_alpha) {
        f.a = (f.a >> shift_a) & 0x3C;
        f.b = (f.b >> shift_b) | 3;
    }
    return f;
}

// One channel's sum; a zero 2b still weights 2a by one.
[[gnu::always_inline]] inline uint32_t rdp_blend_sum(uint32_t c1, uint32_t c2,
                                                     const rdp_blend_factors& f) {
    return c1 * f.a + c2 * (f.b + 1);
}

// The final cycle's blended channel: the plain sum with force_blend, else the divide table's
// quotient of sum / 4 by (a >> 2) + (b >> 2) + 1. Factors over 32 in total wrap as the steps give.
[[gnu::always_inline]] inline uint32_t rdp_blend_final_channel(uint32_t sum,
                                                               const rdp_blend_factors& f,
                                                               uint32_t force_blend) {
    if (force_blend) return (sum >> 5) & 0xFF;
    uint32_t index = ((((f.a & ~3u) + (f.b & ~3u)) << 9) + 0x800) | ((sum >> 2) & 0x7FF);
    return rdp_blend_divide_table[index & 0x7FFF];
}

// The colour register a colour slot names: the wiring points its three channel slots at the
// record's r, g and b.
inline const rdp_rgba* rdp_blend_record_of(const int32_t* r) {
    return reinterpret_cast<const rdp_rgba*>(r);
}

[[gnu::always_inline]] inline rdp_blender_cycle rdp_blender_cycle_slots(int cycle) {
    const int32_t* const* in = rdp_blender_inputs;
    rdp_blender_cycle w;
    w.c1 = rdp_blend_record_of(in[RDP_BLEND_1A + cycle]);
    w.c2 = rdp_blend_record_of(in[RDP_BLEND_2A + cycle]);
    w.f1 = in[RDP_BLEND_1B + cycle];
    w.f2 = in[RDP_BLEND_2B + cycle];
    w.f2_memory_alpha = w.f2 == &rdp_memory_color_a.a;
    return w;
}

// The blend equation's sums, r, g and b in lanes 0..2. The inverse alpha is this cycle's 1b
// inverted, stored before 2b is read (a 2b wired to it reads the new value). Every blender input
// is 0..255 and the factors stay below 64, so each lane's rdp_blend_sum is one 16-bit
// multiply-add of 1a and 2a side by side against the two factors.
[[gnu::always_inline]] inline __m128i rdp_blend_equation(const rdp_blender_cycle& w,
                                                         uint32_t shift_a, uint32_t shift_b,
                                                         rdp_blend_factors& f) {
    uint32_t f1 = static_cast<uint32_t>(*w.f1);
    rdp_inverse_alpha = static_cast<int32_t>(~f1 & 0xFF);
    uint32_t f2 = static_cast<uint32_t>(*w.f2);
    f = rdp_blend_make_factors(f1, f2, w.f2_memory_alpha, shift_a, shift_b);
    typedef uint32_t words __attribute__((vector_size(16), aligned(4), may_alias));
    const words c1 = *reinterpret_cast<const words*>(w.c1);
    const words c2 = *reinterpret_cast<const words*>(w.c2);
    const __m128i k = _mm_set1_epi32(static_cast<int32_t>(f.a | ((f.b + 1) << 16)));
    return _mm_madd_epi16(reinterpret_cast<__m128i>(c1 | (c2 << 16)), k);
}

// The final blender cycle of a drawn pixel: colour on coverage, the opaque shortcut, or the
// blend. plain_alpha is the cycle's plain-alpha flag of the render path.
[[gnu::always_inline]] inline rdp_rgb_out rdp_blend_final(const rdp_blender_cycle& w,
                                                          uint32_t plain_alpha, uint32_t blend_en,
                                                          uint32_t overflow, uint32_t color_on_cvg,
                                                          uint32_t force_blend) {
    auto out = [](const rdp_rgba* c) { return rdp_rgba_lanes(*c); };
    if (color_on_cvg && !overflow) return out(w.c2);
    if ((plain_alpha && rdp_pixel_color.a >= 255) || !blend_en) return out(w.c1);
    rdp_blend_factors f;
    uint32_t sums[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums),
                     rdp_blend_equation(w, rdp_blend_shift_a, rdp_blend_shift_b, f));
    return _mm_setr_epi32(static_cast<int32_t>(rdp_blend_final_channel(sums[0], f, force_blend)),
                          static_cast<int32_t>(rdp_blend_final_channel(sums[1], f, force_blend)),
                          static_cast<int32_t>(rdp_blend_final_channel(sums[2], f, force_blend)),
                          0);
}

// Blender cycle 0 of two-cycle mode into rdp_blended_color (its alpha untouched), never divided.
[[gnu::always_inline]] inline void rdp_blend_cycle0(const rdp_blender_cycle& w) {
    rdp_blend_factors f;
    const __m128i sums = rdp_blend_equation(w, rdp_blend_shift_a0, rdp_blend_shift_b0, f);
    const __m128i v = _mm_and_si128(_mm_srli_epi32(sums, 5), _mm_set1_epi32(0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&rdp_blended_color),
                     rdp_lanes_with_alpha(v, rdp_blended_color.a));
}

// Blender cycle 0 on four pixels side by side, its inputs resolved once per call. It runs on
// lanes when each input is the pixel colour or alpha, the blender's shade alpha, the inverse
// alpha or a register that holds over the call; not the memory colour (a pixel late) or the
// blended colour (the pixel before's result).
enum class rdp_blend_lane_source : uint8_t { fixed, pixel, shade_alpha, inverse };

struct rdp_blend_quad_cycle {
    rdp_blend_lane_source c1, c2, f1, f2;
    rdp_quad_rgba16 fixed1, fixed2;  // fixed 1a and 2a, broadcast
    __m128i fixed_f1, fixed_f2;      // on 16-bit lanes
    bool usable;
};

inline rdp_blend_quad_cycle rdp_blend_quad_cycle_of(const rdp_blender_cycle& w) {
    rdp_blend_quad_cycle b;
    b.usable = true;
    auto color = [&b](const rdp_rgba* c, rdp_quad_rgba16& fixed) {
        if (c == &rdp_memory_color_a || c == &rdp_blended_color) b.usable = false;
        fixed = rdp_quad16_of_broadcast(*c);
        return c == &rdp_pixel_color ? rdp_blend_lane_source::pixel : rdp_blend_lane_source::fixed;
    };
    b.c1 = color(w.c1, b.fixed1);
    b.c2 = color(w.c2, b.fixed2);
    auto factor = [&b](const int32_t* f, __m128i& fixed) {
        fixed = _mm_set1_epi16(static_cast<int16_t>(*f));
        if (f == &rdp_memory_color_a.a) b.usable = false;
        if (f == &rdp_pixel_color.a) return rdp_blend_lane_source::pixel;
        if (f == &rdp_blender_shade_alpha) return rdp_blend_lane_source::shade_alpha;
        if (f == &rdp_inverse_alpha) return rdp_blend_lane_source::inverse;
        return rdp_blend_lane_source::fixed;
    };
    b.f1 = factor(w.f1, b.fixed_f1);
    b.f2 = factor(w.f2, b.fixed_f2);
    return b;
}

// rdp_blend_cycle0 of four pixels on 16-bit lanes: pixel holds their pixel colours and alphas,
// shade_alpha their blender shade alphas in lanes 0-3 and again in 4-7. Returns the blended r|g
// and b (alpha lanes unset); *inverse receives each pixel's inverse alpha in lanes 0-3 and 4-7.
// The inputs are 0..255 and the factors 31 and 32 at most, so a sum stays below 2^14 and the
// 16-bit products are exact.
[[gnu::always_inline]] inline rdp_quad_rgba16 rdp_blend_cycle0_quad(const rdp_blend_quad_cycle& b,
                                                                    const rdp_quad_rgba16& pixel,
                                                                    __m128i shade_alpha,
                                                                    __m128i* inverse) {
    const __m128i alpha = _mm_unpackhi_epi64(pixel.ba, pixel.ba);
    const __m128i f1 = b.f1 == rdp_blend_lane_source::pixel         ? alpha
                       : b.f1 == rdp_blend_lane_source::shade_alpha ? shade_alpha
                                                                    : b.fixed_f1;
    *inverse = _mm_andnot_si128(f1, _mm_set1_epi16(0xFF));
    const __m128i f2 = b.f2 == rdp_blend_lane_source::pixel         ? alpha
                       : b.f2 == rdp_blend_lane_source::shade_alpha ? shade_alpha
                       : b.f2 == rdp_blend_lane_source::inverse     ? *inverse
                                                                    : b.fixed_f2;
    const __m128i k1 = _mm_srli_epi16(f1, 3);
    const __m128i k2 = _mm_add_epi16(_mm_srli_epi16(f2, 3), _mm_set1_epi16(1));
    const rdp_quad_rgba16& c1 = b.c1 == rdp_blend_lane_source::pixel ? pixel : b.fixed1;
    const rdp_quad_rgba16& c2 = b.c2 == rdp_blend_lane_source::pixel ? pixel : b.fixed2;
    auto blend = [k1, k2](__m128i x, __m128i y) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(x, k1), _mm_mullo_epi16(y, k2));
        return _mm_and_si128(_mm_srli_epi16(sum, 5), _mm_set1_epi16(0xFF));
    };
    return {blend(c1.rg, c2.rg), blend(c1.ba, c2.ba)};
}

// The one-cycle blender: cycle-0 slots, the final cycle's rules.
[[gnu::always_inline]] inline rdp_rgb_out rdp_stage_blend_1cycle(const rdp_span_call& call,
                                                                 const rdp_span_pixel& px) {
    const rdp_pixel_modes& m = call.modes;
    return rdp_blend_final(m.blend[0], m.plain_alpha_0, px.blend_enable, px.overflow,
                           m.color_on_cvg, m.force_blend);
}

[[gnu::always_inline]] inline void rdp_stage_blend_cycle0(const rdp_span_call& call,
                                                          const rdp_span_pixel&) {
    rdp_blend_cycle0(call.modes.blend[0]);
}

[[gnu::always_inline]] inline rdp_rgb_out rdp_stage_blend_final(const rdp_span_call& call,
                                                                const rdp_span_pixel& px) {
    const rdp_pixel_modes& m = call.modes;
    return rdp_blend_final(m.blend[1], m.plain_alpha_1, px.blend_enable, px.overflow,
                           m.color_on_cvg, m.force_blend);
}
