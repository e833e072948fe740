// The one-cycle textured renderers against the reference renderer on random modes, tiles, TMEM
// bytes and palettes, with textured triangles and texture rectangles over random images; and the
// upgrade tests: where the render path picks a smaller renderer, the next larger one must draw
// the same (only the texel registers and the LOD fraction may differ).
#include <cstring>

#include "rdp_differential.h"

namespace {

using namespace rdp_diff;

// Two signed 16-bit integer halves in one word.
uint32_t halves(int32_t high, int32_t low) {
    return ((static_cast<uint32_t>(high) & 0xFFFF) << 16) | (static_cast<uint32_t>(low) & 0xFFFF);
}

// A shaded, textured, depth-buffered triangle (0x0F) around the 64 x 64 image; max LOD random.
std::vector<uint32_t> random_triangle(Random& rng) {
    const uint32_t left_major = rng.below(2);
    const int32_t yh = rng.range(-8, 200), ym = yh + rng.range(0, 100), yl = ym + rng.range(0, 100);
    std::vector<uint32_t> t(44);
    t[0] = (0x0Fu << 24) | (left_major << 23) | (rng.below(8) << 19) | (rng.below(8) << 16) |
           (static_cast<uint32_t>(yl) & 0x3FFF);
    t[1] = ((static_cast<uint32_t>(ym) & 0x3FFF) << 16) | (static_cast<uint32_t>(yh) & 0x3FFF);
    for (int edge = 0; edge < 3; ++edge) {
        t[2 + edge * 2] = small_fixed(rng, -8, 72);
        t[3 + edge * 2] = small_fixed(rng, -4, 3);
    }
    const bool wild = rng.chance(10);
    for (int i = 8; i < 24; ++i) t[i] = rng.word() & (((i - 8) & 4) ? 0xFFFFFFFF : 0x00FF00FF);
    // Texture: S, T in S10.5 (a few dozen texels), W mostly positive; small steps.
    const int32_t scale = rng.chance(50) ? 8 : 64;
    t[24] = halves(rng.range(-200, 2000), rng.range(-200, 2000));
    t[25] = halves(rng.chance(85) ? rng.range(0x100, 0x7FFF) : rng.range(-0x8000, 0x7FFF), 0);
    for (int i : {26, 32, 34}) t[i] = halves(rng.range(-scale, scale), rng.range(-scale, scale));
    for (int i : {27, 33, 35}) t[i] = halves(rng.range(-0x200, 0x200), 0);
    for (int i : {28, 29, 30, 31, 36, 37, 38, 39}) t[i] = rng.word();
    if (wild)
        for (int i = 24; i < 40; ++i) t[i] = rng.word();
    t[40] = rng.word() & 0x7FFFFFFF;
    for (int i = 41; i < 44; ++i) t[i] = small_fixed(rng, -2000, 2000);
    return t;
}

// A texture rectangle (or its flipped form) inside the image.
std::vector<uint32_t> random_texture_rect(Random& rng) {
    const uint32_t xh = rng.below(240), yh = rng.below(240);
    const uint32_t xl = xh + rng.below(80), yl = yh + rng.below(80);
    const uint32_t command = rng.chance(70) ? 0x24 : 0x25;
    return {(command << 24) | ((xl & 0xFFF) << 12) | (yl & 0xFFF),
            (rng.below(8) << 24) | ((xh & 0xFFF) << 12) | (yh & 0xFFF), rng.word(),
            halves(rng.range(-0x1000, 0x1000), rng.range(-0x1000, 0x1000))};
}

void randomize_state(Random& rng) {
    randomize_images(rng);
    randomize_tmem(rng);
    randomize_statics(rng);
}

// Set Combine with random selectors; cycle 1 reads texels and the LOD fraction often.
std::vector<uint32_t> random_combine(Random& rng, uint32_t texture_path) {
    static const uint32_t texel1_rgb[] = {2, 9};  // texel 1 as a colour, its alpha as M
    uint32_t w0 = (0x3Cu << 24) | (rng.word() & 0x00FFFFFF);
    uint32_t w1 = rng.word();
    if (texture_path == 0) {
        w0 = (w0 & ~0x1Fu) | texel1_rgb[rng.below(2)];  // M of cycle 1
    } else if (texture_path == 1) {
        // Cycle 1: A texel 0, M the LOD fraction or texel 0 alpha, no texel 1 anywhere.
        w0 = (w0 & ~0x1FFu) | (1u << 5) | (rng.chance(50) ? 13u : 8u);
        w1 = (w1 & ~0x0F0001FFu) | (15u << 24) | (rng.below(2) << 6) | (rng.chance(50) ? 1u : 7u);
        w1 = (w1 & ~0x00FC0038u) | (7u << 21) | (rng.below(2) << 18) | (7u << 3);
    } else {
        // Cycle 1 without texture inputs: (PRIM - 0) x SHADE + SHADE, alpha SHADE.
        w0 = (w0 & ~0x1FFu) | (3u << 5) | 4u;
        w1 = (w1 & ~0x0FFC01FFu) | (15u << 24) | (7u << 21) | (7u << 18) | (4u << 6) | (7u << 3) |
             4u;
    }
    return {w0, w1};
}

// One random case: modes, colours, tiles and sizes, a few textured primitives.
std::vector<uint32_t> random_list(Random& rng) {
    const uint32_t size = rng.chance(85) ? 2 : rng.chance(50) ? 3 : 1;
    std::vector<uint32_t> list = {
        (0x3Fu << 24) | (size << 19) | (WIDTH - 1),
        COLOR,
        0x3E000000,
        DEPTH,
        (0x2Du << 24) | (rng.below(16) << 12) | rng.below(16),
        ((192 + rng.below(65)) << 12) | (192 + rng.below(65)),
        (0x2Fu << 24) | (rng.word() & 0x000FFFF0),
        rng.word(),
    };
    const std::vector<uint32_t> combine = random_combine(rng, rng.below(3));
    list.insert(list.end(), combine.begin(), combine.end());
    for (uint32_t command : {0x38u, 0x39u, 0x3Bu}) {
        list.push_back((command << 24) | (rng.word() & 0xFFFF));
        list.push_back(rng.word());
    }
    list.push_back((0x3Au << 24) | (rng.word() & 0x1FFF));  // prim colour, LOD min and fraction
    list.push_back(rng.word());
    list.push_back((0x2Cu << 24) | (rng.word() & 0x3FFFFF));  // convert K0-K5
    list.push_back(rng.word());
    list.push_back(0x2E000000);
    list.push_back(rng.word());
    for (uint32_t tile = 0; tile < 8; ++tile) {
        // Set Tile: any format and size, small lines, masks and shifts often zero.
        uint32_t w1 = (tile << 24) | (rng.word() & 0x00FFFFFF);
        if (rng.chance(40)) w1 &= ~0x0003C0F0u;  // no masks: clamped axes
        const bool rgba16 = rng.chance(30);      // the renderers' written-out case
        list.push_back((0x35u << 24) | ((rgba16 ? 0 : rng.below(8)) << 21) |
                       ((rgba16 ? 2 : rng.below(4)) << 19) | (rng.below(16) << 9) | rng.below(512));
        list.push_back(w1);
        const uint32_t sl = rng.below(64), tl = rng.below(64);
        list.push_back((0x32u << 24) | (sl << 12) | tl);
        list.push_back((tile << 24) | ((sl + rng.below(256)) << 12) | (tl + rng.below(256)));
    }
    const uint32_t primitives = 1 + rng.below(3);
    for (uint32_t p = 0; p < primitives; ++p) {
        const std::vector<uint32_t> prim =
            rng.chance(70) ? random_triangle(rng) : random_texture_rect(rng);
        list.insert(list.end(), prim.begin(), prim.end());
    }
    return list;
}

class TexturedDifferential : public DifferentialTest {};

TEST_F(TexturedDifferential, TemplatesMatchReference) {
    Random rng(0x7E47);
    int drawn = 0, paths[3] = {0, 0, 0};
    for (int n = 0; n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        randomize_state(rng);
        const DrawnTwice d = draw_twice(random_list(rng));
        ++paths[rdp_render_path.path_1cycle < 3 ? rdp_render_path.path_1cycle : 2];
        drawn += d.drew();
        ASSERT_NO_FATAL_FAILURE(assert_same_drawing(d));
    }
    EXPECT_GT(drawn, 250) << paths[0] << " " << paths[1] << " " << paths[2];
    EXPECT_GT(paths[0], 60);  // each one-cycle path is exercised
    EXPECT_GT(paths[1], 60);
}

// None -> one texel on untextured modes, one texel -> full on one-texel modes.
TEST_F(TexturedDifferential, LargerRendererDrawsTheSame) {
    Random rng(0x0B6);
    int compared[2] = {0, 0};
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        randomize_state(rng);
        const std::vector<uint32_t> list = random_list(rng);
        const Snapshot before = take_snapshot();
        run(list);
        const uint32_t path = rdp_render_path.path_1cycle;
        if (path == 0) continue;
        Snapshot chosen = take_snapshot();

        restore_snapshot(before);
        rdp_renderer_override =
            path == 2 ? rdp_span_draw_1cycle_one_texel : rdp_span_draw_1cycle_full;
        run(list);
        rdp_renderer_override = nullptr;
        Snapshot larger = take_snapshot();
        ++compared[path - 1];

        ASSERT_NO_FATAL_FAILURE(assert_same_images(chosen, larger));
        for (Snapshot* s : {&chosen, &larger}) {
            s->statics.texel0_color = s->statics.texel1_color = {};
            s->statics.lod_fraction = 0;
        }
        ASSERT_TRUE(same_statics(chosen, larger));
    }
    EXPECT_GT(compared[0], 50);
    EXPECT_GT(compared[1], 50);
}

}  // namespace

