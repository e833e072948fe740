// The texture unit's stages on their own: the perspective divide and clamp, LOD and tile
// selection, tile coordinates, the texel decoders, the palette, the filter and YUV conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../../src/rdp/pipeline/stages/filter.h"
#include "../../src/rdp/pipeline/stages/lod.h"
#include "../../src/rdp/pipeline/stages/texcoord.h"
#include "../../src/rdp/pipeline/stages/texel_fetch.h"
#include "../../src/rdp/pipeline/stages/texel_sampler.h"
#include "stage_scalar_forms.h"

namespace {

// TMEM by console byte address and halfword index.
void tmem_byte(uint32_t a, uint32_t v) {
    uint16_t& h = rdp_tmem[(a >> 1) ^ 1];
    h = static_cast<uint16_t>((a & 1) ? ((h & 0xFF00) | v) : ((h & 0x00FF) | (v << 8)));
}
void tmem_half(uint32_t index, uint32_t v) {
    rdp_tmem[index ^ 1] = static_cast<uint16_t>(v);
}

rdp_tile_descriptor make_tile(uint32_t format, uint32_t size) {
    rdp_tile_descriptor t{};
    t.format = format;
    t.size = size;
    t.line = 2;
    t.sh = 0x3FF << 2;
    t.th = 0x3FF << 2;
    t.width = t.height = 0x3FF;
    rdp_tile_derive(t);
    return t;
}

bool same(const rdp_rgba& a, const rdp_rgba& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(TextureCoordinates, PerspectiveDivideAndClamp) {
    struct Case {
        int32_t s, w;
        int32_t divided;  // of s
        int32_t clamped;
    };
    const Case cases[] = {
        {0x100, 0x7FFF, 0x100, 0x100},       // reciprocal 0x2000, shift 0: unchanged
        {0x100, 0x4000, 0x200, 0x200},       // reciprocal 0x4000: doubled
        {1, 1, 0x8000, 0x7FFF},              // shift 14: s x rcp x 2, bits 16..15 = 01
        {0x100, 0, 0x40000, 0x7FFF},         // w = 0: positive overflow
        {-0x100, -5, 0x40000, 0x7FFF},       // negative w: positive overflow too
        {0x4000, 0x100, 0x40000, 0x7FFF},    // 0x4000 / 0x100 overflows upward
        {-0x4000, 0x100, 0x20000, -0x8000},  // and downward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s " << c.s << " w " << c.w);
        int32_t s = 0, t = 0;
        rdp_texcoord_persp(c.s, c.s, c.w, &s, &t);
        // Overflowed results are checked by their flags only.
        EXPECT_EQ((c.divided & 0x60000) ? (s & 0x60000) : s, c.divided);
        EXPECT_EQ(rdp_texcoord_clamp16(s), c.clamped);
        EXPECT_EQ(s, t);
    }
    int32_t s = 0, t = 0;
    rdp_texcoord_plain(-1, 0x7FFF, 0, &s, &t);
    EXPECT_EQ(s, 0x1FFFF);
    EXPECT_EQ(t, 0x7FFF);

    const int32_t clamp_cases[][2] = {
        {0x10000, -0x8000}, {0x08000, 0x7FFF}, {0x1FFFF, -1}, {0x07FFF, 0x7FFF}, {0x00123, 0x123},
    };
    for (const auto& c : clamp_cases) EXPECT_EQ(rdp_texcoord_clamp16(c[0]), c[1]) << c[0];
}

// The divide's fast case against the general test of each product, over random coordinates
// and every kind of w (shifts 0..14, zero and negative).
TEST(TextureCoordinates, PerspectiveFastCaseMatchesTheGeneralTest) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const int32_t s = static_cast<int16_t>(rng()), t = static_cast<int16_t>(rng());
        const int32_t w = static_cast<int16_t>(rng() >> (rng() & 15));
        const uint32_t entry = rdp_recip_table[static_cast<uint32_t>(w) & 0x7FFF];
        const uint32_t shift = entry & 0xF, rcp = entry >> 4;
        const uint32_t range_mask = (0u - (0x20000000u >> shift)) & 0x3FFFFFFF;
        const uint32_t w_flag = w <= 0 ? RDP_TEXCOORD_POS_OVERFLOW : 0;
        int32_t ds = 0, dt = 0;
        rdp_texcoord_persp(s, t, w, &ds, &dt);
        ASSERT_EQ(
            static_cast<uint32_t>(ds),
            rdp_texcoord_divide_one(static_cast<uint32_t>(s) * rcp, shift, range_mask) | w_flag)
            << s << " / " << w;
        ASSERT_EQ(
            static_cast<uint32_t>(dt),
            rdp_texcoord_divide_one(static_cast<uint32_t>(t) * rcp, shift, range_mask) | w_flag)
            << t << " / " << w;
    }
}

