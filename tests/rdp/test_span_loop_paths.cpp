// The span loops' fast paths against the reference renderer: the loops that fix their modes at
// compile time, untextured and textured in both cycle types, and lines whose colour or Z pixels
// run past the end of RDRAM (the checked path) next to lines that lie inside it (the unchecked
// run of fully covered pixels).
#include <algorithm>
#include <cstring>
#include <utility>

#include "../../src/rdp/pipeline/span_loop.h"
#include "rdp/reference_renderer.h"
#include "rdp_differential.h"

namespace {

using namespace rdp_diff;

// A shaded, depth-buffered triangle (command 0x0D) around a 64-pixel-wide image; mostly wide
// enough to have fully covered runs.
std::vector<uint32_t> shaded_triangle(Random& rng, int32_t top) {
    const int32_t yh = top + rng.range(0, 40), ym = yh + rng.range(0, 80),
                  yl = ym + rng.range(0, 80);
    std::vector<uint32_t> t(28);
    t[0] = (0x0Du << 24) | (rng.below(2) << 23) | (static_cast<uint32_t>(yl) & 0x3FFF);
    t[1] = ((static_cast<uint32_t>(ym) & 0x3FFF) << 16) | (static_cast<uint32_t>(yh) & 0x3FFF);
    for (int edge = 0; edge < 3; ++edge) {
        t[2 + edge * 2] = small_fixed(rng, -8, 72);
        t[3 + edge * 2] = small_fixed(rng, -3, 2);
    }
    for (int i = 8; i < 24; ++i) {
        const bool integer_word = ((i - 8) & 4) == 0;
        if (!integer_word)
            t[i] = rng.word();
        else if (i < 10)
            t[i] = (rng.below(256) << 16) | rng.below(256);
        else
            t[i] = ((static_cast<uint32_t>(rng.range(-8, 8)) & 0xFFFF) << 16) |
                   (static_cast<uint32_t>(rng.range(-8, 8)) & 0xFFFF);
    }
    t[24] = rng.word() & 0x7FFFFFFF;
    for (int i = 25; i < 28; ++i) t[i] = small_fixed(rng, -2000, 2000);
    return t;
}

// Set Combine: both cycles read colours, constants and the combined colour, no texel and no
// noise.
std::vector<uint32_t> untextured_combine(Random& rng) {
    static const uint32_t a_rgb[] = {0, 3, 4, 5, 6, 15};
    static const uint32_t b_rgb[] = {0, 3, 4, 5, 6, 7, 15};
    static const uint32_t m_rgb[] = {0, 3, 4, 5, 6, 7, 10, 11, 12, 14, 15, 31};
    static const uint32_t d_rgb[] = {0, 3, 4, 5, 6, 7};
    static const uint32_t abd_alpha[] = {0, 3, 4, 5, 6, 7};
    static const uint32_t m_alpha[] = {3, 4, 5, 6, 7};
    uint32_t w0 = 0x3Cu << 24, w1 = 0;
    for (uint32_t cycle = 0; cycle < 2; ++cycle) {
        w0 |= cycle ? (rng.pick(a_rgb) << 5) | rng.pick(m_rgb)
                    : (rng.pick(a_rgb) << 20) | (rng.pick(m_rgb) << 15) |
                          (rng.pick(abd_alpha) << 12) | (rng.pick(m_alpha) << 9);
        w1 |= cycle ? (rng.pick(b_rgb) << 24) | (rng.pick(abd_alpha) << 21) |
                          (rng.pick(m_alpha) << 18) | (rng.pick(d_rgb) << 6) |
                          (rng.pick(abd_alpha) << 3) | rng.pick(abd_alpha)
                    : (rng.pick(b_rgb) << 28) | (rng.pick(d_rgb) << 15) |
                          (rng.pick(abd_alpha) << 12) | (rng.pick(abd_alpha) << 9);
    }
    return {w0, w1};
}

// Other modes with depth compare and update, no key, no coverage times alpha, no forced blend,
// no colour on coverage, a matrix dither or none; opaque or antialiased over the memory colour
// (then mostly in z_mode 0 with the coverage clamped).
std::vector<uint32_t> depth_modes(Random& rng, uint32_t cycle_type) {
    const uint32_t w0 = (0x2Fu << 24) | (cycle_type << 20) | (rng.word() & 0x000FFE70);
    uint32_t w1 = (rng.word() & 0xFFFF2F07) | 0x30;
    if (rng.chance(50))
        w1 = (w1 & ~0x2F00u) | 0x48 | (rng.chance(50) ? 0x2000u : 0u) |
             (rng.chance(25) ? rng.below(16) << 8 : 0u);
    else
        w1 &= ~0x0F00u;
    return {w0, w1};
}

// Other modes without depth compare or update, antialiasing or memory read, the rest random.
std::vector<uint32_t> opaque_modes(Random& rng, uint32_t cycle_type) {
    return {(0x2Fu << 24) | (cycle_type << 20) | (rng.word() & 0x000FFE70),
            rng.word() & 0xFFFF0F07};
}

// Two signed 16-bit integer halves in one word.
uint32_t halves(int32_t high, int32_t low) {
    return ((static_cast<uint32_t>(high) & 0xFFFF) << 16) | (static_cast<uint32_t>(low) & 0xFFFF);
}

void add_texture_coefficients(Random& rng, std::vector<uint32_t>& t);

// Tile 0 in any format (often RGBA 4 or 16, often clamped with no mask) over random TMEM; t
// becomes a textured triangle (command 0x0F).
void add_texture(Random& rng, std::vector<uint32_t>& list, std::vector<uint32_t>& t) {
    for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng.word());
    const uint32_t format = rng.chance(50) ? 0 : rng.below(8), size = rng.below(4);
    uint32_t w1 = rng.word() & 0x00FFFFFF;
    if (rng.chance(50)) w1 &= ~0x0003C0F0u;
    list.push_back((0x35u << 24) | (format << 21) | (size << 19) | (rng.below(16) << 9) |
                   rng.below(512));
    list.push_back(w1);
    const uint32_t sl = rng.below(64), tl = rng.below(64);
    list.push_back((0x32u << 24) | (sl << 12) | tl);
    list.push_back(((sl + rng.below(64)) << 12) | (tl + rng.below(64)));
    add_texture_coefficients(rng, t);
}

