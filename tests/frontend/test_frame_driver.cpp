// The frame driver: paced and unpaced running passes over a fake ring and a stub core, the body
// of one frame, the FPS schedule, and the event handling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_ring.h"
#include "frontend.h"
#include "hooks.h"
#include "system.h"

namespace {

constexpr uint32_t SEGMENT = 2940;  // one frame of sound at 60 Hz

int core_steps = 0;
int core_shown = 0;  // what the stub core step reports
int stub_core_step() {
    ++core_steps;
    // The core's resampler read leaves a fresh block in the output buffer.
    for (int i = 0; i < out_count; ++i) out_buf[i] = static_cast<int16_t>(100 + core_steps);
    return core_shown;
}

int64_t fake_now = 0;
int64_t fake_clock() {
    return fake_now += 5;
}

class FrameDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_fake_ring();
        emu_frame_core_step = stub_core_step;
        emu_clock_ms = fake_clock;
        core_steps = 0;
        core_shown = 0;
        fake_now = 0;
        out_buf = static_cast<int16_t*>(std::calloc(1, OUT_BUF_BYTES));
        out_count = 2 * 735;
        for (int i = 0; i < out_count; ++i) out_buf[i] = 7;
        fast_forward = 0;
        emu.config = {};
        audio_write_pos = 0;
        audio_last_slot = 0;
        audio_play_slot = 0;
        frame_counter = 0;
    }
    void TearDown() override {
        audio_close();
        snd_ring = SND_RING_SDL;
        emu_frame_core_step = machine_run_frame;
        emu_clock_ms = emu_steady_clock_ms;
        std::free(out_buf);
        out_buf = nullptr;
        out_count = 0;
        fast_forward = 0;
        emu.config = {};
    }
    // The ring playing at 60 Hz with the play cursor following `script`.
    void ring_with_cursor(std::vector<uint32_t> script) {
        audio_open(44100, 60);
        fake_ring.play_script = std::move(script);
    }
    // Bytes of the blocks pushed so far, as the fake ring recorded them.
    std::vector<int16_t> pushed_block(size_t index) {
        uint32_t at = fake_ring.lock_offsets[index];
        std::vector<int16_t> block(735 * 2);
        std::memcpy(block.data(), &fake_ring.memory[at], block.size() * 2);
        return block;
    }
};

TEST_F(FrameDriverTest, PacedAndUnpacedPasses) {
    // The cursor is read in segment 4 twice, then found in segment 5.
    const std::vector<uint32_t> waiting = {4 * SEGMENT + 10, 4 * SEGMENT + 90, 5 * SEGMENT};
    struct Case {
        const char* name;
        bool ring;
        int32_t fast_forward, disable_sound;
        uint32_t last_slot;
        std::vector<uint32_t> cursor;
        uint32_t write_pos;
        int pushes, frames;
        uint32_t last_slot_after;
        int16_t pushed_sample;  // first sample of every block pushed
    } cases[] = {
        // Five segments of sound still queued: the block goes once, behind them.
        {"three segments behind", true, 0, 0, 2, {5 * SEGMENT + 100}, 2 * SEGMENT, 1, 1, 3, 7},
        // Less than a segment left before the cursor reaches sound a lap old: the block fills
        // every segment passed.
        {"seven behind, nearly dry", true, 0, 0, 2, {1 * SEGMENT + 100}, 2 * SEGMENT, 7, 1, 1, 7},
        {"waits for the next segment", true, 0, 0, 4, waiting, 4 * SEGMENT, 1, 1, 5, 7},
        {"wraps past segment 7", true, 0, 0, 7, {0 * SEGMENT + 8}, 7 * SEGMENT, 1, 1, 0, 7},
        {"sound disabled pushes silence", true, 0, 1, 2, {4 * SEGMENT}, 2 * SEGMENT, 1, 1, 3, 0},
        {"fast forward, real block", true, 1, 1, 2, {4 * SEGMENT}, 5 * SEGMENT, 1, 1, 2, 7},
        {"no ring runs unpaced", false, 0, 0, 2, {4 * SEGMENT}, 0, 0, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.ring) ring_with_cursor(c.cursor);
        fast_forward = c.fast_forward;
        emu.config.disable_sound = c.disable_sound;
        audio_last_slot = c.last_slot;
        audio_write_pos = c.write_pos;
        emu_running_pass();
        EXPECT_EQ(fake_ring.locks, c.pushes);
        EXPECT_EQ(core_steps, c.frames);
        EXPECT_EQ(audio_last_slot, c.last_slot_after);
        for (int i = 0; i < fake_ring.locks; ++i) EXPECT_EQ(pushed_block(i)[0], c.pushed_sample);
        if (c.disable_sound && !c.fast_forward) {
            // The output buffer holds the zeros until the frame refills it.
            EXPECT_EQ(out_buf[0], static_cast<int16_t>(100 + core_steps));
        }
        TearDown();
    }
}

