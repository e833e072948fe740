// Reference per-pixel stages (see reference_stages.h).
#include "rdp/reference_stages.h"

// Going through uint64_t makes negative values wrap modulo 2^32, so -1 gives 0xFFFFFFFF.
uint32_t reference_wrap32(int64_t v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}
int32_t reference_sext9(int32_t v) {
    // Masking to 9 bits keeps the table index in 0..511 for any input, negative ones included.
    return rdp_sext9_table[static_cast<uint32_t>(v) & 0x1FF];
}
int32_t reference_sext_bit8(int32_t v) {
    // Example: 0x1FF has bit 8 set and gives 511 - 512 = -1, while 0x0FF stays 255.
    const int32_t low = v & 0x1FF;
    return (low & 0x100) ? low - 512 : low;
}
uint32_t reference_clamp9(int64_t v) {
    // As in reference_sext9, the value goes through uint64_t so that a negative sum indexes by its
    // low 9 bits.
    return rdp_clamp9_table[static_cast<uint64_t>(v) & 0x1FF];
}
uint32_t reference_add_dither(uint32_t alpha, uint32_t ad) {
    // Saturates at 255. An alpha of 256 (the stage's bumped 255) gives 255 for every dither value,
    // and 250 + 7 gives 255 as well.
    return alpha + ad >= 256 ? 255 : alpha + ad;
}

