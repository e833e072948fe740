// The sound a game plays, from the audio interface through the resampler's frame reads, as the
// program hears it: a tone kept fed through the audio interface for minutes of emulated time
// comes out at its pitch, with nothing dropped, no read running dry and the queue held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "hooks.h"
#include "machine_fixture.h"
#include "mips_images.h"
#include "resampler.h"
#include "system.h"
#include "temp_dir.h"

namespace {

constexpr uint32_t AI_DRAM_ADDR_REG = 0x04500000;
constexpr uint32_t AI_LEN_REG = 0x04500004;
constexpr uint32_t AI_DACRATE_REG = 0x04500010;
constexpr uint32_t AI_STATUS_FULL = 0x80000001;
constexpr double TONE_HZ = 440.0;
constexpr double AMPLITUDE = 12000.0;

#if defined(__SANITIZE_ADDRESS__)
constexpr int MINUTES = 1;  // the sanitizers' build runs the same stream for less time
#else
constexpr int MINUTES = 10;
#endif

size_t refused_frames = 0;

void append_counting_refusals(const int16_t* pairs, size_t frames) {
    refused_frames += frames - resampler_append(&audio_resampler, pairs, frames);
}

// A game that keeps the audio interface's queue full with buffers of a tone: whenever the
// queue has room, the next `buffer_frames` of the tone go into the other of two buffers in
// RDRAM and are queued.
struct tone_game {
    double rate;
    uint32_t buffer_frames;
    uint64_t next_sample = 0;
    int slot = 0;

    void keep_fed() {
        while (!(rcp_registers.AI_STATUS & AI_STATUS_FULL)) {
            // Neither buffer ends on an 8 KB boundary, which would move the next one on.
            const uint32_t base = slot ? 0x200010 : 0x100010;
            slot ^= 1;
            for (uint32_t i = 0; i < buffer_frames; ++i, ++next_sample) {
                const double v =
                    AMPLITUDE * std::sin(2.0 * M_PI * TONE_HZ * double(next_sample) / rate);
                const uint16_t s = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(v)));
                rdram[(base >> 2) + i] = (uint32_t(s) << 16) | s;
            }
            bus_write32(AI_DRAM_ADDR_REG, base, ~0u);
            bus_write32(AI_LEN_REG, buffer_frames * 4, ~0u);
        }
    }
};

// Follows the left channel of the output: rising zero crossings (to the sample's fraction) give
// the pitch, and a sine's recurrence y[n+1] + y[n-1] = 2 cos(w) y[n] shows any discontinuity,
// repeat or gap as a large residual.
struct tone_listener {
    double w;  // the tone's angular step per output sample
    int64_t n = 0;
    double y1 = 0.0, y2 = 0.0;
    int64_t crossings = 0;
    double first_crossing = -1.0, last_crossing = -1.0;
    double worst_residual = 0.0;
    int64_t worst_at = -1;

    void hear(int16_t sample) {
        const double y = sample;
        if (n >= 2) {
            const double residual = std::fabs(y + y2 - 2.0 * std::cos(w) * y1);
            if (residual > worst_residual) worst_residual = residual, worst_at = n - 1;
        }
        if (n >= 1 && y1 < 0.0 && y >= 0.0) {
            const double at = double(n - 1) + (-y1) / (y - y1);
            if (first_crossing < 0.0) first_crossing = at;
            last_crossing = at;
            ++crossings;
        }
        y2 = y1;
        y1 = y;
        ++n;
    }
    // The pitch heard between the first and the last crossing, in Hz at 44,100 Hz output.
    double pitch() const {
        return double(crossings - 1) / ((last_crossing - first_crossing) / 44100.0);
    }
};

double cents(double heard, double played) {
    return 1200.0 * std::log2(heard / played);
}

struct stream_case {
    const char* name;
    int fps;
    double rate;           // the rate asked for: the divider nearest to it is written
    double buffer_frames;  // the game's buffers, in frames of the emulated frame's worth
};

