// The texture unit's part of a two-cycle pixel: the LOD against the pixel one step along the
// line and one line down, the pair of tiles texel 0 and texel 1 come from, texel 1 with
// convert_one, and the look-ahead of the complete renderer that fetches the next pixel's texels
// a pixel early (with its end-of-line rule that looks at the following line's start).
//
// In two cycles TEXEL0 and TEXEL1 change meaning between the cycles: the hand-over before cycle
// 1 moves texel 1 into TEXEL0 and the look-ahead texel into TEXEL1.
#pragma once

#include <emmintrin.h>

#include "texture.h"

// ---------------------------------------------------------------------------------------------
// Level of detail

// The two-cycle LOD from the pixel's own divided pair (near), the pair one x step on and the
// pair one line down: the x side reduced to 15 bits, the y side not, then the larger reduced.
// Below 0x4000 the reductions change nothing, so the flags and the four magnitudes run on SSE2
// lanes, the magnitudes' maximum saturated to 16 bits (a lane of 0x4000 or more stays so); the
// rare larger LOD is reduced in scalar.
[[gnu::always_inline]] inline int32_t rdp_lod_2cycle_from(int32_t near_s, int32_t near_t,
                                                          int32_t x_s, int32_t x_t, int32_t y_s,
                                                          int32_t y_t) {
    const __m128i far = _mm_set_epi32(y_t, y_s, x_t, x_s);
    const __m128i near = _mm_set_epi32(near_t, near_s, near_t, near_s);
    const __m128i flags =
        _mm_and_si128(_mm_or_si128(far, near), _mm_set1_epi32(static_cast<int32_t>(0x60000)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(flags, _mm_setzero_si128())) != 0xFFFF)
        return RDP_LOD_OVERFLOW;
    auto sext17 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 15), 15); };
    __m128i d = _mm_sub_epi32(sext17(far), sext17(near));
    d = _mm_xor_si128(d, _mm_srai_epi32(d, 31));
    __m128i m = _mm_packs_epi32(d, d);
    m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, 0x4E));
    m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
    const uint32_t lod = static_cast<uint32_t>(_mm_cvtsi128_si32(m)) & 0xFFFF;
    if (__builtin_expect(lod < 0x4000, 1)) return static_cast<int32_t>(lod);
    const uint32_t xs = rdp_lod_magnitude(near_s, x_s), xt = rdp_lod_magnitude(near_t, x_t);
    const uint32_t ys = rdp_lod_magnitude(near_s, y_s), yt = rdp_lod_magnitude(near_t, y_t);
    const uint32_t mx = rdp_lod_reduce15(xs > xt ? xs : xt);
    const uint32_t my = ys > yt ? ys : yt;
    return static_cast<int32_t>(rdp_lod_reduce15(mx > my ? mx : my));
}

// rdp_lod_2cycle_from on four lanes (a position a lane), from the pairs' values sign-extended
// from 17 bits; lanes whose pairs overflowed are set in overflow and hold RDP_LOD_OVERFLOW. Below
// 0x4000 the reductions change nothing: the differences saturated to 16 bits give the magnitudes
// on 16-bit lanes (s in 0-3, t in 4-7). A larger one (or a saturated difference) takes the
// 32-bit form.
[[gnu::always_inline]] inline __m128i rdp_lod_2cycle_lanes(__m128i near_s, __m128i near_t,
                                                           __m128i x_s, __m128i x_t, __m128i y_s,
                                                           __m128i y_t, __m128i overflow) {
    const __m128i dxs = _mm_sub_epi32(x_s, near_s), dxt = _mm_sub_epi32(x_t, near_t);
    const __m128i dys = _mm_sub_epi32(y_s, near_s), dyt = _mm_sub_epi32(y_t, near_t);
    auto magnitude16 = [](__m128i d) { return _mm_xor_si128(d, _mm_srai_epi16(d, 15)); };
    __m128i m16 = _mm_max_epi16(magnitude16(_mm_packs_epi32(dxs, dxt)),
                                magnitude16(_mm_packs_epi32(dys, dyt)));
    m16 = _mm_max_epi16(m16, _mm_unpackhi_epi64(m16, m16));
    if (__builtin_expect(
            _mm_movemask_epi8(_mm_cmpgt_epi16(m16, _mm_set1_epi16(0x3FFF))) == 0, 1))
        return _mm_or_si128(_mm_unpacklo_epi16(m16, _mm_setzero_si128()), overflow);
    auto magnitude = [](__m128i d) { return _mm_xor_si128(d, _mm_srai_epi32(d, 31)); };
    // Magnitudes lie within 17 bits: a signed compare orders them.
    auto larger = [](__m128i a, __m128i b) {
        const __m128i a_larger = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(a_larger, a), _mm_andnot_si128(a_larger, b));
    };
    auto reduce15 = [](__m128i m) {
        const __m128i high =
            _mm_cmpeq_epi32(_mm_and_si128(m, _mm_set1_epi32(0x1C000)), _mm_setzero_si128());
        return _mm_or_si128(_mm_and_si128(m, _mm_set1_epi32(0x7FFF)),
                            _mm_andnot_si128(high, _mm_set1_epi32(0x4000)));
    };
    const __m128i mx = reduce15(larger(magnitude(dxs), magnitude(dxt)));
    const __m128i my = larger(magnitude(dys), magnitude(dyt));
    return _mm_or_si128(reduce15(larger(mx, my)), overflow);
}

