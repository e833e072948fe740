// The state commands' field decode, Set Color Image's access routines, and what the RDP's
// reset clears and keeps.
#include "rdp/rdp_fixture.h"

namespace {

using RdpStateCommands = RdpTest;

// field is a capture-free lambda that reads the decoded global after the command. Widening the
// result to int64_t lets signed fields (the converted K values) and unsigned fields share one
// expected column.
struct decode_case {
    const char* name;
    uint32_t w0, w1;
    int64_t (*field)();
    int64_t expected;
};

// Runs one command through its handler as the intake would.
void run_command(uint32_t w0, uint32_t w1) {
    // Bits 29..24 of w0 select the handler, so the index stays within 0..63 and any opcode with
    // its top two bits set shares the handler of its low six bits.
    rdp_command_handlers[(w0 >> 24) & 0x3F](w0, w1);
}

// Worked decodes from the rows: K0 and K1 are nine-bit fields that come out as 2 * signed + 1, so
// 0x100 gives -511, 0x0FF gives 511, 0 gives 1 and 0x101 gives -509. K2 joins w0 bits 3..0 with w1
// bits 31..27, so 0x8 and 0x08000000 form 0x101, which gives -509. K4 and K5 are kept raw.
TEST_F(RdpStateCommands, FieldDecode) {
    // For scissor, w1 0x005003C0 gives XL 0x500 = 1280 and YL 0x3C0 = 960, which are 320.0 and
    // 240.0 with two fraction bits. Widths are stored minus one: 0x13F gives 320, and 0 gives 1.
    // Addresses keep only their low 24 bits, so 0xFF123456 becomes 0x123456.
    static const decode_case cases[] = {
        {"convert K0 0x100", 0x2C000000 | (0x100u << 13), 0, [] { return int64_t(rdp_convert.k0); },
         -511},
        {"convert K0 0x0FF", 0x2C000000 | (0x0FFu << 13), 0, [] { return int64_t(rdp_convert.k0); },
         511},
        {"convert K0 0", 0x2C000000, 0, [] { return int64_t(rdp_convert.k0); }, 1},
        {"convert K0 0x1FF", 0x2C000000 | (0x1FFu << 13), 0, [] { return int64_t(rdp_convert.k0); },
         -1},
        {"convert K1 0x101", 0x2C000000 | (0x101u << 4), 0, [] { return int64_t(rdp_convert.k1); },
         -509},
        {"convert K2 over both words", 0x2C000008, 0x08000000,
         [] { return int64_t(rdp_convert.k2); }, -509},
        {"convert K3", 0x2C000000, 0x5u << 18, [] { return int64_t(rdp_convert.k3); }, 11},
        {"convert K4 raw", 0x2C000000, 0x1ABu << 9, [] { return int64_t(rdp_convert.k4); }, 0x1AB},
        {"convert K5 raw", 0x2C000000, 0x155, [] { return int64_t(rdp_convert.k5); }, 0x155},
        {"key GB width g", 0x2A123456, 0, [] { return int64_t(rdp_key.width_g); }, 0x123},
        {"key GB width b", 0x2A123456, 0, [] { return int64_t(rdp_key.width_b); }, 0x456},
        {"key GB centre g", 0x2A000000, 0x11223344, [] { return int64_t(rdp_key.center_g); }, 0x11},
        {"key GB scale g", 0x2A000000, 0x11223344, [] { return int64_t(rdp_key.scale_g); }, 0x22},
        {"key GB centre b", 0x2A000000, 0x11223344, [] { return int64_t(rdp_key.center_b); }, 0x33},
        {"key GB scale b", 0x2A000000, 0x11223344, [] { return int64_t(rdp_key.scale_b); }, 0x44},
        {"key R width", 0x2B000000, 0xFABCDEF1, [] { return int64_t(rdp_key.width_r); }, 0xABC},
        {"key R centre", 0x2B000000, 0xFABCDEF1, [] { return int64_t(rdp_key.center_r); }, 0xDE},
        {"key R scale", 0x2B000000, 0xFABCDEF1, [] { return int64_t(rdp_key.scale_r); }, 0xF1},
        {"scissor XH", 0x2D123456, 0, [] { return int64_t(rdp_scissor.xh); }, 0x123},
        {"scissor YH", 0x2D123456, 0, [] { return int64_t(rdp_scissor.yh); }, 0x456},
        {"scissor XL 320.0", 0x2D000000, 0x005003C0, [] { return int64_t(rdp_scissor.xl); }, 1280},
        {"scissor YL 240.0", 0x2D000000, 0x005003C0, [] { return int64_t(rdp_scissor.yl); }, 960},
        {"scissor field", 0x2D000000, 0x02000000, [] { return int64_t(rdp_scissor.field); }, 1},
        {"scissor keep-odd", 0x2D000000, 0x01000000, [] { return int64_t(rdp_scissor.keep_odd); },
         1},
        {"prim depth Z", 0x2E000000, 0xFFFF1234, [] { return int64_t(rdp_prim_depth.z); },
         0x7FFF0000},
        {"prim depth delta Z", 0x2E000000, 0xFFFF1234,
         [] { return int64_t(rdp_prim_depth.delta_z); }, 0x1234},
        {"fill colour", 0x37000000, 0xF80007C1, [] { return int64_t(rdp_fill_color); }, 0xF80007C1},
        {"fog r", 0x38000000, 0x11223344, [] { return int64_t(rdp_fog_color.r); }, 0x11},
        {"fog a", 0x38000000, 0x11223344, [] { return int64_t(rdp_fog_color.a); }, 0x44},
        {"blend g", 0x39000000, 0x11223344, [] { return int64_t(rdp_blend_color.g); }, 0x22},
        {"prim b", 0x3A000000, 0x11223344, [] { return int64_t(rdp_prim_color.b); }, 0x33},
        {"prim LOD min", 0x3A001F80, 0, [] { return int64_t(rdp_prim_color.lod_min); }, 0x1F},
        {"prim LOD fraction", 0x3A001F80, 0, [] { return int64_t(rdp_prim_color.lod_fraction); },
         0x80},
        {"env a", 0x3B000000, 0x11223344, [] { return int64_t(rdp_env_color.a); }, 0x44},
        {"texture format", 0x3DA803FF, 0, [] { return int64_t(rdp_texture_image.format); }, 5},
        {"texture size", 0x3DA803FF, 0, [] { return int64_t(rdp_texture_image.size); }, 1},
        {"texture width 0x3FF", 0x3DA803FF, 0, [] { return int64_t(rdp_texture_image.width); },
         1024},
        {"texture width 0", 0x3D000000, 0, [] { return int64_t(rdp_texture_image.width); }, 1},
        {"texture address", 0x3D000000, 0xFF123456,
         [] { return int64_t(rdp_texture_image.address); }, 0x123456},
        {"mask address", 0x3E000000, 0xA0300000, [] { return int64_t(rdp_mask_image.address); },
         0x300000},
        {"colour width", 0x3F10013F, 0x00100000, [] { return int64_t(rdp_color_image.width); },
         320},
        {"colour size", 0x3F10013F, 0x00100000, [] { return int64_t(rdp_color_image.size); }, 2},
        {"colour address", 0x3F10013F, 0x80100000, [] { return int64_t(rdp_color_image.address); },
         0x100000},
    };
    // State is not reset between rows, so each row's field must be fully written by its own
    // command.
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.name);
        run_command(c.w0, c.w1);
        EXPECT_EQ(c.field(), c.expected);
    }
}

