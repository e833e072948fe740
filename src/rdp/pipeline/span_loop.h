// The span loops, written once: a one-cycle and a two-cycle loop, each a template over the
// texture work it does and over whether the 16-bit framebuffer access runs inline. Every
// renderer variant of the dispatch is an instantiation (renderers_1cycle.cpp and
// renderers_2cycle.cpp); the stages themselves live in stages/, one header each.
#pragma once

#include "framebuffer.h"
#include "stages/alpha.h"
#include "stages/blender.h"
#include "stages/combiner.h"
#include "stages/coverage.h"
#include "stages/depth.h"
#include "stages/dither_noise.h"
#include "stages/quad.h"
#include "stages/span_state.h"
#include "stages/texture.h"
#include "stages/texture_2cycle.h"

// Framebuffer access: inline for a 16-bit image, through the chosen routines otherwise.
// Checked false: the line's pixels are known to lie inside RDRAM.
// Set A (read before the blender's first cycle in one cycle) or set B (two cycles).
template <bool Fb16, bool Checked, bool SetB>
inline void rdp_span_read(const rdp_span_call& call, uint32_t pixel, uint32_t* memory_coverage) {
    if constexpr (Fb16)
        rdp_fb16_read<Checked>(call.fb16, pixel, SetB ? rdp_memory_color_b : rdp_memory_color_a,
                               memory_coverage);
    else
        (SetB ? rdp_fb_read_b_fn : rdp_fb_read_a_fn)(pixel, memory_coverage);
}

template <bool Fb16, bool Checked>
inline void rdp_span_write(const rdp_span_call& call, uint32_t pixel, rdp_rgb_out c,
                           const rdp_span_pixel& px) {
    if constexpr (Fb16) {
        rdp_fb16_write<Checked>(call.fb16, pixel, c, px.blend_enable, px.coverage,
                                px.memory_coverage);
    } else {
        uint32_t v[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v), c);
        rdp_fb_write_fn(pixel, v[0], v[1], v[2], px.blend_enable, px.coverage, px.memory_coverage);
    }
}

// The draw test: the coverage count with antialiasing, else the mask's bit 7.
inline bool rdp_span_drawn(const rdp_span_call& call, const rdp_span_pixel& px) {
    return (call.modes.antialias_en ? px.coverage : px.coverage_bit7) != 0;
}

// Span records exist for lines 0-1023; the walker may pass lines outside them.
inline int32_t rdp_span_first_line(int32_t first_line) {
    return first_line > 0 ? first_line : 0;
}
inline int32_t rdp_span_last_line(int32_t last_line) {
    return last_line < RDP_SPAN_LINES - 1 ? last_line : RDP_SPAN_LINES - 1;
}

// Mode kinds a loop instantiation fixes at compile time. The dispatch picks a kind only when
// the current modes hold its values; the loop then overwrites the call record's copies with the
// same values as constants, so that every test on them folds away and the result is unchanged.
enum class rdp_mode_kind {
    general,        // every mode read at run time
    opaque,         // no depth compare or update, no antialiasing, no memory read
    z_opaque,       // depth compare and update in z_mode 0, no antialiasing, no memory read
    z_antialiased,  // depth compare and update in z_mode 0, antialiasing over the memory colour,
                    // the coverage clamped
};

// Common to the fixed kinds: a 16-bit RGBA image, no key, no coverage times alpha, no forced
// blend, no colour on coverage, a matrix colour dither or none, no noise (so no random dither
// either), no memory-alpha shifts in the first cycle. The opaque kinds also read no coverage or
// alpha from memory and keep the last cycle's memory alpha unshifted.
inline rdp_mode_kind rdp_span_mode_kind() {
    const rdp_other_modes_record& om = rdp_other_modes;
    if (rdp_color_image.format != 0 || om.key_en || om.cvg_times_alpha || om.force_blend ||
        om.color_on_cvg || om.rgb_dither_sel == 2 || rdp_render_path.mem_alpha_shift_0 ||
        rdp_render_path.noise_level == 0)
        return rdp_mode_kind::general;
    const bool opaque = !om.antialias_en && !om.image_read_en && !om.alpha_cvg_select &&
                        !rdp_render_path.mem_alpha_shift_last;
    if (!om.z_compare_en && !om.z_update_en)
        return opaque ? rdp_mode_kind::opaque : rdp_mode_kind::general;
    if (!om.z_compare_en || !om.z_update_en) return rdp_mode_kind::general;
    if (opaque && om.z_mode == 0) return rdp_mode_kind::z_opaque;
    if (om.antialias_en && om.image_read_en && om.z_mode == 0 && om.cvg_dest == 0)
        return rdp_mode_kind::z_antialiased;
    return rdp_mode_kind::general;
}

template <rdp_mode_kind Kind>
inline void rdp_span_fix_modes(rdp_span_call& call) {
    if constexpr (Kind != rdp_mode_kind::general) {
        rdp_pixel_modes& m = call.modes;
        m.key_en = 0;
        m.cvg_times_alpha = 0;
        m.force_blend = 0;
        m.color_on_cvg = 0;
        m.mem_alpha_shift_0 = 0;
        // Without noise every pixel takes its dither values from the matrix table, which holds
        // colour dither 7 (no change) and alpha dither 0 where a dither is off; with both off
        // (noise level 2) the values are those the loop starts with. So one path serves all.
        m.noise_level = 1;
        m.dither_type = 0;
        m.rgb_dither_sel = 0;
        call.fb16.rgba = 1;
        constexpr bool z = Kind != rdp_mode_kind::opaque;
        m.z_compare_en = z;
        m.z_update_en = z;
        if constexpr (Kind == rdp_mode_kind::z_antialiased) {
            m.antialias_en = 1;
            m.z_mode = 0;
            call.fb16.image_read_en = 1;
            call.fb16.cvg_dest = 0;
        } else {
            m.antialias_en = 0;
            m.alpha_cvg_select = 0;
            m.mem_alpha_shift_last = 0;
            call.fb16.image_read_en = 0;
            if constexpr (z) m.z_mode = 0;
        }
    }
}

// A loop's call records: the call's modes with the kind's values fixed, and the texture
// stages' own copy. The record is filled in a copy first, so that the loop's never leaves it.
template <rdp_tex_mode Tex, rdp_mode_kind Kind, bool TwoCycle>
[[gnu::always_inline]] inline void rdp_span_calls(rdp_span_call& call, rdp_span_call& tex_call,
                                                  int32_t tile, int32_t left_major) {
    rdp_span_call setup;
    rdp_stage_call_setup(setup, tile, left_major);
    call = setup;
    rdp_span_fix_modes<Kind>(call);
    if constexpr (Tex != rdp_tex_mode::none) {
        tex_call = call;
        rdp_stage_texture_call_setup(tex_call, 0);
        if constexpr (TwoCycle) rdp_stage_texture_call_setup_2cycle(tex_call);
    }
}

// One pixel of the one-cycle loop. Full: the pixel is fully covered and the line lies inside
// RDRAM; Checked false: the line lies inside RDRAM.
template <rdp_tex_mode Tex, bool Fb16, bool Full, bool Checked = !Full>
[[gnu::always_inline]] inline void rdp_span_pixel_1cycle(rdp_span_call& call,
                                                         rdp_span_call& tex_call,
                                                         rdp_span_line& state) {
    rdp_span_pixel px;
    rdp_stage_coverage_shade<Full>(call, state, false, px);
    rdp_stage_depth<Full>(call, state, px);
    if constexpr (Tex != rdp_tex_mode::none) rdp_stage_texel<Tex>(tex_call, state);
    if (call.modes.noise_level < 2) rdp_stage_noise_dither(call, state);
    px.color_dither = call.color_dither;
    px.alpha_dither = call.alpha_dither;
    rdp_stage_combine_final(call, px);
    rdp_span_read<Fb16, Checked, false>(call, state.pixel_index, &px.memory_coverage);
    if (rdp_stage_depth_test<Checked>(call, state, px) && rdp_stage_alpha_compare(call, px) &&
        rdp_span_drawn(call, px)) {
        const rdp_rgb_out color =
            rdp_stage_color_dither(call, rdp_stage_blend_1cycle(call, px), px.color_dither);
        rdp_span_write<Fb16, Checked>(call, state.pixel_index, color, px);
        if (call.modes.z_update_en) rdp_stage_depth_write<Checked>(call, state, px);
    }
    rdp_stage_step_attributes(call, state);
    rdp_stage_step_depth(call, state);
}