namespace {

// Bounds a difference of depth encodings to the blend shift range 0..4.
uint32_t clamp04(int32_t v) {
    return v < 0 ? 0 : v > 4 ? 4 : static_cast<uint32_t>(v);
}

// Each mask adds its weight when any bit of dz falls in it. For a single set bit this gives that
// bit's index, e.g. 0x0100 gives 8 and 0x0040 gives 6. Zero gives 0.
uint32_t encoding_of(uint32_t dz) {
    uint32_t e = 0;
    if (dz & 0xFF00) e += 8;
    if (dz & 0xF0F0) e += 4;
    if (dz & 0xCCCC) e += 2;
    if (dz & 0xAAAA) e += 1;
    return e;
}

int32_t channel(const rdp_rgba& c, int ch) {
    // Channels 0-2 are r, g and b; any other value reads alpha.
    return ch == 0 ? c.r : ch == 1 ? c.g : ch == 2 ? c.b : c.a;
}

// The combiner's selectors of one cycle.
struct CombineSelectors {
    uint32_t a, b, m, d, a_alpha, b_alpha, m_alpha, d_alpha;
};
CombineSelectors combine_selectors(int cycle) {
    const rdp_combine_record& c = rdp_combine;
    // Cycle 0 takes the _0 selectors, and every other cycle value takes the _1 set.
    if (cycle == 0)
        return {c.comb_a_rgb_0,   c.comb_b_rgb_0,   c.comb_m_rgb_0,   c.comb_d_rgb_0,
                c.comb_a_alpha_0, c.comb_b_alpha_0, c.comb_m_alpha_0, c.comb_d_alpha_0};
    return {c.comb_a_rgb_1,   c.comb_b_rgb_1,   c.comb_m_rgb_1,   c.comb_d_rgb_1,
            c.comb_a_alpha_1, c.comb_b_alpha_1, c.comb_m_alpha_1, c.comb_d_alpha_1};
}

// Selectors 0-5 of every term: combined, texel 0, texel 1, prim, shade, env.
int32_t shared_input(uint32_t sel, int ch) {
    // The input functions call this only for selectors 0..5, so the default case serves selector 5
    // (env).
    switch (sel) {
        case 0:
            return channel(rdp_combined_color, ch);
        case 1:
            return channel(rdp_texel0_color, ch);
        case 2:
            return channel(rdp_texel1_color, ch);
        case 3:
            return ch == 0   ? rdp_prim_color.r
                   : ch == 1 ? rdp_prim_color.g
                   : ch == 2 ? rdp_prim_color.b
                             : rdp_prim_color.a;
        case 4:
            return channel(rdp_shade_color, ch);
        default:
            return channel(rdp_env_color, ch);
    }
}
int32_t input_a(uint32_t sel, int ch) {
    // A: 6 is the constant 256, 7 the current noise value, and 8 and above read zero.
    if (sel <= 5) return shared_input(sel, ch);
    return sel == 6 ? 256 : sel == 7 ? rdp_noise : 0;
}
int32_t input_b(uint32_t sel, int ch) {
    // B: 6 is the key centre, 7 the conversion constant k4, and 8 and above read zero. Colour
    // channels only reach here with ch 0..2.
    if (sel <= 5) return shared_input(sel, ch);
    if (sel == 6) return ch == 0 ? rdp_key.center_r : ch == 1 ? rdp_key.center_g : rdp_key.center_b;
    return sel == 7 ? rdp_convert.k4 : 0;
}
int32_t input_m(uint32_t sel, int ch) {
    // M: 6 is the key scale, 7-12 are the alphas of the six shared inputs in order, 13 and 14 are
    // LOD fractions, 15 is k5, and above that reads zero.
    if (sel <= 5) return shared_input(sel, ch);
    switch (sel) {
        case 6:
            return ch == 0 ? rdp_key.scale_r : ch == 1 ? rdp_key.scale_g : rdp_key.scale_b;
        case 7:
            return rdp_combined_color.a;
        case 8:
            return rdp_texel0_color.a;
        case 9:
            return rdp_texel1_color.a;
        case 10:
            return rdp_prim_color.a;
        case 11:
            return rdp_shade_color.a;
        case 12:
            return rdp_env_color.a;
        case 13:
            return rdp_lod_fraction;
        case 14:
            return rdp_prim_color.lod_fraction;
        case 15:
            return rdp_convert.k5;
        default:
            return 0;
    }
}
int32_t input_d(uint32_t sel, int ch) {
    // D: 6 is 256, and 7 reads zero.
    if (sel <= 5) return shared_input(sel, ch);
    return sel == 6 ? 256 : 0;
}
int32_t input_abd_alpha(uint32_t sel) {
    // The alpha A, B and D terms share this mapping: 0-5 take the alpha of the shared inputs, 6 is
    // 256, and 7 is zero.
    if (sel <= 5) return shared_input(sel, 3);
    return sel == 6 ? 256 : 0;
}
int32_t input_m_alpha(uint32_t sel) {
    // Unlike the other alpha terms, selector 0 of alpha M is the LOD fraction, not the combined
    // alpha. 6 is the primitive's LOD fraction.
    if (sel == 0) return rdp_lod_fraction;
    if (sel <= 5) return shared_input(sel, 3);
    return sel == 6 ? rdp_prim_color.lod_fraction : 0;
}

// Blender inputs; 1a and 2a selector 0 is the pixel colour in cycle 0, cycle 0's result in 1.
int32_t blend_color(uint32_t sel, int cycle, int ch) {
    // Selectors 3 and above read the fog colour.
    switch (sel) {
        case 0:
            return channel(cycle == 0 ? rdp_pixel_color : rdp_blended_color, ch);
        case 1:
            return channel(rdp_memory_color_a, ch);
        case 2:
            return channel(rdp_blend_color, ch);
        default:
            return channel(rdp_fog_color, ch);
    }
}
int32_t blend_1b(uint32_t sel) {
    // Selector 2 reads the dithered shade alpha that reference_final_cycle stores.
    switch (sel) {
        case 0:
            return rdp_pixel_color.a;
        case 1:
            return rdp_fog_color.a;
        case 2:
            return rdp_blender_shade_alpha;
        default:
            return 0;
    }
}
int32_t blend_2b(uint32_t sel) {
    // Selector 0 reads rdp_inverse_alpha, which reference_blend sets from the 1b factor just
    // before it calls this.
    switch (sel) {
        case 0:
            return rdp_inverse_alpha;
        case 1:
            return rdp_memory_color_a.a;
        case 2:
            return 255;
        default:
            return 0;
    }
}
struct BlendSelectors {
    uint32_t m1a, m1b, m2a, m2b;
};
BlendSelectors blend_selectors(int cycle) {
    const rdp_blender_selector_record& b = rdp_blender_selectors;
    if (cycle == 0) return {b.b_m1a_0, b.b_m1b_0, b.b_m2a_0, b.b_m2b_0};
    // Any cycle other than 0 takes the _1 selectors.
    return {b.b_m1a_1, b.b_m1b_1, b.b_m2a_1, b.b_m2b_1};
}

// Sample bit of (row, quarter column): rows 0-3 sample columns (0, 2), (1, 3), (0, 2), (1, 3).
constexpr int bit_of[4][4] = {{7, -1, 5, -1}, {-1, 6, -1, 4}, {3, -1, 1, -1}, {-1, 2, -1, 0}};

}  // namespace

