// Reference two-cycle renderer (see reference_2cycle.h). The pixel after the current one is
// started before the current one is finished: its coverage, shade and first combiner cycle run
// between the current pixel's first and second blender cycles.
#include "rdp/reference_2cycle.h"

#include "../../src/rdp/rdp_state.h"

namespace {

uint32_t wrap32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
int32_t sext9(int32_t v) { return rdp_sext9_table[static_cast<uint32_t>(v) & 0x1FF]; }
int32_t sext_bit8(int32_t v) {
    const int32_t low = v & 0x1FF;
    return (low & 0x100) ? low - 512 : low;
}
uint32_t clamp9(int64_t v) { return rdp_clamp9_table[static_cast<uint64_t>(v) & 0x1FF]; }
uint32_t add_dither(uint32_t alpha, uint32_t ad) { return alpha + ad >= 256 ? 255 : alpha + ad; }
uint32_t clamp04(int32_t v) { return v < 0 ? 0 : v > 4 ? 4 : static_cast<uint32_t>(v); }

uint32_t encoding_of(uint32_t dz) {
    uint32_t e = 0;
    if (dz & 0xFF00) e += 8;
    if (dz & 0xF0F0) e += 4;
    if (dz & 0xCCCC) e += 2;
    if (dz & 0xAAAA) e += 1;
    return e;
}

int32_t channel(const rdp_rgba& c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : ch == 2 ? c.b : c.a; }

// The combiner's selectors of one cycle.
struct CombineSelectors {
    uint32_t a, b, m, d, a_alpha, b_alpha, m_alpha, d_alpha;
};
CombineSelectors combine_selectors(int cycle) {
    const rdp_combine_record& c = rdp_combine;
    if (cycle == 0)
        return {c.comb_a_rgb_0, c.comb_b_rgb_0, c.comb_m_rgb_0, c.comb_d_rgb_0,
                c.comb_a_alpha_0, c.comb_b_alpha_0, c.comb_m_alpha_0, c.comb_d_alpha_0};
    return {c.comb_a_rgb_1, c.comb_b_rgb_1, c.comb_m_rgb_1, c.comb_d_rgb_1,
            c.comb_a_alpha_1, c.comb_b_alpha_1, c.comb_m_alpha_1, c.comb_d_alpha_1};
}

// Selectors 0-5 of every term: combined, texel 0, texel 1, prim, shade, env.
int32_t shared_input(uint32_t sel, int ch) {
    switch (sel) {
        case 0: return channel(rdp_combined_color, ch);
        case 1: return channel(rdp_texel0_color, ch);
        case 2: return channel(rdp_texel1_color, ch);
        case 3:
            return ch == 0 ? rdp_prim_color.r : ch == 1 ? rdp_prim_color.g : ch == 2 ? rdp_prim_color.b : rdp_prim_color.a;
        case 4: return channel(rdp_shade_color, ch);
        default: return channel(rdp_env_color, ch);
    }
}
int32_t input_a(uint32_t sel, int ch) {
    if (sel <= 5) return shared_input(sel, ch);
    return sel == 6 ? 256 : sel == 7 ? rdp_noise : 0;
}
int32_t input_b(uint32_t sel, int ch) {
    if (sel <= 5) return shared_input(sel, ch);
    if (sel == 6) return ch == 0 ? rdp_key.center_r : ch == 1 ? rdp_key.center_g : rdp_key.center_b;
    return sel == 7 ? rdp_convert.k4 : 0;
}
int32_t input_m(uint32_t sel, int ch) {
    if (sel <= 5) return shared_input(sel, ch);
    switch (sel) {
        case 6: return ch == 0 ? rdp_key.scale_r : ch == 1 ? rdp_key.scale_g : rdp_key.scale_b;
        case 7: return rdp_combined_color.a;
        case 8: return rdp_texel0_color.a;
        case 9: return rdp_texel1_color.a;
        case 10: return rdp_prim_color.a;
        case 11: return rdp_shade_color.a;
        case 12: return rdp_env_color.a;
        case 13: return rdp_lod_fraction;
        case 14: return rdp_prim_color.lod_fraction;
        case 15: return rdp_convert.k5;
        default: return 0;
    }
}
int32_t input_d(uint32_t sel, int ch) {
    if (sel <= 5) return shared_input(sel, ch);
    return sel == 6 ? 256 : 0;
}
int32_t input_abd_alpha(uint32_t sel) {
    if (sel <= 5) return shared_input(sel, 3);
    return sel == 6 ? 256 : 0;
}
int32_t input_m_alpha(uint32_t sel) {
    if (sel == 0) return rdp_lod_fraction;
    if (sel <= 5) return shared_input(sel, 3);
    return sel == 6 ? rdp_prim_color.lod_fraction : 0;
}

// One combiner cycle into rdp_combined_color; the colour sums and raw A inputs are returned for
// the key.
struct CombineResult {
    int64_t sums[3];
    int32_t raw_a[3];
};
CombineResult combine(int cycle) {
    const CombineSelectors s = combine_selectors(cycle);
    CombineResult r{};
    int32_t out[4];
    for (int ch = 0; ch < 3; ++ch) {
        r.raw_a[ch] = input_a(s.a, ch);
        const int64_t a = sext9(r.raw_a[ch]);
        const int64_t b = sext9(input_b(s.b, ch));
        const int64_t m = sext_bit8(input_m(s.m, ch));
        const int64_t d = sext9(input_d(s.d, ch));
        r.sums[ch] = d * 256 + (a - b) * m + 0x80;
        out[ch] = static_cast<int32_t>((r.sums[ch] & 0x1FFFF) >> 8);
    }
    const int64_t alpha_sum = static_cast<int64_t>(sext9(input_abd_alpha(s.d_alpha))) * 256 +
                              (static_cast<int64_t>(sext9(input_abd_alpha(s.a_alpha))) -
                               sext9(input_abd_alpha(s.b_alpha))) *
                                  sext_bit8(input_m_alpha(s.m_alpha)) +
                              0x80;
    out[3] = static_cast<int32_t>((alpha_sum >> 8) & 0x1FF);
    rdp_combined_color = {out[0], out[1], out[2], out[3]};
    return r;
}

// Blender inputs; 1a and 2a selector 0 is the pixel colour in cycle 0, cycle 0's result in 1.
int32_t blend_color(uint32_t sel, int cycle, int ch) {
    switch (sel) {
        case 0: return channel(cycle == 0 ? rdp_pixel_color : rdp_blended_color, ch);
        case 1: return channel(rdp_memory_color_a, ch);
        case 2: return channel(rdp_blend_color, ch);
        default: return channel(rdp_fog_color, ch);
    }
}
int32_t blend_1b(uint32_t sel) {
    switch (sel) {
        case 0: return rdp_pixel_color.a;
        case 1: return rdp_fog_color.a;
        case 2: return rdp_blender_shade_alpha;
        default: return 0;
    }
}
int32_t blend_2b(uint32_t sel) {
    switch (sel) {
        case 0: return rdp_inverse_alpha;
        case 1: return rdp_memory_color_a.a;
        case 2: return 255;
        default: return 0;
    }
}
struct BlendSelectors {
    uint32_t m1a, m1b, m2a, m2b;
};
BlendSelectors blend_selectors(int cycle) {
    const rdp_blender_selector_record& b = rdp_blender_selectors;
    if (cycle == 0) return {b.b_m1a_0, b.b_m1b_0, b.b_m2a_0, b.b_m2b_0};
    return {b.b_m1a_1, b.b_m1b_1, b.b_m2a_1, b.b_m2b_1};
}

// The blend equation's sums and factors of one cycle.
struct BlendSums {
    int64_t sums[3];
    int32_t fa, fb;
};
BlendSums blend_sums(int cycle, uint32_t shift_a, uint32_t shift_b) {
    const BlendSelectors s = blend_selectors(cycle);
    const int32_t f1 = blend_1b(s.m1b);
    rdp_inverse_alpha = ~f1 & 0xFF;
    const int32_t f2 = blend_2b(s.m2b);
    BlendSums r{};
    r.fa = f1 >> 3;
    r.fb = f2 >> 3;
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

// Per-pixel record.
struct Pixel {
    int32_t x;
    uint32_t mask, c, bit7, xo, yo;
    uint32_t z;
    uint32_t cd, ad;
    uint32_t mc;
    uint32_t blend_en, overflow;
    uint32_t alpha;          // pixel alpha from the alpha stage
    uint32_t compare_value;  // the alpha-compare value from this position's cycle 0
    bool pass;               // survived the depth and draw tests
};

constexpr int bit_of[4][4] = {{7, -1, 5, -1}, {-1, 6, -1, 4}, {3, -1, 1, -1}, {-1, 2, -1, 0}};

// Samples of pixel x: sub-line k covers the quarter columns [Lq, Rq).
uint32_t pixel_mask(int32_t x, const rdp_span_record& sp, bool left_major) {
    uint32_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        if (sp.subline_invalid[k]) continue;
        const int32_t left = left_major ? sp.subline_major_x[k] : sp.subline_minor_x[k];
        const int32_t right = left_major ? sp.subline_minor_x[k] : sp.subline_major_x[k];
        const int32_t lq = (left >> 3) * 4 + (((left & 7) + 1) >> 1);
        const int32_t rq = (right >> 3) * 4 + (((right & 7) + 1) >> 1);
        for (int col = 0; col < 4; ++col) {
            const int32_t q = x * 4 + col;
            if (bit_of[k][col] >= 0 && q >= lq && q < rq) mask |= 1u << bit_of[k][col];
        }
    }
    return mask;
}

void describe_mask(Pixel& p) {
    p.c = 0;
    for (int b = 0; b < 8; ++b) p.c += (p.mask >> b) & 1;
    p.bit7 = (p.mask >> 7) & 1;
    p.xo = p.yo = 0;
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

struct Accumulators {
    uint32_t r, g, b, a, z;
};

void shade_of(const Pixel& p, const Accumulators& acc) {
    const rdp_prim_steps_record& st = rdp_prim_steps;
    const int32_t cdx[4] = {st.cvg_drdx, st.cvg_dgdx, st.cvg_dbdx, st.cvg_dadx};
    const int32_t cdy[4] = {st.cvg_drdy, st.cvg_dgdy, st.cvg_dbdy, st.cvg_dady};
    const uint32_t v[4] = {acc.r, acc.g, acc.b, acc.a};
    int32_t out[4];
    for (int ch = 0; ch < 4; ++ch) {
        const int64_t s = p.c == 8 ? static_cast<int64_t>(v[ch] >> 16)
                                   : (static_cast<int64_t>(v[ch] >> 14) * 4 +
                                      static_cast<int64_t>(cdx[ch]) * p.xo +
                                      static_cast<int64_t>(cdy[ch]) * p.yo) >>
                                         4;
        out[ch] = static_cast<int32_t>(clamp9(s));
    }
    rdp_shade_color = {out[0], out[1], out[2], out[3]};
}

uint32_t depth_of(const Pixel& p, uint32_t acc_z) {
    const int64_t v = p.c == 8 ? static_cast<int64_t>(acc_z >> 13)
                               : (static_cast<int64_t>(rdp_prim_steps.cvg_dzdx) * p.xo +
                                  static_cast<int64_t>(static_cast<int32_t>(acc_z) >> 10) * 4 +
                                  static_cast<int64_t>(rdp_prim_steps.cvg_dzdy) * p.yo) >>
                                     5;
    const uint32_t top = static_cast<uint32_t>((v >> 17) & 3);
    return top == 2 ? 0x3FFFF : top == 3 ? 0 : static_cast<uint32_t>(v & 0x3FFFF);
}

// The mode-derived values of one call.
struct Modes {
    uint32_t dither_type, noise_level;
    bool plain_alpha_1, memory_alpha_0, memory_alpha_1;
    uint32_t dzpix, e;
};

void noise_dither(const Modes& m, uint32_t y, int32_t x, uint32_t& cd, uint32_t& ad) {
    if (m.noise_level >= 2) return;
    if (m.noise_level == 0) {
        rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
        rdp_noise = static_cast<int32_t>(((rdp_noise_seed >> 16) & 7) * 64 + 32);
    }
    const uint32_t i = ((y & 3) << 2) | (static_cast<uint32_t>(x) & 3);
    const uint32_t magic = rdp_dither_magic_table[i], bayer = rdp_dither_bayer_table[i];
    uint32_t random = 0;
    if (m.dither_type >= 8 && m.dither_type <= 11) {
        rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
        random = (rdp_noise_seed >> 16) & 0x7FFF;
    }
    // The alpha dither's matrix: magic beside the magic and random colour dither, else Bayer.
    const uint32_t matrix = (m.dither_type / 4) % 2 == 0 ? magic : bayer;
    switch (m.dither_type / 4) {
        case 0: cd = magic; break;
        case 1: cd = bayer; break;
        case 2: cd = random; break;
        default: cd = 7; break;
    }
    switch (m.dither_type % 4) {
        case 0: ad = matrix; break;
        case 1: ad = 7 - matrix; break;
        case 2: ad = (static_cast<uint32_t>(rdp_noise) >> 6) & 7; break;
        default: ad = 0; break;
    }
}

// The alpha-compare value of a two-cycle position from its cycle-0 alpha.
uint32_t compare_value(uint32_t c, uint32_t ad) {
    const rdp_other_modes_record& om = rdp_other_modes;
    uint32_t a0 = clamp9(rdp_combined_color.a);
    if (a0 == 255) a0 = 256;
    if (!om.alpha_cvg_select) return add_dither(a0, ad);
    const uint32_t v = om.cvg_times_alpha ? (c * a0 + 4) / 8 : c * 32;
    return v > 255 ? 255 : v;
}

// Cycle 1 with the key, the pixel colour and the alpha stage.
void final_cycle(Pixel& p) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const CombineResult r = combine(1);
    uint32_t key_alpha = 0;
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
        rdp_pixel_color.r = static_cast<int32_t>(clamp9(r.raw_a[0]));
        rdp_pixel_color.g = static_cast<int32_t>(clamp9(r.raw_a[1]));
        rdp_pixel_color.b = static_cast<int32_t>(clamp9(r.raw_a[2]));
    } else {
        rdp_pixel_color.r = static_cast<int32_t>(clamp9(rdp_combined_color.r));
        rdp_pixel_color.g = static_cast<int32_t>(clamp9(rdp_combined_color.g));
        rdp_pixel_color.b = static_cast<int32_t>(clamp9(rdp_combined_color.b));
    }
    uint32_t a = clamp9(rdp_combined_color.a);
    if (a == 255) a = 256;
    uint32_t candidate = 0;
    if (om.cvg_times_alpha) {
        candidate = (p.c * a + 4) / 8;
        p.c = ((p.c * a + 4) / 256) % 16;
    }
    if (!om.alpha_cvg_select) {
        p.alpha = om.key_en ? key_alpha : add_dither(a, p.ad);
    } else {
        const uint32_t v = om.cvg_times_alpha ? candidate : p.c * 32;
        p.alpha = v > 255 ? 255 : v;
    }
    rdp_pixel_color.a = static_cast<int32_t>(p.alpha);
    rdp_blender_shade_alpha = static_cast<int32_t>(add_dither(static_cast<uint32_t>(rdp_shade_color.a), p.ad));
}