// A fully covered run in a fixed mode kind. Such a pixel never blends in the final blender
// cycle: its coverage (8) and any memory coverage (0..7) overflow, and force_blend is off. So
// that cycle passes on its 1a input, and the stored coverage is 7 (with the clamp of the
// antialiased kind, and in the opaque kinds whose memory coverage is 7 without image reads).
//
// A run always ends before the line's last pixel (that pixel holds the minor edge), and the
// pixel after it sets the memory colour, the depth stage's registers, the pixel colour and the
// blender's shade alpha before anything reads them. So the run leaves out what nothing reads:
// it keeps the stored slope encoding in a local and sets the pixel colour and the blender's
// inputs only where the blender reads them.
enum class rdp_run_color {
    pixel,    // 1a is the pixel colour
    blended,  // two cycles: blender cycle 0's result
    memory,   // the memory colour: read at every pixel
    fixed,    // a colour register that holds over the call
};

struct rdp_run_call {
    rdp_run_color color_source;  // the final blender cycle's 1a
    const rdp_rgba* color;       // the fixed 1a colour
    bool reads_memory;           // two cycles: the memory colour is a blender input
};

inline rdp_run_call rdp_run_call_of(const rdp_span_call& call, bool two_cycle) {
    const rdp_blender_cycle& b0 = call.modes.blend[0];
    const rdp_rgba* c1 = call.modes.blend[two_cycle ? 1 : 0].c1;
    const rdp_rgba* memory = &rdp_memory_color_a;
    rdp_run_call rc;
    rc.color = c1;
    rc.color_source = c1 == &rdp_pixel_color     ? rdp_run_color::pixel
                      : c1 == &rdp_blended_color ? rdp_run_color::blended
                      : c1 == memory             ? rdp_run_color::memory
                                                 : rdp_run_color::fixed;
    rc.reads_memory = rc.color_source == rdp_run_color::memory ||
                      (two_cycle && (b0.c1 == memory || b0.c2 == memory || b0.f1 == &memory->a ||
                                     b0.f2 == &memory->a));
    return rc;
}

// What a run's four-pixel steps read: the final combiner cycle on the quad registers, usable
// when that cycle reads no noise and no combined colour (whose order across pixels the lanes
// cannot follow).
// What holds over a call for its runs in either cycle type: the lane offsets [0, d, 2d, 3d] and
// four-pixel steps of the shade channels and the depth; the four pixels' colour dither (16-bit
// lanes 0-3 and 4-7) and alpha dither by dither row | the first pixel's x & 3; the fixed 1a
// colour.
struct rdp_run_call_lanes {
    __m128i shade_ramp[4], shade_step[4], depth_ramp, depth_step;
    __m128i color_dither16[16], alpha_dither[16];
    rdp_quad_rgba fixed;
    rdp_quad_rgba16 fixed16;
};

struct rdp_run_quads : rdp_run_call_lanes {
    rdp_quad_registers regs;
    rdp_quad_cycle cycle;
    bool usable;
    bool shade_only;  // the cycle's result is the shade (already clamped)
    // The texture coordinates' (s, t, w) lane offsets and four-pixel steps.
    __m128i texcoord_ramp[3], texcoord_step[3];
};

// The cycle passes the shade on unchanged: D alone, reading the shade's channels in order.
inline bool rdp_run_quads_shade_only(const rdp_run_quads& q) {
    const rdp_quad_slot& d = q.cycle.d;
    const uint8_t* shade = reinterpret_cast<const uint8_t*>(&q.regs.shade);
    return q.cycle.d_only && d.red == shade && d.stride == 8 && d.alpha == shade + 24;
}

// The texture coordinates' lane offsets and four-pixel steps of a textured one-cycle call.
inline void rdp_run_quads_texcoord_steps(rdp_run_quads& quads, const rdp_span_call& call) {
    const uint32_t texcoord_steps[3] = {call.dsdx, call.dtdx, call.dwdx};
    for (int i = 0; i < 3; ++i) {
        quads.texcoord_ramp[i] = rdp_quad_ramp(0, texcoord_steps[i]);
        quads.texcoord_step[i] = _mm_set1_epi32(static_cast<int32_t>(4 * texcoord_steps[i]));
    }
}

inline void rdp_run_quads_steps(rdp_run_call_lanes& quads, const rdp_run_call& rc,
                                const rdp_span_call& call) {
    const uint32_t steps[4] = {call.drdx, call.dgdx, call.dbdx, call.dadx};
    for (int c = 0; c < 4; ++c) {
        quads.shade_ramp[c] = rdp_quad_ramp(0, steps[c]);
        quads.shade_step[c] = _mm_set1_epi32(static_cast<int32_t>(4 * steps[c]));
    }
    quads.depth_ramp = rdp_quad_ramp(0, call.dzdx);
    quads.depth_step = _mm_set1_epi32(static_cast<int32_t>(4 * call.dzdx));
    const uint32_t d = static_cast<uint32_t>(call.direction);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t row = i & 12;
        int32_t cd[4], ad[4];
        for (uint32_t p = 0; p < 4; ++p) {
            const rdp_dither_values v = call.modes.dither_matrix[row | ((i + p * d) & 3)];
            cd[p] = static_cast<int32_t>(v.cd);
            ad[p] = static_cast<int32_t>(v.ad);
        }
        const __m128i c = _mm_setr_epi32(cd[0], cd[1], cd[2], cd[3]);
        quads.color_dither16[i] = _mm_packs_epi32(c, c);
        quads.alpha_dither[i] = _mm_setr_epi32(ad[0], ad[1], ad[2], ad[3]);
    }
    quads.fixed = rdp_quad_of_broadcast(*rc.color);
    quads.fixed16 = rdp_quad16_of(quads.fixed);
}

// The colour and Z pixels of a run lie apart: the four-pixel steps read them before writing.
inline bool rdp_run_images_apart(const rdp_span_call& call, uint32_t pixel, int32_t count) {
    const uint32_t last = pixel + static_cast<uint32_t>((count - 1) * call.direction);
    const uint32_t low = call.direction > 0 ? pixel : last;
    const uint32_t high = call.direction > 0 ? last : pixel;
    return call.fb16.base_half + high < call.z_base + low ||
           call.z_base + high < call.fb16.base_half + low;
}

// Depth values z, z + dz, ..., z + (count - 1) dz (16.16, dz signed) that all lie in 0..2^31 - 1
// keep the clamp's bits 18..17 below 2: each pixel's depth is its accumulator >> 13.
inline bool rdp_run_depth_in_range(uint32_t z, uint32_t dz, int32_t count) {
    const int64_t last =
        int64_t{z} + int64_t{static_cast<int32_t>(dz)} * static_cast<int64_t>(count - 1);
    return z < 0x80000000u && last >= 0 && last < 0x80000000ll;
}

// What a run reads over and over, copied out of the call and line records (the RDRAM stores
// could otherwise change them for all the compiler knows), and the values it carries from pixel
// to pixel, written back once at its end.
struct rdp_run_locals {
    rdp_fb16_view fb;
    rdp_depth_modes dm;
    rdp_alpha_modes am;
    uint32_t alpha_compare_en, dither_alpha_en, blend_alpha;
    uint32_t z_base, dz_encoding, dzpix_bit;
    rdp_run_color color_source;
    __m128i fixed_color;
    // The line's dither values by x & 3.
    __m128i color_dither[4];
    uint32_t alpha_dither[4];
    __m128i acc, acc_stwz, step, step_stwz;
    uint32_t depth_acc, dzdx;
    bool depth_in_range;
    uint32_t pixel, x;
    int32_t direction;
    uint32_t seed;
    uint32_t unused_register;  // the depth stage's registers, which a run leaves out
};

