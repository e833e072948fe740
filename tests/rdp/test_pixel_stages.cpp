// Table tests of the pixel-pipeline stages: combiner, key, alpha stage and compare, dither and
// noise, blender, depth, coverage masks and the first per-pixel stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>

#include "../../src/rdp/pipeline/stages/alpha.h"
#include "../../src/rdp/pipeline/stages/blender.h"
#include "../../src/rdp/pipeline/stages/combiner.h"
#include "../../src/rdp/pipeline/stages/coverage.h"
#include "../../src/rdp/pipeline/stages/depth.h"
#include "../../src/rdp/pipeline/stages/dither_noise.h"
#include "../../src/rdp/pipeline/stages/quad.h"
#include "stage_scalar_forms.h"

namespace {

constexpr uint32_t M_ZERO = 0xFFFFFFFF;  // the multiplier slot wired to the zero constant

struct CombinerCase {
    const char* name;
    uint32_t a, b, m, d;
    uint32_t combined;
    uint32_t pixel;
};

TEST(PixelStages, CombinerChannel) {
    static constexpr CombinerCase cases[] = {
        {"full product rounds down", 255, 0, 255, 0, 254, 254},
        {"zero multiplier passes D (one)", 0, 0, M_ZERO, 256, 256, 255},
        {"K5 of -1 is signed", 10, 0, 0x1FF, 0, 0, 0},
        {"large negative wraps and clamps to 255", 0, 255, 255, 0, 0x102, 255},
        {"negative result clamps to 0", 0, 100, 100, 0, 0x1D9, 0},
        {"plain lerp", 200, 100, 128, 10, 60, 60},
        {"A of 0x180 counts as -128", 0x180, 0, 128, 0, 0x1C0, 0},
        {"A of 0x17F counts as 383", 0x17F, 0, 128, 0, 192, 192},
        {"LOD fraction 256 multiplies by -256", 1, 0, 0x100, 0, 0x1FF, 0},
    };
    for (const CombinerCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t sum = c.m == M_ZERO ? rdp_comb_sum_m_zero(c.d) : rdp_comb_sum(c.a, c.b, c.m, c.d);
        EXPECT_EQ(rdp_comb_result(sum), c.combined);
        EXPECT_EQ(rdp_comb_clamp9(rdp_comb_result(sum)), c.pixel);
    }
    // A multiplier of zero through the table gives what the skipped multiply gives.
    for (uint32_t d = 0; d < 512; ++d) {
        EXPECT_EQ(rdp_comb_result(rdp_comb_sum(37, 400, 0, d)),
                  rdp_comb_result(rdp_comb_sum_m_zero(d)));
    }
}

// The combiner on 16-bit lanes gives the one-channel sum's value and clamp: every combination of
// slot values around the 9-bit boundaries (with bits above 8 set in some), then every A with
// every M, where the rounding carries out of the product's low byte.
TEST(PixelStages, CombinerSixteenBitLanesMatchChannels) {
    static constexpr uint16_t values[] = {0,     1,     0x7F,   0x80,  0xFF,   0x100, 0x17F,
                                          0x180, 0x1FF, 0xFE00, 0x2FF, 0x8100, 0xFFFF};
    struct Lanes {
        alignas(16) uint16_t a[8], b[8], m[8], d[8];
        int n = 0;
    } lanes;
    auto check = [&lanes]() {
        auto load = [](const uint16_t* v) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
        };
        const __m128i offset =
            rdp_comb_offset_lanes16(load(lanes.a), load(lanes.b), load(lanes.m), load(lanes.d));
        const __m128i result = rdp_comb_offset_result16(offset);
        const __m128i clamped = rdp_comb_offset_clamp16(offset);
        for (int i = 0; i < lanes.n; ++i) {
            const uint32_t want =
                rdp_comb_result(rdp_comb_sum(lanes.a[i], lanes.b[i], lanes.m[i], lanes.d[i]));
            auto slots = [&lanes, i]() {
                return testing::Message() << std::hex << "A " << lanes.a[i] << " B " << lanes.b[i]
                                          << " M " << lanes.m[i] << " D " << lanes.d[i];
            };
            ASSERT_EQ(rdp_test_lane<uint16_t>(result, i), want) << slots();
            ASSERT_EQ(rdp_test_lane<uint16_t>(clamped, i), rdp_comb_clamp9(want)) << slots();
        }
        lanes.n = 0;
    };
    auto add = [&](uint16_t a, uint16_t b, uint16_t m, uint16_t d) {
        lanes.a[lanes.n] = a, lanes.b[lanes.n] = b, lanes.m[lanes.n] = m, lanes.d[lanes.n] = d;
        if (++lanes.n == 8) check();
    };
    for (uint16_t a : values)
        for (uint16_t b : values)
            for (uint16_t m : values)
                for (uint16_t d : values) add(a, b, m, d);
    static constexpr uint16_t bs[] = {0, 0x180};
    static constexpr uint16_t ds[] = {0, 0x1FF};
    for (uint16_t b : bs)
        for (uint16_t d : ds)
            for (uint16_t a = 0; a < 512; ++a)
                for (uint16_t m = 0; m < 512; ++m) add(a, b, m, d);
    check();
}

TEST(PixelStages, ChromaKey) {
    struct Case {
        const char* name;
        uint32_t sum;
        uint32_t width;
        int32_t key;
    };
    static constexpr Case cases[] = {
        {"centre: sum 0x80 gives -128", 0x80, 10, 32},
        {"centre with width 0", 0x80, 0, -128},
        {"sum ending in 8 is pushed back 16", 0x88, 0, -120},
        {"negative sum ending in 8 is not pushed", 0x1FFF8, 1, 8},
        {"negative sum counts as itself", 0x1FF00, 0x20, 256},
        {"17-bit wrap", 0x3FF00, 0x20, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rdp_key_channel(c.sum, c.width), c.key);
    }
    EXPECT_EQ(rdp_key_alpha(32, 40, 100), 32u);
    EXPECT_EQ(rdp_key_alpha(-5, 40, 100), 0u);
    EXPECT_EQ(rdp_key_alpha(300, 400, 256), 255u);
}