// rdp_lod_2cycle: the far pairs from the accumulators plus one x step and plus the primitive's
// y steps. The next line's record plays no part. The x pair is kept: it is the next position's
// own pair.
[[gnu::always_inline]] inline int32_t rdp_lod_2cycle(rdp_span_call& call, uint32_t s, uint32_t t,
                                                     uint32_t w, int32_t near_s, int32_t near_t) {
    const rdp_prim_steps_record& st = rdp_prim_steps;
    const uint32_t xs_acc = s + call.dsdx, xt_acc = t + call.dtdx, xw_acc = w + call.dwdx;
    const uint32_t ys_acc = s + static_cast<uint32_t>(st.dsdy);
    const uint32_t yt_acc = t + static_cast<uint32_t>(st.dtdy);
    const uint32_t yw_acc = w + static_cast<uint32_t>(st.dwdy);
    int32_t xs, xt, ys, yt;
    // One test of the kind for both pairs.
    if (__builtin_expect(call.tex.kind == rdp_texcoord_kind::persp, 1)) {
        rdp_texcoord_persp_inline(rdp_acc_high(xs_acc), rdp_acc_high(xt_acc), rdp_acc_high(xw_acc),
                                  &xs, &xt);
        rdp_texcoord_persp_inline(rdp_acc_high(ys_acc), rdp_acc_high(yt_acc), rdp_acc_high(yw_acc),
                                  &ys, &yt);
    } else {
        rdp_texcoord_divide(call.tex.kind, xs_acc, xt_acc, xw_acc, &xs, &xt);
        rdp_texcoord_divide(call.tex.kind, ys_acc, yt_acc, yw_acc, &ys, &yt);
    }
    call.tex.divided_ahead_s = xs;
    call.tex.divided_ahead_t = xt;
    return rdp_lod_2cycle_from(near_s, near_t, xs, xt, ys, yt);
}

// The level a LOD value selects, with the two classes the tile pair reads.
struct rdp_lod_level {
    uint32_t level;
    bool magnified, distant;
};

// rdp_tile_pair_select: the tiles of texel 0 and texel 1 from the base tile and the level.
inline rdp_tile_pair rdp_tile_pair_select(uint32_t detail_tex_en, uint32_t sharpen_tex_en,
                                          uint32_t base, const rdp_lod_level& l) {
    const uint32_t at = (base + l.level) & 7;
    if (!detail_tex_en) {
        if (l.distant || (l.magnified && !sharpen_tex_en)) return {at, at};
        return {at, (at + 1) & 7};
    }
    if (l.magnified) return {at, (at + 1) & 7};
    if (l.distant) return {(at + 1) & 7, (at + 1) & 7};
    return {(at + 1) & 7, (at + 2) & 7};
}

// ---------------------------------------------------------------------------------------------
// Texel 1