[[gnu::always_inline]] inline rdp_run_locals rdp_run_locals_of(const rdp_run_call& rc,
                                                               const rdp_span_call& call,
                                                               const rdp_span_line& state,
                                                               int32_t count) {
    const rdp_pixel_modes& m = call.modes;
    rdp_run_locals r;
    r.fb = call.fb16;
    r.dm = {m.z_compare_en, m.z_mode, m.force_blend, m.antialias_en, 0, 0};
    r.am = rdp_alpha_modes_of(call);
    r.alpha_compare_en = m.alpha_compare_en;
    r.dither_alpha_en = m.dither_alpha_en;
    r.blend_alpha = m.blend_alpha;
    r.z_base = call.z_base;
    r.dz_encoding = call.dz_encoding;
    r.dzpix_bit = call.dzpix_bit;
    r.color_source = rc.color_source;
    r.fixed_color = rdp_rgba_lanes(*rc.color);
    for (uint32_t i = 0; i < 4; ++i) {
        const rdp_dither_values v = m.dither_matrix[state.dither_row | i];
        r.color_dither[i] = _mm_set1_epi32(static_cast<int32_t>(v.cd));
        r.alpha_dither[i] = v.ad;
    }
    r.acc = rdp_span_lanes(state.r);
    r.acc_stwz = rdp_span_lanes(state.s);
    r.step = rdp_span_lanes(call.drdx);
    r.step_stwz = rdp_span_lanes(call.dsdx);
    r.depth_acc = state.z;
    r.dzdx = call.dzdx;
    r.depth_in_range = rdp_run_depth_in_range(r.depth_acc, r.dzdx, count);
    r.pixel = state.pixel_index;
    r.x = static_cast<uint32_t>(state.x);
    r.direction = call.direction;
    r.seed = rdp_noise_seed;
    r.unused_register = 0;
    return r;
}

// After n pixels taken side by side: the texture accumulators moved on n steps at once, the
// depth accumulator from the lanes' next first pixel, and x.
[[gnu::always_inline]] inline void rdp_run_locals_skip(rdp_run_locals& r, uint32_t n,
                                                       __m128i depth_lanes) {
    alignas(16) uint32_t stwz[4], steps[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(stwz), r.acc_stwz);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps), r.step_stwz);
    for (int i = 0; i < 4; ++i) stwz[i] += n * steps[i];
    r.acc_stwz = _mm_load_si128(reinterpret_cast<const __m128i*>(stwz));
    r.depth_acc = static_cast<uint32_t>(_mm_cvtsi128_si32(depth_lanes));
    r.x += n * static_cast<uint32_t>(r.direction);
}

[[gnu::always_inline]] inline rdp_depth_registers rdp_run_depth_registers(rdp_run_locals& r) {
    uint32_t& u = r.unused_register;
    return {u, u, u, u, u};
}

[[gnu::always_inline]] inline void rdp_run_locals_store(const rdp_run_locals& r,
                                                        rdp_span_line& state) {
    _mm_store_si128(reinterpret_cast<__m128i*>(&state.r), r.acc);
    _mm_store_si128(reinterpret_cast<__m128i*>(&state.s), r.acc_stwz);
    state.pixel_index = r.pixel;
    state.x = static_cast<int32_t>(r.x);
    rdp_noise_seed = r.seed;
}

