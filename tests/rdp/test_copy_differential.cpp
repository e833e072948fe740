// Copy mode against the reference renderer: random tiles of every format and size (4-bit, YUV,
// palettes, masks and mirrors), random TMEM, colour images of every pixel size, the alpha test
// with a fixed or a random threshold, LOD tiles, texture rectangles and triangles of either
// direction over random images.
#include "rdp_differential.h"

namespace {

using namespace rdp_diff;

// Two signed 16-bit integer halves in one word.
uint32_t halves(int32_t high, int32_t low) {
    return ((static_cast<uint32_t>(high) & 0xFFFF) << 16) | (static_cast<uint32_t>(low) & 0xFFFF);
}

// Set Tile and Set Tile Size: any format, size, line, address and palette; masks and shifts
// often zero.
std::vector<uint32_t> random_tile(Random& rng, uint32_t tile) {
    uint32_t w1 = (tile << 24) | (rng.word() & 0x00FFFFFF);
    if (rng.chance(30)) w1 &= ~0x0003C0F0u;  // no masks
    if (rng.chance(60)) w1 &= ~0x00003C0Fu;  // no shifts
    const uint32_t sl = rng.below(64), tl = rng.below(64);
    return {(0x35u << 24) | (rng.below(8) << 21) | (rng.below(4) << 19) | (rng.below(16) << 9) |
                rng.below(512),
            w1, (0x32u << 24) | (sl << 12) | tl,
            (tile << 24) | ((sl + rng.below(256)) << 12) | (tl + rng.below(256))};
}

// A texture rectangle (or its flipped form) inside the image; mostly four texels a pixel step,
// as copies are drawn.
std::vector<uint32_t> random_rectangle(Random& rng, uint32_t tile) {
    const uint32_t xh = rng.below(240), yh = rng.below(240);
    const uint32_t xl = xh + rng.below(120), yl = yh + rng.below(60);
    const uint32_t command = rng.chance(70) ? 0x24 : 0x25;
    const int32_t dsdx = rng.chance(60) ? 0x1000 : rng.range(-0x2000, 0x2000);
    return {(command << 24) | ((xl & 0xFFF) << 12) | (yl & 0xFFF),
            (tile << 24) | ((xh & 0xFFF) << 12) | (yh & 0xFFF),
            halves(rng.range(-0x400, 0x2000), rng.range(-0x400, 0x2000)),
            halves(dsdx, rng.range(-0x800, 0x800))};
}

// A texture triangle (command 0x0A) of either direction around the image.
std::vector<uint32_t> random_triangle(Random& rng, uint32_t tile) {
    const int32_t yh = rng.range(-8, 200), ym = yh + rng.range(0, 100), yl = ym + rng.range(0, 100);
    std::vector<uint32_t> t(24);
    t[0] = (0x0Au << 24) | (rng.below(2) << 23) | (rng.below(8) << 19) | (tile << 16) |
           (static_cast<uint32_t>(yl) & 0x3FFF);
    t[1] = ((static_cast<uint32_t>(ym) & 0x3FFF) << 16) | (static_cast<uint32_t>(yh) & 0x3FFF);
    for (int edge = 0; edge < 3; ++edge) {
        t[2 + edge * 2] = small_fixed(rng, -8, 72);
        t[3 + edge * 2] = small_fixed(rng, -4, 3);
    }
    t[8] = halves(rng.range(-200, 2000), rng.range(-200, 2000));  // S, T
    t[9] = halves(rng.chance(85) ? rng.range(0x100, 0x7FFF) : rng.range(-0x8000, 0x7FFF), 0);
    for (int i : {10, 16, 18}) t[i] = halves(rng.range(-256, 256), rng.range(-256, 256));
    for (int i : {11, 17, 19}) t[i] = halves(rng.range(-0x200, 0x200), 0);
    for (int i : {12, 13, 14, 15, 20, 21, 22, 23}) t[i] = rng.word();
    return t;
}

// Copy mode with any other mode bits, a blend alpha, eight random tiles and one to three
// primitives, all with tile `tile`.
std::vector<uint32_t> random_list(Random& rng, uint32_t tile) {
    static const uint32_t sizes[] = {2, 2, 1, 1, 0, 0, 3};
    std::vector<uint32_t> list = {
        (0x3Fu << 24) | (rng.pick(sizes) << 19) | (WIDTH - 1),
        COLOR,
        (0x2Du << 24) | (rng.below(16) << 12) | rng.below(16),
        ((192 + rng.below(65)) << 12) | (192 + rng.below(65)),
        (0x2Fu << 24) | (2u << 20) | (rng.word() & 0x000FFFF0),
        rng.word(),
        0x39000000,
        rng.word(),
    };
    for (uint32_t t = 0; t < 8; ++t) {
        const std::vector<uint32_t> words = random_tile(rng, t);
        list.insert(list.end(), words.begin(), words.end());
    }
    for (uint32_t p = 0, n = 1 + rng.below(3); p < n; ++p) {
        const std::vector<uint32_t> prim =
            rng.chance(70) ? random_rectangle(rng, tile) : random_triangle(rng, tile);
        list.insert(list.end(), prim.begin(), prim.end());
    }
    return list;
}

class CopyDifferential : public DifferentialTest {};

// The cases that drew something, by what they drew with: the primitives' tile (before any LOD
// choice) and the modes.
TEST_F(CopyDifferential, MatchesReference) {
    Random rng(0xC0B1);
    int drawn = 0, palette = 0, yuv = 0, four_bit = 0, mirrored = 0, dithered_alpha = 0;
    int by_image_size[4] = {};
    for (int n = 0; n < 1000; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        randomize_images(rng);
        randomize_statics(rng);
        randomize_tmem(rng);
        const uint32_t tile = rng.below(8);
        const DrawnTwice d = draw_twice(random_list(rng, tile));
        ASSERT_EQ(rdp_other_modes.cycle_type, 2u);
        if (d.drew()) {
            const rdp_tile_descriptor& t = rdp_tile[tile];
            const rdp_other_modes_record& om = rdp_other_modes;
            ++drawn;
            ++by_image_size[rdp_color_image.size];
            palette += om.en_tlut != 0;
            yuv += t.format == 1;
            four_bit += t.size == 0;
            mirrored += t.mask_s != 0 && t.mirror_s != 0;
            dithered_alpha +=
                rdp_color_image.size == 1 && om.alpha_compare_en && om.dither_alpha_en;
        }
        ASSERT_NO_FATAL_FAILURE(assert_same_drawing(d));
    }
    EXPECT_GT(drawn, 500);
    EXPECT_GT(palette, 220);
    EXPECT_GT(yuv, 50);
    EXPECT_GT(four_bit, 120);
    EXPECT_GT(mirrored, 160);
    EXPECT_GT(dithered_alpha, 45);
    for (uint32_t size = 0; size < 3; ++size) EXPECT_GT(by_image_size[size], 80) << size;
    EXPECT_EQ(by_image_size[3], 0);
}

}  // namespace