TEST(TextureLod, FromCoordinates) {
    EXPECT_EQ(rdp_lod_from_coords(10, 0, 5, 0), 4);  // a difference of -5 counts as 4
    EXPECT_EQ(rdp_lod_from_coords(0, 0, 0x30, 0x10), 0x30);
    EXPECT_EQ(rdp_lod_from_coords(0, 0, 0, 0x5000), 0x5000 | 0x4000);
    EXPECT_EQ(rdp_lod_from_coords(0, 0x40000, 0, 0), RDP_LOD_OVERFLOW);
    EXPECT_EQ(rdp_lod_from_coords(0x20000, 0, 0, 0), RDP_LOD_OVERFLOW);
    // 17-bit sign extension: 0x1FFFF is -1, one away from 0.
    EXPECT_EQ(rdp_lod_from_coords(0x1FFFF, 0, 0, 0), 1);
}

TEST(TextureLod, LevelFractionAndTile) {
    struct Case {
        int32_t lod;
        uint32_t detail, sharpen, lod_en, min, max, base;
        int32_t fraction;
        uint32_t tile;
    };
    const Case cases[] = {
        {31, 0, 0, 1, 0, 3, 2, 0, 2},               // magnified: fraction 0, level 0
        {31, 0, 0, 1, 0, 0, 2, 0xFF, 2},            // ... 0xFF when max level 0
        {20, 1, 0, 1, 25, 3, 2, 25 * 8, 2},         // detail: the larger of lod and min, x 8
        {20, 0, 1, 0, 0, 3, 2, 20 * 8 | 0x100, 2},  // sharpen sets bit 8
        {0x20, 0, 0, 1, 0, 3, 0, 0, 0},             // level 0, fraction (0x100 >> 0) & 0xFF
        {0x30, 0, 0, 1, 0, 3, 0, 0x80, 0},          // one and a half texels a pixel
        {0x40, 0, 0, 1, 0, 3, 0, 0, 1},             // level 1
        {0x2000, 0, 0, 1, 0, 7, 0, 0xFF, 7},        // distant (bit 13)
        {0x80, 0, 0, 1, 0, 2, 0, 0xFF, 2},          // distant: level 2 reaches max 2
        {0x2000, 1, 0, 1, 0, 7, 0, 0, 0},     // detail: (0x10000 >> log2[0]) & 0xFF; tile + 7 + 1
        {0x4000, 0, 0, 1, 0, 5, 1, 0xFF, 6},  // saturated: level max
        {RDP_LOD_OVERFLOW, 0, 0, 1, 0, 2, 4, 0xFF, 6},
        {0x80, 1, 0, 1, 0, 7, 6, 0, 1},  // detail, level 2, base 6: (6 + 2 + 1) & 7
        {0x80, 0, 0, 0, 0, 7, 6, 0, 6},  // without tex_lod_en the base tile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lod " << c.lod << " max " << c.max);
        const rdp_lod_modes m{c.detail, c.sharpen, c.lod_en, c.min, c.max};
        int32_t fraction = -1;
        EXPECT_EQ(rdp_lod_select(m, c.lod, c.base, &fraction), c.tile);
        EXPECT_EQ(fraction, c.fraction);
    }
    // Copy mode: no detail offset below 32, the levels otherwise.
    const rdp_lod_modes copy{1, 0, 1, 0, 3};
    EXPECT_EQ(rdp_lod_copy_tile(copy, 31, 2), 2u);
    EXPECT_EQ(rdp_lod_copy_tile(copy, 0x40, 2), 4u);
}

