// Two-cycle texturing: the LOD against the next pixel and the next line, the tile pair, texel 1
// with convert_one, and mip-mapped primitives through the one-, two-texel and complete
// renderers (the complete one with its end-of-line rule).
#include <algorithm>
#include <cstring>
#include <random>

#include "../../src/rdp/pipeline/stages/texture_2cycle.h"
#include "rdp_command_fixture.h"
#include "stage_scalar_forms.h"

namespace {

// The channel vectors of four texels (a texel a lane) as the four texels.
void rdp_texels_of_lanes(const rdp_quad_rgba& q, rdp_rgba* out) {
    rdp_rgba channels[4];
    for (int c = 0; c < 4; ++c) _mm_storeu_si128(reinterpret_cast<__m128i*>(&channels[c]), q.c[c]);
    const rdp_quad_rgba texels = rdp_quad_of(channels);
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), texels.c[i]);
}

bool same(const rdp_rgba& a, const rdp_rgba& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(TwoCycleLod, NearXAndYPairs) {
    struct Case {
        const char* name;
        int32_t ns, nt, xs, xt, ys, yt;
        int32_t lod;
    };
    const Case cases[] = {
        // t changes only between lines: two texels per line give 64 (level 1 with max >= 2).
        {"dt/dy only", 0, 0, 0, 0, 0, 64, 64},
        {"x side larger", 100, 0, 140, 0, 110, 5, 40},
        {"negative difference counts one less", 100, 0, 95, 0, 100, 0, 4},
        {"x side of 0x4000 or more saturates", 0, 0, 0x5000, 0, 0, 0, 0x5000},
        {"y side reduced only at the end", 0, 0, 0, 0, 0xC000, 0, 0x4000},
        {"overflow flag one line down", 0, 0, 0, 0, 0x40000, 0, RDP_LOD_OVERFLOW},
        {"overflow flag one step along", 0, 0, 0x20000, 0, 0, 0, RDP_LOD_OVERFLOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rdp_lod_2cycle_from(c.ns, c.nt, c.xs, c.xt, c.ys, c.yt), c.lod);
    }
    const rdp_lod_modes max3{0, 0, 1, 0, 3};
    EXPECT_EQ(rdp_lod_level_of(max3, 64).level, 1u);
}

// The LOD's lane form against the reductions written out, over random pairs near each other
// (every magnitude small) and far apart (some reaching bit 14 and above).
TEST(TwoCycleLod, LanesMatchTheReductions) {
    std::mt19937 rng(11);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t spread = (i & 1) ? 0x1FFFF : 0x3FFF;
        auto near17 = [&] { return static_cast<int32_t>(rng() & 0x1FFFF); };
        auto around = [&](int32_t v) {
            return static_cast<int32_t>((static_cast<uint32_t>(v) + rng() % spread - spread / 2) &
                                        0x1FFFF);
        };
        const int32_t ns = near17(), nt = near17();
        const int32_t xs = around(ns), xt = around(nt), ys = around(ns), yt = around(nt);
        const uint32_t mx =
            rdp_lod_reduce15(std::max(rdp_lod_magnitude(ns, xs), rdp_lod_magnitude(nt, xt)));
        const uint32_t my = std::max(rdp_lod_magnitude(ns, ys), rdp_lod_magnitude(nt, yt));
        ASSERT_EQ(rdp_lod_2cycle_from(ns, nt, xs, xt, ys, yt),
                  static_cast<int32_t>(rdp_lod_reduce15(std::max(mx, my))))
            << ns << " " << nt << " " << xs << " " << xt << " " << ys << " " << yt;
    }
}

