// The sound output: ring sizes, where each block lands in the ring, the failure report, and the
// SDL ring on the dummy driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "fake_ring.h"
#include "frontend.h"

namespace {

// Each test gets a fresh fake ring. TearDown closes the audio, puts the SDL ring back and zeroes
// the write position, because the SdlSoundRing tests below use no fixture and expect to start from
// the SDL ring.
class SoundRingTest : public ::testing::Test {
protected:
    void SetUp() override { install_fake_ring(); }
    void TearDown() override {
        audio_close();
        snd_ring = SND_RING_SDL;
        audio_write_pos = 0;
    }
};

TEST_F(SoundRingTest, RingSizePerFrameRate) {
    // Worked numbers: at 44100 Hz and 60 fps a frame is 735 samples of 4 bytes (two int16 each),
    // so 2940 bytes. The ring holds 8 of those, 23520 bytes. At 50 fps it is 882 × 4 × 8 = 28224.
    struct Case {
        int fps;
        uint32_t ring_bytes;
        double samples_per_frame;
    } cases[] = {{60, 23520, 735.0}, {50, 28224, 882.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        audio_open(44100, c.fps);
        EXPECT_TRUE(audio_ring_is_open());
        EXPECT_EQ(audio_ring_bytes, c.ring_bytes);
        EXPECT_EQ(fake_ring.ring_bytes, c.ring_bytes);
        EXPECT_DOUBLE_EQ(audio_samples_per_frame, c.samples_per_frame);
    }
}

TEST_F(SoundRingTest, BlockPlacement) {
    // Traced at 2940 bytes per push in a 23520-byte ring. Splitting: writing at 22000 leaves 1520
    // bytes before the end, so the other 1420 go to offset 0 and the position ends at 1420.
    // Overwriting: 3000 + 2940 would run past the play cursor at 5000, so nothing is locked and
    // the position stays put.
    struct Case {
        const char* name;
        uint32_t play, write, write_pos, bytes;
        bool written;
        uint32_t first_offset, first_length, new_write_pos;
    } cases[] = {
        {"behind the play cursor", 2940, 4700, 0, 2940, true, 0, 2940, 2940},
        {"ahead of both cursors", 1000, 1500, 3000, 2940, true, 3000, 2940, 5940},
        {"split at the ring's end", 20000, 20500, 22000, 2940, true, 22000, 1520, 1420},
        {"would overwrite unplayed sound", 5000, 5500, 3000, 2940, false, 0, 0, 3000},
        {"write cursor wrapped past it", 23000, 500, 300, 2940, false, 0, 0, 300},
        {"no frames", 2940, 4700, 1234, 0, false, 0, 0, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_fake_ring();
        audio_open(44100, 60);
        fake_ring.play_script = {c.play};
        // The fake reports the write cursor as a distance ahead of play, modulo the ring. For the
        // wrapped case that is (500 + 23520 − 23000) % 23520 = 1020.
        fake_ring.write_ahead = (c.write + 23520 - c.play) % 23520;
        audio_write_pos = c.write_pos;
        std::vector<int16_t> block(c.bytes / 2);
        // Counting up from 1 gives every sample its own value, so bytes landing at the wrong
        // offset fail the memcmp.
        std::iota(block.begin(), block.end(), int16_t(1));
        audio_push(block.data(), static_cast<int>(c.bytes / 4));
        EXPECT_EQ(audio_write_pos, c.new_write_pos);
        // A block split at the ring's end still counts as a single lock that returns two regions.
        EXPECT_EQ(fake_ring.locks, c.written ? 1 : 0);
        if (!c.written) continue;
        EXPECT_EQ(fake_ring.lock_offsets[0], c.first_offset);
        EXPECT_EQ(std::memcmp(&fake_ring.memory[c.first_offset], block.data(), c.first_length), 0);
        // The part past the ring's end must sit at the start of the fake's memory.
        if (c.first_length < c.bytes) {
            EXPECT_EQ(std::memcmp(fake_ring.memory.data(),
                                  reinterpret_cast<uint8_t*>(block.data()) + c.first_length,
                                  c.bytes - c.first_length),
                      0);
        }
    }
}

TEST_F(SoundRingTest, FailedOpenIsReportedOnceAndLeavesNoRing) {
    // Setting open_error makes the fake ring fail to open with that text.
    fake_ring.open_error = "Cannot create DirectSound";
    testing::internal::CaptureStderr();
    audio_open(44100, 60);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(audio_ring_is_open());
    EXPECT_EQ(printed.find("Cannot create DirectSound"),
              printed.rfind("Cannot create DirectSound"));
    EXPECT_NE(printed.find("Error"), std::string::npos);
    EXPECT_NE(printed.find("Cannot create DirectSound"), std::string::npos);
    // Samples per frame is still set even though the ring did not open.
    EXPECT_DOUBLE_EQ(audio_samples_per_frame, 735.0);
    // Pushes do nothing without a ring.
    int16_t block[4] = {1, 2, 3, 4};
    audio_push(block, 2);
    EXPECT_EQ(fake_ring.locks, 0);
}

// The SDL ring on the dummy driver: a driver that cannot open falls back to it without a box,
// the cursor moves as the device takes sound, and a block's bytes land in the ring where the
// write position was.
TEST(SdlSoundRing, PlaysOnTheDummyDriverWhenNoDeviceOpens) {
    snd_ring = SND_RING_SDL;
    // A driver name SDL cannot find forces the fallback to the dummy driver.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    audio_open(44100, 60);
    std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(audio_ring_is_open()) << printed;
    // The fallback must happen silently, without printing the open-failure text.
    EXPECT_EQ(printed.find("Cannot create DirectSound"), std::string::npos);
    uint32_t start, play = 0;
    ASSERT_TRUE(audio_play_cursor(&start));
    // Polls for up to 400 × 10 ms, about four seconds, for the dummy device to consume sound.
    for (int i = 0; i < 400; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(audio_play_cursor(&play));
        if (play != start) break;
    }
    EXPECT_NE(play, start) << "the dummy device never took sound";
    // The play cursor must stay on a 4-byte frame boundary inside the ring.
    EXPECT_EQ(play % 4, 0u);
    EXPECT_LT(play, audio_ring_bytes);
    std::vector<int16_t> block(2 * 735);
    std::iota(block.begin(), block.end(), int16_t(-700));
    // Puts the write position two frames (5880 bytes) past the play cursor, wrapped to the ring
    // size.
    audio_write_pos = (play + 2 * 2940) % audio_ring_bytes;
    const uint32_t before = audio_write_pos;
    audio_push(block.data(), 735);
    EXPECT_EQ(audio_write_pos, (before + 2940) % audio_ring_bytes);
    // The block's bytes in the ring, read back through the ring's own lock.
    void *first, *second;
    uint32_t first_length, second_length;
    // Locking the same span again reads it back; if the span wraps, the second region holds the
    // rest.
    ASSERT_TRUE(snd_ring.lock(before, 2940, &first, &first_length, &second, &second_length));
    std::vector<uint8_t> landed(static_cast<uint8_t*>(first),
                                static_cast<uint8_t*>(first) + first_length);
    if (second_length)
        landed.insert(landed.end(), static_cast<uint8_t*>(second),
                      static_cast<uint8_t*>(second) + second_length);
    snd_ring.unlock();
    ASSERT_EQ(landed.size(), 2940u);
    EXPECT_EQ(std::memcmp(landed.data(), block.data(), landed.size()), 0);
    audio_close();
    EXPECT_FALSE(audio_ring_is_open());
    // Later tests expect the dummy driver, so it is restored here.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio_write_pos = 0;
}

// A fallback to the dummy driver lasts for that opening only: when a driver can be had at the
// next ROM start (here SDL's file-writing one stands for a sound server come up meanwhile), the
// ring plays on it.
TEST(SdlSoundRing, EachOpeningTriesARealDriverAgain) {
    snd_ring = SND_RING_SDL;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    audio_open(44100, 60);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(audio_ring_is_open());
    // Confirms that this opening really fell back to the dummy driver.
    ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
    audio_close();

    // mkdtemp replaces the XXXXXX with a unique name and creates the directory.
    char pattern[] = "/tmp/ostrel64-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string raw = std::string(pattern) + "/out.raw";
    // SDL's disk driver writes its output to the file named in this variable.
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    audio_open(44100, 60);
    EXPECT_TRUE(audio_ring_is_open());
    const char* driver = SDL_GetCurrentAudioDriver();
    EXPECT_STREQ(driver ? driver : "none", "disk");
    audio_close();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    // Removes the file before the directory, because rmdir only removes an empty directory.
    std::remove(raw.c_str());
    rmdir(pattern);
    audio_write_pos = 0;
}

}  // namespace