// t becomes a textured triangle (command 0x0F) with random texture coefficients.
void add_texture_coefficients(Random& rng, std::vector<uint32_t>& t) {
    t[0] = (t[0] & ~(0x3Fu << 24)) | (0x0Fu << 24);
    std::vector<uint32_t> tex(16);
    const int32_t scale = rng.chance(50) ? 8 : 64;
    tex[0] = halves(rng.range(-200, 2000), rng.range(-200, 2000));
    tex[1] = halves(rng.range(0x100, 0x7FFF), 0);
    for (int i : {2, 8, 10}) tex[i] = halves(rng.range(-scale, scale), rng.range(-scale, scale));
    for (int i : {3, 9, 11}) tex[i] = halves(rng.range(-0x200, 0x200), 0);
    for (int i : {4, 5, 6, 7, 12, 13, 14, 15}) tex[i] = rng.word();
    t.insert(t.begin() + 24, tex.begin(), tex.end());
}

// Colour image at color, Z image at depth (64 pixels wide), the modes and the combine, random
// colours and one to three triangles from line top on, textured ones when textured.
std::vector<uint32_t> list_of(Random& rng, const std::vector<uint32_t>& modes,
                              const std::vector<uint32_t>& combine, uint32_t color, uint32_t depth,
                              int32_t top, bool textured) {
    std::vector<uint32_t> list = {
        (0x3Fu << 24) | (2u << 19) | (WIDTH - 1),
        color,
        0x3E000000,
        depth,
        0x2D000000,
        (256u << 12) | 1023u,  // scissor 0..63 x 0..255
    };
    for (const std::vector<uint32_t>* part : {&modes, &combine})
        list.insert(list.end(), part->begin(), part->end());
    for (uint32_t command : {0x38u, 0x39u, 0x3Au, 0x3Bu}) {
        list.push_back((command << 24) | (rng.word() & 0xFFFF));
        list.push_back(rng.word());
    }
    list.push_back(0x2Cu << 24 | (rng.word() & 0x3FFFFF));  // convert (K4, K5)
    list.push_back(rng.word());
    for (uint32_t p = 0, n = 1 + rng.below(3); p < n; ++p) {
        std::vector<uint32_t> t = shaded_triangle(rng, top);
        if (textured) add_texture(rng, list, t);
        list.insert(list.end(), t.begin(), t.end());
    }
    return list;
}

