// Texel filtering: point sampling, the three-texel filter inside one triangle of the texel
// square, the mid-texel average of all four, the palette copies, and the YUV conversion by the
// Set Convert factors. The result is four 9-bit channels.
#pragma once

#include <cstdint>

#include "texel_fetch.h"

// The mode bits of one texel request, copied once per renderer call.
struct rdp_filter_modes {
    uint32_t sample_type, en_tlut, tlut_type, mid_texel;
    uint32_t bi_lerp;  // the cycle's bi_lerp bit: 1 filter, 0 convert
};

inline rdp_filter_modes rdp_filter_modes_now(uint32_t cycle) {
    const rdp_other_modes_record& om = rdp_other_modes;
    return {om.sample_type, om.en_tlut, om.tlut_type, om.mid_texel,
            cycle == 0 ? om.bi_lerp_0 : om.bi_lerp_1};
}

// YUV to RGB by K0'-K3' (stored as 2K + 1): U and V as fetched, Y the luma.
inline rdp_rgba rdp_texel_convert(int32_t u, int32_t v, int32_t y) {
    const rdp_convert_record& k = rdp_convert;
    auto mul = [](int32_t a, int32_t b) {
        return static_cast<uint32_t>(a) * static_cast<uint32_t>(b);
    };
    auto term = [](uint32_t sum) { return static_cast<int32_t>(sum + 0x80) >> 8; };
    const uint32_t uy = static_cast<uint32_t>(y);
    return {static_cast<int32_t>((uy + static_cast<uint32_t>(term(mul(k.k0, v)))) & 0x1FF),
            static_cast<int32_t>((uy + static_cast<uint32_t>(term(mul(k.k1, u) + mul(k.k2, v)))) &
                                 0x1FF),
            static_cast<int32_t>((uy + static_cast<uint32_t>(term(mul(k.k3, u)))) & 0x1FF),
            static_cast<int32_t>(uy & 0x1FF)};
}

// One channel of the three-texel filter. half: the triangle of T3; mid: the mid-texel average.
inline int32_t rdp_filter_channel(int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t fs,
                                  int32_t ft, bool half, bool mid) {
    int32_t v;
    if (mid) {
        v = x3 + ((64 * (x0 + x1 + x2 - 3 * x3) + 128) >> 8);
    } else if (!half) {
        v = x0 + (((x1 - x0) * fs + (x2 - x0) * ft + 16) >> 5);
    } else {
        v = x3 + (((x1 - x3) * (32 - ft) + (x2 - x3) * (32 - fs) + 16) >> 5);
    }
    return v & 0x1FF;
}

// The fractions and triangle flags of a request: red and green use the chroma fraction uf and
// flag hc, blue and alpha sf and hy (equal for formats other than YUV).
struct rdp_filter_fractions {
    int32_t uf, sf, tf;
    bool hc, hy;
};

inline rdp_filter_fractions rdp_filter_fractions_of(const rdp_tile_descriptor& tile,
                                                    const rdp_tile_axis& s,
                                                    const rdp_tile_axis& t) {
    rdp_filter_fractions f;
    f.sf = s.frac;
    f.tf = t.frac;
    f.uf = tile.format == 1 ? (((s.c0 & 1) << 4) | (s.frac >> 1)) : s.frac;
    f.hy = ((f.sf + f.tf) & 0x20) != 0;
    f.hc = ((f.uf + f.tf) & 0x20) != 0;
    return f;
}

// The quad as the filter reads it: red and green from the four positions in order, blue and
// alpha of position k from position 3 - k when luma_swap is set; the mid-texel tests of the
// colour (u) and luma (s) fractions.
struct rdp_filter_quad_view {
    const rdp_rgba* q[4];  // the blue and alpha positions
    bool mid_c, mid_y;
};

inline rdp_filter_quad_view rdp_filter_quad_view_of(const rdp_filter_modes& m, const rdp_rgba* p,
                                                    const rdp_filter_fractions& f, bool luma_swap) {
    rdp_filter_quad_view v;
    for (int k = 0; k < 4; ++k) v.q[k] = &p[luma_swap ? 3 - k : k];
    v.mid_c = m.mid_texel && f.uf == 16 && f.tf == 16;
    v.mid_y = m.mid_texel && f.sf == 16 && f.tf == 16;
    return v;
}

