// The working records of the span loops: one per renderer call, one per scan line, one per
// pixel. Every stage reads and writes its values through these and the pipeline's shared
// registers, so that a stage is written once for every renderer variant.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "../../rdp_state.h"
#include "../framebuffer.h"
#include "texture_state.h"

// One combiner slot as four lanes (r, g, b, alpha), resolved once per call to where its r, g, b
// lanes can be read whole: a per-pixel colour record, the call's copy of values that hold over
// the call, or a vector the pixel refreshes from a per-pixel value used three times. Lane 3 is
// then replaced by the alpha slot's value.
struct rdp_comb_slot {
    const int32_t* lanes;
    const int32_t* alpha;  // the alpha slot's variable
};

// One combiner cycle's slots, read from the wiring once per call. A and M are the only slots
// that can use one per-pixel value three times (A the noise, M an alpha or the LOD fraction);
// their broadcast vectors are refreshed before the cycle reads them.
struct rdp_combiner_cycle {
    rdp_comb_slot a, b, m, d;
    const int32_t* splat_src[2];  // A's and M's broadcast value, or null
    int32_t* splat_dst[2];        // their vectors
    bool d_only;                  // both multipliers are the zero constant: the result is D
};

// The storage a combiner cycle's slots point at: the fixed slots' values and the broadcast
// vectors, one set per cycle, filled by the call setup and the pixels.
struct rdp_comb_cycle_lanes {
    alignas(16) int32_t fixed[4][4];  // A, B, M, D
    alignas(16) int32_t splat[2][4];  // A's and M's
};
extern rdp_comb_cycle_lanes rdp_comb_lanes_store[2];

// One blender cycle's slots, read from the wiring once per call. The colour slots always name
// a whole colour register (r, g, b in order), so each is kept as its record.
struct rdp_blender_cycle {
    const rdp_rgba* c1;  // 1a
    const rdp_rgba* c2;  // 2a
    const int32_t* f1;   // 1b
    const int32_t* f2;   // 2b
    bool f2_memory_alpha;
    int32_t* inverse_alpha;  // where the cycle leaves 1b inverted
    rdp_rgba* blended;       // where cycle 0 leaves its result
};

// A pixel's colour and alpha dither values.
struct rdp_dither_values {
    uint32_t cd;  // colour dither: 0..7, or a 15-bit random with rgb_dither_sel 2
    uint32_t ad;  // alpha dither 0..7
};

// The modes and wiring a pixel reads, copied once per call so that the pixel loop keeps them
// in registers instead of reloading the shared records after every RDRAM store.
struct rdp_pixel_modes {
    rdp_combiner_cycle combine[2];
    rdp_blender_cycle blend[2];
    uint32_t key_en, cvg_times_alpha, alpha_cvg_select, alpha_compare_en, dither_alpha_en;
    uint32_t z_compare_en, z_update_en, z_mode, force_blend, antialias_en, color_on_cvg;
    uint32_t mem_alpha_shift_last, mem_alpha_shift_0, plain_alpha_0, plain_alpha_1;
    uint32_t noise_level, dither_type, rgb_dither_sel;
    uint32_t field_shift;                 // 1 in field mode: dither rows follow line >> 1
    rdp_dither_values dither_matrix[16];  // the matrix dither values by dither index
    uint32_t blend_alpha;                 // the fixed alpha-compare threshold
};

// Set up once per renderer call.
struct rdp_span_call {
    rdp_pixel_modes modes;
    rdp_fb16_view fb16;    // the colour image for the inline 16-bit access; its ram is the Z's too
    int32_t direction;     // +1: left-major, pixels run left to right; -1 right to left
    int32_t tile;          // the primitive's tile (the base tile of the LOD selection)
    uint32_t z_base;       // the mask image's halfword index
    uint32_t dzpix;        // the depth slope class, or the primitive delta Z with z_source_sel
    uint32_t dz_encoding;  // DzPix's bit number, stored beside each depth
    // x steps in the drawing direction (negated when right to left), 16.16, read four at a time.
    alignas(16) uint32_t drdx;
    uint32_t dgdx, dbdx, dadx;
    uint32_t dsdx, dtdx, dwdx, dzdx;
    // The s, t, w and z steps apart, for the two-cycle order that steps them at different times.
    alignas(16) uint32_t texcoord_steps[4];  // dsdx, dtdx, dwdx, 0
    alignas(16) uint32_t depth_steps[4];     // 0, 0, 0, dzdx
    uint32_t dzpix_bit;                      // the highest bit of the slope, for the depth compare
    uint32_t color_dither, alpha_dither;     // 7 and 0 until the first dither step
    // The coverage steps of rdp_prim_steps: depth (dz >> 10), and shade (13-bit signed) by
    // channel r, g, b, a as the x step | the y step << 16.
    int32_t cvg_dzdx, cvg_dzdy;
    alignas(16) uint32_t cvg_shade_steps[4];
    rdp_texture_call tex;
};

