// Reference one-cycle renderer (see reference_1cycle.h).
#include "rdp/reference_1cycle.h"

#include "../../src/rdp/rdp_state.h"
#include "rdp/reference_stages.h"
#include "rdp/reference_texture.h"

void reference_draw_1cycle(int32_t first_line, int32_t last_line, int32_t tile,
                           int32_t left_major) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const bool lm = left_major != 0;
    // d is +1 when left_major is nonzero and -1 otherwise; pixel x and every per-pixel step are
    // multiplied by it, so right-to-left spans walk x downwards.
    const int32_t d = lm ? 1 : -1;

    const reference_modes m = reference_modes_of_call(false);
    const reference_steps steps = reference_steps_of_call(d);
    // Halving the mask image's byte address gives a 16-bit index, so z_base + pixel_index
    // addresses the depth value of a pixel in the same halfword units as the colour image.
    const uint32_t z_base = rdp_mask_image.address >> 1;

    // Texture work by the render path: 0 the look-ahead texel too, 1 texel 0, 2 none.
    const uint32_t texture_path = rdp_render_path.path_1cycle;
    const int64_t step_s = static_cast<int64_t>(rdp_prim_steps.dsdx) * d;
    const int64_t step_t = static_cast<int64_t>(rdp_prim_steps.dtdx) * d;
    const int64_t step_w = static_cast<int64_t>(rdp_prim_steps.dwdx) * d;
    const uint32_t base_tile = static_cast<uint32_t>(tile) & 7;
    reference_texture_call texture_call{base_tile, base_tile, base_tile, 0};
    // The dither values carry from pixel to pixel and line to line; reference_noise_dither updates
    // them in place, starting from 7 and 0 for each call.
    uint32_t cd = 7, ad = 0;
    const uint32_t width = rdp_color_image.width;

    // Lines are clamped to 0..1023, the size of rdp_span; a negative first_line starts at 0.
    for (int32_t line = first_line < 0 ? 0 : first_line; line <= last_line && line < 1024; ++line) {
        const rdp_span_record& sp = rdp_span[line];
        if (!sp.valid) continue;
        // Inclusive pixel count: major_x 10, minor_x 13, d = 1 gives 4; major_x 13, minor_x 10, d
        // = -1 also gives 4. A minor edge behind the major edge gives n < 1, and the line is
        // skipped.
        const int32_t n = (sp.minor_x - sp.major_x) * d + 1;
        if (n < 1) continue;
        // Pixels the scissor moved the start past the unscissored major edge, kept to 12 bits;
        // e.g. unscissored 5, scissored 8, d = 1 gives 3, and every accumulator is advanced three
        // steps so the first drawn pixel gets its own values.
        const int64_t s = static_cast<int64_t>(((sp.major_x - sp.unscissored_major_x) * d) & 0xFFF);
        reference_accumulators acc = reference_line_start(sp, steps, s);
        uint32_t acc_s = reference_wrap32(sp.s + s * step_s);
        uint32_t acc_t = reference_wrap32(sp.t + s * step_t);
        uint32_t acc_w = reference_wrap32(sp.w + s * step_w);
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
        // In field mode two span lines share one dither row.
        const uint32_t y = static_cast<uint32_t>(line) >> (rdp_scissor.field ? 1 : 0);

        for (int32_t i = 0; i < n; ++i) {
            reference_pixel_state p{};
            p.x = sp.major_x + i * d;
            const uint32_t pixel_index =
                static_cast<uint32_t>(line) * width + static_cast<uint32_t>(p.x);
            const uint32_t z_index = z_base + pixel_index;
            p.mask = reference_pixel_mask(p.x, sp, lm);
            reference_describe_mask(p);
            reference_shade(p, acc);
            p.z = reference_depth(p, acc.z);

            // Path 2 skips the texture unit entirely; path 0 also fetches the look-ahead texel.
            if (texture_path < 2)
                reference_texture_pixel(texture_path == 0, texture_line, texture_call, i, acc_s,
                                        acc_t, acc_w);

            reference_noise_dither(m, y, p.x, cd, ad);
            p.cd = cd;
            p.ad = ad;
            reference_final_cycle(p);

            // Framebuffer read, the depth test, the alpha compare and the coverage test.
            rdp_fb_read_a_fn(pixel_index, &p.mc);
            bool pass = reference_depth_test(m, p, z_index);
            // The threshold is the blend alpha or, with dither_alpha_en, a byte from the seed's
            // linear congruential step; the seed advances once per pixel that reaches this test,
            // so pixels failing depth do not consume it.
            if (pass && om.alpha_compare_en) {
                int32_t threshold = rdp_blend_color.a;
                if (om.dither_alpha_en) {
                    rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
                    threshold = static_cast<int32_t>((rdp_noise_seed >> 16) & 0xFF);
                }
                if (static_cast<int32_t>(p.alpha) < threshold) pass = false;
            }
            // With antialias_en the coverage count must be nonzero, otherwise bit7 must be set.
            if (pass && (om.antialias_en ? p.c : p.bit7) == 0) pass = false;

            if (pass) {
                int32_t out[3];
                reference_final_blend(m, 0, p, out);
                reference_write_pixel(m, p, out, pixel_index, z_index);
            }

            // Every accumulator steps after each pixel, passed or not, so the next pixel's shade,
            // depth and texture coordinates stay in line with its x.
            reference_step_color(acc, steps);
            acc.z = reference_wrap32(static_cast<int64_t>(acc.z) + steps.z);
            acc_s = reference_wrap32(static_cast<int64_t>(acc_s) + step_s);
            acc_t = reference_wrap32(static_cast<int64_t>(acc_t) + step_t);
            acc_w = reference_wrap32(static_cast<int64_t>(acc_w) + step_w);
        }
    }
}
