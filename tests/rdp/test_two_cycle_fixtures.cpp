// Command-list fixtures for the two-cycle order: the framebuffer colour that blender cycle 0 sees
// is one pixel late, and a pixel's alpha compare uses the cycle-0 value of the position after
// it (coverage 0 past the span's end).
#include "rdp_command_fixture.h"

namespace {

constexpr uint32_t COLOR = 0x100000;
constexpr uint32_t WIDTH = 320;

// Two cycles, no dither; the blender words as given.
constexpr uint32_t TWO_CYCLE_NO_DITHER = 0x2F1000F0;
constexpr uint32_t ONE_CYCLE_NO_DITHER = 0x2F0000F0;
// PRIM in every term of both cycles.
constexpr uint32_t COMBINE_PRIM_0 = 0x3CFFFFFF, COMBINE_PRIM_1 = 0xFFFDF6FB;

uint32_t rgba16(uint32_t r, uint32_t g, uint32_t b, uint32_t bit0) {
    return ((r & 0xF8) << 8) | ((g & 0xF8) << 3) | ((b & 0xF8) >> 2) | bit0;
}

class TwoCycleFixture : public RdpCommandTest {
protected:
    // Row `line` of the image gets a gradient of distinct colours with full coverage.
    static uint32_t original(uint32_t x) { return ((x * 0x0842u + 0x1234u) & 0xFFFE) | 1; }
    void fill_gradient_row(uint32_t line) {
        for (uint32_t x = 0; x < 40; ++x) {
            rdp_rdram_write16((COLOR >> 1) + line * WIDTH + x, original(x));
            rdp_rdram_extra_bits[(COLOR >> 1) + line * WIDTH + x] = 3;
        }
    }
    void leftover_set_a(rdp_rgba color) {
        rdp_pipeline_statics_record s = rdp_pipeline_statics_capture();
        s.memory_color_a = color;
        rdp_pipeline_statics_restore(s);
    }
};

// F5: blender cycle 0 passes the memory colour through (1a memory, 1b 0, 2a memory, 2b 255),
// cycle 1 writes cycle 0's result (plain alpha, pixel alpha 255). Every pixel receives the
// original colour of the pixel before it in the drawing direction; the first gets whatever set
// A held before the primitive.
TEST_F(TwoCycleFixture, BlenderCycleZeroSeesThePreviousPixelsMemory) {
    fill_gradient_row(10);
    leftover_set_a({0x80, 0x40, 0x20, 0});
    constexpr uint32_t pass_memory =
        0x4C480300;  // cycle 0 as above, cycle 1 selectors 0, cvg_dest 3
    // Left to right: a fill rectangle (10,10)-(20,11).
    run({0x3F10013F, COLOR, 0x2D000000, 0x005003C0, TWO_CYCLE_NO_DITHER, pass_memory,
         COMBINE_PRIM_0, COMBINE_PRIM_1, 0x3A000000, 0xFF8000FF, 0x3605002C, 0x00028028});
    EXPECT_EQ(half(COLOR, WIDTH, 10, 10), rgba16(0x80, 0x40, 0x20, 1));
    for (uint32_t x = 11; x < 20; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(half(COLOR, WIDTH, x, 10), original(x - 1));
        EXPECT_EQ(hidden(COLOR, WIDTH, x, 10), 3u);
    }
    EXPECT_EQ(half(COLOR, WIDTH, 20, 10), original(20));  // visited with coverage 0, not drawn
    // Set A now holds the framebuffer colour of the span's last pixel (x = 20).
    const uint32_t o20 = original(20);
    EXPECT_EQ(rdp_memory_color_a.r, static_cast<int32_t>((o20 >> 8) & 0xF8));
    EXPECT_EQ(rdp_memory_color_a.b, static_cast<int32_t>((o20 & 0x3E) << 2));
}

TEST_F(TwoCycleFixture, RightToLeftTheNeighbourIsOnTheRight) {
    fill_gradient_row(10);
    leftover_set_a({0x80, 0x40, 0x20, 0});
    // A flat triangle with its major edge on the right at x = 20, minor edges at x = 10, lines
    // 10.0-11.0: drawn from x = 20 down to x = 10.
    run({0x3F10013F, COLOR, 0x2D000000, 0x005003C0, TWO_CYCLE_NO_DITHER, 0x4C480300, COMBINE_PRIM_0,
         COMBINE_PRIM_1, 0x3A000000, 0xFF8000FF, 0x0800002C,
         0x002C0028,                // triangle, right major; YL 11.0, YM 11.0, YH 10.0
         0x000A0000, 0x00000000,    // XL 10.0
         0x00140000, 0x00000000,    // XH 20.0
         0x000A0000, 0x00000000});  // XM 10.0
    ASSERT_EQ(rdp_span[10].major_x, 20);
    for (uint32_t x = 10; x < 20; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(half(COLOR, WIDTH, x, 10), original(x + 1));
    }
    EXPECT_EQ(half(COLOR, WIDTH, 20, 10), original(20));
}

// F6: with alpha from coverage and a threshold of 1 the last covered column (19) of every line
// is rejected: its compare value comes from x = 20, the span's last pixel, whose coverage is 0.
// One cycle draws the column.
TEST_F(TwoCycleFixture, AlphaCompareLooksAtTheNextPosition) {
    constexpr uint32_t compare_cvg = 0x00002001;  // alpha_cvg_select, alpha_compare_en
    const uint32_t cycle_modes[2] = {TWO_CYCLE_NO_DITHER, ONE_CYCLE_NO_DITHER};
    for (uint32_t modes : cycle_modes) {
        SCOPED_TRACE(modes == TWO_CYCLE_NO_DITHER ? "two cycles" : "one cycle");
        fresh_rdp();
        run({0x3F10013F, COLOR, 0x2D000000, 0x005003C0, modes, compare_cvg, COMBINE_PRIM_0,
             COMBINE_PRIM_1, 0x3A000000, 0xFF8000FF, 0x39000000, 0x00000001,  // blend alpha 1
             0x36050050, 0x00028028});                                        // (10,10)-(20,20)
        for (uint32_t y = 10; y < 20; ++y) {
            for (uint32_t x = 10; x < 21; ++x) {
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
                const bool drawn = x < 19 || (x == 19 && modes == ONE_CYCLE_NO_DITHER);
                EXPECT_EQ(half(COLOR, WIDTH, x, y), drawn ? 0xFC01u : 0u);
            }
        }
    }
}

// The position past a line's end has the literal coverage mask 0, never a coverage entry of
// another pixel: the last pixel of a span ending at x = 1023 (partly covered, so its compare
// value is 0 once it looks past the end) is rejected even when the line's coverage buffer
// holds full masks from a wider primitive drawn before.
TEST_F(TwoCycleFixture, PositionPastTheEndHasNoCoverage) {
    constexpr uint32_t wide = 1024;
    run({0x3F1003FF, COLOR,       // RGBA16, width 1024
         0x2D000000, 0x00FFF03C,  // scissor 0,0 - 1023.75,15
         TWO_CYCLE_NO_DITHER, 0x00002001, COMBINE_PRIM_0, COMBINE_PRIM_1, 0x3A000000, 0xFF8000FF,
         0x39000000, 0x00000001, 0x3602002C, 0x00000028,  // (0,10)-(8,11): full masks at x = 0..7
         0x36FFE02C, 0x00FF0028});                        // (1020,10)-(1023.5,11)
    EXPECT_EQ(half(COLOR, wide, 1020, 10), 0xFC01u);
    EXPECT_EQ(half(COLOR, wide, 1021, 10), 0xFC01u);
    // 1022 looks at 1023 (four samples: alpha 128) and passes; 1023 looks past the end.
    EXPECT_NE(half(COLOR, wide, 1022, 10), 0u);
    EXPECT_EQ(half(COLOR, wide, 1023, 10), 0u);
}

// The hand-over runs before every pixel's second cycle in the untextured loop too: after two
// pixels both texel registers hold the look-ahead texel.
TEST_F(TwoCycleFixture, UntexturedLoopHandsTheTexelsOver) {
    rdp_pipeline_statics_record s = rdp_pipeline_statics_capture();
    s.texel0_color = {1, 2, 3, 4};
    s.texel1_color = {5, 6, 7, 8};
    s.next_texel_color = {9, 10, 11, 12};
    rdp_pipeline_statics_restore(s);
    run({0x3F10013F, COLOR, 0x2D000000, 0x005003C0, TWO_CYCLE_NO_DITHER, 0, COMBINE_PRIM_0,
         COMBINE_PRIM_1, 0x3A000000, 0xFF8000FF, 0x3603002C, 0x00020028});  // (8,10)-(12,11)
    ASSERT_EQ(rdp_render_path.path_2cycle, 3u);
    EXPECT_EQ(rdp_texel0_color.r, 9);
    EXPECT_EQ(rdp_texel1_color.a, 12);
}

}  // namespace