// Texel 1 from its tile at (s, t); with convert_one it is made from texel 0 (point and convert
// paths) or weighted by it (filter and palette-point paths).
[[gnu::always_inline]] inline rdp_rgba rdp_texel1_filter(const rdp_texture_call& tc, uint32_t tile,
                                                         int32_t s, int32_t t,
                                                         const rdp_rgba& texel0) {
    if (!tc.convert_one) return rdp_texel_sample(tc.samplers1, tc.tiles, tc.filter1, tile, s, t);
    const rdp_filter_modes& m = tc.filter1;
    const bool point = !m.sample_type && !m.en_tlut;
    if (point && m.bi_lerp) return {texel0.b, texel0.b, texel0.b, texel0.b};
    if (!m.bi_lerp)
        return rdp_texel_convert(rdp_sext9_channel(texel0.r), rdp_sext9_channel(texel0.g),
                                 rdp_sext9_channel(texel0.b));
    return rdp_texel_filter(m, rdp_tile[tile], s, t, &texel0);
}

// ---------------------------------------------------------------------------------------------
// The texture step of one position

// Per renderer call, after the one-cycle setup: texel 1's switch, tile 1 the tile after the
// argument, the next-line tile the argument itself.
inline void rdp_stage_texture_call_setup_2cycle(rdp_span_call& call) {
    rdp_texture_call& tc = call.tex;
    tc.filter1 = rdp_filter_modes_now(1);
    rdp_texel_samplers_choose(tc.samplers1, tc.filter1);
    tc.convert_one = rdp_other_modes.convert_one;
    const rdp_filter_modes& f0 = tc.filter;
    const rdp_filter_modes& f1 = tc.filter1;
    tc.texel1_repeats_texel0 = !tc.convert_one && f0.sample_type == f1.sample_type &&
                               f0.en_tlut == f1.en_tlut && f0.tlut_type == f1.tlut_type &&
                               f0.mid_texel == f1.mid_texel && f0.bi_lerp == f1.bi_lerp;
    tc.tile1 = (tc.base_tile + 1) & 7;
    tc.next_line_tile = tc.base_tile;
    tc.held_texel1 = {};
    // The pair at level 0 for each set of classes; a pixel adds its level.
    for (uint32_t c = 0; c < 4; ++c) {
        const rdp_lod_level l{0, (c & RDP_LOD_MAGNIFIED) != 0, (c & RDP_LOD_DISTANT) != 0};
        const rdp_tile_pair p =
            rdp_tile_pair_select(tc.lod.detail_tex_en, tc.lod.sharpen_tex_en, tc.base_tile, l);
        tc.pair_tile0[c] = static_cast<uint8_t>(p.tile0);
        tc.pair_tile1[c] = static_cast<uint8_t>(p.tile1);
    }
}

// A LOD class's fraction into *fraction and, with tex_lod_en, its tile pair into tile0 and
// tile1.
[[gnu::always_inline]] inline void rdp_texture_lod_tiles_2cycle(const rdp_texture_call& tc,
                                                                const rdp_lod_class& c,
                                                                int32_t* fraction, uint32_t& tile0,
                                                                uint32_t& tile1) {
    *fraction = c.fraction;
    if (tc.lod.tex_lod_en) {
        tile0 = (tc.pair_tile0[c.classes] + c.level) & 7;
        tile1 = (tc.pair_tile1[c.classes] + c.level) & 7;
    }
}

// Texel 0 from tile0 at the clamped (s, t) into *texel0 and, with TwoTexels, texel 1 from tile1
// into *texel1.
template <bool TwoTexels>
[[gnu::always_inline]] inline void rdp_texture_sample_2cycle(const rdp_texture_call& tc,
                                                             uint32_t tile0, uint32_t tile1,
                                                             int32_t cs, int32_t ct,
                                                             rdp_rgba* texel0, rdp_rgba* texel1) {
    *texel0 = rdp_texel_sample(tc.samplers, tc.tiles, tc.filter, tile0, cs, ct);
    if constexpr (TwoTexels) {
        if (tile1 == tile0 && tc.texel1_repeats_texel0)
            *texel1 = *texel0;
        else
            *texel1 = rdp_texel1_filter(tc, tile1, cs, ct, *texel0);
    }
}