// Pixels n..n + count - 1 of the line, all fully covered, in a fixed mode kind (one cycle).
template <rdp_tex_mode Tex, rdp_mode_kind Kind>
[[gnu::always_inline]] inline void rdp_span_run_1cycle(const rdp_run_call& rc, rdp_run_quads& quads,
                                                       rdp_span_call& call, rdp_span_call& tex_call,
                                                       const rdp_run_sampler& sampler,
                                                       rdp_span_line& state, int32_t count) {
    constexpr bool z = Kind != rdp_mode_kind::opaque;
    const rdp_pixel_modes& m = call.modes;
    const rdp_combiner_cycle& combine = m.combine[1];
    rdp_run_locals r = rdp_run_locals_of(rc, call, state, count);
    // Without the LOD every texel of the run comes from one tile, and no pixel of the run is the
    // line's last: the complete instance's next texel is the next pixel's own.
    const bool one_tile = Tex != rdp_tex_mode::none && !tex_call.tex.lod_used;
    // The line's dither values by x & 3, read where a single pixel needs them.
    const rdp_dither_values* const dither = m.dither_matrix + state.dither_row;
    int32_t k = 0;
    // One pixel, its stages one after another.
    auto one_pixel = [&]() __attribute__((always_inline)) {
        const __m128i shade = rdp_shade_lanes(r.acc, 8, _mm_setzero_si128(), 0, 0);
        rdp_comb_store(rdp_shade_color, shade);
        if constexpr (Tex != rdp_tex_mode::none) {
            if (one_tile) {
                uint32_t stwz[4];
                if constexpr (Tex == rdp_tex_mode::full) {
                    rdp_texel0_color = rdp_texel1_color;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(stwz),
                                     _mm_add_epi32(r.acc_stwz, r.step_stwz));
                    rdp_texel1_color = rdp_run_sample(sampler, stwz[0], stwz[1], stwz[2]);
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(stwz), r.acc_stwz);
                    rdp_texel0_color = rdp_run_sample(sampler, stwz[0], stwz[1], stwz[2]);
                }
            } else {
                _mm_store_si128(reinterpret_cast<__m128i*>(&state.s), r.acc_stwz);
                rdp_stage_texel<Tex>(tex_call, state);
            }
        }
        // A cycle that passes the shade on leaves the combined colour to the line's last pixel
        // (it reads no combined colour itself).
        __m128i clamped = shade;
        if (!quads.shade_only) {
            const __m128i combined = rdp_combine_result(combine);
            rdp_comb_store(rdp_combined_color, combined);
            clamped = rdp_comb_clamp9_lanes(combined);
        }
        bool pass = true;
        const uint32_t depth =
            r.depth_in_range ? r.depth_acc >> 13 : rdp_depth_clamp(r.depth_acc >> 13);
        if constexpr (z) {
            uint32_t w, h, c = 8;
            rdp_depth_read<false>(r.fb.ram, r.z_base + r.pixel, w, h);
            pass = rdp_depth_compare(r.dm, depth, r.dz_encoding, r.dzpix_bit, c, 7, w, h,
                                     rdp_run_depth_registers(r))
                       .pass;
        }
        if (pass && r.alpha_compare_en) {
            uint32_t c = 8;
            const uint32_t alpha = rdp_alpha_stage_clamped(
                r.am, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(clamped, 0xFF))), 0,
                dither[r.x & 3].ad, c);
            pass = rdp_alpha_compare(alpha, r.dither_alpha_en, r.blend_alpha, r.seed);
        }
        if (pass) {
            __m128i out = clamped;
            if (r.color_source == rdp_run_color::memory) {
                rdp_rgba memory;
                uint32_t memory_coverage;
                rdp_fb16_read<false>(r.fb, r.pixel, memory, &memory_coverage);
                out = rdp_rgba_lanes(memory);
            } else if (r.color_source != rdp_run_color::pixel) {
                out = r.fixed_color;
            }
            const __m128i cd = _mm_set1_epi32(static_cast<int32_t>(dither[r.x & 3].cd));
            rdp_fb16_write_stored<false>(r.fb, r.pixel, rdp_dither_lanes(out, cd), 7);
            if constexpr (z)
                rdp_depth_write<false>(r.fb.ram, r.z_base + r.pixel, depth, r.dz_encoding);
        }
        r.acc = _mm_add_epi32(r.acc, r.step);
        r.acc_stwz = _mm_add_epi32(r.acc_stwz, r.step_stwz);
        r.depth_acc += r.dzdx;
        r.pixel += static_cast<uint32_t>(r.direction);
        r.x += static_cast<uint32_t>(r.direction);
    };

    // Four pixels a step, each stage on the four side by side; the rest one at a time. A step's
    // colour and Z halfwords fill one host block each, which starts at an even halfword: an odd
    // start takes one pixel first.
    const uint32_t colour_parity = (r.fb.base_half + rdp_fb_quad_low(r.pixel, r.direction)) & 1;
    if ((Tex == rdp_tex_mode::none || one_tile) && quads.usable && count >= 5 &&
        (!z || (rdp_run_images_apart(call, r.pixel, count) &&
                ((r.z_base + rdp_fb_quad_low(r.pixel, r.direction)) & 1) == colour_parity))) {
        if (colour_parity) {
            one_pixel();
            ++k;
        }
        rdp_quad_registers& q = quads.regs;
        const __m128i* const shade_step = quads.shade_step;
        const __m128i shade_acc_lanes[4] = {
            _mm_shuffle_epi32(r.acc, 0x00), _mm_shuffle_epi32(r.acc, 0x55),
            _mm_shuffle_epi32(r.acc, 0xAA), _mm_shuffle_epi32(r.acc, 0xFF)};
        __m128i shade_acc[4];
        for (int c = 0; c < 4; ++c)
            shade_acc[c] = _mm_add_epi32(shade_acc_lanes[c], quads.shade_ramp[c]);
        __m128i depth_lanes =
            _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(r.depth_acc)), quads.depth_ramp);
        const __m128i depth_step = quads.depth_step;
        const uint32_t dither_index = state.dither_row | (r.x & 3);
        const __m128i dither16 = quads.color_dither16[dither_index];
        const __m128i quad_alpha_dither = quads.alpha_dither[dither_index];
        const uint32_t quad_direction = 4 * static_cast<uint32_t>(r.direction);
        // The texture coordinates of the four pixels (the complete instance's a pixel ahead),
        // and the texel registers as the combiner may read them.
        const __m128i stwz =
            Tex == rdp_tex_mode::full ? _mm_add_epi32(r.acc_stwz, r.step_stwz) : r.acc_stwz;
        const __m128i texcoords_first[3] = {_mm_shuffle_epi32(stwz, 0x00),
                                            _mm_shuffle_epi32(stwz, 0x55),
                                            _mm_shuffle_epi32(stwz, 0xAA)};
        __m128i texcoords[3] = {};
        if constexpr (Tex != rdp_tex_mode::none)
            for (int i = 0; i < 3; ++i)
                texcoords[i] = _mm_add_epi32(texcoords_first[i], quads.texcoord_ramp[i]);
        // Every step sets texel 0 before the combiner reads it; the complete instance's first
        // step shifts in the held texel 1.
        if constexpr (Tex == rdp_tex_mode::full)
            q.texel1 = rdp_quad16_of_broadcast(rdp_texel1_color);
        if constexpr (Tex != rdp_tex_mode::none)
            q.lod_fraction = _mm_set1_epi16(static_cast<int16_t>(rdp_lod_fraction));
        const int32_t quads_first = k;
        // The steps go in chunks: first the texels of a chunk's steps, sampled in a pass of their
        // own, then the steps themselves. Each pass keeps fewer values live than one loop doing
        // both would.
        constexpr int32_t chunk = 16;
        rdp_quad_rgba16 sampled[Tex != rdp_tex_mode::none ? chunk : 1];
        for (int32_t left = (count - k) / 4; left > 0;) {
            const int32_t n = Tex == rdp_tex_mode::none || left < chunk ? left : chunk;
            left -= n;
            if constexpr (Tex != rdp_tex_mode::none) {
                for (int32_t j = 0; j < n; ++j) {
                    rdp_run_sample_quad(sampler, texcoords[0], texcoords[1], texcoords[2],
                                        sampled[j]);
                    for (int i = 0; i < 3; ++i)
                        texcoords[i] = _mm_add_epi32(texcoords[i], quads.texcoord_step[i]);
                }
            }
            for (int32_t j = 0; j < n; ++j, k += 4) {
                if constexpr (Tex == rdp_tex_mode::full) {
                    // Texel 0 is the previous pixel's texel 1: the lanes move up one, the last of
                    // the previous step coming in at lane 0.
                    q.texel0 = rdp_quad16_later(sampled[j], q.texel1);
                    q.texel1 = sampled[j];
                } else if constexpr (Tex != rdp_tex_mode::none) {
                    q.texel0 = sampled[j];
                }
                // The shade's channels lie in 0..255: the cycle's mask and the clamp keep them.
                rdp_quad_rgba16 clamped;
                if (quads.shade_only) {
                    clamped = rdp_quad16_shade(shade_acc);
                } else {
                    q.shade = rdp_quad16_shade(shade_acc);
                    clamped = rdp_quad_combine_clamped(quads.cycle);
                }
                const __m128i depth = r.depth_in_range
                                          ? _mm_srli_epi32(depth_lanes, 13)
                                          : rdp_depth_clamp_lanes(_mm_srli_epi32(depth_lanes, 13));
                __m128i pass = _mm_set1_epi32(-1);
                const __m128i depth_code = z ? rdp_zcompress_code_lanes(depth) : depth;
                if constexpr (z)
                    pass = rdp_depth_pass_full_code_lanes(r.fb.ram, depth_code, r.z_base + r.pixel,
                                                          r.direction);
                if (r.alpha_compare_en) {
                    // The alpha stage of a fully covered pixel: the alpha plus its dither, or 255.
                    __m128i alpha = _mm_add_epi32(
                        _mm_unpackhi_epi16(clamped.ba, _mm_setzero_si128()), quad_alpha_dither);
                    const __m128i high = _mm_cmpeq_epi32(
                        _mm_and_si128(alpha, _mm_set1_epi32(0x100)), _mm_set1_epi32(0x100));
                    alpha = _mm_or_si128(_mm_and_si128(high, _mm_set1_epi32(0xFF)),
                                         _mm_andnot_si128(high, alpha));
                    if (r.am.alpha_cvg_select) alpha = _mm_set1_epi32(0xFF);
                    if (r.dither_alpha_en) {
                        // A fresh threshold for each compared pixel, in drawing order.
                        alignas(16) uint32_t value[4], passed[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(value), alpha);
                        _mm_store_si128(reinterpret_cast<__m128i*>(passed), pass);
                        for (int i = 0; i < 4; ++i)
                            if (passed[i] && !rdp_alpha_compare(value[i], 1, 0, r.seed))
                                passed[i] = 0;
                        pass = _mm_load_si128(reinterpret_cast<const __m128i*>(passed));
                    } else {
                        pass = _mm_andnot_si128(
                            _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int32_t>(r.blend_alpha)),
                                            alpha),
                            pass);
                    }
                }
                const int passed = _mm_movemask_epi8(pass);
                if (passed) {
                    rdp_quad_rgba16 out = clamped;
                    if (r.color_source == rdp_run_color::memory) {
                        rdp_rgba memory[4];
                        for (uint32_t i = 0; i < 4; ++i) {
                            uint32_t memory_coverage;
                            rdp_fb16_read<false>(r.fb,
                                                 r.pixel + i * static_cast<uint32_t>(r.direction),
                                                 memory[i], &memory_coverage);
                        }
                        out = rdp_quad16_of(rdp_quad_of(memory));
                    } else if (r.color_source != rdp_run_color::pixel) {
                        out = quads.fixed16;
                    }
                    const __m128i mask16 = _mm_packs_epi32(pass, pass);
                    const uint32_t mask_bytes = rdp_quad_mask_bytes(mask16, r.direction);
                    rdp_fb_quad_write16(r.fb.ram, r.fb.base_half + r.pixel, r.direction,
                                        rdp_quad16_dither_pack(out, dither16, 7), mask16);
                    rdp_fb_quad_hidden_write_bytes(r.fb.base_half + r.pixel, r.direction,
                                                   0x03030303u, mask_bytes);
                    if constexpr (z)
                        rdp_depth_write_code_quad(r.fb.ram, depth_code, r.z_base + r.pixel,
                                                  r.direction, r.dz_encoding, mask16, mask_bytes);
                }
                for (int c = 0; c < 4; ++c)
                    shade_acc[c] = _mm_add_epi32(shade_acc[c], shade_step[c]);
                depth_lanes = _mm_add_epi32(depth_lanes, depth_step);
                r.pixel += quad_direction;
            }
        }
        // The carried values after the steps: lane 0 of the accumulators, the rest stepped at
        // once.
        const uint32_t stepped = static_cast<uint32_t>(k - quads_first);
        r.acc = _mm_unpacklo_epi64(_mm_unpacklo_epi32(shade_acc[0], shade_acc[1]),
                                   _mm_unpacklo_epi32(shade_acc[2], shade_acc[3]));
        rdp_run_locals_skip(r, stepped, depth_lanes);
        // The next pixel sets the shade and texel 0 before reading them; the complete instance's
        // next texel 0 is the last texel 1.
        if constexpr (Tex == rdp_tex_mode::full)
            rdp_quad16_store_pixel(q.texel1, 3, rdp_texel1_color);
    }

    for (; k < count; ++k) one_pixel();
    rdp_run_locals_store(r, state);
    if (one_tile) state.tex.index += count;
}