// The four-position forms of the LOD and its classes against the one-position forms: pairs near
// each other (magnified to level 7) and far apart (saturated, overflowed), in modes with and
// without detail or sharpen and with max levels 0..7.
TEST(TwoCycleLod, FourPositionsMatchTheOnePositionForms) {
    static constexpr rdp_lod_modes modes[] = {
        {0, 0, 1, 0, 7}, {0, 0, 1, 5, 0}, {1, 0, 1, 3, 2}, {0, 1, 1, 31, 4}, {1, 1, 0, 0, 1},
    };
    std::mt19937 rng(0x10D4);
    auto lane = rdp_test_lane<int32_t>;
    for (int n = 0; n < 40000; ++n) {
        SCOPED_TRACE(n);
        const rdp_lod_modes& m = modes[n % 5];
        const uint32_t spread = 1u << (n % 19);
        int32_t p[6][4];
        for (int i = 0; i < 4; ++i) {
            const uint32_t base = static_cast<uint32_t>(rng()) & 0x1FFFF;
            for (int j = 0; j < 6; ++j)
                p[j][i] = static_cast<int32_t>((base + static_cast<uint32_t>(rng()) % spread) &
                                               (n % 7 ? 0x1FFFFu : 0x7FFFFu));
        }
        // The lanes take the values sign-extended from 17 bits and the overflowed lanes apart.
        int32_t wide[6][4], overflow[4] = {};
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 4; ++i) {
                wide[j][i] = static_cast<int32_t>(static_cast<uint32_t>(p[j][i]) << 15) >> 15;
                if (p[j][i] & 0x60000) overflow[i] = -1;
            }
        auto v = [&wide](int j) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide[j]));
        };
        const __m128i lod = rdp_lod_2cycle_lanes(
            v(0), v(1), v(2), v(3), v(4), v(5),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(overflow)));
        const rdp_lod_class_lanes c = rdp_lod_classify_lanes(m, lod);
        for (int i = 0; i < 4; ++i) {
            const int32_t want =
                rdp_lod_2cycle_from(p[0][i], p[1][i], p[2][i], p[3][i], p[4][i], p[5][i]);
            ASSERT_EQ(lane(lod, i), want) << "lane " << i;
            const rdp_lod_class k = rdp_lod_classify(m, want);
            ASSERT_EQ(static_cast<uint32_t>(lane(c.level, i)), k.level) << "lane " << i;
            ASSERT_EQ(lane(c.fraction, i), k.fraction) << "lane " << i;
            ASSERT_EQ(static_cast<uint32_t>(lane(c.classes, i)), k.classes) << "lane " << i;
        }
    }
}

// With perspective on, a neighbour one line down whose w is zero or less saturates the LOD even
// when the pixel itself divides cleanly.
TEST(TwoCycleLod, WOfZeroOneLineDownSaturates) {
    const rdp_prim_steps_record saved = rdp_prim_steps;
    rdp_span_call call{};
    call.tex.kind = rdp_texcoord_kind::persp;
    call.dsdx = 1u << 16;
    rdp_prim_steps.dsdy = rdp_prim_steps.dtdy = 0;
    rdp_prim_steps.dwdy = -(0x7FFF << 16);
    const uint32_t s = 0x40u << 16, t = 0x40u << 16, w = 0x7FFFu << 16;  // w 0x7FFF divides by 1
    int32_t ds, dt;
    rdp_texcoord_divide(call.tex.kind, s, t, w, &ds, &dt);
    EXPECT_EQ(static_cast<uint32_t>(ds | dt) & 0x60000, 0u);
    EXPECT_EQ(rdp_lod_2cycle(call, s, t, w, ds, dt), RDP_LOD_OVERFLOW);
    rdp_prim_steps.dwdy = 0;
    EXPECT_NE(rdp_lod_2cycle(call, s, t, w, ds, dt), RDP_LOD_OVERFLOW);
    rdp_prim_steps = saved;
}