namespace {

// A textured rectangle down to scan line 1023 with the LOD in use: line 1023 has no following
// record, so its last pixels take the rows of a line whose next line is not valid (and nothing
// reads past the span table).
TEST_F(TexturedDifferential, BottomLineHasNoNextLine) {
    Random rng(1023);
    for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng.word());
    const std::vector<uint32_t> list = {0x3F10003F,
                                        COLOR,  // 16-bit, 64 wide
                                        0x2D000000,
                                        0x00100FFF,  // scissor down to line 1023.75
                                        0x2F0128F0,
                                        0x00000000,  // tex_lod_en, filtered
                                        0x3C000000 | (1u << 5) | 13u,
                                        0x0FE00079,  // (TEXEL0 - 0) x LOD fraction + TEXEL0
                                        0x3A000000 | (5u << 8),
                                        0x80808080,  // prim LOD min 5
                                        0x35100400,
                                        0x00014050,
                                        0x32000000,
                                        0x0007C07C,
                                        0x240A0FFF,
                                        0x00000FE0,
                                        0x00000000,
                                        0x0C000400};  // (0,1016)-(40,1023.75), 3 texels a pixel
    const uint32_t first = COLOR / 4 + 1016 * 32, words = 8 * 32;
    run(list);
    const std::vector<uint32_t> production(rdram + first, rdram + first + words);
    const rdp_pipeline_statics_record production_statics = rdp_pipeline_statics_capture();
    std::memset(rdram + first, 0, words * 4);
    rdp_pipeline_statics_reset();
    {
        reference_renderer_scope reference;
        run(list);
    }
    const std::vector<uint32_t> reference(rdram + first, rdram + first + words);
    const rdp_pipeline_statics_record reference_statics = rdp_pipeline_statics_capture();
    EXPECT_EQ(production, reference);
    EXPECT_EQ(std::memcmp(&production_statics, &reference_statics, sizeof production_statics), 0);
    EXPECT_NE(half(COLOR, WIDTH, 20, 1023), 0u);
}

}  // namespace