// A list of depth_modes, or with opaque of opaque_modes, and the untextured combine; half the
// opaque lists are textured.
std::vector<uint32_t> depth_list(Random& rng, uint32_t cycle_type, uint32_t color, uint32_t depth,
                                 int32_t top, bool opaque = false) {
    std::vector<uint32_t> combine = untextured_combine(rng);
    const bool textured = opaque && rng.chance(50);
    // The final cycle's A reads texel 0, or texel 1 (the next pixel's texel in one cycle).
    if (textured) combine[0] = (combine[0] & ~(0xFu << 5)) | ((rng.chance(50) ? 1u : 2u) << 5);
    const std::vector<uint32_t> modes =
        opaque ? opaque_modes(rng, cycle_type) : depth_modes(rng, cycle_type);
    return list_of(rng, modes, combine, color, depth, top, textured);
}

// Words of RDRAM and the hidden bits under them.
struct Region {
    uint32_t first_word, words;
};

struct RegionCopy {
    std::vector<uint32_t> ram;
    std::vector<uint8_t> hidden;
    bool operator==(const RegionCopy& o) const { return ram == o.ram && hidden == o.hidden; }
};

RegionCopy copy_of(Region r) {
    return {std::vector<uint32_t>(rdram + r.first_word, rdram + r.first_word + r.words),
            std::vector<uint8_t>(rdp_rdram_extra_bits + r.first_word * 2,
                                 rdp_rdram_extra_bits + (r.first_word + r.words) * 2)};
}

void restore(Region r, const RegionCopy& c) {
    std::memcpy(rdram + r.first_word, c.ram.data(), r.words * 4);
    std::memcpy(rdp_rdram_extra_bits + r.first_word * 2, c.hidden.data(), r.words * 2);
}

class SpanLoopPaths : public RdpCommandTest {
protected:
    // Production and reference draw the list from the same state; both regions (the colour and
    // the Z image) and the persistent registers must agree.
    void expect_same_as_reference(const std::vector<uint32_t>& list, Region color, Region depth) {
        const RegionCopy color_before = copy_of(color), depth_before = copy_of(depth);
        const rdp_pipeline_statics_record statics_before = rdp_pipeline_statics_capture();
        run(list);
        const RegionCopy color_drawn = copy_of(color), depth_drawn = copy_of(depth);
        const rdp_pipeline_statics_record statics = rdp_pipeline_statics_capture();

        restore(color, color_before);
        restore(depth, depth_before);
        rdp_pipeline_statics_restore(statics_before);
        {
            reference_renderer_scope reference;
            run(list);
        }
        ASSERT_TRUE(color_drawn == copy_of(color));
        ASSERT_TRUE(depth_drawn == copy_of(depth));
        const rdp_pipeline_statics_record reference = rdp_pipeline_statics_capture();
        ASSERT_EQ(std::memcmp(&statics, &reference, sizeof statics), 0);
        drawn += !(color_drawn == color_before);
    }
    int drawn = 0;
};