// The depth test; sets the shifts, blend enable and overflow, may change the coverage.
bool depth_test(const Modes& m, Pixel& p, uint32_t z_index) {
    const rdp_other_modes_record& om = rdp_other_modes;
    p.overflow = (p.c + p.mc) & 8;
    if (!om.z_compare_en) {
        const uint32_t shift = 15 - (m.e > 11 ? m.e : 11);
        if (m.memory_alpha_1) {
            rdp_blend_shift_a = 0;
            rdp_blend_shift_b = shift;
        }
        if (m.memory_alpha_0) {
            rdp_blend_shift_a0 = 0;
            rdp_blend_shift_b0 = shift;
        }
        rdp_prev_dz_enc = 15;
        p.blend_en = om.force_blend || (!p.overflow && om.antialias_en);
        return true;
    }
    const uint32_t zi = z_index & 0x7FFFFF;
    uint32_t w = 0, h = 0;
    if (zi <= rdp_rdram_half_limit) {
        w = rdp_rdram_read16(zi);
        h = rdp_rdram_extra_bits[zi];
    }
    const uint32_t stored = ((w & 3) << 2) | h;
    uint32_t dzm = 1u << stored;
    const uint32_t zm = rdp_zdecompress_table[w >> 2];
    const int32_t e = static_cast<int32_t>(m.e), s = static_cast<int32_t>(stored);
    if (m.memory_alpha_1) {
        rdp_blend_shift_a = clamp04(e - s);
        rdp_blend_shift_b = clamp04(s - e);
    }
    if (m.memory_alpha_0) {
        const int32_t prev = static_cast<int32_t>(rdp_prev_dz_enc);
        rdp_blend_shift_a0 = clamp04(e - prev);
        rdp_blend_shift_b0 = clamp04(prev - e);
    }
    rdp_prev_dz_enc = stored;
    bool force = false;
    if ((w >> 13) < 3) {
        if (dzm == 0x8000) {
            force = true;
            dzm = 0xFFFF;
        } else {
            dzm = dzm * 2 > (16u >> (w >> 13)) ? dzm * 2 : (16u >> (w >> 13));
        }
    }
    const uint32_t dz = rdp_highbit_table[dzm | m.dzpix];
    const int64_t slope = static_cast<int64_t>(dz) * 8;
    const bool farther = force || static_cast<int64_t>(p.z) + slope >= zm;
    const bool nearer = force || static_cast<int64_t>(p.z) - slope <= zm;
    const bool in_front = p.z < zm;
    const bool at_max = zm == 0x3FFFF;
    p.blend_en = om.force_blend || (!p.overflow && om.antialias_en && farther);
    const bool opaque = at_max || (p.overflow ? in_front : nearer);
    switch (om.z_mode) {
        case 0: return opaque;
        case 1:
            if (in_front && farther && p.overflow) {
                const uint32_t k = encoding_of(dz);
                p.c = (p.c * (((zm >> k) - (p.z >> k)) & 0xF)) / 8 % 16;
                return true;
            }
            return opaque;
        case 2: return in_front || at_max;
        default: return farther && nearer && !at_max;
    }
}

