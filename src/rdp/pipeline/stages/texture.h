// The texture unit's part of a pixel: coordinates, LOD and tile, texel fetch and filter.
//
// One cycle: the pixel's own texel goes to TEXEL0; the complete renderer also computes the next
// pixel's texel one pixel ahead into TEXEL1 and hands it to TEXEL0 at the next pixel. The LOD of
// a pixel looks at later pixels of the span, near the span's end at the next line's start.
#pragma once

#include "quad.h"
#include "span_state.h"

// Per renderer call: the modes and the base tile.
inline void rdp_stage_texture_call_setup(rdp_span_call& call, uint32_t cycle) {
    rdp_texture_call& tc = call.tex;
    tc.kind = rdp_texcoord_kind_of(rdp_texcoord_fn);
    tc.lod = rdp_lod_modes_now();
    tc.filter = rdp_filter_modes_now(cycle);
    rdp_texel_samplers_choose(tc.samplers, tc.filter);
    tc.lod_used = rdp_render_path.lod_used;
    tc.base_tile = static_cast<uint32_t>(call.tile) & 7;
    rdp_tile_preps_make(tc.tiles, tc.base_tile, tc.lod_used);
    rdp_texel_samplers_fold_constants(tc.samplers, tc.filter, tc.tiles, tc.base_tile, tc.lod_used);
    tc.tile = tc.base_tile;
    tc.next_tile = tc.base_tile;
    tc.held_fraction = 0;
}

// Per line, after the frame's line setup. Line 1023 has no following record: it counts as a
// line whose next line is not valid.
inline void rdp_stage_texture_line_setup(const rdp_span_call& call, const rdp_span_record& span,
                                         rdp_span_line& state) {
    rdp_texture_line& tl = state.tex;
    tl.index = 0;
    tl.count = state.count - 1;
    const int32_t moved = ((span.major_x - span.unscissored_major_x) * call.direction) & 0xFFF;
    tl.length = tl.count + moved;
    tl.next = nullptr;
    if (state.line + 1 < RDP_SPAN_LINES && rdp_span[state.line + 1].valid)
        tl.next = &rdp_span[state.line + 1];
}

// Where a LOD neighbour's coordinates come from: the accumulators or the next line's start,
// plus k steps.
struct rdp_lod_source {
    bool next_start;
    int32_t k;
};

struct rdp_lod_pairs {
    rdp_lod_source near, far;
};

// The neighbours of the pixel's own LOD (one-cycle, pixel i).
inline rdp_lod_pairs rdp_lod_pairs_own(const rdp_texture_line& tl, int32_t i) {
    const int32_t c = tl.count, len = tl.length;
    if (!tl.next) return {{false, 1}, {false, 2}};
    if (i == c && len > 7) return {{true, 0}, {true, 1}};
    if ((i == c - 1 && len > 7) || (i == c && len == 7)) return {{false, 1}, {false, -1}};
    return {{false, 1}, {false, 2}};
}

// The neighbours of the look-ahead texel's LOD (the complete one-cycle renderer, at pixel i).
inline rdp_lod_pairs rdp_lod_pairs_ahead(const rdp_texture_line& tl, int32_t i) {
    const int32_t c = tl.count, len = tl.length;
    if (!tl.next) return {{false, 2}, {false, 3}};
    if (i == c) {
        if (len > 7) return {{true, 1}, {true, 2}};
        if (len == 7) return {{true, 0}, {true, 1}};
        if (len == 6) return {{false, 2}, {false, 0}};
        return {{false, 2}, {false, 3}};
    }
    if (i == c - 1 && len > 7) return {{true, 0}, {true, 1}};
    if ((i == c - 2 && len > 7) || (i == c - 1 && len == 7)) return {{false, 2}, {false, 0}};
    return {{false, 2}, {false, 3}};
}

// The divided coordinates of a neighbour; "next start + k steps" steps in the drawing direction.
inline void rdp_lod_source_coords(const rdp_span_call& call, const rdp_span_line& state,
                                  rdp_lod_source src, int32_t* s, int32_t* t) {
    const uint32_t k = static_cast<uint32_t>(src.k);
    uint32_t bs = state.s, bt = state.t, bw = state.w;
    if (src.next_start) {
        bs = static_cast<uint32_t>(state.tex.next->s);
        bt = static_cast<uint32_t>(state.tex.next->t);
        bw = static_cast<uint32_t>(state.tex.next->w);
    }
    rdp_texcoord_divide(call.tex.kind, bs + k * call.dsdx, bt + k * call.dtdx, bw + k * call.dwdx,
                        s, t);
}

// The tile of a texel by its LOD neighbours; the fraction goes to *fraction.
inline uint32_t rdp_texel_lod_tile(const rdp_span_call& call, const rdp_span_line& state,
                                   rdp_lod_pairs pairs, int32_t* fraction) {
    int32_t s1, t1, s2, t2;
    rdp_lod_source_coords(call, state, pairs.near, &s1, &t1);
    rdp_lod_source_coords(call, state, pairs.far, &s2, &t2);
    return rdp_lod_select(call.tex.lod, rdp_lod_from_coords(s1, t1, s2, t2), call.tex.base_tile,
                          fraction);
}