// Two-cycle modes that the opaque and antialiased depth-buffered loops fix at compile time.
TEST_F(SpanLoopPaths, TwoCycleFixedKindsMatchReference) {
    Random rng(0x5EED5);
    int fixed = 0;
    for (int n = 0; n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        randomize_images(rng);
        const std::vector<uint32_t> list = depth_list(rng, 1, COLOR, DEPTH, -8);
        ASSERT_NO_FATAL_FAILURE(
            expect_same_as_reference(list, {COLOR / 4, REGION_WORDS}, {DEPTH / 4, REGION_WORDS}));
        fixed += rdp_render_path.path_2cycle == 3 && rdp_span_mode_kind() != rdp_mode_kind::general;
    }
    EXPECT_GT(fixed, 100);
    EXPECT_GT(drawn, 200);
}

// Both cycle types on modes that the opaque loop without depth fixes, untextured and textured.
TEST_F(SpanLoopPaths, OpaqueKindMatchesReference) {
    Random rng(0x5EED7);
    int fixed[2] = {0, 0};
    for (uint32_t cycle_type = 0; cycle_type < 2; ++cycle_type) {
        for (int n = 0; n < 300; ++n) {
            SCOPED_TRACE(testing::Message() << "cycle type " << cycle_type << " case " << n);
            randomize_images(rng);
            const std::vector<uint32_t> list = depth_list(rng, cycle_type, COLOR, DEPTH, -8, true);
            ASSERT_NO_FATAL_FAILURE(expect_same_as_reference(list, {COLOR / 4, REGION_WORDS},
                                                             {DEPTH / 4, REGION_WORDS}));
            fixed[cycle_type] += rdp_span_mode_kind() == rdp_mode_kind::opaque;
        }
    }
    EXPECT_GT(fixed[0], 100);
    EXPECT_GT(fixed[1], 100);
    EXPECT_GT(drawn, 400);
}

// One cycle in the fixed kinds with the common untextured combine, D alone reading the shade:
// the fully covered runs pass the shade on without the combiner.
TEST_F(SpanLoopPaths, OneCycleShadeRunsMatchReference) {
    Random rng(0x5EEDC);
    int fixed = 0;
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        randomize_images(rng);
        std::vector<uint32_t> list = depth_list(rng, 0, COLOR, DEPTH, -8, n % 3 == 0);
        ASSERT_EQ(list[8] >> 24, 0x3Cu);
        list[8] = 0x3CFFFFFF;  // Set Combine: SHADE in both cycles
        list[9] = 0xFFFE793C;
        ASSERT_NO_FATAL_FAILURE(
            expect_same_as_reference(list, {COLOR / 4, REGION_WORDS}, {DEPTH / 4, REGION_WORDS}));
        fixed += rdp_span_mode_kind() != rdp_mode_kind::general;
    }
    EXPECT_GT(fixed, 100);
    EXPECT_GT(drawn, 200);
}

// Two cycles, mip-mapped: the LOD picks among four wrapping RGBA 16 tiles of random TMEM, two
// filtered texels (sometimes with the mid-texel average) and their LOD fraction feed the first
// cycle, the shade the second; perspective, depth-buffered, the fog blend. The fully covered runs
// take their texture steps four positions at a time.
TEST_F(SpanLoopPaths, TwoCycleMipMappedRunsMatchReference) {
    Random rng(0x5EEDB);
    for (int n = 0; n < 150; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        randomize_images(rng);
        for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng.word());
        std::vector<uint32_t> list = depth_list(rng, 1, COLOR, DEPTH, -8);
        const uint32_t mid_texel = rng.chance(25) ? 1u << 12 : 0u;
        list.insert(list.end(), {0x2F192C00u | mid_texel, 0xC8100030u, 0x3C26FE04u, 0x1FFCF3F8u});
        for (uint32_t tile = 0; tile < 4; ++tile) {
            const uint32_t mask = 3 + rng.below(3);
            list.push_back(0x35100000u | (4u << 9) | (tile * 64));
            list.push_back((tile << 24) | (mask << 14) | (mask << 4));
        }
        for (uint32_t p = 0, count = 1 + rng.below(3); p < count; ++p) {
            std::vector<uint32_t> t = shaded_triangle(rng, -8);
            add_texture_coefficients(rng, t);
            t[0] |= rng.below(8) << 19;  // the highest mip-map level
            list.insert(list.end(), t.begin(), t.end());
        }
        ASSERT_NO_FATAL_FAILURE(
            expect_same_as_reference(list, {COLOR / 4, REGION_WORDS}, {DEPTH / 4, REGION_WORDS}));
    }
    EXPECT_GT(drawn, 100);
}