TEST_F(FrameDriverTest, LatePassesCatchUpWithoutRepeatingABlock) {
    // The cursor has passed three segments since the last block was queued: each of the next
    // passes queues the block of the frame before it and runs a frame at once, until the frames
    // have caught up with the cursor; then the pacing waits again.
    ring_with_cursor({5 * SEGMENT + 100});
    audio_last_slot = 2;
    audio_write_pos = 2 * SEGMENT;
    for (int pass = 0; pass < 3; ++pass) emu_running_pass();
    EXPECT_EQ(fake_now, 0) << "a pass waited";
    EXPECT_EQ(core_steps, 3);
    EXPECT_EQ(audio_last_slot, 5u);
    ASSERT_EQ(fake_ring.locks, 3);
    const int16_t first_samples[] = {7, 101, 102};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fake_ring.lock_offsets[i], uint32_t(2 + i) * SEGMENT);
        EXPECT_EQ(pushed_block(i)[0], first_samples[i]);
    }
    fake_ring.play_script = {5 * SEGMENT + 200, 6 * SEGMENT};
    fake_ring.reads = 0;
    emu_running_pass();
    EXPECT_GT(fake_now, 0) << "the caught-up pass did not wait for the next segment";
    EXPECT_EQ(fake_ring.locks, 4);
    EXPECT_EQ(core_steps, 4);
}

TEST_F(FrameDriverTest, StalledCursorRunsFramesUnpaced) {
    ring_with_cursor({3 * SEGMENT + 20});
    audio_last_slot = 3;
    audio_write_pos = 3 * SEGMENT;
    emu_running_pass();
    EXPECT_EQ(core_steps, 1);
    EXPECT_EQ(fake_ring.locks, 0);
    EXPECT_GT(fake_now, int64_t(PACING_STALL_SEGMENTS * 1000 * 735 / 44100));
    // While the cursor stays put, passes run at once without waiting for the clock.
    int64_t clock_before = fake_now;
    emu_running_pass();
    emu_running_pass();
    EXPECT_EQ(core_steps, 3);
    EXPECT_EQ(fake_now, clock_before);
    // Once it moves on, pacing resumes.
    fake_ring.play_script = {4 * SEGMENT + 8};
    fake_ring.reads = 0;
    emu_running_pass();
    EXPECT_EQ(core_steps, 4);
    EXPECT_EQ(fake_ring.locks, 1);
    EXPECT_EQ(audio_last_slot, 4u);
}

TEST_F(FrameDriverTest, FpsSchedule) {
    fps_next_frame = 0;
    fps_last_clock = 0;
    fps_last_frames = 0;
    std::vector<uint64_t> computed;
    for (uint64_t f = 1; f <= 100; ++f) {
        frame_counter = f;
        fake_now = static_cast<int64_t>(f * 16) - 5;  // the clock reads 16 ms a frame
        uint32_t before = fps_last_frames;
        int64_t clock_before = fps_last_clock;
        emu_update_fps();
        if (fps_last_frames != before || fps_last_clock != clock_before) computed.push_back(f);
    }
    EXPECT_EQ(computed, (std::vector<uint64_t>{1, 32, 63, 94}));
    EXPECT_STREQ(fps_text, "FPS:62");
    // Switched on much later: computed on the next frame over everything since the last time.
    frame_counter = 1000;
    fake_now = 94 * 16 + 906 * 16 / 2 - 5;  // twice the speed meanwhile
    emu_update_fps();
    EXPECT_STREQ(fps_text, "FPS:125");
    EXPECT_EQ(fps_next_frame, 1030);
    // A second computation within the same millisecond keeps the text.
    frame_counter = 1031;
    fake_now -= 5;
    emu_update_fps();
    EXPECT_STREQ(fps_text, "FPS:125");
    EXPECT_EQ(fps_last_frames, 1000u);
}