// Cycle 1 of the blender for a pixel that passed every test; the colour before the dither.
void final_blend(const Modes& m, const Pixel& p, int32_t out[3]) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const BlendSelectors s = blend_selectors(1);
    if (om.color_on_cvg && !p.overflow) {
        for (int ch = 0; ch < 3; ++ch) out[ch] = blend_color(s.m2a, 1, ch);
        return;
    }
    if ((m.plain_alpha_1 && p.alpha >= 255) || !p.blend_en) {
        for (int ch = 0; ch < 3; ++ch) out[ch] = blend_color(s.m1a, 1, ch);
        return;
    }
    const BlendSums b = blend_sums(1, rdp_blend_shift_a, rdp_blend_shift_b);
    for (int ch = 0; ch < 3; ++ch) {
        if (om.force_blend) {
            out[ch] = static_cast<int32_t>((b.sums[ch] >> 5) & 0xFF);
        } else {
            const uint32_t total = static_cast<uint32_t>((b.fa >> 2) + (b.fb >> 2) + 1);
            const uint32_t index = ((total << 11) | (static_cast<uint32_t>(b.sums[ch] >> 2) & 0x7FF)) & 0x7FFF;
            out[ch] = rdp_blend_divide_table[index];
        }
    }
}

// The colour dither, the colour write and the depth write of a finished pixel.
void write_pixel(const Modes& m, const Pixel& p, const int32_t out[3], uint32_t pixel_index,
                 uint32_t z_index) {
    const rdp_other_modes_record& om = rdp_other_modes;
    uint32_t rgb[3] = {static_cast<uint32_t>(out[0]), static_cast<uint32_t>(out[1]),
                       static_cast<uint32_t>(out[2])};
    if (om.rgb_dither_sel != 3) {
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t dv = om.rgb_dither_sel == 2 ? (p.cd >> (3 * ch)) & 7 : p.cd;
            if (dv < (rgb[ch] & 7)) rgb[ch] = rgb[ch] > 0xF7 ? 255 : (rgb[ch] & 0xF8) + 8;
        }
    }
    rdp_fb_write_fn(pixel_index, rgb[0], rgb[1], rgb[2], p.blend_en, p.c, p.mc);
    if (om.z_update_en) {
        const uint32_t zi = z_index & 0x7FFFFF;
        if (zi <= rdp_rdram_half_limit) {
            rdp_rdram_write16(zi, rdp_zcompress_table[p.z] | (m.e >> 2));
            rdp_rdram_extra_bits[zi] = static_cast<uint8_t>(m.e & 3);
        }
    }
}

}  // namespace

