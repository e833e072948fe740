// The core's seams to the front end: the records both sides share and the calls the core makes
// into the host. Every hook has a safe default, so the core runs headless as it is.
#pragma once

#include <cstddef>
#include <cstdint>

// One controller port as the front end fills it and the joybus reads it.
struct port_record {
    uint8_t status;  // 0 not connected, 1 controller
    uint8_t pak;     // 0 none, 1 Controller Pak, 2 Rumble Pak, 3 Transfer Pak
    uint16_t buttons;
    uint8_t stick_x;  // 0x80 centre
    uint8_t stick_y;
    uint8_t rumble;  // written by the joybus
};

enum pak_type { PAK_NONE = 0, PAK_CONTROLLER = 1, PAK_RUMBLE = 2, PAK_TRANSFER = 3 };

extern port_record port_records[4];

// Run state shared by the machine and the event loop: 0 quit, 1 idle, 2 running.
extern int32_t run_state;
extern int32_t sample_rate;
extern int32_t host_rate;

// The front end's 32 KiB buffer of 16-bit stereo output samples and its fill count.
constexpr size_t OUT_BUF_BYTES = 0x8000;
extern int16_t* out_buf;
extern int32_t out_count;

// PIF ROM path (empty when not set) and the user's settings folder (Saves, States, SaveTypes.txt).
extern char pif_rom_path[4096];

struct core_hooks {
    // A failure the user must see: the front end shows it in a message box titled "Error".
    void (*show_error)(const char* heading, const char* text);
    // Sound output: open a ring at rate Hz with frames_per_second segments, queue a block, close.
    void (*audio_open)(int rate, int frames_per_second);
    void (*audio_push)(const int16_t* samples, int frames);
    void (*audio_close)();
    // Resampler: re-tune for a new input rate (returns 1, or 0 on failure), append sample pairs
    // (left first), and read up to `frames` output frames (returns frames written).
    int (*audio_set_rate_ratio)(double input_hz, double output_hz);
    void (*audio_append)(const int16_t* pairs, size_t frames);
    int (*audio_read)(int16_t* out, int frames);
    // The settings folder that holds "Saves", "States" and "SaveTypes.txt".
    const char* (*settings_dir)();
};

extern core_hooks hooks;

// Restores every hook to its default.
void hooks_reset_defaults();
