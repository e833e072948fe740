// Reference two-cycle renderer (see reference_2cycle.h). The pixel after the current one is
// started before the current one is finished: its coverage, shade and first combiner cycle run
// between the current pixel's first and second blender cycles.
//
// Texels: the divide, the fetch and the filter (with convert_one for texel 1) are the reference
// texture unit's; the LOD, the levels, the tile pair, which texel is fetched where and when, and
// the end-of-line rule are this file's own.
#include "rdp/reference_2cycle.h"

#include <algorithm>

#include "../../src/rdp/rdp_state.h"
#include "rdp/reference_stages.h"
#include "rdp/reference_texture.h"

namespace {

// The alpha-compare value of a two-cycle position from its cycle-0 alpha.
uint32_t compare_value(uint32_t c, uint32_t ad) {
    const rdp_other_modes_record& om = rdp_other_modes;
    // Cycle-0 combined alpha clamped to 0..255, with 255 raised to 256 so that full alpha scales
    // coverage by exactly 1 below.
    uint32_t a0 = reference_clamp9(rdp_combined_color.a);
    if (a0 == 255) a0 = 256;
    // Without alpha_cvg_select the compare value is the dithered alpha itself.
    if (!om.alpha_cvg_select) return reference_add_dither(a0, ad);
    // Coverage c 4 with a0 128 gives (512 + 4) / 8 = 64; c 8 alone gives 256, capped to 255.
    const uint32_t v = om.cvg_times_alpha ? (c * a0 + 4) / 8 : c * 32;
    return v > 255 ? 255 : v;
}

// ---------------------------------------------------------------------------------------------
// Texture

enum class TexturePath { full, two_texels, one_texel, none };

// Which texels the combiner reads, from the selectors.
TexturePath texture_path(bool* lod_used) {
    const rdp_combine_record& c = rdp_combine;
    const uint32_t a[2] = {c.comb_a_rgb_0, c.comb_a_rgb_1}, b[2] = {c.comb_b_rgb_0, c.comb_b_rgb_1};
    const uint32_t m[2] = {c.comb_m_rgb_0, c.comb_m_rgb_1}, d[2] = {c.comb_d_rgb_0, c.comb_d_rgb_1};
    const uint32_t aa[2] = {c.comb_a_alpha_0, c.comb_a_alpha_1},
                   ba[2] = {c.comb_b_alpha_0, c.comb_b_alpha_1};
    const uint32_t ma[2] = {c.comb_m_alpha_0, c.comb_m_alpha_1},
                   da[2] = {c.comb_d_alpha_0, c.comb_d_alpha_1};
    bool t0[2], t1[2], lod[2], alpha_texel[2];
    for (int k = 0; k < 2; ++k) {
        // RGB terms A, B, D select texels with 1 and 2 (A and B only below 8 mean the same).
        auto rgb_reads = [&](uint32_t sel) {
            // True when any RGB term picks sel; M also picks it through sel + 7.
            return (a[k] == sel) || (b[k] == sel) || (d[k] == sel) || (m[k] == sel) ||
                   (m[k] == sel + 7);
        };
        alpha_texel[k] = aa[k] == 1 || aa[k] == 2 || ba[k] == 1 || ba[k] == 2 || da[k] == 1 ||
                         da[k] == 2 || ma[k] == 1 || ma[k] == 2;
        t0[k] = rgb_reads(1) || aa[k] == 1 || ba[k] == 1 || da[k] == 1 || ma[k] == 1;
        t1[k] = rgb_reads(2) || aa[k] == 2 || ba[k] == 2 || da[k] == 2 || ma[k] == 2;
        // lod marks the selectors treated as reading the LOD fraction: RGB M 13 or alpha M 0.
        lod[k] = m[k] == 13 || ma[k] == 0;
    }
    *lod_used = rdp_other_modes.tex_lod_en || lod[0] || lod[1];
    // First match wins. full, which enables the look-ahead, needs cycle 1 reading texel 1 or an
    // alpha compare whose cycle-0 alpha reads a texel or alpha M 0; two_texels needs cycle 1
    // reading texel 0 or cycle 0 reading texel 1; one_texel covers texel 0 in cycle 0 or any LOD
    // read.
    if (t1[1] || (rdp_other_modes.alpha_compare_en && (alpha_texel[0] || ma[0] == 0)))
        return TexturePath::full;
    if (t0[1] || t1[0]) return TexturePath::two_texels;
    if (t0[0] || lod[0] || lod[1]) return TexturePath::one_texel;
    return TexturePath::none;
}

int32_t sext17(int32_t v) {
    // Sign-extends bits 0..16: 0x10000 becomes -65536, 0x0FFFF stays 65535.
    const int32_t low = v & 0x1FFFF;
    return (low & 0x10000) ? low - 0x20000 : low;
}
// |far - near| of two divided values; a negative difference counts one less.
int64_t magnitude(int32_t near, int32_t far) {
    const int64_t diff = static_cast<int64_t>(sext17(far)) - sext17(near);
    // near 5, far 2 gives diff -3 and magnitude 2; far 8 gives 3.
    return diff < 0 ? -diff - 1 : diff;
}
int64_t reduce15(int64_t m) {
    // Values from 0x4000 up keep bit 14 and the low 14 bits, so results stay below 0x8000: 0x9000
    // becomes 0x5000.
    return m >= 0x4000 ? (0x4000 | (m & 0x3FFF)) : m;
}

struct Divided {
    int32_t s, t;
};
Divided divide(uint32_t s, uint32_t t, uint32_t w) {
    int32_t st[2];
    reference_divide(s, t, w, st);
    return {st[0], st[1]};
}
bool overflowed(Divided d) {
    // Bits 17 or 18 of either divided coordinate mark an overflow.
    return ((d.s | d.t) & 0x60000) != 0;
}

// LOD from a near pair and the pair one step along (x) and, when given, one line down (y);
// -1 when saturated by overflow.
int64_t lod_of(Divided near, Divided x, const Divided* y) {
    // Any overflowed pair saturates the LOD to -1, which level_of maps to the most distant level.
    if (overflowed(near) || overflowed(x) || (y && overflowed(*y))) return -1;
    int64_t mx = std::max(magnitude(near.s, x.s), magnitude(near.t, x.t));
    if (!y) return reduce15(mx);
    // With a y pair the x magnitude is reduced before the comparison and the larger one is reduced
    // again.
    mx = reduce15(mx);
    const int64_t my = std::max(magnitude(near.s, y->s), magnitude(near.t, y->t));
    return reduce15(std::max(mx, my));
}

struct Level {
    uint32_t level, fraction;
    bool magnified, distant;
};
Level level_of(int64_t lod) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const uint32_t min = static_cast<uint32_t>(rdp_prim_color.lod_min);
    const uint32_t max = static_cast<uint32_t>(rdp_prim_steps.max_lod);
    const bool detail_or_sharpen = om.detail_tex_en || om.sharpen_tex_en;
    // Saturated or too-large LODs use level max_lod with fraction 0xFF.
    if (lod < 0 || lod >= 0x4000) return {max, 0xFF, false, true};
    // Magnified: level 0, fraction 0xFF only when max_lod is 0; with detail or sharpen it is
    // max(lod, min) * 8, plus bit 8 for sharpen, e.g. lod 20, min 10, sharpen gives 0x1A0.
    if (lod < min || lod < 32) {
        uint32_t fraction = max == 0 ? 0xFF : 0;
        if (detail_or_sharpen)
            fraction = static_cast<uint32_t>(std::max<int64_t>(lod, min)) * 8 |
                       (om.sharpen_tex_en ? 0x100 : 0);
        return {0, fraction, true, max == 0};
    }
    // The highest set bit of bits 12..5 of the LOD (0 when none above bit 5 is set).
    const uint32_t v = (static_cast<uint32_t>(lod) >> 5) & 0xFF;
    uint32_t l2 = 0;
    while ((v >> (l2 + 1)) != 0) ++l2;
    const bool distant = max == 0 || lod >= 0x2000 || l2 >= max;
    // lod 0x140 with l2 3: 2560 >> 3 = 320, kept to 0x40.
    const uint32_t fraction =
        (distant && !detail_or_sharpen) ? 0xFF : ((static_cast<uint32_t>(lod) * 8) >> l2) & 0xFF;
    // A distant level is capped at max_lod.
    return {distant ? max : l2, fraction, false, distant};
}

