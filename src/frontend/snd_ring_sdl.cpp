// The sound ring on SDL2 audio. SDL pulls small chunks from the ring on its own thread; the play
// cursor is the byte position up to which it has taken sound. When no real device opens, the
// ring plays on SDL's dummy driver, so the cursor still keeps time.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"

namespace {

// Well under one frame of sound (735 frames at 60 Hz), so every segment crossing is seen.
constexpr Uint16 DEVICE_CHUNK_FRAMES = 512;

SDL_AudioDeviceID device = 0;
uint8_t* ring = nullptr;
uint32_t ring_size = 0;
std::atomic<uint32_t> read_pos{0};

void SDLCALL fill_stream(void*, Uint8* stream, int length) {
    uint32_t pos = read_pos.load(std::memory_order_relaxed);
    uint32_t left = static_cast<uint32_t>(length);
    while (left > 0) {
        uint32_t piece = ring_size - pos < left ? ring_size - pos : left;
        std::memcpy(stream, ring + pos, piece);
        stream += piece;
        left -= piece;
        pos = (pos + piece) % ring_size;
    }
    read_pos.store(pos, std::memory_order_release);
}

SDL_AudioDeviceID open_device() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want = {};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_CHUNK_FRAMES;
    want.callback = fill_stream;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return id;
}

const char* sdl_open(uint32_t ring_bytes) {
    ring = static_cast<uint8_t*>(std::calloc(1, ring_bytes ? ring_bytes : 1));
    if (!ring) return "Error creating buffer2";
    ring_size = ring_bytes;
    read_pos.store(0);
    // A sound server may have come up since an earlier opening fell back to the dummy driver:
    // every opening first tries the driver the environment names, or SDL's choice.
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    device = open_device();
    if (device == 0) {
        // No sound device: keep time on the dummy driver. The hint must win over the environment.
        std::fprintf(stderr, "Ostrel64: no sound device (%s), playing silently\n", SDL_GetError());
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        device = open_device();
    }
    if (device == 0) {
        std::free(ring);
        ring = nullptr;
        return "Cannot create DirectSound";
    }
    SDL_PauseAudioDevice(device, 0);
    return nullptr;
}

void sdl_close() {
    if (device) {
        SDL_PauseAudioDevice(device, 1);
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device = 0;
    }
    std::free(ring);
    ring = nullptr;
    ring_size = 0;
}

// Everything up to the read position has gone to SDL: play and write cursors are the same.
bool sdl_get_position(uint32_t* play, uint32_t* write) {
    if (!device) return false;
    *play = *write = read_pos.load(std::memory_order_acquire);
    return true;
}

bool sdl_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1, void** region2,
              uint32_t* length2) {
    if (!device || offset >= ring_size || bytes == 0 || bytes > ring_size) return false;
    SDL_LockAudioDevice(device);
    *region1 = ring + offset;
    *length1 = ring_size - offset < bytes ? ring_size - offset : bytes;
    *length2 = bytes - *length1;
    *region2 = *length2 ? ring : nullptr;
    return true;
}

void sdl_unlock() {
    if (device) SDL_UnlockAudioDevice(device);
}

}  // namespace

const snd_ring_ops SND_RING_SDL = {sdl_open, sdl_close, sdl_get_position, sdl_lock, sdl_unlock};
snd_ring_ops snd_ring = SND_RING_SDL;