void PrintTo(const stream_case& c, std::ostream* os) {
    *os << c.name;
}

class SoundStreamTest : public MachineTest, public ::testing::WithParamInterface<stream_case> {};

TEST_P(SoundStreamTest, ToneKeepsItsPitchAndTheQueueItsLevel) {
    const stream_case& c = GetParam();
    refresh_rate = c.fps;
    machine_reset();
    resampler_install_hooks();
    hooks.audio_append = append_counting_refusals;
    refused_frames = 0;
    const double clock = c.fps == 60 ? 48681812.0 : 49656530.0;
    const uint32_t divider =
        static_cast<uint32_t>(std::clamp(std::lround(clock / c.rate) - 1, 0L, 0x3FFFL));
    const double rate = clock / (divider + 1);
    bus_write32(AI_DACRATE_REG, divider, ~0u);
    ASSERT_EQ(audio_resampler.ratio, rate / 44100.0);

    const int frame = resampler_frame_samples;
    const double frame_seconds = double(lines_per_frame) * cpu_cycles_per_line / 93750000.0;
    tone_game game{rate, std::max(8u, uint32_t(c.buffer_frames * rate * frame_seconds) & ~7u)};
    const int64_t frames = int64_t(MINUTES) * 60 * c.fps;
    const int64_t settled = c.fps;  // the first second fills the queue
    // A 10-second window's pitch as well as the whole run's, so a wandering ratio shows.
    const int64_t window = int64_t(10) * c.fps;
    tone_listener whole{2.0 * M_PI * TONE_HZ / 44100.0}, part = whole;
    double low = 1e9, high = -1e9, worst_window = 0.0;
    std::vector<int16_t> out(2 * frame);
    for (int64_t f = 0; f < frames; ++f) {
        // A game that waits for its interrupts in an idle loop: each line's time passes at once.
        for (uint32_t line = 0; line < lines_per_frame; ++line) {
            game.keep_fed();
            cpu->cycles_left = static_cast<int32_t>(cpu_cycles_per_line);
            sched_advance(cpu_cycles_per_line);
        }
        game.keep_fed();
        const double level = resampler_queue_level(&audio_resampler);
        ASSERT_EQ(hooks.audio_read(out.data(), frame), frame);
        if (f == settled) audio_resampler.underrun_frames = 0;
        if (f < settled) continue;
        low = std::min(low, level);
        high = std::max(high, level);
        for (int i = 0; i < frame; ++i) {
            whole.hear(out[2 * i]);
            part.hear(out[2 * i]);
        }
        if ((f - settled + 1) % window == 0) {
            worst_window = std::max(worst_window, std::fabs(cents(part.pitch(), TONE_HZ)));
            part = tone_listener{whole.w};
        }
    }
    const double per_read = frame * rate / 44100.0;
    std::printf(
        "[ %s ] rate %.1f Hz: %+.3f cents (windows within %.3f), queue %.0f-%.0f frames "
        "(a read takes %.0f), worst residual %.1f\n",
        c.name, rate, cents(whole.pitch(), TONE_HZ), worst_window, low, high, per_read,
        whole.worst_residual);
    EXPECT_LT(std::fabs(cents(whole.pitch(), TONE_HZ)), 1.0);
    EXPECT_LT(worst_window, 1.0);
    EXPECT_EQ(refused_frames, 0u) << "input dropped";
    EXPECT_EQ(audio_resampler.underrun_frames, 0u) << "a read ran dry";
    EXPECT_EQ(audio_resampler.playing, 1);
    // The queue stays a read or more ahead, and far from the buffer's end.
    EXPECT_GE(low, per_read);
    EXPECT_LT(high, double(RESAMPLER_CAPACITY / 4));
    // No discontinuity, repeat or gap: the sine's recurrence holds to a few steps of rounding.
    EXPECT_LT(whole.worst_residual, AMPLITUDE * 0.01) << "at output frame " << whole.worst_at;
}