// The primitive's scan lines that have pixels: each line's setup and its texture setup, then
// body(state) for its pixels.
template <rdp_tex_mode Tex, typename Body>
[[gnu::always_inline]] inline void rdp_span_lines(rdp_span_call& call, rdp_span_call& tex_call,
                                                  int32_t first_line, int32_t last_line,
                                                  Body&& body) {
    const int32_t last = rdp_span_last_line(last_line);
    for (int32_t line = rdp_span_first_line(first_line); line <= last; ++line) {
        const rdp_span_record& span = rdp_span[line];
        if (!span.valid) continue;
        rdp_span_line state;
        if (!rdp_stage_line_setup(call, span, line, state)) continue;
        if constexpr (Tex != rdp_tex_mode::none)
            rdp_stage_texture_line_setup(tex_call, span, state);
        body(state);
    }
}

// One cycle: each pixel runs every stage before the next starts; the line's fully covered run
// takes the fast pixel. The texture stages work on their own copy of the call record, so that
// the loop's record never leaves it and its fixed modes stay constants.
template <rdp_tex_mode Tex, bool Fb16, rdp_mode_kind Kind>
void rdp_span_loop_1cycle(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    rdp_span_call call, tex_call;
    rdp_span_calls<Tex, Kind, false>(call, tex_call, tile, left_major);
    const rdp_run_call run = rdp_run_call_of(call, false);
    rdp_run_quads quads;
    quads.usable = Fb16 && Kind != rdp_mode_kind::general &&
                   rdp_quad_cycle_of(quads.cycle, call.modes.combine[1], quads.regs);
    quads.shade_only = quads.usable && rdp_run_quads_shade_only(quads);
    if (quads.usable) {
        rdp_run_quads_steps(quads, run, call);
        if constexpr (Tex != rdp_tex_mode::none) rdp_run_quads_texcoord_steps(quads, call);
    }
    // The runs' one tile without the LOD; an untextured instance leaves the texture record unset.
    const rdp_run_sampler sampler =
        Tex != rdp_tex_mode::none ? rdp_run_sampler_of(tex_call.tex) : rdp_run_sampler{};
    rdp_span_lines<Tex>(
        call, tex_call, first_line,
        last_line, [&](rdp_span_line & state) __attribute__((always_inline)) {
            for (int32_t n = 0; n < state.count; ++n) {
                if (n == state.full_first) {
                    if constexpr (Fb16 && Kind != rdp_mode_kind::general) {
                        rdp_span_run_1cycle<Tex, Kind>(run, quads, call, tex_call, sampler, state,
                                                       state.full_end - n);
                        n = state.full_end;
                    } else {
                        for (; n < state.full_end; ++n)
                            rdp_span_pixel_1cycle<Tex, Fb16, true>(call, tex_call, state);
                    }
                    if (n == state.count) break;
                }
                if (state.inside)
                    rdp_span_pixel_1cycle<Tex, Fb16, false, false>(call, tex_call, state);
                else
                    rdp_span_pixel_1cycle<Tex, Fb16, false, true>(call, tex_call, state);
            }
        });
}

// One step of the two-cycle loop: pixel n's second half, then pixel n + 1's first. Full: both
// pixels are fully covered and the line lies inside RDRAM.
template <rdp_tex_mode Tex, bool Fb16, bool Full>
[[gnu::always_inline]] inline void rdp_span_step_2cycle(rdp_span_call& call,
                                                        rdp_span_call& tex_call,
                                                        rdp_span_line& state, int32_t n,
                                                        rdp_span_pixel& cur, rdp_span_pixel& nxt) {
    constexpr bool textured = Tex != rdp_tex_mode::none;
    constexpr bool full = Tex == rdp_tex_mode::full;
    if constexpr (full) {
        rdp_stage_step_texcoords(call, state);
        rdp_lookahead_2cycle(tex_call, state, n);
    }
    rdp_stage_depth<Full>(call, state, cur);
    rdp_stage_texel_handover();
    rdp_stage_combine_final(call, cur);  // also the blender's shade alpha
    rdp_span_read<Fb16, !Full, true>(call, state.pixel_index, &cur.memory_coverage);
    cur.pass = rdp_stage_depth_test<!Full>(call, state, cur) && rdp_span_drawn(call, cur);
    if (cur.pass) rdp_stage_blend_cycle0(call, cur);
    rdp_memory_color_a = rdp_memory_color_b;

    rdp_stage_step_attributes<!full>(call, state);
    rdp_stage_coverage_shade<Full>(call, state, !Full && n == state.count - 1, nxt);
    if constexpr (full)
        rdp_stage_texel_from_lookahead(tex_call);
    else if constexpr (textured)
        rdp_texture_line_read_2cycle<Tex != rdp_tex_mode::one_texel>(tex_call.tex, n + 1);
    rdp_stage_combine_cycle(call, 0, nxt);
    nxt.alpha_dither = cur.alpha_dither;
    rdp_stage_alpha_compare_value(call, nxt);  // with this pixel's alpha dither
    rdp_stage_blender_shade_alpha(cur.alpha_dither);

    if (cur.pass && rdp_stage_alpha_compare(call, nxt)) {
        const rdp_rgb_out color =
            rdp_stage_color_dither(call, rdp_stage_blend_final(call, cur), cur.color_dither);
        rdp_span_write<Fb16, !Full>(call, state.pixel_index, color, cur);
        if (call.modes.z_update_en) rdp_stage_depth_write<!Full>(call, state, cur);
    }
    if (call.modes.noise_level < 2) rdp_stage_noise_dither(call, state);
    nxt.color_dither = call.color_dither;
    nxt.alpha_dither = call.alpha_dither;
    rdp_stage_step_depth(call, state);
}

// What the four-step rounds of a two-cycle run read: combiner cycle 0 on the next pixels'
// registers, cycle 1 on the current pixels' (each pixel's cycle-0 result its combined colour),
// and blender cycle 0, all on lanes. Unusable when cycle 0 reads the combined colour (the pixel
// before's cycle 1), a cycle the noise, or blender cycle 0 the memory or the blended colour.
// The slots point into the record: it stays where it was set up.
struct rdp_run_quads_2cycle : rdp_run_call_lanes {
    rdp_quad_registers first, second;
    rdp_quad_rgba16 combined;
    rdp_quad_cycle cycle0, cycle1;
    rdp_blend_quad_cycle blend;
    // What cycle 1 reads: texel 0 (the first half's texel 1), the LOD fraction and the combined
    // colour.
    bool texel0_1, fraction1, combined1;
    bool usable;
};

// A slot of the cycle reads the record at [record, record + size).
inline bool rdp_quad_cycle_reads(const rdp_quad_cycle& w, const void* record, size_t size) {
    const uintptr_t low = reinterpret_cast<uintptr_t>(record);
    auto in = [low, size](const uint8_t* p) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        return at >= low && at < low + size;
    };
    for (const rdp_quad_slot* s : {&w.a, &w.b, &w.m, &w.d}) {
        if (in(s->alpha)) return true;
        for (uint32_t c = 0; c < 3; ++c)
            if (in(s->red + c * s->stride)) return true;
    }
    return false;
}

inline void rdp_run_quads_2cycle_setup(rdp_run_quads_2cycle& q, const rdp_span_call& call) {
    const rdp_pixel_modes& m = call.modes;
    q.blend = rdp_blend_quad_cycle_of(m.blend[0]);
    q.usable = rdp_quad_cycle_of(q.cycle0, m.combine[0], q.first) &&
               rdp_quad_cycle_of(q.cycle1, m.combine[1], q.second, &q.combined) && q.blend.usable;
    // Cycle 1's slots are not set when cycle 0 is unusable: the record may hold another call's.
    q.texel0_1 = q.fraction1 = q.combined1 = false;
    if (!q.usable) return;
    q.texel0_1 = rdp_quad_cycle_reads(q.cycle1, &q.second.texel0, sizeof q.second.texel0);
    q.fraction1 =
        rdp_quad_cycle_reads(q.cycle1, &q.second.lod_fraction, sizeof q.second.lod_fraction);
    q.combined1 = rdp_quad_cycle_reads(q.cycle1, &q.combined, sizeof q.combined);
}

