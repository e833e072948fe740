// The framebuffer conversion: pixel formats, rows VI_WIDTH apart, the end of RDRAM.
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

}  // namespace