TEST(TextureTileCoordinates, ShiftClampMaskMirror) {
    struct Case {
        uint32_t shift, low, high, size, clamp, mask, mirror;
        int32_t coord;
        rdp_tile_axis expected;
    };
    const Case cases[] = {
        {11, 0, 0x3FF << 2, 0x3FF, 0, 0, 0, 0x0400, {0, 0, 1}},      // -0x8000: clamped to 0
        {11, 0, 0x3FF << 2, 0x3FF, 0, 4, 0, 0x0400, {0, 0, 1}},      // shift 11: -0x8000 >> 5 & 15
        {1, 0, 0x3FF << 2, 0x3FF, 0, 0, 0, 0x55, {1, 10, 1}},        // right shift by 1
        {0, 4, 40, 9, 1, 0, 0, 11 * 32 + 7, {9, 0, 1}},              // beyond SH: column width
        {0, 8, 40, 8, 1, 0, 0, 32, {0, 0, 1}},                       // below SL: 0
        {0, 8, 40, 8, 0, 3, 0, 32, {-1 & 7, 0, -7}},                 // unclamped: wraps by the mask
        {0, 0, 0x3FF << 2, 0x3FF, 0, 3, 0, 7 * 32 + 3, {7, 3, -7}},  // mask 3: 7 wraps to 0
        {0, 0, 0x3FF << 2, 0x3FF, 0, 3, 1, 7 * 32, {7, 0, 0}},       // mirror: 8 repeats 7
        {0, 0, 0x3FF << 2, 0x3FF, 0, 3, 1, 8 * 32, {7, 0, -1}},
        {0, 0, 0x3FF << 2, 0x3FF, 0, 3, 1, 15 * 32, {0, 0, 0}},
        {0, 0, 0x3FF << 2, 0x3FF, 0, 0, 0, 300 * 32, {300, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "coord " << c.coord << " shift " << c.shift << " mask " << c.mask);
        const rdp_tile_axis_fields f =
            rdp_tile_axis_fields_of(c.shift, c.low, c.high, c.size, c.clamp || c.mask == 0, c.mask,
                                    c.mirror, c.mask < 10 ? c.mask : 10);
        const rdp_tile_axis a = rdp_tile_coord(f, c.coord);
        EXPECT_EQ(a.c0, c.expected.c0);
        EXPECT_EQ(a.frac, c.expected.frac);
        EXPECT_EQ(a.d, c.expected.d);
    }
    // Row 300 addresses row 44; a wrapped second row is row 0, a mirrored one may be -1.
    int32_t t0 = 0, t1 = 0;
    rdp_quad_rows({300, 0, 1}, &t0, &t1);
    EXPECT_EQ(t0, 44);
    EXPECT_EQ(t1, 45);
    rdp_quad_rows({511, 0, -511}, &t0, &t1);
    EXPECT_EQ(t0, 255);
    EXPECT_EQ(t1, 0);
    rdp_quad_rows({0, 0, -1}, &t0, &t1);
    EXPECT_EQ(t1, -1);
}

// Unshifted wrapping axes take a short path; it gives what the full step gives for the same
// fields (random edges, masks and coordinates, the wrap to texel 0 included).
TEST(TextureTileCoordinates, UnshiftedWrapMatchesTheFullStep) {
    std::mt19937 rng(0x3A11);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    int wrapped = 0;
    for (int n = 0; n < 20000; ++n) {
        const uint32_t mask = 1 + below(15);
        const rdp_tile_axis_fields f = rdp_tile_axis_fields_of(
            0, below(0x1000), below(0x1000), below(0x400), 0, mask, 0, mask < 10 ? mask : 10);
        ASSERT_TRUE(f.plain);
        rdp_tile_axis_fields full = f;
        full.plain = 0;
        const int32_t coord = static_cast<int32_t>(below(0x10000)) - 0x8000;
        const rdp_tile_axis a = rdp_tile_coord(f, coord), b = rdp_tile_coord(full, coord);
        SCOPED_TRACE(testing::Message() << "coord " << coord << " mask " << mask);
        ASSERT_EQ(a.c0, b.c0);
        ASSERT_EQ(a.frac, b.frac);
        ASSERT_EQ(a.d, b.d);
        wrapped += a.d != 1;
    }
    EXPECT_GT(wrapped, 100);
}

// The four-lane forms the fully covered runs use give what the one-pixel forms give: the divide
// (when it reports all four lanes as the usual case, and it must for every lane the one-pixel
// fast test accepts), the clamp of any divided value, and the tile axes of any tile. The pair
// forms likewise: the divide and clamp of accumulators (with one shift for the four lanes or
// not), and the tile axes of both coordinates (two plain axes half the time).
TEST(TextureLanes, MatchTheOnePixelForms) {
    std::mt19937 rng(0x1A4E5);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto lane = rdp_test_lane<int32_t>;
    auto lane16 = [](__m128i v, int i) {
        return static_cast<int32_t>(rdp_test_lane<int16_t>(v, i));
    };
    int fast = 0, pair_fast = 0;
    for (int n = 0; n < 50000; ++n) {
        SCOPED_TRACE(n);
        int32_t s[4], t[4], w[4];
        // Half the quads a large w over smaller coordinates (every lane usual; every fourth quad
        // with the lanes' shifts apart), half any values.
        const bool usual = n & 1;
        const bool shifts_apart = (n & 3) == 3;
        for (int i = 0; i < 4; ++i) {
            s[i] = usual ? static_cast<int32_t>(below(0x4000)) - 0x2000
                         : static_cast<int16_t>(rng() >> below(16));
            t[i] = usual ? static_cast<int32_t>(below(0x4000)) - 0x2000
                         : static_cast<int16_t>(rng() >> below(16));
            w[i] = usual
                       ? static_cast<int32_t>(0x4000 + below(0x4000)) >> (shifts_apart ? i & 1 : 0)
                       : static_cast<int16_t>(rng() >> below(16));
        }
        __m128i ds = _mm_setzero_si128(), dt = _mm_setzero_si128();
        const bool lanes =
            rdp_texcoord_persp_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), ds, dt);
        // The moved products' wide form saturates to the clamped coordinates.
        __m128i ms = _mm_setzero_si128(), mt = _mm_setzero_si128();
        if (rdp_texcoord_persp_moved_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)),
                                           ms, mt)) {
            const __m128i st =
                _mm_packs_epi32(rdp_texcoord_moved_wide(ms), rdp_texcoord_moved_wide(mt));
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(lane16(st, i), rdp_texcoord_clamp16(lane(ds, i)));
                ASSERT_EQ(lane16(st, i + 4), rdp_texcoord_clamp16(lane(dt, i)));
            }
        }
        bool all_usual = true;
        for (int i = 0; i < 4; ++i) {
            int32_t gs, gt, fs, ft;
            rdp_texcoord_persp(s[i], t[i], w[i], &gs, &gt);
            rdp_texcoord_persp_inline(s[i], t[i], w[i], &fs, &ft);
            ASSERT_EQ(fs, gs);
            ASSERT_EQ(ft, gt);
            all_usual = all_usual && w[i] > 0 && !(gs & 0x60000) && !(gt & 0x60000);
            if (lanes) {
                ASSERT_EQ(lane(ds, i), gs);
                ASSERT_EQ(lane(dt, i), gt);
            }
        }
        if (all_usual) {
            ASSERT_TRUE(lanes);
        }
        fast += lanes;

        // The accumulators: the values in the high halves, any fraction below.
        uint32_t acc[3][4];
        for (int i = 0; i < 4; ++i) {
            acc[0][i] = (static_cast<uint32_t>(s[i]) << 16) | below(0x10000);
            acc[1][i] = (static_cast<uint32_t>(t[i]) << 16) | below(0x10000);
            acc[2][i] = (static_cast<uint32_t>(w[i]) << 16) | below(0x10000);
        }
        const __m128i acc_s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc[0]));
        const __m128i acc_t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc[1]));
        const __m128i acc_w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc[2]));
        for (rdp_texcoord_kind kind : {rdp_texcoord_kind::persp, rdp_texcoord_kind::plain}) {
            __m128i st = _mm_setzero_si128();
            const bool pair = rdp_texcoord_pair_lanes(kind, acc_s, acc_t, acc_w, st);
            if (kind == rdp_texcoord_kind::plain || all_usual) {
                ASSERT_TRUE(pair);
            }
            if (!pair) continue;
            pair_fast += kind == rdp_texcoord_kind::persp;
            for (int i = 0; i < 4; ++i) {
                int32_t ds, dt;
                rdp_texcoord_divide(kind, acc[0][i], acc[1][i], acc[2][i], &ds, &dt);
                ASSERT_EQ(lane16(st, i), rdp_texcoord_clamp16(ds));
                ASSERT_EQ(lane16(st, i + 4), rdp_texcoord_clamp16(dt));
            }
        }

        int32_t v[4];
        for (int32_t& x : v) x = static_cast<int32_t>(rng() & 0x7FFFF);
        const __m128i clamped =
            rdp_texcoord_clamp16_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
        for (int i = 0; i < 4; ++i) ASSERT_EQ(lane(clamped, i), rdp_texcoord_clamp16(v[i]));

        const uint32_t mask = below(16);
        const rdp_tile_axis_fields f =
            rdp_tile_axis_fields_of(below(16), below(0x1000), below(0x1000), below(0x400), below(2),
                                    mask, below(2), mask < 10 ? mask : 10);
        int32_t coord[4];
        for (int32_t& c : coord) c = static_cast<int32_t>(below(0x10000)) - 0x8000;
        const rdp_tile_axis_lanes a =
            rdp_tile_coord_lanes(f, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coord)));
        for (int i = 0; i < 4; ++i) {
            const rdp_tile_axis b = rdp_tile_coord(f, coord[i]);
            ASSERT_EQ(lane(a.c0, i), b.c0);
            ASSERT_EQ(lane(a.frac, i), b.frac);
            ASSERT_EQ(lane(a.d, i), b.d);
        }

        // The t axis another tile's; half the time both axes plain (a mask, no clamp, mirror or
        // shift).
        const bool plain = n & 2;
        auto axis = [&](bool masked) {
            const uint32_t m = masked ? 1 + below(15) : below(16);
            return rdp_tile_axis_fields_of(plain ? 0 : below(16), below(0x1000), below(0x1000),
                                           below(0x400), plain ? 0 : below(2), m,
                                           plain ? 0 : below(2), m < 10 ? m : 10);
        };
        const rdp_tile_axis_fields fs = plain ? axis(true) : f;
        const rdp_tile_axis_fields ft = axis(plain);
        int16_t st[8];
        for (int16_t& c : st) c = static_cast<int16_t>(below(0x10000) - 0x8000);
        const rdp_axis_pair p =
            rdp_tile_coord_pair(rdp_axis_pair_fields_of(fs, ft), fs, ft,
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(st)));
        for (int i = 0; i < 8; ++i) {
            const rdp_tile_axis b = rdp_tile_coord(i < 4 ? fs : ft, st[i]);
            ASSERT_EQ(lane16(p.c0, i), b.c0);
            ASSERT_EQ(lane16(p.frac, i), b.frac);
            ASSERT_EQ(lane16(p.d, i), b.d);
        }
    }
    EXPECT_GT(fast, 1000);
    EXPECT_GT(pair_fast, 10000);
}