// The filter over four positions.
inline rdp_rgba rdp_filter_quad(const rdp_filter_modes& m, const rdp_rgba* p,
                                const rdp_filter_fractions& f, bool luma_swap) {
    const rdp_filter_quad_view v = rdp_filter_quad_view_of(m, p, f, luma_swap);
    const rdp_rgba* const* q = v.q;
    return {rdp_filter_channel(p[0].r, p[1].r, p[2].r, p[3].r, f.uf, f.tf, f.hc, v.mid_c),
            rdp_filter_channel(p[0].g, p[1].g, p[2].g, p[3].g, f.uf, f.tf, f.hc, v.mid_c),
            rdp_filter_channel(q[0]->b, q[1]->b, q[2]->b, q[3]->b, f.sf, f.tf, f.hy, v.mid_y),
            rdp_filter_channel(q[0]->a, q[1]->a, q[2]->a, q[3]->a, f.sf, f.tf, f.hy, v.mid_y)};
}

// Two-cycle texel 1 with convert_one, filter and palette-point paths: texel 0's red and green
// (sign-extended from 9 bits) weigh the two differences in place of the fractions, its blue
// stands for the base texel, with 0x80 added and a shift of 8. Only the low 9 bits count, so
// the logical shift gives what an arithmetic one would.
inline int32_t rdp_filter_channel_weighted(int32_t x0, int32_t x1, int32_t x2, int32_t x3,
                                           int32_t wr, int32_t wg, int32_t base, bool half,
                                           bool mid) {
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    uint32_t sum;
    if (mid)
        sum = u(64 * (x0 - x3)) + u(x2 - x3) * u(wr) + u(x1 - x3) * u(wg);
    else if (!half)
        sum = u(x1 - x0) * u(wr) + u(x2 - x0) * u(wg);
    else
        sum = u(x2 - x3) * u(wr) + u(x1 - x3) * u(wg);
    return static_cast<int32_t>((u(base) + ((sum + 0x80) >> 8)) & 0x1FF);
}

inline int32_t rdp_sext9_channel(int32_t v) {
    const int32_t low = v & 0x1FF;
    return (low & 0x100) ? low - 512 : low;
}

// The filter quad, or with weights (texel 0 of a convert_one texel 1) the weighted form.
inline rdp_rgba rdp_filter_quad_or_weighted(const rdp_filter_modes& m, const rdp_rgba* p,
                                            const rdp_filter_fractions& f, bool luma_swap,
                                            const rdp_rgba* weights) {
    if (!weights) return rdp_filter_quad(m, p, f, luma_swap);
    const int32_t wr = rdp_sext9_channel(weights->r), wg = rdp_sext9_channel(weights->g);
    const int32_t base = rdp_sext9_channel(weights->b);
    const rdp_filter_quad_view v = rdp_filter_quad_view_of(m, p, f, luma_swap);
    const rdp_rgba* const* q = v.q;
    return {
        rdp_filter_channel_weighted(p[0].r, p[1].r, p[2].r, p[3].r, wr, wg, base, f.hc, v.mid_c),
        rdp_filter_channel_weighted(p[0].g, p[1].g, p[2].g, p[3].g, wr, wg, base, f.hc, v.mid_c),
        rdp_filter_channel_weighted(q[0]->b, q[1]->b, q[2]->b, q[3]->b, wr, wg, base, f.hy,
                                    v.mid_y),
        rdp_filter_channel_weighted(q[0]->a, q[1]->a, q[2]->a, q[3]->a, wr, wg, base, f.hy,
                                    v.mid_y)};
}

