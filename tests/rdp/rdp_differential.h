// What the differential tests share: two 64-pixel-wide images (colour and depth) with random
// words and hidden bits, random TMEM and pipeline registers, a snapshot of everything a draw may
// touch there and in the pipeline's persistent registers, with TMEM, and a fixture that draws a
// list twice from the same state, through the production renderers and through the reference.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../../src/rdp/rdp_state.h"
#include "rdp/reference_renderer.h"
#include "rdp_command_fixture.h"

namespace rdp_diff {

constexpr uint32_t COLOR = 0x100000;
constexpr uint32_t DEPTH = 0x200000;
constexpr uint32_t WIDTH = 64;
constexpr uint32_t REGION_WORDS = 0x5000 / 4;  // 20 KB from each image's start

class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t word() { return engine_(); }
    uint32_t below(uint32_t n) { return engine_() % n; }
    int32_t range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo + 1)));
    }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <size_t N>
    uint32_t pick(const uint32_t (&values)[N]) {
        return values[below(N)];
    }

private:
    std::mt19937 engine_;
};

// A 16.16 value with an integer part in [lo, hi] and a random fraction.
inline uint32_t small_fixed(Random& rng, int32_t lo, int32_t hi) {
    return (static_cast<uint32_t>(rng.range(lo, hi)) << 16) | (rng.word() & 0xFFFF);
}

struct Snapshot {
    std::vector<uint32_t> color, depth;
    std::vector<uint8_t> color_hidden, depth_hidden;
    std::vector<uint16_t> tmem;
    rdp_pipeline_statics_record statics;
};

// The record holds only 32-bit fields, so its bytes compare whole.
static_assert(sizeof(rdp_pipeline_statics_record) % 4 == 0);

inline Snapshot take_snapshot() {
    Snapshot s;
    s.color.assign(rdram + COLOR / 4, rdram + COLOR / 4 + REGION_WORDS);
    s.depth.assign(rdram + DEPTH / 4, rdram + DEPTH / 4 + REGION_WORDS);
    s.color_hidden.assign(rdp_rdram_extra_bits + COLOR / 2,
                          rdp_rdram_extra_bits + COLOR / 2 + REGION_WORDS * 2);
    s.depth_hidden.assign(rdp_rdram_extra_bits + DEPTH / 2,
                          rdp_rdram_extra_bits + DEPTH / 2 + REGION_WORDS * 2);
    s.tmem.assign(rdp_tmem, rdp_tmem + RDP_TMEM_HALVES);
    s.statics = rdp_pipeline_statics_capture();
    return s;
}

inline void restore_snapshot(const Snapshot& s) {
    std::memcpy(rdram + COLOR / 4, s.color.data(), REGION_WORDS * 4);
    std::memcpy(rdram + DEPTH / 4, s.depth.data(), REGION_WORDS * 4);
    std::memcpy(rdp_rdram_extra_bits + COLOR / 2, s.color_hidden.data(), REGION_WORDS * 2);
    std::memcpy(rdp_rdram_extra_bits + DEPTH / 2, s.depth_hidden.data(), REGION_WORDS * 2);
    std::memcpy(rdp_tmem, s.tmem.data(), sizeof rdp_tmem);
    rdp_pipeline_statics_restore(s.statics);
}

// Random words in both images and random hidden bits under them.
inline void randomize_images(Random& rng) {
    for (uint32_t i = 0; i < REGION_WORDS; ++i) {
        rdram[COLOR / 4 + i] = rng.word();
        rdram[DEPTH / 4 + i] = rng.word();
    }
    for (uint32_t i = 0; i < REGION_WORDS * 2; ++i) {
        rdp_rdram_extra_bits[COLOR / 2 + i] = static_cast<uint8_t>(rng.below(4));
        rdp_rdram_extra_bits[DEPTH / 2 + i] = static_cast<uint8_t>(rng.below(4));
    }
}

// Random TMEM: texels and palette.
inline void randomize_tmem(Random& rng) {
    for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(rng.word());
}

// Every persistent pipeline register at a random value of its range.
inline void randomize_statics(Random& rng) {
    rdp_pipeline_statics_record s{};
    s.noise_seed = rng.word();
    s.noise = static_cast<int32_t>(rng.below(8) * 64 + 32);
    s.blend_shift_a = rng.below(5);
    s.blend_shift_b = rng.below(5);
    s.blend_shift_a0 = rng.below(5);
    s.blend_shift_b0 = rng.below(5);
    s.prev_dz_enc = rng.below(16);
    auto color = [&rng](uint32_t limit) {
        return rdp_rgba{
            static_cast<int32_t>(rng.below(limit)), static_cast<int32_t>(rng.below(limit)),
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

// Both images and their hidden bits agree; call through ASSERT_NO_FATAL_FAILURE.
inline void assert_same_images(const Snapshot& expected, const Snapshot& actual) {
    ASSERT_EQ(expected.color, actual.color);
    ASSERT_EQ(expected.color_hidden, actual.color_hidden);
    ASSERT_EQ(expected.depth, actual.depth);
    ASSERT_EQ(expected.depth_hidden, actual.depth_hidden);
}

inline bool same_statics(const Snapshot& a, const Snapshot& b) {
    return std::memcmp(&a.statics, &b.statics, sizeof a.statics) == 0;
}

// One list drawn from one state, once by the production renderers and once by the reference.
struct DrawnTwice {
    Snapshot before, production, reference;
    bool drew() const { return production.color != before.color; }
};

// The reference drew what the production renderers drew: both images with their hidden bits, and
// the persistent registers. Call through ASSERT_NO_FATAL_FAILURE.
inline void assert_same_drawing(const DrawnTwice& d) {
    ASSERT_NO_FATAL_FAILURE(assert_same_images(d.production, d.reference));
    ASSERT_TRUE(same_statics(d.production, d.reference));
}

class DifferentialTest : public RdpCommandTest {
protected:
    // Leaves the reference's state behind; the modes and the render path are the list's either way.
    DrawnTwice draw_twice(const std::vector<uint32_t>& list) {
        DrawnTwice d;
        d.before = take_snapshot();
        run(list);
        d.production = take_snapshot();
        restore_snapshot(d.before);
        {
            reference_renderer_scope reference;
            run(list);
        }
        d.reference = take_snapshot();
        return d;
    }
};

}  // namespace rdp_diff