// Images whose lines run past the last halfword of RDRAM: such lines take the checked path (no
// pixel beyond the end is written, reads there give 0); the lines before it the unchecked one.
TEST_F(SpanLoopPaths, LinesPastTheEndOfRdramMatchReference) {
    constexpr uint32_t END = 0x800000;
    struct Case {
        const char* name;
        uint32_t color, depth;  // byte addresses; each image's line 20 or 24 crosses the end
    };
    const Case cases[] = {
        {"colour image crosses", END - 20 * 128 - 64, DEPTH},
        {"depth image crosses", COLOR, END - 24 * 128 - 32},
        {"both cross", END - 24 * 128 - 96, END - 20 * 128 - 64},
    };
    Random rng(0x5EED6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t cycle_type = 0; cycle_type < 2; ++cycle_type) {
            for (int n = 0; n < 40; ++n) {
                SCOPED_TRACE(testing::Message() << "cycle type " << cycle_type << " case " << n);
                for (uint32_t i = 0; i < 0x4000; ++i) {
                    rdram[(END - 0x10000) / 4 + i] = rng.word();
                    rdp_rdram_extra_bits[(END - 0x10000) / 2 + 2 * i] =
                        static_cast<uint8_t>(rng.below(4));
                    rdp_rdram_extra_bits[(END - 0x10000) / 2 + 2 * i + 1] =
                        static_cast<uint8_t>(rng.below(4));
                }
                randomize_images(rng);
                const std::vector<uint32_t> list = depth_list(rng, cycle_type, c.color, c.depth, 0);
                auto region = [](uint32_t address) {
                    return Region{address / 4,
                                  address >= END - 0x10000 ? (END - address) / 4 : REGION_WORDS};
                };
                ASSERT_NO_FATAL_FAILURE(
                    expect_same_as_reference(list, region(c.color), region(c.depth)));
            }
        }
    }
    EXPECT_GT(drawn, 150);
}

// A combine word of both cycles from its sixteen fields: colour A, B, M, D and alpha A, B, M, D
// of cycle 0, then of cycle 1.
std::vector<uint32_t> combine_of(const uint32_t (&f)[2][8]) {
    return {(0x3Cu << 24) | (f[0][0] << 20) | (f[0][2] << 15) | (f[0][4] << 12) | (f[0][6] << 9) |
                (f[1][0] << 5) | f[1][2],
            (f[0][1] << 28) | (f[1][1] << 24) | (f[1][4] << 21) | (f[1][6] << 18) |
                (f[0][3] << 15) | (f[0][5] << 12) | (f[0][7] << 9) | (f[1][3] << 6) |
                (f[1][5] << 3) | f[1][7]};
}

// The rounds' record is a local that may hold another call's slots. When cycle 0 reads the noise
// the rounds do not run, and what they read comes from nothing of the call before.
TEST_F(SpanLoopPaths, TwoCycleRoundsSetUpAfterAnotherMode) {
    // Cycle 0 (shade x env), cycle 1 (combined x shade); then cycle 0's A reads the noise.
    const uint32_t reads_combined[2][8] = {{4, 15, 5, 7, 4, 7, 5, 7}, {0, 15, 4, 7, 0, 7, 4, 7}};
    rdp_run_quads_2cycle quads;
    for (const bool noise : {false, true}) {
        uint32_t fields[2][8];
        std::memcpy(fields, reads_combined, sizeof fields);
        if (noise) fields[0][0] = 7;
        std::vector<uint32_t> list = {(0x2Fu << 24) | (1u << 20), 0};
        const std::vector<uint32_t> combine = combine_of(fields);
        list.insert(list.end(), combine.begin(), combine.end());
        run(list);
        rdp_span_call call;
        rdp_stage_call_setup(call, 0, 1);
        rdp_run_quads_2cycle_setup(quads, call);
        SCOPED_TRACE(noise ? "noise" : "combined");
        EXPECT_EQ(quads.usable, !noise);
        EXPECT_EQ(quads.combined1, !noise);
        EXPECT_FALSE(quads.texel0_1 || quads.fraction1);
    }
}