TEST(TwoCycleTilePair, Table) {
    struct Case {
        const char* name;
        uint32_t detail, sharpen, base, max_level;
        int32_t lod;
        uint32_t tile0, tile1;
    };
    const Case cases[] = {
        {"magnified: one tile", 0, 0, 2, 3, 16, 2, 2},
        {"magnified, sharpen", 0, 1, 2, 3, 16, 2, 3},
        {"magnified with max level 0 counts as distant", 0, 1, 2, 0, 16, 2, 2},
        {"level 1", 0, 0, 2, 3, 0x40, 3, 4},
        {"level 1, detail", 1, 0, 2, 3, 0x40, 4, 5},
        {"distant: base + max twice", 0, 0, 2, 3, 0x200, 5, 5},
        {"distant, detail: base + max + 1 twice", 1, 0, 2, 3, 0x200, 6, 6},
        {"saturated: distant, not magnified", 1, 0, 2, 3, RDP_LOD_OVERFLOW, 6, 6},
        {"detail, magnified: base and the tile after", 1, 0, 2, 3, 16, 2, 3},
        {"sums wrap at 8", 1, 0, 6, 3, 0x40, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rdp_lod_modes m{c.detail, c.sharpen, 1, 0, c.max_level};
        const rdp_tile_pair p =
            rdp_tile_pair_select(c.detail, c.sharpen, c.base, rdp_lod_level_of(m, c.lod));
        EXPECT_EQ(p.tile0, c.tile0);
        EXPECT_EQ(p.tile1, c.tile1);
        // Texel 0's tile is the one-texel selection's.
        int32_t fraction;
        EXPECT_EQ(rdp_lod_select(m, c.lod, c.base, &fraction), c.tile0);
    }
}

TEST(TwoCycleConvertOne, WeightedFilterChannel) {
    struct Case {
        const char* name;
        int32_t x0, x1, x2, x3, r0, g0, b0;
        bool half, mid;
        int32_t expected;
    };
    const Case cases[] = {
        // 100 + ((64 x 16 + 32 x 32 + 0x80) >> 8)
        {"lower triangle", 10, 74, 42, 0, 16, 32, 100, false, false, 108},
        // the sum -896 gives 96 after the 9-bit mask with either shift
        {"negative red weight", 10, 74, 10, 0, -16, 0, 100, false, false, 96},
        // 100 + ((32 x 16 + 64 x 32 + 0x80) >> 8)
        {"upper triangle", 0, 74, 42, 10, 16, 32, 100, true, false, 110},
        // 100 + ((64 x 32 + 32 x 16 + 64 x 32 + 0x80) >> 8)
        {"mid texel", 42, 74, 42, 10, 16, 32, 100, false, true, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            rdp_filter_channel_weighted(c.x0, c.x1, c.x2, c.x3, c.r0, c.g0, c.b0, c.half, c.mid),
            c.expected);
    }
}

class TwoCycleConvertOneTexel : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_tmem_, rdp_tmem, sizeof saved_tmem_);
        saved_convert_ = rdp_convert;
        std::memset(rdp_tmem, 0, sizeof rdp_tmem);
        tile_ = rdp_tile[1];
        rdp_tile[1] = {};
        rdp_tile[1].size = 2;  // RGBA 16 at TMEM 0
        rdp_tile[1].line = 1;
        rdp_tile[1].sh = rdp_tile[1].th = 0x3FF << 2;
        rdp_tile_derive(rdp_tile[1]);
        // Red and green of texels (0,0), (1,0), (0,1): 5-bit 1, 9, 5, widened to 8, 74, 41.
        rdp_tmem[0 ^ 1] = static_cast<uint16_t>(((10 / 8) << 11) | ((10 / 8) << 6));
        rdp_tmem[1 ^ 1] = static_cast<uint16_t>(((74 / 8) << 11) | ((74 / 8) << 6));
        rdp_tmem[(4 ^ 2) ^ 1] = static_cast<uint16_t>(((42 / 8) << 11) | ((42 / 8) << 6));
        tc_.convert_one = 1;
    }
    void TearDown() override {
        std::memcpy(rdp_tmem, saved_tmem_, sizeof saved_tmem_);
        rdp_convert = saved_convert_;
        rdp_tile[1] = tile_;
    }
    rdp_texture_call tc_{};

