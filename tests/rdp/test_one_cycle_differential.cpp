// The one-cycle untextured renderer against the reference renderer on random modes, colours and
// small shaded, depth-buffered primitives over random images, hidden bits and pipeline
// registers: RDRAM, hidden bits and the persistent registers must agree bit for bit.
#include <cstring>

#include "rdp_differential.h"

namespace {

using namespace rdp_diff;

// Set Combine with cycle-1 selectors (and with two_cycle cycle-0 selectors too) that read no
// texel and no LOD fraction, so that the path is the untextured one; other cycle-0 fields are
// random.
std::vector<uint32_t> random_combine(Random& rng, bool two_cycle) {
    static const uint32_t a_rgb[] = {0, 3, 4, 5, 6, 7, 8, 12, 15};
    static const uint32_t b_rgb[] = {0, 3, 4, 5, 6, 7, 9, 15};
    static const uint32_t m_rgb[] = {0, 3, 4, 5, 6, 7, 10, 11, 12, 14, 15, 16, 31};
    static const uint32_t d_rgb[] = {0, 3, 4, 5, 6, 7};
    static const uint32_t abd_alpha[] = {0, 3, 4, 5, 6, 7};
    static const uint32_t m_alpha[] = {3, 4, 5, 6, 7};
    const uint32_t w0 =
        (0x3Cu << 24) | (rng.word() & 0x00FFFE00) | (rng.pick(a_rgb) << 5) | rng.pick(m_rgb);
    uint32_t w1 = rng.word() & 0xF003FE00;  // the cycle-0 fields
    w1 |= rng.pick(b_rgb) << 24;
    w1 |= rng.pick(abd_alpha) << 21;
    w1 |= rng.pick(m_alpha) << 18;
    w1 |= rng.pick(d_rgb) << 6;
    w1 |= rng.pick(abd_alpha) << 3;
    w1 |= rng.pick(abd_alpha);
    if (!two_cycle) return {w0, w1};
    const uint32_t w0_cycle0 = (rng.pick(a_rgb) << 20) | (rng.pick(m_rgb) << 15) |
                               (rng.pick(abd_alpha) << 12) | (rng.pick(m_alpha) << 9);
    const uint32_t w1_cycle0 = (rng.pick(b_rgb) << 28) | (rng.pick(d_rgb) << 15) |
                               (rng.pick(abd_alpha) << 12) | (rng.pick(abd_alpha) << 9);
    return {(w0 & ~0x00FFFE00u) | w0_cycle0, (w1 & ~0xF003FE00u) | w1_cycle0};
}

// A shaded, depth-buffered triangle (command 0x0D) with edges around the 64 x 64 image.
std::vector<uint32_t> random_triangle(Random& rng) {
    const uint32_t left_major = rng.below(2);
    const int32_t yh = rng.range(-8, 240), ym = yh + rng.range(0, 120), yl = ym + rng.range(0, 120);
    std::vector<uint32_t> t(28);
    t[0] = (0x0Du << 24) | (left_major << 23) | (rng.below(64) << 16) |
           (static_cast<uint32_t>(yl) & 0x3FFF);
    t[1] = ((static_cast<uint32_t>(ym) & 0x3FFF) << 16) | (static_cast<uint32_t>(yh) & 0x3FFF);
    for (int edge = 0; edge < 3; ++edge) {
        t[2 + edge * 2] = small_fixed(rng, -8, 72);
        t[3 + edge * 2] = small_fixed(rng, -4, 3);
    }
    const bool wild = rng.chance(15);
    for (int i = 8; i < 24; ++i) {
        // Integer words: values, then x, edge and y derivatives; fraction words random.
        const bool integer_word = ((i - 8) & 4) == 0;
        if (wild || !integer_word) {
            t[i] = rng.word();
        } else if (i < 10) {
            t[i] = (rng.below(256) << 16) | rng.below(256);
        } else {
            t[i] = ((static_cast<uint32_t>(rng.range(-12, 12)) & 0xFFFF) << 16) |
                   (static_cast<uint32_t>(rng.range(-12, 12)) & 0xFFFF);
        }
    }
    t[24] = wild ? rng.word() : rng.word() & 0x7FFFFFFF;  // Z
    for (int i = 25; i < 28; ++i) t[i] = wild ? rng.word() : small_fixed(rng, -2000, 2000);
    return t;
}

// The same triangle with texture coefficients (command 0x0F): s and t within some tens of
// texels, w mostly positive, steps of up to a few texels a pixel.
std::vector<uint32_t> random_textured_triangle(Random& rng) {
    std::vector<uint32_t> t = random_triangle(rng);
    t[0] = (t[0] & ~0x3F000000u) | (0x0Fu << 24);
    std::vector<uint32_t> texture(16);
    const bool wild = rng.chance(10);
    auto pair = [&rng](int32_t lo, int32_t hi) {
        return ((static_cast<uint32_t>(rng.range(lo, hi)) & 0xFFFF) << 16) |
               (static_cast<uint32_t>(rng.range(lo, hi)) & 0xFFFF);
    };
    texture[0] = pair(-2000, 2000);                                       // S, T
    texture[1] = static_cast<uint32_t>(rng.range(-0x100, 0x7FFF)) << 16;  // W
    texture[2] = pair(-200, 200);                                         // DsDx, DtDx
    texture[3] = static_cast<uint32_t>(rng.range(-64, 64)) << 16;         // DwDx
    for (int i = 4; i < 8; ++i) texture[i] = rng.word();                  // fractions
    texture[8] = pair(-200, 200);                                         // DsDe, DtDe
    texture[9] = static_cast<uint32_t>(rng.range(-64, 64)) << 16;
    texture[10] = pair(-200, 200);  // DsDy, DtDy
    texture[11] = static_cast<uint32_t>(rng.range(-64, 64)) << 16;
    for (int i = 12; i < 16; ++i) texture[i] = rng.word();
    if (wild)
        for (uint32_t& w : texture) w = rng.word();
    t.insert(t.begin() + 24, texture.begin(), texture.end());
    return t;
}

// Eight tiles of any format, size, line, address, palette, clamp, mirror, mask and shift, with
// their extents.
std::vector<uint32_t> random_tiles(Random& rng) {
    std::vector<uint32_t> list;
    for (uint32_t tile = 0; tile < 8; ++tile) {
        list.push_back((0x35u << 24) | (rng.word() & 0x00FBFFFF));
        list.push_back((tile << 24) | (rng.word() & 0x00FFFFFF));
        list.push_back((0x32u << 24) | (rng.word() & 0x00FFFFFF));
        list.push_back((tile << 24) | (rng.word() & 0x00FFFFFF));
    }
    return list;
}

std::vector<uint32_t> random_fill_rect(Random& rng) {
    const uint32_t xh = rng.below(280), yh = rng.below(280);
    const uint32_t xl = xh + rng.below(80), yl = yh + rng.below(80);
    return {(0x36u << 24) | ((xl & 0xFFF) << 12) | (yl & 0xFFF),
            ((xh & 0xFFF) << 12) | (yh & 0xFFF)};
}

// Any combiner selectors, then selectors that read a texel or the LOD fraction replaced by PRIM
// where the draw's budget does not allow them, so that every two-cycle renderer gets its share:
// level 0 any, 1 no texel 1 in cycle 1, 2 texel 0 and the LOD fraction in cycle 0 only, 3 none.
std::vector<uint32_t> random_textured_combine(Random& rng) {
    enum Kind { rgb, rgb_m, alpha, alpha_m };
    struct Field {
        int word, shift, width, cycle;
        Kind kind;
    };
    static const Field fields[] = {
        {0, 20, 4, 0, rgb},   {0, 15, 5, 0, rgb_m},   {0, 12, 3, 0, alpha}, {0, 9, 3, 0, alpha_m},
        {0, 5, 4, 1, rgb},    {0, 0, 5, 1, rgb_m},    {1, 28, 4, 0, rgb},   {1, 24, 4, 1, rgb},
        {1, 21, 3, 1, alpha}, {1, 18, 3, 1, alpha_m}, {1, 15, 3, 0, rgb},   {1, 12, 3, 0, alpha},
        {1, 9, 3, 0, alpha},  {1, 6, 3, 1, rgb},      {1, 3, 3, 1, alpha},  {1, 0, 3, 1, alpha},
    };
    uint32_t w[2] = {0x3C000000 | (rng.word() & 0xFFFFFF), rng.word()};
    const uint32_t level = rng.below(4);
    for (const Field& f : fields) {
        const uint32_t mask = (1u << f.width) - 1;
        const uint32_t v = (w[f.word] >> f.shift) & mask;
        const bool texel0 = v == 1 || (f.kind == rgb_m && v == 8);
        const bool texel1 = v == 2 || (f.kind == rgb_m && v == 9);
        const bool lod = (f.kind == rgb_m && v == 13) || (f.kind == alpha_m && v == 0);
        const bool allowed = level == 0 || (level == 1 && !(texel1 && f.cycle == 1)) ||
                             (level == 2 && !texel1 && !(f.cycle == 1 && (texel0 || lod))) ||
                             (level == 3 && !texel0 && !texel1 && !lod);
        if (!allowed) w[f.word] = (w[f.word] & ~(mask << f.shift)) | (3u << f.shift);
    }
    return {w[0], w[1]};
}

// cycle_type 0 or 1; textured: any combiner selectors, random tiles and textured triangles.
// Other modes for the loops that fix their modes at compile time: no key, no coverage times
// alpha, no forced blend, no colour on coverage, matrix dither, depth compare and update; with
// or without antialiasing over the memory colour (then mostly in z_mode 0 with the coverage
// clamped), the rest random.
std::vector<uint32_t> fixed_kind_modes(Random& rng) {
    const uint32_t w0 = (0x2Fu << 24) | (rng.word() & 0x000FFE70);
    uint32_t w1 = (rng.word() & 0xFFFF2F07) | 0x30;
    if (rng.chance(50))
        w1 = (w1 & ~0x2F00u) | 0x48 | (rng.chance(50) ? 0x2000u : 0u) |
             (rng.chance(25) ? rng.below(16) << 8 : 0u);
    else
        w1 &= ~0x0F00u;
    return {w0, w1};
}

// The key on without alpha from coverage, the final cycle (A - key centre) x key scale + D, mostly
// with D zero, and Set Key with narrow widths and small scales: the key values then fall around
// 0..255 instead of saturating.
void key_near_its_centre(Random& rng, std::vector<uint32_t>& modes,
                         std::vector<uint32_t>& combine) {
    static const uint32_t a_rgb[] = {0, 3, 4, 5};
    static const uint32_t d_rgb[] = {7, 7, 7, 7, 0, 3, 4, 5};
    modes[0] |= 0x100;
    modes[1] &= ~0x1000u;
    combine[0] = (combine[0] & ~0x1FFu) | (rng.pick(a_rgb) << 5) | 6u;
    combine[1] = (combine[1] & ~0x0F0001C0u) | (6u << 24) | (rng.pick(d_rgb) << 6);
}
std::vector<uint32_t> narrow_key(Random& rng) {
    auto width = [&rng] { return rng.below(48); };
    auto centre_scale = [&rng] { return (rng.below(256) << 8) | rng.below(9); };
    return {(0x2Au << 24) | (width() << 12) | width(), (centre_scale() << 16) | centre_scale(),
            0x2B000000, (width() << 16) | centre_scale()};
}

// cycle_type 0 or 1; fixed_kinds: one-cycle modes that the fixed-mode loops take; keyed: the
// key near its centre.
std::vector<uint32_t> random_list(Random& rng, uint32_t cycle_type, bool textured = false,
                                  bool fixed_kinds = false, bool keyed = false) {
    static const uint32_t sizes[] = {2, 2, 2, 2, 3, 1};
    const uint32_t size = rng.pick(sizes);
    const uint32_t format = rng.chance(80) ? 0 : 4;
    std::vector<uint32_t> list = {
        (0x3Fu << 24) | (format << 21) | (size << 19) | (WIDTH - 1),
        COLOR,
        0x3E000000,
        DEPTH,
        // Scissor inside the image, sometimes one field only.
        (0x2Du << 24) | (rng.below(16) << 12) | rng.below(16),
        (rng.chance(10) ? (2u | rng.below(2)) << 24 : 0u) | ((192 + rng.below(65)) << 12) |
            (192 + rng.below(65)),
        // The cycle type with any other mode bits.
        (0x2Fu << 24) | (cycle_type << 20) | (rng.word() & 0x000FFFF0),
        rng.word(),
    };
    if (fixed_kinds) {
        const std::vector<uint32_t> modes = fixed_kind_modes(rng);
        list[6] = modes[0];
        list[7] = modes[1];
    }
    std::vector<uint32_t> combine =
        textured ? random_textured_combine(rng) : random_combine(rng, cycle_type == 1);
    if (keyed) {
        std::vector<uint32_t> modes = {list[6], list[7]};
        key_near_its_centre(rng, modes, combine);
        list[6] = modes[0];
        list[7] = modes[1];
    }
    list.insert(list.end(), combine.begin(), combine.end());
    const uint32_t colours[] = {0x38, 0x39, 0x3A, 0x3B};
    for (uint32_t command : colours) {
        list.push_back((command << 24) | (rng.word() & 0xFFFF));
        list.push_back(rng.word());
    }
    if (keyed) {
        const std::vector<uint32_t> key = narrow_key(rng);
        list.insert(list.end(), key.begin(), key.end());
    } else {
        list.push_back((0x2Au << 24) | (rng.word() & 0xFFFFFF));  // key G, B
        list.push_back(rng.word());
        list.push_back(0x2B000000);  // key R
        list.push_back(rng.word() & 0x0FFFFFFF);
    }
    list.push_back((0x2Cu << 24) | (rng.word() & 0x3FFFFF));  // convert (K4, K5)
    list.push_back(rng.word());
    list.push_back(0x2E000000);  // prim depth
    list.push_back(rng.word());
    if (textured) {
        const std::vector<uint32_t> tiles = random_tiles(rng);
        list.insert(list.end(), tiles.begin(), tiles.end());
    }
    const uint32_t primitives = 1 + rng.below(3);
    for (uint32_t p = 0; p < primitives; ++p) {
        const std::vector<uint32_t> prim =
            rng.chance(75) ? (textured ? random_textured_triangle(rng) : random_triangle(rng))
                           : random_fill_rect(rng);
        list.insert(list.end(), prim.begin(), prim.end());
    }
    return list;
}

class RendererDifferential : public DifferentialTest {
protected:
    static constexpr uint32_t ANY_PATH = ~0u;

