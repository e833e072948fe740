// Command-list fixtures for the one-cycle untextured renderer: a flat rectangle with and without
// dither, and depth-buffered rectangles. Hand-derived pixels first; a CRC of the touched RDRAM
// then pins the whole region.
#include <zlib.h>

#include "rdp_command_fixture.h"

namespace {

constexpr uint32_t COLOR = 0x100000;
constexpr uint32_t DEPTH = 0x200000;
constexpr uint32_t WIDTH = 320;

// CRC of 240 lines of a 16-bit image and of its hidden bits.
uint32_t region_crc(uint32_t base) {
    const uint32_t halves = WIDTH * 240;
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(rdram + base / 4), halves * 2));
    return static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(rdp_rdram_extra_bits + base / 2), halves));
}

class OneCycleFixture : public RdpCommandTest {};

// F1: a flat one-cycle rectangle, PRIM/PRIM, no dither (type 15, noise level 2).
TEST_F(OneCycleFixture, FlatRectangle) {
    run({0x3F10013F, COLOR,       // Set Color Image: RGBA16, width 320
         0x2D000000, 0x005003C0,  // Set Scissor 0,0 - 320,240
         0x2F0000F0, 0x00000000,  // one cycle, rgb and alpha dither sel 3
         0x3CFFFFFF, 0xFFFDF6FB,  // Set Combine PRIM / PRIM
         0x3A000000, 0xFF8000FF,  // Set Prim Color
         0x36050050, 0x00028028}); // Fill Rectangle (10,10)-(20,20)
    int drawn = 0;
    for (uint32_t y = 0; y < 24; ++y) {
        for (uint32_t x = 0; x < 24; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            // Blend enable 0, 1a the pixel colour, coverage 8 stored as 7.
            EXPECT_EQ(half(COLOR, WIDTH, x, y), inside ? 0xFC01u : 0u);
            EXPECT_EQ(hidden(COLOR, WIDTH, x, y), 3u);
            drawn += inside;
        }
    }
    EXPECT_EQ(drawn, 100);
    EXPECT_EQ(rdp_noise_seed, 1u);  // nothing consumed the generator
    EXPECT_EQ(region_crc(COLOR), 0x6408CB3Fu);
}

// F1b: the same with the magic-square dither for colour and alpha; line 10 uses row 2 (3 5 2 4).
TEST_F(OneCycleFixture, DitheredRectangle) {
    run({0x3F10013F, COLOR, 0x2D000000, 0x005003C0,
         0x2F000000, 0x00000000,  // rgb and alpha dither sel 0
         0x3CFFFFFF, 0xFFFDF6FB, 0x3A000000, 0x131313FF, 0x36050050, 0x00028028});
    static constexpr uint32_t line10[10] = {0x18C7, 0x1085, 0x1085, 0x1085, 0x18C7,
                                            0x1085, 0x1085, 0x1085, 0x18C7, 0x1085};
    for (uint32_t x = 10; x < 20; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(half(COLOR, WIDTH, x, 10), line10[x - 10]);
    }
    // Line 11 (row 3: 7 1 6 0): 0x13's low bits 3 raise only where the value is below 3.
    EXPECT_EQ(half(COLOR, WIDTH, 12, 11), 0x1085u);
    EXPECT_EQ(half(COLOR, WIDTH, 13, 11), 0x18C7u);
    EXPECT_EQ(rdp_noise_seed, 1u);  // matrices only: no seed steps
    EXPECT_EQ(region_crc(COLOR), 0x39B50734u);
}

// F2: two overlapping prim-depth rectangles over a cleared Z buffer, in either order.
std::vector<uint32_t> depth_list(bool near_first) {
    std::vector<uint32_t> list = {
        0x3F10013F, DEPTH,       // the Z buffer as colour image, cleared in fill mode
        0x2D000000, 0x005003C0,
        0x2F300000, 0x00000000,  // fill
        0x37000000, 0xFFFCFFFC,  // Set Fill Color
        0x364FC0FC, 0x00000000,  // Fill Rectangle (0,0)-(319,63), YL | 3 in fill mode
    };
    const std::vector<uint32_t> setup = {
        0x3F10013F, COLOR, 0x3E000000, DEPTH,
        0x2F0000F0, 0x00000034,  // one cycle; z_compare, z_update, z_source_sel
        0x3CFFFFFF, 0xFFFDF6FB,
    };
    list.insert(list.end(), setup.begin(), setup.end());
    // Far: red, depth 0x20000, (10,10)-(30,30). Near: green, depth 0x10000, (20,20)-(40,40).
    const std::vector<uint32_t> far_rect = {0x3A000000, 0xFF0000FF, 0x2E000000, 0x40000001,
                                            0x36078078, 0x00028028};
    const std::vector<uint32_t> near_rect = {0x3A000000, 0x00FF00FF, 0x2E000000, 0x20000001,
                                             0x360A00A0, 0x00050050};
    for (const auto* rect : near_first ? std::vector<const std::vector<uint32_t>*>{&near_rect, &far_rect}
                                       : std::vector<const std::vector<uint32_t>*>{&far_rect, &near_rect}) {
        list.insert(list.end(), rect->begin(), rect->end());
    }
    return list;
}

TEST_F(OneCycleFixture, DepthRectanglesEitherOrder) {
    constexpr uint32_t RED = 0xF801, GREEN = 0x07C1;
    // Stored depth: the compressed depth over encoding bits 3..2, hidden bits 1..0 (DzPix 1).
    const uint32_t far_word = rdp_zcompress_table[0x20000];
    const uint32_t near_word = rdp_zcompress_table[0x10000];
    EXPECT_EQ(far_word, 0x2000u);
    EXPECT_EQ(near_word, 0x1000u);
    uint32_t crc = 0;
    for (bool near_first : {false, true}) {
        SCOPED_TRACE(near_first ? "near first" : "far first");
        fresh_rdp();
        run(depth_list(near_first));
        struct Probe {
            uint32_t x, y, color, depth;
        };
        const Probe probes[] = {
            {15, 15, RED, far_word},     // far only
            {25, 25, GREEN, near_word},  // overlap: the nearer wins in either order
            {35, 35, GREEN, near_word},  // near only
            {5, 5, 0, 0xFFFC},           // untouched: the cleared depth
            {30, 25, GREEN, near_word},
            {29, 19, RED, far_word},
        };
        for (const Probe& p : probes) {
            SCOPED_TRACE(testing::Message() << "x " << p.x << " y " << p.y);
            EXPECT_EQ(half(COLOR, WIDTH, p.x, p.y), p.color);
            EXPECT_EQ(half(DEPTH, WIDTH, p.x, p.y), p.depth);
            EXPECT_EQ(hidden(DEPTH, WIDTH, p.x, p.y), 0u);
        }
        const uint32_t this_crc = region_crc(COLOR) ^ region_crc(DEPTH);
        if (near_first) {
            EXPECT_EQ(this_crc, crc);
        }
        crc = this_crc;
    }
    // Full coverage overflows, so an equal depth is not in front: a second far rectangle in
    // another colour leaves the far one.
    run({0x3A000000, 0x0000FFFF, 0x2E000000, 0x40000001, 0x36078078, 0x00028028});
    EXPECT_EQ(half(COLOR, WIDTH, 15, 15), RED);
    EXPECT_EQ(crc, 0x028DF847u);
}

}  // namespace
