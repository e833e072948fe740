// The FIR resampler: filter design per rate, the frame read, the buffer and its guards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hooks.h"
#include "resampler.h"

namespace {

class ResamplerTest : public ::testing::Test {
protected:
    void SetUp() override { resampler_construct(&r); }
    void TearDown() override { resampler_destroy(&r); }
    // A buffer of the program's size, cleared, tuned to ratio with roll-off b.
    void tune(double ratio, double b = RESAMPLER_ROLLOFF_AI) {
        resampler_set_ratio(&r, ratio, b, 1.0);
        ASSERT_EQ(resampler_set_capacity(&r, RESAMPLER_CAPACITY), nullptr);
    }
    void append_frames(const std::vector<int16_t>& pairs) {
        ASSERT_EQ(resampler_append(&r, pairs.data(), pairs.size() / 2), pairs.size() / 2);
    }
    size_t buffered() const { return static_cast<size_t>(r.write_ptr - r.samples); }
    resampler r;
};

TEST_F(ResamplerTest, DesignPerRate) {
    struct Case {
        const char* name;
        double ratio, rolloff;
        int32_t phase_count;
        double chosen;
        int32_t step;
        uint32_t skip_mask;
    } cases[] = {
        {"44100", 1.0, 0.997, 1, 1.0, 2, 0},
        {"32000", 32000.0 / 44100.0, 0.997, 11, 8.0 / 11.0, 0, 0x776},
        {"48000", 48000.0 / 44100.0, 0.997, 11, 12.0 / 11.0, 2, 0x400},
        {"22050", 0.5, 0.997, 2, 0.5, 0, 0x2},
        {"11025", 0.25, 0.997, 4, 0.25, 0, 0x8},
        {"2971", 2971.0 / 44100.0, 0.997, 15, 1.0 / 15.0, 0, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(resampler_set_ratio(&r, c.ratio, c.rolloff, 1.0), c.chosen);
        EXPECT_EQ(r.phase_count, c.phase_count);
        EXPECT_DOUBLE_EQ(r.ratio, c.chosen);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.skip_mask, c.skip_mask);
    }
}

TEST_F(ResamplerTest, ImpulseRowAtUnitRatio) {
    struct Case {
        double rolloff;
        int16_t row[32];
        int sum;
    } cases[] = {
        {0.997,
         {0,    -3,  -1,  -12, 0,  -24, 4,  -36, 25, -38, 89, -7,  346, 234, 3457, 22766,
          3457, 234, 346, -7,  89, -38, 25, -36, 4,  -24, 0,  -12, -1,  -3,  0,    0},
         30834},
        {0.995,
         {0,    -2,  -1,  -8, 0,   -15, 8,  -16, 38, 2,   132, 92, 501, 632, 4572, 18376,
          4572, 632, 501, 92, 132, 2,   38, -16, 8,  -15, 0,   -8, -1,  -2,  0,    0},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rolloff);
        resampler_set_ratio(&r, 1.0, c.rolloff, 1.0);
        int sum = 0;
        for (int k = 0; k < 32; ++k) {
            EXPECT_EQ(r.impulses[0][k], c.row[k]) << "tap " << k;
            sum += r.impulses[0][k];
        }
        if (c.sum >= 0) {
            EXPECT_EQ(sum, c.sum);
        }
    }
}

TEST_F(ResamplerTest, ClearPlacesZeroHistory) {
    tune(1.0);
    r.samples[5] = 77;
    r.phase = 0;
    resampler_clear(&r);
    EXPECT_EQ(r.capacity, RESAMPLER_CAPACITY + 62);
    EXPECT_EQ(r.write_ptr, r.samples + 62);
    for (int i = 0; i < 62; ++i) EXPECT_EQ(r.samples[i], 0);
}

TEST_F(ResamplerTest, ReadNeedsAWholeWindow) {
    tune(1.0);
    std::vector<int16_t> out(2 * 735, 0x5555);
    r.write_ptr = r.samples + 63;
    r.phase = 0;
    EXPECT_EQ(resampler_read(&r, out.data(), 2 * 735), 0);
    EXPECT_EQ(r.write_ptr, r.samples + 63);
    EXPECT_EQ(r.phase, 0);
    r.write_ptr = r.samples + 64;
    EXPECT_EQ(resampler_read(&r, out.data(), 2 * 735), 2);
    EXPECT_EQ(out[2], 0x5555);
}

TEST_F(ResamplerTest, ReadStopsAtTheFrameCountAndKeepsTheRest) {
    tune(1.0);
    std::vector<int16_t> input(2 * 1000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(i);
    append_frames(input);
    std::vector<int16_t> out(2 * 736, 0x5555);
    EXPECT_EQ(resampler_read(&r, out.data(), 2 * 735), 2 * 735);
    EXPECT_EQ(out[2 * 735], 0x5555);
    // 735 frames consumed one frame each: the tail starts at input frame 735 - 31.
    EXPECT_EQ(buffered(), size_t(62 + 2000 - 2 * 735));
    EXPECT_EQ(r.samples[62], input[2 * 735]);
}

TEST_F(ResamplerTest, ImpulseThroughTheFilter) {
    tune(1.0);
    std::vector<int16_t> input(2 * 101, 0);
    input[0] = 32767;
    input[1] = -32768;
    append_frames(input);
    std::vector<int16_t> out(2 * 735);
    ASSERT_EQ(resampler_read(&r, out.data(), 2 * 735), 2 * 101);
    EXPECT_EQ(buffered(), 62u);
    struct Frame {
        int index;
        int16_t left, right;
    } frames[] = {
        {16, 22765, -22766}, {15, 3456, -3457}, {17, 3456, -3457},
        {14, 233, -234},     {18, 233, -234},   {12, -7, 7},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.index);
        EXPECT_EQ(out[2 * f.index], f.left);
        EXPECT_EQ(out[2 * f.index + 1], f.right);
    }
}

TEST_F(ResamplerTest, SumsWrapWithoutSaturation) {
    tune(1.0);
    std::memset(r.impulses, 0, sizeof r.impulses);
    r.impulses[0][0] = -32768;
    std::vector<int16_t> input(2 * 32, 0);
    input[0] = -32768;
    r.write_ptr = r.samples;
    append_frames(input);
    int16_t out[2] = {};
    ASSERT_EQ(resampler_read(&r, out, 2), 2);
    EXPECT_EQ(static_cast<uint16_t>(out[0]), 0x8000);
    EXPECT_EQ(out[1], 0);
}

TEST_F(ResamplerTest, GuardsTheBuffers) {
    // No buffer before the first re-tune: nothing is taken or produced.
    int16_t pair[2] = {1, 2};
    int16_t out[4] = {};
    EXPECT_EQ(resampler_append(&r, pair, 1), 0u);
    EXPECT_EQ(resampler_read(&r, out, 4), 0);
    // Input stops at the buffer's end.
    tune(1.0);
    std::vector<int16_t> flood(2 * 30000, 9);
    EXPECT_EQ(resampler_append(&r, flood.data(), 30000), size_t(RESAMPLER_CAPACITY / 2));
    EXPECT_EQ(r.write_ptr, r.samples + r.capacity);
    EXPECT_EQ(resampler_append(&r, flood.data(), 1), 0u);
    // A step longer than the window overshoots the input: nothing is kept, nothing is read past.
    resampler_set_ratio(&r, 40.0, RESAMPLER_ROLLOFF_AI, 1.0);
    EXPECT_EQ(r.step, 80);
    r.write_ptr = r.samples + 64;
    std::vector<int16_t> many(2 * 10);
    EXPECT_EQ(resampler_read(&r, many.data(), 20), 2);
    EXPECT_EQ(r.write_ptr, r.samples);
    // A size whose byte count overflows is refused and the buffer stays.
    int16_t* kept = r.samples;
    EXPECT_STREQ(resampler_buffer_resize(&r, UINT64_MAX / 2 + 1), "Out of memory");
    EXPECT_EQ(r.samples, kept);
}

TEST(ResamplerHooks, ProgramResamplerThroughTheHooks) {
    hooks_reset_defaults();
    resampler_install_hooks();
    ASSERT_EQ(hooks.audio_set_rate_ratio(44100.0, 44100.0), 1);
    EXPECT_DOUBLE_EQ(resampler_ratio(), 1.0);
    std::vector<int16_t> input(2 * 100, 1000);
    hooks.audio_append(input.data(), 100);
    std::vector<int16_t> out(2 * 735);
    // 62 history samples and 100 frames give 100 windows of 32 frames.
    EXPECT_EQ(hooks.audio_read(out.data(), 735), 100);
    audio_set_filter(RESAMPLER_ROLLOFF_MENU);
    EXPECT_EQ(audio_resampler.impulses[0][15], 18376);
    EXPECT_EQ(audio_resampler.write_ptr, audio_resampler.samples + 62);
    hooks_reset_defaults();
}

}  // namespace