// Other modes of the depth-buffered fixed kinds: depth compare and update in z_mode 0, opaque or
// antialiased over the memory colour with the coverage clamped; no key, coverage times alpha,
// forced blend or colour on coverage, a matrix dither or none, no memory alpha where the kind
// reads none. Texture modes (the LOD in one list of four), alpha compare, depth source and
// blender random, but mostly passing the pixel colour on; blender cycle 0 of two cycles mostly
// reads no memory colour, so that the rounds run.
std::vector<uint32_t> fixed_depth_modes(Random& rng, uint32_t cycle_type, bool antialiased) {
    uint32_t w0 = (0x2Fu << 24) | (cycle_type << 20) | (rng.word() & 0x000EFE70);
    if (rng.chance(25)) w0 |= 1u << 16;       // tex_lod_en
    if (rng.chance(25)) w0 |= 3u << 6;        // no colour dither
    if (((w0 >> 4) & 3) == 2) w0 |= 1u << 4;  // an alpha dither of noise becomes none
    uint32_t w1 = (rng.word() & 0xFFFF0007) | 0x30;
    if (antialiased) w1 |= 0x48 | (rng.below(2) << 13);  // and alpha_cvg_select at random
    // 2b's memory alpha (selector 1) becomes 255 (2): in blender cycle 0 of two cycles, and in
    // the final cycle of the opaque kind.
    auto no_memory_alpha = [&w1](uint32_t shift) {
        if (((w1 >> shift) & 3) == 1) w1 ^= 3u << shift;
    };
    if (cycle_type == 1) no_memory_alpha(18);
    if (!antialiased) no_memory_alpha(cycle_type == 1 ? 16 : 18);
    // Mostly the pixel colour reaches the image: the final cycle's 1a (which a fully covered
    // pixel writes) reads it, in two cycles through blender cycle 0's 1a.
    if (rng.chance(80)) w1 &= cycle_type == 1 ? ~0xF0000000u : ~0xC0000000u;
    // Blender cycle 0's memory colour at 1a and 2a (1) becomes the fog colour (3).
    if (cycle_type == 1 && rng.chance(80))
        for (uint32_t shift : {30u, 22u})
            if (((w1 >> shift) & 3) == 1) w1 ^= 2u << shift;
    return {w0, w1};
}

// Texel reads of a combiner cycle: bit 0 texel 0, bit 1 texel 1, bit 2 the LOD fraction.
constexpr uint32_t TEXEL0 = 1, TEXEL1 = 2, LOD = 4;