void reference_draw_2cycle(int32_t first_line, int32_t last_line, int32_t, int32_t left_major) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const rdp_combine_record& cb = rdp_combine;
    const rdp_blender_selector_record& bs = rdp_blender_selectors;
    const bool lm = left_major != 0;
    const int32_t d = lm ? 1 : -1;

    Modes m{};
    m.dither_type = om.rgb_dither_sel * 4 + om.alpha_dither_sel;
    const bool noise_used = cb.comb_a_rgb_0 == 7 || cb.comb_a_rgb_1 == 7;
    m.noise_level = (noise_used || om.alpha_dither_sel == 2) ? 0 : m.dither_type == 15 ? 2 : 1;
    m.plain_alpha_1 = bs.b_m1b_1 == 0 && bs.b_m2b_1 == 0;
    m.memory_alpha_0 = bs.b_m2b_0 == 1;
    m.memory_alpha_1 = bs.b_m2b_1 == 1;

    const int64_t step_r = static_cast<int64_t>(rdp_prim_steps.drdx) * d;
    const int64_t step_g = static_cast<int64_t>(rdp_prim_steps.dgdx) * d;
    const int64_t step_b = static_cast<int64_t>(rdp_prim_steps.dbdx) * d;
    const int64_t step_a = static_cast<int64_t>(rdp_prim_steps.dadx) * d;
    int64_t step_z = static_cast<int64_t>(rdp_prim_steps.dzdx) * d;
    m.dzpix = static_cast<uint32_t>(rdp_prim_steps.dzpix);
    if (om.z_source_sel) {
        m.dzpix = rdp_prim_depth.delta_z;
        step_z = 0;
        rdp_prim_steps.cvg_dzdx = 0;
        rdp_prim_steps.cvg_dzdy = 0;
    }
    m.e = encoding_of(m.dzpix);
    const uint32_t z_base = rdp_mask_image.address >> 1;
    const uint32_t width = rdp_color_image.width;
    uint32_t cd = 7, ad = 0;

    for (int32_t line = first_line < 0 ? 0 : first_line; line <= last_line && line < 1024; ++line) {
        const rdp_span_record& sp = rdp_span[line];
        if (!sp.valid) continue;
        const int32_t n = (sp.minor_x - sp.major_x) * d + 1;
        if (n < 1) continue;
        const int64_t moved = ((sp.major_x - sp.unscissored_major_x) * d) & 0xFFF;
        Accumulators acc{wrap32(sp.r + moved * step_r), wrap32(sp.g + moved * step_g),
                         wrap32(sp.b + moved * step_b), wrap32(sp.a + moved * step_a),
                         wrap32((om.z_source_sel ? static_cast<int64_t>(rdp_prim_depth.z) : sp.z) +
                                moved * step_z)};
        const uint32_t y = static_cast<uint32_t>(line) >> (rdp_scissor.field ? 1 : 0);
        uint32_t pixel_index = static_cast<uint32_t>(line) * width + static_cast<uint32_t>(sp.major_x);
        uint32_t z_index = z_base + pixel_index;

        // Line prologue: pixel 0 up to its first combiner cycle.
        Pixel cur{};
        cur.x = sp.major_x;
        cur.mask = pixel_mask(cur.x, sp, lm);
        describe_mask(cur);
        shade_of(cur, acc);
        noise_dither(m, y, cur.x, cd, ad);
        cur.cd = cd;
        cur.ad = ad;
        combine(0);
        cur.compare_value = compare_value(cur.c, cur.ad);
        rdp_blender_shade_alpha = static_cast<int32_t>(add_dither(static_cast<uint32_t>(rdp_shade_color.a), cur.ad));
        uint32_t prepared_shade_alpha = static_cast<uint32_t>(rdp_blender_shade_alpha);

        for (int32_t i = 0; i < n; ++i) {
            cur.z = depth_of(cur, acc.z);
            rdp_texel0_color = rdp_texel1_color;
            rdp_texel1_color = rdp_next_texel_color;
            final_cycle(cur);
            rdp_blender_shade_alpha = static_cast<int32_t>(prepared_shade_alpha);
            rdp_fb_read_b_fn(pixel_index, &cur.mc);
            cur.pass = depth_test(m, cur, z_index) && (om.antialias_en ? cur.c : cur.bit7) != 0;
            if (cur.pass) {
                const BlendSums b = blend_sums(0, rdp_blend_shift_a0, rdp_blend_shift_b0);
                rdp_blended_color.r = static_cast<int32_t>((b.sums[0] >> 5) & 0xFF);
                rdp_blended_color.g = static_cast<int32_t>((b.sums[1] >> 5) & 0xFF);
                rdp_blended_color.b = static_cast<int32_t>((b.sums[2] >> 5) & 0xFF);
            }
            rdp_memory_color_a = rdp_memory_color_b;

            // The next position (past the line's end after the last pixel, with mask 0).
            acc.r = wrap32(static_cast<int64_t>(acc.r) + step_r);
            acc.g = wrap32(static_cast<int64_t>(acc.g) + step_g);
            acc.b = wrap32(static_cast<int64_t>(acc.b) + step_b);
            acc.a = wrap32(static_cast<int64_t>(acc.a) + step_a);
            Pixel next{};
            next.x = cur.x + d;
            next.mask = i == n - 1 ? 0 : pixel_mask(next.x, sp, lm);
            describe_mask(next);
            shade_of(next, acc);
            combine(0);
            next.compare_value = compare_value(next.c, cur.ad);
            rdp_blender_shade_alpha = static_cast<int32_t>(add_dither(static_cast<uint32_t>(rdp_shade_color.a), cur.ad));

            // Finish the current pixel with the next position's compare value.
            if (cur.pass) {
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
                    final_blend(m, cur, out);
                    write_pixel(m, cur, out, pixel_index, z_index);
                }
            }

            noise_dither(m, y, next.x, cd, ad);
            next.cd = cd;
            next.ad = ad;
            acc.z = wrap32(static_cast<int64_t>(acc.z) + step_z);
            pixel_index += static_cast<uint32_t>(d);
            z_index += static_cast<uint32_t>(d);
            prepared_shade_alpha = add_dither(static_cast<uint32_t>(rdp_shade_color.a), next.ad);
            cur = next;
        }
    }
}
