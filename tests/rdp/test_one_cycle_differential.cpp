// The one-cycle untextured renderer against the reference renderer on random modes, colours and
// small shaded, depth-buffered primitives over random images, hidden bits and pipeline
// registers: RDRAM, hidden bits and the persistent registers must agree bit for bit.
#include <cstring>
#include <random>

#include "rdp/reference_renderer.h"
#include "rdp_command_fixture.h"

namespace {

constexpr uint32_t COLOR = 0x100000;
constexpr uint32_t DEPTH = 0x200000;
constexpr uint32_t WIDTH = 64;
constexpr uint32_t REGION_WORDS = 0x5000 / 4;  // 20 KB from each image's start: 64 lines of 64 pixels

struct Snapshot {
    std::vector<uint32_t> color, depth;
    std::vector<uint8_t> color_hidden, depth_hidden;
    rdp_pipeline_statics_record statics;
};

Snapshot take_snapshot() {
    Snapshot s;
    s.color.assign(rdram + COLOR / 4, rdram + COLOR / 4 + REGION_WORDS);
    s.depth.assign(rdram + DEPTH / 4, rdram + DEPTH / 4 + REGION_WORDS);
    s.color_hidden.assign(rdp_rdram_extra_bits + COLOR / 2, rdp_rdram_extra_bits + COLOR / 2 + REGION_WORDS * 2);
    s.depth_hidden.assign(rdp_rdram_extra_bits + DEPTH / 2, rdp_rdram_extra_bits + DEPTH / 2 + REGION_WORDS * 2);
    s.statics = rdp_pipeline_statics_capture();
    return s;
}

void restore_snapshot(const Snapshot& s) {
    std::memcpy(rdram + COLOR / 4, s.color.data(), REGION_WORDS * 4);
    std::memcpy(rdram + DEPTH / 4, s.depth.data(), REGION_WORDS * 4);
    std::memcpy(rdp_rdram_extra_bits + COLOR / 2, s.color_hidden.data(), REGION_WORDS * 2);
    std::memcpy(rdp_rdram_extra_bits + DEPTH / 2, s.depth_hidden.data(), REGION_WORDS * 2);
    rdp_pipeline_statics_restore(s.statics);
}

// The record holds only 32-bit fields, so its bytes compare whole.
static_assert(sizeof(rdp_pipeline_statics_record) % 4 == 0);

class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t word() { return engine_(); }
    uint32_t below(uint32_t n) { return engine_() % n; }
    int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo + 1))); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <size_t N>
    uint32_t pick(const uint32_t (&values)[N]) { return values[below(N)]; }

private:
    std::mt19937 engine_;
};

// Set Combine with any cycle-0 selectors and cycle-1 selectors that read no texel and no LOD
// fraction, so that the one-cycle path is the untextured one.
std::vector<uint32_t> random_combine(Random& rng) {
    static const uint32_t a_rgb[] = {0, 3, 4, 5, 6, 7, 8, 12, 15};
    static const uint32_t b_rgb[] = {0, 3, 4, 5, 6, 7, 9, 15};
    static const uint32_t m_rgb[] = {0, 3, 4, 5, 6, 7, 10, 11, 12, 14, 15, 16, 31};
    static const uint32_t d_rgb[] = {0, 3, 4, 5, 6, 7};
    static const uint32_t abd_alpha[] = {0, 3, 4, 5, 6, 7};
    static const uint32_t m_alpha[] = {3, 4, 5, 6, 7};
    const uint32_t w0 = (0x3Cu << 24) | (rng.word() & 0x00FFFE00) | (rng.pick(a_rgb) << 5) | rng.pick(m_rgb);
    uint32_t w1 = rng.word() & 0xF003FE00;  // the cycle-0 fields
    w1 |= rng.pick(b_rgb) << 24;
    w1 |= rng.pick(abd_alpha) << 21;
    w1 |= rng.pick(m_alpha) << 18;
    w1 |= rng.pick(d_rgb) << 6;
    w1 |= rng.pick(abd_alpha) << 3;
    w1 |= rng.pick(abd_alpha);
    return {w0, w1};
}

