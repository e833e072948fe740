// Reference two-cycle renderer (see reference_2cycle.h). The pixel after the current one is
// started before the current one is finished: its coverage, shade and first combiner cycle run
// between the current pixel's first and second blender cycles.
//
// Texels: the divide goes through rdp_texcoord_fn and the fetch and filter of a texel through the
// texture unit's rdp_texel_filter; the LOD, the levels, the tile pair, which texel is fetched
// where and when, and the end-of-line rule are this file's own.
#include "rdp/reference_2cycle.h"

#include <algorithm>

#include "../../src/rdp/pipeline/stages/filter.h"
#include "../../src/rdp/rdp_state.h"

namespace {

uint32_t wrap32(int64_t v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}
int32_t sext9(int32_t v) {
    return rdp_sext9_table[static_cast<uint32_t>(v) & 0x1FF];
}
int32_t sext_bit8(int32_t v) {
    const int32_t low = v & 0x1FF;
    return (low & 0x100) ? low - 512 : low;
}
uint32_t clamp9(int64_t v) {
    return rdp_clamp9_table[static_cast<uint64_t>(v) & 0x1FF];
}
uint32_t add_dither(uint32_t alpha, uint32_t ad) {
    return alpha + ad >= 256 ? 255 : alpha + ad;
}
uint32_t clamp04(int32_t v) {
    return v < 0 ? 0 : v > 4 ? 4 : static_cast<uint32_t>(v);
}

uint32_t encoding_of(uint32_t dz) {
    uint32_t e = 0;
    if (dz & 0xFF00) e += 8;
    if (dz & 0xF0F0) e += 4;
    if (dz & 0xCCCC) e += 2;
    if (dz & 0xAAAA) e += 1;
    return e;
}

int32_t channel(const rdp_rgba& c, int ch) {
    return ch == 0 ? c.r : ch == 1 ? c.g : ch == 2 ? c.b : c.a;
}

// The combiner's selectors of one cycle.
struct CombineSelectors {
    uint32_t a, b, m, d, a_alpha, b_alpha, m_alpha, d_alpha;
};
CombineSelectors combine_selectors(int cycle) {
    const rdp_combine_record& c = rdp_combine;
    if (cycle == 0)
        return {c.comb_a_rgb_0,   c.comb_b_rgb_0,   c.comb_m_rgb_0,   c.comb_d_rgb_0,
                c.comb_a_alpha_0, c.comb_b_alpha_0, c.comb_m_alpha_0, c.comb_d_alpha_0};
    return {c.comb_a_rgb_1,   c.comb_b_rgb_1,   c.comb_m_rgb_1,   c.comb_d_rgb_1,
            c.comb_a_alpha_1, c.comb_b_alpha_1, c.comb_m_alpha_1, c.comb_d_alpha_1};
}

// Selectors 0-5 of every term: combined, texel 0, texel 1, prim, shade, env.
int32_t shared_input(uint32_t sel, int ch) {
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
    rdp_blender_shade_alpha =
        static_cast<int32_t>(add_dither(static_cast<uint32_t>(rdp_shade_color.a), p.ad));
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
        case 0:
            return opaque;
        case 1:
            if (in_front && farther && p.overflow) {
                const uint32_t k = encoding_of(dz);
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
            const uint32_t index =
                ((total << 11) | (static_cast<uint32_t>(b.sums[ch] >> 2) & 0x7FF)) & 0x7FFF;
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
            return (a[k] == sel) || (b[k] == sel) || (d[k] == sel) || (m[k] == sel) ||
                   (m[k] == sel + 7);
        };
        alpha_texel[k] = aa[k] == 1 || aa[k] == 2 || ba[k] == 1 || ba[k] == 2 || da[k] == 1 ||
                         da[k] == 2 || ma[k] == 1 || ma[k] == 2;
        t0[k] = rgb_reads(1) || aa[k] == 1 || ba[k] == 1 || da[k] == 1 || ma[k] == 1;
        t1[k] = rgb_reads(2) || aa[k] == 2 || ba[k] == 2 || da[k] == 2 || ma[k] == 2;
        lod[k] = m[k] == 13 || ma[k] == 0;
    }
    *lod_used = rdp_other_modes.tex_lod_en || lod[0] || lod[1];
    if (t1[1] || (rdp_other_modes.alpha_compare_en && (alpha_texel[0] || ma[0] == 0)))
        return TexturePath::full;
    if (t0[1] || t1[0]) return TexturePath::two_texels;
    if (t0[0] || lod[0] || lod[1]) return TexturePath::one_texel;
    return TexturePath::none;
}

