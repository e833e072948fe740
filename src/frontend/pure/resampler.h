// Band-limited polyphase FIR resampler between the console's audio rate and the host's 44,100 Hz.
// Pure code: the program, the headless runner and the tests link it alike.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int RESAMPLER_TAPS = 32;
constexpr int RESAMPLER_MAX_PHASES = 32;
constexpr uint64_t RESAMPLER_CAPACITY = 40960;  // input samples, history not included
constexpr double RESAMPLER_ROLLOFF_AI = 0.997;
constexpr double RESAMPLER_ROLLOFF_MENU = 0.995;

struct resampler {
    int16_t* samples;    // stereo pairs in host order, left first
    uint64_t capacity;   // buffer size in 16-bit samples
    int16_t* write_ptr;  // where the next input sample goes
    int32_t phase_count;
    int32_t phase;
    int32_t taps;
    int32_t history;     // zero samples placed before the first input after a clear
    uint32_t skip_mask;  // bit i: one extra input frame after an output with phase i
    int32_t step;        // input samples per output frame: 2 x floor(ratio)
    double ratio;
    int16_t* impulse_ptr;
    int16_t impulses[RESAMPLER_MAX_PHASES][RESAMPLER_TAPS];  // 32768 = 1.0
};

extern resampler audio_resampler;

void resampler_construct(resampler* self);
void resampler_init(resampler* self, int32_t taps, int16_t* table);
void resampler_buffer_init(resampler* self);
void resampler_destroy(resampler* self);
void resampler_buffer_free(resampler* self);
// Designs the filter bank for input/output rate r, roll-off b and gain g; returns the ratio chosen.
double resampler_set_ratio(resampler* self, double r, double b, double g);
void resampler_clear(resampler* self);
// Both return null on success or an error text.
const char* resampler_set_capacity(resampler* self, uint64_t n);
const char* resampler_buffer_resize(resampler* self, uint64_t n);
// Reads up to count / 2 output frames into out; returns the number of 16-bit samples written.
int resampler_read(resampler* self, int16_t* out, int count);
// Appends whole stereo frames at the write position, as many as fit; returns the frames taken.
size_t resampler_append(resampler* self, const int16_t* pairs, size_t frames);

// The audio interface's and the menu's entries to the one resampler.
int audio_set_rate_ratio(double input_hz, double output_hz);
void audio_set_filter(double rolloff);
double resampler_ratio();

// Points the core's resampler hooks (re-tune, append, read) at audio_resampler.
void resampler_install_hooks();
