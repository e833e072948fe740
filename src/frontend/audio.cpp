// The sound output: one looping ring eight emulated frames long. Each frame's block is queued
// behind the sound already queued, and the ring's play cursor paces the frame driver.
#include <algorithm>
#include <cstring>

#include "frontend.h"

uint32_t audio_ring_bytes = 0;
double audio_samples_per_frame = 0.0;
uint32_t audio_write_pos = 0;  // carried over from one opening to the next

namespace {

bool ring_open = false;

}  // namespace

bool audio_ring_is_open() {
    return ring_open;
}

bool audio_play_cursor(uint32_t* play) {
    uint32_t write;
    return ring_open && snd_ring.get_position(play, &write);
}

void audio_release_buffer() {
    if (!ring_open) return;
    snd_ring.close();
    ring_open = false;
}

void audio_close() {
    audio_release_buffer();
}

void audio_create_device(int rate, int frames_per_second) {
    // 16-bit stereo: four bytes a frame, eight frames of sound.
    audio_ring_bytes = static_cast<uint32_t>(rate / frames_per_second) << 5;
    const char* error = snd_ring.open(audio_ring_bytes);
    if (error) {
        ui_error_box(error);
        return;
    }
    ring_open = true;
}

void audio_set_rate(int rate, int frames_per_second) {
    audio_create_device(rate, frames_per_second);
    audio_samples_per_frame = static_cast<double>(rate) / frames_per_second;
}

void audio_open(int rate, int frames_per_second) {
    audio_close();
    audio_set_rate(rate, frames_per_second);
}

void audio_push(const int16_t* samples, int frames) {
    const uint32_t n = 4u * static_cast<uint32_t>(frames);
    if (!ring_open || !samples) return;
    uint32_t play, write;
    if (!snd_ring.get_position(&play, &write)) return;
    if (write < play) write += audio_ring_bytes;
    uint32_t pos = audio_write_pos;
    if (pos < write) {
        pos += audio_ring_bytes;
        if (pos < write) return;
    }
    // The block would overwrite sound that has not been played yet.
    if (pos + n > play + audio_ring_bytes) return;
    pos %= audio_ring_bytes;
    audio_write_pos = pos;
    void *region1, *region2;
    uint32_t length1, length2;
    if (!snd_ring.lock(pos, n, &region1, &length1, &region2, &length2)) return;
    audio_write_pos = (pos + n) % audio_ring_bytes;
    uint32_t first = std::min(n, length1);
    std::memcpy(region1, samples, first);
    if (first < n && region2) {
        std::memcpy(region2, reinterpret_cast<const uint8_t*>(samples) + first,
                    std::min(n - first, length2));
    }
    snd_ring.unlock();
}
