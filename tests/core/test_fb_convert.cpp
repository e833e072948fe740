// The framebuffer conversion: pixel formats, rows VI_WIDTH apart, the end of RDRAM; comparison
// with reference pictures, row for row and framed otherwise.
#include <string>
#include <vector>

#include "fb_convert.h"
#include "machine_fixture.h"

namespace {

// The expected values fit a 5-bit channel widened as v << 3 | v >> 2, so 31 gives 0xFF and 1 gives
// 0x08. Bit 0 of the 16-bit pixel and the low byte of the 32-bit one are dropped from the
// 0x00RRGGBB result.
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

// Adds nothing to MachineTest. The tests below fill that fixture's rcp_registers and rdram, and
// each test gets the fixture afresh.
class FramebufferTest : public MachineTest {};

TEST_F(FramebufferTest, RowsAndFormats) {
    rcp_register_block& r = rcp_registers;
    r.VI_ORIGIN = 0x1000;
    r.VI_WIDTH = 4;
    // Console halfwords 0..7 at 0x1000: pixel (x, y) = 0x0842 * (4y + x) with bit 0 set.
    for (uint32_t h = 0; h < 8; ++h) {
        // The green field, bits 10-6, carries h and bit 0 is set, so halfword 3 is 0x00C1 and each
        // pixel's colour names its index.
        uint32_t value = (0x0040 * h) | 1;
        uint32_t& word = rdram[(0x1000 + 2 * h) >> 2];
        // Even halfwords go to the upper half of their word and odd ones to the lower, the
        // console's big-endian order. For example, h = 0 and h = 1 share word 0x1000 >> 2 = 0x400.
        word = h & 1 ? (word & 0xFFFF0000) | value : (word & 0xFFFF) | (value << 16);
    }
    // 0xDEAD marks any entry the conversion leaves unwritten.
    std::vector<uint32_t> out(3 * 2, 0xDEAD);
    r.VI_STATUS = 2;
    // Mode 2 is expected to report 16 bits per pixel while filling a 3-by-2 picture.
    ASSERT_EQ(fb_convert_vi(out.data(), 3, 3, 2), 16);
    // Row y starts at halfword 4y because VI_WIDTH is 4, so halfwords 3 and 7, the fourth column,
    // are never shown.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(out[3 * y + x], fb_convert_rgba5551(uint16_t((0x0040 * (4 * y + x)) | 1)))
                << x << "," << y;

    // In 32-bit mode a 4-pixel row is 16 bytes, so word 0x400 + 4 is the first pixel of row 1,
    // which lands in out[3].
    rdram[(0x1000 >> 2) + 4] = 0xAABBCCDD;  // 32-bit pixel (0, 1)
    r.VI_STATUS = 3;
    ASSERT_EQ(fb_convert_vi(out.data(), 3, 3, 2), 32);
    // The low byte is dropped, as fb_convert_rgba8888 does.
    EXPECT_EQ(out[3], 0xAABBCCu);

    r.VI_STATUS = 1;
    // Mode 1 is expected to yield 0 bits per pixel.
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
    // Pixels addressed past RDRAM read as 0, not as the word written above.
    for (uint32_t p : out) EXPECT_EQ(p, 0u);
    r.VI_ORIGIN = RDRAM_SIZE - 4;
    ASSERT_EQ(fb_convert_vi(out.data(), 2, 2, 2), 32);
    // Only pixel (0, 0) lies inside RDRAM: (1, 0) starts at RDRAM_SIZE and row 1 at RDRAM_SIZE +
    // 4, so both read black.
    EXPECT_EQ(out[0], 0x123456u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0u);
}

// A 32-bit framebuffer of distinct rows (and one of rows in pairs, as an interlaced picture
// shows them) against references made by hand: the framebuffer itself, the 237 shown rows
// stretched to 240 as a screen capture does, every row doubled, and every second row.
TEST_F(FramebufferTest, ReferencesRowForRowAndFramedOtherwise) {
    rcp_register_block& r = rcp_registers;
    // DISTINCT holds 240 rows of 8 words (0x1E00 bytes) and PAIRED holds 480 rows (0x3C00 bytes),
    // so the two areas never overlap.
    constexpr uint32_t WIDTH = 8, DISTINCT = 0x2000, PAIRED = 0x10000;
    r.VI_WIDTH = WIDTH;
    r.VI_STATUS = 3;
    auto colour = [](uint32_t x, uint32_t y) {
        // No two of the 240 rows share a colour. Rows with equal y >> 3 differ by 1 to 7, so their
        // top bytes differ by 7 to 49 modulo 256. The third byte is the column, and the low byte,
        // which the conversion drops, is 0.
        return (y * 7 + 3) << 24 | (y >> 3) << 16 | x << 8;
    };
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            if (y < 240) rdram[(DISTINCT >> 2) + y * WIDTH + x] = colour(x, y);
            // Rows 2k and 2k + 1 of PAIRED both carry colour row k, so every second row of PAIRED
            // equals DISTINCT.
            rdram[(PAIRED >> 2) + y * WIDTH + x] = colour(x, y / 2);
        }
    }
    auto reference = [&](const std::vector<uint32_t>& lines, uint32_t width) {
        std::vector<uint8_t> rgba;
        for (uint32_t y : lines) {
            for (uint32_t x = 0; x < width; ++x) {
                // Reference column x maps to framebuffer column x * WIDTH / width, so at width 16
                // columns 0 and 1 both show column 0. Alpha is always 255.
                uint32_t p = colour(x * WIDTH / width, y);
                rgba.insert(rgba.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), 255});
            }
        }
        return rgba;
    };
    std::vector<uint32_t> rows(240), stretched, doubled;
    for (uint32_t y = 0; y < 240; ++y) {
        rows[y] = y;
        doubled.push_back(y), doubled.push_back(y);
    }
    for (uint32_t y = 0; y < 237; ++y) {
        stretched.push_back(y);
        // Repeating rows 19, 98 and 236 gives 240 rows. The extra copies land at 20, at 98 + 1 + 1
        // = 100 and at 236 + 2 + 1 = 239, the removed rows the cases expect.
        if (y == 19 || y == 98 || y == 236) stretched.push_back(y);
    }
    const std::vector<uint8_t> as_is = reference(rows, WIDTH),
                               stretch = reference(stretched, WIDTH),
                               rows_doubled = reference(doubled, WIDTH),
                               both = reference(doubled, 2 * WIDTH);
    std::vector<uint8_t> one_off = stretch;
    // Flips the low bit of the third byte of pixel (5, 150), so exactly one pixel differs while
    // the stretch is still recognised.
    one_off[(150 * WIDTH + 5) * 4 + 2] ^= 1;
    struct Case {
        const char* name;
        uint32_t origin;
        const std::vector<uint8_t>* rgba;
        uint32_t width, height, shown_lines;  // the shown picture is WIDTH wide
        const char* kind;
        uint64_t differing;
        std::vector<uint32_t> removed;
    };
    // In the last case the expected count fits a row-for-row comparison of all 240 rows. Rows 0-19
    // agree, and each of the 220 rows after the first repeat is one row behind.
    const Case cases[] = {
        {"the framebuffer", DISTINCT, &as_is, WIDTH, 240, 237, "framebuffer", 0, {}},
        {"stretched", DISTINCT, &stretch, WIDTH, 240, 237, "stretched", 0, {20, 100, 239}},
        {"one pixel off", DISTINCT, &one_off, WIDTH, 240, 237, "stretched", 1, {20, 100, 239}},
        {"every row doubled", DISTINCT, &rows_doubled, WIDTH, 480, 237, "doubled", 0, {}},
        {"columns doubled too", DISTINCT, &both, 2 * WIDTH, 480, 237, "doubled", 0, {}},
        {"every second row of pairs", PAIRED, &as_is, WIDTH, 240, 474, "halved", 0, {}},
        {"nine extra rows", DISTINCT, &stretch, WIDTH, 240, 231, "framebuffer", 220 * WIDTH, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table: each reference must hold width × height RGBA pixels.
        ASSERT_EQ(c.rgba->size(), size_t(c.width) * c.height * 4);
        r.VI_ORIGIN = c.origin;
        fb_comparison result =
            fb_compare_reference(c.rgba->data(), c.width, c.height, WIDTH, c.shown_lines);
        EXPECT_STREQ(result.kind, c.kind);
        EXPECT_EQ(result.differing, c.differing);
        EXPECT_EQ(result.removed_rows, c.removed);
    }
    // Nothing shown differs everywhere.
    r.VI_STATUS = 0;
    fb_comparison blank = fb_compare_reference(one_off.data(), WIDTH, 240, WIDTH, 237);
    EXPECT_STREQ(blank.kind, "framebuffer");
    // With VI_STATUS 0, all 8 × 240 pixels count as differing and the comparison stays row for
    // row.
    EXPECT_EQ(blank.differing, uint64_t(WIDTH) * 240);
}