// The texel colour for a texture coordinate (clamped s, t) of a tile. weights: see
// rdp_filter_quad_or_weighted (the point and convert paths never take them).
inline rdp_rgba rdp_texel_filter(const rdp_filter_modes& m, const rdp_tile_descriptor& tile,
                                 int32_t s, int32_t t, const rdp_rgba* weights = nullptr) {
    const rdp_tile_axis sa = rdp_tile_coord(rdp_tile_s_fields(tile), s);
    const rdp_tile_axis ta = rdp_tile_coord(rdp_tile_t_fields(tile), t);

    if (!m.sample_type && !m.en_tlut) {  // point
        rdp_rgba c = rdp_fetch_texel(tile, sa.c0, ta.c0 & 0xFF);
        if (!m.bi_lerp) return rdp_texel_convert(c.r, c.g, c.b);
        c.r &= 0x1FF;
        c.g &= 0x1FF;
        return c;
    }

    const rdp_filter_fractions f = rdp_filter_fractions_of(tile, sa, ta);
    const bool swap_yuv = tile.format == 1 && tile.size < 2 && f.hy != f.hc;
    const bool swap_tlut = f.hy != f.hc;
    const uint32_t copy_xor = f.hc ? 2 : 0;

    if (!m.bi_lerp) {  // convert: T0 and T3 only
        rdp_rgba t0, t3;
        bool swap;
        if (!m.sample_type) {
            const uint32_t p = rdp_tlut_index(tile, rdp_tmem_row_of(tile, ta.c0), sa.c0);
            t0 = rdp_tlut_entry(m.tlut_type, p, 0 ^ copy_xor);
            t3 = rdp_tlut_entry(m.tlut_type, p, 3 ^ copy_xor);
            swap = swap_tlut;
        } else {
            int32_t r0, r1;
            rdp_quad_rows(ta, &r0, &r1);
            const int32_t right = rdp_quad_right_column(tile, sa);
            if (m.en_tlut) {
                t0 = rdp_tlut_entry(m.tlut_type,
                                    rdp_tlut_index(tile, rdp_tmem_row_of(tile, r0), sa.c0),
                                    0 ^ copy_xor);
                t3 = rdp_tlut_entry(m.tlut_type,
                                    rdp_tlut_index(tile, rdp_tmem_row_of(tile, r1), right),
                                    3 ^ copy_xor);
                swap = swap_tlut;
            } else {
                const int32_t right_luma =
                    (tile.format == 1 && tile.size >= 2) ? sa.c0 + sa.d : right;
                t0 = rdp_texel_at(tile, rdp_tmem_row_of(tile, r0), sa.c0, sa.c0);
                t3 = rdp_texel_at(tile, rdp_tmem_row_of(tile, r1), right, right_luma);
                swap = swap_yuv;
            }
        }
        const rdp_rgba& chroma = f.hc ? t3 : t0;
        const rdp_rgba& luma = (f.hy != swap) ? t3 : t0;
        return rdp_texel_convert(chroma.r, chroma.g, luma.b);
    }

    rdp_rgba p[4];
    if (!m.sample_type) {  // palette point: T0's entry four times, T0's row the whole c0
        const uint32_t index = rdp_tlut_index(tile, rdp_tmem_row_of(tile, ta.c0), sa.c0);
        for (uint32_t k = 0; k < 4; ++k) p[k] = rdp_tlut_entry(m.tlut_type, index, k ^ copy_xor);
        return rdp_filter_quad_or_weighted(m, p, f, swap_tlut, weights);
    }
    int32_t r0, r1;
    rdp_quad_rows(ta, &r0, &r1);
    if (m.en_tlut) {
        const rdp_tmem_row row0 = rdp_tmem_row_of(tile, r0), row1 = rdp_tmem_row_of(tile, r1);
        const int32_t right = rdp_quad_right_column(tile, sa);
        p[0] = rdp_tlut_entry(m.tlut_type, rdp_tlut_index(tile, row0, sa.c0), 0 ^ copy_xor);
        p[1] = rdp_tlut_entry(m.tlut_type, rdp_tlut_index(tile, row0, right), 1 ^ copy_xor);
        p[2] = rdp_tlut_entry(m.tlut_type, rdp_tlut_index(tile, row1, sa.c0), 2 ^ copy_xor);
        p[3] = rdp_tlut_entry(m.tlut_type, rdp_tlut_index(tile, row1, right), 3 ^ copy_xor);
        return rdp_filter_quad_or_weighted(m, p, f, swap_tlut, weights);
    }
    const rdp_texel_quad q = rdp_fetch_quad(tile, sa, r0, r1);
    return rdp_filter_quad_or_weighted(m, q.t, f, swap_yuv, weights);
}