// The per-channel formula straight through the wiring: cycle 0 into the combined colour, then
// the final cycle, the pixel colour and the key alpha.
uint32_t combine_by_channel(uint32_t key_en) {
    const int32_t* const* in = rdp_combiner_inputs;
    auto at = [in](int slot) { return static_cast<uint32_t>(*in[slot]); };
    uint32_t sums[4] = {}, raw_a[3] = {};
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int ch = 0; ch < 4; ++ch) {
            auto slot = [ch, cycle](int rgb, int alpha) {
                return ch < 3 ? rgb + ch * 2 + cycle : alpha + cycle;
            };
            const uint32_t a = at(slot(RDP_COMB_A_RGB, RDP_COMB_A_ALPHA));
            if (ch < 3) raw_a[ch] = a;
            sums[ch] = rdp_comb_sum(a, at(slot(RDP_COMB_B_RGB, RDP_COMB_B_ALPHA)),
                                    at(slot(RDP_COMB_M_RGB, RDP_COMB_M_ALPHA)),
                                    at(slot(RDP_COMB_D_RGB, RDP_COMB_D_ALPHA)));
        }
        rdp_combined_color = {static_cast<int32_t>(rdp_comb_result(sums[0])),
                              static_cast<int32_t>(rdp_comb_result(sums[1])),
                              static_cast<int32_t>(rdp_comb_result(sums[2])),
                              static_cast<int32_t>(rdp_comb_result(sums[3]))};
    }
    const uint32_t shown[3] = {rdp_comb_result(sums[0]), rdp_comb_result(sums[1]),
                               rdp_comb_result(sums[2])};
    rdp_pixel_color.r = static_cast<int32_t>(rdp_comb_clamp9(key_en ? raw_a[0] : shown[0]));
    rdp_pixel_color.g = static_cast<int32_t>(rdp_comb_clamp9(key_en ? raw_a[1] : shown[1]));
    rdp_pixel_color.b = static_cast<int32_t>(rdp_comb_clamp9(key_en ? raw_a[2] : shown[2]));
    if (!key_en) return 0;
    return rdp_key_alpha(rdp_key_channel(sums[0], static_cast<uint32_t>(rdp_key.width_r)),
                         rdp_key_channel(sums[1], static_cast<uint32_t>(rdp_key.width_g)),
                         rdp_key_channel(sums[2], static_cast<uint32_t>(rdp_key.width_b)));
}

// Random wiring and random 32-bit inputs: the slots classified per call and combined four lanes
// at a time give what the formula gives channel by channel, two cycles and the key included.
// The per-pixel inputs change after the classification, as they do from pixel to pixel.
TEST(PixelStages, CombinerLanesMatchChannels) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) | (seed << 16);
    };
    auto any = [&next]() { return static_cast<int32_t>(next()); };
    auto fill = [&any](rdp_rgba& c) { c = {any(), any(), any(), any()}; };
    for (int iter = 0; iter < 4000; ++iter) {
        rdp_cmd_set_combine(next(), next());
        rdp_prim_color = {any(), any(), any(), any(), any(), any()};
        fill(rdp_env_color);
        rdp_key = {any(), any(), any(), any(), any(), any(), any(), any(), any()};
        rdp_convert.k4 = any();
        rdp_convert.k5 = any();
        const uint32_t key_en = next() & 1;
        rdp_combiner_cycle w[2] = {rdp_combiner_cycle_slots(0), rdp_combiner_cycle_slots(1)};
        for (rdp_rgba* c :
             {&rdp_combined_color, &rdp_texel0_color, &rdp_texel1_color, &rdp_shade_color})
            fill(*c);
        rdp_noise = any();
        rdp_lod_fraction = any();
        rdp_pixel_color.a = 77;

        const rdp_rgba combined_before = rdp_combined_color;
        const uint32_t want_key = combine_by_channel(key_en);
        const rdp_rgba want_combined = rdp_combined_color, want_pixel = rdp_pixel_color;
        rdp_combined_color = combined_before;
        rdp_combine_cycle(w[0]);
        uint32_t clamped_alpha = 0;
        const uint32_t key = rdp_combine_final(w[1], key_en, &clamped_alpha);
        SCOPED_TRACE(testing::Message() << "iteration " << iter);
        EXPECT_EQ(0, std::memcmp(&rdp_combined_color, &want_combined, sizeof want_combined));
        EXPECT_EQ(0, std::memcmp(&rdp_pixel_color, &want_pixel, sizeof want_pixel));
        EXPECT_EQ(key, want_key);
        EXPECT_EQ(clamped_alpha, rdp_comb_clamp9(static_cast<uint32_t>(want_combined.a)));
        if (HasFailure()) break;
    }
}