// The texture step at accumulators (s, t, w): divide and clamp, with lod_used the two-cycle LOD
// (fraction into *fraction) and with tex_lod_en the tile pair; texel 0 into *texel0 and, with
// TwoTexels, texel 1 into *texel1. The steps of a line run at consecutive positions, so with
// lod_used each takes its own pair from the LOD's x neighbour of its predecessor; the first of a
// line (line_start) divides its own.
template <bool TwoTexels>
[[gnu::always_inline]] inline void rdp_texture_step_2cycle(rdp_span_call& call, uint32_t s,
                                                           uint32_t t, uint32_t w, rdp_rgba* texel0,
                                                           rdp_rgba* texel1, int32_t* fraction,
                                                           bool line_start) {
    rdp_texture_call& tc = call.tex;
    int32_t ds, dt;
    if (tc.lod_used && !line_start) {
        ds = tc.divided_ahead_s;
        dt = tc.divided_ahead_t;
    } else {
        rdp_texcoord_divide(tc.kind, s, t, w, &ds, &dt);
    }
    if (tc.lod_used)
        rdp_texture_lod_tiles_2cycle(
            tc, rdp_lod_classify(tc.lod, rdp_lod_2cycle(call, s, t, w, ds, dt)), fraction, tc.tile,
            tc.tile1);
    rdp_texture_sample_2cycle<TwoTexels>(tc, tc.tile, tc.tile1, rdp_texcoord_clamp16(ds),
                                         rdp_texcoord_clamp16(dt), texel0, texel1);
}

// The texture steps of four consecutive positions of a line, not its first, a position a lane:
// texel 0, texel 1 (with two texels) and, with lod_used, the LOD fraction.
struct rdp_texture_quad_2cycle {
    rdp_quad_rgba texel0, texel1;
    __m128i fraction;
};

// A position's tile pair from its LOD key (level | classes << 8).
[[gnu::always_inline]] inline void rdp_texture_tile_pair_2cycle(const rdp_texture_call& tc,
                                                                uint32_t key, uint32_t& tile0,
                                                                uint32_t& tile1) {
    const uint32_t level = key & 0xFF, classes = key >> 8;
    tile0 = (tc.pair_tile0[classes] + level) & 7;
    tile1 = (tc.pair_tile1[classes] + level) & 7;
}

// The tile pairs of four positions from their keys.
[[gnu::always_inline]] inline void rdp_texture_quad_tiles_2cycle(const rdp_texture_call& tc,
                                                                 __m128i key, uint32_t* tile0,
                                                                 uint32_t* tile1) {
    alignas(16) uint32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), key);
    for (int i = 0; i < 4; ++i) rdp_texture_tile_pair_2cycle(tc, k[i], tile0[i], tile1[i]);
}

// What a line's four-position steps hand on in registers: the pair one step along (in lane 3),
// its values sign-extended from 17 bits, or clamped when the value overflowed, with all ones in
// ahead_overflow when either did; and the LOD key, in every lane, that the call's tile pair was
// taken from (all ones, no key, when not known).
struct rdp_texture_quad_carry_2cycle {
    __m128i ahead_s, ahead_t, ahead_overflow;
    __m128i key;
};

// The carry from the call's state.
inline rdp_texture_quad_carry_2cycle rdp_texture_quad_carry_of(const rdp_texture_call& tc) {
    auto wide = [](int32_t d) {
        if (static_cast<uint32_t>(d) & 0x60000) return rdp_texcoord_clamp16(d);
        return static_cast<int32_t>(static_cast<uint32_t>(d) << 15) >> 15;
    };
    const bool overflow = static_cast<uint32_t>(tc.divided_ahead_s | tc.divided_ahead_t) & 0x60000;
    return {_mm_set1_epi32(wide(tc.divided_ahead_s)), _mm_set1_epi32(wide(tc.divided_ahead_t)),
            _mm_set1_epi32(overflow ? -1 : 0), _mm_set1_epi32(-1)};
}