// A 16-bit framebuffer is compared at five bits a channel; columns past the row length differ.
TEST_F(FramebufferTest, ReferencesAtTheFramebuffersPrecision) {
    rcp_register_block& r = rcp_registers;
    r.VI_ORIGIN = 0x3000;
    r.VI_WIDTH = 2;
    r.VI_STATUS = 2;
    // Console halfwords (0, 0): red 31 with coverage, (1, 0): blue 1.
    rdram[0x3000 >> 2] = 0xF801u << 16 | 0x0002u;
    // Reference bytes are compared by their top five bits: 0x07 >> 3 = 0 and 0x0F >> 3 = 1, so
    // both pixels match despite their low bits.
    std::vector<uint8_t> rgba = {0xFF, 0x07, 0x00, 255, 0x07, 0x03, 0x0F, 255};
    EXPECT_EQ(fb_compare_reference(rgba.data(), 2, 1, 2, 1).differing, 0u);
    // 0x10 >> 3 = 2 no longer matches blue 1.
    rgba[6] = 0x10;  // blue 2
    EXPECT_EQ(fb_compare_reference(rgba.data(), 2, 1, 2, 1).differing, 1u);
    rgba.insert(rgba.end(), {0, 0, 0, 255});
    // The third column lies past VI_WIDTH 2, so it differs too, making two.
    EXPECT_EQ(fb_compare_reference(rgba.data(), 3, 1, 2, 1).differing, 2u);
}

}  // namespace