// The texture state of one renderer call.
struct Texture {
    // path and lod_used are fixed per call; tile0 and tile1 follow the LOD when tex_lod_en is set,
    // next_line_tile and the held values carry look-ahead results to the next position, and the
    // steps already carry the direction d.
    TexturePath path;
    bool lod_used;
    uint32_t base, tile0, tile1, next_line_tile;
    rdp_rgba held_texel1;
    int32_t held_fraction;
    int64_t step_s, step_t, step_w;
};

// A texel of the cycle's bi_lerp switch; texel 1 with convert_one passes texel 0 as weights.
rdp_rgba fetch(uint32_t tile, int cycle, Divided at, const rdp_rgba* convert_from) {
    // Cycle 0 uses bi_lerp_0, cycle 1 bi_lerp_1; coordinates are clamped to 16 bits first.
    const bool bi_lerp = (cycle == 0 ? rdp_other_modes.bi_lerp_0 : rdp_other_modes.bi_lerp_1) != 0;
    return reference_texel_filter(rdp_tile[tile], reference_clamp16(at.s), reference_clamp16(at.t),
                                  bi_lerp, convert_from);
}

// The texture step at accumulators (s, t, w): texel 0, and texel 1 unless one-texel.
void texture_step(Texture& tx, uint32_t s, uint32_t t, uint32_t w, rdp_rgba& texel0,
                  rdp_rgba& texel1, int32_t& fraction) {
    const Divided own = divide(s, t, w);
    // The LOD needs the divided pair one x step along and one y step down (dsdy, dtdy, dwdy)
    // besides this position's own.
    if (tx.lod_used) {
        const Divided x = divide(reference_wrap32(s + tx.step_s), reference_wrap32(t + tx.step_t),
                                 reference_wrap32(w + tx.step_w));
        const Divided y = divide(reference_wrap32(static_cast<int64_t>(s) + rdp_prim_steps.dsdy),
                                 reference_wrap32(static_cast<int64_t>(t) + rdp_prim_steps.dtdy),
                                 reference_wrap32(static_cast<int64_t>(w) + rdp_prim_steps.dwdy));
        const Level l = level_of(lod_of(own, x, &y));
        fraction = static_cast<int32_t>(l.fraction);
        // Tiles count from base plus the level, modulo 8: base 2, level 3, no detail, not distant
        // gives tiles 5 and 6. Detail shifts to the next pair unless magnified; a distant or
        // plainly magnified level reads one tile twice.
        if (rdp_other_modes.tex_lod_en) {
            const uint32_t at = (tx.base + l.level) & 7;
            if (!rdp_other_modes.detail_tex_en) {
                tx.tile0 = at;
                tx.tile1 = (l.distant || (l.magnified && !rdp_other_modes.sharpen_tex_en))
                               ? at
                               : (at + 1) & 7;
            } else if (l.magnified) {
                tx.tile0 = at;
                tx.tile1 = (at + 1) & 7;
            } else {
                tx.tile0 = (at + 1) & 7;
                tx.tile1 = l.distant ? tx.tile0 : (at + 2) & 7;
            }
        }
    }
    // Texel 0 is always fetched; with convert_one texel 1 gets texel 0 as its weights.
    texel0 = fetch(tx.tile0, 0, own, nullptr);
    if (tx.path != TexturePath::one_texel)
        texel1 = fetch(tx.tile1, 1, own, rdp_other_modes.convert_one ? &texel0 : nullptr);
}