reference_modes reference_modes_of_call(bool two_cycle) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const rdp_combine_record& cb = rdp_combine;
    const rdp_blender_selector_record& bs = rdp_blender_selectors;
    reference_modes m{};
    // Packs both dither selectors into 0..15. For example, rgb 3 with alpha 3 gives 15, meaning no
    // colour dither and no alpha dither.
    m.dither_type = om.rgb_dither_sel * 4 + om.alpha_dither_sel;
    const bool noise_used = cb.comb_a_rgb_1 == 7 || (two_cycle && cb.comb_a_rgb_0 == 7);
    // Level 0 makes reference_noise_dither step the noise on every pixel. That happens when a
    // combiner A term reads noise or the alpha dither is noise. Level 2 (both dithers off, type
    // 15) makes it return at once. Otherwise the level is 1.
    m.noise_level = (noise_used || om.alpha_dither_sel == 2) ? 0 : m.dither_type == 15 ? 2 : 1;
    // The last blender cycle is cycle 1 in two-cycle mode and cycle 0 in one-cycle mode.
    const uint32_t last_1b = two_cycle ? bs.b_m1b_1 : bs.b_m1b_0;
    const uint32_t last_2b = two_cycle ? bs.b_m2b_1 : bs.b_m2b_0;
    m.plain_alpha = last_1b == 0 && last_2b == 0;
    m.memory_alpha = last_2b == 1;
    m.memory_alpha_cycle0 = two_cycle && bs.b_m2b_0 == 1;
    m.dzpix = static_cast<uint32_t>(rdp_prim_steps.dzpix);
    // Under primitive depth the coverage Z steps are zeroed in the shared step record. Every
    // sample then has the same depth in reference_depth, so this call must come before the pixels
    // are shaded.
    if (om.z_source_sel) {
        m.dzpix = rdp_prim_depth.delta_z;
        rdp_prim_steps.cvg_dzdx = 0;
        rdp_prim_steps.cvg_dzdy = 0;
    }
    m.e = encoding_of(m.dzpix);
    return m;
}

reference_steps reference_steps_of_call(int32_t direction) {
    const rdp_prim_steps_record& st = rdp_prim_steps;
    const int64_t z = rdp_other_modes.z_source_sel ? 0 : static_cast<int64_t>(st.dzdx) * direction;
    return {static_cast<int64_t>(st.drdx) * direction, static_cast<int64_t>(st.dgdx) * direction,
            static_cast<int64_t>(st.dbdx) * direction, static_cast<int64_t>(st.dadx) * direction,
            z};
}

reference_accumulators reference_line_start(const rdp_span_record& sp, const reference_steps& st,
                                            int64_t moved) {
    const int64_t z = rdp_other_modes.z_source_sel ? static_cast<int64_t>(rdp_prim_depth.z) : sp.z;
    // Each value is the span start plus moved steps, wrapped to 32 bits. For example, r 0x00100000
    // with a step of 0x10000 and moved 3 gives 0x00130000.
    return {reference_wrap32(sp.r + moved * st.r), reference_wrap32(sp.g + moved * st.g),
            reference_wrap32(sp.b + moved * st.b), reference_wrap32(sp.a + moved * st.a),
            reference_wrap32(z + moved * st.z)};
}

void reference_step_color(reference_accumulators& acc, const reference_steps& st) {
    // Z is left out here and stepped separately by the caller.
    acc.r = reference_wrap32(static_cast<int64_t>(acc.r) + st.r);
    acc.g = reference_wrap32(static_cast<int64_t>(acc.g) + st.g);
    acc.b = reference_wrap32(static_cast<int64_t>(acc.b) + st.b);
    acc.a = reference_wrap32(static_cast<int64_t>(acc.a) + st.a);
}

