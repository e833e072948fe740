// Fill mode: rectangles and triangles written straight into the colour image, every pixel size,
// the hidden bits, the stop rules and the bounds of RDRAM.
#include "rdp/rdp_fixture.h"

using namespace rdp_cmd;

namespace {

constexpr uint32_t WIDTH = 320;
constexpr uint32_t FILL = 0xF80007C1;  // even pixels 0xF800 (bit 0 clear), odd 0x07C1

// Left-major (10,0)-(14,2)-(10,4).
const std::vector<uint32_t> LEFT_TRIANGLE = {0x08800010, 0x00080000, 0x000E0000, 0xFFFE0000,
                                             0x000A0000, 0x00000000, 0x000A0000, 0x00020000};

// How many of the first `rows` lines of the 16-bit image at 0x100000 hold a drawn pixel.
int drawn_rows(uint32_t width, uint32_t rows) {
    int count = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        bool any = false;
        for (uint32_t x = 0; x < width; ++x)
            any = any || rdp_rdram_read16((0x100000 >> 1) + y * width + x);
        count += any ? 1 : 0;
    }
    return count;
}

}  // namespace

class RdpFillTest : public RdpTest {};

TEST_F(RdpFillTest, RectangleTakesTheFillWordHalvesByPixelParityWithBothEndsDrawn) {
    // XH = 10.0, YH = 20.0, XL = 25.0, YL = 21.0: x 10..25 on lines 20 and 21.
    run({color_image(0, 2, WIDTH, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), fill_mode(),
         fill_color(FILL), fill_rect(40, 80, 100, 84)});
    for (uint32_t y = 19; y <= 22; ++y) {
        for (uint32_t x = 9; x <= 26; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const bool inside = x >= 10 && x <= 25 && y >= 20 && y <= 21;
            const bool odd = half_index(WIDTH, x, y) & 1;
            EXPECT_EQ(pixel16(WIDTH, x, y), inside ? (odd ? 0x07C1u : 0xF800u) : 0u);
            EXPECT_EQ(hidden16(WIDTH, x, y), inside ? (odd ? 3u : 0u) : 3u);
        }
    }
}

TEST_F(RdpFillTest, RowRunsInclusiveToTheScissorRightEdge) {
    // Pinned: a rectangle reaching 320.0 under a 320.0 scissor writes 321 pixels a row.
    struct Case {
        const char* name;
        uint32_t xl;  // 10.2
        uint32_t last_drawn;
    } cases[] = {
        {"XL 320.0 clipped to the scissor", 1280, 320},
        {"XL 319.0", 1276, 319},
        {"XL 400.0 clipped to the scissor", 1600, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < RDRAM_SIZE / 4; ++i) rdram[i] = 0;
        run({color_image(0, 2, 640, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), fill_mode(),
             fill_color(0xFFFFFFFF), fill_rect(0, 0, c.xl, 0)});
        EXPECT_EQ(pixel16(640, 0, 0), 0xFFFFu);
        EXPECT_EQ(pixel16(640, c.last_drawn, 0), 0xFFFFu);
        EXPECT_EQ(pixel16(640, c.last_drawn + 1, 0), 0u);
        EXPECT_EQ(pixel16(640, 0, 1), 0u);
    }
}

TEST_F(RdpFillTest, StopRulesOfTheModes) {
    struct Case {
        const char* name;
        uint32_t w1;
        int rows;
    } cases[] = {
        {"plain fill", 0x00, 3},
        {"z_compare_en draws nothing", 0x10, 0},
        {"image_read_en draws nothing", 0x40, 0},
        {"z_update_en stops after the first line", 0x20, 1},
        {"z_update_en with z_source_sel draws every line", 0x24, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < RDRAM_SIZE / 4; ++i) rdram[i] = 0;
        run({color_image(0, 2, WIDTH, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), fill_mode(c.w1),
             fill_color(FILL), fill_rect(0, 0, 40, 8)});
        EXPECT_EQ(drawn_rows(WIDTH, 4), c.rows);
    }
}

TEST_F(RdpFillTest, NothingIsDrawnBeforeTheFirstSetScissor) {
    // The scissor starts as the empty box (0,0)-(0x2000,0x2000).
    run({color_image(0, 2, WIDTH, IMAGE_ADDRESS), fill_mode(), fill_color(FILL),
         fill_rect(0, 0, 400, 40), LEFT_TRIANGLE});
    for (uint32_t i = 0; i < 0x10000; ++i) ASSERT_EQ(rdram[(IMAGE_ADDRESS >> 2) + i], 0u) << i;
}

TEST_F(RdpFillTest, FourBitImageTakesNoFill) {
    run({color_image(0, 0, WIDTH, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), fill_mode(),
         fill_color(FILL), fill_rect(0, 0, 400, 40)});
    for (uint32_t i = 0; i < 0x4000; ++i) ASSERT_EQ(rdram[(IMAGE_ADDRESS >> 2) + i], 0u) << i;
}

TEST_F(RdpFillTest, ThirtyTwoBitFillSetsHiddenBitsFromBothHalves) {
    struct Case {
        uint32_t fill, hidden_first, hidden_second;
    } cases[] = {{0x00010001, 3, 3}, {0x00010000, 3, 0}, {0x12340000, 0, 0}, {0xFFFEFFFF, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fill);
        run({color_image(0, 3, WIDTH, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), fill_mode(),
             fill_color(c.fill), fill_rect(8, 4, 48, 4)});  // x 2..12 on line 1
        for (uint32_t x = 2; x <= 12; ++x) {
            const uint32_t word = (IMAGE_ADDRESS >> 2) + WIDTH + x;
            EXPECT_EQ(rdram[word], c.fill);
            EXPECT_EQ(rdp_rdram_extra_bits[2 * word], c.hidden_first);
            EXPECT_EQ(rdp_rdram_extra_bits[2 * word + 1], c.hidden_second);
        }
        EXPECT_EQ(rdram[(IMAGE_ADDRESS >> 2) + WIDTH + 13], 0u);
    }
}