// The complete renderer's look-ahead at pixel i, accumulators at pixel i + 1.
void lookahead(Texture& tx, uint32_t s, uint32_t t, uint32_t w, int32_t i, int32_t count,
               int32_t full_length, int32_t line) {
    const bool next_valid = line < 1023 && rdp_span[line + 1].valid;
    // Only the last pixel of a line with a valid next line and at least three pixels from the
    // unscissored edge takes the end-of-line path; all others take a plain texture step one pixel
    // ahead.
    if (i != count || !next_valid || full_length < 3) {
        texture_step(tx, s, t, w, rdp_next_texel_color, tx.held_texel1, tx.held_fraction);
        return;
    }
    // At the line's end the held texel 1 comes from the next line's start, p, with q one y step
    // below it.
    const rdp_span_record& next = rdp_span[line + 1];
    const Divided here = divide(s, t, w);
    const Divided p = divide(static_cast<uint32_t>(next.s), static_cast<uint32_t>(next.t),
                             static_cast<uint32_t>(next.w));
    if (tx.lod_used) {
        const Divided q =
            divide(reference_wrap32(static_cast<int64_t>(next.s) + rdp_prim_steps.dsdy),
                   reference_wrap32(static_cast<int64_t>(next.t) + rdp_prim_steps.dtdy),
                   reference_wrap32(static_cast<int64_t>(next.w) + rdp_prim_steps.dwdy));
        // The fraction here uses only p and q; the tile for the next line uses the full LOD with
        // p's x neighbour.
        const Level l = level_of(lod_of(p, q, nullptr));
        tx.held_fraction = static_cast<int32_t>(l.fraction);
        if (rdp_other_modes.tex_lod_en) {
            const uint32_t plus = rdp_other_modes.detail_tex_en && !l.magnified ? 1 : 0;
            // tile0 is replaced from the next line's LOD before texel 0 of this position is
            // fetched with it.
            tx.tile0 = (tx.base + l.level + plus) & 7;
            const Divided r =
                divide(reference_wrap32(next.s + tx.step_s), reference_wrap32(next.t + tx.step_t),
                       reference_wrap32(next.w + tx.step_w));
            const Level lr = level_of(lod_of(p, r, &q));
            tx.next_line_tile =
                (tx.base + lr.level + (rdp_other_modes.detail_tex_en && !lr.magnified ? 1 : 0)) & 7;
        }
    }
    rdp_next_texel_color = fetch(tx.tile0, 0, here, nullptr);
    // The next line's first texel is fetched as a cycle-0 texel from next_line_tile, without
    // convert_one; next_line_tile keeps its value between lines.
    tx.held_texel1 = fetch(tx.next_line_tile, 0, p, nullptr);
}

}  // namespace