// Samples of pixel x: sub-line k covers the quarter columns [Lq, Rq).
uint32_t reference_pixel_mask(int32_t x, const rdp_span_record& sp, bool left_major) {
    uint32_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        if (sp.subline_invalid[k]) continue;
        // The left edge comes from the major x when left_major is set, and from the minor x
        // otherwise. Invalid sub-lines add no samples.
        const int32_t left = left_major ? sp.subline_major_x[k] : sp.subline_minor_x[k];
        const int32_t right = left_major ? sp.subline_minor_x[k] : sp.subline_major_x[k];
        // Turns an x with three fraction bits into quarter columns, rounding halves up. For
        // example, 21 (2.625 pixels) gives 8 + 3 = 11. A fraction of 7 gives 4, which is column 0
        // of the next pixel.
        const int32_t lq = (left >> 3) * 4 + (((left & 7) + 1) >> 1);
        const int32_t rq = (right >> 3) * 4 + (((right & 7) + 1) >> 1);
        // Pixel x spans quarter columns 4x..4x+3. Only the two sample columns of each row count.
        // With x = 2 and lq = 11, the row 0 samples at q 8 and 10 stay clear.
        for (int col = 0; col < 4; ++col) {
            const int32_t q = x * 4 + col;
            if (bit_of[k][col] >= 0 && q >= lq && q < rq) mask |= 1u << bit_of[k][col];
        }
    }
    return mask;
}

void reference_describe_mask(reference_pixel_state& p) {
    p.c = 0;
    // Counts the set samples, 0..8.
    for (int b = 0; b < 8; ++b) p.c += (p.mask >> b) & 1;
    p.bit7 = (p.mask >> 7) & 1;
    p.xo = p.yo = 0;
    // The first covered sample is searched row by row, then by column. For mask 0x40 that is row
    // 1, column 1. An empty mask leaves xo and yo at 0.
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            if (bit_of[row][col] >= 0 && ((p.mask >> bit_of[row][col]) & 1)) {
                p.xo = static_cast<uint32_t>(col);
                p.yo = static_cast<uint32_t>(row);
                return;
            }
        }
    }
}

void reference_shade(const reference_pixel_state& p, const reference_accumulators& acc) {
    const rdp_prim_steps_record& st = rdp_prim_steps;
    const int32_t cdx[4] = {st.cvg_drdx, st.cvg_dgdx, st.cvg_dbdx, st.cvg_dadx};
    const int32_t cdy[4] = {st.cvg_drdy, st.cvg_dgdy, st.cvg_dbdy, st.cvg_dady};
    const uint32_t v[4] = {acc.r, acc.g, acc.b, acc.a};
    int32_t out[4];
    for (int ch = 0; ch < 4; ++ch) {
        // Full coverage takes the integer part (v >> 16). Otherwise the value is kept to 1/4,
        // scaled to 1/16, then moved to the first covered sample by the coverage steps. For
        // example, v 0x00100000 with cdx 8 and xo 1 gives (256 + 8) >> 4 = 16.
        const int64_t s = p.c == 8 ? static_cast<int64_t>(v[ch] >> 16)
                                   : (static_cast<int64_t>(v[ch] >> 14) * 4 +
                                      static_cast<int64_t>(cdx[ch]) * p.xo +
                                      static_cast<int64_t>(cdy[ch]) * p.yo) >>
                                         4;
        out[ch] = static_cast<int32_t>(reference_clamp9(s));
    }
    rdp_shade_color = {out[0], out[1], out[2], out[3]};
}

uint32_t reference_depth(const reference_pixel_state& p, uint32_t acc_z) {
    // Full coverage takes acc_z >> 13. Otherwise the signed accumulator is brought to the same
    // units after adding the coverage Z steps for the first covered sample.
    const int64_t v = p.c == 8 ? static_cast<int64_t>(acc_z >> 13)
                               : (static_cast<int64_t>(rdp_prim_steps.cvg_dzdx) * p.xo +
                                  static_cast<int64_t>(static_cast<int32_t>(acc_z) >> 10) * 4 +
                                  static_cast<int64_t>(rdp_prim_steps.cvg_dzdy) * p.yo) >>
                                     5;
    const uint32_t top = static_cast<uint32_t>((v >> 17) & 3);
    // Bits 18..17 pick the case: 2 saturates to the maximum and 3 gives 0. Otherwise the low 18
    // bits are used, e.g. 0x50000 gives 0x3FFFF and 0x10000 passes unchanged.
    return top == 2 ? 0x3FFFF : top == 3 ? 0 : static_cast<uint32_t>(v & 0x3FFFF);
}