// The pair one step along back into the call, which the one-position steps read. Without an
// overflow lane 3 holds it sign-extended from 17 bits; with one it came from the call, which
// holds it already.
inline void rdp_texture_quad_carry_keep(rdp_texture_call& tc,
                                        const rdp_texture_quad_carry_2cycle& carry) {
    if (_mm_cvtsi128_si32(_mm_srli_si128(carry.ahead_overflow, 12)) != 0) return;
    const __m128i low17 = _mm_set1_epi32(0x1FFFF);
    tc.divided_ahead_s =
        _mm_cvtsi128_si32(_mm_srli_si128(_mm_and_si128(carry.ahead_s, low17), 12));
    tc.divided_ahead_t =
        _mm_cvtsi128_si32(_mm_srli_si128(_mm_and_si128(carry.ahead_t, low17), 12));
}

// rdp_texture_step_2cycle at the four positions whose accumulators s, t and w hold a position a
// lane: the divides and the LOD on lanes, and the texels of positions whose tiles agree on lanes
// through the RGBA 16 samplers. A lane that is not the divide's usual case sends all four
// through the one-position step.
template <bool TwoTexels>
[[gnu::always_inline]] inline void rdp_texture_quad_step_2cycle(
    rdp_span_call& call, __m128i s, __m128i t, __m128i w, rdp_texture_quad_2cycle& out,
    rdp_texture_quad_carry_2cycle& carry) {
    rdp_texture_call& tc = call.tex;
    __m128i cs, ct;  // the clamped pairs before their saturation to 16 bits
    // With tex_lod_en each position's LOD key (level | classes << 8) picks its tile pair; the
    // call keeps the last position's.
    __m128i tile_key = _mm_setzero_si128();
    bool same_tiles = true, lanes;
    // The pair is worked on in registers: read back from the call just after its store, the
    // tiles would wait for the store to complete.
    uint32_t t0 = tc.tile, t1 = tc.tile1;
    if (tc.lod_used) {
        // Each position's own pair is its predecessor's x neighbour.
        const rdp_prim_steps_record& st = rdp_prim_steps;
        auto plus = [](__m128i v, uint32_t d) {
            return _mm_add_epi32(v, _mm_set1_epi32(static_cast<int32_t>(d)));
        };
        __m128i xm_s, xm_t, ym_s, ym_t;
        lanes = rdp_texcoord_moved_lanes(tc.kind, plus(s, call.dsdx), plus(t, call.dtdx),
                                         plus(w, call.dwdx), xm_s, xm_t) &&
                rdp_texcoord_moved_lanes(tc.kind, plus(s, static_cast<uint32_t>(st.dsdy)),
                                         plus(t, static_cast<uint32_t>(st.dtdy)),
                                         plus(w, static_cast<uint32_t>(st.dwdy)), ym_s, ym_t);
        if (lanes) {
            auto after = [](__m128i ahead, __m128i v) {
                return _mm_or_si128(_mm_slli_si128(v, 4), _mm_srli_si128(ahead, 12));
            };
            const __m128i xs = rdp_texcoord_moved_wide(xm_s);
            const __m128i xt = rdp_texcoord_moved_wide(xm_t);
            cs = after(carry.ahead_s, xs);
            ct = after(carry.ahead_t, xt);
            const rdp_lod_class_lanes c = rdp_lod_classify_lanes(
                tc.lod, rdp_lod_2cycle_lanes(cs, ct, xs, xt, rdp_texcoord_moved_wide(ym_s),
                                             rdp_texcoord_moved_wide(ym_t),
                                             _mm_srli_si128(carry.ahead_overflow, 12)));
            out.fraction = c.fraction;
            carry.ahead_s = xs;
            carry.ahead_t = xt;
            carry.ahead_overflow = _mm_setzero_si128();
            if (tc.lod.tex_lod_en) {
                tile_key = _mm_or_si128(c.level, _mm_slli_epi32(c.classes, 8));
                // Mostly all four keep the key of the step before. Taken as a branch, that case
                // leaves the pair in registers: the samplers need not wait for the LOD.
                if (__builtin_expect(
                        _mm_movemask_epi8(_mm_cmpeq_epi32(tile_key, carry.key)) != 0xFFFF, 0)) {
                    same_tiles = _mm_movemask_epi8(_mm_cmpeq_epi32(
                                     tile_key, _mm_shuffle_epi32(tile_key, 0))) == 0xFFFF;
                    carry.key = _mm_shuffle_epi32(tile_key, 0xFF);
                    rdp_texture_tile_pair_2cycle(
                        tc, static_cast<uint32_t>(_mm_cvtsi128_si32(carry.key)), t0, t1);
                    tc.tile = t0;
                    tc.tile1 = t1;
                }
            }
        }
    } else {
        out.fraction = _mm_setzero_si128();
        __m128i ms, mt;
        lanes = rdp_texcoord_moved_lanes(tc.kind, s, t, w, ms, mt);
        if (lanes) {
            cs = rdp_texcoord_moved_wide(ms);
            ct = rdp_texcoord_moved_wide(mt);
        }
    }
    rdp_rgba texel0[4], texel1[4];
    if (!lanes) {
        rdp_texture_quad_carry_keep(tc, carry);
        alignas(16) uint32_t sl[4], tl[4], wl[4];
        alignas(16) int32_t fraction[4] = {};
        _mm_store_si128(reinterpret_cast<__m128i*>(sl), s);
        _mm_store_si128(reinterpret_cast<__m128i*>(tl), t);
        _mm_store_si128(reinterpret_cast<__m128i*>(wl), w);
        for (int i = 0; i < 4; ++i)
            rdp_texture_step_2cycle<TwoTexels>(call, sl[i], tl[i], wl[i], &texel0[i], &texel1[i],
                                               &fraction[i], false);
        out.texel0 = rdp_quad_of(texel0);
        if constexpr (TwoTexels) out.texel1 = rdp_quad_of(texel1);
        out.fraction = _mm_load_si128(reinterpret_cast<const __m128i*>(fraction));
        carry = rdp_texture_quad_carry_of(tc);  // the one-position steps set the pair
        return;
    }
    // t0 and t1 are every position's when same_tiles.
    const bool texel0_on_lanes =
        same_tiles &&
        rdp_texel_sample_lanes(tc.samplers.tile[t0], tc.tiles[t0], tc.filter, cs, ct, out.texel0.c);
    bool texel1_on_lanes = !TwoTexels;
    if constexpr (TwoTexels) {
        if (texel0_on_lanes && t1 == t0 && tc.texel1_repeats_texel0) {
            out.texel1 = out.texel0;
            texel1_on_lanes = true;
        } else if (same_tiles && !tc.convert_one) {
            texel1_on_lanes = rdp_texel_sample_lanes(tc.samplers1.tile[t1], tc.tiles[t1],
                                                     tc.filter1, cs, ct, out.texel1.c);
        }
    }
    if (!texel0_on_lanes || !texel1_on_lanes) {
        uint32_t tile0[4] = {t0, t0, t0, t0}, tile1[4] = {t1, t1, t1, t1};
        if (!same_tiles) rdp_texture_quad_tiles_2cycle(tc, tile_key, tile0, tile1);
        alignas(16) int32_t sl[4], tl[4];
        const __m128i st = _mm_packs_epi32(cs, ct);
        _mm_store_si128(reinterpret_cast<__m128i*>(sl),
                        _mm_srai_epi32(_mm_unpacklo_epi16(st, st), 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(tl),
                        _mm_srai_epi32(_mm_unpackhi_epi16(st, st), 16));
        for (int i = 0; i < 4; ++i)
            rdp_texture_sample_2cycle<TwoTexels>(tc, tile0[i], tile1[i], sl[i], tl[i], &texel0[i],
                                                 &texel1[i]);
        out.texel0 = rdp_quad_of(texel0);
        if constexpr (TwoTexels) out.texel1 = rdp_quad_of(texel1);
    }
}

// The texture steps of a line's positions 0..count (count the pixels; the step past the last is
// the two-cycle look-ahead), run ahead of the line's pixels four at a time and kept by channel,
// a position an entry, so that a step reads a position's results and a round four consecutive
// ones as lanes. A line has at most 4096 pixels (12-bit x); a last group of three is filled four
// wide, into one spare entry.
struct rdp_texture_line_2cycle {
    static constexpr int32_t CAPACITY = 4096 + 2;
    int32_t texel0[4][CAPACITY], texel1[4][CAPACITY], fraction[CAPACITY];
};
inline rdp_texture_line_2cycle rdp_texture_line_steps;

// Fills rdp_texture_line_steps for a line of count pixels whose position 0 has accumulators s, t
// and w, stepped by ds, dt and dw a position, in drawing order. TwoTexels: texel 1 too. A
// position's own divided pair is its predecessor's x neighbour, so with the LOD in use the line's
// first pair is divided here. A last group of three takes the four-position step, one position
// past the line: its results land in the spare entry and the call's texture state is left a step
// on, which no later step of the line reads (the next line's fill sets its own).
template <bool TwoTexels>
inline void rdp_texture_line_fill_2cycle(rdp_span_call& call, uint32_t s, uint32_t t, uint32_t w,
                                         uint32_t ds, uint32_t dt, uint32_t dw, int32_t count) {
    rdp_texture_line_2cycle& out = rdp_texture_line_steps;
    rdp_texture_call& tc = call.tex;
    if (tc.lod_used)
        rdp_texcoord_divide(tc.kind, s, t, w, &tc.divided_ahead_s, &tc.divided_ahead_t);
    int32_t p = 0;
    if (count >= 2) {
        __m128i sl = rdp_quad_ramp(s, ds), tl = rdp_quad_ramp(t, dt), wl = rdp_quad_ramp(w, dw);
        const __m128i s4 = _mm_set1_epi32(static_cast<int32_t>(4 * ds)),
                      t4 = _mm_set1_epi32(static_cast<int32_t>(4 * dt)),
                      w4 = _mm_set1_epi32(static_cast<int32_t>(4 * dw));
        rdp_texture_quad_carry_2cycle carry = rdp_texture_quad_carry_of(tc);
        for (; p + 2 <= count; p += 4) {
            rdp_texture_quad_2cycle q;
            rdp_texture_quad_step_2cycle<TwoTexels>(call, sl, tl, wl, q, carry);
            for (int c = 0; c < 4; ++c) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&out.texel0[c][p]), q.texel0.c[c]);
                if constexpr (TwoTexels)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out.texel1[c][p]), q.texel1.c[c]);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&out.fraction[p]), q.fraction);
            sl = _mm_add_epi32(sl, s4);
            tl = _mm_add_epi32(tl, t4);
            wl = _mm_add_epi32(wl, w4);
        }
        rdp_texture_quad_carry_keep(tc, carry);
    }
    for (; p <= count; ++p) {
        const uint32_t k = static_cast<uint32_t>(p);
        rdp_rgba texel0, texel1{};
        int32_t fraction = 0;
        rdp_texture_step_2cycle<TwoTexels>(call, s + k * ds, t + k * dt, w + k * dw, &texel0,
                                           &texel1, &fraction, false);
        auto keep = [p](int32_t(&to)[4][rdp_texture_line_2cycle::CAPACITY], const rdp_rgba& c) {
            to[0][p] = c.r;
            to[1][p] = c.g;
            to[2][p] = c.b;
            to[3][p] = c.a;
        };
        keep(out.texel0, texel0);
        if constexpr (TwoTexels) keep(out.texel1, texel1);
        out.fraction[p] = fraction;
    }
}