// Random wiring, four pixels' random per-pixel inputs of 16 bits and fixed registers of 32: a
// cycle on the quad registers (the second reading each pixel's own combined colour) gives what
// the one-pixel cycle gives on each pixel, and its clamp.
TEST(PixelStages, CombinerQuadCycleMatchesOnePixel) {
    std::mt19937 rng(0xC0B16);
    auto any = [&rng]() { return static_cast<int32_t>(rng()); };
    auto half = [&rng]() { return static_cast<int32_t>(static_cast<int16_t>(rng())); };
    int usable[2] = {};
    for (int iter = 0; iter < 4000; ++iter) {
        SCOPED_TRACE(iter);
        rdp_cmd_set_combine(static_cast<uint32_t>(any()), static_cast<uint32_t>(any()));
        rdp_prim_color = {any(), any(), any(), any(), any(), any()};
        rdp_env_color = {any(), any(), any(), any()};
        rdp_convert.k4 = any();
        rdp_convert.k5 = any();
        const rdp_combiner_cycle w[2] = {rdp_combiner_cycle_slots(0), rdp_combiner_cycle_slots(1)};
        rdp_quad_registers q[2];
        rdp_quad_rgba16 combined;
        rdp_quad_cycle cycle[2];
        const bool use[2] = {rdp_quad_cycle_of(cycle[0], w[0], q[0]),
                             rdp_quad_cycle_of(cycle[1], w[1], q[1], &combined)};
        rdp_rgba shade[4], texel0[4], texel1[4], before[4];
        int32_t fraction[4];
        for (int i = 0; i < 4; ++i) {
            for (rdp_rgba* c : {&shade[i], &texel0[i], &texel1[i], &before[i]})
                *c = {half(), half(), half(), half()};
            fraction[i] = half();
        }
        for (rdp_quad_registers& r : q) {
            r.shade = rdp_quad16_of(rdp_quad_of(shade));
            r.texel0 = rdp_quad16_of(rdp_quad_of(texel0));
            r.texel1 = rdp_quad16_of(rdp_quad_of(texel1));
            r.lod_fraction = _mm_setr_epi16(
                static_cast<int16_t>(fraction[0]), static_cast<int16_t>(fraction[1]),
                static_cast<int16_t>(fraction[2]), static_cast<int16_t>(fraction[3]), 0, 0, 0, 0);
        }
        combined = rdp_quad16_of(rdp_quad_of(before));
        for (int k = 0; k < 2; ++k) {
            if (!use[k]) continue;
            ++usable[k];
            const rdp_quad_rgba16 result = rdp_quad_combine(cycle[k]);
            const rdp_quad_rgba16 clamped = rdp_quad_combine_clamped(cycle[k]);
            for (int i = 0; i < 4; ++i) {
                rdp_shade_color = shade[i];
                rdp_texel0_color = texel0[i];
                rdp_texel1_color = texel1[i];
                rdp_lod_fraction = fraction[i];
                rdp_combined_color = before[i];
                const __m128i want = rdp_combine_result(w[k]);
                for (int c = 0; c < 4; ++c) {
                    const __m128i got = c < 2 ? result.rg : result.ba;
                    const __m128i got_clamped = c < 2 ? clamped.rg : clamped.ba;
                    const uint32_t expected = rdp_test_lane<uint32_t>(want, c);
                    ASSERT_EQ(rdp_test_lane<uint16_t>(got, (c & 1) * 4 + i), expected)
                        << "cycle " << k << " pixel " << i << " channel " << c;
                    ASSERT_EQ(rdp_test_lane<uint16_t>(got_clamped, (c & 1) * 4 + i),
                              rdp_comb_clamp9(expected))
                        << "cycle " << k << " pixel " << i << " channel " << c;
                }
            }
        }
    }
    EXPECT_GT(usable[0], 1000);
    EXPECT_GT(usable[1], 1000);
    rdp_pipeline_statics_reset();
}

TEST(PixelStages, AlphaStage) {
    struct Case {
        uint32_t c, alpha, cvg_times_alpha, alpha_cvg_select, ad;
        uint32_t pixel_alpha, new_c;
    };
    static constexpr Case cases[] = {
        {8, 255, 1, 1, 0, 255, 8},
        {4, 128, 1, 0, 0, 128, 2},
        {4, 128, 1, 1, 0, 64, 2},
        {8, 17, 0, 1, 0, 255, 8},
        {3, 17, 0, 1, 0, 96, 3},
        {8, 250, 0, 0, 7, 255, 8},
        {8, 200, 0, 0, 5, 205, 8},
        {8, 0x180, 0, 0, 3, 3, 8},
        {8, 0x17F, 0, 0, 0, 255, 8},
        // Alpha 255 weighs the coverage as 256 (254 does not reach the next count); with the
        // dither on top it stays 255.
        {4, 255, 1, 0, 0, 255, 4},
        {4, 254, 1, 0, 0, 254, 3},
        {8, 255, 0, 0, 0, 255, 8},
        {8, 255, 0, 0, 3, 255, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "c " << k.c << " alpha " << k.alpha << " cta "
                                        << k.cvg_times_alpha << " acs " << k.alpha_cvg_select);
        rdp_alpha_modes m{0, k.cvg_times_alpha, k.alpha_cvg_select};
        uint32_t c = k.c;
        EXPECT_EQ(rdp_alpha_stage(m, k.alpha, 0, k.ad, c), k.pixel_alpha);
        EXPECT_EQ(c, k.new_c);
    }
    // The key alpha replaces the pixel alpha only without alpha_cvg_select; coverage times alpha
    // still changes the count.
    rdp_alpha_modes keyed{1, 1, 0};
    uint32_t c = 4;
    EXPECT_EQ(rdp_alpha_stage(keyed, 128, 77, 0, c), 77u);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(rdp_alpha_add_dither(250, 5), 255u);
    EXPECT_EQ(rdp_alpha_add_dither(250, 5 - 1), 254u);
}