TEST_F(RdpFillTest, EightBitFillTakesTheFillWordsBytesInConsoleOrder) {
    // Bytes 0x10 0x20 0x32 0x41: the odd bytes set their halfword's hidden bits from bit 0.
    run({color_image(0, 1, 16, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), fill_mode(),
         fill_color(0x10203241), fill_rect(0, 0, 28, 0)});  // bytes 0..7 of line 0
    EXPECT_EQ(rdram[IMAGE_ADDRESS >> 2], 0x10203241u);
    EXPECT_EQ(rdram[(IMAGE_ADDRESS >> 2) + 1], 0x10203241u);
    EXPECT_EQ(rdram[(IMAGE_ADDRESS >> 2) + 2], 0u);
    const uint32_t half = IMAGE_ADDRESS >> 1;
    EXPECT_EQ(rdp_rdram_extra_bits[half], 0u);      // byte 1 = 0x20
    EXPECT_EQ(rdp_rdram_extra_bits[half + 1], 3u);  // byte 3 = 0x41
    EXPECT_EQ(rdp_rdram_extra_bits[half + 4], 3u);  // untouched
}

TEST_F(RdpFillTest, ScissorClipsTheRectangle) {
    // Rectangle (5,2)-(20,9) under the scissor (8,4)-(15.0,6.0): x 8..15 (the right edge
    // inclusive), lines 4..5 (the scissor's bottom edge exclusive).
    run({color_image(0, 2, WIDTH, IMAGE_ADDRESS), scissor(32, 16, 60, 24), fill_mode(),
         fill_color(0xFFFFFFFF), fill_rect(20, 8, 80, 36)});
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 24; ++x) {
            const bool inside = x >= 8 && x <= 15 && y >= 4 && y <= 5;
            EXPECT_EQ(pixel16(WIDTH, x, y), inside ? 0xFFFFu : 0u) << x << "," << y;
        }
}

TEST_F(RdpFillTest, InterlacedScissorKeepsOneField) {
    for (uint32_t keep_odd = 0; keep_odd <= 1; ++keep_odd) {
        SCOPED_TRACE(keep_odd);
        for (uint32_t i = 0; i < RDRAM_SIZE / 4; ++i) rdram[i] = 0;
        run({color_image(0, 2, WIDTH, IMAGE_ADDRESS), scissor(0, 0, 1280, 960, 1, keep_odd),
             fill_mode(), fill_color(0xFFFFFFFF), fill_rect(0, 0, 8, 12)});
        for (uint32_t y = 0; y < 5; ++y)
            EXPECT_EQ(pixel16(WIDTH, 0, y), (y & 1) == keep_odd && y <= 3 ? 0xFFFFu : 0u) << y;
    }
}

TEST_F(RdpFillTest, PixelsPastTheEndOfRdramAreDroppedAndTheIndexWraps) {
    // A 16-bit image at 0xFFFFF0: halfword indexes 0x7FFFF8.. are above the limit (dropped) and
    // wrap to 0 after the 23-bit mask, where they are written.
    run({color_image(0, 2, WIDTH, 0xFFFFF0), scissor(0, 0, 1280, 960), fill_mode(),
         fill_color(FILL), fill_rect(0, 0, 60, 0)});  // 16 pixels
    for (uint32_t h = 0; h < 8; ++h) {
        EXPECT_EQ(rdp_rdram_read16(h), (h & 1) ? 0x07C1u : 0xF800u) << h;
        EXPECT_EQ(rdp_rdram_extra_bits[h], (h & 1) ? 3u : 0u) << h;
    }
    EXPECT_EQ(rdp_rdram_read16(8), 0u);
    EXPECT_EQ(rdp_rdram_read16(0x3FFFFF), 0u);
    // A 32-bit image just below the end of RDRAM: the words past it are dropped.
    run({color_image(0, 3, WIDTH, 0x7FFFF8), fill_color(0x01020304), fill_rect(0, 0, 60, 0)});
    EXPECT_EQ(rdram[0x1FFFFE], 0x01020304u);
    EXPECT_EQ(rdram[0x1FFFFF], 0x01020304u);
}

TEST_F(RdpFillTest, FillTriangleOfEitherMajorSide) {
    // Left-major (10,0)-(14,2)-(10,4) and its mirror about x = 20: spans of lines 0-3 with
    // both ends drawn, line 4 empty.
    const std::vector<uint32_t>& left = LEFT_TRIANGLE;
    const std::vector<uint32_t> right = {0x08000010, 0x00080000, 0x00100000, 0x00020000,
                                         0x00140000, 0x00000000, 0x00140000, 0xFFFE0000};
    run({color_image(0, 2, WIDTH, IMAGE_ADDRESS), scissor(0, 0, 1280, 960), fill_mode(),
         fill_color(0xFFFFFFFF), left, right});
    const uint32_t left_end[4] = {11, 13, 14, 12};
    const uint32_t right_start[4] = {18, 16, 16, 18};
    for (uint32_t y = 0; y <= 4; ++y)
        for (uint32_t x = 8; x <= 22; ++x) {
            const bool in_left = y < 4 && x >= 10 && x <= left_end[y];
            const bool in_right = y < 4 && x >= right_start[y] && x <= 20;
            EXPECT_EQ(pixel16(WIDTH, x, y), in_left || in_right ? 0xFFFFu : 0u) << x << "," << y;
        }
}