void reference_noise_dither(const reference_modes& m, uint32_t y, int32_t x, uint32_t& cd,
                            uint32_t& ad) {
    // At level 2, cd and ad are not written and keep the caller's values.
    if (m.noise_level >= 2) return;
    if (m.noise_level == 0) {
        rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
        // The seed steps as a linear congruential generator. Three of its bits give one of eight
        // noise values, 32 to 480 in steps of 64; for example, 5 gives 352.
        rdp_noise = static_cast<int32_t>(((rdp_noise_seed >> 16) & 7) * 64 + 32);
    }
    // Picks the 4x4 matrix cell; pixel (5, 2) gives cell 9.
    const uint32_t i = ((y & 3) << 2) | (static_cast<uint32_t>(x) & 3);
    const uint32_t magic = rdp_dither_magic_table[i], bayer = rdp_dither_bayer_table[i];
    uint32_t random = 0;
    // Colour dither selector 2 draws a 15-bit random value. This is a second seed step after any
    // noise step.
    if (m.dither_type >= 8 && m.dither_type <= 11) {
        rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
        random = (rdp_noise_seed >> 16) & 0x7FFF;
    }
    // The alpha dither's matrix: magic beside the magic and random colour dither, else Bayer.
    const uint32_t matrix = (m.dither_type / 4) % 2 == 0 ? magic : bayer;
    // Selector 3 stores 7, but reference_write_pixel skips the colour dither for that selector.
    // Selector 2's random value is split into three bits per channel there.
    switch (m.dither_type / 4) {
        case 0:
            cd = magic;
            break;
        case 1:
            cd = bayer;
            break;
        case 2:
            cd = random;
            break;
        default:
            cd = 7;
            break;
    }
    // Alpha selector 1 inverts the matrix value. Selector 2 takes the noise's 0..7 draw back out
    // of bits 8..6.
    switch (m.dither_type % 4) {
        case 0:
            ad = matrix;
            break;
        case 1:
            ad = 7 - matrix;
            break;
        case 2:
            ad = (static_cast<uint32_t>(rdp_noise) >> 6) & 7;
            break;
        default:
            ad = 0;
            break;
    }
}

reference_combine_result reference_combine(int cycle) {
    const CombineSelectors s = combine_selectors(cycle);
    reference_combine_result r{};
    int32_t out[4];
    // Per colour channel, A, B and D are sign-extended from bit 8, and so is M through its own
    // reading. The sum is D*256 + (A-B)*M + 0x80. Bits 16..8 are kept, so A 255, B 0, M 128, D 0
    // gives 32768 >> 8 = 128.
    for (int ch = 0; ch < 3; ++ch) {
        r.raw_a[ch] = input_a(s.a, ch);
        const int64_t a = reference_sext9(r.raw_a[ch]);
        const int64_t b = reference_sext9(input_b(s.b, ch));
        const int64_t m = reference_sext_bit8(input_m(s.m, ch));
        const int64_t d = reference_sext9(input_d(s.d, ch));
        // The full sums and raw A inputs are returned so that the key can be computed.
        r.sums[ch] = d * 256 + (a - b) * m + 0x80;
        out[ch] = static_cast<int32_t>((r.sums[ch] & 0x1FFFF) >> 8);
    }
    // Alpha uses the same equation with the alpha selectors, keeping bits 16..8 of the sum.
    const int64_t alpha_sum =
        static_cast<int64_t>(reference_sext9(input_abd_alpha(s.d_alpha))) * 256 +
        (static_cast<int64_t>(reference_sext9(input_abd_alpha(s.a_alpha))) -
         reference_sext9(input_abd_alpha(s.b_alpha))) *
            reference_sext_bit8(input_m_alpha(s.m_alpha)) +
        0x80;
    out[3] = static_cast<int32_t>((alpha_sum >> 8) & 0x1FF);
    rdp_combined_color = {out[0], out[1], out[2], out[3]};
    return r;
}