TEST(PixelStages, AlphaCompare) {
    struct Case {
        const char* name;
        uint32_t value, dither_alpha_en, blend_alpha;
        bool survives;
        uint32_t seed_after;
    };
    // From seed 1 the first random threshold is 41.
    static constexpr Case cases[] = {
        {"fixed, below", 127, 0, 128, false, 1},
        {"fixed, equal", 128, 0, 128, true, 1},
        {"fixed threshold 0 keeps alpha 0", 0, 0, 0, true, 1},
        {"random, below", 40, 1, 255, false, 0x0029E2C0},
        {"random, equal", 41, 1, 0, true, 0x0029E2C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seed = 1;
        EXPECT_EQ(rdp_alpha_compare(c.value, c.dither_alpha_en, c.blend_alpha, seed), c.survives);
        EXPECT_EQ(seed, c.seed_after);
    }
    // The two-cycle value from cycle 0: alpha plus dither, or from coverage.
    rdp_alpha_modes plain{0, 0, 0}, from_cvg{0, 0, 1}, times{0, 1, 1};
    EXPECT_EQ(rdp_alpha_compare_value_cycle0(plain, 255, 3, 8), 255u);
    EXPECT_EQ(rdp_alpha_compare_value_cycle0(plain, 100, 3, 8), 103u);
    EXPECT_EQ(rdp_alpha_compare_value_cycle0(from_cvg, 100, 3, 3), 96u);
    EXPECT_EQ(rdp_alpha_compare_value_cycle0(times, 128, 0, 4), 64u);
    EXPECT_EQ(rdp_alpha_compare_value_cycle0(times, 255, 0, 4), 128u);  // 255 weighs as 256
    EXPECT_EQ(rdp_alpha_compare_value_cycle0(times, 254, 0, 4), 127u);
}

TEST(PixelStages, NoiseSeedSequence) {
    struct Step {
        uint32_t seed;
        int32_t noise;
        uint32_t random;
    };
    static constexpr Step steps[] = {{0x0029E2C0, 96, 41},
                                     {0xC823F683, 224, 18467},
                                     {0x18BE873A, 416, 6334},
                                     {0xE7847115, 288, 26500}};
    uint32_t seed = 1;
    for (const Step& s : steps) {
        seed = rdp_seed_next(seed);
        EXPECT_EQ(seed, s.seed);
        EXPECT_EQ(rdp_noise_from_seed(seed), s.noise);
        EXPECT_EQ((seed >> 16) & 0x7FFF, s.random);
    }
}

TEST(PixelStages, DitherValues) {
    struct Case {
        const char* name;
        uint32_t noise_level, dither_type, x, y;
        uint32_t cd, ad;
        uint32_t seed_steps;
    };
    // Seed 1; the noise after one step is 96 (N = 1), after two 224.
    static constexpr Case cases[] = {
        {"magic at (1,0)", 1, 0, 1, 0, 6, 6, 0},
        {"Bayer at (1,0)", 1, 4, 1, 0, 4, 4, 0},
        {"magic, inverted alpha", 1, 1, 1, 0, 6, 1, 0},
        {"Bayer, alpha 0", 1, 7, 1, 0, 4, 0, 0},
        {"row 2 (field line 5 >> 1)", 1, 0, 0, 2, 3, 3, 0},
        {"noise alpha after the noise step", 0, 2, 0, 0, 0, 1, 1},
        {"random colour after the noise step", 0, 8, 1, 0, 18467, 6, 2},
        {"random colour without noise", 1, 9, 1, 0, 41, 1, 1},
        {"type 12: colour 7, Bayer alpha", 1, 12, 1, 0, 7, 4, 0},
        {"type 14: colour 7, noise alpha", 1, 14, 1, 0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seed = 1;
        int32_t noise = 32;
        rdp_dither_values v =
            rdp_noise_dither_step(seed, noise, c.noise_level, c.dither_type, c.x, c.y);
        EXPECT_EQ(v.cd, c.cd);
        EXPECT_EQ(v.ad, c.ad);
        uint32_t expect_seed = 1;
        for (uint32_t i = 0; i < c.seed_steps; ++i) expect_seed = rdp_seed_next(expect_seed);
        EXPECT_EQ(seed, expect_seed);
    }
}

TEST(PixelStages, ColourDither) {
    struct Case {
        uint32_t v, d, out;
    };
    static constexpr Case cases[] = {{0xF9, 0, 0xFF}, {0xF8, 0, 0xF8}, {0x13, 0, 0x18},
                                     {0x13, 2, 0x18}, {0x13, 3, 0x13}, {0x13, 7, 0x13},
                                     {0xFF, 6, 0xFF}, {0x00, 0, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.v << " d " << c.d);
        EXPECT_EQ(rdp_dither_channel(c.v, c.d), c.out);
    }
    // Random dither: three 3-bit values from one random; rgb_dither_sel 3 leaves the colour.
    uint32_t r = 0x13, g = 0x13, b = 0x13;
    rdp_dither_color(2, (3 << 6) | (2 << 3) | 4, r, g, b);
    EXPECT_EQ(r, 0x13u);
    EXPECT_EQ(g, 0x18u);
    EXPECT_EQ(b, 0x13u);
    r = g = b = 0x13;
    rdp_dither_color(3, 0, r, g, b);
    EXPECT_EQ(r, 0x13u);
}

TEST(PixelStages, BlenderForceBlendSums) {
    struct Case {
        const char* name;
        uint32_t c1, f1, c2, f2;
        bool memory_alpha;
        uint32_t shift_a, shift_b;
        uint32_t forced;
    };
    static constexpr Case cases[] = {
        {"alpha 128 over inverse", 200, 128, 100, 127, false, 0, 0, 150},
        {"alpha 100 over inverse", 200, 100, 100, 155, false, 0, 0, 137},
        {"factors over 32 wrap", 255, 255, 255, 255, false, 0, 0, 246},
        {"memory alpha with default shifts", 200, 128, 100, 0xE0, true, 0, 4, 112},
        {"zero 2b still weights 2a by one", 0, 0, 255, 0, false, 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp_blend_factors f =
            rdp_blend_make_factors(c.f1, c.f2, c.memory_alpha, c.shift_a, c.shift_b);
        uint32_t sum = rdp_blend_sum(c.c1, c.c2, f);
        EXPECT_EQ(rdp_blend_final_channel(sum, f, 1), c.forced);
        EXPECT_EQ(rdp_blend_cycle0_channel(sum), c.forced);
    }
}

// Random blender wiring over random 8-bit registers: both cycles as the pixel loops run them
// (three channels at once) give what the per-channel sums and the divide give, the inverse
// alpha stored on the way and the blended alpha left alone.
TEST(PixelStages, BlenderLanesMatchChannels) {
    uint32_t seed = 777;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto byte = [&next]() { return static_cast<int32_t>(next() & 0xFF); };
    auto fill = [&byte](rdp_rgba& c) { c = {byte(), byte(), byte(), byte()}; };
    for (int iter = 0; iter < 3000; ++iter) {
        rdp_cmd_set_other_modes(0, next() << 16);
        for (rdp_rgba* c : {&rdp_pixel_color, &rdp_blended_color, &rdp_memory_color_a,
                            &rdp_blend_color, &rdp_fog_color})
            fill(*c);
        rdp_blender_shade_alpha = byte();
        rdp_inverse_alpha = byte();
        rdp_blend_shift_a = next() & 15;
        rdp_blend_shift_b = next() & 15;
        rdp_blend_shift_a0 = next() & 15;
        rdp_blend_shift_b0 = next() & 15;
        const uint32_t force_blend = next() & 1;
        const int cycle = static_cast<int>(next() & 1);
        const rdp_rgba blended_before = rdp_blended_color;
        const int32_t inverse_before = rdp_inverse_alpha;

        const int32_t* const* in = rdp_blender_inputs;
        const uint32_t f1 = static_cast<uint32_t>(*in[RDP_BLEND_1B + cycle]);
        rdp_inverse_alpha = static_cast<int32_t>(~f1 & 0xFF);
        const int32_t want_inverse = rdp_inverse_alpha;
        const bool memory_alpha = in[RDP_BLEND_2B + cycle] == &rdp_memory_color_a.a;
        const rdp_blend_factors f =
            rdp_blend_make_factors(f1, static_cast<uint32_t>(*in[RDP_BLEND_2B + cycle]),
                                   memory_alpha, cycle ? rdp_blend_shift_a : rdp_blend_shift_a0,
                                   cycle ? rdp_blend_shift_b : rdp_blend_shift_b0);
        uint32_t want[3];
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t sum =
                rdp_blend_sum(static_cast<uint32_t>(*in[RDP_BLEND_1A + ch * 2 + cycle]),
                              static_cast<uint32_t>(*in[RDP_BLEND_2A + ch * 2 + cycle]), f);
            want[ch] = cycle ? rdp_blend_final_channel(sum, f, force_blend)
                             : rdp_blend_cycle0_channel(sum);
        }
        rdp_inverse_alpha = inverse_before;

        SCOPED_TRACE(testing::Message() << "iteration " << iter << " cycle " << cycle);
        const rdp_blender_cycle w = rdp_blender_cycle_slots(cycle);
        if (cycle) {
            uint32_t got[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(got),
                             rdp_blend_final(w, 0, 1, 1, 0, force_blend));
            EXPECT_EQ(got[0], want[0]);
            EXPECT_EQ(got[1], want[1]);
            EXPECT_EQ(got[2], want[2]);
        } else {
            rdp_blend_cycle0(w);
            EXPECT_EQ(static_cast<uint32_t>(rdp_blended_color.r), want[0]);
            EXPECT_EQ(static_cast<uint32_t>(rdp_blended_color.g), want[1]);
            EXPECT_EQ(static_cast<uint32_t>(rdp_blended_color.b), want[2]);
            EXPECT_EQ(rdp_blended_color.a, blended_before.a);
        }
        EXPECT_EQ(rdp_inverse_alpha, want_inverse);
        if (HasFailure()) break;
    }
    rdp_pipeline_statics_reset();
}

// Blender cycle 0 on four pixels (16-bit lanes) against the one-pixel cycle run on each: every
// wiring the lanes take, pixel colours, alphas and shade alphas at random and at the edges of
// the factors' and the sums' ranges, fixed registers that hold.
TEST(PixelStages, BlenderCycle0QuadMatchesOnePixel) {
    static constexpr int32_t edges[] = {0, 1, 7, 8, 15, 16, 127, 128, 247, 248, 254, 255};
    std::mt19937 rng(0xB1E4D);
    auto byte = [&rng]() {
        const uint32_t v = rng();
        return v & 0x100 ? edges[(v >> 9) % std::size(edges)] : static_cast<int32_t>(v & 0xFF);
    };
    int usable = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        SCOPED_TRACE(iter);
        rdp_cmd_set_other_modes(0, static_cast<uint32_t>(rng()) & 0xFFFF0000u);
        rdp_blend_color = {byte(), byte(), byte(), byte()};
        rdp_fog_color = {byte(), byte(), byte(), byte()};
        const rdp_blender_cycle w = rdp_blender_cycle_slots(0);
        const rdp_blend_quad_cycle b = rdp_blend_quad_cycle_of(w);
        if (!b.usable) continue;
        ++usable;
        rdp_rgba pixels[4];
        int16_t shade[4];
        for (int i = 0; i < 4; ++i) {
            pixels[i] = {byte(), byte(), byte(), byte()};
            shade[i] = static_cast<int16_t>(byte());
        }
        __m128i inverse;
        const rdp_quad_rgba16 got = rdp_blend_cycle0_quad(
            b, rdp_quad16_of(rdp_quad_of(pixels)),
            _mm_setr_epi16(shade[0], shade[1], shade[2], shade[3], shade[0], shade[1], shade[2],
                           shade[3]),
            &inverse);
        alignas(16) int16_t lanes[16], inverse_lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), got.rg);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), got.ba);
        _mm_store_si128(reinterpret_cast<__m128i*>(inverse_lanes), inverse);
        for (int i = 0; i < 4; ++i) {
            rdp_pixel_color = pixels[i];
            rdp_blender_shade_alpha = shade[i];
            rdp_blend_cycle0(w);
            ASSERT_EQ(lanes[i], rdp_blended_color.r) << "lane " << i;
            ASSERT_EQ(lanes[4 + i], rdp_blended_color.g) << "lane " << i;
            ASSERT_EQ(lanes[8 + i], rdp_blended_color.b) << "lane " << i;
            ASSERT_EQ(inverse_lanes[i], rdp_inverse_alpha) << "lane " << i;
            ASSERT_EQ(inverse_lanes[4 + i], rdp_inverse_alpha) << "lane " << i;
        }
    }
    // Every 1a/2a pair of pixel, blend and fog colour with every 1b and 2b but memory alpha.
    EXPECT_GT(usable, 1000);
    rdp_pipeline_statics_reset();
}

