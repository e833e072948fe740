// Set Other Modes and Set Combine: the mode fields, and the wiring of the combiner's and the
// blender's input slots to the variables their selectors name. The renderers read *slot for
// every pixel and never look at a selector.
#include "../rdp_state.h"

rdp_other_modes_record rdp_other_modes;
rdp_blender_selector_record rdp_blender_selectors;
rdp_combine_record rdp_combine;
uint32_t rdp_modes_dirty;
const int32_t* rdp_combiner_inputs[32];
const int32_t* rdp_blender_inputs[16];
rdp_render_path_record rdp_render_path;
rdp_texcoord_function rdp_texcoord_fn;

rdp_rgba rdp_texel0_color;
rdp_rgba rdp_texel1_color;
rdp_rgba rdp_next_texel_color;
rdp_rgba rdp_combined_color;
rdp_rgba rdp_shade_color;
rdp_rgba rdp_pixel_color;
rdp_rgba rdp_blended_color;
rdp_rgba rdp_memory_color_a;
rdp_rgba rdp_memory_color_b;
int32_t rdp_noise;
int32_t rdp_lod_fraction;
int32_t rdp_inverse_alpha;
int32_t rdp_blender_shade_alpha;
const int32_t rdp_const_one = 256;
const int32_t rdp_const_zero = 0;
const int32_t rdp_const_ff = 255;
uint32_t rdp_noise_seed = 1;

