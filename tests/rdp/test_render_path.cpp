// Render-path selection: the renderer variant words from where the combiner slots point, and
// the per-pixel shortcut words from the blender wiring and the dither modes.
#include "rdp/rdp_fixture.h"

namespace {

// Set Other Modes: cycle type and dither selections in w0, the rest of w1 as given.
void set_modes(uint32_t cycle_type, uint32_t w1, uint32_t w0_extra = 0) {
    // Set Other Modes puts the cycle type at bit 20 of w0. Callers pass the dither selections in
    // w0_extra, RGB dither at bit 6 and alpha dither at bit 4.
    rdp_cmd_set_other_modes(0x2F000000u | (cycle_type << 20) | w0_extra, w1);
}

}  // namespace

// Adds nothing to RdpTest. Each loop case below sets its combine and modes and calls
// rdp_update_render_path before reading any field.
class RdpRenderPathTest : public RdpTest {};

// Each combine is checked three ways: one cycle, two cycles, and two cycles with alpha compare.
// lod_used can differ between them: "(texel 1 - texel 0) x LOD + texel 0 / combined x shade" gives
// 0 in one cycle and 1 in two.
TEST_F(RdpRenderPathTest, RendererVariantByTheTexelAndLodInputs) {
    struct Case {
        const char* name;
        uint32_t w0, w1;
        uint32_t path_1cycle, path_2cycle, path_2cycle_alpha_compare;
        uint32_t lod_used_1cycle, lod_used_2cycle;
    } cases[] = {
        // Alpha M selector 0 is the LOD fraction: an all-zero combine reads it in both cycles.
        {"all selectors 0", 0x3C000000, 0x00000000, 1, 2, 0, 1, 1},
        {"shade / shade", 0x3CFFFFFF, 0xFFFE793C, 2, 3, 3, 0, 0},
        {"prim / prim", 0x3CFFFFFF, 0xFFFDF6FB, 2, 3, 3, 0, 0},
        {"texel 0 x shade in both cycles", 0x3C121824, 0xFF33FFFF, 1, 1, 0, 0, 0},
        {"texel 0 x shade / combined", 0x3C1219FF, 0xFFFFFE38, 2, 2, 0, 0, 0},
        {"texel 0 x shade, colour only / combined", 0x3C127FFF, 0xFFFFF838, 2, 2, 2, 0, 0},
        {"(texel 1 - texel 0) x LOD + texel 0 / combined x shade", 0x3C26A004, 0x1F1093FF, 2, 1,
         0, 0, 1},
        {"shade / A = texel 1", 0x3CFFFE46, 0xFFFE79FE, 0, 0, 0, 0, 0},
        {"texel 1 only as cycle 1's alpha multiplier", 0x3CFFFFFF, 0xFFEBFFFF, 0, 0, 0, 0, 0},
        {"LOD fraction as cycle 1's colour multiplier", 0x3CFFFFED, 0xFFFE793C, 1, 2, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp_cmd_set_combine(c.w0, c.w1);
        set_modes(0, 0);
        rdp_update_render_path();
        EXPECT_EQ(rdp_render_path.path_1cycle, c.path_1cycle);
        EXPECT_EQ(rdp_render_path.path_2cycle, c.path_2cycle);
        EXPECT_EQ(rdp_render_path.lod_used, c.lod_used_1cycle);
        set_modes(1, 0);
        rdp_update_render_path();
        EXPECT_EQ(rdp_render_path.lod_used, c.lod_used_2cycle);
        // Alpha compare lowers some two-cycle paths. "texel 0 x shade / combined" goes from 2 to
        // 0, while its colour-only variant stays at 2 and "shade / shade" stays at 3.
        set_modes(1, 1);  // alpha_compare_en
        rdp_update_render_path();
        EXPECT_EQ(rdp_render_path.path_2cycle, c.path_2cycle_alpha_compare);
    }
}

// The reset state gives the same paths as the "shade / shade" and "prim / prim" rows: 2 in one
// cycle, 3 in two, and no LOD.
TEST_F(RdpRenderPathTest, AfterResetNoTextureWorkAndPlainAlphaBlending) {
    rdp_update_render_path();
    EXPECT_EQ(rdp_render_path.path_1cycle, 2u);
    EXPECT_EQ(rdp_render_path.path_2cycle, 3u);
    EXPECT_EQ(rdp_render_path.plain_alpha_0, 1u);
    EXPECT_EQ(rdp_render_path.plain_alpha_1, 1u);
    EXPECT_EQ(rdp_render_path.lod_used, 0u);
    EXPECT_EQ(rdp_texcoord_fn, rdp_texcoord_plain);
}

// Dither selections 3/3 give type 15, 0/0 give type 0, and 3 with alpha 2 gives 14. noise_level is
// 2 when no cycle that runs reads the noise. Noise in cycle 0 counts only in two cycles, and copy
// mode ignores it.
TEST_F(RdpRenderPathTest, NoiseLevelAndDitherType) {
    struct Case {
        const char* name;
        uint32_t cycle_type, rgb_dither, alpha_dither;
        uint32_t combine_w0, combine_w1;
        uint32_t dither_type, noise_level;
    } cases[] = {
        {"no dither step", 0, 3, 3, 0x3CFFFFFF, 0xFFFE793C, 15, 2},
        {"dither looked up", 0, 0, 0, 0x3CFFFFFF, 0xFFFE793C, 0, 1},
        {"alpha dither from noise", 0, 3, 2, 0x3CFFFFFF, 0xFFFE793C, 14, 0},
        {"noise in cycle 0, one cycle", 0, 3, 3, 0x3C727FFF, 0xFFFFF93C, 15, 2},
        {"noise in cycle 0, two cycles", 1, 3, 3, 0x3C727FFF, 0xFFFFF93C, 15, 0},
        {"noise in cycle 1, one cycle", 0, 3, 3, 0x3CFFFEFF, 0xFFFE793C, 15, 0},
        {"noise in copy mode", 2, 3, 3, 0x3CFFFEFF, 0xFFFE793C, 15, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp_cmd_set_combine(c.combine_w0, c.combine_w1);
        set_modes(c.cycle_type, 0, (c.rgb_dither << 6) | (c.alpha_dither << 4));
        rdp_update_render_path();
        EXPECT_EQ(rdp_render_path.dither_type, c.dither_type);
        EXPECT_EQ(rdp_render_path.noise_level, c.noise_level);
    }
}

// In one cycle the field at bits 18-19 is the last blender cycle, so memory alpha there clears
// plain_alpha_0 and sets mem_alpha_shift_last. In two cycles the same field sets mem_alpha_shift_0
// instead. Fill mode clears all four.
TEST_F(RdpRenderPathTest, BlenderShortcutsAndTextureFunction) {
    struct Case {
        const char* name;
        uint32_t cycle_type, w1, w0_extra;
        uint32_t plain_0, plain_1, shift_last, shift_0;
        bool perspective;
        uint32_t lod_used;
    } cases[] = {
        {"memory alpha as 2b of cycle 0, one cycle", 0, 0x00040000, 0, 0, 1, 1, 0, false, 0},
        {"memory alpha as 2b of cycle 0, two cycles", 1, 0x00040000, 0, 0, 1, 0, 1, false, 0},
        {"memory alpha as 2b of cycle 1, two cycles", 1, 0x00010000, 0, 1, 0, 1, 0, false, 0},
        {"memory alpha in fill mode", 3, 0x00050000, 0, 0, 0, 0, 0, false, 0},
        {"fog alpha as 1b of cycle 1", 0, 0x01000000, 0, 1, 0, 0, 0, false, 0},
        {"perspective and LOD enabled", 0, 0, 0x90000, 1, 1, 0, 0, true, 1},
    };
    // The shade-only combine reads no LOD fraction, so lod_used follows only the modes.
    rdp_cmd_set_combine(0x3CFFFFFF, 0xFFFE793C);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x90000 sets w0 bits 19 and 16, perspective and LOD. That switches the texture
        // coordinate function to rdp_texcoord_persp and makes lod_used 1 even under this combine.
        set_modes(c.cycle_type, c.w1, c.w0_extra);
        rdp_update_render_path();
        EXPECT_EQ(rdp_render_path.plain_alpha_0, c.plain_0);
        EXPECT_EQ(rdp_render_path.plain_alpha_1, c.plain_1);
        EXPECT_EQ(rdp_render_path.mem_alpha_shift_last, c.shift_last);
        EXPECT_EQ(rdp_render_path.mem_alpha_shift_0, c.shift_0);
        EXPECT_EQ(rdp_texcoord_fn, c.perspective ? rdp_texcoord_persp : rdp_texcoord_plain);
        EXPECT_EQ(rdp_render_path.lod_used, c.lod_used);
    }
}