// Combiner cycle 1 (the only one in one-cycle mode) with the key, the pixel colour and alpha.
void reference_final_cycle(reference_pixel_state& p) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const reference_combine_result r = reference_combine(1);
    uint32_t key_alpha = 0;
    // Each channel's sum is cut to a signed 17-bit value. A positive value is negated, with 16
    // added when its low nibble is 8. The result is added to width*16, and the smallest channel,
    // clamped to 0..255, becomes the key alpha. For example, width 4 with a sum of 32 gives 64 -
    // 32 = 32.
    if (om.key_en) {
        const int32_t widths[3] = {rdp_key.width_r, rdp_key.width_g, rdp_key.width_b};
        int64_t least = 0;
        for (int ch = 0; ch < 3; ++ch) {
            int64_t s = r.sums[ch] & 0x1FFFF;
            if (s & 0x10000) s -= 0x20000;
            const int64_t k = s <= 0 ? s : -s + ((s & 0xF) == 8 ? 16 : 0);
            const int64_t value = static_cast<int64_t>(widths[ch] & 0xFFF) * 16 + k;
            if (ch == 0 || value < least) least = value;
        }
        key_alpha = least < 0 ? 0 : least > 255 ? 255 : static_cast<uint32_t>(least);
        // With the key on, the pixel colour comes from the clamped raw A inputs instead of the
        // combined colour.
        rdp_pixel_color.r = static_cast<int32_t>(reference_clamp9(r.raw_a[0]));
        rdp_pixel_color.g = static_cast<int32_t>(reference_clamp9(r.raw_a[1]));
        rdp_pixel_color.b = static_cast<int32_t>(reference_clamp9(r.raw_a[2]));
    } else {
        rdp_pixel_color.r = static_cast<int32_t>(reference_clamp9(rdp_combined_color.r));
        rdp_pixel_color.g = static_cast<int32_t>(reference_clamp9(rdp_combined_color.g));
        rdp_pixel_color.b = static_cast<int32_t>(reference_clamp9(rdp_combined_color.b));
    }
    uint32_t a = reference_clamp9(rdp_combined_color.a);
    // Alpha 255 becomes 256 so that full coverage survives the product. c 8 gives (2048 + 4) / 256
    // = 8 rather than 2044 / 256 = 7.
    if (a == 255) a = 256;
    uint32_t candidate = 0;
    if (om.cvg_times_alpha) {
        // Both results are rounded. For example, c 4 with alpha 128 gives a candidate of 516 / 8 =
        // 64 and a new coverage of 516 / 256 = 2.
        candidate = (p.c * a + 4) / 8;
        p.c = ((p.c * a + 4) / 256) % 16;
    }
    // Without the coverage select, the alpha is the key alpha when the key is on and the dithered
    // alpha otherwise. With it, the alpha comes from coverage, either c*32 or the candidate,
    // capped at 255.
    if (!om.alpha_cvg_select) {
        p.alpha = om.key_en ? key_alpha : reference_add_dither(a, p.ad);
    } else {
        const uint32_t v = om.cvg_times_alpha ? candidate : p.c * 32;
        p.alpha = v > 255 ? 255 : v;
    }
    rdp_pixel_color.a = static_cast<int32_t>(p.alpha);
    // The blender's 1b selector 2 reads this dithered shade alpha.
    rdp_blender_shade_alpha =
        static_cast<int32_t>(reference_add_dither(static_cast<uint32_t>(rdp_shade_color.a), p.ad));
}