// The pixel's own texel into TEXEL0 (and, with lod_used, its fraction into rdp_lod_fraction).
[[gnu::always_inline]] inline void rdp_texel_own(rdp_span_call& call, const rdp_span_line& state,
                                                 int32_t i) {
    rdp_texture_call& tc = call.tex;
    int32_t s, t;
    rdp_texcoord_divide(tc.kind, state.s, state.t, state.w, &s, &t);
    if (tc.lod_used)
        tc.tile =
            rdp_texel_lod_tile(call, state, rdp_lod_pairs_own(state.tex, i), &rdp_lod_fraction);
    rdp_texel0_color = rdp_texel_sample(tc.samplers, tc.tiles, tc.filter, tc.tile,
                                        rdp_texcoord_clamp16(s), rdp_texcoord_clamp16(t));
}

// The next pixel's texel into TEXEL1 (rdp_texel_next): one step on, or the next line's start
// after the last pixel of a long span.
[[gnu::always_inline]] inline void rdp_texel_next(rdp_span_call& call, const rdp_span_line& state,
                                                  int32_t i) {
    rdp_texture_call& tc = call.tex;
    const rdp_texture_line& tl = state.tex;
    int32_t s, t;
    if (i == tl.count && tl.length > 7 && tl.next) {
        rdp_texcoord_divide(tc.kind, static_cast<uint32_t>(tl.next->s),
                            static_cast<uint32_t>(tl.next->t), static_cast<uint32_t>(tl.next->w),
                            &s, &t);
    } else {
        rdp_texcoord_divide(tc.kind, state.s + call.dsdx, state.t + call.dtdx, state.w + call.dwdx,
                            &s, &t);
    }
    if (tc.lod_used)
        tc.next_tile =
            rdp_texel_lod_tile(call, state, rdp_lod_pairs_ahead(tl, i), &tc.held_fraction);
    rdp_texel1_color = rdp_texel_sample(tc.samplers, tc.tiles, tc.filter, tc.next_tile,
                                        rdp_texcoord_clamp16(s), rdp_texcoord_clamp16(t));
}

// The texel(s) of the pixel at the line's current accumulators, into the texel registers.
template <rdp_tex_mode Tex>
[[gnu::always_inline]] inline void rdp_stage_texel(rdp_span_call& call, rdp_span_line& state) {
    const int32_t i = state.tex.index++;
    if constexpr (Tex == rdp_tex_mode::full) {
        if (i == 0) {
            rdp_texel_own(call, state, i);
        } else {
            rdp_texel0_color = rdp_texel1_color;
            if (call.tex.lod_used) rdp_lod_fraction = call.tex.held_fraction;
        }
        rdp_texel_next(call, state, i);
    } else {
        rdp_texel_own(call, state, i);
    }
}

// A fully covered run without the LOD samples one tile throughout: its sampler, record and
// filter modes are copied into the run's locals.
struct rdp_run_sampler {
    rdp_texcoord_kind kind;
    rdp_texel_sampler sampler;
    rdp_tile_prep tile;
    rdp_filter_modes filter;
};

inline rdp_run_sampler rdp_run_sampler_of(const rdp_texture_call& tc) {
    return {tc.kind, tc.samplers.tile[tc.tile], tc.tiles[tc.tile], tc.filter};
}

// The texel at accumulators s, t and w.
[[gnu::always_inline]] inline rdp_rgba rdp_run_sample(const rdp_run_sampler& r, uint32_t s,
                                                      uint32_t t, uint32_t w) {
    int32_t ds, dt;
    rdp_texcoord_divide(r.kind, s, t, w, &ds, &dt);
    return rdp_texel_sample_with(r.sampler, r.tile, r.filter, rdp_texcoord_clamp16(ds),
                                 rdp_texcoord_clamp16(dt));
}

// The texels at four pixels' accumulators (s, t and w a pixel a lane) into out, a pixel a lane.
// The divide runs on the four lanes when each is its usual case, else one lane at a time.
[[gnu::always_inline]] inline void rdp_run_sample_quad(const rdp_run_sampler& r, __m128i s,
                                                       __m128i t, __m128i w, rdp_quad_rgba16& out) {
    __m128i st;
    if (!rdp_texcoord_pair_lanes(r.kind, s, t, w, st)) {
        alignas(16) uint32_t sl[4], tl[4], wl[4];
        alignas(16) int32_t so[4], to[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sl), s);
        _mm_store_si128(reinterpret_cast<__m128i*>(tl), t);
        _mm_store_si128(reinterpret_cast<__m128i*>(wl), w);
        for (int k = 0; k < 4; ++k) {
            rdp_texcoord_divide(r.kind, sl[k], tl[k], wl[k], &so[k], &to[k]);
            so[k] = rdp_texcoord_clamp16(so[k]);
            to[k] = rdp_texcoord_clamp16(to[k]);
        }
        st = _mm_packs_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(so)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(to)));
    }
    rdp_texel_pair_lanes pair;
    if (rdp_texel_sample_pair(r.sampler, r.tile, r.filter, st, pair)) {
        out = {pair.rg, pair.ba};
        return;
    }
    alignas(16) int16_t c[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), st);
    rdp_rgba texels[4];
    for (int k = 0; k < 4; ++k) texels[k] = r.sampler(r.filter, r.tile, c[k], c[k + 4]);
    out = rdp_quad16_of(rdp_quad_of(texels));
}

// Two-cycle hand-over: texel 0 takes texel 1, texel 1 the look-ahead texel.
inline void rdp_stage_texel_handover() {
    rdp_texel0_color = rdp_texel1_color;
    rdp_texel1_color = rdp_next_texel_color;
}