uint32_t small_fixed(Random& rng, int32_t lo, int32_t hi) {
    return (static_cast<uint32_t>(rng.range(lo, hi)) << 16) | (rng.word() & 0xFFFF);
}

// A shaded, depth-buffered triangle (command 0x0D) with edges around the 64 x 64 image.
std::vector<uint32_t> random_triangle(Random& rng) {
    const uint32_t left_major = rng.below(2);
    const int32_t yh = rng.range(-8, 240), ym = yh + rng.range(0, 120), yl = ym + rng.range(0, 120);
    std::vector<uint32_t> t(28);
    t[0] = (0x0Du << 24) | (left_major << 23) | (rng.below(64) << 16) | (static_cast<uint32_t>(yl) & 0x3FFF);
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
    t[24] = wild ? rng.word() : rng.word() & 0x7FFFFFFF;                       // Z
    for (int i = 25; i < 28; ++i) t[i] = wild ? rng.word() : small_fixed(rng, -2000, 2000);
    return t;
}

std::vector<uint32_t> random_fill_rect(Random& rng) {
    const uint32_t xh = rng.below(280), yh = rng.below(280);
    const uint32_t xl = xh + rng.below(80), yl = yh + rng.below(80);
    return {(0x36u << 24) | ((xl & 0xFFF) << 12) | (yl & 0xFFF), ((xh & 0xFFF) << 12) | (yh & 0xFFF)};
}

void randomize_rdram_and_statics(Random& rng) {
    for (uint32_t i = 0; i < REGION_WORDS; ++i) {
        rdram[COLOR / 4 + i] = rng.word();
        rdram[DEPTH / 4 + i] = rng.word();
    }
    for (uint32_t i = 0; i < REGION_WORDS * 2; ++i) {
        rdp_rdram_extra_bits[COLOR / 2 + i] = static_cast<uint8_t>(rng.below(4));
        rdp_rdram_extra_bits[DEPTH / 2 + i] = static_cast<uint8_t>(rng.below(4));
    }
    rdp_pipeline_statics_record s{};
    s.noise_seed = rng.word();
    s.noise = static_cast<int32_t>(rng.below(8) * 64 + 32);
    s.blend_shift_a = rng.below(5);
    s.blend_shift_b = rng.below(5);
    s.blend_shift_a0 = rng.below(5);
    s.blend_shift_b0 = rng.below(5);
    s.prev_dz_enc = rng.below(16);
    auto color = [&rng](uint32_t limit) {
        return rdp_rgba{static_cast<int32_t>(rng.below(limit)), static_cast<int32_t>(rng.below(limit)),
                        static_cast<int32_t>(rng.below(limit)), static_cast<int32_t>(rng.below(limit))};
    };
    s.memory_color_a = color(256);
    s.memory_color_b = color(256);
    s.combined_color = color(512);
    s.shade_color = color(256);
    s.pixel_color = color(256);
    s.blended_color = color(256);
    s.texel0_color = color(512);
    s.texel1_color = color(512);
    s.next_texel_color = color(512);
    s.lod_fraction = static_cast<int32_t>(rng.below(512));
    s.inverse_alpha = static_cast<int32_t>(rng.below(256));
    s.blender_shade_alpha = static_cast<int32_t>(rng.below(256));
    rdp_pipeline_statics_restore(s);
}

// Other modes for the loops that fix their modes at compile time: no key, no coverage times
// alpha, no forced blend, no colour on coverage, matrix dither, depth compare and update; with
// or without antialiasing over the memory colour, the rest random.
std::vector<uint32_t> fixed_kind_modes(Random& rng) {
    const uint32_t w0 = (0x2Fu << 24) | (rng.word() & 0x000FFE70);
    uint32_t w1 = (rng.word() & 0xFFFF2F07) | 0x30;
    if (rng.chance(50)) w1 = (w1 & ~0x2C00u) | 0x48 | (rng.chance(50) ? 0x2000u : 0u) | (rng.below(4) << 10);
    else w1 &= ~0x0F00u;
    return {w0, w1};
}