TEST(PixelStages, DzEncoding) {
    struct Case {
        uint32_t dz, e;
    };
    static constexpr Case cases[] = {{1, 0},       {2, 1},      {3, 1},      {0x20, 5},
                                     {0x8000, 15}, {0x0101, 8}, {0x1000, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dz " << c.dz);
        EXPECT_EQ(rdp_dz_encoding(c.dz), c.e);
    }
}

TEST(PixelStages, CoverageLineMasks) {
    uint8_t line[1024];
    int32_t invalid[4] = {0, 1, 1, 1};
    // Sub-line 0 only, both edges in pixel 10: the samples between them.
    int32_t major[4] = {83, 0, 0, 0}, minor[4] = {86, 0, 0, 0};
    rdp_build_coverage_line(line, 10, 10, true, major, minor, invalid);
    EXPECT_EQ(line[10], 0x20);
    // An edge at the pixel's first eighth and one at its last keep both samples of the sub-line.
    major[0] = 80;
    minor[0] = 87;
    rdp_build_coverage_line(line, 10, 10, true, major, minor, invalid);
    EXPECT_EQ(line[10], 0xA0);
    // Full sub-lines across pixels 10..12 with edges on pixel boundaries.
    int32_t all_valid[4] = {0, 0, 0, 0};
    int32_t left[4] = {80, 80, 80, 80}, right[4] = {104, 104, 104, 104};
    rdp_build_coverage_line(line, 10, 13, true, left, right, all_valid);
    EXPECT_EQ(line[10], 0xFF);
    EXPECT_EQ(line[12], 0xFF);
    EXPECT_EQ(line[13], 0x00);
    // Right-to-left: the major edge is on the right.
    rdp_build_coverage_line(line, 10, 13, false, right, left, all_valid);
    EXPECT_EQ(line[10], 0xFF);
    EXPECT_EQ(line[13], 0x00);
    // Crossed edges keep nothing of the sub-line.
    int32_t crossed_l[4] = {100, 80, 80, 80}, crossed_r[4] = {90, 104, 104, 104};
    rdp_build_coverage_line(line, 10, 13, true, crossed_l, crossed_r, all_valid);
    EXPECT_EQ(line[11], 0x5F);
}

TEST(PixelStages, ShadeAndDepthCorrection) {
    // Full coverage: the accumulator's integer part.
    EXPECT_EQ(rdp_shade_channel(0x00801234, 8, 100, 100, 3, 3), 0x80u);
    EXPECT_EQ(rdp_shade_channel(0x01001234, 8, 0, 0, 0, 0), 255u);
    EXPECT_EQ(rdp_shade_channel(0xFF801234, 8, 0, 0, 0, 0), 0u);
    // Only sub-line 3's samples covered: corrected by three y derivatives (in 1/16 units).
    // (0x00800000 >> 12) & ~3 = 0x800; + 3 x 16 = 0x830 >> 4 = 0x83.
    EXPECT_EQ(rdp_shade_channel(0x00800000, 2, 0, 16, 1, 3), 0x83u);
    // A negative step in 13-bit signed form moves down.
    EXPECT_EQ(rdp_shade_channel(0x00800000, 1, -32, 0, 2, 0), 0x7Cu);
    // Depth: full pixel is z >> 13; the clamp of bits 18..17 applies to both branches.
    EXPECT_EQ(rdp_pixel_depth(0x20000u << 13, 8, 0, 0, 0, 0), 0x20000u);
    EXPECT_EQ(rdp_pixel_depth(0x80000000u, 8, 0, 0, 0, 0), 0x3FFFFu);
    EXPECT_EQ(rdp_pixel_depth(0xC0000000u, 8, 0, 0, 0, 0), 0u);
    // Partial: (zx*xo + (Z >> 10)*4 + zy*yo) >> 5.
    EXPECT_EQ(rdp_pixel_depth(0x10000u << 13, 4, 64, 32, 1, 2), ((0x10000u << 5) + 64 + 64) >> 5);
    // Bits 18..17 = 2 after the correction saturates.
    EXPECT_EQ(rdp_pixel_depth(0x3FFFFu << 13, 4, 0x1000, 0, 3, 0), 0x3FFFFu);
}

// The four-channel shade gives each channel's value, for any accumulator and for steps of any
// width (the walker's are 13-bit signed; wider ones must still wrap the same way).
TEST(PixelStages, ShadeLanesMatchChannels) {
    uint32_t seed = 777;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) | (seed << 16);
    };
    for (int iter = 0; iter < 20000; ++iter) {
        alignas(16) uint32_t acc[4], steps[4];
        int32_t dx[4], dy[4];
        for (int i = 0; i < 4; ++i) {
            acc[i] = next();
            // Full width, or 13-bit signed.
            auto step = [&]() {
                const uint32_t v = next();
                return iter % 3 == 0 ? static_cast<int32_t>(v)
                                     : static_cast<int32_t>((v & 0x1FFF) ^ 0x1000) - 0x1000;
            };
            dx[i] = step();
            dy[i] = step();
            steps[i] = rdp_shade_step_pair(dx[i], dy[i]);
        }
        const uint32_t c = next() % 9, xo = next() & 3, yo = next() & 3;
        alignas(16) uint32_t got[4];
        _mm_store_si128(
            reinterpret_cast<__m128i*>(got),
            rdp_shade_lanes(_mm_load_si128(reinterpret_cast<const __m128i*>(acc)), c,
                            _mm_load_si128(reinterpret_cast<const __m128i*>(steps)), xo, yo));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(got[i], rdp_shade_channel(acc[i], c, dx[i], dy[i], xo, yo))
                << "iteration " << iter << " lane " << i;
    }
}

}  // namespace