// One frame's body: only a shown frame is converted into the texture.
TEST_F(FrameDriverTest, OnlyShownFramesReachTheTexture) {
    // The window's tests may share the process: their Allegro, texture and bitmap settings stay.
    const bool allegro_was_up = al_is_system_installed();
    ASSERT_TRUE(al_install_system(ALLEGRO_VERSION_INT, nullptr));
    const int saved_flags = al_get_new_bitmap_flags();
    const int saved_format = al_get_new_bitmap_format();
    ALLEGRO_BITMAP* saved_texture = emu.texture;
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_XRGB_8888);
    emu.texture = al_create_bitmap(64, 64);
    ASSERT_NE(emu.texture, nullptr);
    uint32_t* saved_rdram = rdram;
    rcp_register_block saved_registers = rcp_registers;
    rdram = static_cast<uint32_t*>(std::calloc(1, RDRAM_SIZE));
    rcp_register_block& r = rcp_registers;
    r.VI_STATUS = 3;
    r.VI_ORIGIN = 0x1000;
    r.VI_WIDTH = 4;
    r.VI_H_VIDEO = 4;
    r.VI_V_VIDEO = 4;
    r.VI_X_SCALE = 0x400;
    r.VI_Y_SCALE = 0x400;
    struct Step {
        int shown;
        uint32_t pixel;
        uint32_t texel_after;
    } steps[] = {{1, 0x11223300, 0x112233}, {0, 0x44556600, 0x112233}, {1, 0x77889900, 0x778899}};
    uint64_t frames = frame_counter;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pixel);
        core_shown = s.shown;
        rdram[0x1000 / 4 + 4 + 1] = s.pixel;  // pixel (1, 1)
        emu_run_frame();
        ALLEGRO_COLOR c = al_get_pixel(emu.texture, 1, 1);
        unsigned char red, green, blue;
        al_unmap_rgb(c, &red, &green, &blue);
        EXPECT_EQ(uint32_t(red) << 16 | uint32_t(green) << 8 | blue, s.texel_after);
        EXPECT_EQ(frame_counter, ++frames);
    }
    al_destroy_bitmap(emu.texture);
    emu.texture = saved_texture;
    al_set_new_bitmap_flags(saved_flags);
    al_set_new_bitmap_format(saved_format);
    std::free(rdram);
    rdram = saved_rdram;
    rcp_registers = saved_registers;
    if (!allegro_was_up) al_uninstall_system();
}

TEST_F(FrameDriverTest, EventsAndHotKeys) {
    ALLEGRO_EVENT event = {};
    ignore_first_resize = 1;
    emu.config.window_width = 320;
    emu.config.window_height = 240;
    event.type = ALLEGRO_EVENT_DISPLAY_RESIZE;
    event.display.width = 320;
    event.display.height = 215;
    EXPECT_FALSE(emu_handle_event(event)) << "the first resize ends the draining";
    EXPECT_EQ(emu.config.window_height, 240);
    event.display.width = 700;
    event.display.height = 500;
    EXPECT_TRUE(emu_handle_event(event));
    EXPECT_EQ(emu.config.window_width, 700);
    EXPECT_EQ(emu.config.window_height, 500);

    struct Key {
        int keycode;
        int32_t paused, fast_forward, fullscreen;
    } keys[] = {
        {ALLEGRO_KEY_PAUSE, 1, 0, 0},     {ALLEGRO_KEY_PAUSE, 0, 0, 0},
        {ALLEGRO_KEY_BACKSPACE, 0, 1, 0}, {ALLEGRO_KEY_BACKSPACE, 0, 0, 0},
        {ALLEGRO_KEY_F11, 0, 0, 1},       {ALLEGRO_KEY_F11, 0, 0, 0},
        {ALLEGRO_KEY_A, 0, 0, 0},
    };
    paused = fast_forward = fullscreen = 0;
    event = {};
    event.type = ALLEGRO_EVENT_KEY_CHAR;
    // Stamped after any key drop an earlier test made, as a real key typed now is.
    event.any.timestamp = al_is_system_installed() ? al_get_time() + 1.0 : 1e9;
    for (const Key& k : keys) {
        SCOPED_TRACE(k.keycode);
        event.keyboard.keycode = k.keycode;
        EXPECT_TRUE(emu_handle_event(event));
        EXPECT_EQ(paused, k.paused);
        EXPECT_EQ(fast_forward, k.fast_forward);
        EXPECT_EQ(fullscreen, k.fullscreen);
    }

    run_state = 1;
    event = {};
    event.type = ALLEGRO_EVENT_DISPLAY_CLOSE;
    EXPECT_FALSE(emu_handle_event(event));
    EXPECT_EQ(run_state, 0);
    run_state = 1;
}

}  // namespace