// Position p's texels and, with the LOD in use, its fraction into the texel registers.
template <bool TwoTexels>
[[gnu::always_inline]] inline void rdp_texture_line_read_2cycle(const rdp_texture_call& tc,
                                                                int32_t p) {
    const rdp_texture_line_2cycle& in = rdp_texture_line_steps;
    rdp_texel0_color = {in.texel0[0][p], in.texel0[1][p], in.texel0[2][p], in.texel0[3][p]};
    if constexpr (TwoTexels)
        rdp_texel1_color = {in.texel1[0][p], in.texel1[1][p], in.texel1[2][p], in.texel1[3][p]};
    if (tc.lod_used) rdp_lod_fraction = in.fraction[p];
}

// Positions p..p + 3 as lanes: texel 0, texel 1 and the fraction.
template <bool TwoTexels>
[[gnu::always_inline]] inline void rdp_texture_line_quad_2cycle(int32_t p,
                                                                rdp_texture_quad_2cycle& q) {
    const rdp_texture_line_2cycle& in = rdp_texture_line_steps;
    for (int c = 0; c < 4; ++c) {
        q.texel0.c[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&in.texel0[c][p]));
        if constexpr (TwoTexels)
            q.texel1.c[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&in.texel1[c][p]));
    }
    q.fraction = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&in.fraction[p]));
}