// The depth test; sets the shifts, blend enable and overflow, may change the coverage.
bool reference_depth_test(const reference_modes& m, reference_pixel_state& p, uint32_t z_index) {
    const rdp_other_modes_record& om = rdp_other_modes;
    // Bit 3 of the coverage sum marks overflow. For example, c 5 with mc 4 gives 9, which sets it.
    p.overflow = (p.c + p.mc) & 8;
    if (!om.z_compare_en) {
        // Without a depth compare the pixel always passes. The b shift is 15 - max(e, 11), so e 13
        // gives 2 and any e up to 11 gives 4. A previous encoding of 15 is left for the next
        // cycle-0 shift.
        const uint32_t shift = 15 - (m.e > 11 ? m.e : 11);
        if (m.memory_alpha) {
            rdp_blend_shift_a = 0;
            rdp_blend_shift_b = shift;
        }
        if (m.memory_alpha_cycle0) {
            rdp_blend_shift_a0 = 0;
            rdp_blend_shift_b0 = shift;
        }
        rdp_prev_dz_enc = 15;
        p.blend_en = om.force_blend || (!p.overflow && om.antialias_en);
        return true;
    }
    // Indices past the half limit read a word and extra bits of 0.
    const uint32_t zi = z_index & 0x7FFFFF;
    uint32_t w = 0, h = 0;
    if (zi <= rdp_rdram_half_limit) {
        w = rdp_rdram_read16(zi);
        h = rdp_rdram_extra_bits[zi];
    }
    // The stored 4-bit encoding is the word's low two bits above the two extra bits. dzm is its
    // power of two, and the depth itself is decompressed from the upper 14 bits.
    const uint32_t stored = ((w & 3) << 2) | h;
    uint32_t dzm = 1u << stored;
    const uint32_t zm = rdp_zdecompress_table[w >> 2];
    const int32_t e = static_cast<int32_t>(m.e), s = static_cast<int32_t>(stored);
    if (m.memory_alpha) {
        // Shifts come from the encoding difference clamped to 0..4, so e 6 and stored 9 give a 0
        // and b 3.
        rdp_blend_shift_a = clamp04(e - s);
        rdp_blend_shift_b = clamp04(s - e);
    }
    if (m.memory_alpha_cycle0) {
        // Cycle 0 compares against the previous pixel's stored encoding. That value carries over
        // between pixels and calls, and is 15 after a pixel with no compare.
        const int32_t prev = static_cast<int32_t>(rdp_prev_dz_enc);
        rdp_blend_shift_a0 = clamp04(e - prev);
        rdp_blend_shift_b0 = clamp04(prev - e);
    }
    rdp_prev_dz_enc = stored;
    bool force = false;
    // When the stored word's top three bits are below 3, the memory delta widens. A delta of
    // 0x8000 forces both range tests true and becomes 0xFFFF. Otherwise it is doubled and raised
    // to at least 16 >> those bits, so top bits 1 and dzm 2 give 8.
    if ((w >> 13) < 3) {
        if (dzm == 0x8000) {
            force = true;
            dzm = 0xFFFF;
        } else {
            dzm = dzm * 2 > (16u >> (w >> 13)) ? dzm * 2 : (16u >> (w >> 13));
        }
    }
    // The slope is eight times the highest bit of the combined memory and primitive deltas.
    // farther and nearer test the pixel depth within that slope of the stored depth.
    const uint32_t dz = rdp_highbit_table[dzm | m.dzpix];
    const int64_t slope = static_cast<int64_t>(dz) * 8;
    const bool farther = force || static_cast<int64_t>(p.z) + slope >= zm;
    const bool nearer = force || static_cast<int64_t>(p.z) - slope <= zm;
    const bool in_front = p.z < zm;
    const bool at_max = zm == 0x3FFFF;
    p.blend_en = om.force_blend || (!p.overflow && om.antialias_en && farther);
    // A stored depth at maximum always counts as opaque. With overflow the strict in-front test
    // decides; otherwise nearer decides.
    const bool opaque = at_max || (p.overflow ? in_front : nearer);
    // Mode 0 is opaque and mode 2 passes in front or at maximum. Mode 3 passes within the slope
    // both ways but never at maximum. Mode 1 first tries the interpenetration case below.
    switch (om.z_mode) {
        case 0:
            return opaque;
        case 1:
            if (in_front && farther && p.overflow) {
                const uint32_t k = encoding_of(dz);
                // Coverage is scaled by the depth gap in dz units. For example, c 4 with a gap of
                // 6 gives 24 / 8 = 3.
                p.c = (p.c * (((zm >> k) - (p.z >> k)) & 0xF)) / 8 % 16;
                return true;
            }
            return opaque;
        case 2:
            return in_front || at_max;
        default:
            return farther && nearer && !at_max;
    }
}

