// Reference one-cycle untextured renderer (see reference_1cycle.h).
#include "rdp/reference_1cycle.h"

#include "../../src/rdp/rdp_state.h"
#include "rdp/reference_texture.h"

namespace {

// Low 32 bits of a wide value, as the hardware's wrapping registers keep them.
uint32_t wrap32(int64_t v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

int32_t sext9(int32_t v) {
    return rdp_sext9_table[static_cast<uint32_t>(v) & 0x1FF];
}
int32_t sext_bit8(int32_t v) {
    int32_t low = v & 0x1FF;
    return (low & 0x100) ? low - 512 : low;
}
uint32_t clamp9(int64_t v) {
    return rdp_clamp9_table[static_cast<uint64_t>(v) & 0x1FF];
}

int32_t channel_of(const rdp_rgba& c, int ch) {
    return ch == 0 ? c.r : ch == 1 ? c.g : c.b;
}
int32_t prim_channel(int ch) {
    return ch == 0 ? rdp_prim_color.r : ch == 1 ? rdp_prim_color.g : rdp_prim_color.b;
}

// Selectors 0-5 of every colour term.
int32_t shared_rgb(uint32_t sel, int ch) {
    switch (sel) {
        case 0:
            return channel_of(rdp_combined_color, ch);
        case 1:
            return channel_of(rdp_texel0_color, ch);
        case 2:
            return channel_of(rdp_texel1_color, ch);
        case 3:
            return prim_channel(ch);
        case 4:
            return channel_of(rdp_shade_color, ch);
        default:
            return channel_of(rdp_env_color, ch);
    }
}
int32_t shared_alpha(uint32_t sel) {
    switch (sel) {
        case 0:
            return rdp_combined_color.a;
        case 1:
            return rdp_texel0_color.a;
        case 2:
            return rdp_texel1_color.a;
        case 3:
            return rdp_prim_color.a;
        case 4:
            return rdp_shade_color.a;
        default:
            return rdp_env_color.a;
    }
}

int32_t input_a_rgb(uint32_t sel, int ch) {
    if (sel <= 5) return shared_rgb(sel, ch);
    if (sel == 6) return 256;
    if (sel == 7) return rdp_noise;
    return 0;
}
int32_t input_b_rgb(uint32_t sel, int ch) {
    if (sel <= 5) return shared_rgb(sel, ch);
    if (sel == 6) return ch == 0 ? rdp_key.center_r : ch == 1 ? rdp_key.center_g : rdp_key.center_b;
    if (sel == 7) return rdp_convert.k4;
    return 0;
}
int32_t input_m_rgb(uint32_t sel, int ch) {
    if (sel <= 5) return shared_rgb(sel, ch);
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
int32_t input_d_rgb(uint32_t sel, int ch) {
    if (sel <= 5) return shared_rgb(sel, ch);
    return sel == 6 ? 256 : 0;
}
int32_t input_abd_alpha(uint32_t sel) {
    if (sel <= 5) return shared_alpha(sel);
    return sel == 6 ? 256 : 0;
}
int32_t input_m_alpha(uint32_t sel) {
    if (sel == 0) return rdp_lod_fraction;
    if (sel <= 5) return shared_alpha(sel);
    return sel == 6 ? rdp_prim_color.lod_fraction : 0;
}

// Blender inputs of cycle 0 (the one-cycle blender).
int32_t blend_color_input(uint32_t sel, int ch) {
    switch (sel) {
        case 0:
            return channel_of(rdp_pixel_color, ch);
        case 1:
            return channel_of(rdp_memory_color_a, ch);
        case 2:
            return channel_of(rdp_blend_color, ch);
        default:
            return channel_of(rdp_fog_color, ch);
    }
}
int32_t blend_1b_input(uint32_t sel) {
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
int32_t blend_2b_input(uint32_t sel) {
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

struct Pixel {
    int32_t x;
    uint32_t mask, c, bit7, xo, yo;
    uint32_t z;
    uint32_t cd, ad;
    uint32_t mc;
    uint32_t blend_en, overflow;
    uint32_t alpha;
};

// Samples of sub-line k in pixel x: covered when its quarter position lies in [Lq, Rq).
uint32_t subline_samples(int32_t x, int k, const rdp_span_record& sp, bool left_major) {
    if (sp.subline_invalid[k]) return 0;
    int32_t left = left_major ? sp.subline_major_x[k] : sp.subline_minor_x[k];
    int32_t right = left_major ? sp.subline_minor_x[k] : sp.subline_major_x[k];
    int32_t lq = (left >> 3) * 4 + (((left & 7) + 1) >> 1);
    int32_t rq = (right >> 3) * 4 + (((right & 7) + 1) >> 1);
    // Rows 0-3 sample columns (0, 2), (1, 3), (0, 2), (1, 3); bit of (row, column).
    static const int bit_of[4][4] = {
        {7, -1, 5, -1}, {-1, 6, -1, 4}, {3, -1, 1, -1}, {-1, 2, -1, 0}};
    uint32_t mask = 0;
    for (int col = 0; col < 4; ++col) {
        if (bit_of[k][col] < 0) continue;
        int32_t q = x * 4 + col;
        if (q >= lq && q < rq) mask |= 1u << bit_of[k][col];
    }
    return mask;
}

void describe_mask(Pixel& p) {
    static const int bit_of[4][4] = {
        {7, -1, 5, -1}, {-1, 6, -1, 4}, {3, -1, 1, -1}, {-1, 2, -1, 0}};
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

}  // namespace

void reference_draw_1cycle(int32_t first_line, int32_t last_line, int32_t tile,
                           int32_t left_major) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const rdp_combine_record& cb = rdp_combine;
    const rdp_blender_selector_record& bs = rdp_blender_selectors;
    const bool lm = left_major != 0;
    const int32_t d = lm ? 1 : -1;

    // Mode-derived values, from the selectors.
    uint32_t dither_type = om.rgb_dither_sel * 4 + om.alpha_dither_sel;
    bool noise_used = cb.comb_a_rgb_1 == 7;
    uint32_t noise_level = (noise_used || om.alpha_dither_sel == 2) ? 0 : dither_type == 15 ? 2 : 1;
    bool plain_alpha = bs.b_m1b_0 == 0 && bs.b_m2b_0 == 0;
    bool mem_alpha_2b = bs.b_m2b_0 == 1;

    int64_t step_r = static_cast<int64_t>(rdp_prim_steps.drdx) * d;
    int64_t step_g = static_cast<int64_t>(rdp_prim_steps.dgdx) * d;
    int64_t step_b = static_cast<int64_t>(rdp_prim_steps.dbdx) * d;
    int64_t step_a = static_cast<int64_t>(rdp_prim_steps.dadx) * d;
    uint32_t z_base = rdp_mask_image.address >> 1;
    uint32_t dzpix = static_cast<uint32_t>(rdp_prim_steps.dzpix);
    int64_t step_z = static_cast<int64_t>(rdp_prim_steps.dzdx) * d;
    if (om.z_source_sel) {
        dzpix = rdp_prim_depth.delta_z;
        step_z = 0;
        rdp_prim_steps.cvg_dzdx = 0;
        rdp_prim_steps.cvg_dzdy = 0;
    }
    uint32_t e = encoding_of(dzpix);

    // Texture work by the render path: 0 the look-ahead texel too, 1 texel 0, 2 none.
    const uint32_t texture_path = rdp_render_path.path_1cycle;
    const int64_t step_s = static_cast<int64_t>(rdp_prim_steps.dsdx) * d;
    const int64_t step_t = static_cast<int64_t>(rdp_prim_steps.dtdx) * d;
    const int64_t step_w = static_cast<int64_t>(rdp_prim_steps.dwdx) * d;
    const uint32_t base_tile = static_cast<uint32_t>(tile) & 7;
    reference_texture_call texture_call{base_tile, base_tile, base_tile, 0};
    uint32_t cd = 7, ad = 0;
    uint32_t width = rdp_color_image.width;

    for (int32_t line = first_line < 0 ? 0 : first_line; line <= last_line && line < 1024; ++line) {
        const rdp_span_record& sp = rdp_span[line];
        if (!sp.valid) continue;
        int32_t n = (sp.minor_x - sp.major_x) * d + 1;
        if (n < 1) continue;
        int64_t s = static_cast<int64_t>(((sp.major_x - sp.unscissored_major_x) * d) & 0xFFF);
        uint32_t acc_r = wrap32(sp.r + s * step_r);
        uint32_t acc_g = wrap32(sp.g + s * step_g);
        uint32_t acc_b = wrap32(sp.b + s * step_b);
        uint32_t acc_a = wrap32(sp.a + s * step_a);
        uint32_t acc_s = wrap32(sp.s + s * step_s);
        uint32_t acc_t = wrap32(sp.t + s * step_t);
        uint32_t acc_w = wrap32(sp.w + s * step_w);
        reference_texture_line texture_line{};
        texture_line.count = n - 1;
        texture_line.length = static_cast<int32_t>(n - 1 + s);
        texture_line.next_valid = line < 1023 && rdp_span[line + 1].valid;
        if (texture_line.next_valid) {
            texture_line.next_s = static_cast<uint32_t>(rdp_span[line + 1].s);
            texture_line.next_t = static_cast<uint32_t>(rdp_span[line + 1].t);
            texture_line.next_w = static_cast<uint32_t>(rdp_span[line + 1].w);
        }
        texture_line.step_s = step_s;
        texture_line.step_t = step_t;
        texture_line.step_w = step_w;
        uint32_t acc_z =
            wrap32((om.z_source_sel ? static_cast<int64_t>(rdp_prim_depth.z) : sp.z) + s * step_z);
        uint32_t y = static_cast<uint32_t>(line) >> (rdp_scissor.field ? 1 : 0);

        for (int32_t i = 0; i < n; ++i) {
            Pixel p{};
            p.x = sp.major_x + i * d;
            uint32_t pixel_index = static_cast<uint32_t>(line) * width + static_cast<uint32_t>(p.x);
            uint32_t z_index = z_base + pixel_index;
            for (int k = 0; k < 4; ++k) p.mask |= subline_samples(p.x, k, sp, lm);
            describe_mask(p);

            // Shade and depth at the first covered sample.
            const int32_t cvg_dx[4] = {rdp_prim_steps.cvg_drdx, rdp_prim_steps.cvg_dgdx,
                                       rdp_prim_steps.cvg_dbdx, rdp_prim_steps.cvg_dadx};
            const int32_t cvg_dy[4] = {rdp_prim_steps.cvg_drdy, rdp_prim_steps.cvg_dgdy,
                                       rdp_prim_steps.cvg_dbdy, rdp_prim_steps.cvg_dady};
            const uint32_t acc[4] = {acc_r, acc_g, acc_b, acc_a};
            int32_t shade[4];
            for (int ch = 0; ch < 4; ++ch) {
                int64_t v = p.c == 8 ? static_cast<int64_t>(acc[ch] >> 16)
                                     : ((static_cast<int64_t>(acc[ch] >> 14) * 4 +
                                         static_cast<int64_t>(cvg_dx[ch]) * p.xo +
                                         static_cast<int64_t>(cvg_dy[ch]) * p.yo) >>
                                        4);
                shade[ch] = static_cast<int32_t>(clamp9(v));
            }
            rdp_shade_color = {shade[0], shade[1], shade[2], shade[3]};
            int64_t zv = p.c == 8 ? static_cast<int64_t>(acc_z >> 13)
                                  : ((static_cast<int64_t>(rdp_prim_steps.cvg_dzdx) * p.xo +
                                      static_cast<int64_t>(static_cast<int32_t>(acc_z) >> 10) * 4 +
                                      static_cast<int64_t>(rdp_prim_steps.cvg_dzdy) * p.yo) >>
                                     5);
            uint32_t top = static_cast<uint32_t>((zv >> 17) & 3);
            p.z = top == 2 ? 0x3FFFF : top == 3 ? 0 : static_cast<uint32_t>(zv & 0x3FFFF);

            if (texture_path < 2)
                reference_texture_pixel(texture_path == 0, texture_line, texture_call, i, acc_s,
                                        acc_t, acc_w);

            // Noise and dither values.
            if (noise_level < 2) {
                if (noise_level == 0) {
                    rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
                    rdp_noise = static_cast<int32_t>(((rdp_noise_seed >> 16) & 7) * 64 + 32);
                }
                uint32_t di = ((y & 3) << 2) | (static_cast<uint32_t>(p.x) & 3);
                uint32_t magic = rdp_dither_magic_table[di], bayer = rdp_dither_bayer_table[di];
                uint32_t noise_bits = (static_cast<uint32_t>(rdp_noise) >> 6) & 7;
                uint32_t random = 0;
                if (dither_type >= 8 && dither_type <= 11) {
                    rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
                    random = (rdp_noise_seed >> 16) & 0x7FFF;
                }
                uint32_t matrix = (dither_type / 4 == 0 || dither_type / 4 == 2) ? magic : bayer;
                switch (dither_type / 4) {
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
                switch (dither_type % 4) {
                    case 0:
                        ad = matrix;
                        break;
                    case 1:
                        ad = 7 - matrix;
                        break;
                    case 2:
                        ad = noise_bits;
                        break;
                    default:
                        ad = 0;
                        break;
                }
            }
            p.cd = cd;
            p.ad = ad;

            // Combiner, cycle-1 selectors.
            int64_t sums[3];
            int32_t raw_a[3];
            for (int ch = 0; ch < 3; ++ch) {
                raw_a[ch] = input_a_rgb(cb.comb_a_rgb_1, ch);
                int64_t a = sext9(raw_a[ch]);
                int64_t b = sext9(input_b_rgb(cb.comb_b_rgb_1, ch));
                int64_t m = sext_bit8(input_m_rgb(cb.comb_m_rgb_1, ch));
                int64_t dd = sext9(input_d_rgb(cb.comb_d_rgb_1, ch));
                sums[ch] = dd * 256 + (a - b) * m + 0x80;
            }
            int64_t alpha_sum =
                static_cast<int64_t>(sext9(input_abd_alpha(cb.comb_d_alpha_1))) * 256 +
                (static_cast<int64_t>(sext9(input_abd_alpha(cb.comb_a_alpha_1))) -
                 sext9(input_abd_alpha(cb.comb_b_alpha_1))) *
                    sext_bit8(input_m_alpha(cb.comb_m_alpha_1)) +
                0x80;
            int32_t combined[4];
            for (int ch = 0; ch < 3; ++ch)
                combined[ch] = static_cast<int32_t>((sums[ch] & 0x1FFFF) >> 8);
            combined[3] = static_cast<int32_t>((alpha_sum >> 8) & 0x1FF);
            rdp_combined_color = {combined[0], combined[1], combined[2], combined[3]};

            uint32_t key_alpha = 0;
            if (om.key_en) {
                const int32_t widths[3] = {rdp_key.width_r, rdp_key.width_g, rdp_key.width_b};
                int64_t least = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    int64_t sv = sums[ch] & 0x1FFFF;
                    if (sv & 0x10000) sv -= 0x20000;
                    int64_t k = sv <= 0 ? sv : (-sv + ((sv & 0xF) == 8 ? 16 : 0));
                    int64_t value = static_cast<int64_t>(widths[ch] & 0xFFF) * 16 + k;
                    if (ch == 0 || value < least) least = value;
                }
                key_alpha = least < 0 ? 0 : least > 255 ? 255 : static_cast<uint32_t>(least);
                rdp_pixel_color.r = static_cast<int32_t>(clamp9(raw_a[0]));
                rdp_pixel_color.g = static_cast<int32_t>(clamp9(raw_a[1]));
                rdp_pixel_color.b = static_cast<int32_t>(clamp9(raw_a[2]));
            } else {
                rdp_pixel_color.r = static_cast<int32_t>(clamp9(combined[0]));
                rdp_pixel_color.g = static_cast<int32_t>(clamp9(combined[1]));
                rdp_pixel_color.b = static_cast<int32_t>(clamp9(combined[2]));
            }

            // Alpha stage.
            uint32_t a9 = clamp9(combined[3]);
            if (a9 == 255) a9 = 256;
            uint32_t candidate = 0;
            if (om.cvg_times_alpha) {
                candidate = (p.c * a9 + 4) / 8;
                p.c = ((p.c * a9 + 4) / 256) % 16;
            }
            if (!om.alpha_cvg_select) {
                p.alpha = om.key_en ? key_alpha : (a9 + p.ad >= 256 ? 255 : a9 + p.ad);
            } else {
                uint32_t v = om.cvg_times_alpha ? candidate : p.c * 32;
                p.alpha = v > 255 ? 255 : v;
            }
            rdp_pixel_color.a = static_cast<int32_t>(p.alpha);
            uint32_t sa = static_cast<uint32_t>(rdp_shade_color.a) + p.ad;
            rdp_blender_shade_alpha = static_cast<int32_t>(sa >= 256 ? 255 : sa);

            // Framebuffer read, then the depth test.
            rdp_fb_read_a_fn(pixel_index, &p.mc);
            bool pass = true;
            p.overflow = (p.c + p.mc) & 8;
            uint32_t e_default = 15 - (e > 11 ? e : 11);
            if (!om.z_compare_en) {
                if (mem_alpha_2b) {
                    rdp_blend_shift_a = 0;
                    rdp_blend_shift_b = e_default;
                }
                rdp_prev_dz_enc = 15;
                p.blend_en = om.force_blend || (!p.overflow && om.antialias_en);
            } else {
                uint32_t zi = z_index & 0x7FFFFF;
                uint32_t w = 0, h = 0;
                if (zi <= rdp_rdram_half_limit) {
                    w = rdp_rdram_read16(zi);
                    h = rdp_rdram_extra_bits[zi];
                }
                uint32_t stored = ((w & 3) << 2) | h;
                uint32_t dzm = 1u << stored;
                uint32_t zm = rdp_zdecompress_table[w >> 2];
                if (mem_alpha_2b) {
                    rdp_blend_shift_a =
                        clamp04(static_cast<int32_t>(e) - static_cast<int32_t>(stored));
                    rdp_blend_shift_b =
                        clamp04(static_cast<int32_t>(stored) - static_cast<int32_t>(e));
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
                uint32_t dz = rdp_highbit_table[dzm | dzpix];
                int64_t dd = static_cast<int64_t>(dz) * 8;
                bool farther = force || static_cast<int64_t>(p.z) + dd >= zm;
                bool nearer = force || static_cast<int64_t>(p.z) - dd <= zm;
                bool in_front = p.z < zm;
                bool at_max = zm == 0x3FFFF;
                p.blend_en = om.force_blend || (!p.overflow && om.antialias_en && farther);
                switch (om.z_mode) {
                    case 0:
                        pass = at_max || (p.overflow ? in_front : nearer);
                        break;
                    case 1:
                        if (in_front && farther && p.overflow) {
                            uint32_t k = encoding_of(dz);
                            p.c = (p.c * (((zm >> k) - (p.z >> k)) & 0xF)) / 8 % 16;
                        } else {
                            pass = at_max || (p.overflow ? in_front : nearer);
                        }
                        break;
                    case 2:
                        pass = in_front || at_max;
                        break;
                    default:
                        pass = farther && nearer && !at_max;
                        break;
                }
            }

            if (pass && om.alpha_compare_en) {
                int32_t threshold = rdp_blend_color.a;
                if (om.dither_alpha_en) {
                    rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
                    threshold = static_cast<int32_t>((rdp_noise_seed >> 16) & 0xFF);
                }
                if (static_cast<int32_t>(p.alpha) < threshold) pass = false;
            }
            if (pass && (om.antialias_en ? p.c : p.bit7) == 0) pass = false;

            if (pass) {
                int32_t out[3];
                if (om.color_on_cvg && !p.overflow) {
                    for (int ch = 0; ch < 3; ++ch) out[ch] = blend_color_input(bs.b_m2a_0, ch);
                } else if ((plain_alpha && rdp_pixel_color.a >= 255) || !p.blend_en) {
                    for (int ch = 0; ch < 3; ++ch) out[ch] = blend_color_input(bs.b_m1a_0, ch);
                } else {
                    int32_t f1 = blend_1b_input(bs.b_m1b_0);
                    rdp_inverse_alpha = ~f1 & 0xFF;
                    int32_t f2 = blend_2b_input(bs.b_m2b_0);
                    int32_t fa = f1 >> 3, fb = f2 >> 3;
                    if (mem_alpha_2b) {
                        fa = (fa >> rdp_blend_shift_a) & 0x3C;
                        fb = (fb >> rdp_blend_shift_b) | 3;
                    }
                    for (int ch = 0; ch < 3; ++ch) {
                        int64_t sum =
                            static_cast<int64_t>(blend_color_input(bs.b_m1a_0, ch)) * fa +
                            static_cast<int64_t>(blend_color_input(bs.b_m2a_0, ch)) * (fb + 1);
                        if (om.force_blend) {
                            out[ch] = static_cast<int32_t>((sum >> 5) & 0xFF);
                        } else {
                            uint32_t total = static_cast<uint32_t>((fa >> 2) + (fb >> 2) + 1);
                            uint32_t index =
                                ((total << 11) | (static_cast<uint32_t>(sum >> 2) & 0x7FF)) &
                                0x7FFF;
                            out[ch] = rdp_blend_divide_table[index];
                        }
                    }
                }
                // Colour dither.
                uint32_t rgb[3] = {static_cast<uint32_t>(out[0]), static_cast<uint32_t>(out[1]),
                                   static_cast<uint32_t>(out[2])};
                if (om.rgb_dither_sel != 3) {
                    for (int ch = 0; ch < 3; ++ch) {
                        uint32_t dv = om.rgb_dither_sel == 2 ? (p.cd >> (3 * ch)) & 7 : p.cd;
                        if (dv < (rgb[ch] & 7))
                            rgb[ch] = rgb[ch] > 0xF7 ? 255 : (rgb[ch] & 0xF8) + 8;
                    }
                }
                rdp_fb_write_fn(pixel_index, rgb[0], rgb[1], rgb[2], p.blend_en, p.c, p.mc);
                if (om.z_update_en) {
                    uint32_t zi = z_index & 0x7FFFFF;
                    if (zi <= rdp_rdram_half_limit) {
                        rdp_rdram_write16(zi, rdp_zcompress_table[p.z] | (e >> 2));
                        rdp_rdram_extra_bits[zi] = static_cast<uint8_t>(e & 3);
                    }
                }
            }

            acc_r = wrap32(static_cast<int64_t>(acc_r) + step_r);
            acc_g = wrap32(static_cast<int64_t>(acc_g) + step_g);
            acc_b = wrap32(static_cast<int64_t>(acc_b) + step_b);
            acc_a = wrap32(static_cast<int64_t>(acc_a) + step_a);
            acc_z = wrap32(static_cast<int64_t>(acc_z) + step_z);
            acc_s = wrap32(static_cast<int64_t>(acc_s) + step_s);
            acc_t = wrap32(static_cast<int64_t>(acc_t) + step_t);
            acc_w = wrap32(static_cast<int64_t>(acc_w) + step_w);
        }
    }
}