private:
    uint16_t saved_tmem_[RDP_TMEM_HALVES];
    rdp_convert_record saved_convert_;
    rdp_tile_descriptor tile_;
};

TEST_F(TwoCycleConvertOneTexel, PathsOfTexelOne) {
    rdp_convert = {2 * 10 + 1, 2 * 20 + 1, 2 * 30 + 1, 2 * 40 + 1, 0, 0};
    const rdp_rgba texel0{0x1FF, 0, 0x10, 0x55};
    // Point sampling with bi_lerp_1: texel 0's blue in every channel, whatever tile 1 holds.
    tc_.filter1 = {0, 0, 0, 0, 1};
    EXPECT_TRUE(same(rdp_texel1_filter(tc_, 1, 0, 0, texel0), {0x10, 0x10, 0x10, 0x10}));
    // Point and convert paths without bi_lerp_1: the YUV conversion of texel 0, its red (U)
    // taken as -1.
    const rdp_rgba converted = rdp_texel_convert(-1, 0, 0x10);
    EXPECT_FALSE(same(converted, rdp_texel_convert(0x1FF, 0, 0x10)));
    tc_.filter1 = {0, 0, 0, 0, 0};
    EXPECT_TRUE(same(rdp_texel1_filter(tc_, 1, 0, 0, texel0), converted));
    tc_.filter1 = {1, 0, 0, 0, 0};
    EXPECT_TRUE(same(rdp_texel1_filter(tc_, 1, 0, 0, texel0), converted));
    // Filtered: tile 1's texels weighted by texel 0 (lower triangle at fractions 0):
    // 100 + ((66 x 16 + 33 x 32 + 0x80) >> 8).
    tc_.filter1 = {1, 0, 0, 0, 1};
    const rdp_rgba weighted = rdp_texel1_filter(tc_, 1, 0, 0, {16, 32, 100, 0});
    EXPECT_EQ(weighted.r, 108);
    EXPECT_EQ(weighted.g, 108);
    // Without convert_one texel 1 is an ordinary fetch from its tile.
    tc_.convert_one = 0;
    rdp_texel_samplers_choose(tc_.samplers1, tc_.filter1);
    EXPECT_EQ(rdp_texel1_filter(tc_, 1, 0, 0, {16, 32, 100, 0}).r, 8);
}

// ---------------------------------------------------------------------------------------------
// Mip-mapped primitives: four tiles of one colour each (red, green, blue, white) at TMEM words
// 0, 8, 16, 24, wrapped to 4 x 4 texels.

constexpr uint32_t COLOR = 0x100000;
constexpr uint32_t WIDTH = 320;
constexpr uint16_t TILE_COLORS[4] = {0xF801, 0x07C1, 0x003F, 0xFFFF};

// Set Combine from its sixteen selectors, cycle 0 then cycle 1.
struct CombineCycle {
    uint32_t a, b, m, d, aa, ba, ma, da;
};
std::vector<uint32_t> set_combine(const CombineCycle& c0, const CombineCycle& c1) {
    return {(0x3Cu << 24) | (c0.a << 20) | (c0.m << 15) | (c0.aa << 12) | (c0.ma << 9) |
                (c1.a << 5) | c1.m,
            (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ma << 18) | (c0.d << 15) |
                (c0.ba << 12) | (c0.da << 9) | (c1.d << 6) | (c1.ba << 3) | c1.da};
}
// D alone: A, B zero, M zero.
CombineCycle only_d(uint32_t d, uint32_t da) {
    return {15, 15, 31, d, 7, 7, 7, da};
}

