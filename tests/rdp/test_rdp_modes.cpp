// Set Other Modes and Set Combine: the field decode and where each selector points its slots.
#include "rdp/rdp_fixture.h"

namespace {

using RdpModes = RdpTest;

// Each row sends one Set Other Modes word pair and reads one field back through a pointer, so a
// single loop covers both the other-modes record and the blender selectors. For example,
// 0x2F300000 carries 3 in bits 21..20 and cycle_type reads 3. The two "ignored" rows set bits
// 23..22 of the first word or bit 15 of the second and expect the field to stay 0.
TEST_F(RdpModes, OtherModesFieldDecode) {
    // field points at the uint32_t member that should hold the decoded value once the command has
    // run; expected is the value that member must hold.
    struct field_case {
        const char* name;
        uint32_t w0, w1;
        const uint32_t* field;
        uint32_t expected;
    };
    // m refers to the global record itself, so the member addresses stored in the table stay valid
    // as each command rewrites the record.
    const rdp_other_modes_record& m = rdp_other_modes;
    const field_case cases[] = {
        {"fill", 0x2F300000, 0, &m.cycle_type, 3},
        {"copy", 0x2F200000, 0, &m.cycle_type, 2},
        {"ignored bits 23..22", 0x2FC00000, 0, &m.cycle_type, 0},
        {"persp_tex_en", 0x2F080000, 0, &m.persp_tex_en, 1},
        {"tex_lod_en", 0x2F010000, 0, &m.tex_lod_en, 1},
        {"en_tlut", 0x2F008000, 0, &m.en_tlut, 1},
        {"tlut_type", 0x2F004000, 0, &m.tlut_type, 1},
        {"bi_lerp_0", 0x2F000800, 0, &m.bi_lerp_0, 1},
        {"convert_one", 0x2F000200, 0, &m.convert_one, 1},
        {"key_en", 0x2F000100, 0, &m.key_en, 1},
        {"rgb_dither_sel", 0x2F0000C0, 0, &m.rgb_dither_sel, 3},
        {"alpha_dither_sel", 0x2F000020, 0, &m.alpha_dither_sel, 2},
        {"force_blend", 0x2F000000, 0x4000, &m.force_blend, 1},
        {"ignored bit 15", 0x2F000000, 0x8000, &m.force_blend, 0},
        {"z_mode", 0x2F000000, 0x0800, &m.z_mode, 2},
        {"cvg_dest", 0x2F000000, 0x0300, &m.cvg_dest, 3},
        {"image_read_en", 0x2F000000, 0x0040, &m.image_read_en, 1},
        {"z_compare_en", 0x2F000000, 0x0010, &m.z_compare_en, 1},
        {"z_source_sel", 0x2F000000, 0x0004, &m.z_source_sel, 1},
        {"alpha_compare_en", 0x2F000000, 0x0001, &m.alpha_compare_en, 1},
        {"b_m2b_1", 0x2F000000, 0x00030000, &rdp_blender_selectors.b_m2b_1, 3},
        {"b_m1a_0", 0x2F000000, 0x80000000, &rdp_blender_selectors.b_m1a_0, 2},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is cleared before each command so the check below sees only what this command
        // set.
        rdp_modes_dirty = 0;
        rdp_cmd_set_other_modes(c.w0, c.w1);
        EXPECT_EQ(*c.field, c.expected);
        EXPECT_EQ(rdp_modes_dirty, 1u);  // even when nothing changed
    }
}

// rdp_blender_inputs is a table of pointers, and the tests read it this way: 1B and 2B hold one
// slot per cycle (base + cycle), while 1A and 2A hold three colour channels at a stride of two
// (base + 2 * channel + cycle). For example, RDP_BLEND_2A + 4 + 1 is blue in cycle 1.
TEST_F(RdpModes, BlenderWiring) {
    const int32_t** in = rdp_blender_inputs;
    // After a reset with 0, every selector is 0, which these checks show as pixel colour and pixel
    // alpha in cycle 0, the blended colour in cycle 1, and the inverse alpha for 2b in cycle 1.
    rdp_reset_other_modes(0);
    EXPECT_EQ(in[RDP_BLEND_1A + 0], &rdp_pixel_color.r);    // cycle 0
    EXPECT_EQ(in[RDP_BLEND_1A + 1], &rdp_blended_color.r);  // cycle 1
    EXPECT_EQ(in[RDP_BLEND_2A + 4 + 1], &rdp_blended_color.b);
    EXPECT_EQ(in[RDP_BLEND_1B + 0], &rdp_pixel_color.a);
    EXPECT_EQ(in[RDP_BLEND_2B + 1], &rdp_inverse_alpha);

    // Cycle 0: 1a memory, 1b fog alpha, 2a blend colour, 2b 255; cycle 1 all selector 3.
    rdp_cmd_set_other_modes(0x2F000000, 0x77BB0000);
    // Offset 2 is the green channel of cycle 0. The 0x77BB0000 word holds eight two-bit selectors
    // in bits 31..16, alternating cycle 0 and cycle 1: 1a 1,3, 1b 1,3, 2a 2,3, 2b 2,3.
    EXPECT_EQ(in[RDP_BLEND_1A + 2 + 0], &rdp_memory_color_a.g);
    EXPECT_EQ(in[RDP_BLEND_1B + 0], &rdp_fog_color.a);
    EXPECT_EQ(in[RDP_BLEND_2A + 0], &rdp_blend_color.r);
    EXPECT_EQ(in[RDP_BLEND_2B + 0], &rdp_const_ff);
    // With selector 3, the cycle-1 slots point at the fog colour for 1a and 2a, and at the zero
    // constant for 1b and 2b.
    EXPECT_EQ(in[RDP_BLEND_1A + 1], &rdp_fog_color.r);
    EXPECT_EQ(in[RDP_BLEND_1B + 1], &rdp_const_zero);
    EXPECT_EQ(in[RDP_BLEND_2A + 4 + 1], &rdp_fog_color.b);
    EXPECT_EQ(in[RDP_BLEND_2B + 1], &rdp_const_zero);

    // 1b selector 2, 2b selector 1.
    rdp_cmd_set_other_modes(0x2F000000, 0x08040000);
    // 0x08040000 sets only bits 27..26 (1b of cycle 0, value 2) and bits 19..18 (2b of cycle 0,
    // value 1), so all the other selectors drop back to 0.
    EXPECT_EQ(in[RDP_BLEND_1B + 0], &rdp_blender_shade_alpha);
    EXPECT_EQ(in[RDP_BLEND_2B + 0], &rdp_memory_color_a.a);
}

// Each row sets one selector field of Set Combine (the others stay 0) and checks where the
// slots of that term point, for red, green and blue (the same pointer for alpha terms).
TEST_F(RdpModes, CombinerWiring) {
    // slot is the red slot of a colour term, and green and blue sit at slot + 2 and slot + 4;
    // alpha terms use a single slot and leave g and b null. The shifts in the rows show where each
    // selector lies; for example, A rgb of cycle 0 starts at bit 20 of the first word and D rgb of
    // cycle 1 starts at bit 6 of the second.
    struct wiring_case {
        const char* name;
        uint32_t w0, w1;
        int slot;  // red slot, or the alpha slot
        const int32_t *r, *g, *b;
    };
    // Reserved selectors such as A rgb 9 and M rgb 20, as well as the explicit zero selectors, all
    // resolve to this one constant's address.
    const int32_t* zero = &rdp_const_zero;
    const wiring_case cases[] = {
        {"A rgb 0 texel 0", 1u << 20, 0, RDP_COMB_A_RGB, &rdp_texel0_color.r, &rdp_texel0_color.g,
         &rdp_texel0_color.b},
        {"A rgb 0 one", 6u << 20, 0, RDP_COMB_A_RGB, &rdp_const_one, &rdp_const_one,
         &rdp_const_one},
        {"A rgb 1 noise", 7u << 5, 0, RDP_COMB_A_RGB + 1, &rdp_noise, &rdp_noise, &rdp_noise},
        {"A rgb 1 reserved", 9u << 5, 0, RDP_COMB_A_RGB + 1, zero, zero, zero},
        {"B rgb 0 key centre", 0, 6u << 28, RDP_COMB_B_RGB, &rdp_key.center_r, &rdp_key.center_g,
         &rdp_key.center_b},
        {"B rgb 1 K4", 0, 7u << 24, RDP_COMB_B_RGB + 1, &rdp_convert.k4, &rdp_convert.k4,
         &rdp_convert.k4},
        {"M rgb 0 key scale", 6u << 15, 0, RDP_COMB_M_RGB, &rdp_key.scale_r, &rdp_key.scale_g,
         &rdp_key.scale_b},
        {"M rgb 0 prim", 3u << 15, 0, RDP_COMB_M_RGB, &rdp_prim_color.r, &rdp_prim_color.g,
         &rdp_prim_color.b},
        {"M rgb 0 reserved 20", 20u << 15, 0, RDP_COMB_M_RGB, zero, zero, zero},
        {"M rgb 1 combined alpha", 7, 0, RDP_COMB_M_RGB + 1, &rdp_combined_color.a,
         &rdp_combined_color.a, &rdp_combined_color.a},
        {"M rgb 1 texel 1 alpha", 9, 0, RDP_COMB_M_RGB + 1, &rdp_texel1_color.a,
         &rdp_texel1_color.a, &rdp_texel1_color.a},
        {"M rgb 1 LOD fraction", 13, 0, RDP_COMB_M_RGB + 1, &rdp_lod_fraction, &rdp_lod_fraction,
         &rdp_lod_fraction},
        {"M rgb 1 prim LOD fraction", 14, 0, RDP_COMB_M_RGB + 1, &rdp_prim_color.lod_fraction,
         &rdp_prim_color.lod_fraction, &rdp_prim_color.lod_fraction},
        {"M rgb 1 K5", 15, 0, RDP_COMB_M_RGB + 1, &rdp_convert.k5, &rdp_convert.k5,
         &rdp_convert.k5},
        {"D rgb 0 shade", 0, 4u << 15, RDP_COMB_D_RGB, &rdp_shade_color.r, &rdp_shade_color.g,
         &rdp_shade_color.b},
        {"D rgb 1 one", 0, 6u << 6, RDP_COMB_D_RGB + 1, &rdp_const_one, &rdp_const_one,
         &rdp_const_one},
        {"D rgb 1 zero", 0, 7u << 6, RDP_COMB_D_RGB + 1, zero, zero, zero},
        {"A alpha 0 env", 5u << 12, 0, RDP_COMB_A_ALPHA, &rdp_env_color.a, nullptr, nullptr},
        {"A alpha 1 one", 0, 6u << 21, RDP_COMB_A_ALPHA + 1, &rdp_const_one, nullptr, nullptr},
        {"B alpha 0 zero", 0, 7u << 12, RDP_COMB_B_ALPHA, zero, nullptr, nullptr},
        {"B alpha 1 texel 0", 0, 1u << 3, RDP_COMB_B_ALPHA + 1, &rdp_texel0_color.a, nullptr,
         nullptr},
        {"M alpha 0 LOD fraction", 0, 0, RDP_COMB_M_ALPHA, &rdp_lod_fraction, nullptr, nullptr},
        {"M alpha 0 shade", 4u << 9, 0, RDP_COMB_M_ALPHA, &rdp_shade_color.a, nullptr, nullptr},
        {"M alpha 1 prim LOD fraction", 0, 6u << 18, RDP_COMB_M_ALPHA + 1,
         &rdp_prim_color.lod_fraction, nullptr, nullptr},
        {"D alpha 0 combined", 0, 0, RDP_COMB_D_ALPHA, &rdp_combined_color.a, nullptr, nullptr},
        {"D alpha 0 prim", 0, 3u << 9, RDP_COMB_D_ALPHA, &rdp_prim_color.a, nullptr, nullptr},
        {"D alpha 1 texel 1", 0, 2, RDP_COMB_D_ALPHA + 1, &rdp_texel1_color.a, nullptr, nullptr},
    };
    for (const wiring_case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp_modes_dirty = 0;
        // OR-ing 0x3C000000 into the row's first word adds the Set Combine opcode. Every other
        // field is left at 0, so the row's own selector is the only non-zero one; the rows with
        // both words 0 test each term's selector 0.
        rdp_cmd_set_combine(0x3C000000 | c.w0, c.w1);
        EXPECT_EQ(rdp_modes_dirty, 1u);
        EXPECT_EQ(rdp_combiner_inputs[c.slot], c.r);
        // Alpha rows have a null g, so only their single slot is compared.
        if (c.g) {
            EXPECT_EQ(rdp_combiner_inputs[c.slot + 2], c.g);
            EXPECT_EQ(rdp_combiner_inputs[c.slot + 4], c.b);
        }
    }
}

}  // namespace