namespace {

// A stored depth: word zcompress(0x10000) = 0x1000, hidden bits 0
// (encoding 0, exponent 0); DzPix 1 (encoding 0) widens the stored slope to 16, so D = 128.
TEST(PixelStages, DepthTestModes) {
    ASSERT_EQ(rdp_zcompress_table[0x10000], 0x1000);
    ASSERT_EQ(rdp_zdecompress_table[0x1000 >> 2], 0x10000u);
    struct Case {
        uint32_t z;
        bool opaque, interpenetrating, transparent, decal;
        uint32_t blend_en;
    };
    static constexpr Case cases[] = {
        {0xFF7F, true, true, true, false, 0},     {0xFF80, true, true, true, true, 1},
        {0x10000, true, true, false, true, 1},    {0x10080, true, true, false, true, 1},
        {0x10081, false, false, false, false, 1},
    };
    for (const Case& k : cases) {
        const bool expect[4] = {k.opaque, k.interpenetrating, k.transparent, k.decal};
        for (uint32_t mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << "z " << std::hex << k.z << " mode " << mode);
            rdp_depth_modes m{1, mode, 0, 1, 0, 0};
            uint32_t c = 4;
            rdp_depth_result r = rdp_depth_compare(m, k.z, 0, 1, c, 3, 0x1000, 0);
            EXPECT_EQ(r.pass, expect[mode]);
            EXPECT_EQ(r.blend_en, k.blend_en);
            EXPECT_EQ(r.overflow, 0u);
        }
    }
    // Overflow (c = 8): opaque needs strictly in front, and blending is off.
    rdp_depth_modes opaque{1, 0, 0, 1, 0, 0};
    uint32_t c = 8;
    EXPECT_TRUE(rdp_depth_compare(opaque, 0xFFFF, 0, 1, c, 0, 0x1000, 0).pass);
    rdp_depth_result equal = rdp_depth_compare(opaque, 0x10000, 0, 1, c, 0, 0x1000, 0);
    EXPECT_FALSE(equal.pass);
    EXPECT_EQ(equal.overflow, 8u);
    EXPECT_EQ(equal.blend_en, 0u);
    rdp_depth_modes forced{1, 0, 1, 1, 0, 0};
    EXPECT_EQ(rdp_depth_compare(forced, 0x10000, 0, 1, c, 0, 0x1000, 0).blend_en, 1u);
}