class TwoCycleMipMap : public RdpCommandTest {
protected:
    void SetUp() override {
        RdpCommandTest::SetUp();
        for (uint32_t tile = 0; tile < 4; ++tile) {
            for (uint32_t h = 0; h < 32; ++h) rdp_tmem[(tile * 32 + h) ^ 1] = TILE_COLORS[tile];
        }
    }

    // A left-major textured triangle, lines 10.0-14.0, x 10.0 to 20.5 (pixel 20 half covered),
    // s stepping 5 texels a pixel, no change along y; max LOD level 3, base tile `tile`.
    void draw(uint32_t other_modes_w0, const std::vector<uint32_t>& combine, uint32_t tile = 0) {
        std::vector<uint32_t> list = {0x3F10013F, COLOR,          0x2D000000,
                                      0x005003C0, other_modes_w0, 0x00000000};
        list.insert(list.end(), combine.begin(), combine.end());
        for (uint32_t t = 0; t < 8; ++t) {
            // RGBA 16, line 1, at TMEM word 8 (t & 3); mask 2 on both axes.
            list.push_back(0x35100200 | ((t & 3) * 8));
            list.push_back((t << 24) | (2 << 14) | (2 << 4));
        }
        const std::vector<uint32_t> triangle = {0x0A800038 | (3u << 19) | (tile << 16),
                                                0x00380028,  // YL 14.0, YM 14.0, YH 10.0
                                                0x00148000,
                                                0,
                                                0x000A0000,
                                                0,
                                                0x00148000,
                                                0,  // XL 20.5, XH 10.0, XM 20.5
                                                0,
                                                0,
                                                160u << 16,
                                                0,  // S, T, W; DsDx 5 texels
                                                0,
                                                0,
                                                0,
                                                0,  // fractions
                                                0,
                                                0,
                                                0,
                                                0,  // DsDe..., DsDy...
                                                0,
                                                0,
                                                0,
                                                0};
        list.insert(list.end(), triangle.begin(), triangle.end());
        run(list);
    }
    static uint32_t pixel(uint32_t x, uint32_t y) { return half(COLOR, WIDTH, x, y) & 0xFFFE; }
};

constexpr uint32_t TWO_CYCLE_LOD =
    0x2F110CF0;  // two cycles, tex_lod_en, bi_lerp 0 and 1, no dither

// F7: (T1 - T0) x LOD + T0 in cycle 0. 5 texels a pixel: lod 160, level 2, fraction 0x40, tiles
// 2 (blue) and 3 (white): (64, 64, 255).
TEST_F(TwoCycleMipMap, TrilinearTilePairAndFraction) {
    draw(TWO_CYCLE_LOD, set_combine({2, 1, 13, 1, 7, 7, 7, 1}, only_d(0, 0)));
    ASSERT_EQ(rdp_render_path.path_2cycle, 1u);
    for (uint32_t y = 10; y < 14; ++y) {
        for (uint32_t x = 10; x <= 20; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            EXPECT_EQ(pixel(x, y), 0x423Eu);
        }
    }
    EXPECT_EQ(rdp_lod_fraction, 0x40);
}

// The one-texel renderer (cycle 0 reads texel 0 only) takes texel 0 from the same tile.
TEST_F(TwoCycleMipMap, OneTexelTile) {
    draw(TWO_CYCLE_LOD, set_combine(only_d(1, 1), only_d(0, 0)));
    ASSERT_EQ(rdp_render_path.path_2cycle, 2u);
    EXPECT_EQ(pixel(12, 11), TILE_COLORS[2] & 0xFFFEu);
}