// Until a colour image is set the access routines are unset (and nothing may draw); Set Color
// Image picks all three by the pixel size, and resets keep them.
TEST_F(RdpStateCommands, ColorImageChoosesTheAccessRoutines) {
    // The flag is cleared first so that the check below proves Set Color Image set it.
    rdp_color_image_set = 0;
    // Size field 2 (bits 20..19 of 0x3F10013F) selects the 16-bit read and write routines; size 3
    // in 0x3F18013F selects the 32-bit ones.
    run_command(0x3F10013F, 0x100000);
    EXPECT_EQ(rdp_color_image_set, 1u);
    EXPECT_EQ(rdp_fb_read_a_fn, rdp_fb_read16_a);
    EXPECT_EQ(rdp_fb_read_b_fn, rdp_fb_read16_b);
    EXPECT_EQ(rdp_fb_write_fn, rdp_fb_write16);
    run_command(0x3F18013F, 0x100000);
    EXPECT_EQ(rdp_fb_read_a_fn, rdp_fb_read32_a);
    EXPECT_EQ(rdp_fb_read_b_fn, rdp_fb_read32_b);
    EXPECT_EQ(rdp_fb_write_fn, rdp_fb_write32);
    // A reset leaves both the flag and the chosen routines as they were.
    rdp_reset();
    EXPECT_EQ(rdp_color_image_set, 1u);
    EXPECT_EQ(rdp_fb_write_fn, rdp_fb_write32);
}