// Set Combine whose cycles read what reads[cycle] names, each texel in one or two slots and the
// LOD fraction in a free multiplier; the other slots read colours and constants. No noise.
std::vector<uint32_t> texel_combine(Random& rng, uint32_t cycle_type, const uint32_t (&reads)[2]) {
    static const uint32_t a_rgb[] = {3, 4, 5, 6, 15};
    static const uint32_t b_rgb[] = {3, 4, 5, 6, 7, 15};
    static const uint32_t m_rgb[] = {3, 4, 5, 6, 10, 11, 12, 14, 15, 31};
    static const uint32_t d_rgb[] = {3, 4, 5, 6, 7};
    static const uint32_t alpha[] = {3, 4, 5, 6, 7};
    uint32_t f[2][8];
    for (uint32_t cycle = 0; cycle < 2; ++cycle) {
        uint32_t* const c = f[cycle];
        c[0] = rng.pick(a_rgb);
        c[1] = rng.pick(b_rgb);
        c[2] = rng.pick(m_rgb);
        c[3] = rng.pick(d_rgb);
        for (int i = 4; i < 8; ++i) c[i] = rng.pick(alpha);
        // Slots in random order; each texel read takes the next one.
        uint32_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        for (uint32_t i = 7; i > 0; --i) std::swap(order[i], order[rng.below(i + 1)]);
        uint32_t next = 0;
        // The second of two cycles mostly reads the first one's result, the combined colour, in
        // one or two slots (alpha M has no such input: zero).
        if (cycle_type == 1 && cycle == 1 && rng.chance(90)) {
            for (uint32_t n = 1 + rng.below(2); n > 0; --n) {
                const uint32_t slot = order[next++];
                c[slot] = slot == 6 ? 7 : 0;
            }
        }
        for (uint32_t texel = 0; texel < 2; ++texel) {
            if (!(reads[cycle] & (1u << texel))) continue;
            for (uint32_t n = 1 + rng.below(2); n > 0; --n) {
                const uint32_t slot = order[next++];
                // Colour M reads the texel's colour or its alpha.
                c[slot] = (slot == 2 && rng.chance(50) ? 8 : 1) + texel;
            }
        }
        bool taken[8] = {};
        for (uint32_t i = 0; i < next; ++i) taken[order[i]] = true;
        if (reads[cycle] & LOD) {
            if (!taken[2])
                c[2] = 13;
            else if (!taken[6])
                c[6] = 0;
        }
    }
    return combine_of(f);
}

// The renderer the walker calls in the current modes.
rdp_renderer_fn chosen_renderer() {
    return rdp_other_modes.cycle_type == 0 ? rdp_renderers_1cycle[rdp_render_path.path_1cycle]
                                           : rdp_renderers_2cycle[rdp_render_path.path_2cycle];
}

// The current modes' fully covered runs go on lanes: one cycle's four pixels a step from one tile
// (no LOD), two cycles' four steps a round. The complete two-cycle instance takes its runs two
// steps at a time.
bool runs_on_lanes(rdp_renderer_fn renderer) {
    rdp_span_call call;
    rdp_stage_call_setup(call, 0, 1);
    if (rdp_other_modes.cycle_type == 0) {
        rdp_quad_registers regs;
        rdp_quad_cycle cycle;
        return !rdp_render_path.lod_used && rdp_quad_cycle_of(cycle, call.modes.combine[1], regs);
    }
    if (renderer == rdp_span_draw_2cycle_full) return true;
    rdp_run_quads_2cycle quads;
    rdp_run_quads_2cycle_setup(quads, call);
    return quads.usable;
}

// The most fully covered pixels on one line of the last triangle drawn (t its command words) in
// the current modes: the run the fast paths take.
int32_t longest_full_run(const uint32_t* t) {
    rdp_span_call call;
    rdp_stage_call_setup(call, 0, static_cast<int32_t>((t[0] >> 23) & 1));
    const int32_t top = std::max(static_cast<int32_t>(t[1] << 18) >> 20, 0);
    const int32_t bottom = std::min(static_cast<int32_t>(t[0] << 18) >> 20, 255);
    int32_t longest = 0;
    for (int32_t line = top; line <= bottom; ++line) {
        rdp_span_line state;
        if (rdp_span[line].valid && rdp_stage_line_setup(call, rdp_span[line], line, state))
            longest = std::max(longest, state.full_end - state.full_first);
    }
    return longest;
}