    // Runs random lists through the production renderers and the reference; everything they
    // touch must agree. path_word is the render-path word the lists must select (any with
    // ANY_PATH; the lists of each path are counted in path_cases).
    void expect_matches_reference(uint32_t seed, uint32_t cycle_type, const uint32_t& path_word,
                                  uint32_t expected_path, int cases, int min_drawn,
                                  bool textured = false, bool fixed_kinds = false) {
        Random rng(seed);
        int drawn_cases = 0;
        for (int n = 0; n < cases; ++n) {
            SCOPED_TRACE(testing::Message() << "case " << n);
            randomize_images(rng);
            randomize_statics(rng);
            if (textured) randomize_tmem(rng);
            const DrawnTwice d = draw_twice(random_list(rng, cycle_type, textured, fixed_kinds));
            if (expected_path != ANY_PATH) {
                ASSERT_EQ(path_word, expected_path);
            }
            if (path_word < 4) ++path_cases[path_word];
            drawn_cases += d.drew();
            ASSERT_NO_FATAL_FAILURE(assert_same_drawing(d));
        }
        // Most cases must actually draw something for the comparison to mean anything.
        EXPECT_GT(drawn_cases, min_drawn);
    }
    int path_cases[4] = {};
};

class OneCycleDifferential : public RendererDifferential {};
class TwoCycleDifferential : public RendererDifferential {};

TEST_F(OneCycleDifferential, TemplateMatchesReference) {
    expect_matches_reference(0x5EED1, 0, rdp_render_path.path_1cycle, 2, 400, 250);
}

// The untextured two-cycle loop: the interleaved order, set A one pixel late, the alpha
// compare with the next position's cycle-0 value, the texel hand-over.
TEST_F(TwoCycleDifferential, UntexturedMatchesReference) {
    expect_matches_reference(0x5EED2, 1, rdp_render_path.path_2cycle, 3, 400, 250);
}

// Textured two-cycle modes: any combiner inputs and texture modes, random tiles and TMEM. The
// renderer the selection picks (complete, two texels, one texel, none) must match the
// reference's own order, LOD, tile pair and end-of-line rule.
TEST_F(TwoCycleDifferential, TexturedMatchesReference) {
    expect_matches_reference(0x5EED3, 1, rdp_render_path.path_2cycle, ANY_PATH, 600, 300, true);
    for (int path = 0; path < 4; ++path) {
        SCOPED_TRACE(path);
        EXPECT_GT(path_cases[path], 40);
    }
}

// Upgrade tests: on modes for which the selection picks a smaller two-cycle renderer, the next
// larger one draws the same. The texel records and the LOD fraction may differ. The complete
// renderer's end-of-line rule changes what the position past the line's end sees, so against
// it only RDRAM is compared, and only when cycle 0 reads no combined colour and no alpha compare
// runs.
rdp_renderer_fn forced_renderer = nullptr;
void draw_forced(int32_t first, int32_t last, int32_t tile, int32_t left_major) {
    forced_renderer(first, last, tile, left_major);
}

bool cycle0_reads_combined() {
    const rdp_combine_record& c = rdp_combine;
    return c.comb_a_rgb_0 == 0 || c.comb_b_rgb_0 == 0 || c.comb_d_rgb_0 == 0 ||
           c.comb_m_rgb_0 == 0 || c.comb_m_rgb_0 == 7 || c.comb_a_alpha_0 == 0 ||
           c.comb_b_alpha_0 == 0 || c.comb_d_alpha_0 == 0;
}

class TwoCycleUpgrade : public RendererDifferential {
protected:
    void expect_upgrade_draws_the_same(uint32_t seed, uint32_t from_path, rdp_renderer_fn larger) {
        Random rng(seed);
        int compared = 0;
        for (int n = 0; n < 800; ++n) {
            SCOPED_TRACE(testing::Message() << "case " << n);
            randomize_images(rng);
            randomize_statics(rng);
            randomize_tmem(rng);
            const std::vector<uint32_t> list = random_list(rng, 1, true);
            const Snapshot before = take_snapshot();
            run(list);
            if (rdp_render_path.path_2cycle != from_path) continue;
            const bool full = from_path == 1;
            if (full && (cycle0_reads_combined() || rdp_other_modes.alpha_compare_en)) continue;
            Snapshot selected = take_snapshot();

            restore_snapshot(before);
            forced_renderer = larger;
            rdp_renderer_override = draw_forced;
            run(list);
            rdp_renderer_override = nullptr;
            Snapshot upgraded = take_snapshot();

            ++compared;
            ASSERT_NO_FATAL_FAILURE(assert_same_images(selected, upgraded));
            for (Snapshot* snapshot : {&selected, &upgraded}) {
                rdp_pipeline_statics_record& st = snapshot->statics;
                st.texel0_color = st.texel1_color = st.next_texel_color = {};
                st.lod_fraction = 0;
                if (full) st.combined_color = {};
            }
            ASSERT_TRUE(same_statics(selected, upgraded));
        }
        EXPECT_GT(compared, 30);
    }
};

TEST_F(TwoCycleUpgrade, NoneToOneTexel) {
    expect_upgrade_draws_the_same(0x0B61, 3, rdp_span_draw_2cycle_one_texel);
}
TEST_F(TwoCycleUpgrade, OneTexelToTwoTexels) {
    expect_upgrade_draws_the_same(0x0B62, 2, rdp_span_draw_2cycle_two_texels);
}
TEST_F(TwoCycleUpgrade, TwoTexelsToCompleteOutsideTheEndOfLineRule) {
    expect_upgrade_draws_the_same(0x0B63, 1, rdp_span_draw_2cycle_full);
}

// The same on modes that the opaque and antialiased depth-buffered loops fix.
TEST_F(OneCycleDifferential, FixedModeLoopsMatchReference) {
    expect_matches_reference(0x5EED4, 0, rdp_render_path.path_1cycle, 2, 400, 250, false, true);
}

// The chroma key near its centre in both cycle types, where the fold of the channel sums, the
// push of sums ending in 8 and the smallest of the three channels decide the pixel alpha. The
// last pixel's alpha shows that the key values mostly land inside 0..255.
class KeyDifferential : public RendererDifferential {};

TEST_F(KeyDifferential, KeyNearItsCentreMatchesReference) {
    Random rng(0x5EED8);
    int drawn = 0, inside = 0;
    for (uint32_t cycle_type = 0; cycle_type < 2; ++cycle_type) {
        for (int n = 0; n < 300; ++n) {
            SCOPED_TRACE(testing::Message() << "cycle type " << cycle_type << " case " << n);
            randomize_images(rng);
            randomize_statics(rng);
            const DrawnTwice d = draw_twice(random_list(rng, cycle_type, false, false, true));
            const int32_t alpha = d.production.statics.pixel_color.a;
            inside += alpha > 0 && alpha < 255;
            drawn += d.drew();
            ASSERT_NO_FATAL_FAILURE(assert_same_drawing(d));
        }
    }
    EXPECT_GT(drawn, 400);
    EXPECT_GT(inside, 150);
}

}  // namespace