namespace {

uint32_t bits(uint32_t word, int high, int low) {
    return (word >> low) & ((2u << (high - low)) - 1);
}

// Where the three colour slots of one term point.
struct rgb_source {
    const int32_t *r, *g, *b;
};

rgb_source rgb_of(const rdp_rgba& c) { return {&c.r, &c.g, &c.b}; }
rgb_source rgb_same(const int32_t* v) { return {v, v, v}; }

// Selectors 0-5 name the same six colours in every colour term.
rgb_source shared_color(uint32_t selector) {
    switch (selector) {
        case 0: return rgb_of(rdp_combined_color);
        case 1: return rgb_of(rdp_texel0_color);
        case 2: return rgb_of(rdp_texel1_color);
        case 3: return {&rdp_prim_color.r, &rdp_prim_color.g, &rdp_prim_color.b};
        case 4: return rgb_of(rdp_shade_color);
        default: return rgb_of(rdp_env_color);
    }
}

// Selectors 0-5 of the alpha terms A, B and D (and 1-5 of M).
const int32_t* shared_alpha(uint32_t selector) {
    switch (selector) {
        case 0: return &rdp_combined_color.a;
        case 1: return &rdp_texel0_color.a;
        case 2: return &rdp_texel1_color.a;
        case 3: return &rdp_prim_color.a;
        case 4: return &rdp_shade_color.a;
        default: return &rdp_env_color.a;
    }
}

rgb_source combiner_a_rgb(uint32_t s) {
    if (s <= 5) return shared_color(s);
    if (s == 6) return rgb_same(&rdp_const_one);
    if (s == 7) return rgb_same(&rdp_noise);
    return rgb_same(&rdp_const_zero);
}

rgb_source combiner_b_rgb(uint32_t s) {
    if (s <= 5) return shared_color(s);
    if (s == 6) return {&rdp_key.center_r, &rdp_key.center_g, &rdp_key.center_b};
    if (s == 7) return rgb_same(&rdp_convert.k4);
    return rgb_same(&rdp_const_zero);
}

rgb_source combiner_m_rgb(uint32_t s) {
    if (s <= 5) return shared_color(s);
    switch (s) {
        case 6: return {&rdp_key.scale_r, &rdp_key.scale_g, &rdp_key.scale_b};
        case 7: return rgb_same(&rdp_combined_color.a);
        case 8: return rgb_same(&rdp_texel0_color.a);
        case 9: return rgb_same(&rdp_texel1_color.a);
        case 10: return rgb_same(&rdp_prim_color.a);
        case 11: return rgb_same(&rdp_shade_color.a);
        case 12: return rgb_same(&rdp_env_color.a);
        case 13: return rgb_same(&rdp_lod_fraction);
        case 14: return rgb_same(&rdp_prim_color.lod_fraction);
        case 15: return rgb_same(&rdp_convert.k5);
        default: return rgb_same(&rdp_const_zero);
    }
}

rgb_source combiner_d_rgb(uint32_t s) {
    if (s <= 5) return shared_color(s);
    if (s == 6) return rgb_same(&rdp_const_one);
    return rgb_same(&rdp_const_zero);
}

// A, B and D of alpha.
const int32_t* combiner_abd_alpha(uint32_t s) {
    if (s <= 5) return shared_alpha(s);
    if (s == 6) return &rdp_const_one;
    return &rdp_const_zero;
}

const int32_t* combiner_m_alpha(uint32_t s) {
    if (s == 0) return &rdp_lod_fraction;
    if (s <= 5) return shared_alpha(s);
    if (s == 6) return &rdp_prim_color.lod_fraction;
    return &rdp_const_zero;
}

void wire_rgb(const int32_t** slots, int base, int cycle, rgb_source source) {
    slots[base + cycle] = source.r;
    slots[base + 2 + cycle] = source.g;
    slots[base + 4 + cycle] = source.b;
}

// 1a and 2a: selector 0 is the pixel colour in cycle 0 and blender cycle 0's result in cycle 1.
rgb_source blender_color(uint32_t selector, int cycle) {
    switch (selector) {
        case 0: return rgb_of(cycle == 0 ? rdp_pixel_color : rdp_blended_color);
        case 1: return rgb_of(rdp_memory_color_a);
        case 2: return rgb_of(rdp_blend_color);
        default: return rgb_of(rdp_fog_color);
    }
}

const int32_t* blender_1b(uint32_t selector) {
    switch (selector) {
        case 0: return &rdp_pixel_color.a;
        case 1: return &rdp_fog_color.a;
        case 2: return &rdp_blender_shade_alpha;
        default: return &rdp_const_zero;
    }
}

const int32_t* blender_2b(uint32_t selector) {
    switch (selector) {
        case 0: return &rdp_inverse_alpha;
        case 1: return &rdp_memory_color_a.a;
        case 2: return &rdp_const_ff;
        default: return &rdp_const_zero;
    }
}

void wire_blender() {
    const rdp_blender_selector_record& s = rdp_blender_selectors;
    const uint32_t m1a[2] = {s.b_m1a_0, s.b_m1a_1}, m1b[2] = {s.b_m1b_0, s.b_m1b_1};
    const uint32_t m2a[2] = {s.b_m2a_0, s.b_m2a_1}, m2b[2] = {s.b_m2b_0, s.b_m2b_1};
    for (int cycle = 0; cycle < 2; ++cycle) {
        wire_rgb(rdp_blender_inputs, RDP_BLEND_1A, cycle, blender_color(m1a[cycle], cycle));
        rdp_blender_inputs[RDP_BLEND_1B + cycle] = blender_1b(m1b[cycle]);
        wire_rgb(rdp_blender_inputs, RDP_BLEND_2A, cycle, blender_color(m2a[cycle], cycle));
        rdp_blender_inputs[RDP_BLEND_2B + cycle] = blender_2b(m2b[cycle]);
    }
}

// The second word: the blender selectors and the fields of bits 14..0 (bit 15 unused).
void decode_other_modes_w1(uint32_t w1) {
    rdp_blender_selectors = {bits(w1, 31, 30), bits(w1, 29, 28), bits(w1, 27, 26),
                             bits(w1, 25, 24), bits(w1, 23, 22), bits(w1, 21, 20),
                             bits(w1, 19, 18), bits(w1, 17, 16)};
    rdp_other_modes_record& m = rdp_other_modes;
    m.force_blend = bits(w1, 14, 14);
    m.alpha_cvg_select = bits(w1, 13, 13);
    m.cvg_times_alpha = bits(w1, 12, 12);
    m.z_mode = bits(w1, 11, 10);
    m.cvg_dest = bits(w1, 9, 8);
    m.color_on_cvg = bits(w1, 7, 7);
    m.image_read_en = bits(w1, 6, 6);
    m.z_update_en = bits(w1, 5, 5);
    m.z_compare_en = bits(w1, 4, 4);
    m.antialias_en = bits(w1, 3, 3);
    m.z_source_sel = bits(w1, 2, 2);
    m.dither_alpha_en = bits(w1, 1, 1);
    m.alpha_compare_en = bits(w1, 0, 0);
    wire_blender();
}

// The first word's fields (bits 23..22 and 3..0 unused).
void decode_other_modes_w0(uint32_t w0) {
    rdp_other_modes_record& m = rdp_other_modes;
    m.cycle_type = bits(w0, 21, 20);
    m.persp_tex_en = bits(w0, 19, 19);
    m.detail_tex_en = bits(w0, 18, 18);
    m.sharpen_tex_en = bits(w0, 17, 17);
    m.tex_lod_en = bits(w0, 16, 16);
    m.en_tlut = bits(w0, 15, 15);
    m.tlut_type = bits(w0, 14, 14);
    m.sample_type = bits(w0, 13, 13);
    m.mid_texel = bits(w0, 12, 12);
    m.bi_lerp_0 = bits(w0, 11, 11);
    m.bi_lerp_1 = bits(w0, 10, 10);
    m.convert_one = bits(w0, 9, 9);
    m.key_en = bits(w0, 8, 8);
    m.rgb_dither_sel = bits(w0, 7, 6);
    m.alpha_dither_sel = bits(w0, 5, 4);
}

}  // namespace