// Alpha plus its dither on lanes (rdp_alpha_add_dither: a sum with bit 8 set is 255).
[[gnu::always_inline]] inline __m128i rdp_alpha_add_dither_lanes(__m128i alpha, __m128i ad) {
    return _mm_min_epi16(_mm_add_epi32(alpha, ad), _mm_set1_epi32(0xFF));
}

// A round's alpha compare of the values alpha, for the lanes set in pass; returns the lanes that
// pass both. With dither_alpha_en each compared pixel takes a fresh threshold, in drawing order.
[[gnu::always_inline]] inline __m128i rdp_run_quad_alpha_compare(rdp_run_locals& r, __m128i alpha,
                                                                 __m128i pass) {
    if (!r.dither_alpha_en)
        return _mm_andnot_si128(
            _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int32_t>(r.blend_alpha)), alpha), pass);
    alignas(16) uint32_t value[4], passed[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(value), alpha);
    _mm_store_si128(reinterpret_cast<__m128i*>(passed), pass);
    for (int i = 0; i < 4; ++i)
        if (passed[i] && !rdp_alpha_compare(value[i], 1, 0, r.seed)) passed[i] = 0;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(passed));
}

// A round's writes where pass is set: the four pixels' colours (16-bit lanes, 0..255), dithered
// by dither16 (lanes 0-3 and 4-7), with stored coverage 7, and with Z their depths.
template <bool Z>
[[gnu::always_inline]] inline void rdp_run_quad_write(const rdp_run_locals& r,
                                                      const rdp_quad_rgba16& out,
                                                      __m128i dither16, __m128i depth,
                                                      __m128i pass) {
    const __m128i mask16 = _mm_packs_epi32(pass, pass);
    rdp_fb_quad_write16(r.fb.ram, r.fb.base_half + r.pixel, r.direction,
                        rdp_quad16_dither_pack(out, dither16, 7), mask16);
    rdp_fb_quad_hidden_write_bytes(r.fb.base_half + r.pixel, r.direction, 0x03030303u,
                                   rdp_quad_mask_bytes(mask16, r.direction));
    if constexpr (Z)
        rdp_depth_write_lanes(r.fb.ram, depth, r.z_base + r.pixel, r.direction, r.dz_encoding,
                              pass);
}

