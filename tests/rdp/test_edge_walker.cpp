// The edge walker: span records of triangles and rectangles, the attributes at each line's
// start, the per-primitive steps, and the renderer call it makes.
#include "../../src/rdp/pipeline/stages/texture.h"
#include "rdp/rdp_fixture.h"

using namespace rdp_cmd;

namespace {

struct renderer_call {
    int calls;
    int32_t first, last, tile, left_major;
};
renderer_call captured;

void capture_renderer(int32_t first, int32_t last, int32_t tile, int32_t left_major) {
    captured = {captured.calls + 1, first, last, tile, left_major};
}

// A triangle command from its words.
std::vector<uint32_t> words(std::initializer_list<uint32_t> w) {
    return w;
}

// Left-major (10,0)-(14,2)-(10,4): the major edge vertical at x 10, the minor edge out to 14
// at line 2 and back.
const std::vector<uint32_t> LEFT_TRIANGLE = {0x08800010, 0x00080000, 0x000E0000, 0xFFFE0000,
                                             0x000A0000, 0x00000000, 0x000A0000, 0x00020000};
// Its mirror about x = 20: right-major.
const std::vector<uint32_t> RIGHT_TRIANGLE = {0x08000010, 0x00080000, 0x00100000, 0x00020000,
                                              0x00140000, 0x00000000, 0x00140000, 0xFFFE0000};

}  // namespace

class RdpWalkerTest : public RdpTest {
protected:
    void SetUp() override {
        RdpTest::SetUp();
        captured = {};
        // One-cycle mode with the renderer replaced: the walker's call is recorded.
        run({color_image(0, 2, 320, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), one_cycle_mode()});
        rdp_renderer_override = capture_renderer;
    }
};

TEST_F(RdpWalkerTest, TriangleSpansOfEitherMajorSide) {
    struct Case {
        const char* name;
        std::vector<uint32_t> command;
        int32_t major[4], minor[4];
        int32_t left_major;
    } cases[] = {
        {"left-major", LEFT_TRIANGLE, {10, 10, 10, 10}, {11, 13, 14, 12}, 1},
        {"right-major", RIGHT_TRIANGLE, {20, 20, 20, 20}, {18, 16, 16, 18}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured = {};
        run({c.command});
        for (int line = 0; line < 4; ++line) {
            SCOPED_TRACE(line);
            EXPECT_EQ(rdp_span[line].valid, 1);
            EXPECT_EQ(rdp_span[line].major_x, c.major[line]);
            EXPECT_EQ(rdp_span[line].minor_x, c.minor[line]);
        }
        EXPECT_EQ(rdp_span[4].valid, 0);  // the bottom line: every sub-line at or past YL
        EXPECT_EQ(captured.calls, 1);
        EXPECT_EQ(captured.first, 0);
        EXPECT_EQ(captured.last, 4);
        EXPECT_EQ(captured.left_major, c.left_major);
    }
    // Sub-lines of line 1 of the right-major triangle, in eighths of a pixel: the minor edge
    // at 18.0, 17.5, 17.0, 16.5.
    const int32_t minor_eighths[4] = {144, 140, 136, 132};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rdp_span[1].subline_major_x[k], 160);
        EXPECT_EQ(rdp_span[1].subline_minor_x[k], minor_eighths[k]);
        EXPECT_EQ(rdp_span[1].subline_invalid[k], 0);
    }
}