std::vector<uint32_t> random_list(Random& rng, bool fixed_kinds) {
    static const uint32_t sizes[] = {2, 2, 2, 2, 3, 1};
    const uint32_t size = rng.pick(sizes);
    const uint32_t format = rng.chance(80) ? 0 : 4;
    std::vector<uint32_t> list = {
        (0x3Fu << 24) | (format << 21) | (size << 19) | (WIDTH - 1), COLOR,
        0x3E000000, DEPTH,
        // Scissor inside the image, sometimes one field only.
        (0x2Du << 24) | (rng.below(16) << 12) | rng.below(16),
        (rng.chance(10) ? (2u | rng.below(2)) << 24 : 0u) | ((192 + rng.below(65)) << 12) | (192 + rng.below(65)),
        // One cycle with any other mode bits.
        (0x2Fu << 24) | (rng.word() & 0x000FFFF0), rng.word(),
    };
    if (fixed_kinds) {
        const std::vector<uint32_t> modes = fixed_kind_modes(rng);
        list[6] = modes[0];
        list[7] = modes[1];
    }
    const std::vector<uint32_t> combine = random_combine(rng);
    list.insert(list.end(), combine.begin(), combine.end());
    const uint32_t colours[] = {0x38, 0x39, 0x3A, 0x3B};
    for (uint32_t command : colours) {
        list.push_back((command << 24) | (rng.word() & 0xFFFF));
        list.push_back(rng.word());
    }
    list.push_back((0x2Au << 24) | (rng.word() & 0xFFFFFF));  // key G, B
    list.push_back(rng.word());
    list.push_back(0x2B000000);  // key R
    list.push_back(rng.word() & 0x0FFFFFFF);
    list.push_back((0x2Cu << 24) | (rng.word() & 0x3FFFFF));  // convert (K4, K5)
    list.push_back(rng.word());
    list.push_back(0x2E000000);  // prim depth
    list.push_back(rng.word());
    const uint32_t primitives = 1 + rng.below(3);
    for (uint32_t p = 0; p < primitives; ++p) {
        const std::vector<uint32_t> prim = rng.chance(75) ? random_triangle(rng) : random_fill_rect(rng);
        list.insert(list.end(), prim.begin(), prim.end());
    }
    return list;
}

class OneCycleDifferential : public RdpCommandTest {
protected:
    void run_cases(uint32_t seed, bool fixed_kinds);
};

void OneCycleDifferential::run_cases(uint32_t seed, bool fixed_kinds) {
    Random rng(seed);
    int drawn_cases = 0;
    for (int n = 0; n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        randomize_rdram_and_statics(rng);
        const std::vector<uint32_t> list = random_list(rng, fixed_kinds);
        const Snapshot before = take_snapshot();

        run(list);
        ASSERT_EQ(rdp_render_path.path_1cycle, 2u);
        const Snapshot production = take_snapshot();

        restore_snapshot(before);
        {
            reference_renderer_scope reference;
            run(list);
        }
        const Snapshot reference = take_snapshot();

        if (production.color != before.color) ++drawn_cases;
        ASSERT_EQ(production.color, reference.color);
        ASSERT_EQ(production.color_hidden, reference.color_hidden);
        ASSERT_EQ(production.depth, reference.depth);
        ASSERT_EQ(production.depth_hidden, reference.depth_hidden);
        ASSERT_EQ(std::memcmp(&production.statics, &reference.statics, sizeof production.statics), 0);
    }
    // Most cases must actually draw something for the comparison to mean anything.
    EXPECT_GT(drawn_cases, 250);
}

TEST_F(OneCycleDifferential, TemplateMatchesReference) { run_cases(0x5EED1, false); }

// The same on modes that the opaque and antialiased depth-buffered loops fix.
TEST_F(OneCycleDifferential, FixedModeLoopsMatchReference) { run_cases(0x5EED2, true); }

}  // namespace