// Steps n..n + count - 1 of the line in a fixed mode kind (two cycles, not the complete texture
// instance), each of whose pixel and next pixel are fully covered: pixel n's second half, then
// pixel n + 1's first. cur holds the first pixel's first-half results on entry and the last next
// pixel's on return (but its alpha-compare value: a step compares with its next pixel's).
// Blender cycle 0 runs as in every step; the final cycle passes on its 1a input. Four steps a
// round run side by side where the quads are usable. The texture steps are the line's, run
// ahead: step n's next pixel is position n + 1.
template <rdp_tex_mode Tex, rdp_mode_kind Kind>
[[gnu::always_inline]] inline void rdp_span_run_2cycle(const rdp_run_call& rc,
                                                       rdp_run_quads_2cycle& quads,
                                                       rdp_span_call& call, rdp_span_call& tex_call,
                                                       rdp_span_line& state, int32_t n,
                                                       int32_t count, rdp_span_pixel& cur) {
    static_assert(Tex != rdp_tex_mode::full, "the complete instance steps s, t, w apart");
    constexpr bool z = Kind != rdp_mode_kind::opaque;
    constexpr bool textured = Tex != rdp_tex_mode::none;
    constexpr bool two_texels = Tex == rdp_tex_mode::two_texels;
    const rdp_pixel_modes& m = call.modes;
    const rdp_combiner_cycle &combine0 = m.combine[0], &combine1 = m.combine[1];
    const rdp_blender_cycle& blend0 = m.blend[0];
    const bool reads_memory = rc.reads_memory;
    rdp_run_locals r = rdp_run_locals_of(rc, call, state, count);
    __m128i cd = _mm_set1_epi32(static_cast<int32_t>(cur.color_dither));
    uint32_t ad = cur.alpha_dither;
    // Four steps a round: the four next pixels' first halves side by side, then the four current
    // pixels' second halves, whose registers are the first halves' a pixel later (the first
    // carried over from the round before). A round's colour and Z halfwords fill one host block
    // each, which starts at an even halfword: an odd start takes one step first.
    const uint32_t colour_parity = (r.fb.base_half + rdp_fb_quad_low(r.pixel, r.direction)) & 1;
    const bool rounds =
        quads.usable && count >= 5 &&
        (!z || (rdp_run_images_apart(call, r.pixel, count) &&
                ((r.z_base + rdp_fb_quad_low(r.pixel, r.direction)) & 1) == colour_parity));
    int32_t k = 0;
    // One step, its stages one after another.
    auto one_step = [&]() __attribute__((always_inline)) {
        // Pixel p's second half.
        const uint32_t depth =
            r.depth_in_range ? r.depth_acc >> 13 : rdp_depth_clamp(r.depth_acc >> 13);
        rdp_stage_texel_handover();
        const __m128i combined = rdp_combine_result(combine1);
        rdp_comb_store(rdp_combined_color, combined);
        const __m128i clamped = rdp_comb_clamp9_lanes(combined);
        uint32_t c = 8;
        rdp_comb_store(rdp_pixel_color,
                       rdp_lanes_with_alpha(clamped, static_cast<int32_t>(rdp_alpha_stage_clamped(
                                                         r.am,
                                                         static_cast<uint32_t>(_mm_cvtsi128_si32(
                                                             _mm_shuffle_epi32(clamped, 0xFF))),
                                                         0, ad, c))));
        rdp_stage_blender_shade_alpha(ad);
        bool pass = true;
        if constexpr (z) {
            uint32_t w, h;
            c = 8;
            rdp_depth_read<false>(r.fb.ram, r.z_base + r.pixel, w, h);
            pass = rdp_depth_compare(r.dm, depth, r.dz_encoding, r.dzpix_bit, c, 7, w, h,
                                     rdp_run_depth_registers(r))
                       .pass;
        }
        if (pass) rdp_blend_cycle0(blend0);
        // Set B, read before any write of this pixel, goes straight to set A.
        if (reads_memory) {
            uint32_t memory_coverage;
            rdp_fb16_read<false>(r.fb, r.pixel, rdp_memory_color_a, &memory_coverage);
        }

        // Pixel q's first half.
        r.acc = _mm_add_epi32(r.acc, r.step);
        r.acc_stwz = _mm_add_epi32(r.acc_stwz, r.step_stwz);
        r.depth_acc += r.dzdx;
        r.x += static_cast<uint32_t>(r.direction);
        rdp_comb_store(rdp_shade_color, rdp_shade_lanes(r.acc, 8, _mm_setzero_si128(), 0, 0));
        if constexpr (textured) rdp_texture_line_read_2cycle<two_texels>(tex_call.tex, n + k + 1);
        const __m128i combined0 = rdp_combine_result(combine0);
        rdp_comb_store(rdp_combined_color, combined0);

        // Pixel p's final blender cycle and writes, after the alpha compare with q's cycle-0
        // alpha.
        if (pass && (!r.alpha_compare_en ||
                     rdp_alpha_compare(
                         rdp_alpha_compare_value_cycle0(r.am,
                                                        static_cast<uint32_t>(_mm_cvtsi128_si32(
                                                            _mm_shuffle_epi32(combined0, 0xFF))),
                                                        ad, 8),
                         r.dither_alpha_en, r.blend_alpha, r.seed))) {
            __m128i out = r.fixed_color;
            if (r.color_source == rdp_run_color::blended)
                out = rdp_rgba_lanes(rdp_blended_color);
            else if (r.color_source == rdp_run_color::memory)
                out = rdp_rgba_lanes(rdp_memory_color_a);
            else if (r.color_source == rdp_run_color::pixel)
                out = rdp_rgba_lanes(rdp_pixel_color);
            rdp_fb16_write_stored<false>(r.fb, r.pixel, rdp_dither_lanes(out, cd), 7);
            if constexpr (z)
                rdp_depth_write<false>(r.fb.ram, r.z_base + r.pixel, depth, r.dz_encoding);
        }
        cd = r.color_dither[r.x & 3];
        ad = r.alpha_dither[r.x & 3];
        r.pixel += static_cast<uint32_t>(r.direction);
    };

    if (rounds) {
        if (colour_parity) {
            one_step();
            ++k;
        }
        rdp_quad_registers& q0 = quads.first;
        rdp_quad_registers& q1 = quads.second;
        const bool lod_used = textured && tex_call.tex.lod_used;
        // The next pixels' accumulators; the current pixels' shade is theirs a pixel later.
        const __m128i next_acc = _mm_add_epi32(r.acc, r.step);
        const __m128i* const shade_step = quads.shade_step;
        const __m128i first_acc[4] = {
            _mm_shuffle_epi32(r.acc, 0x00), _mm_shuffle_epi32(r.acc, 0x55),
            _mm_shuffle_epi32(r.acc, 0xAA), _mm_shuffle_epi32(r.acc, 0xFF)};
        __m128i shade_acc[4] = {
            _mm_shuffle_epi32(next_acc, 0x00), _mm_shuffle_epi32(next_acc, 0x55),
            _mm_shuffle_epi32(next_acc, 0xAA), _mm_shuffle_epi32(next_acc, 0xFF)};
        for (int c = 0; c < 4; ++c) shade_acc[c] = _mm_add_epi32(shade_acc[c], quads.shade_ramp[c]);
        rdp_quad_rgba16 shade_carry = rdp_quad16_shade(first_acc);
        __m128i depth_lanes =
            _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(r.depth_acc)), quads.depth_ramp);
        const __m128i depth_step = quads.depth_step;
        const uint32_t dir = static_cast<uint32_t>(r.direction);
        // The dithers: colour on 16-bit lanes 0-3 and 4-7, alpha on 32-bit lanes, on 16-bit
        // lanes likewise and for the pixel alphas in lanes 4-7 alone.
        const uint32_t dither_index = state.dither_row | (r.x & 3);
        const __m128i dither16 = quads.color_dither16[dither_index];
        const __m128i quad_alpha_dither = quads.alpha_dither[dither_index];
        const __m128i alpha_dither16 = _mm_packs_epi32(quad_alpha_dither, quad_alpha_dither);
        const __m128i alpha_dither_high = _mm_unpacklo_epi64(_mm_setzero_si128(), alpha_dither16);
        const __m128i k255 = _mm_set1_epi16(0xFF);
        const __m128i alpha_255_high = _mm_unpacklo_epi64(_mm_setzero_si128(), k255);
        const rdp_quad_rgba16 fixed_quad = rdp_quad16_of_broadcast(r.fixed_color);
        // The registers that hold over the run, and the carried ones at their lane 3.
        const rdp_quad_rgba16 next_texel = rdp_quad16_of_broadcast(rdp_next_texel_color);
        q0.texel0 = rdp_quad16_of_broadcast(rdp_texel0_color);
        q0.texel1 = two_texels ? rdp_quad16_of_broadcast(rdp_texel1_color) : next_texel;
        q0.lod_fraction = _mm_set1_epi16(static_cast<int16_t>(rdp_lod_fraction));
        q1.texel1 = next_texel;
        q1.lod_fraction = q0.lod_fraction;
        rdp_quad_rgba16 texel1_carry = rdp_quad16_of_broadcast(rdp_texel1_color);
        __m128i fraction_carry = q0.lod_fraction;
        rdp_quad_rgba16 combined0 = rdp_quad16_of_broadcast(rdp_combined_color);
        rdp_quad_rgba16 pixel{}, memory_quad{};
        __m128i shade_alpha = _mm_setzero_si128();
        rdp_rgba memory[4] = {};
        // The last pixel whose depth passed: blender cycle 0's result and inverse alpha.
        rdp_quad_rgba16 blended_last{};
        __m128i inverse_last = _mm_setzero_si128();
        int blended_lane = -1;
        const int32_t rounds_first = k;
        for (; k + 4 <= count; k += 4) {
            // The next pixels' first halves.
            const rdp_quad_rgba16 shade = rdp_quad16_shade(shade_acc);
            q0.shade = shade;
            if constexpr (textured) {
                rdp_texture_quad_2cycle tq;
                rdp_texture_line_quad_2cycle<two_texels>(n + k + 1, tq);
                q0.texel0 = rdp_quad16_of(tq.texel0);
                if constexpr (two_texels) q0.texel1 = rdp_quad16_of(tq.texel1);
                if (lod_used) q0.lod_fraction = _mm_packs_epi32(tq.fraction, tq.fraction);
            }
            const rdp_quad_rgba16 combined_before = combined0;
            combined0 = rdp_quad_combine(quads.cycle0);

            // The current pixels' second halves.
            q1.shade = rdp_quad16_later(shade, shade_carry);
            shade_carry = shade;
            if (quads.texel0_1) q1.texel0 = rdp_quad16_later(q0.texel1, texel1_carry);
            texel1_carry = q0.texel1;
            if (lod_used) {
                if (quads.fraction1)
                    q1.lod_fraction = rdp_quad16_later(q0.lod_fraction, fraction_carry);
                fraction_carry = q0.lod_fraction;
            }
            if (quads.combined1) quads.combined = rdp_quad16_later(combined0, combined_before);
            // The alphas plus their dither (0..255 + 0..7, so the sum above 255 is what
            // rdp_alpha_add_dither limits).
            pixel = rdp_quad_combine_clamped(quads.cycle1);
            pixel.ba = r.am.alpha_cvg_select
                           ? _mm_or_si128(_mm_move_epi64(pixel.ba), alpha_255_high)
                           : _mm_min_epi16(_mm_add_epi16(pixel.ba, alpha_dither_high), k255);
            shade_alpha = _mm_min_epi16(
                _mm_add_epi16(_mm_unpackhi_epi64(q1.shade.ba, q1.shade.ba), alpha_dither16), k255);
            const __m128i depth = r.depth_in_range
                                      ? _mm_srli_epi32(depth_lanes, 13)
                                      : rdp_depth_clamp_lanes(_mm_srli_epi32(depth_lanes, 13));
            __m128i pass = _mm_set1_epi32(-1);
            if constexpr (z)
                pass = rdp_depth_pass_full_lanes(r.fb.ram, depth, r.z_base + r.pixel, r.direction);
            __m128i inverse;
            const rdp_quad_rgba16 blended =
                rdp_blend_cycle0_quad(quads.blend, pixel, shade_alpha, &inverse);
            const int depth_passed = _mm_movemask_epi8(pass);
            if (depth_passed) {
                blended_last = blended;
                inverse_last = inverse;
                blended_lane = (31 - __builtin_clz(static_cast<uint32_t>(depth_passed))) >> 2;
            }
            if (reads_memory) {
                for (uint32_t i = 0; i < 4; ++i) {
                    uint32_t memory_coverage;
                    rdp_fb16_read<false>(r.fb, r.pixel + i * dir, memory[i], &memory_coverage);
                }
                memory_quad = rdp_quad16_of(rdp_quad_of(memory));
            }
            if (r.alpha_compare_en) {
                // The compare value of a fully covered pixel: the next pixel's cycle-0 alpha
                // plus the dither, or 255.
                const __m128i alpha =
                    r.am.alpha_cvg_select
                        ? _mm_set1_epi32(0xFF)
                        : rdp_alpha_add_dither_lanes(
                              _mm_unpackhi_epi16(rdp_comb_clamp9_lanes16(combined0.ba),
                                                 _mm_setzero_si128()),
                              quad_alpha_dither);
                pass = rdp_run_quad_alpha_compare(r, alpha, pass);
            }
            if (_mm_movemask_epi8(pass))
                rdp_run_quad_write<z>(r,
                                      r.color_source == rdp_run_color::blended  ? blended
                                      : r.color_source == rdp_run_color::memory ? memory_quad
                                                                                : fixed_quad,
                                      dither16, depth, pass);
            for (int c = 0; c < 4; ++c) shade_acc[c] = _mm_add_epi32(shade_acc[c], shade_step[c]);
            depth_lanes = _mm_add_epi32(depth_lanes, depth_step);
            r.pixel += 4 * dir;
        }
        // The carried values after the rounds: the shade's from the next pixel's lane 0, the
        // rest stepped at once.
        const uint32_t stepped = static_cast<uint32_t>(k - rounds_first);
        r.acc = _mm_sub_epi32(_mm_unpacklo_epi64(_mm_unpacklo_epi32(shade_acc[0], shade_acc[1]),
                                                 _mm_unpacklo_epi32(shade_acc[2], shade_acc[3])),
                              r.step);
        rdp_run_locals_skip(r, stepped, depth_lanes);
        // The registers as the last step leaves them.
        rdp_quad16_store_pixel(pixel, 3, rdp_pixel_color);
        rdp_blender_shade_alpha = _mm_extract_epi16(shade_alpha, 3);
        rdp_quad16_store_pixel(combined0, 3, rdp_combined_color);
        rdp_comb_store(rdp_shade_color, rdp_shade_lanes(r.acc, 8, _mm_setzero_si128(), 0, 0));
        if constexpr (textured) {
            rdp_quad16_store_pixel(q0.texel0, 3, rdp_texel0_color);
            rdp_texel1_color = rdp_next_texel_color;
            if constexpr (two_texels) rdp_quad16_store_pixel(q0.texel1, 3, rdp_texel1_color);
            if (lod_used)
                rdp_lod_fraction = static_cast<int16_t>(_mm_extract_epi16(q0.lod_fraction, 3));
        } else {
            rdp_texel0_color = rdp_texel1_color = rdp_next_texel_color;
        }
        if (blended_lane >= 0) {
            const int32_t a = rdp_blended_color.a;
            rdp_quad16_store_pixel(blended_last, blended_lane, rdp_blended_color);
            rdp_blended_color.a = a;
            alignas(16) int16_t v[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(v), inverse_last);
            rdp_inverse_alpha = v[blended_lane];
        }
        if (reads_memory) rdp_memory_color_a = memory[3];
        cd = r.color_dither[r.x & 3];
        ad = r.alpha_dither[r.x & 3];
    }

    for (; k < count; ++k) one_step();
    rdp_run_locals_store(r, state);
    cur.coverage = 8;
    cur.coverage_bit7 = 1;
    cur.x_offset = cur.y_offset = 0;
    cur.color_dither = static_cast<uint32_t>(_mm_cvtsi128_si32(cd));
    cur.alpha_dither = ad;
}