TEST_F(RdpWalkerTest, PrimitivesWithNothingToDraw) {
    struct Case {
        const char* name;
        std::vector<uint32_t> command;
    } cases[] = {
        // YH = YL = 2.0: one line walked, all its sub-lines invalid.
        {"zero height",
         words({0x08800008, 0x00080008, 0x000E0000, 0, 0x000A0000, 0, 0x000E0000, 0})},
        // x 2..4 under a scissor starting at 8: both edges under on every sub-line.
        {"left of the scissor",
         words({0x08800010, 0x00100000, 0x00040000, 0, 0x00020000, 0, 0x00040000, 0})},
        // x 330..340 past a scissor ending at 320: both edges over.
        {"right of the scissor",
         words({0x08800010, 0x00100000, 0x01540000, 0, 0x014A0000, 0, 0x01540000, 0})},
        // Left-major with the minor edge left of the major one: crossed on every sub-line.
        {"crossed edges",
         words({0x08800010, 0x00100000, 0x000A0000, 0, 0x00140000, 0, 0x000A0000, 0})},
    };
    run({scissor(32, 0, 1280, 960)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (rdp_span_record& span : rdp_span) span.valid = 1;
        captured = {};
        run({c.command});
        ASSERT_EQ(captured.calls, 1);
        for (int32_t line = captured.first; line <= captured.last; ++line)
            EXPECT_EQ(rdp_span[line].valid, 0) << line;
    }
}

TEST_F(RdpWalkerTest, RectangleBottomLineByCycleType) {
    // YH = 0, YL = 1.0: copy and fill take the last sub-line of YL's line too.
    struct Case {
        const char* name;
        uint32_t mode_w0;
        int32_t line1_valid;
    } cases[] = {
        {"one cycle", 0x000000, 0},
        {"two cycles", 0x100000, 0},
        {"copy", 0x200000, 1},
        {"fill", 0x300000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run({other_modes(c.mode_w0, 0), fill_rect(0, 0, 40, 4)});
        EXPECT_EQ(rdp_span[0].valid, 1);
        EXPECT_EQ(rdp_span[1].valid, c.line1_valid);
        EXPECT_EQ(rdp_span[2].valid, 0);
    }
}

TEST_F(RdpWalkerTest, TextureRectangleRecordAndSpanAttributes) {
    // XH = 10.25, YH = 0, XL = 20.0, YL = 2.0, tile 3; S = 1.0, T = 2.0 (10.5); steps 1.0 (5.10).
    // The start moves back a quarter pixel's worth of the x step: 0x40 x (step >> 8).
    struct Case {
        const char* name;
        uint32_t command;
        int32_t dsdx, dtdx, dsdy, dtdy;
        int32_t s0, t0, s1, t1;
    } cases[] = {
        {"texture rectangle", 0x24, 0x200000, 0, 0, 0x200000, 0x180000, 0x400000, 0x180000,
         0x600000},
        {"flipped", 0x25, 0, 0x200000, 0x200000, 0, 0x200000, 0x380000, 0x400000, 0x380000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured = {};
        run({words({(c.command << 24) | (80u << 12) | 8u, (3u << 24) | (0x29u << 12) | 0u,
                    0x00200040, 0x04000400})});
        EXPECT_EQ(rdp_prim_steps.dsdx, c.dsdx);
        EXPECT_EQ(rdp_prim_steps.dtdx, c.dtdx);
        EXPECT_EQ(rdp_prim_steps.dsdy, c.dsdy);
        EXPECT_EQ(rdp_prim_steps.dtdy, c.dtdy);
        EXPECT_EQ(rdp_span[0].s, c.s0);
        EXPECT_EQ(rdp_span[0].t, c.t0);
        EXPECT_EQ(rdp_span[1].s, c.s1);
        EXPECT_EQ(rdp_span[1].t, c.t1);
        EXPECT_EQ(rdp_span[0].major_x, 10);
        EXPECT_EQ(rdp_span[0].minor_x, 20);
        EXPECT_EQ(rdp_span[0].unscissored_major_x, 10);
        EXPECT_EQ(captured.tile, 3);
        EXPECT_EQ(captured.left_major, 1);
        EXPECT_EQ(captured.first, 0);
        EXPECT_EQ(captured.last, 2);
    }
}

TEST_F(RdpWalkerTest, ShadeSampledAtTheFirstOrLastSubLine) {
    // Left-major shade triangle, major edge from x 20.0 with slope +1 or -1 per line, minor edge
    // at 30.0; R = 1.0, DrDx = 1.0, DrDe = 4.0, DrDy = 2.0. A major edge leaning left (slope
    // sign = left-major flag) samples at sub-line 3: R gains (DrDe - DrDy) x 3/4, and the
    // quarter-pixel fraction of the edge there takes 0x40 x (DrDx >> 8) back.
    struct Case {
        const char* name;
        uint32_t dxhdy;
        int32_t r0, r1, unscissored;
    } cases[] = {
        {"leaning right: first sub-line", 0x00010000, 0x10000, 0x50000, 20},
        {"leaning left: last sub-line", 0xFFFF0000, 0x24000, 0x64000, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> command(24, 0);
        command[0] = 0x0C800010;
        command[1] = 0x00100000;
        command[2] = 0x001E0000;  // XL
        command[4] = 0x00140000;  // XH
        command[5] = c.dxhdy;
        command[6] = 0x001E0000;   // XM
        command[8] = 0x00010000;   // R integer
        command[10] = 0x00010000;  // DrDx integer
        command[16] = 0x00040000;  // DrDe integer
        command[18] = 0x00020000;  // DrDy integer
        run({command});
        EXPECT_EQ(rdp_span[0].r, c.r0);
        EXPECT_EQ(rdp_span[1].r, c.r1);
        EXPECT_EQ(rdp_span[0].unscissored_major_x, c.unscissored);
        EXPECT_EQ(rdp_prim_steps.drdx, 0x10000);
        EXPECT_EQ(rdp_prim_steps.cvg_drdx, 4);
        EXPECT_EQ(rdp_prim_steps.cvg_drdy, 8);
    }
}

// Left-major, scissor right edge at x 32: on line 4 the major edge runs from 52 to 40 over the
// sub-lines (sampled at the last one, at 40), the minor edge lies left of it on sub-line 0 and
// at 60 below: the span is the single pixel 32 at the clipped edges, 8 pixels left of its
// sampled edge. The start correction, -8, wraps at 12 bits to 4088, so the texture unit takes
// the span as longer than 7 pixels and its pixel's LOD from the next line's start. That pixel
// has no samples and the next line's pixels follow, so no drawing shows the length: the texture
// stage's line setup is looked at directly.
TEST_F(RdpWalkerTest, StartCorrectionWrapsIntoTheTextureLineLength) {
    run({scissor(0, 0, 128, 960),
         words({0x08800028, 0x00110000, 0x003C0000, 0, 0x00740000, 0xFFF00000, 0x00140000, 0})});
    const rdp_span_record& span = rdp_span[4];
    ASSERT_EQ(span.valid, 1);
    EXPECT_EQ(span.major_x, 32);
    EXPECT_EQ(span.minor_x, 32);
    EXPECT_EQ(span.unscissored_major_x, 40);
    ASSERT_EQ(rdp_span[5].valid, 1);

    rdp_span_call call{};
    call.direction = 1;
    rdp_span_line line{};
    line.line = 4;
    line.count = 1;
    rdp_stage_texture_line_setup(call, span, line);
    EXPECT_EQ(line.tex.count, 0);
    EXPECT_EQ(line.tex.length, 4088);
    EXPECT_EQ(line.tex.next, &rdp_span[5]);
    const rdp_lod_pairs own = rdp_lod_pairs_own(line.tex, 0);
    EXPECT_TRUE(own.near.next_start && own.near.k == 0 && own.far.next_start && own.far.k == 1);
    const rdp_lod_pairs ahead = rdp_lod_pairs_ahead(line.tex, 0);
    EXPECT_TRUE(ahead.near.next_start && ahead.near.k == 1 && ahead.far.next_start &&
                ahead.far.k == 2);
}

TEST_F(RdpWalkerTest, DepthSlopeClassAndCoverageZSteps) {
    struct Case {
        uint32_t dzdx, dzdy, dzpix;
    } cases[] = {
        {0, 0, 1},                    // no slope
        {0x00010000, 0, 3},           // a sum of 1
        {0x00050000, 0, 8},           // 5: twice its top bit
        {0x00030000, 0xFFFE0000, 8},  // 3.0 and -2.0: -2.0 counts as 1 (ones' complement)
        {0xFFFF0000, 0, 1},           // -1.0 counts as 0
        {0x3FFF0000, 0, 0x4000},      // top bit 13
        {0x40000000, 0, 0x8000},      // bit 14 of the sum
        {0x20000000, 0x20000000, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dzdx << " " << c.dzdy);
        run({words({0x09800010, 0x00100000, 0x001E0000, 0, 0x00140000, 0, 0x001E0000, 0, 0x12340000,
                    c.dzdx, 0, c.dzdy})});
        EXPECT_EQ(static_cast<uint32_t>(rdp_prim_steps.dzpix), c.dzpix);
        EXPECT_EQ(rdp_prim_steps.dzdx, static_cast<int32_t>(c.dzdx));
        EXPECT_EQ(rdp_prim_steps.cvg_dzdx, static_cast<int32_t>(c.dzdx) >> 10);
        EXPECT_EQ(rdp_prim_steps.cvg_dzdy, static_cast<int32_t>(c.dzdy) >> 10);
    }
}

TEST_F(RdpWalkerTest, NoSpanRecordPastLine1023) {
    // Scissor bottom at 1023.0: a triangle reaching past line 1023 (YL with bit 12 set) walks an
    // extra line, which would be line 1024; it is not walked.
    run({color_image(0, 2, 64, IMAGE_ADDRESS), scissor(0, 0, 256, 0xFFC)});
    rdp_renderer_override = capture_renderer;
    run({words({0x08801010, 0x10100FF0, 0x00080000, 0, 0, 0, 0x00080000, 0})});
    EXPECT_EQ(captured.first, 1020);
    EXPECT_EQ(captured.last, 1023);
    for (int line = 1020; line <= 1022; ++line) EXPECT_EQ(rdp_span[line].valid, 1) << line;
    EXPECT_EQ(rdp_span[1023].valid, 0);

    // A primitive starting at line 1024 walks nothing and hands lines 1024..1023 over.
    rdp_span[1023].valid = 7;
    run({words({0x08801010, 0x10101000, 0x00080000, 0, 0, 0, 0x00080000, 0})});
    EXPECT_EQ(captured.first, 1024);
    EXPECT_EQ(captured.last, 1023);
    EXPECT_EQ(rdp_span[1023].valid, 7);

    // The same in fill mode draws nothing and stays inside the image.
    run({fill_mode(), fill_color(0xFFFFFFFF),
         words({0x08801010, 0x10100FF0, 0x00080000, 0, 0, 0, 0x00080000, 0})});
    EXPECT_EQ(pixel16(64, 0, 1022), 0xFFFFu);
    EXPECT_EQ(pixel16(64, 0, 1023), 0u);
}

TEST_F(RdpWalkerTest, ModeChangeRunsTheSelectionBeforeTheNextPrimitive) {
    run({combine(0x00FFFFFF, 0xFFFE793C)});  // shade in both cycles: path 2 in one cycle
    EXPECT_EQ(rdp_modes_dirty, 1u);
    rdp_render_path.path_1cycle = 9;
    run({LEFT_TRIANGLE});
    EXPECT_EQ(rdp_modes_dirty, 0u);
    EXPECT_EQ(rdp_render_path.path_1cycle, 2u);
    // The same Set Other Modes again still marks the modes dirty.
    run({one_cycle_mode()});
    EXPECT_EQ(rdp_modes_dirty, 1u);
}