// Without tex_lod_en the tiles are the argument and the one after it: tile 7's texel 1 is tile
// 0's; and cycle 1's TEXEL0 is the pixel's texel 1 (the hand-over).
TEST_F(TwoCycleMipMap, TilesWithoutLodAndTheHandOver) {
    const uint32_t no_lod = TWO_CYCLE_LOD & ~0x00010000u;
    draw(no_lod, set_combine(only_d(2, 2), only_d(0, 0)), 7);
    ASSERT_EQ(rdp_render_path.path_2cycle, 1u);
    EXPECT_EQ(pixel(12, 11), TILE_COLORS[0] & 0xFFFEu);
    fresh_rdp();
    SetUp();
    draw(no_lod, set_combine(only_d(1, 1), only_d(1, 1)));
    ASSERT_EQ(rdp_render_path.path_2cycle, 1u);
    EXPECT_EQ(pixel(12, 11), TILE_COLORS[1] & 0xFFFEu);
}

// The complete renderer: cycle 1's TEXEL1 is the next pixel's texel 0 (tile 2 by its LOD). At
// the last pixel of a line whose following line is valid (lines 10-12) it comes from the tile
// the following line's start picks by its change down the lines alone: none, so magnified,
// tile 0. The primitive's last line looks one step on (tile 2).
TEST_F(TwoCycleMipMap, CompleteRendererEndOfLine) {
    draw(TWO_CYCLE_LOD, set_combine(only_d(1, 1), only_d(2, 2)));
    ASSERT_EQ(rdp_render_path.path_2cycle, 0u);
    for (uint32_t y = 10; y < 14; ++y) {
        for (uint32_t x = 10; x <= 20; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const uint32_t tile = (x == 20 && y < 13) ? 0 : 2;
            EXPECT_EQ(pixel(x, y), TILE_COLORS[tile] & 0xFFFEu);
        }
    }
}

// A primitive whose last line is line 1023 has no following record there: the end-of-line rule
// does not apply.
TEST_F(TwoCycleMipMap, LastSpanLineHasNoFollowingLine) {
    draw(TWO_CYCLE_LOD, set_combine(only_d(1, 1), only_d(2, 2)));
    // Redraw lines 1022-1023 straight from span records copied from lines 12-13.
    const uint32_t big = 0x200000;
    run({0x3F1003FF, big, 0x2D000000, 0x00FFFFFF});
    rdp_span[1022] = rdp_span[12];
    rdp_span[1023] = rdp_span[12];
    rdp_span[1021].valid = 0;
    rdp_span_draw_2cycle_full(1022, 1023, 0, 1);
    EXPECT_EQ(half(big, 1024, 20, 1022) & 0xFFFE, TILE_COLORS[0] & 0xFFFEu);
    EXPECT_EQ(half(big, 1024, 20, 1023) & 0xFFFE, TILE_COLORS[2] & 0xFFFEu);
}

// The texture steps of four positions at once, and a line's positions filled ahead (1 to 10 of
// them: four at a time, then one at a time), against one-position steps: texels, LOD fractions
// and the tile and divided-pair state left behind, over random TMEM, coordinates (half of them
// where every lane divides on lanes) and steps, in modes that take each path.
class TwoCycleTextureQuad : public RdpCommandTest {};

