// The working records of the span loops: one per renderer call, one per scan line, one per
// pixel. Every stage reads and writes its values through these and the pipeline's shared
// registers, so that a stage is written once for every renderer variant.
#pragma once

#include <cstdint>

#include "../../rdp_state.h"

// Set up once per renderer call.
struct rdp_span_call {
    int32_t direction;     // +1: left-major, pixels run left to right; -1 right to left
    int32_t tile;          // the primitive's tile (the base tile of the LOD selection)
    uint32_t z_base;       // the mask image's halfword index
    uint32_t dzpix;        // the depth slope class, or the primitive delta Z with z_source_sel
    uint32_t dz_encoding;  // DzPix's bit number, stored beside each depth
    // x steps in the drawing direction (negated when right to left), 16.16.
    uint32_t drdx, dgdx, dbdx, dadx, dsdx, dtdx, dwdx, dzdx;
    uint32_t color_dither, alpha_dither;  // 7 and 0 until the first dither step
};

// Set up per scan line.
struct rdp_span_line {
    int32_t line;
    int32_t x;             // the pixel being drawn, from the major-side x on
    int32_t count;         // pixels on the line
    uint32_t pixel_index;  // line x colour-image width + x
    uint32_t z_index;      // z_base + pixel_index
    uint32_t r, g, b, a, s, t, w, z;  // accumulators, 16.16, stepped per pixel
};

// One pixel through the stages.
struct rdp_span_pixel {
    uint32_t coverage;         // sample count 0..8 (alpha stage and depth test may change it)
    uint32_t coverage_bit7;    // the mask's bit 7: the draw test without antialiasing
    uint32_t x_offset, y_offset;  // first covered sample, for the shade and depth correction
    uint32_t depth;            // 18 bits
    uint32_t memory_coverage;  // from the framebuffer read
    uint32_t blend_enable;     // from the depth stage
    uint32_t overflow;         // coverage + memory coverage reached 8
    uint32_t alpha_compare_value;
    uint32_t color_dither, alpha_dither;
    uint32_t pass;             // two-cycle: survived the depth and draw tests
};

// A colour on its way from the blender through the dither to the writer, 8 bits a channel.
struct rdp_rgb_out {
    uint32_t r, g, b;
};

// Texture work a span-loop instantiation does.
enum class rdp_tex_mode {
    none,        // no combiner input reads a texel or the LOD fraction
    one_texel,   // texel 0 (and the LOD fraction)
    two_texels,  // texel 0 and texel 1 (two-cycle)
    full,        // one-cycle: texel 0 plus the next pixel's; two-cycle: the look-ahead texel too
};
