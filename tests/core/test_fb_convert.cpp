// The framebuffer conversion: pixel formats, rows VI_WIDTH apart, the end of RDRAM; comparison
// with reference pictures, row for row and as a screen shows them at another size.
#include <string>
#include <vector>

#include "fb_convert.h"
#include "machine_fixture.h"

namespace {

TEST(FramebufferPixels, Conversions) {
    struct Case {
        uint16_t pixel;
        uint32_t xrgb;
    } cases[] = {{0xF801, 0xFF0000},
                 {0x07C0, 0x00FF00},
                 {0x003E, 0x0000FF},
                 {0x0842, 0x080808},
                 {0x0001, 0}};
    for (const Case& c : cases) EXPECT_EQ(fb_convert_rgba5551(c.pixel), c.xrgb) << c.pixel;
    EXPECT_EQ(fb_convert_rgba8888(0x11223344), 0x00112233u);
}

class FramebufferTest : public MachineTest {};

TEST_F(FramebufferTest, RowsAndFormats) {
    rcp_register_block& r = rcp_registers;
    r.VI_ORIGIN = 0x1000;
    r.VI_WIDTH = 4;
    // Console halfwords 0..7 at 0x1000: pixel (x, y) = 0x0842 * (4y + x) with bit 0 set.
    for (uint32_t h = 0; h < 8; ++h) {
        uint32_t value = (0x0040 * h) | 1;
        uint32_t& word = rdram[(0x1000 + 2 * h) >> 2];
        word = h & 1 ? (word & 0xFFFF0000) | value : (word & 0xFFFF) | (value << 16);
    }
    std::vector<uint32_t> out(3 * 2, 0xDEAD);
    r.VI_STATUS = 2;
    ASSERT_EQ(fb_convert_vi(out.data(), 3, 3, 2), 16);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(out[3 * y + x], fb_convert_rgba5551(uint16_t((0x0040 * (4 * y + x)) | 1)))
                << x << "," << y;

    rdram[(0x1000 >> 2) + 4] = 0xAABBCCDD;  // 32-bit pixel (0, 1)
    r.VI_STATUS = 3;
    ASSERT_EQ(fb_convert_vi(out.data(), 3, 3, 2), 32);
    EXPECT_EQ(out[3], 0xAABBCCu);

    r.VI_STATUS = 1;
    EXPECT_EQ(fb_convert_vi(out.data(), 3, 3, 2), 0);
}

TEST_F(FramebufferTest, EndOfRdramReadsBlack) {
    rcp_register_block& r = rcp_registers;
    rdram[RDRAM_SIZE / 4 - 1] = 0x12345678;
    r.VI_ORIGIN = 0xFFFFFC;  // past the 8 MiB
    r.VI_WIDTH = 2;
    r.VI_STATUS = 3;
    std::vector<uint32_t> out(4, 0xDEAD);
    ASSERT_EQ(fb_convert_vi(out.data(), 2, 2, 2), 32);
    for (uint32_t p : out) EXPECT_EQ(p, 0u);
    r.VI_ORIGIN = RDRAM_SIZE - 4;
    ASSERT_EQ(fb_convert_vi(out.data(), 2, 2, 2), 32);
    EXPECT_EQ(out[0], 0x123456u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0u);
}

// Which reference lines repeat the one above when a picture is shown at another height.
TEST(ScreenLines, RepeatsAndDoubling) {
    struct Case {
        uint32_t picture, reference;
        std::vector<uint32_t> repeats;
    } cases[] = {
        {237, 240, {20, 100, 180}},
        {474, 480, {40, 120, 200, 280, 360, 440}},
        {240, 240, {}},
        {237, 237, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture) + " on " + std::to_string(c.reference));
        std::vector<uint32_t> repeats;
        EXPECT_EQ(fb_screen_line(0, c.picture, c.reference), 0u);
        EXPECT_EQ(fb_screen_line(c.reference - 1, c.picture, c.reference), c.picture - 1);
        for (uint32_t y = 1; y < c.reference; ++y) {
            uint32_t line = fb_screen_line(y, c.picture, c.reference);
            uint32_t above = fb_screen_line(y - 1, c.picture, c.reference);
            ASSERT_LE(line - above, 1u) << y;
            if (line == above) repeats.push_back(y);
        }
        EXPECT_EQ(repeats, c.repeats);
    }
    for (uint32_t y = 0; y < 480; ++y) ASSERT_EQ(fb_screen_line(y, 240, 480), y / 2) << y;
    for (uint32_t x = 0; x < 640; ++x) ASSERT_EQ(fb_screen_column(x, 320, 640), x / 2) << x;
    for (uint32_t x = 0; x < 400; ++x) ASSERT_EQ(fb_screen_column(x, 400, 400), x) << x;
}

// A 32-bit framebuffer of distinct lines against references made by hand: the framebuffer
// itself, the 237 displayed lines with lines 20, 100 and 180 repeated, and every line doubled.
TEST_F(FramebufferTest, ReferencesRowForRowAndAsAScreenShowsThem) {
    rcp_register_block& r = rcp_registers;
    constexpr uint32_t WIDTH = 8;
    r.VI_ORIGIN = 0x2000;
    r.VI_WIDTH = WIDTH;
    r.VI_STATUS = 3;
    auto colour = [](uint32_t x, uint32_t y) {
        return (y * 7 + 3) << 24 | (y >> 3) << 16 | x << 8;
    };
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x) rdram[(0x2000 >> 2) + y * WIDTH + x] = colour(x, y);
    auto reference = [&](const std::vector<uint32_t>& lines, uint32_t width) {
        std::vector<uint8_t> rgba;
        for (uint32_t y : lines) {
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t p = colour(x * WIDTH / width, y);
                rgba.insert(rgba.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), 255});
            }
        }
        return rgba;
    };
    std::vector<uint32_t> rows(240), stretched, doubled;
    for (uint32_t y = 0; y < 240; ++y) rows[y] = y;
    for (uint32_t y = 0; y < 237; ++y) {
        stretched.push_back(y);
        if (y == 19 || y == 98 || y == 177) stretched.push_back(y);
        doubled.push_back(y), doubled.push_back(y);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> rgba;
        uint32_t width, height;
        bool framebuffer_matches, scaled_matches;
    } cases[] = {
        {"the framebuffer", reference(rows, WIDTH), WIDTH, 240, true, false},
        {"stretched to 240 lines", reference(stretched, WIDTH), WIDTH, 240, false, true},
        {"doubled both ways", reference(doubled, 2 * WIDTH), 2 * WIDTH, 474, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.rgba.size(), size_t(c.width) * c.height * 4);
        EXPECT_EQ(fb_compare_reference(c.rgba.data(), c.width, c.height, 0, 0) == 0,
                  c.framebuffer_matches);
        EXPECT_EQ(fb_compare_reference(c.rgba.data(), c.width, c.height, WIDTH, 237) == 0,
                  c.scaled_matches);
    }
    // One changed pixel counts once, and nothing shown differs everywhere.
    std::vector<uint8_t> rgba = reference(stretched, WIDTH);
    rgba[(100 * WIDTH + 5) * 4 + 2] ^= 1;
    EXPECT_EQ(fb_compare_reference(rgba.data(), WIDTH, 240, WIDTH, 237), 1u);
    r.VI_STATUS = 0;
    EXPECT_EQ(fb_compare_reference(rgba.data(), WIDTH, 240, WIDTH, 237), uint64_t(WIDTH) * 240);
}

}  // namespace
