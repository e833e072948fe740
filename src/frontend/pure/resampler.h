// Band-limited polyphase FIR resampler between the console's audio rate and the host's 44,100 Hz.
// Pure code: the program, the headless runner and the tests link it alike.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int RESAMPLER_TAPS = 32;
// The filter bank holds the impulse at every fractional delay i / 256 of an input frame, and one
// more at a whole frame; each output frame takes the delay nearest to its exact position.
constexpr int RESAMPLER_PHASE_BITS = 8;
constexpr int RESAMPLER_PHASES = 1 << RESAMPLER_PHASE_BITS;
constexpr uint64_t RESAMPLER_CAPACITY = 40960;  // input samples, history not included
constexpr double RESAMPLER_ROLLOFF_AI = 0.997;
constexpr double RESAMPLER_ROLLOFF_MENU = 0.995;
// The frame read steers the rate ratio by at most this much (a third of a cent) to hold its input
// queue: the emulated frame is not exactly 1/60 s (or 1/50 s) and a game's rate is whatever its
// divider gives, so even the exact ratio would slowly drain or fill the queue.
constexpr int32_t RESAMPLER_STEER_LIMIT_PPM = 200;

struct resampler {
    int16_t* samples;    // stereo pairs in host order, left first
    uint64_t capacity;   // buffer size in 16-bit samples
    int16_t* write_ptr;  // where the next input sample goes
    int32_t taps;
    int32_t history;  // zero samples placed before the first input after a clear
    double ratio;     // input rate / output rate, exact
    uint64_t step;    // the ratio in 32.32 fixed point: input frames per output frame
    uint32_t phase;   // the read position's fraction of an input frame, 0.32 fixed point
    // The frame read's hold on its queue (resampler_read_frame).
    int32_t playing;           // 0 while the queue fills after a clear or after running dry
    int32_t steer_ppm;         // the correction applied to `step`
    int32_t window_reads;      // frame reads in the current steering window
    double window_low;         // the lowest queue level before a read in the window, in frames
    uint64_t appended;         // input frames appended since the last frame read
    uint64_t burst;            // the most input frames appended between two frame reads
    uint64_t underrun_frames;  // output frames of silence played because the input ran dry
    int16_t* impulse_ptr;
    int16_t impulses[RESAMPLER_PHASES + 1][RESAMPLER_TAPS];  // row i: delay i / 256; 32768 = 1.0
};

extern resampler audio_resampler;

void resampler_construct(resampler* self);
void resampler_init(resampler* self, int32_t taps, int16_t* table);
void resampler_buffer_init(resampler* self);
void resampler_destroy(resampler* self);
void resampler_buffer_free(resampler* self);
// Designs the filter bank for input/output rate r, roll-off b and gain g; returns the ratio.
double resampler_set_ratio(resampler* self, double r, double b, double g);
void resampler_clear(resampler* self);
// Both return null on success or an error text.
const char* resampler_set_capacity(resampler* self, uint64_t n);
const char* resampler_buffer_resize(resampler* self, uint64_t n);
// Reads up to count / 2 output frames into out at the exact ratio while the input lasts; returns
// the number of 16-bit samples written.
int resampler_read(resampler* self, int16_t* out, int count);
// The frame driver's read: exactly `frames` output frames, at the ratio steered to hold the input
// queue near its level, silent while the queue fills; returns the frames written (0 before the
// first re-tune).
int resampler_read_frame(resampler* self, int16_t* out, int frames);
// Input frames queued ahead of the read position, beyond the filter's window.
double resampler_queue_level(const resampler* self);
// Appends whole stereo frames at the write position, as many as fit; returns the frames taken.
size_t resampler_append(resampler* self, const int16_t* pairs, size_t frames);

// The audio interface's and the menu's entries to the one resampler.
int audio_set_rate_ratio(double input_hz, double output_hz);
void audio_set_filter(double rolloff);
double resampler_ratio();

// Points the core's resampler hooks (re-tune, append, read) at audio_resampler.
void resampler_install_hooks();
