// Set Other Modes and Set Combine: the mode fields, and the wiring of the combiner's and the
// blender's input slots to the variables their selectors name. The renderers read *slot for
// every pixel and never look at a selector.
#include <cstddef>

#include "../rdp_state.h"

rdp_other_modes_record rdp_other_modes;
rdp_blender_selector_record rdp_blender_selectors;
rdp_combine_record rdp_combine;
// Set to 1 by both Set Other Modes and Set Combine, so any decode marks the modes as changed.
uint32_t rdp_modes_dirty;
// Each colour term takes six slots (red, green and blue for cycles 0 and 1, as wire_rgb lays them
// out) and each alpha term two, one per cycle; four colour and four alpha terms fill the 32.
const int32_t* rdp_combiner_inputs[32];
// Blender slots: 1a and 2a take six each through wire_rgb, and 1b and 2b two each, one per cycle,
// filling the 16.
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
// The combiner's "one" is 256 rather than 255, while the blender's 2b selector 2 reads
// rdp_const_ff.
const int32_t rdp_const_one = 256;
const int32_t rdp_const_zero = 0;
const int32_t rdp_const_ff = 255;
// Starts at 1, the same value rdp_pipeline_statics_reset restores.
uint32_t rdp_noise_seed = 1;

namespace {

// Inclusive field high..low, e.g. bits(0x00F00000, 23, 20): the mask is (2 << 3) - 1 = 15 and the
// result is 0xF. A full 31..0 field still works, since 2u << 31 wraps to 0 and 0 - 1 gives all
// ones.
uint32_t bits(uint32_t word, int high, int low) {
    return (word >> low) & ((2u << (high - low)) - 1);
}

// Where the four channel slots of one input point.
struct rgba_source {
    // The alpha pointer is nullptr for the key entries, which is harmless because wire_rgb only
    // wires r, g and b.
    const int32_t *r, *g, *b, *a;
};

template <typename Record>
constexpr rgba_source channels_of(const Record& c) {
    return {&c.r, &c.g, &c.b, &c.a};
}
constexpr rgba_source same(const int32_t* v) {
    return {v, v, v, v};
}

// Selectors 0-5 name the same six colour registers in every combiner term, colour and alpha.
constexpr rgba_source shared_inputs[6] = {
    channels_of(rdp_combined_color), channels_of(rdp_texel0_color), channels_of(rdp_texel1_color),
    channels_of(rdp_prim_color),     channels_of(rdp_shade_color),  channels_of(rdp_env_color),
};

// Selectors 6 and up of the colour terms A, B, M and D; past a table's end the input is zero.
constexpr rgba_source a_rgb_inputs[] = {same(&rdp_const_one), same(&rdp_noise)};
// B colour: 6 is the key centre, 7 is k4, and 8..15 of the 4-bit field read zero.
constexpr rgba_source b_rgb_inputs[] = {
    {&rdp_key.center_r, &rdp_key.center_g, &rdp_key.center_b, nullptr}, same(&rdp_convert.k4)};
// M colour: 6 is the key scale, 7..15 are the entries below, and 16..31 of the 5-bit field read
// zero. For example, 9 gives entry 3, texel 1's alpha on all three channels.
constexpr rgba_source m_rgb_inputs[] = {
    {&rdp_key.scale_r, &rdp_key.scale_g, &rdp_key.scale_b, nullptr},
    same(&rdp_combined_color.a),
    same(&rdp_texel0_color.a),
    same(&rdp_texel1_color.a),
    same(&rdp_prim_color.a),
    same(&rdp_shade_color.a),
    same(&rdp_env_color.a),
    same(&rdp_lod_fraction),
    same(&rdp_prim_color.lod_fraction),
    same(&rdp_convert.k5),
};
// D colour: 6 is one and 7, the last value of the 3-bit field, reads zero.
constexpr rgba_source d_rgb_inputs[] = {same(&rdp_const_one)};

template <size_t N>
rgba_source combiner_input(uint32_t s, const rgba_source (&above_5)[N]) {
    if (s <= 5) return shared_inputs[s];
    // The first test has already excluded s <= 5, so s - 6 cannot wrap here; for A, s = 7 gives
    // noise and 8 gives zero.
    if (s - 6 < N) return above_5[s - 6];
    return same(&rdp_const_zero);
}

// A, B and D of alpha: 6 is one, 7 zero.
const int32_t* combiner_abd_alpha(uint32_t s) {
    if (s <= 5) return shared_inputs[s].a;
    return s == 6 ? &rdp_const_one : &rdp_const_zero;
}

// M of alpha: 0 is the LOD fraction, 6 the primitive's LOD fraction, 7 zero.
const int32_t* combiner_m_alpha(uint32_t s) {
    // Only this term redefines selector 0: the LOD fraction replaces the combined alpha that every
    // other alpha term reads there.
    if (s == 0) return &rdp_lod_fraction;
    if (s <= 5) return shared_inputs[s].a;
    return s == 6 ? &rdp_prim_color.lod_fraction : &rdp_const_zero;
}

// Slot layout for term base B: red at B + cycle, green at B + 2 + cycle, blue at B + 4 + cycle.
void wire_rgb(const int32_t** slots, int base, int cycle, rgba_source source) {
    slots[base + cycle] = source.r;
    slots[base + 2 + cycle] = source.g;
    slots[base + 4 + cycle] = source.b;
}

// 1a and 2a: selector 0 is the pixel colour in cycle 0 and blender cycle 0's result in cycle 1.
constexpr rgba_source blender_colors[4] = {
    channels_of(rdp_pixel_color), channels_of(rdp_memory_color_a), channels_of(rdp_blend_color),
    channels_of(rdp_fog_color)};
rgba_source blender_color(uint32_t selector, int cycle) {
    // In cycle 1, selector 0 reads blender cycle 0's output rather than the pixel colour; in cycle
    // 0 it falls through to the table.
    if (selector == 0 && cycle == 1) return channels_of(rdp_blended_color);
    // The mask keeps any selector inside the four-entry table.
    return blender_colors[selector & 3];
}

// 1b and 2b.
constexpr const int32_t* blender_1b[4] = {&rdp_pixel_color.a, &rdp_fog_color.a,
                                          &rdp_blender_shade_alpha, &rdp_const_zero};
// 2b selector 0 is the inverse alpha, which the render-path code tests to detect plain alpha
// blending.
constexpr const int32_t* blender_2b[4] = {&rdp_inverse_alpha, &rdp_memory_color_a.a, &rdp_const_ff,
                                          &rdp_const_zero};

// Rewires all 16 blender slots from rdp_blender_selectors, so it has to run after that record is
// decoded.
void wire_blender() {
    const rdp_blender_selector_record& s = rdp_blender_selectors;
    const uint32_t m1a[2] = {s.b_m1a_0, s.b_m1a_1}, m1b[2] = {s.b_m1b_0, s.b_m1b_1};
    const uint32_t m2a[2] = {s.b_m2a_0, s.b_m2a_1}, m2b[2] = {s.b_m2b_0, s.b_m2b_1};
    for (int cycle = 0; cycle < 2; ++cycle) {
        wire_rgb(rdp_blender_inputs, RDP_BLEND_1A, cycle, blender_color(m1a[cycle], cycle));
        rdp_blender_inputs[RDP_BLEND_1B + cycle] = blender_1b[m1b[cycle] & 3];
        wire_rgb(rdp_blender_inputs, RDP_BLEND_2A, cycle, blender_color(m2a[cycle], cycle));
        rdp_blender_inputs[RDP_BLEND_2B + cycle] = blender_2b[m2b[cycle] & 3];
    }
}

// The second word: the blender selectors and the fields of bits 14..0 (bit 15 unused).
void decode_other_modes_w1(uint32_t w1) {
    // Eight 2-bit selectors from bits 31..16, two bits each from the top down, assigned in the
    // record's field order.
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
    // The blender's slots depend only on this word, so they are rewired here and not when w0 is
    // decoded.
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

// A zero first word clears every w0 field, including cycle_type, which becomes 0.
void rdp_reset_other_modes(uint32_t w1) {
    rdp_cmd_set_other_modes(0, w1);
}

void rdp_cmd_set_combine(uint32_t w0, uint32_t w1) {
    rdp_combine_record& c = rdp_combine;
    // The A colour selector is 4 bits and M colour is 5 bits, matching the lengths of their input
    // tables. For example, w0 bits 23..20 = 0x7 give A colour input noise in cycle 0.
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
    // Each cycle rewires every combiner slot, so no slot keeps a pointer from an earlier combine.
    for (int cycle = 0; cycle < 2; ++cycle) {
        wire_rgb(slots, RDP_COMB_A_RGB, cycle, combiner_input(a_rgb[cycle], a_rgb_inputs));
        wire_rgb(slots, RDP_COMB_B_RGB, cycle, combiner_input(b_rgb[cycle], b_rgb_inputs));
        wire_rgb(slots, RDP_COMB_M_RGB, cycle, combiner_input(m_rgb[cycle], m_rgb_inputs));
        wire_rgb(slots, RDP_COMB_D_RGB, cycle, combiner_input(d_rgb[cycle], d_rgb_inputs));
        slots[RDP_COMB_A_ALPHA + cycle] = combiner_abd_alpha(a_alpha[cycle]);
        slots[RDP_COMB_B_ALPHA + cycle] = combiner_abd_alpha(b_alpha[cycle]);
        slots[RDP_COMB_M_ALPHA + cycle] = combiner_m_alpha(m_alpha[cycle]);
        slots[RDP_COMB_D_ALPHA + cycle] = combiner_abd_alpha(d_alpha[cycle]);
    }
    // Marked dirty even when the new selectors equal the old ones.
    rdp_modes_dirty = 1;
}