// Textured, depth-buffered triangles in both cycle types, in either depth-buffered fixed kind,
// through every texture instance: the fully covered runs of one cycle four pixels a step, of two
// cycles four steps a round (combiner, blender cycle 0, the texels and the LOD on lanes), of the
// complete two-cycle instance two steps at a time. Each instance and kind must be entered often,
// its runs on lanes and long enough for two steps of four.
TEST_F(SpanLoopPaths, TexturedDepthKindsMatchReference) {
    struct Instance {
        const char* name;
        uint32_t cycle_type;
        rdp_renderer_fn renderer;
        // The texel reads of cycles 0 and 1 that choose it, and those added at random.
        uint32_t reads[2], may[2];
    };
    const Instance instances[] = {
        {"one cycle, one texel", 0, rdp_span_draw_1cycle_one_texel, {0, TEXEL0}, {7, LOD}},
        {"one cycle, full", 0, rdp_span_draw_1cycle_full, {0, TEXEL1}, {7, TEXEL0 | LOD}},
        {"two cycles, one texel", 1, rdp_span_draw_2cycle_one_texel, {TEXEL0, 0}, {LOD, LOD}},
        {"two cycles, two texels", 1, rdp_span_draw_2cycle_two_texels, {0, TEXEL0}, {7, LOD}},
        {"two cycles, full", 1, rdp_span_draw_2cycle_full, {0, TEXEL1}, {7, TEXEL0 | LOD}},
    };
    const struct {
        const char* name;
        rdp_mode_kind kind;
    } kinds[] = {{"z opaque", rdp_mode_kind::z_opaque},
                 {"z antialiased", rdp_mode_kind::z_antialiased}};
    constexpr int CASES = 80;
    int entered[5][2] = {};
    Random rng(0x5EEDD);
    for (const Instance& aim : instances) {
        for (const auto& kind : kinds) {
            for (int n = 0; n < CASES; ++n) {
                SCOPED_TRACE(testing::Message() << aim.name << ", " << kind.name << ", case " << n);
                randomize_images(rng);
                uint32_t reads[2];
                // One cycle reading the LOD fraction takes its runs a pixel at a time: less often.
                const uint32_t lod_chance = aim.cycle_type == 0 ? 25 : 50;
                for (int c = 0; c < 2; ++c) {
                    reads[c] = aim.reads[c];
                    for (uint32_t bit : {TEXEL0, TEXEL1, LOD})
                        if ((aim.may[c] & bit) && rng.chance(bit == LOD ? lod_chance : 50))
                            reads[c] |= bit;
                }
                const std::vector<uint32_t> modes = fixed_depth_modes(
                    rng, aim.cycle_type, kind.kind == rdp_mode_kind::z_antialiased);
                std::vector<uint32_t> list = list_of(
                    rng, modes, texel_combine(rng, aim.cycle_type, reads), COLOR, DEPTH, -8, true);
                // Each triangle's highest mip-map level, so that the LOD fraction varies along a
                // line (the list's other commands are two words each).
                for (size_t i = 0; i < list.size(); i += list[i] >> 24 == 0x0F ? 44 : 2)
                    if (list[i] >> 24 == 0x0F) list[i] |= rng.below(8) << 19;
                ASSERT_NO_FATAL_FAILURE(expect_same_as_reference(list, {COLOR / 4, REGION_WORDS},
                                                                 {DEPTH / 4, REGION_WORDS}));
                const uint32_t* const last = &list[list.size() - 44];
                ASSERT_EQ(last[0] >> 24, 0x0Fu);
                const rdp_renderer_fn renderer = chosen_renderer();
                if (!runs_on_lanes(renderer) || longest_full_run(last) < 10) continue;
                for (int i = 0; i < 5; ++i)
                    for (int k = 0; k < 2; ++k)
                        entered[i][k] += instances[i].cycle_type == rdp_other_modes.cycle_type &&
                                         instances[i].renderer == renderer &&
                                         kinds[k].kind == rdp_span_mode_kind();
            }
        }
    }
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 2; ++k)
            EXPECT_GE(entered[i][k], 10) << instances[i].name << ", " << kinds[k].name;
    EXPECT_GT(drawn, 10 * CASES * 2 / 3);
}

}  // namespace