// Sets a wide range of state, then checks which parts rdp_reset clears and which it keeps.
TEST_F(RdpStateCommands, ResetClearsTexturesColoursAndModesButKeepsTheRest) {
    run_command(0x3A001F80, 0x11223344);  // prim colour with LOD fraction 0x80
    run_command(0x3B000000, 0x55667788);
    run_command(0x2A123456, 0x11223344);
    run_command(0x2D000000, 0x005003C0);
    run_command(0x3F10013F, 0x100000);
    run_command(0x38000000, 0x01020304);
    // 0x35 with format 2 in bits 23..21 and size 2 in bits 20..19; w1 0x07000000 names tile 7 in
    // bits 26..24.
    run_command(0x35400000 | (2u << 19), 0x07000000);  // tile 7: format 2, size 2
    run_command(0x32000000, 0x0707C07C);
    // Fill cycle type; w1 0x50 sets image_read_en (0x40) and z_compare_en (0x10), so the checks
    // below show that a reset clears them.
    run_command(0x2F300000, 0x00000050);
    run_command(0x3C000000 | (1u << 20), 0);
    // The following globals are set directly, without running commands, so the reset is seen to
    // clear TMEM, the extra RDRAM bits, the combined colour, the countdown and the dirty flag.
    rdp_tmem[100] = 0xBEEF;
    rdp_rdram_extra_bits[12345] = 0;
    rdp_combined_color = {1, 2, 3, 4};
    rdp_modes_dirty = 0;
    rcp_registers.dp_countdown = 40;
    // Two words wait in the command buffer as a partial triangle; the last check confirms that a
    // reset leaves the indices alone, so those words remain queued.
    rdp_command_buffer[0] = 0x08000000;  // a half-received triangle
    rdp_cmd_read_index = 0;
    rdp_cmd_write_index = 2;

    rdp_reset();

    for (uint16_t h : rdp_tmem) ASSERT_EQ(h, 0);
    // Every descriptor returns to a zero format and width, with both effective clamps at 1 and
    // tlut_fetch_index at 2, whatever tile 7 held before.
    for (const rdp_tile_descriptor& tile : rdp_tile) {
        EXPECT_EQ(tile.format, 0u);
        EXPECT_EQ(tile.sh, 0);
        EXPECT_EQ(tile.width, 0u);
        EXPECT_EQ(tile.effective_clamp_s, 1u);
        EXPECT_EQ(tile.effective_clamp_t, 1u);
        EXPECT_EQ(tile.fetch_index, 0u);
        EXPECT_EQ(tile.tlut_fetch_index, 2u);
    }
    // The colour channels are cleared, but the LOD fraction and LOD minimum set by the same
    // command are kept.
    EXPECT_EQ(rdp_prim_color.r, 0);
    EXPECT_EQ(rdp_prim_color.a, 0);
    EXPECT_EQ(rdp_prim_color.lod_fraction, 0x80);
    EXPECT_EQ(rdp_prim_color.lod_min, 0x1F);
    EXPECT_EQ(rdp_env_color.b, 0);
    // The key's centre and scale are cleared while its width is kept.
    EXPECT_EQ(rdp_key.center_g, 0);
    EXPECT_EQ(rdp_key.scale_b, 0);
    EXPECT_EQ(rdp_key.width_g, 0x123);
    EXPECT_EQ(rdp_combined_color.g, 0);
    // Fog colour, scissor and colour image survive the reset.
    EXPECT_EQ(rdp_fog_color.a, 4);
    EXPECT_EQ(rdp_scissor.xl, 1280);
    EXPECT_EQ(rdp_color_image.address, 0x100000u);
    EXPECT_EQ(rdp_other_modes.cycle_type, 0u);
    EXPECT_EQ(rdp_other_modes.image_read_en, 0u);
    EXPECT_EQ(rdp_modes_dirty, 1u);
    // After a reset every combiner slot points at the one constant.
    for (const int32_t* slot : rdp_combiner_inputs) EXPECT_EQ(slot, &rdp_const_one);
    // The extra-bits array is refilled with 3, not 0, throughout, including index 12345 that was
    // set to 0 above.
    for (uint32_t i = 0; i < RDP_EXTRA_BITS_SIZE; ++i) ASSERT_EQ(rdp_rdram_extra_bits[i], 3);
    // A Sync Full countdown that was running before the reset is cleared.
    EXPECT_EQ(rcp_registers.dp_countdown, 0);
    EXPECT_EQ(rdp_cmd_write_index, 2u);
}

}  // namespace
