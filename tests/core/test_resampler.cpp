// The FIR resampler: filter design per rate, the frame read, the buffer and its guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
    // The exact ratio, stepped in 32.32 fixed point: no fraction stands in for it.
    struct Case {
        const char* name;
        double ratio;
        uint64_t step;
    } cases[] = {
        {"44100", 1.0, 0x100000000ull},
        {"32006.4 (1520)", 48681812.0 / 1521.0 / 44100.0, 0xB9CC0DC8ull},
        {"48000", 48000.0 / 44100.0, 0x116A3B360ull},
        {"22050", 0.5, 0x80000000ull},
        {"2971.3 (the boot default)", 48681812.0 / 16384.0 / 44100.0, 0x113F9578ull},
        {"not a number", std::nan(""), 0},
        {"negative", -1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = c.step ? c.ratio : 0.0;
        EXPECT_EQ(resampler_set_ratio(&r, c.ratio, RESAMPLER_ROLLOFF_AI, 1.0), expected);
        EXPECT_EQ(r.ratio, expected);
        EXPECT_EQ(r.step, c.step);
    }
}

TEST_F(ResamplerTest, EachDelayKeepsItsImpulse) {
    // Row i holds the impulse delayed by i / 256 frame, as the filter's design gives it for that
    // delay: these are the rows of the same delays among the phases of a fraction-stepped bank.
    struct Case {
        double ratio, rolloff;
        int row;  // delay row / 256
        int16_t taps[32];
    } cases[] = {
        {0.5, 0.997, 128, {0,     6,     -24,   38,   -84,  110,  -192, 243,  -363, 476,  -630,
                           925,   -1090, 2122,  -2051, 15933, 15933, -2051, 2122, -1090, 925,
                           -630,  476,   -363,  243,  -192, 110,  -84,  38,   -24,  6,    0}},
        {0.25, 0.997, 64, {-1,   4,    -19,  26,   -64,  75,   -140,  168,   -257, 337,  -431,
                           677,  -693, 1667, -577, 20902, 9470, -1408, 1518, -757, 657,
                           -446, 333,  -260, 166,  -138, 73,   -59,   24,    -15,  3,    0}},
        // Above 1.0 the band narrows with the ratio and the window to 30 taps.
        {1.25, 0.997, 192, {0,    -5,  0,    18,   -72,  106,   -117,  14,   176,  -406, 622,
                            -464, 264, 1127, -1395, 10715, 17245, 2752, -880, 1538, -772,
                            413,  62,  -247, 276,  -194, 67,    2,     -41,  26,   -12,  1}},
        {1.5, 0.995, 128, {1,    -6,  1,    25,  -47,  12,    104,   -126, 64,   306,  -238,
                           301,  965, -153, 3015, 10730, 10730, 3015, -153, 965,  301,
                           -238, 306, 64,   -126, 104,  12,    -47,   25,   1,    -6,   1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        resampler_set_ratio(&r, c.ratio, c.rolloff, 1.0);
        for (int k = 0; k < 32; ++k) EXPECT_EQ(r.impulses[c.row][k], c.taps[k]) << "tap " << k;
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

TEST_F(ResamplerTest, SumsSaturate) {
    // A sum beyond 16 bits after the shift stores the nearest 16-bit value instead of wrapping.
    struct Case {
        const char* name;
        int16_t c0, c1, x0, x1;
        int16_t out;
    } cases[] = {
        {"0x40000000 stores 0x7FFF", -32768, 0, -32768, 0, 32767},
        {"just inside", 32767, 0, 32767, 0, 32766},
        {"below -0x40000000 stores -0x8000", -32768, -32768, 32767, 32767, -32768},
        {"exactly -0x40000000", -32768, 0, 32767, 1, -32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tune(1.0);
        std::memset(r.impulses, 0, sizeof r.impulses);
        r.impulses[0][0] = c.c0;
        r.impulses[0][1] = c.c1;
        std::vector<int16_t> input(2 * 32, 0);
        input[0] = c.x0;  // left only; right stays 0
        input[2] = c.x1;
        r.write_ptr = r.samples;
        append_frames(input);
        int16_t out[2] = {};
        ASSERT_EQ(resampler_read(&r, out, 2), 2);
        EXPECT_EQ(out[0], c.out);
        EXPECT_EQ(out[1], 0);
    }
    // The designed half-frame delay's taps add up to about 1.48 in magnitude: full-scale input
    // that follows their signs overshoots, and clips at the rails.
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign);
        tune(0.5);
        std::vector<int16_t> input(2 * 32);
        for (int k = 0; k < 32; ++k) {
            const int16_t c = r.impulses[RESAMPLER_PHASES / 2][k];
            const int16_t follow = (c > 0) == (sign > 0) ? 32767 : -32767;
            input[2 * k] = input[2 * k + 1] = c == 0 ? 0 : follow;
        }
        r.write_ptr = r.samples;
        append_frames(input);
        int16_t out[4] = {};
        ASSERT_EQ(resampler_read(&r, out, 4), 4);  // delays 0 and 1/2 at the first frame
        EXPECT_EQ(out[2], sign > 0 ? 32767 : -32768);
        EXPECT_EQ(out[3], sign > 0 ? 32767 : -32768);
    }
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
    EXPECT_EQ(r.step, 40ull << 32);
    r.write_ptr = r.samples + 64;
    std::vector<int16_t> many(2 * 10);
    EXPECT_EQ(resampler_read(&r, many.data(), 20), 2);
    EXPECT_EQ(r.write_ptr, r.samples);
    // A size whose byte count overflows is refused and the buffer stays.
    int16_t* kept = r.samples;
    EXPECT_STREQ(resampler_buffer_resize(&r, UINT64_MAX / 2 + 1), "Out of memory");
    EXPECT_EQ(r.samples, kept);
}

TEST_F(ResamplerTest, FrameReadPlaysWholeFramesFromAQueueItHolds) {
    tune(1.0);
    std::vector<int16_t> input(2 * 1000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(1 + i % 100);
    std::vector<int16_t> out(2 * 735, 0x5555);
    const auto silent = [&] { return std::count(out.begin(), out.end(), 0) == 2 * 735; };
    // Less than two reads' worth queued, and what came at once may be ahead of its time: the
    // frame is silence and the queue keeps everything.
    append_frames(input);
    EXPECT_EQ(resampler_read_frame(&r, out.data(), 735), 735);
    EXPECT_TRUE(silent());
    EXPECT_EQ(buffered(), size_t(62 + 2000));
    EXPECT_EQ(r.playing, 0);
    // Two reads' worth plus what the last 1,000 frames brought beyond a read: it plays.
    append_frames(input);
    EXPECT_EQ(resampler_read_frame(&r, out.data(), 735), 735);
    EXPECT_FALSE(silent());
    EXPECT_EQ(r.playing, 1);
    EXPECT_EQ(buffered(), size_t(62 + 4000 - 2 * 735));
    // The game stops feeding: the next frame still plays, the one after runs dry part way and
    // ends in silence, and the queue fills again before anything more plays.
    EXPECT_EQ(resampler_read_frame(&r, out.data(), 735), 735);
    EXPECT_EQ(r.underrun_frames, 0u);
    out.assign(out.size(), 0x5555);
    EXPECT_EQ(resampler_read_frame(&r, out.data(), 735), 735);
    const uint64_t dry = 735 - (2000 - 2 * 735 + 31 - 31);
    EXPECT_EQ(r.underrun_frames, dry);
    EXPECT_NE(out[2 * (734 - dry)], 0);
    EXPECT_EQ(std::count(out.begin() + 2 * (735 - dry), out.end(), 0), long(2 * dry));
    EXPECT_EQ(r.playing, 0);
    append_frames(input);
    EXPECT_EQ(resampler_read_frame(&r, out.data(), 735), 735);
    EXPECT_TRUE(silent());
    // No buffer before the first re-tune: nothing at all.
    resampler empty;
    resampler_construct(&empty);
    EXPECT_EQ(resampler_read_frame(&empty, out.data(), 735), 0);
}

TEST(ResamplerHooks, ProgramResamplerThroughTheHooks) {
    hooks_reset_defaults();
    resampler_install_hooks();
    ASSERT_EQ(hooks.audio_set_rate_ratio(44100.0, 44100.0), 1);
    EXPECT_DOUBLE_EQ(resampler_ratio(), 1.0);
    std::vector<int16_t> input(2 * 100, 1000);
    hooks.audio_append(input.data(), 100);
    std::vector<int16_t> out(2 * 735, 1);
    // The frame read fills a whole frame, silent while its queue is not yet two reads deep.
    EXPECT_EQ(hooks.audio_read(out.data(), 735), 735);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 2 * 735);
    audio_set_filter(RESAMPLER_ROLLOFF_MENU);
    EXPECT_EQ(audio_resampler.impulses[0][15], 18376);
    EXPECT_EQ(audio_resampler.write_ptr, audio_resampler.samples + 62);
    hooks_reset_defaults();
}

}  // namespace