TEST(PixelStages, DepthEdgeCases) {
    rdp_depth_modes opaque{1, 0, 0, 0, 0, 0}, decal{1, 3, 0, 0, 0, 0};
    rdp_depth_modes transparent{1, 2, 0, 0, 0, 0}, inter{1, 1, 0, 0, 0, 0};
    uint32_t c = 4;
    // The cleared buffer 0xFFFF with hidden bits 3: maximum depth and encoding 15. (A word of
    // 0xFFFC with hidden bits 3 encodes 3, not 15; the maximum depth is the same.)
    for (uint32_t word : {0xFFFFu, 0xFFFCu}) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(rdp_depth_compare(opaque, 0x3FFFF, 0, 1, c, 0, word, 3).pass);
        EXPECT_TRUE(rdp_depth_compare(transparent, 0x3FFFF, 0, 1, c, 0, word, 3).pass);
        EXPECT_TRUE(rdp_depth_compare(inter, 0x3FFFF, 0, 1, c, 0, word, 3).pass);
        EXPECT_FALSE(rdp_depth_compare(decal, 0x100, 0, 1, c, 0, word, 3).pass);
    }
    EXPECT_EQ(rdp_prev_dz_enc, 3u);
    rdp_depth_compare(opaque, 0, 0, 1, c, 0, 0xFFFF, 3);
    EXPECT_EQ(rdp_prev_dz_enc, 15u);
    // A stored exponent below 3 with slope 0x8000 forces farther and nearer: decal passes even
    // far behind the stored depth, unless it is the maximum.
    uint32_t steep = 0x0000 | 3;  // exponent 0, encoding 15
    EXPECT_TRUE(rdp_depth_compare(decal, 0x30000, 0, 1, c, 0, steep, 3).pass);
    EXPECT_TRUE(rdp_depth_compare(opaque, 0x30000, 0, 1, c, 0, steep, 3).pass);
    // Interpenetrating, overflowing, in front and farther: the count is rewritten.
    c = 8;
    rdp_depth_result r = rdp_depth_compare(inter, 0x0FFF0, 0, 1, c, 0, 0x1000, 0);
    EXPECT_TRUE(r.pass);
    // dz = 16 -> k = 4: ((0x10000 >> 4) - (0xFFF0 >> 4)) & 0xF = 1, 8 x 1 >> 3 = 1.
    EXPECT_EQ(c, 1u);
}

// The four-lane depth forms of the fully covered runs give the one-pixel forms' results: the
// code of every depth; the compare of an overflowing coverage in z_mode 0 against stored words
// around the pixels' own depths (the largest among them); the writes under any mask, in both
// drawing directions.
TEST(PixelStages, DepthLanesMatchTheOnePixelForms) {
    auto lanes = [](const uint32_t* v) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    };
    for (uint32_t z = 0; z < 0x40000; z += 4) {
        const uint32_t depth[4] = {z, z + 1, z + 2, z + 3};
        alignas(16) uint32_t code[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(code), rdp_zcompress_code_lanes(lanes(depth)));
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_EQ(code[i] << 2, rdp_zcompress_table[z + i]) << z + i;
    }

    uint32_t seed = 4242;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    alignas(16) uint32_t ram[8] = {}, expected_ram[8] = {};
    constexpr uint32_t FIRST = 2, LAST = FIRST + 3;  // the four pixels' Z indexes
    const rdp_depth_modes modes{1, 0, 0, 1, 0, 0};
    for (int iter = 0; iter < 50000; ++iter) {
        SCOPED_TRACE(iter);
        const int32_t direction = iter & 1 ? 1 : -1;
        const uint32_t z_index = direction > 0 ? FIRST : LAST;
        uint32_t depth[4], word[4];
        for (uint32_t i = 0; i < 4; ++i) {
            // A stored code at random or the largest, the pixel's depth at random or within a
            // few steps of the stored depth.
            const uint32_t stored = next() % 8 == 0 ? 0x3FFF : next() & 0x3FFF;
            word[i] = stored << 2 | (next() & 3);
            const uint32_t near = rdp_zdecompress_table[stored] + (next() % 5) - 2;
            depth[i] = (next() & 1 ? near : next()) & 0x3FFFF;
            const uint32_t h = z_index + i * static_cast<uint32_t>(direction);
            rdp_fb_half_write(ram, h, word[i]);
            rdp_rdram_extra_bits[h] = static_cast<uint8_t>(next() & 3);
        }
        alignas(16) uint32_t pass[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(pass),
                        rdp_depth_pass_full_lanes(ram, lanes(depth), z_index, direction));
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t w, h, c = 8;
            rdp_depth_read<false>(ram, z_index + i * static_cast<uint32_t>(direction), w, h);
            const bool one = rdp_depth_compare(modes, depth[i], 0, 1, c, 7, w, h).pass;
            ASSERT_EQ(pass[i] != 0, one) << "lane " << i << " depth " << depth[i];
        }

        // The writes: the one-pixel form's first, its RDRAM and hidden bits kept aside.
        const uint32_t e = next() & 15, mask_bits = next() & 15;
        std::memcpy(expected_ram, ram, sizeof ram);
        uint8_t hidden[LAST + 1], expected_hidden[LAST + 1];
        std::memcpy(hidden, rdp_rdram_extra_bits, sizeof hidden);
        uint32_t mask[4];
        for (uint32_t i = 0; i < 4; ++i) {
            mask[i] = mask_bits >> i & 1 ? ~0u : 0u;
            if (mask[i])
                rdp_depth_write<false>(expected_ram, z_index + i * static_cast<uint32_t>(direction),
                                       depth[i], e);
        }
        std::memcpy(expected_hidden, rdp_rdram_extra_bits, sizeof hidden);
        alignas(16) uint32_t quad_ram[8];
        std::memcpy(quad_ram, ram, sizeof ram);
        std::memcpy(rdp_rdram_extra_bits, hidden, sizeof hidden);
        rdp_depth_write_lanes(ram, lanes(depth), z_index, direction, e, lanes(mask));
        ASSERT_EQ(std::memcmp(ram, expected_ram, sizeof ram), 0);
        ASSERT_EQ(std::memcmp(rdp_rdram_extra_bits, expected_hidden, sizeof hidden), 0);
        // The form on 16-bit lanes, the mask also as bytes.
        std::memcpy(rdp_rdram_extra_bits, hidden, sizeof hidden);
        const __m128i mask16 = _mm_packs_epi32(lanes(mask), lanes(mask));
        rdp_depth_write_code_quad(quad_ram, rdp_zcompress_code_lanes(lanes(depth)), z_index,
                                  direction, e, mask16, rdp_quad_mask_bytes(mask16, direction));
        ASSERT_EQ(std::memcmp(quad_ram, expected_ram, sizeof ram), 0);
        ASSERT_EQ(std::memcmp(rdp_rdram_extra_bits, expected_hidden, sizeof hidden), 0);
    }
}

