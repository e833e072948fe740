// The reference renderer's per-pixel stages, shared by its one-cycle and two-cycle orders:
// selector switches instead of the wired pointers, one explicit record per pixel, wide
// arithmetic. They share nothing with the production stages but the lookup tables and the
// framebuffer routines.
#pragma once

#include <cstdint>

#include "../../src/rdp/rdp_state.h"

// Low 32 bits of a wide value, as the hardware's wrapping registers keep them.
uint32_t reference_wrap32(int64_t v);
int32_t reference_sext9(int32_t v);
// Bits 8..0 with bit 8 as the sign (the M term's reading).
int32_t reference_sext_bit8(int32_t v);
uint32_t reference_clamp9(int64_t v);
uint32_t reference_add_dither(uint32_t alpha, uint32_t ad);

// The mode-derived values of one renderer call. The last blender cycle (the only one in
// one-cycle mode) uses the shift registers a and b; two-cycle cycle 0 uses a0 and b0.
struct reference_modes {
    uint32_t dither_type, noise_level;
    bool plain_alpha;          // the last cycle blends pixel alpha against its inverse
    bool memory_alpha;         // the last cycle's 2b reads the memory alpha
    bool memory_alpha_cycle0;  // two-cycle cycle 0's 2b reads the memory alpha
    uint32_t dzpix, e;         // the primitive's delta Z and its encoding
};
// Also clears the coverage Z steps when the depth comes from the primitive.
reference_modes reference_modes_of_call(bool two_cycle);

// Everything one pixel carries through the stages.
struct reference_pixel_state {
    int32_t x;
    uint32_t mask, c, bit7, xo, yo;  // samples, their count, sample 7, first covered sample
    uint32_t z;
    uint32_t cd, ad;  // colour and alpha dither
    uint32_t mc;      // memory coverage
    uint32_t blend_en, overflow;
    uint32_t alpha;          // pixel alpha from the alpha stage
    uint32_t compare_value;  // two-cycle: the alpha-compare value from this position's cycle 0
    bool pass;               // two-cycle: survived the depth and draw tests
};

struct reference_accumulators {
    uint32_t r, g, b, a, z;
};
// Steps per pixel in the drawing direction (1 or -1); Z stands still when the depth comes from
// the primitive.
struct reference_steps {
    int64_t r, g, b, a, z;
};
reference_steps reference_steps_of_call(int32_t direction);
// The accumulators at a span's first drawn pixel, moved pixels past its unscissored start.
reference_accumulators reference_line_start(const rdp_span_record& sp, const reference_steps& st,
                                            int64_t moved);
// One pixel's step of the colour accumulators (Z steps on its own).
void reference_step_color(reference_accumulators& acc, const reference_steps& st);

// The samples of pixel x and the values derived from them.
uint32_t reference_pixel_mask(int32_t x, const rdp_span_record& sp, bool left_major);
void reference_describe_mask(reference_pixel_state& p);
// Shade into rdp_shade_color, and the depth, at the first covered sample.
void reference_shade(const reference_pixel_state& p, const reference_accumulators& acc);
uint32_t reference_depth(const reference_pixel_state& p, uint32_t acc_z);
// Steps the noise when it is in use and picks the dither values of pixel (x, y).
void reference_noise_dither(const reference_modes& m, uint32_t y, int32_t x, uint32_t& cd,
                            uint32_t& ad);

// One combiner cycle into rdp_combined_color; the colour sums and raw A inputs are returned for
// the key.
struct reference_combine_result {
    int64_t sums[3];
    int32_t raw_a[3];
};
reference_combine_result reference_combine(int cycle);
// Combiner cycle 1 (the only one in one-cycle mode) with the key, the pixel colour and the
// alpha stage.
void reference_final_cycle(reference_pixel_state& p);

// The depth test; sets the shifts, blend enable and overflow, may change the coverage.
bool reference_depth_test(const reference_modes& m, reference_pixel_state& p, uint32_t z_index);

// The blend equation's sums and factors of one blender cycle.
struct reference_blend_sums {
    int64_t sums[3];
    int32_t fa, fb;
};
reference_blend_sums reference_blend(int cycle, uint32_t shift_a, uint32_t shift_b);
// The last blender cycle for a pixel that passed every test; the colour before the dither.
void reference_final_blend(const reference_modes& m, int cycle, const reference_pixel_state& p,
                           int32_t out[3]);
// The colour dither, the colour write and the depth write of a finished pixel.
void reference_write_pixel(const reference_modes& m, const reference_pixel_state& p,
                           const int32_t out[3], uint32_t pixel_index, uint32_t z_index);