// The last blender cycle (cycle 0 in one-cycle mode, 1 in two-cycle mode).
void reference_final_blend(const reference_modes& m, int cycle, const reference_pixel_state& p,
                           int32_t out[3]) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const BlendSelectors s = blend_selectors(cycle);
    // Colour on coverage without overflow writes the 2a input unblended.
    if (om.color_on_cvg && !p.overflow) {
        for (int ch = 0; ch < 3; ++ch) out[ch] = blend_color(s.m2a, cycle, ch);
        return;
    }
    // With plain alpha at full alpha, or with blending off, the 1a input passes through.
    if ((m.plain_alpha && p.alpha >= 255) || !p.blend_en) {
        for (int ch = 0; ch < 3; ++ch) out[ch] = blend_color(s.m1a, cycle, ch);
        return;
    }
    // The last cycle always uses the a/b shift pair, not a0/b0.
    const reference_blend_sums b = reference_blend(cycle, rdp_blend_shift_a, rdp_blend_shift_b);
    for (int ch = 0; ch < 3; ++ch) {
        if (om.force_blend) {
            // Forced blending drops five bits of the sum. Otherwise a table divides the sum by the
            // factor total. The total sits in bits 14..11 and the sum's upper 11 bits below it,
            // masked to a 15-bit index.
            out[ch] = static_cast<int32_t>((b.sums[ch] >> 5) & 0xFF);
        } else {
            const uint32_t total = static_cast<uint32_t>((b.fa >> 2) + (b.fb >> 2) + 1);
            const uint32_t index =
                ((total << 11) | (static_cast<uint32_t>(b.sums[ch] >> 2) & 0x7FF)) & 0x7FFF;
            out[ch] = rdp_blend_divide_table[index];
        }
    }
}

// The colour dither, the colour write and the depth write of a finished pixel.
void reference_write_pixel(const reference_modes& m, const reference_pixel_state& p,
                           const int32_t out[3], uint32_t pixel_index, uint32_t z_index) {
    const rdp_other_modes_record& om = rdp_other_modes;
    uint32_t rgb[3] = {static_cast<uint32_t>(out[0]), static_cast<uint32_t>(out[1]),
                       static_cast<uint32_t>(out[2])};
    // Selector 3 skips the dither. Selector 2 takes three bits per channel from cd, and the others
    // use cd for every channel.
    if (om.rgb_dither_sel != 3) {
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t dv = om.rgb_dither_sel == 2 ? (p.cd >> (3 * ch)) & 7 : p.cd;
            // A dither value below the low three bits rounds the channel up to the next multiple
            // of 8. For example, 0x53 with dv 2 gives 0x58, and anything above 0xF7 becomes 255.
            if (dv < (rgb[ch] & 7)) rgb[ch] = rgb[ch] > 0xF7 ? 255 : (rgb[ch] & 0xF8) + 8;
        }
    }
    rdp_fb_write_fn(pixel_index, rgb[0], rgb[1], rgb[2], p.blend_en, p.c, p.mc);
    // The encoding is split the way reference_depth_test reads it back: the upper two bits are
    // ORed into the word and the lower two go into the extra bits.
    if (om.z_update_en) {
        const uint32_t zi = z_index & 0x7FFFFF;
        if (zi <= rdp_rdram_half_limit) {
            rdp_rdram_write16(zi, rdp_zcompress_table[p.z] | (m.e >> 2));
            rdp_rdram_extra_bits[zi] = static_cast<uint8_t>(m.e & 3);
        }
    }
}

reference_blend_sums reference_blend(int cycle, uint32_t shift_a, uint32_t shift_b) {
    const BlendSelectors s = blend_selectors(cycle);
    // The inverse alpha is set before the 2b read so that 2b selector 0 sees ~f1.
    const int32_t f1 = blend_1b(s.m1b);
    rdp_inverse_alpha = ~f1 & 0xFF;
    const int32_t f2 = blend_2b(s.m2b);
    reference_blend_sums r{};
    // Factors drop to five bits. For example, f1 128 gives fa 16, and its inverse 127 gives fb 15,
    // so the sum is 1a*16 + 2a*16.
    r.fa = f1 >> 3;
    r.fb = f2 >> 3;
    // When 2b reads memory alpha, fa is shifted down and masked to 0x3C, and fb is shifted with
    // its low two bits forced on.
    if (s.m2b == 1) {
        r.fa = (r.fa >> shift_a) & 0x3C;
        r.fb = (r.fb >> shift_b) | 3;
    }
    for (int ch = 0; ch < 3; ++ch) {
        r.sums[ch] = static_cast<int64_t>(blend_color(s.m1a, cycle, ch)) * r.fa +
                     static_cast<int64_t>(blend_color(s.m2a, cycle, ch)) * (r.fb + 1);
    }
    return r;
}