class TexelFormats : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_, rdp_tmem, sizeof saved_);
        std::memset(rdp_tmem, 0, sizeof rdp_tmem);
    }
    void TearDown() override { std::memcpy(rdp_tmem, saved_, sizeof saved_); }

private:
    uint16_t saved_[RDP_TMEM_HALVES];
};

TEST_F(TexelFormats, OneRowPerFormat) {
    // Row 1 of a tile at TMEM word 4 with line 2: row base word 6, odd (halves swapped).
    struct Case {
        const char* name;
        uint32_t format, size, s;
        uint32_t bytes[4];  // console bytes at the texel's address (before the odd-row swap)
        uint32_t upper[2];  // for 32-bit and YUV: the upper-half bytes
        rdp_rgba expected;
    };
    const Case cases[] = {
        {"RGBA 4", 0, 0, 1, {0x3A}, {}, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"RGBA 8", 0, 1, 0, {0x5C}, {}, {0x5C, 0x5C, 0x5C, 0x5C}},
        {"RGBA 16", 0, 2, 0, {0xF8, 0x01}, {}, {255, 0, 0, 255}},
        {"RGBA 16 green", 0, 2, 0, {0x07, 0xC1}, {}, {0, 255, 0, 255}},
        {"RGBA 16 grey", 0, 2, 0, {0x08, 0x42}, {}, {8, 8, 8, 0}},
        {"RGBA 32", 0, 3, 0, {0x12, 0x34}, {0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
        {"YUV 4", 1, 0, 0, {0x9F}, {}, {0x99 - 128, 0x99 - 128, 0x99, 0x99}},
        {"YUV 8", 1, 1, 0, {0x40}, {}, {-64, -64, 0x40, 0x40}},
        {"YUV 16", 1, 2, 0, {0x80, 0xFF}, {0x40}, {0, 127, 0x40, 0x40}},
        {"CI 4", 2, 0, 0, {0xA5}, {}, {0x3A, 0x3A, 0x3A, 0x3A}},  // palette 3
        {"CI 8", 2, 1, 0, {0x77}, {}, {0x77, 0x77, 0x77, 0x77}},
        {"CI 16", 2, 2, 0, {0x12, 0x34}, {}, {0x12, 0x34, 0x12, 0x34}},
        {"IA 4 bright", 3, 0, 0, {0xF0}, {}, {0xFF, 0xFF, 0xFF, 255}},
        {"IA 4 dim", 3, 0, 1, {0x02}, {}, {0x24, 0x24, 0x24, 0}},
        {"IA 8", 3, 1, 0, {0x5A}, {}, {85, 85, 85, 170}},
        {"IA 16", 3, 2, 0, {0x80, 0x40}, {}, {0x80, 0x80, 0x80, 0x40}},
        {"I 4", 4, 0, 0, {0x70}, {}, {0x77, 0x77, 0x77, 0x77}},
        {"I 8", 4, 1, 0, {0xC3}, {}, {0xC3, 0xC3, 0xC3, 0xC3}},
        {"format 6, 8-bit", 6, 1, 0, {0xC3}, {}, {0xC3, 0xC3, 0xC3, 0xC3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(rdp_tmem, 0, sizeof rdp_tmem);
        rdp_tile_descriptor tile = make_tile(c.format, c.size);
        tile.tmem_address = 4;
        tile.palette = 3;
        const uint32_t row_byte = (4 + 2) * 8;
        const uint32_t bytes_per_texel = c.size == 3 ? 2 : c.size == 0 ? 0 : 1u << (c.size - 1);
        uint32_t a = row_byte + c.s * bytes_per_texel;
        if (c.format == 1 && c.size == 2) a = row_byte + c.s;  // chroma pair by the 8-bit address
        for (uint32_t i = 0; i < 4; ++i)
            if (c.bytes[i]) tmem_byte((a + i) ^ 4, c.bytes[i]);
        if (c.format == 1 && c.size == 2) tmem_byte((2048 + row_byte + c.s) ^ 4, c.upper[0]);
        if (c.format == 0 && c.size == 3) {
            tmem_byte((2048 + a) ^ 4, c.upper[0]);
            tmem_byte((2048 + a + 1) ^ 4, c.upper[1]);
        }
        EXPECT_TRUE(same(rdp_fetch_texel(tile, static_cast<int32_t>(c.s), 1), c.expected))
            << rdp_fetch_texel(tile, static_cast<int32_t>(c.s), 1).r << " "
            << rdp_fetch_texel(tile, static_cast<int32_t>(c.s), 1).g << " "
            << rdp_fetch_texel(tile, static_cast<int32_t>(c.s), 1).b << " "
            << rdp_fetch_texel(tile, static_cast<int32_t>(c.s), 1).a;
    }
}

TEST_F(TexelFormats, OddRowsSwapHalvesAndPaletteCopies) {
    // A 16-bit texel at console word 5 of an odd row is host element 5 ^ 3 = 6.
    rdp_tile_descriptor tile = make_tile(0, 2);
    tile.line = 1;
    rdp_tmem[6] = 0xF801;
    EXPECT_TRUE(same(rdp_fetch_texel(tile, 1, 1), {255, 0, 0, 255}));

    // Palette entry 0x2A: four copies at words 1024 + 4 x 0x2A + k.
    for (uint32_t k = 0; k < 4; ++k) tmem_half(1024 + 4 * 0x2A + k, k == 2 ? 0x07C1 : 0xF801);
    EXPECT_TRUE(same(rdp_tlut_entry(0, 0x2A, 0), {255, 0, 0, 255}));
    EXPECT_TRUE(same(rdp_tlut_entry(0, 0x2A, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(same(rdp_tlut_entry(1, 0x2A, 0), {0xF8, 0xF8, 0xF8, 0x01}));  // as IA 16
    // CI 4, palette 2, nibble 0xA: index 0x2A.
    rdp_tile_descriptor ci = make_tile(2, 0);
    ci.palette = 2;
    tmem_byte(0, 0xA0);
    EXPECT_EQ(rdp_tlut_index(ci, rdp_tmem_row_of(ci, 0), 0), 0x2Au);
    EXPECT_TRUE(same(rdp_fetch_texel(ci, 0, 0), {0x2A, 0x2A, 0x2A, 0x2A}));
}

TEST(TexelFilter, ThreeTexelTriangles) {
    struct Case {
        int32_t x[4], sf, tf;
        bool mid;
        int32_t expected;
    };
    const Case cases[] = {
        {{0, 32, 64, 96}, 0, 0, false, 0},
        {{0, 32, 64, 96}, 8, 8, false, 24},
        {{0, 32, 64, 96}, 16, 15, false, 46},  // sum 31: T0's triangle
        {{0, 32, 64, 96}, 24, 16, false, 56},  // T3's triangle
        {{0, 32, 64, 96}, 16, 16, true, 48},   // mid-texel
        {{10, 20, 30, 40}, 31, 31, false, 39},
        {{0, 0, 0, 255}, 16, 16, true, 64},
        {{0, 0, 0, 255}, 16, 16, false, 0},
        {{-128, 0, 0, 0}, 0, 0, false, 0x180},  // 9-bit two's complement
    };
    for (const Case& c : cases) {
        const bool half = ((c.sf + c.tf) & 0x20) != 0;
        EXPECT_EQ(rdp_filter_channel(c.x[0], c.x[1], c.x[2], c.x[3], c.sf, c.tf, half, c.mid),
                  c.expected)
            << c.sf << "/" << c.tf;
    }
}

TEST(TexelFilter, YuvConversion) {
    const rdp_convert_record saved = rdp_convert;
    rdp_convert = {2 * 175 + 1, 2 * -43 + 1, 2 * -89 + 1, 2 * 222 + 1, 0, 0};
    struct Case {
        int32_t u, v, y;
        rdp_rgba expected;
    };
    const Case cases[] = {
        {0, 0, 128, {128, 128, 128, 128}},
        {0, 50, 128, {197, 93, 128, 128}},
        {50, 0, 128, {128, 111, 215, 128}},
        {0, 127, 200, {374, 112, 200, 200}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(rdp_texel_convert(c.u, c.v, c.y), c.expected)) << c.v;
    rdp_convert = {1, 1, 1, 1, 0, 0};
    for (int32_t v = -128; v < 128; v += 17) EXPECT_EQ(rdp_texel_convert(v, v, 77).r, 77) << v;
    rdp_convert = saved;
}

TEST_F(TexelFormats, FilterPaths) {
    const rdp_convert_record saved = rdp_convert;
    rdp_tile_descriptor tile = make_tile(0, 2);
    tile.line = 1;
    // RGBA 16 texels on rows 0 and 1: (0,0) white, (1,0) black, (0,1) black, (1,1) black.
    tmem_half(0, 0xFFFF);
    tmem_half(1, 0x0001);
    tmem_half(4 ^ 2, 0x0001);
    tmem_half(5 ^ 2, 0x0001);
    const rdp_filter_modes point{0, 0, 0, 0, 1}, filtered{1, 0, 0, 0, 1};
    EXPECT_TRUE(same(rdp_texel_filter(point, tile, 8, 8), {255, 255, 255, 255}));
    EXPECT_TRUE(same(rdp_texel_filter(filtered, tile, 0, 0), {255, 255, 255, 255}));
    // sf = tf = 8: 255 + ((0 - 255) x 8 x 2 + 16) >> 5 = 128.
    EXPECT_EQ(rdp_texel_filter(filtered, tile, 8, 8).r, 128);

    // Convert on an RGBA texel: alpha becomes its blue.
    rdp_convert = {1, 1, 1, 1, 0, 0};
    const rdp_filter_modes convert{0, 0, 0, 0, 0};
    EXPECT_TRUE(same(rdp_texel_filter(convert, tile, 32, 0), {0, 0, 0, 0}));
    tmem_half(1, 0x07C1);  // green: U = 0, V = 255, Y = 0
    EXPECT_EQ(rdp_texel_filter(convert, tile, 32, 0).r, (255 + 0x80) >> 8);

    // Palette point sampling: four equal copies come back unchanged whatever the fractions;
    // unequal copies blend by them.
    rdp_tile_descriptor ci = make_tile(2, 1);
    tmem_byte(0, 0x10);
    for (uint32_t k = 0; k < 4; ++k) tmem_half(1024 + 0x40 + k, 0xF801);
    const rdp_filter_modes tlut_point{0, 1, 0, 0, 1};
    EXPECT_TRUE(same(rdp_texel_filter(tlut_point, ci, 13, 22), {255, 0, 0, 255}));
    tmem_half(1024 + 0x40 + 3, 0x0001);                        // copy 3 black
    EXPECT_EQ(rdp_texel_filter(tlut_point, ci, 0, 0).r, 255);  // position 0 reads copy 0
    // T3's triangle: positions 0-3 read copies 2, 3, 0, 1, so position 1 is the black one.
    EXPECT_EQ(rdp_texel_filter(tlut_point, ci, 16, 16).r, 128);
    rdp_convert = saved;
}

TEST_F(TexelFormats, YuvChromaFractionAndPairs) {
    rdp_tile_descriptor tile = make_tile(1, 2);
    tile.line = 4;
    const rdp_tile_axis s_odd{1, 0, 1}, t0{0, 0, 1};
    const rdp_filter_fractions f = rdp_filter_fractions_of(tile, s_odd, t0);
    EXPECT_EQ(f.uf, 16);  // halfway between the chroma pairs
    EXPECT_EQ(f.sf, 0);
    // The right-hand texels of a YUV quad read the next chroma pair.
    EXPECT_EQ(rdp_quad_right_column(tile, {4, 0, 1}), 6);
    EXPECT_EQ(rdp_quad_right_column(make_tile(0, 2), {4, 0, 1}), 5);
}

// A tile of the format and size with random placement, masks, mirrors, clamps, shifts, palette
// and edges, as tile 0.
rdp_tile_descriptor random_tile(std::mt19937& rng, uint32_t format, uint32_t size) {
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    rdp_tile_descriptor tile = make_tile(format, size);
    tile.line = below(8);
    tile.tmem_address = below(512);
    tile.palette = below(16);
    tile.clamp_s = below(2), tile.mirror_s = below(2), tile.mask_s = below(3) ? below(16) : 0;
    tile.clamp_t = below(2), tile.mirror_t = below(2), tile.mask_t = below(3) ? below(16) : 0;
    tile.shift_s = below(3) ? 0 : below(16), tile.shift_t = below(3) ? 0 : below(16);
    tile.sl = static_cast<uint16_t>(below(256)), tile.tl = static_cast<uint16_t>(below(256));
    tile.sh = static_cast<uint16_t>(tile.sl + below(512));
    tile.th = static_cast<uint16_t>(tile.tl + below(512));
    tile.width = (tile.sh >> 2) - (tile.sl >> 2), tile.height = (tile.th >> 2) - (tile.tl >> 2);
    rdp_tile_derive(tile);
    rdp_tile[0] = tile;
    return tile;
}

// A texture coordinate, its fraction 16 often (the mid-texel case).
int32_t random_texcoord(std::mt19937& rng) {
    const int32_t v = static_cast<int32_t>(rng() % 0x10000) - 0x8000;
    return rng() % 4 ? (v & ~0x1F) | 16 : v;
}

// The per-format samplers against the general filter: random TMEM, tiles of every format and
// size, modes and coordinates.
TEST_F(TexelFormats, SamplersMatchTheGeneralFilter) {
    std::mt19937 rng(0x5A3D);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const rdp_tile_descriptor saved = rdp_tile[0];
    int written_out = 0;
    for (int n = 0; n < 3000; ++n) {
        for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng());
        const rdp_tile_descriptor tile = random_tile(rng, below(8), below(4));
        const rdp_filter_modes m{below(2), below(2), below(2), below(2), below(4) != 0};
        const rdp_texel_sampler sampler = rdp_texel_sampler_for(m, tile);
        const rdp_tile_prep prep = rdp_tile_prep_of(rdp_tile[0]);
        written_out += tile.format != 1 && m.bi_lerp && (m.sample_type || !m.en_tlut);
        for (int k = 0; k < 16; ++k) {
            const int32_t s = random_texcoord(rng), t = random_texcoord(rng);
            SCOPED_TRACE(testing::Message() << "case " << n << " fetch " << tile.fetch_index
                                            << " s " << s << " t " << t);
            ASSERT_TRUE(same(sampler(m, prep, s, t), rdp_texel_filter(m, tile, s, t)));
        }
    }
    rdp_tile[0] = saved;
    EXPECT_GT(written_out, 1000);
}

// The RGBA 16 samplers on four lanes against the general filter, request by request: random
// TMEM, tiles (every other one with both axes plain), point and filtered modes with and without
// the mid-texel average (which the lanes hand back) and coordinates.
TEST_F(TexelFormats, Rgba16LanesMatchTheGeneralFilter) {
    std::mt19937 rng(0x4A7E5);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const rdp_tile_descriptor saved = rdp_tile[0];
    int handed_back = 0, on_lanes = 0;
    for (int n = 0; n < 3000; ++n) {
        for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng());
        rdp_tile_descriptor tile = random_tile(rng, 0, 2);
        if (n & 1) {  // both axes plain: masked, no clamp, mirror or shift
            tile.clamp_s = tile.mirror_s = tile.shift_s = tile.clamp_t = tile.mirror_t = 0;
            tile.shift_t = 0;
            tile.mask_s = 1 + below(15), tile.mask_t = 1 + below(15);
            rdp_tile_derive(tile);
            rdp_tile[0] = tile;
        }
        const rdp_filter_modes m{below(2), 0, 0, below(2), 1};
        const rdp_tile_prep prep = rdp_tile_prep_of(rdp_tile[0]);
        for (int k = 0; k < 4; ++k) {
            alignas(16) int32_t s[4], t[4];
            for (int i = 0; i < 4; ++i) s[i] = random_texcoord(rng), t[i] = random_texcoord(rng);
            alignas(16) int32_t lanes[4][4];
            __m128i out[4];
            if (!rdp_texel_sample_lanes(rdp_texel_sampler_for(m, tile), prep, m,
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(s)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(t)), out)) {
                ++handed_back;
                continue;
            }
            ++on_lanes;
            for (int c = 0; c < 4; ++c)
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes[c]), out[c]);
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(testing::Message() << "case " << n << " s " << s[i] << " t " << t[i]
                                                << " filtered " << m.sample_type);
                ASSERT_TRUE(same({lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i]},
                                 rdp_texel_filter(m, tile, s[i], t[i])));
            }
        }
    }
    rdp_tile[0] = saved;
    EXPECT_GT(handed_back, 10);
    EXPECT_GT(on_lanes, 5000);
}

// A tile with no texel between its edges, no mask and a clamp to texel 0 folds into one colour
// per call; tiles one texel off that shape keep their sampler. Random TMEM, formats, modes and
// coordinates: the folded colour is what the general filter gives everywhere.
TEST_F(TexelFormats, ConstantTilesFoldIntoOneColour) {
    struct Case {
        uint16_t sl, sh, tl, th;
        uint32_t mask_s;
        bool folds;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, true},              // a 1x1 tile at the origin
        {0x47, 0x44, 0x13, 0x10, 0, true},  // high edges below the low ones, same texel
        {0, 4, 0, 0, 0, false},             // one texel between the s edges
        {0, 0, 0, 0, 3, false},             // masked
        {4, 0, 0, 0, 0, false},             // the clamp's texel is 0x3FF
    };
    std::mt19937 rng(0xC0457);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const rdp_tile_descriptor saved = rdp_tile[0];
    for (const Case& c : cases) {
        for (int n = 0; n < 200; ++n) {
            for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng());
            rdp_tile_descriptor tile = make_tile(below(8), below(4));
            tile.line = below(8);
            tile.tmem_address = below(512);
            tile.palette = below(16);
            tile.shift_s = below(3) ? 0 : below(16), tile.shift_t = below(3) ? 0 : below(16);
            tile.sl = c.sl, tile.sh = c.sh, tile.tl = c.tl, tile.th = c.th;
            tile.mask_s = c.mask_s;
            tile.width = ((tile.sh >> 2) - (tile.sl >> 2)) & 0x3FF;
            tile.height = ((tile.th >> 2) - (tile.tl >> 2)) & 0x3FF;
            rdp_tile_derive(tile);
            rdp_tile[0] = tile;
            const rdp_filter_modes m{below(2), below(2), below(2), below(2), below(4) != 0};
            rdp_tile_prep tiles[8];
            rdp_tile_preps_make(tiles, 0, false);
            rdp_texel_samplers samplers;
            rdp_texel_samplers_choose(samplers, m);
            rdp_texel_samplers_fold_constants(samplers, m, tiles, 0, false);
            ASSERT_EQ(samplers.tile[0] == rdp_sample_constant, c.folds) << "sl " << c.sl;
            for (int k = 0; k < 8; ++k) {
                const int32_t s = static_cast<int32_t>(below(0x10000)) - 0x8000;
                const int32_t t = static_cast<int32_t>(below(0x10000)) - 0x8000;
                SCOPED_TRACE(testing::Message()
                             << "fetch " << tile.fetch_index << " s " << s << " t " << t);
                ASSERT_TRUE(same(rdp_texel_sample(samplers, tiles, m, 0, s, t),
                                 rdp_texel_filter(m, tile, s, t)));
            }
        }
    }
    rdp_tile[0] = saved;
}

}  // namespace