// The fully covered runs' 16-bit lane forms give the 32-bit lane forms' results: the shade of
// any accumulators, the dithered 16-bit words of any channels and dither values, and the masked
// writes of the words in both drawing directions; and a pixel's record taken out of the lanes.
TEST(PixelStages, QuadSixteenBitLanesMatchTheWordLanes) {
    uint32_t seed = 99;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) | (seed << 16);
    };
    auto lane = rdp_test_lane<uint32_t>;
    auto half = rdp_test_lane<uint16_t>;
    for (int iter = 0; iter < 20000; ++iter) {
        SCOPED_TRACE(iter);
        __m128i acc[4];
        rdp_quad_rgba channels;
        for (int c = 0; c < 4; ++c) {
            acc[c] = _mm_setr_epi32(static_cast<int32_t>(next()), static_cast<int32_t>(next()),
                                    static_cast<int32_t>(next()), static_cast<int32_t>(next()));
            channels.c[c] = _mm_setr_epi32(
                static_cast<int32_t>(next() & 0xFF), static_cast<int32_t>(next() & 0xFF),
                static_cast<int32_t>(next() & 0xFF), static_cast<int32_t>(next() & 0xFF));
        }
        const rdp_quad_rgba16 shade = rdp_quad16_shade(acc);
        for (int c = 0; c < 4; ++c) {
            const __m128i v = c < 2 ? shade.rg : shade.ba;
            const __m128i expected = rdp_shade_lanes(acc[c], 8, _mm_setzero_si128(), 0, 0);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(half(v, (c & 1) * 4 + i), lane(expected, i));
        }

        const __m128i dither =
            _mm_setr_epi32(static_cast<int32_t>(next() & 7), static_cast<int32_t>(next() & 7),
                           static_cast<int32_t>(next() & 7), static_cast<int32_t>(next() & 7));
        const uint32_t stored = next() & 7;
        const __m128i words = rdp_quad16_dither_pack(rdp_quad16_of(channels),
                                                     _mm_packs_epi32(dither, dither), stored);
        const __m128i expected = rdp_fb16_pack_lanes(
            rdp_dither_lanes(channels.c[0], dither), rdp_dither_lanes(channels.c[1], dither),
            rdp_dither_lanes(channels.c[2], dither), stored);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(half(words, i), lane(expected, i)) << "lane " << i;

        const int32_t direction = iter & 1 ? 1 : -1;
        const uint32_t h = direction > 0 ? 2 : 5;
        const __m128i mask = _mm_setr_epi32(next() & 1 ? -1 : 0, next() & 1 ? -1 : 0,
                                            next() & 1 ? -1 : 0, next() & 1 ? -1 : 0);
        alignas(16) uint32_t ram[4], expected_ram[4];
        for (int i = 0; i < 4; ++i) ram[i] = expected_ram[i] = next();
        rdp_fb_quad_write16(ram, h, direction, words, _mm_packs_epi32(mask, mask));
        rdp_fb_quad_write(expected_ram, h, direction, expected, mask);
        ASSERT_EQ(std::memcmp(ram, expected_ram, sizeof ram), 0);

        // A pixel's record out of the lanes, each 16-bit value sign-extended.
        alignas(16) int16_t values[16];
        for (int16_t& v : values) v = static_cast<int16_t>(next());
        const rdp_quad_rgba16 q{_mm_load_si128(reinterpret_cast<const __m128i*>(values)),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(values + 8))};
        for (int i = 0; i < 4; ++i) {
            rdp_rgba out;
            rdp_quad16_store_pixel(q, i, out);
            ASSERT_EQ(out.r, values[i]) << "lane " << i;
            ASSERT_EQ(out.g, values[4 + i]) << "lane " << i;
            ASSERT_EQ(out.b, values[8 + i]) << "lane " << i;
            ASSERT_EQ(out.a, values[12 + i]) << "lane " << i;
        }
    }
}

TEST(PixelStages, MemoryAlphaShifts) {
    struct Case {
        const char* name;
        uint32_t compare, e, stored_word, stored_hidden, prev;
        uint32_t a, b, a0, b0;
    };
    static constexpr Case cases[] = {
        {"no compare, encoding up to 11", 0, 5, 0, 0, 9, 0, 4, 0, 4},
        {"no compare, encoding 12", 0, 12, 0, 0, 9, 0, 3, 0, 3},
        {"no compare, encoding 15", 0, 15, 0, 0, 9, 0, 0, 0, 0},
        {"compare, pixel steeper", 1, 9, 0x1000, 1, 0, 4, 0, 4, 0},
        {"compare, stored steeper", 1, 1, 0x1002, 0, 3, 0, 4, 0, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rdp_prev_dz_enc = k.prev;
        rdp_depth_modes m{k.compare, 0, 0, 0, 1, 1};
        uint32_t c = 8;
        if (k.compare)
            rdp_depth_compare(m, 0x8000, k.e, 1u << k.e, c, 0, k.stored_word, k.stored_hidden);
        else
            rdp_depth_no_compare(m, k.e, c, 0);
        EXPECT_EQ(rdp_blend_shift_a, k.a);
        EXPECT_EQ(rdp_blend_shift_b, k.b);
        EXPECT_EQ(rdp_blend_shift_a0, k.a0);
        EXPECT_EQ(rdp_blend_shift_b0, k.b0);
    }
    rdp_pipeline_statics_reset();
}

TEST(PixelStages, BlenderDivide) {
    struct Case {
        const char* name;
        uint32_t c1, f1, c2, f2;
        bool memory_alpha;
        uint32_t shift_b;
        uint32_t divided;
    };
    static constexpr Case cases[] = {
        {"alpha 128 over inverse", 200, 128, 100, 127, false, 0, 150},
        {"alpha 100 over inverse", 200, 100, 100, 155, false, 0, 137},
        {"memory alpha with default shifts", 200, 128, 100, 0xE0, true, 4, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp_blend_factors f = rdp_blend_make_factors(c.f1, c.f2, c.memory_alpha, 0, c.shift_b);
        EXPECT_EQ(rdp_blend_final_channel(rdp_blend_sum(c.c1, c.c2, f), f, 0), c.divided);
    }
}

}  // namespace