void rdp_cmd_set_other_modes(uint32_t w0, uint32_t w1) {
    decode_other_modes_w0(w0);
    decode_other_modes_w1(w1);
    rdp_modes_dirty = 1;
}

void rdp_reset_other_modes(uint32_t w1) { rdp_cmd_set_other_modes(0, w1); }

void rdp_cmd_set_combine(uint32_t w0, uint32_t w1) {
    rdp_combine_record& c = rdp_combine;
    c.comb_a_rgb_0 = bits(w0, 23, 20);
    c.comb_m_rgb_0 = bits(w0, 19, 15);
    c.comb_a_alpha_0 = bits(w0, 14, 12);
    c.comb_m_alpha_0 = bits(w0, 11, 9);
    c.comb_a_rgb_1 = bits(w0, 8, 5);
    c.comb_m_rgb_1 = bits(w0, 4, 0);
    c.comb_b_rgb_0 = bits(w1, 31, 28);
    c.comb_b_rgb_1 = bits(w1, 27, 24);
    c.comb_a_alpha_1 = bits(w1, 23, 21);
    c.comb_m_alpha_1 = bits(w1, 20, 18);
    c.comb_d_rgb_0 = bits(w1, 17, 15);
    c.comb_b_alpha_0 = bits(w1, 14, 12);
    c.comb_d_alpha_0 = bits(w1, 11, 9);
    c.comb_d_rgb_1 = bits(w1, 8, 6);
    c.comb_b_alpha_1 = bits(w1, 5, 3);
    c.comb_d_alpha_1 = bits(w1, 2, 0);

    const int32_t** slots = rdp_combiner_inputs;
    const uint32_t a_rgb[2] = {c.comb_a_rgb_0, c.comb_a_rgb_1};
    const uint32_t b_rgb[2] = {c.comb_b_rgb_0, c.comb_b_rgb_1};
    const uint32_t m_rgb[2] = {c.comb_m_rgb_0, c.comb_m_rgb_1};
    const uint32_t d_rgb[2] = {c.comb_d_rgb_0, c.comb_d_rgb_1};
    const uint32_t a_alpha[2] = {c.comb_a_alpha_0, c.comb_a_alpha_1};
    const uint32_t b_alpha[2] = {c.comb_b_alpha_0, c.comb_b_alpha_1};
    const uint32_t m_alpha[2] = {c.comb_m_alpha_0, c.comb_m_alpha_1};
    const uint32_t d_alpha[2] = {c.comb_d_alpha_0, c.comb_d_alpha_1};
    for (int cycle = 0; cycle < 2; ++cycle) {
        wire_rgb(slots, RDP_COMB_A_RGB, cycle, combiner_a_rgb(a_rgb[cycle]));
        wire_rgb(slots, RDP_COMB_B_RGB, cycle, combiner_b_rgb(b_rgb[cycle]));
        wire_rgb(slots, RDP_COMB_M_RGB, cycle, combiner_m_rgb(m_rgb[cycle]));
        wire_rgb(slots, RDP_COMB_D_RGB, cycle, combiner_d_rgb(d_rgb[cycle]));
        slots[RDP_COMB_A_ALPHA + cycle] = combiner_abd_alpha(a_alpha[cycle]);
        slots[RDP_COMB_B_ALPHA + cycle] = combiner_abd_alpha(b_alpha[cycle]);
        slots[RDP_COMB_M_ALPHA + cycle] = combiner_m_alpha(m_alpha[cycle]);
        slots[RDP_COMB_D_ALPHA + cycle] = combiner_abd_alpha(d_alpha[cycle]);
    }
    rdp_modes_dirty = 1;
}
