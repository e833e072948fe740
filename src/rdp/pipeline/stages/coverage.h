// Coverage masks of a scan line and the first per-pixel stage: shade and depth corrected for
// partly covered pixels.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "blender.h"
#include "combiner.h"
#include "depth.h"
#include "dither_noise.h"
#include "span_state.h"

// The edges of the line's four sub-lines, for the masks of single pixels, one sub-line a lane.
// A sub-line's samples in the 4-bit nibble form (bit 3 = column 0): even sub-lines keep columns
// 0 and 2, odd ones columns 1 and 3; sub-lines 0-1 sit in the mask's high nibble. Edge positions
// are 13-bit eighths of a pixel; q, the quarter columns of a pixel left of an edge, is
// ((v & 7) + 1) >> 1, and the left edge's pixel keeps the columns at or right of q
// (0xF >> q), the right edge's those left of it (0xF0 >> q, of which the nibble keeps 4 - q).
[[gnu::always_inline]] inline void rdp_coverage_edges_of(rdp_coverage_edges& e, bool left_major,
                                                         const int32_t* major_x,
                                                         const int32_t* minor_x,
                                                         const int32_t* subline_invalid) {
    constexpr int32_t NONE = 0x40000000;
    auto load = [](const int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto store = [](void* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); };
    auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    const __m128i major = load(major_x), minor = load(minor_x);
    const __m128i left = left_major ? major : minor, right = left_major ? minor : major;
    const __m128i lp = _mm_srai_epi32(left, 3), rp = _mm_srai_epi32(right, 3);
    auto quarters = [](__m128i v) {
        return _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(v, _mm_set1_epi32(7)), _mm_set1_epi32(1)),
                              1);
    };
    // 0xF << (4 - q), the shift a product with 2^(4 - q), a float's exponent field made exact:
    // its bits 7..4 are 0xF >> q, its bits 3..0 those of 0xF0 >> q.
    auto columns = [&quarters](__m128i v) {
        const __m128i scale = _mm_cvttps_epi32(
            _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(131), quarters(v)), 23)));
        return _mm_mullo_epi16(scale, _mm_set1_epi32(0xF));
    };
    __m128i left_bits = _mm_srli_epi32(columns(left), 4);
    const __m128i right_bits = _mm_and_si128(columns(right), _mm_set1_epi32(0xF));
    const __m128i nibble = _mm_setr_epi32(0xA, 0x5, 0xA, 0x5);
    const __m128i shift = _mm_setr_epi32(16, 16, 1, 1);  // << 4 for sub-lines 0-1
    left_bits = select(_mm_cmpeq_epi32(lp, rp), _mm_and_si128(left_bits, right_bits), left_bits);
    store(e.left_bits, _mm_mullo_epi16(_mm_and_si128(left_bits, nibble), shift));
    store(e.right_bits, _mm_mullo_epi16(_mm_and_si128(right_bits, nibble), shift));
    store(e.inner_bits, _mm_mullo_epi16(nibble, shift));
    const __m128i valid = _mm_cmpeq_epi32(load(subline_invalid), _mm_setzero_si128());
    const __m128i empty =
        _mm_or_si128(_mm_andnot_si128(valid, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(lp, rp));
    const __m128i l = select(empty, _mm_set1_epi32(NONE), lp);
    const __m128i r = select(empty, _mm_set1_epi32(-NONE), rp);
    store(e.left, l);
    store(e.right, r);
    // The largest left and the smallest right edge over the four lanes.
    auto larger = [&select](__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); };
    auto smaller = [&select](__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), b, a); };
    const __m128i lo = larger(l, _mm_shuffle_epi32(l, 0x4E));
    const __m128i hi = smaller(r, _mm_shuffle_epi32(r, 0x4E));
    e.inner_lo = _mm_cvtsi128_si32(larger(lo, _mm_shuffle_epi32(lo, 0xB1))) + 1;
    e.inner_hi = _mm_cvtsi128_si32(smaller(hi, _mm_shuffle_epi32(hi, 0xB1))) - 1;
}