int32_t sext17(int32_t v) {
    const int32_t low = v & 0x1FFFF;
    return (low & 0x10000) ? low - 0x20000 : low;
}
int32_t clamp16(int32_t v) {
    if (v & 0x40000) return 0x7FFF;
    if (v & 0x20000) return -0x8000;
    const int32_t top = (v >> 15) & 3;
    if (top == 1) return 0x7FFF;
    if (top == 2) return -0x8000;
    return static_cast<int16_t>(v & 0xFFFF);
}
// |far - near| of two divided values; a negative difference counts one less.
int64_t magnitude(int32_t near, int32_t far) {
    const int64_t diff = static_cast<int64_t>(sext17(far)) - sext17(near);
    return diff < 0 ? -diff - 1 : diff;
}
int64_t reduce15(int64_t m) {
    return m >= 0x4000 ? (0x4000 | (m & 0x3FFF)) : m;
}

struct Divided {
    int32_t s, t;
};
Divided divide(uint32_t s, uint32_t t, uint32_t w) {
    Divided d{};
    rdp_texcoord_fn(static_cast<int32_t>(s) >> 16, static_cast<int32_t>(t) >> 16,
                    static_cast<int32_t>(w) >> 16, &d.s, &d.t);
    return d;
}
bool overflowed(Divided d) {
    return ((d.s | d.t) & 0x60000) != 0;
}

// LOD from a near pair and the pair one step along (x) and, when given, one line down (y);
// -1 when saturated by overflow.
int64_t lod_of(Divided near, Divided x, const Divided* y) {
    if (overflowed(near) || overflowed(x) || (y && overflowed(*y))) return -1;
    int64_t mx = std::max(magnitude(near.s, x.s), magnitude(near.t, x.t));
    if (!y) return reduce15(mx);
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
    if (lod < 0 || lod >= 0x4000) return {max, 0xFF, false, true};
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
    const uint32_t fraction =
        (distant && !detail_or_sharpen) ? 0xFF : ((static_cast<uint32_t>(lod) * 8) >> l2) & 0xFF;
    return {distant ? max : l2, fraction, false, distant};
}

// The texture state of one renderer call.
struct Texture {
    TexturePath path;
    bool lod_used;
    uint32_t base, tile0, tile1, next_line_tile;
    rdp_rgba held_texel1;
    int32_t held_fraction;
    int64_t step_s, step_t, step_w;
};

rdp_filter_modes filter_modes(int cycle) {
    const rdp_other_modes_record& om = rdp_other_modes;
    return {om.sample_type, om.en_tlut, om.tlut_type, om.mid_texel,
            cycle == 0 ? om.bi_lerp_0 : om.bi_lerp_1};
}

rdp_rgba fetch(uint32_t tile, int cycle, Divided at, const rdp_rgba* convert_from) {
    const rdp_filter_modes m = filter_modes(cycle);
    const int32_t s = clamp16(at.s), t = clamp16(at.t);
    if (!convert_from) return rdp_texel_filter(m, rdp_tile[tile], s, t);
    const rdp_rgba& t0 = *convert_from;
    auto sx = [](int32_t v) { return (v & 0x100) ? (v & 0x1FF) - 512 : (v & 0x1FF); };
    if (!m.sample_type && !m.en_tlut && m.bi_lerp) return {t0.b, t0.b, t0.b, t0.b};
    if (!m.bi_lerp) return rdp_texel_convert(sx(t0.r), sx(t0.g), sx(t0.b));
    return rdp_texel_filter(m, rdp_tile[tile], s, t, &t0);
}

// The texture step at accumulators (s, t, w): texel 0, and texel 1 unless one-texel.
void texture_step(Texture& tx, uint32_t s, uint32_t t, uint32_t w, rdp_rgba& texel0,
                  rdp_rgba& texel1, int32_t& fraction) {
    const Divided own = divide(s, t, w);
    if (tx.lod_used) {
        const Divided x =
            divide(wrap32(s + tx.step_s), wrap32(t + tx.step_t), wrap32(w + tx.step_w));
        const Divided y = divide(wrap32(static_cast<int64_t>(s) + rdp_prim_steps.dsdy),
                                 wrap32(static_cast<int64_t>(t) + rdp_prim_steps.dtdy),
                                 wrap32(static_cast<int64_t>(w) + rdp_prim_steps.dwdy));
        const Level l = level_of(lod_of(own, x, &y));
        fraction = static_cast<int32_t>(l.fraction);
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
    texel0 = fetch(tx.tile0, 0, own, nullptr);
    if (tx.path != TexturePath::one_texel)
        texel1 = fetch(tx.tile1, 1, own, rdp_other_modes.convert_one ? &texel0 : nullptr);
}

// The complete renderer's look-ahead at pixel i, accumulators at pixel i + 1.
void lookahead(Texture& tx, uint32_t s, uint32_t t, uint32_t w, int32_t i, int32_t count,
               int32_t full_length, int32_t line) {
    const bool next_valid = line < 1023 && rdp_span[line + 1].valid;
    if (i != count || !next_valid || full_length < 3) {
        texture_step(tx, s, t, w, rdp_next_texel_color, tx.held_texel1, tx.held_fraction);
        return;
    }
    const rdp_span_record& next = rdp_span[line + 1];
    const Divided here = divide(s, t, w);
    const Divided p = divide(static_cast<uint32_t>(next.s), static_cast<uint32_t>(next.t),
                             static_cast<uint32_t>(next.w));
    if (tx.lod_used) {
        const Divided q = divide(wrap32(static_cast<int64_t>(next.s) + rdp_prim_steps.dsdy),
                                 wrap32(static_cast<int64_t>(next.t) + rdp_prim_steps.dtdy),
                                 wrap32(static_cast<int64_t>(next.w) + rdp_prim_steps.dwdy));
        const Level l = level_of(lod_of(p, q, nullptr));
        tx.held_fraction = static_cast<int32_t>(l.fraction);
        if (rdp_other_modes.tex_lod_en) {
            const uint32_t plus = rdp_other_modes.detail_tex_en && !l.magnified ? 1 : 0;
            tx.tile0 = (tx.base + l.level + plus) & 7;
            const Divided r = divide(wrap32(next.s + tx.step_s), wrap32(next.t + tx.step_t),
                                     wrap32(next.w + tx.step_w));
            const Level lr = level_of(lod_of(p, r, &q));
            tx.next_line_tile =
                (tx.base + lr.level + (rdp_other_modes.detail_tex_en && !lr.magnified ? 1 : 0)) & 7;
        }
    }
    rdp_next_texel_color = fetch(tx.tile0, 0, here, nullptr);
    tx.held_texel1 = fetch(tx.next_line_tile, 0, p, nullptr);
}

}  // namespace