// A scan line's sub-line edges, ready for the masks of single pixels: for sub-line k the pixel
// columns of its left and right edge and the mask bits it gives the pixel on the left edge, on
// the right edge and strictly between them. An invalid sub-line and one whose edges crossed
// cover nothing (left past every pixel); edges in one pixel give that pixel the samples between
// them.
struct rdp_coverage_edges {
    alignas(16) int32_t left[4];
    alignas(16) int32_t right[4];
    alignas(16) uint32_t left_bits[4];
    alignas(16) uint32_t right_bits[4];
    alignas(16) uint32_t inner_bits[4];
    int32_t inner_lo, inner_hi;  // the columns every sub-line covers in full (may be empty)
};

// Set up per scan line.
struct rdp_span_line {
    int32_t line;
    int32_t x;             // the pixel being drawn, from the major-side x on
    int32_t count;         // pixels on the line
    uint32_t pixel_index;  // line x colour-image width + x; the Z index is z_base + pixel_index
    uint32_t dither_row;   // the line's first dither index: (y & 3) << 2
    // Accumulators, 16.16, stepped per pixel, four at a time.
    alignas(16) uint32_t r;
    uint32_t g, b, a;
    uint32_t s, t, w, z;
    rdp_coverage_edges edges;
    int32_t full_first,
        full_end;  // pixels full_first..full_end - 1 are fully covered, inside RDRAM
    bool inside;   // every colour and Z pixel of the line lies inside RDRAM
    rdp_texture_line tex;
};

// Four consecutive 32-bit fields (the first 16-byte aligned) as one vector: the accumulators
// r, g, b, a and s, t, w, z, and their steps.
[[gnu::always_inline]] inline __m128i rdp_span_lanes(const uint32_t& first) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(&first));
}
[[gnu::always_inline]] inline void rdp_span_lanes_step(uint32_t& first, const uint32_t& steps) {
    _mm_store_si128(reinterpret_cast<__m128i*>(&first),
                    _mm_add_epi32(rdp_span_lanes(first), rdp_span_lanes(steps)));
}
static_assert(offsetof(rdp_span_line, a) == offsetof(rdp_span_line, r) + 12 &&
                  offsetof(rdp_span_line, z) == offsetof(rdp_span_line, s) + 12 &&
                  offsetof(rdp_span_line, s) == offsetof(rdp_span_line, r) + 16,
              "accumulators stepped as vectors");
static_assert(offsetof(rdp_span_call, dadx) == offsetof(rdp_span_call, drdx) + 12 &&
                  offsetof(rdp_span_call, dzdx) == offsetof(rdp_span_call, dsdx) + 12 &&
                  offsetof(rdp_span_call, dsdx) == offsetof(rdp_span_call, drdx) + 16,
              "steps read as vectors");

// One pixel through the stages.
struct rdp_span_pixel {
    uint32_t coverage;            // sample count 0..8 (alpha stage and depth test may change it)
    uint32_t coverage_bit7;       // the mask's bit 7: the draw test without antialiasing
    uint32_t x_offset, y_offset;  // first covered sample, for the shade and depth correction
    uint32_t depth;               // 18 bits
    uint32_t memory_coverage;     // from the framebuffer read
    uint32_t blend_enable;        // from the depth stage
    uint32_t overflow;            // coverage + memory coverage reached 8
    uint32_t alpha_compare_value;
    uint32_t color_dither, alpha_dither;
    uint32_t pass;  // two-cycle: survived the depth and draw tests
};

// A colour record's four channels as one vector.
[[gnu::always_inline]] inline __m128i rdp_rgba_lanes(const rdp_rgba& c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c));
}

// The r, g, b lanes of rgb with a in lane 3. A record is written whole through this: a later
// load of all four channels then takes its bytes from one store.
[[gnu::always_inline]] inline __m128i rdp_lanes_with_alpha(__m128i rgb, int32_t a) {
    return _mm_or_si128(_mm_and_si128(rgb, _mm_setr_epi32(-1, -1, -1, 0)),
                        _mm_slli_si128(_mm_cvtsi32_si128(a), 12));
}

// A colour on its way from the blender through the dither to the writer: r, g, b in lanes 0-2,
// 8 bits a channel; lane 3 is not read.
using rdp_rgb_out = __m128i;

// Texture work a span-loop instantiation does.
enum class rdp_tex_mode {
    none,        // no combiner input reads a texel or the LOD fraction
    one_texel,   // texel 0 (and the LOD fraction)
    two_texels,  // texel 0 and texel 1 (two-cycle)
    full,        // one-cycle: texel 0 plus the next pixel's; two-cycle: the look-ahead texel too
};