// The eight-sample mask of pixel x: the bits of every sub-line whose edges take it in, the edge
// pixels' own where it is one.
[[gnu::always_inline]] inline uint32_t rdp_coverage_mask_at(const rdp_coverage_edges& e,
                                                            int32_t x) {
    auto load = [](const void* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i v = _mm_set1_epi32(x), l = load(e.left), r = load(e.right);
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(l, v), _mm_cmpgt_epi32(v, r));
    const __m128i at_l = _mm_cmpeq_epi32(v, l), at_r = _mm_cmpeq_epi32(v, r);
    const __m128i edge_or_inner = _mm_or_si128(_mm_and_si128(at_r, load(e.right_bits)),
                                               _mm_andnot_si128(at_r, load(e.inner_bits)));
    const __m128i bits =
        _mm_or_si128(_mm_and_si128(at_l, load(e.left_bits)), _mm_andnot_si128(at_l, edge_or_inner));
    __m128i mask = _mm_andnot_si128(outside, bits);
    mask = _mm_or_si128(mask, _mm_shuffle_epi32(mask, 0x4E));
    mask = _mm_or_si128(mask, _mm_shuffle_epi32(mask, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(mask));
}

// One shade channel from its 16.16 accumulator: the plain value for a full pixel, else the value
// at the first covered sample, moved by the coverage steps (13-bit signed) in quarter units.
[[gnu::always_inline]] inline uint32_t rdp_shade_channel(uint32_t acc, uint32_t c, int32_t dx,
                                                         int32_t dy, uint32_t xo, uint32_t yo) {
    uint32_t v;
    if (c == 8) {
        v = acc >> 16;
    } else {
        v = (((acc >> 12) & ~3u) + static_cast<uint32_t>(dx) * xo +
             static_cast<uint32_t>(dy) * yo) >>
            4;
    }
    return rdp_comb_clamp9(v);
}

// rdp_shade_channel on r, g, b and a at once: acc holds the four accumulators, steps per channel
// the x coverage step in its low and the y step in its high halfword. One multiply-add gives
// dx * xo + dy * yo; with the steps cut to 16 bits it is exact modulo 2^16, and the clamp reads
// only bits 12..4 of the sum.
[[gnu::always_inline]] inline __m128i rdp_shade_lanes(__m128i acc, uint32_t c, __m128i steps,
                                                      uint32_t xo, uint32_t yo) {
    __m128i v;
    if (c == 8) {
        v = _mm_srli_epi32(acc, 16);
    } else {
        const __m128i base = _mm_and_si128(_mm_srli_epi32(acc, 12), _mm_set1_epi32(~3));
        const __m128i offsets = _mm_set1_epi32(static_cast<int32_t>(xo | yo << 16));
        v = _mm_srli_epi32(_mm_add_epi32(base, _mm_madd_epi16(steps, offsets)), 4);
    }
    return rdp_comb_clamp9_lanes(v);
}

// The coverage steps of one channel in the halfword pairs rdp_shade_lanes reads.
[[gnu::always_inline]] inline uint32_t rdp_shade_step_pair(int32_t dx, int32_t dy) {
    return (static_cast<uint32_t>(dx) & 0xFFFF) | static_cast<uint32_t>(dy) << 16;
}

// Depth bits 18..17: 2 saturates to the largest depth, 3 (a negative depth) to 0.
[[gnu::always_inline]] inline uint32_t rdp_depth_clamp(uint32_t v) {
    switch ((v >> 17) & 3) {
        case 2:
            return 0x3FFFF;
        case 3:
            return 0;
        default:
            return v & 0x3FFFF;
    }
}

// The pixel's 18-bit depth from the 16.16 accumulator; partial pixels are corrected by the
// coverage Z steps (dz/dx >> 10, dz/dy >> 10). The clamp applies to both branches.
[[gnu::always_inline]] inline uint32_t rdp_pixel_depth(uint32_t z, uint32_t c, int32_t zx,
                                                       int32_t zy, uint32_t xo, uint32_t yo) {
    uint32_t v;
    if (c == 8) {
        v = z >> 13;
    } else {
        // Only bits 18..0 of the arithmetic shift are used, so a logical one gives the same.
        v = (static_cast<uint32_t>(zx) * xo + ((z >> 10) << 2) + static_cast<uint32_t>(zy) * yo) >>
            5;
    }
    return rdp_depth_clamp(v);
}

// ---------------------------------------------------------------------------------------------
// The renderer frame's stages.

// Per call: direction, Z base, the depth source and slope, the steps in the drawing direction.
// With z_source_sel every pixel takes the primitive depth, so the x step and both coverage Z
// steps become 0 (the latter in rdp_prim_steps, where the walker left them). Always inlined, so
// that the record stays the loop's own and RDRAM stores never force it to be reloaded.
[[gnu::always_inline]] inline void rdp_stage_call_setup(rdp_span_call& call, int32_t tile,
                                                        int32_t left_major) {
    const rdp_prim_steps_record& st = rdp_prim_steps;
    call = {};
    call.direction = left_major ? 1 : -1;
    call.tile = tile;
    call.z_base = rdp_mask_image.address >> 1;
    call.dzpix = static_cast<uint32_t>(st.dzpix);
    uint32_t dzdx = static_cast<uint32_t>(st.dzdx);
    if (rdp_other_modes.z_source_sel) {
        call.dzpix = rdp_prim_depth.delta_z;
        dzdx = 0;
        rdp_prim_steps.cvg_dzdx = 0;
        rdp_prim_steps.cvg_dzdy = 0;
    }
    call.dz_encoding = rdp_dz_encoding(call.dzpix);
    call.dzpix_bit = rdp_highbit_table[call.dzpix & 0xFFFF];
    // Right to left the steps are negated (two's complement in unsigned arithmetic).
    const uint32_t sign = left_major ? 0u : ~0u;
    auto directed = [sign](int32_t step) { return (static_cast<uint32_t>(step) ^ sign) - sign; };
    call.drdx = directed(st.drdx);
    call.dgdx = directed(st.dgdx);
    call.dbdx = directed(st.dbdx);
    call.dadx = directed(st.dadx);
    call.dsdx = directed(st.dsdx);
    call.dtdx = directed(st.dtdx);
    call.dwdx = directed(st.dwdx);
    call.dzdx = directed(static_cast<int32_t>(dzdx));
    call.texcoord_steps[0] = call.dsdx;
    call.texcoord_steps[1] = call.dtdx;
    call.texcoord_steps[2] = call.dwdx;
    call.depth_steps[3] = call.dzdx;
    call.color_dither = 7;
    call.alpha_dither = 0;
    call.cvg_shade_steps[0] = rdp_shade_step_pair(st.cvg_drdx, st.cvg_drdy);
    call.cvg_shade_steps[1] = rdp_shade_step_pair(st.cvg_dgdx, st.cvg_dgdy);
    call.cvg_shade_steps[2] = rdp_shade_step_pair(st.cvg_dbdx, st.cvg_dbdy);
    call.cvg_shade_steps[3] = rdp_shade_step_pair(st.cvg_dadx, st.cvg_dady);
    call.cvg_dzdx = st.cvg_dzdx;
    call.cvg_dzdy = st.cvg_dzdy;

    const rdp_other_modes_record& om = rdp_other_modes;
    const rdp_render_path_record& path = rdp_render_path;
    rdp_pixel_modes& m = call.modes;
    for (int cycle = 0; cycle < 2; ++cycle) {
        m.combine[cycle] = rdp_combiner_cycle_slots(cycle);
        m.blend[cycle] = rdp_blender_cycle_slots(cycle);
    }
    m.key_en = om.key_en;
    m.cvg_times_alpha = om.cvg_times_alpha;
    m.alpha_cvg_select = om.alpha_cvg_select;
    m.alpha_compare_en = om.alpha_compare_en;
    m.dither_alpha_en = om.dither_alpha_en;
    m.z_compare_en = om.z_compare_en;
    m.z_update_en = om.z_update_en;
    m.z_mode = om.z_mode;
    m.force_blend = om.force_blend;
    m.antialias_en = om.antialias_en;
    m.color_on_cvg = om.color_on_cvg;
    m.mem_alpha_shift_last = path.mem_alpha_shift_last;
    m.mem_alpha_shift_0 = path.mem_alpha_shift_0;
    m.plain_alpha_0 = path.plain_alpha_0;
    m.plain_alpha_1 = path.plain_alpha_1;
    m.noise_level = path.noise_level;
    m.dither_type = path.dither_type;
    m.rgb_dither_sel = om.rgb_dither_sel;
    call.fb16 = rdp_fb16_view_now();
    m.field_shift = rdp_scissor.field ? 1 : 0;
    for (uint32_t i = 0; i < 16; ++i) {
        m.dither_matrix[i] = rdp_dither_matrix_values(m.dither_type, i);
    }
    m.blend_alpha = static_cast<uint32_t>(rdp_blend_color.a);
}

// Per line: the pixel count, the coverage masks of the whole line, the start correction. False
// when the line draws nothing (count < 1): no coverage, no pixel, no noise.
[[gnu::always_inline]] inline bool rdp_stage_line_setup(const rdp_span_call& call,
                                                        const rdp_span_record& span, int32_t line,
                                                        rdp_span_line& state) {
    const int32_t d = call.direction;
    const int32_t count = (span.minor_x - span.major_x) * d + 1;
    if (count < 1) return false;
    state.line = line;
    state.x = span.major_x;
    state.count = count;
    state.pixel_index =
        static_cast<uint32_t>(line) * rdp_color_image.width + static_cast<uint32_t>(span.major_x);
    state.dither_row = ((static_cast<uint32_t>(line) >> call.modes.field_shift) & 3) << 2;

    // The pixels every sub-line covers in full take the fast path when the line's colour and Z
    // pixels all lie inside RDRAM; the others build their masks from the edges one at a time.
    rdp_coverage_edges& e = state.edges;
    rdp_coverage_edges_of(e, d > 0, span.subline_major_x, span.subline_minor_x,
                          span.subline_invalid);
    int32_t first = d > 0 ? e.inner_lo - span.major_x : span.major_x - e.inner_hi;
    int32_t end = (d > 0 ? e.inner_hi - span.major_x : span.major_x - e.inner_lo) + 1;
    if (first < 0) first = 0;
    if (end > count) end = count;
    const uint32_t last_pixel = state.pixel_index + static_cast<uint32_t>((count - 1) * d);
    const uint32_t low = d > 0 ? state.pixel_index : last_pixel;
    const uint32_t high = d > 0 ? last_pixel : state.pixel_index;
    const uint64_t limit = rdp_rdram_half_limit;
    const bool inside = low <= high && uint64_t{call.fb16.base_half} + high <= limit &&
                        uint64_t{call.z_base} + high <= limit;
    if (first >= end || !inside) first = end = count;
    state.inside = inside;
    state.full_first = first;
    state.full_end = end;

    // A span whose start the scissor moved starts its attributes that many pixels on; the
    // distance wraps at 12 bits.
    const uint32_t z =
        rdp_other_modes.z_source_sel ? rdp_prim_depth.z : static_cast<uint32_t>(span.z);
    const uint32_t moved =
        static_cast<uint32_t>((span.major_x - span.unscissored_major_x) * d) & 0xFFF;
    if (moved == 0) {
        // Most spans start where their edge does.
        state.r = static_cast<uint32_t>(span.r);
        state.g = static_cast<uint32_t>(span.g);
        state.b = static_cast<uint32_t>(span.b);
        state.a = static_cast<uint32_t>(span.a);
        state.s = static_cast<uint32_t>(span.s);
        state.t = static_cast<uint32_t>(span.t);
        state.w = static_cast<uint32_t>(span.w);
        state.z = z;
        return true;
    }
    state.r = static_cast<uint32_t>(span.r) + moved * call.drdx;
    state.g = static_cast<uint32_t>(span.g) + moved * call.dgdx;
    state.b = static_cast<uint32_t>(span.b) + moved * call.dbdx;
    state.a = static_cast<uint32_t>(span.a) + moved * call.dadx;
    state.s = static_cast<uint32_t>(span.s) + moved * call.dsdx;
    state.t = static_cast<uint32_t>(span.t) + moved * call.dtdx;
    state.w = static_cast<uint32_t>(span.w) + moved * call.dwdx;
    state.z = z + moved * call.dzdx;
    return true;
}

// The pixel's coverage entry (mask 0 for the two-cycle position past the line's end) and its
// shade into rdp_shade_color. Full: the pixel lies in the line's fully covered run (mask 0xFF).
template <bool Full = false>
[[gnu::always_inline]] inline void rdp_stage_coverage_shade(const rdp_span_call& call,
                                                            const rdp_span_line& state,
                                                            bool past_end, rdp_span_pixel& px) {
    if constexpr (Full) {
        px.coverage = 8;
        px.coverage_bit7 = 1;
        px.x_offset = px.y_offset = 0;  // not read with full coverage
        rdp_comb_store(rdp_shade_color,
                       rdp_shade_lanes(rdp_span_lanes(state.r), 8, _mm_setzero_si128(), 0, 0));
        return;
    }
    const uint32_t mask = past_end ? 0u : rdp_coverage_mask_at(state.edges, state.x);
    const std::array<uint8_t, 4>& entry = rdp_coverage_table[mask];
    px.coverage = entry[0];
    px.coverage_bit7 = entry[1];
    px.x_offset = entry[2];
    px.y_offset = entry[3];
    rdp_comb_store(rdp_shade_color, rdp_shade_lanes(rdp_span_lanes(state.r), px.coverage,
                                                    rdp_span_lanes(call.cvg_shade_steps[0]),
                                                    px.x_offset, px.y_offset));
}

template <bool Full = false>
[[gnu::always_inline]] inline void rdp_stage_depth(const rdp_span_call& call,
                                                   const rdp_span_line& state, rdp_span_pixel& px) {
    px.depth = rdp_pixel_depth(state.z, Full ? 8u : px.coverage, call.cvg_dzdx, call.cvg_dzdy,
                               px.x_offset, px.y_offset);
}

// The step to the next pixel, in two halves that the two-cycle order runs apart: the
// accumulators with x, then the pixel index. Depth is read only at the head of a pixel (before
// the first half), so z steps with the colours. The complete two-cycle renderer steps s, t and w
// on its own, a pixel ahead (TexCoords false).
[[gnu::always_inline]] inline void rdp_stage_step_texcoords(const rdp_span_call& call,
                                                            rdp_span_line& state) {
    rdp_span_lanes_step(state.s, call.texcoord_steps[0]);
}

template <bool TexCoords = true>
[[gnu::always_inline]] inline void rdp_stage_step_attributes(const rdp_span_call& call,
                                                             rdp_span_line& state) {
    rdp_span_lanes_step(state.r, call.drdx);
    rdp_span_lanes_step(state.s, TexCoords ? call.dsdx : call.depth_steps[0]);
    state.x += call.direction;
}

[[gnu::always_inline]] inline void rdp_stage_step_depth(const rdp_span_call& call,
                                                        rdp_span_line& state) {
    state.pixel_index += static_cast<uint32_t>(call.direction);
}