const stream_case STREAM_CASES[] = {
    {"ntsc_22048", 60, 22047.9, 1.0},
    {"ntsc_22496", 60, 22496.2, 1.0},
    {"ntsc_32006", 60, 32006.4, 1.0},
    {"ntsc_44096", 60, 44095.8, 1.0},
    {"ntsc_48000", 60, 48000.0, 1.0},
    {"ntsc_2971", 60, 2971.0, 1.0},
    {"pal_22048", 50, 22047.9, 1.0},
    {"pal_22496", 50, 22496.2, 1.0},
    {"pal_32006", 50, 32006.4, 1.0},
    {"pal_44096", 50, 44095.8, 1.0},
    {"pal_48000", 50, 48000.0, 1.0},
    {"pal_3031", 50, 2971.0, 1.0},
    // Buffers of two and four frames' worth and of a quarter frame's.
    {"ntsc_32006_two_frame_buffers", 60, 32006.4, 2.0},
    {"ntsc_32006_long_buffers", 60, 32006.4, 4.0},
    {"ntsc_32006_short_buffers", 60, 32006.4, 0.25},
};

INSTANTIATE_TEST_SUITE_P(Rates, SoundStreamTest, ::testing::ValuesIn(STREAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Our tone cartridges through the runner: the WAV it writes is what the window would play, and
// after its first second it holds the cartridge's tone (a fiftieth of its rate) at its pitch,
// with no discontinuity, repeat or gap.
TEST(RomrunWav, ToneCartridgesPlayAtTheirPitchWithoutAGlitch) {
    REQUIRE_MIPS_IMAGES();
    ASSERT_TRUE(std::filesystem::exists(ROMRUN)) << ROMRUN;
    TempDir dir;
    constexpr int FRAMES = 1200;
    const struct {
        const char* rom;
        uint32_t divider;
    } cartridges[] = {{TONE_1520, 1520}, {TONE_2163, 2163}};
    for (const auto& cart : cartridges) {
        SCOPED_TRACE(cart.divider);
        const std::string wav = dir.file("tone.wav");
        const std::string command = std::string("'") + ROMRUN + "' --pif '" + PIFBOOT +
                                    "' --rom '" + cart.rom + "' --frames " +
                                    std::to_string(FRAMES) + " --wav '" + wav + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(wav, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        ASSERT_GE(bytes.size(), 44u);
        // 44,100 Hz 16-bit PCM stereo, one full frame's read for every frame run.
        const uint32_t data_bytes = FRAMES * 735 * 4;
        EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
        EXPECT_EQ(le32(&bytes[4]), 36 + data_bytes);
        EXPECT_EQ(std::memcmp(&bytes[8], "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(&bytes[16]), 16u);
        EXPECT_EQ(le32(&bytes[20]), 0x00020001u);  // PCM, two channels
        EXPECT_EQ(le32(&bytes[24]), 44100u);
        EXPECT_EQ(le32(&bytes[28]), 44100u * 4);
        EXPECT_EQ(le32(&bytes[32]), 0x00100004u);  // four bytes a frame, 16 bits a sample
        EXPECT_EQ(std::memcmp(&bytes[36], "data", 4), 0);
        ASSERT_EQ(le32(&bytes[40]), data_bytes);
        ASSERT_EQ(bytes.size(), 44 + size_t(data_bytes));

        const double tone = 48681812.0 / (cart.divider + 1) / 50.0;
        tone_listener left{2.0 * M_PI * tone / 44100.0}, right = left;
        for (size_t at = 44 + 44100 * 4; at < bytes.size(); at += 4) {
            left.hear(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8));
            right.hear(static_cast<int16_t>(bytes[at + 2] | bytes[at + 3] << 8));
        }
        for (const tone_listener* channel : {&left, &right}) {
            EXPECT_LT(std::fabs(cents(channel->pitch(), tone)), 1.0);
            // The table's amplitude is 12000.
            EXPECT_LT(channel->worst_residual, 120.0) << "at frame " << channel->worst_at;
        }
    }
}

}  // namespace