// Two cycles: after a pixel's depth test and first blender cycle the loop steps to the next
// pixel and runs its first combiner cycle, then finishes the current pixel (alpha compare with
// the next pixel's value, second blender cycle, dither, writes). The framebuffer colour the
// first blender cycle sees is one pixel late (set B moves into set A after it). The untextured
// instance still hands the texels over before every second cycle. The complete instance fetches
// the next pixel's texels at the head of the pixel, its s, t and w a step ahead of the colours.
template <rdp_tex_mode Tex, bool Fb16, rdp_mode_kind Kind>
void rdp_span_loop_2cycle(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    constexpr bool textured = Tex != rdp_tex_mode::none;
    constexpr bool run = Fb16 && Kind != rdp_mode_kind::general && Tex != rdp_tex_mode::full;
    rdp_span_call call, tex_call;
    rdp_span_calls<Tex, Kind, true>(call, tex_call, tile, left_major);
    const rdp_run_call run_call = rdp_run_call_of(call, true);
    rdp_run_quads_2cycle quads;
    if constexpr (run) {
        rdp_run_quads_2cycle_setup(quads, call);
        if (quads.usable) rdp_run_quads_steps(quads, run_call, call);
    }
    rdp_span_lines<Tex>(
        call, tex_call, first_line,
        last_line, [&](rdp_span_line & state) __attribute__((always_inline)) {
            // The current pixel and the next position. A step writes every field of the next
            // position it reads, so after a step the two records may trade roles or the next one
            // may be copied over the current one.
            rdp_span_pixel cur{}, nxt{};
            if constexpr (Tex == rdp_tex_mode::full) {
                rdp_stage_texel_2cycle<Tex>(tex_call, state, true);
            } else if constexpr (textured) {
                constexpr bool two_texels = Tex != rdp_tex_mode::one_texel;
                rdp_texture_line_fill_2cycle<two_texels>(tex_call, state.s, state.t, state.w,
                                                         call.dsdx, call.dtdx, call.dwdx,
                                                         state.count);
                rdp_texture_line_read_2cycle<two_texels>(tex_call.tex, 0);
            }
            rdp_stage_coverage_shade(call, state, false, cur);
            if (call.modes.noise_level < 2) rdp_stage_noise_dither(call, state);
            cur.color_dither = call.color_dither;
            cur.alpha_dither = call.alpha_dither;
            rdp_stage_combine_cycle(call, 0, cur);
            rdp_stage_alpha_compare_value(call, cur);
            rdp_stage_blender_shade_alpha(call.alpha_dither);

            // Steps whose pixel and next pixel both lie in the fully covered run take the fast
            // step.
            const int32_t fast_end = state.full_end - 1;
            for (int32_t n = 0; n < state.count; ++n) {
                if (n == state.full_first) {
                    if constexpr (run) {
                        if (n < fast_end) {
                            rdp_span_run_2cycle<Tex, Kind>(run_call, quads, call, tex_call, state,
                                                           n, fast_end - n, cur);
                            n = fast_end;
                        }
                    } else {
                        // Two steps a round, the records trading roles; an odd last one takes the
                        // general step below.
                        for (; n + 1 < fast_end; n += 2) {
                            rdp_span_step_2cycle<Tex, Fb16, true>(call, tex_call, state, n, cur,
                                                                  nxt);
                            rdp_span_step_2cycle<Tex, Fb16, true>(call, tex_call, state, n + 1, nxt,
                                                                  cur);
                        }
                    }
                    // The fast steps end at fast_end, short of the span's end: a pixel is left.
                }
                rdp_span_step_2cycle<Tex, Fb16, false>(call, tex_call, state, n, cur, nxt);
                cur = nxt;
            }
        });
}

// The loop of a cycle type.
template <bool TwoCycle, rdp_tex_mode Tex, bool Fb16, rdp_mode_kind Kind>
inline void rdp_span_loop(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    if constexpr (TwoCycle) {
        rdp_span_loop_2cycle<Tex, Fb16, Kind>(first_line, last_line, tile, left_major);
    } else
        rdp_span_loop_1cycle<Tex, Fb16, Kind>(first_line, last_line, tile, left_major);
}

// The renderer entries: the 16-bit access runs inline when the chosen routines are the 16-bit
// ones (the loop reads set A in one cycle, set B in two), in the fixed mode kind the modes fit.
template <bool TwoCycle, rdp_tex_mode Tex>
void rdp_span_draw(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    const bool read16 =
        TwoCycle ? rdp_fb_read_b_fn == rdp_fb_read16_b : rdp_fb_read_a_fn == rdp_fb_read16_a;
    if (!read16 || rdp_fb_write_fn != rdp_fb_write16) {
        rdp_span_loop<TwoCycle, Tex, false, rdp_mode_kind::general>(first_line, last_line, tile,
                                                                    left_major);
        return;
    }
    switch (rdp_span_mode_kind()) {
        case rdp_mode_kind::opaque:
            rdp_span_loop<TwoCycle, Tex, true, rdp_mode_kind::opaque>(first_line, last_line, tile,
                                                                      left_major);
            break;
        case rdp_mode_kind::z_opaque:
            rdp_span_loop<TwoCycle, Tex, true, rdp_mode_kind::z_opaque>(first_line, last_line, tile,
                                                                        left_major);
            break;
        case rdp_mode_kind::z_antialiased:
            rdp_span_loop<TwoCycle, Tex, true, rdp_mode_kind::z_antialiased>(first_line, last_line,
                                                                             tile, left_major);
            break;
        default:
            rdp_span_loop<TwoCycle, Tex, true, rdp_mode_kind::general>(first_line, last_line, tile,
                                                                       left_major);
            break;
    }
}