TEST_F(TwoCycleTextureQuad, MatchesFourOnePositionSteps) {
    struct Case {
        const char* name;
        uint32_t other_modes_w0;
        uint32_t tile_format;  // Set Tile's format and size bits
        bool two_texels;
    };
    static constexpr Case cases[] = {
        {"trilinear, perspective", 0x192C00, 0x100000, true},
        {"point sampled", 0x190C00, 0x100000, true},
        {"one texel", 0x192C00, 0x100000, false},
        {"detail", 0x1D2C00, 0x100000, true},
        {"sharpen", 0x1B2C00, 0x100000, true},
        {"no perspective", 0x112C00, 0x100000, true},
        {"LOD fraction without tex_lod_en", 0x182C00, 0x100000, true},
        {"convert_one", 0x192E00, 0x100000, true},
        {"IA 8 texels one at a time", 0x192C00, 0x680000, true},
    };
    const rdp_prim_steps_record saved_steps = rdp_prim_steps;
    uint16_t saved_tmem[RDP_TMEM_HALVES];
    std::memcpy(saved_tmem, rdp_tmem, sizeof saved_tmem);
    std::mt19937 rng(0x2C7C);
    for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng());
    auto lanes_of = [](const uint32_t* v) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp_cmd_set_other_modes(0x2F000000 | c.other_modes_w0, 0);
        rdp_cmd_set_combine(0x3C26FE04, 0x1FFCF3F8);  // (T1 - T0) x LOD + T0, then x shade
        for (uint32_t t = 0; t < 8; ++t)
            rdp_cmd_set_tile(0x35000000 | c.tile_format | (4u << 9) | (t * 64),
                             (t << 24) | (t & 1) << 18 | (4u << 14) | (t & 2) << 7 | (4u << 4));
        rdp_update_render_path();
        rdp_prim_steps.max_lod = 5;
        for (int n = 0; n < 3000; ++n) {
            SCOPED_TRACE(n);
            const bool usual = n & 1;
            rdp_span_call call{};
            call.tile = static_cast<int32_t>(rng() & 7);
            auto step = [&rng](uint32_t range) {
                return static_cast<uint32_t>(static_cast<int32_t>(rng() % range) -
                                             static_cast<int32_t>(range / 2))
                       << 10;
            };
            const uint32_t range = usual ? 0x4000 : 0x400000;
            call.dsdx = step(range);
            call.dtdx = step(range);
            call.dwdx = usual ? step(0x100) : step(range);
            rdp_prim_steps.dsdy = static_cast<int32_t>(step(range));
            rdp_prim_steps.dtdy = static_cast<int32_t>(step(range));
            rdp_prim_steps.dwdy = static_cast<int32_t>(usual ? step(0x100) : step(range));
            rdp_stage_texture_call_setup(call, 0);
            rdp_stage_texture_call_setup_2cycle(call);
            uint32_t s[4], t[4], w[4];
            s[0] = static_cast<uint32_t>(rng());
            t[0] = static_cast<uint32_t>(rng());
            w[0] = usual ? (0x4000u + (static_cast<uint32_t>(rng()) & 0x3FFF)) << 16
                         : static_cast<uint32_t>(rng());
            if (usual) {
                s[0] = (s[0] & 0x0FFFFFFF) - 0x08000000;
                t[0] = (t[0] & 0x0FFFFFFF) - 0x08000000;
            }
            for (int i = 1; i < 4; ++i) {
                s[i] = s[i - 1] + call.dsdx;
                t[i] = t[i - 1] + call.dtdx;
                w[i] = w[i - 1] + call.dwdx;
            }
            // The line's first position, a step before.
            rdp_rgba texel0, texel1;
            int32_t fraction = 0;
            rdp_texture_step_2cycle<true>(call, s[0] - call.dsdx, t[0] - call.dtdx,
                                          w[0] - call.dwdx, &texel0, &texel1, &fraction, true);
            const rdp_rgba first0 = texel0, first1 = texel1;
            const int32_t first_fraction = fraction;
            rdp_span_call one = call, line = call, line_one = call;
            rdp_texture_quad_2cycle quad{};
            rdp_texture_quad_carry_2cycle carry = rdp_texture_quad_carry_of(call.tex);
            if (c.two_texels)
                rdp_texture_quad_step_2cycle<true>(call, lanes_of(s), lanes_of(t), lanes_of(w),
                                                   quad, carry);
            else
                rdp_texture_quad_step_2cycle<false>(call, lanes_of(s), lanes_of(t), lanes_of(w),
                                                    quad, carry);
            rdp_rgba texels0[4], texels1[4];
            rdp_texels_of_lanes(quad.texel0, texels0);
            rdp_texels_of_lanes(quad.texel1, texels1);
            alignas(16) int32_t fractions[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(fractions), quad.fraction);
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(testing::Message() << "position " << i);
                if (c.two_texels)
                    rdp_texture_step_2cycle<true>(one, s[i], t[i], w[i], &texel0, &texel1,
                                                  &fraction, false);
                else
                    rdp_texture_step_2cycle<false>(one, s[i], t[i], w[i], &texel0, &texel1,
                                                   &fraction, false);
                ASSERT_TRUE(same(texels0[i], texel0));
                if (c.two_texels) {
                    ASSERT_TRUE(same(texels1[i], texel1));
                }
                if (one.tex.lod_used) {
                    ASSERT_EQ(fractions[i], fraction);
                }
            }
            ASSERT_EQ(call.tex.tile, one.tex.tile);
            ASSERT_EQ(call.tex.tile1, one.tex.tile1);
            rdp_texture_quad_carry_keep(call.tex, carry);  // the step hands the pair on here
            ASSERT_EQ(call.tex.divided_ahead_s, one.tex.divided_ahead_s);
            ASSERT_EQ(call.tex.divided_ahead_t, one.tex.divided_ahead_t);

            const int32_t count = 1 + n % 10;
            if (c.two_texels)
                rdp_texture_line_fill_2cycle<true>(line, s[0] - line.dsdx, t[0] - line.dtdx,
                                                   w[0] - line.dwdx, line.dsdx, line.dtdx,
                                                   line.dwdx, count);
            else
                rdp_texture_line_fill_2cycle<false>(line, s[0] - line.dsdx, t[0] - line.dtdx,
                                                    w[0] - line.dwdx, line.dsdx, line.dtdx,
                                                    line.dwdx, count);
            const rdp_texture_line_2cycle& filled = rdp_texture_line_steps;
            auto texel_at = [](const int32_t(&v)[4][rdp_texture_line_2cycle::CAPACITY], int32_t p) {
                return rdp_rgba{v[0][p], v[1][p], v[2][p], v[3][p]};
            };
            // Position 0 is the line's first step.
            ASSERT_TRUE(same(texel_at(filled.texel0, 0), first0));
            if (c.two_texels) {
                ASSERT_TRUE(same(texel_at(filled.texel1, 0), first1));
            }
            if (line.tex.lod_used) {
                ASSERT_EQ(filled.fraction[0], first_fraction);
            }
            // A last group of three is filled four wide: the call's state is then one step on.
            const int32_t stepped = (count + 1) % 4 == 3 ? count + 1 : count;
            for (int32_t p = 1; p <= stepped; ++p) {
                SCOPED_TRACE(testing::Message() << "line position " << p);
                const uint32_t k = static_cast<uint32_t>(p - 1);
                const uint32_t ps = s[0] + k * call.dsdx, pt = t[0] + k * call.dtdx,
                               pw = w[0] + k * call.dwdx;
                if (c.two_texels)
                    rdp_texture_step_2cycle<true>(line_one, ps, pt, pw, &texel0, &texel1, &fraction,
                                                  false);
                else
                    rdp_texture_step_2cycle<false>(line_one, ps, pt, pw, &texel0, &texel1,
                                                   &fraction, false);
                if (p > count) break;
                ASSERT_TRUE(same(texel_at(filled.texel0, p), texel0));
                if (c.two_texels) {
                    ASSERT_TRUE(same(texel_at(filled.texel1, p), texel1));
                }
                if (line_one.tex.lod_used) {
                    ASSERT_EQ(filled.fraction[p], fraction);
                }
            }
            ASSERT_EQ(line.tex.tile, line_one.tex.tile);
            ASSERT_EQ(line.tex.tile1, line_one.tex.tile1);
            ASSERT_EQ(line.tex.divided_ahead_s, line_one.tex.divided_ahead_s);
            ASSERT_EQ(line.tex.divided_ahead_t, line_one.tex.divided_ahead_t);
        }
    }
    std::memcpy(rdp_tmem, saved_tmem, sizeof saved_tmem);
    rdp_prim_steps = saved_steps;
}

}  // namespace
