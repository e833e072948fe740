// Render-path selection: after a mode change, the words that choose the span renderer and the
// per-pixel shortcuts, derived from where the combiner and blender slots point. Colour terms are
// tested by their red slot (red, green and blue share one selector).
#include "../rdp_state.h"

namespace {

const int32_t* comb(int base, int cycle) { return rdp_combiner_inputs[base + cycle]; }
const int32_t* blend(int base, int cycle) { return rdp_blender_inputs[base + cycle]; }

// Any of the cycle's alpha slots points at v.
bool alpha_slot_is(int cycle, const int32_t* v) {
    return comb(RDP_COMB_A_ALPHA, cycle) == v || comb(RDP_COMB_B_ALPHA, cycle) == v ||
           comb(RDP_COMB_M_ALPHA, cycle) == v || comb(RDP_COMB_D_ALPHA, cycle) == v;
}

// The cycle reads this texel: through a colour term's red slot, the colour multiplier as its
// alpha, or any alpha slot.
bool reads_texel(int cycle, const rdp_rgba& texel) {
    return comb(RDP_COMB_A_RGB, cycle) == &texel.r || comb(RDP_COMB_B_RGB, cycle) == &texel.r ||
           comb(RDP_COMB_M_RGB, cycle) == &texel.r || comb(RDP_COMB_D_RGB, cycle) == &texel.r ||
           comb(RDP_COMB_M_RGB, cycle) == &texel.a || alpha_slot_is(cycle, &texel.a);
}

bool reads_lod_fraction(int cycle) {
    return comb(RDP_COMB_M_RGB, cycle) == &rdp_lod_fraction ||
           comb(RDP_COMB_M_ALPHA, cycle) == &rdp_lod_fraction;
}

bool noise_is_a(int cycle) { return comb(RDP_COMB_A_RGB, cycle) == &rdp_noise; }

}  // namespace

void rdp_update_render_path() {
    const rdp_other_modes_record& modes = rdp_other_modes;
    rdp_render_path_record& path = rdp_render_path;
    const bool one_cycle = modes.cycle_type == 0;
    const bool two_cycle = modes.cycle_type == 1;

    const bool t1[2] = {reads_texel(0, rdp_texel1_color), reads_texel(1, rdp_texel1_color)};
    const bool t0[2] = {reads_texel(0, rdp_texel0_color), reads_texel(1, rdp_texel0_color)};
    const bool lod[2] = {reads_lod_fraction(0), reads_lod_fraction(1)};
    const bool alpha_texel_0 = alpha_slot_is(0, &rdp_texel0_color.a) ||
                               alpha_slot_is(0, &rdp_texel1_color.a) ||
                               comb(RDP_COMB_M_ALPHA, 0) == &rdp_lod_fraction;
    const bool noise =
        (one_cycle && noise_is_a(1)) || (two_cycle && (noise_is_a(0) || noise_is_a(1)));

    for (int cycle = 0; cycle < 2; ++cycle) {
        const bool plain = blend(RDP_BLEND_1B, cycle) == &rdp_pixel_color.a &&
                           blend(RDP_BLEND_2B, cycle) == &rdp_inverse_alpha;
        (cycle == 0 ? path.plain_alpha_0 : path.plain_alpha_1) = plain ? 1 : 0;
    }
    const bool memory_alpha_0 = blend(RDP_BLEND_2B, 0) == &rdp_memory_color_a.a;
    const bool memory_alpha_1 = blend(RDP_BLEND_2B, 1) == &rdp_memory_color_a.a;
    path.mem_alpha_shift_last =
        ((one_cycle && memory_alpha_0) || (two_cycle && memory_alpha_1)) ? 1 : 0;
    path.mem_alpha_shift_0 = (two_cycle && memory_alpha_0) ? 1 : 0;

    rdp_texcoord_fn = modes.persp_tex_en ? rdp_pixel_access_table.texcoord[1]
                                         : rdp_pixel_access_table.texcoord[0];
    path.dither_type = modes.rgb_dither_sel * 4 + modes.alpha_dither_sel;

    if (t1[1])
        path.path_1cycle = 0;
    else if (t0[1] || lod[1])
        path.path_1cycle = 1;
    else
        path.path_1cycle = 2;

    if (t1[1] || (modes.alpha_compare_en && alpha_texel_0))
        path.path_2cycle = 0;
    else if (t0[1] || t1[0])
        path.path_2cycle = 1;
    else if (t0[0] || lod[0] || lod[1])
        path.path_2cycle = 2;
    else
        path.path_2cycle = 3;

    if (noise || modes.alpha_dither_sel == 2)
        path.noise_level = 0;
    else if (path.dither_type == 15)
        path.noise_level = 2;
    else
        path.noise_level = 1;

    path.lod_used = (modes.tex_lod_en || (one_cycle && lod[1]) ||
                     (two_cycle && (lod[0] || lod[1])))
                        ? 1
                        : 0;
}