// The texture step of a pixel into the texel registers (one texel, or two).
template <rdp_tex_mode Tex>
[[gnu::always_inline]] inline void rdp_stage_texel_2cycle(rdp_span_call& call,
                                                          const rdp_span_line& state,
                                                          bool line_start = false) {
    rdp_texture_step_2cycle<Tex != rdp_tex_mode::one_texel>(call, state.s, state.t, state.w,
                                                            &rdp_texel0_color, &rdp_texel1_color,
                                                            &rdp_lod_fraction, line_start);
}

// rdp_lookahead_2cycle, at the head of pixel i with the accumulators already at pixel i + 1:
// the next pixel's texel 0 into rdp_next_texel_color, its texel 1 and fraction held. At the last
// pixel of a line of full length 3 or more whose following line is valid (rule B), texel 0 comes
// from this line's continuation at a tile chosen by the following line's LOD, and the held
// texel 1 is the following line's first texel.
inline void rdp_lookahead_2cycle(rdp_span_call& call, const rdp_span_line& state, int32_t i) {
    rdp_texture_call& tc = call.tex;
    const rdp_texture_line& tl = state.tex;
    if (i != tl.count || !tl.next || tl.length < 3) {
        rdp_texture_step_2cycle<true>(call, state.s, state.t, state.w, &rdp_next_texel_color,
                                      &tc.held_texel1, &tc.held_fraction, false);
        return;
    }
    const rdp_span_record& next = *tl.next;
    const uint32_t ns = static_cast<uint32_t>(next.s), nt = static_cast<uint32_t>(next.t),
                   nw = static_cast<uint32_t>(next.w);
    int32_t s1, t1, ps, pt;
    rdp_texcoord_divide(tc.kind, state.s, state.t, state.w, &s1, &t1);
    rdp_texcoord_divide(tc.kind, ns, nt, nw, &ps, &pt);
    if (tc.lod_used) {
        const rdp_prim_steps_record& st = rdp_prim_steps;
        int32_t qs, qt;
        rdp_texcoord_divide(tc.kind, ns + static_cast<uint32_t>(st.dsdy),
                            nt + static_cast<uint32_t>(st.dtdy),
                            nw + static_cast<uint32_t>(st.dwdy), &qs, &qt);
        const uint32_t tile = rdp_lod_select(tc.lod, rdp_lod_from_coords(ps, pt, qs, qt),
                                             tc.base_tile, &tc.held_fraction);
        if (tc.lod.tex_lod_en) {
            tc.tile = tile;
            int32_t rs, rt, unused;
            rdp_texcoord_divide(tc.kind, ns + call.dsdx, nt + call.dtdx, nw + call.dwdx, &rs, &rt);
            tc.next_line_tile = rdp_lod_select(tc.lod, rdp_lod_2cycle_from(ps, pt, rs, rt, qs, qt),
                                               tc.base_tile, &unused);
        }
    }
    rdp_next_texel_color = tc.samplers.tile[tc.tile](
        tc.filter, tc.tiles[tc.tile], rdp_texcoord_clamp16(s1), rdp_texcoord_clamp16(t1));
    tc.held_texel1 = tc.samplers.tile[tc.next_line_tile](
        tc.filter, tc.tiles[tc.next_line_tile], rdp_texcoord_clamp16(ps), rdp_texcoord_clamp16(pt));
}

// The complete renderer's texel of pixel i + 1: what the look-ahead computed.
inline void rdp_stage_texel_from_lookahead(const rdp_span_call& call) {
    rdp_texel1_color = call.tex.held_texel1;
    rdp_texel0_color = rdp_next_texel_color;
    if (call.tex.lod_used) rdp_lod_fraction = call.tex.held_fraction;
}
