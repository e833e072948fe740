// The frame driver: one emulated video frame per call, paced by the sound ring's play cursor,
// and the frames-per-second text.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "frontend.h"
#include "hooks.h"
#include "system.h"

emu_record emu = {};
int32_t paused = 0;
int32_t fullscreen = 0;
int32_t fast_forward = 0;
int32_t save_slot = 0;
int32_t load_slot = 0;
uint64_t frame_counter = 0;
uint8_t ignore_first_resize = 1;
uint32_t audio_last_slot = 0;
uint32_t audio_play_slot = 0;
char fps_text[64] = "";
int64_t fps_next_frame = 0;
int64_t fps_last_clock = 0;
uint32_t fps_last_frames = 0;

namespace {

const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();

// Set when the play cursor stopped moving: passes run unpaced until it moves again.
bool pacing_stalled = false;

}  // namespace

int64_t emu_steady_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 program_start)
        .count();
}

int (*emu_frame_core_step)() = machine_run_frame;
int64_t (*emu_clock_ms)() = emu_steady_clock_ms;

void emu_toggle_pause() {
    paused = paused ? 0 : 1;
}

void emu_toggle_fast_forward() {
    fast_forward ^= 1;
    menu_set_item_checked(MENU_ITEM_FAST_FORWARD, fast_forward != 0);
}

void emu_update_fps() {
    const int64_t f = static_cast<int32_t>(static_cast<uint32_t>(frame_counter));
    if (static_cast<uint64_t>(f) <= static_cast<uint64_t>(fps_next_frame)) return;
    const int64_t now = emu_clock_ms();
    const int64_t elapsed = now - fps_last_clock;
    // Two computations within one millisecond keep the old text.
    if (elapsed <= 0) return;
    const uint32_t frames_times_1000 = (static_cast<uint32_t>(f) - fps_last_frames) * 1000u;
    const int64_t fps = static_cast<int64_t>(frames_times_1000) / elapsed;
    std::snprintf(fps_text, sizeof fps_text, "FPS:%d", static_cast<int>(fps));
    fps_last_clock = now;
    fps_last_frames = static_cast<uint32_t>(f);
    fps_next_frame = f + 30;
}

void emu_run_frame() {
    input_poll();
    int shown = emu_frame_core_step();
    // The texture is locked only for a frame that is converted: an empty write-only lock would
    // wipe the last picture on OpenGL.
    if (shown && !video_convert_frame()) shown = 0;
    frame_counter += 1;
    video_present_frame(shown);
}

namespace {

void run_unpaced() {
    audio_push(out_buf, out_count / 2);
    emu_run_frame();
}

uint32_t segment_of(uint32_t play, uint32_t segment_bytes) {
    return (play / segment_bytes) & 7;
}

}  // namespace

void emu_running_pass() {
    uint32_t play;
    if (fast_forward || !audio_play_cursor(&play)) {
        run_unpaced();
        return;
    }
    const uint32_t segment_bytes = 4 * static_cast<uint32_t>(audio_samples_per_frame);
    if (segment_bytes == 0) {
        run_unpaced();
        return;
    }
    // Wait for the play cursor to enter the next segment. A cursor that stops (device lost)
    // would hold the loop for ever: after a few frames' time the frame runs unpaced, and so do
    // the following ones until the cursor moves again.
    uint32_t segment = segment_of(play, segment_bytes);
    if (segment == audio_last_slot) {
        if (pacing_stalled) {
            emu_run_frame();
            return;
        }
        const int64_t limit_ms = static_cast<int64_t>(PACING_STALL_SEGMENTS * 1000.0 *
                                                      audio_samples_per_frame / 44100.0);
        const int64_t start = emu_clock_ms();
        while (segment == audio_last_slot) {
            if (!audio_play_cursor(&play) || emu_clock_ms() - start > limit_ms) {
                pacing_stalled = true;
                emu_run_frame();
                return;
            }
            segment = segment_of(play, segment_bytes);
        }
    }
    pacing_stalled = false;
    if (audio_play_cursor(&play)) segment = segment_of(play, segment_bytes);
    audio_play_slot = segment;
    // A pass that comes late queues the frame's block once, behind the sound still queued, and
    // the passes after it run without waiting until the frames have caught up with the play
    // cursor: no block is heard twice. Only when less than a segment of unplayed sound is left
    // does the block fill every segment the cursor has passed, so the ring never plays sound a
    // lap old.
    const uint32_t queued = (audio_write_pos + audio_ring_bytes - play) % audio_ring_bytes;
    const uint32_t behind = (audio_play_slot - audio_last_slot) & 7;
    const uint32_t pushes = queued >= segment_bytes ? 1 : behind;
    for (uint32_t i = 0; i < pushes; ++i) {
        if (emu.config.disable_sound && out_buf) {
            std::memset(out_buf, 0, static_cast<size_t>(out_count) * 2);
        }
        audio_push(out_buf, out_count / 2);
        audio_last_slot = (audio_last_slot + 1) & 7;
    }
    emu_run_frame();
}