void reference_draw_2cycle(int32_t first_line, int32_t last_line, int32_t tile,
                           int32_t left_major) {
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

    Texture tx{};
    tx.path = texture_path(&tx.lod_used);
    tx.base = static_cast<uint32_t>(tile) & 7;
    tx.tile0 = tx.next_line_tile = tx.base;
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
        const int64_t moved = ((sp.major_x - sp.unscissored_major_x) * d) & 0xFFF;
        Accumulators acc{wrap32(sp.r + moved * step_r), wrap32(sp.g + moved * step_g),
                         wrap32(sp.b + moved * step_b), wrap32(sp.a + moved * step_a),
                         wrap32((om.z_source_sel ? static_cast<int64_t>(rdp_prim_depth.z) : sp.z) +
                                moved * step_z)};
        uint32_t acc_s = wrap32(sp.s + moved * tx.step_s);
        uint32_t acc_t = wrap32(sp.t + moved * tx.step_t);
        uint32_t acc_w = wrap32(sp.w + moved * tx.step_w);
        const int32_t full_length = n - 1 + static_cast<int32_t>(moved);
        const uint32_t y = static_cast<uint32_t>(line) >> (rdp_scissor.field ? 1 : 0);
        uint32_t pixel_index =
            static_cast<uint32_t>(line) * width + static_cast<uint32_t>(sp.major_x);
        uint32_t z_index = z_base + pixel_index;

        // Line prologue: pixel 0 up to its first combiner cycle.
        if (textured)
            texture_step(tx, acc_s, acc_t, acc_w, rdp_texel0_color, rdp_texel1_color,
                         rdp_lod_fraction);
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
        rdp_blender_shade_alpha =
            static_cast<int32_t>(add_dither(static_cast<uint32_t>(rdp_shade_color.a), cur.ad));
        uint32_t prepared_shade_alpha = static_cast<uint32_t>(rdp_blender_shade_alpha);

        for (int32_t i = 0; i < n; ++i) {
            if (full) {
                acc_s = wrap32(static_cast<int64_t>(acc_s) + tx.step_s);
                acc_t = wrap32(static_cast<int64_t>(acc_t) + tx.step_t);
                acc_w = wrap32(static_cast<int64_t>(acc_w) + tx.step_w);
                lookahead(tx, acc_s, acc_t, acc_w, i, n - 1, full_length, line);
            }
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
            if (!full) {
                acc_s = wrap32(static_cast<int64_t>(acc_s) + tx.step_s);
                acc_t = wrap32(static_cast<int64_t>(acc_t) + tx.step_t);
                acc_w = wrap32(static_cast<int64_t>(acc_w) + tx.step_w);
            }
            Pixel next{};
            next.x = cur.x + d;
            next.mask = i == n - 1 ? 0 : pixel_mask(next.x, sp, lm);
            describe_mask(next);
            shade_of(next, acc);
            if (full) {
                rdp_texel1_color = tx.held_texel1;
                rdp_texel0_color = rdp_next_texel_color;
                if (tx.lod_used) rdp_lod_fraction = tx.held_fraction;
            } else if (textured) {
                texture_step(tx, acc_s, acc_t, acc_w, rdp_texel0_color, rdp_texel1_color,
                             rdp_lod_fraction);
            }
            combine(0);
            next.compare_value = compare_value(next.c, cur.ad);
            rdp_blender_shade_alpha =
                static_cast<int32_t>(add_dither(static_cast<uint32_t>(rdp_shade_color.a), cur.ad));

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