void reference_draw_2cycle(int32_t first_line, int32_t last_line, int32_t tile,
                           int32_t left_major) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const bool lm = left_major != 0;
    const int32_t d = lm ? 1 : -1;

    const reference_modes m = reference_modes_of_call(true);
    const reference_steps steps = reference_steps_of_call(d);
    const uint32_t z_base = rdp_mask_image.address >> 1;
    const uint32_t width = rdp_color_image.width;
    // Dither values persist across lines within one call.
    uint32_t cd = 7, ad = 0;

    Texture tx{};
    tx.path = texture_path(&tx.lod_used);
    tx.base = static_cast<uint32_t>(tile) & 7;
    tx.tile0 = tx.next_line_tile = tx.base;
    // Until the LOD changes them, the tile pair is base and base + 1.
    tx.tile1 = (tx.base + 1) & 7;
    tx.step_s = static_cast<int64_t>(rdp_prim_steps.dsdx) * d;
    tx.step_t = static_cast<int64_t>(rdp_prim_steps.dtdx) * d;
    tx.step_w = static_cast<int64_t>(rdp_prim_steps.dwdx) * d;
    const bool textured = tx.path != TexturePath::none;
    const bool full = tx.path == TexturePath::full;

    for (int32_t line = first_line < 0 ? 0 : first_line; line <= last_line && line < 1024; ++line) {
        const rdp_span_record& sp = rdp_span[line];
        if (!sp.valid) continue;
        const int32_t n = (sp.minor_x - sp.major_x) * d + 1;
        if (n < 1) continue;
        // Pixels skipped by the scissor, as in the one-cycle order, used to advance every
        // accumulator.
        const int64_t moved = ((sp.major_x - sp.unscissored_major_x) * d) & 0xFFF;
        reference_accumulators acc = reference_line_start(sp, steps, moved);
        uint32_t acc_s = reference_wrap32(sp.s + moved * tx.step_s);
        uint32_t acc_t = reference_wrap32(sp.t + moved * tx.step_t);
        uint32_t acc_w = reference_wrap32(sp.w + moved * tx.step_w);
        // full_length counts from the unscissored edge; lookahead needs at least 3 to cross into
        // the next line.
        const int32_t full_length = n - 1 + static_cast<int32_t>(moved);
        const uint32_t y = static_cast<uint32_t>(line) >> (rdp_scissor.field ? 1 : 0);
        uint32_t pixel_index =
            static_cast<uint32_t>(line) * width + static_cast<uint32_t>(sp.major_x);
        uint32_t z_index = z_base + pixel_index;

        // Line prologue: pixel 0 up to its first combiner cycle.
        if (textured)
            texture_step(tx, acc_s, acc_t, acc_w, rdp_texel0_color, rdp_texel1_color,
                         rdp_lod_fraction);
        // Pixel 0 gets its texels, coverage, shade, dither and first combiner cycle before the
        // loop, so each iteration begins with a position already through cycle 0.
        reference_pixel_state cur{};
        cur.x = sp.major_x;
        cur.mask = reference_pixel_mask(cur.x, sp, lm);
        reference_describe_mask(cur);
        reference_shade(cur, acc);
        reference_noise_dither(m, y, cur.x, cd, ad);
        cur.cd = cd;
        cur.ad = ad;
        reference_combine(0);
        cur.compare_value = compare_value(cur.c, cur.ad);
        rdp_blender_shade_alpha = static_cast<int32_t>(
            reference_add_dither(static_cast<uint32_t>(rdp_shade_color.a), cur.ad));
        // Kept aside because the next position's cycle 0 overwrites rdp_blender_shade_alpha before
        // this pixel's first blender cycle runs.
        uint32_t prepared_shade_alpha = static_cast<uint32_t>(rdp_blender_shade_alpha);

        for (int32_t i = 0; i < n; ++i) {
            // The full path steps first so lookahead sees pixel i + 1, filling
            // rdp_next_texel_color and the held texel 1 and fraction.
            if (full) {
                acc_s = reference_wrap32(static_cast<int64_t>(acc_s) + tx.step_s);
                acc_t = reference_wrap32(static_cast<int64_t>(acc_t) + tx.step_t);
                acc_w = reference_wrap32(static_cast<int64_t>(acc_w) + tx.step_w);
                lookahead(tx, acc_s, acc_t, acc_w, i, n - 1, full_length, line);
            }
            cur.z = reference_depth(cur, acc.z);
            // Cycle 1 reads the previous texel 1 as texel 0 and the look-ahead texel as texel 1.
            rdp_texel0_color = rdp_texel1_color;
            rdp_texel1_color = rdp_next_texel_color;
            reference_final_cycle(cur);
            rdp_blender_shade_alpha = static_cast<int32_t>(prepared_shade_alpha);
            rdp_fb_read_b_fn(pixel_index, &cur.mc);
            // Depth and coverage decide now; the alpha compare waits for the next position's
            // compare value.
            cur.pass =
                reference_depth_test(m, cur, z_index) && (om.antialias_en ? cur.c : cur.bit7) != 0;
            if (cur.pass) {
                // The first blender cycle's sums, shifted down by 5 and kept to 8 bits, stay in
                // rdp_blended_color for the second cycle.
                const reference_blend_sums b =
                    reference_blend(0, rdp_blend_shift_a0, rdp_blend_shift_b0);
                rdp_blended_color.r = static_cast<int32_t>((b.sums[0] >> 5) & 0xFF);
                rdp_blended_color.g = static_cast<int32_t>((b.sums[1] >> 5) & 0xFF);
                rdp_blended_color.b = static_cast<int32_t>((b.sums[2] >> 5) & 0xFF);
            }
            rdp_memory_color_a = rdp_memory_color_b;

            // The next position (past the line's end after the last pixel, with mask 0).
            reference_step_color(acc, steps);
            if (!full) {
                acc_s = reference_wrap32(static_cast<int64_t>(acc_s) + tx.step_s);
                acc_t = reference_wrap32(static_cast<int64_t>(acc_t) + tx.step_t);
                acc_w = reference_wrap32(static_cast<int64_t>(acc_w) + tx.step_w);
            }
            reference_pixel_state next{};
            next.x = cur.x + d;
            // After the last pixel the next position lies past the line with mask 0, so it covers
            // nothing but still runs its shade and combine.
            next.mask = i == n - 1 ? 0 : reference_pixel_mask(next.x, sp, lm);
            reference_describe_mask(next);
            reference_shade(next, acc);
            // On the full path the texels come from this iteration's look-ahead instead of a new
            // fetch.
            if (full) {
                rdp_texel1_color = tx.held_texel1;
                rdp_texel0_color = rdp_next_texel_color;
                if (tx.lod_used) rdp_lod_fraction = tx.held_fraction;
            } else if (textured) {
                texture_step(tx, acc_s, acc_t, acc_w, rdp_texel0_color, rdp_texel1_color,
                             rdp_lod_fraction);
            }
            reference_combine(0);
            // The compare value uses the current dither, cur.ad, because next.ad is only computed
            // after the current pixel is written.
            next.compare_value = compare_value(next.c, cur.ad);
            rdp_blender_shade_alpha = static_cast<int32_t>(
                reference_add_dither(static_cast<uint32_t>(rdp_shade_color.a), cur.ad));

            // Finish the current pixel with the next position's compare value.
            if (cur.pass) {
                // Kept when the next position's compare value reaches the blend alpha or the
                // dithered random threshold; the seed advances only for pixels that passed depth
                // and coverage.
                bool keep = true;
                if (om.alpha_compare_en) {
                    int32_t threshold = rdp_blend_color.a;
                    if (om.dither_alpha_en) {
                        rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
                        threshold = static_cast<int32_t>((rdp_noise_seed >> 16) & 0xFF);
                    }
                    keep = static_cast<int32_t>(next.compare_value) >= threshold;
                }
                if (keep) {
                    int32_t out[3];
                    reference_final_blend(m, 1, cur, out);
                    reference_write_pixel(m, cur, out, pixel_index, z_index);
                }
            }

            // Depth and both indexes move one pixel in direction d after the write.
            reference_noise_dither(m, y, next.x, cd, ad);
            next.cd = cd;
            next.ad = ad;
            acc.z = reference_wrap32(static_cast<int64_t>(acc.z) + steps.z);
            pixel_index += static_cast<uint32_t>(d);
            z_index += static_cast<uint32_t>(d);
            // Restored at the top of the next iteration as that pixel's blender shade alpha.
            prepared_shade_alpha =
                reference_add_dither(static_cast<uint32_t>(rdp_shade_color.a), next.ad);
            // The next position carries its mask, shade, compare value and dither into the next
            // iteration as the current pixel.
            cur = next;
        }
    }
}
