// A sound ring in memory for the front-end tests: the play and write cursors follow a script,
// and every block written is recorded.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend.h"

struct fake_ring_state {
    bool open = false;
    const char* open_error = nullptr;
    uint32_t ring_bytes = 0;
    std::vector<uint8_t> memory;
    // Cursor positions returned one per read; the last one repeats.
    std::vector<uint32_t> play_script;
    size_t reads = 0;
    uint32_t write_ahead = 0;  // write cursor = play + write_ahead (mod ring)
    int locks = 0;
    std::vector<uint32_t> lock_offsets;
};

inline fake_ring_state fake_ring;

inline const snd_ring_ops FAKE_RING_OPS = {
    [](uint32_t ring_bytes) -> const char* {
        if (fake_ring.open_error) return fake_ring.open_error;
        fake_ring.open = true;
        fake_ring.ring_bytes = ring_bytes;
        fake_ring.memory.assign(ring_bytes, 0);
        return nullptr;
    },
    [] { fake_ring.open = false; },
    [](uint32_t* play, uint32_t* write) {
        if (!fake_ring.open || fake_ring.play_script.empty()) return false;
        size_t at = fake_ring.reads < fake_ring.play_script.size()
                        ? fake_ring.reads
                        : fake_ring.play_script.size() - 1;
        ++fake_ring.reads;
        *play = fake_ring.play_script[at];
        *write = (*play + fake_ring.write_ahead) % fake_ring.ring_bytes;
        return true;
    },
    [](uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1, void** region2,
       uint32_t* length2) {
        if (!fake_ring.open || offset >= fake_ring.ring_bytes || bytes == 0 ||
            bytes > fake_ring.ring_bytes) {
            return false;
        }
        ++fake_ring.locks;
        fake_ring.lock_offsets.push_back(offset);
        *region1 = fake_ring.memory.data() + offset;
        *length1 = fake_ring.ring_bytes - offset < bytes ? fake_ring.ring_bytes - offset : bytes;
        *length2 = bytes - *length1;
        *region2 = *length2 ? fake_ring.memory.data() : nullptr;
        return true;
    },
    [] {},
};

// Installs a fresh fake ring and returns it; the caller restores the SDL ring afterwards.
inline fake_ring_state& install_fake_ring() {
    fake_ring = fake_ring_state();
    snd_ring = FAKE_RING_OPS;
    return fake_ring;
}
