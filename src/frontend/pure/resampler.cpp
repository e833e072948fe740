// The FIR resampler: filter design per rate, the input buffer with its zero history, and the read
// that the frame driver makes once per emulated frame.
#include "resampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hooks.h"

resampler audio_resampler;

namespace {

void resampler_atexit() {
    resampler_destroy(&audio_resampler);
}

// Runs before main and hands the buffer back from the exit handlers.
struct resampler_static_init {
    resampler_static_init() {
        resampler_construct(&audio_resampler);
        std::atexit(resampler_atexit);
    }
} resampler_static_init_instance;

}  // namespace

namespace {

// The frame read starts over: silent until its queue fills, with no correction.
void restart_frame_reads(resampler* self) {
    self->phase = 0;
    self->playing = 0;
    self->steer_ppm = 0;
    self->window_reads = 0;
    self->appended = 0;
    self->burst = 0;
}

}  // namespace

void resampler_init(resampler* self, int32_t taps, int16_t* table) {
    self->taps = taps;
    self->history = 2 * taps - 2;
    self->ratio = 1.0;
    self->step = uint64_t(1) << 32;
    self->impulse_ptr = table;
    restart_frame_reads(self);
    self->window_low = 0.0;
    self->underrun_frames = 0;
}

void resampler_buffer_init(resampler* self) {
    self->samples = nullptr;
    self->capacity = 0;
    self->write_ptr = nullptr;
}

void resampler_construct(resampler* self) {
    std::memset(self->impulses, 0, sizeof self->impulses);
    resampler_init(self, RESAMPLER_TAPS, &self->impulses[0][0]);
    resampler_buffer_init(self);
}

void resampler_buffer_free(resampler* self) {
    std::free(self->samples);
    resampler_buffer_init(self);
}

void resampler_destroy(resampler* self) {
    resampler_buffer_free(self);
}

const char* resampler_buffer_resize(resampler* self, uint64_t n) {
    if (n == 0) {
        resampler_buffer_free(self);
        return nullptr;
    }
    if (n > SIZE_MAX / 2) return "Out of memory";
    size_t used = self->samples ? static_cast<size_t>(self->write_ptr - self->samples) : 0;
    auto* grown = static_cast<int16_t*>(std::realloc(self->samples, static_cast<size_t>(n) * 2));
    if (!grown) return "Out of memory";
    self->samples = grown;
    self->capacity = n;
    self->write_ptr = grown + (used < n ? used : n);
    return nullptr;
}

void resampler_clear(resampler* self) {
    restart_frame_reads(self);
    if (self->capacity == 0) return;
    self->write_ptr = self->samples + self->history;
    std::memset(self->samples, 0, static_cast<size_t>(self->history) * 2);
}

const char* resampler_set_capacity(resampler* self, uint64_t n) {
    const char* error = resampler_buffer_resize(self, n + static_cast<uint64_t>(self->history));
    if (!error) resampler_clear(self);
    return error;
}

double resampler_set_ratio(resampler* self, double r, double b, double g) {
    // A ratio the position cannot step by (not a number, not above 0, or absurdly large) leaves a
    // read that never advances.
    const bool usable = std::isfinite(r) && r > 0.0 && r < 65536.0;
    self->ratio = usable ? r : 0.0;
    self->step = usable ? static_cast<uint64_t>(std::llround(std::ldexp(r, 32))) : 0;
    if (!usable) {
        resampler_clear(self);
        return self->ratio;
    }
    const double filter = r < 1.0 ? 1.0 : 1.0 / r;
    // The impulse is D times the sum of b^k cos(k u) for k = 1..255, in closed form, under a
    // raised-cosine window `width` taps wide; row i is that impulse delayed by i / 256 frame.
    const double D = 63.998046875 * g * filter;
    const double t = 0.01227184630308513 * filter;
    const double A = std::pow(b, 256.0);
    const double B = b * b + 1.0;
    const int32_t taps = self->taps;
    const int32_t width = static_cast<int32_t>(32.0 * filter + 1.0) & ~1;
    const double w_scale = width > 0 ? 512.0 / width : 0.0;
    for (int32_t i = 0; i <= RESAMPLER_PHASES; ++i) {
        const double delay = static_cast<double>(i) / RESAMPLER_PHASES;
        double u = -(taps / 2 - 1 + delay) * t;
        int16_t* row = self->impulse_ptr + i * taps;
        for (int32_t k = 0; k < taps; ++k) {
            double v = w_scale * u;
            int16_t coefficient = 0;
            if (width > 0 && std::fabs(v) < 3.141592653589793) {
                double E = b * std::cos(u);
                double S = (((b * std::cos(255 * u) - std::cos(256 * u)) * A + (1.0 - E)) * D) /
                               (B - E - E) -
                           D;
                coefficient = static_cast<int16_t>(static_cast<int64_t>(S * std::cos(v) + S));
            }
            row[k] = coefficient;
            u += t;
        }
    }
    resampler_clear(self);
    return self->ratio;
}

namespace {

// One output frame: the 32 taps of `row` over the 32 stereo frames from `src`, each channel's
// sum shifted down by 15 and saturated to 16 bits, left then right. The taps' 32-bit sums cannot
// wrap: the designed impulses' magnitudes add up to about 1.0.
[[gnu::always_inline]] inline void filter_frame(const int16_t* row, const int16_t* src,
                                                int16_t* out) {
    __m128i sums = _mm_setzero_si128();
    for (int k = 0; k < RESAMPLER_TAPS; k += 4) {
        // Four frames L0 R0 L1 R1 L2 R2 L3 R3 as L0 L1 R0 R1 L2 L3 R2 R3, against c0 c1 c0 c1 c2
        // c3 c2 c3: each 32-bit lane sums two taps of one channel.
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
        x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
        x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
        __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + k));
        c = _mm_unpacklo_epi32(c, c);
        sums = _mm_add_epi32(sums, _mm_madd_epi16(x, c));
    }
    sums = _mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums));
    sums = _mm_packs_epi32(_mm_srai_epi32(sums, 15), sums);
    const int32_t pair = _mm_cvtsi128_si32(sums);
    std::memcpy(out, &pair, 4);
}

// Reads up to `frames` output frames stepping `step` input frames each; returns those written.
int read_at(resampler* self, int16_t* out, int frames, uint64_t step) {
    if (!self->samples) return 0;
    const int64_t window = self->taps;
    const int64_t filled = (self->write_ptr - self->samples) / 2;  // whole input frames
    // The position in input frames, 32.32: the frame the window starts at, and the fraction.
    uint64_t position = self->phase;
    const int16_t* const impulses = self->impulse_ptr;
    constexpr int ROW_SHIFT = 32 - RESAMPLER_PHASE_BITS;
    constexpr uint32_t ROW_ROUND = uint32_t(1) << (ROW_SHIFT - 1);
    int written = 0;
    while (written < frames && int64_t(position >> 32) + window <= filled) {
        const uint32_t fraction = static_cast<uint32_t>(position);
        const int16_t* row = impulses + ((uint64_t(fraction) + ROW_ROUND) >> ROW_SHIFT) * window;
        filter_frame(row, self->samples + 2 * (position >> 32), out + 2 * written);
        ++written;
        position += step;
    }
    self->phase = static_cast<uint32_t>(position);
    // Keep the unread tail at the buffer start; a step longer than the window can overshoot it.
    const uint64_t consumed = position >> 32;
    const int64_t left_over = consumed < uint64_t(filled) ? filled - int64_t(consumed) : 0;
    const int64_t odd = (self->write_ptr - self->samples) & 1;  // half a frame, kept as it is
    if (consumed > 0) {
        std::memmove(self->samples, self->samples + 2 * (filled - left_over),
                     size_t(2 * left_over + odd) * 2);
    }
    self->write_ptr = self->samples + 2 * left_over + odd;
    return written;
}

void write_silence(int16_t* out, int frames) {
    std::memset(out, 0, size_t(frames) * 4);
}

// The queue level the frame read holds: its lowest point before a read, two reads' worth of
// input. Between two appends the level falls by a read each frame, so the lowest point keeps a
// read in hand.
constexpr double LOW_LEVEL_IN_READS = 2.0;
// The steering looks at the lowest level over this many reads (half a second) and applies the
// whole correction when that is half a read's worth away from where it belongs.
constexpr int32_t STEER_WINDOW_READS = 30;
constexpr double FULL_STEER_IN_READS = 0.5;

}  // namespace

int resampler_read(resampler* self, int16_t* out, int count) {
    return 2 * read_at(self, out, count / 2, self->step);
}

double resampler_queue_level(const resampler* self) {
    if (!self->samples) return 0.0;
    const double filled = static_cast<double>((self->write_ptr - self->samples) / 2);
    return filled - self->taps - std::ldexp(static_cast<double>(self->phase), -32);
}

int resampler_read_frame(resampler* self, int16_t* out, int frames) {
    if (!self->samples || frames <= 0) return 0;
    const double per_read = frames * self->ratio;
    const double level = resampler_queue_level(self);
    if (self->appended > self->burst) self->burst = self->appended;
    self->appended = 0;
    if (!self->playing) {
        // Silence until the queue's lowest point will be where the steering holds it. A buffer's
        // samples arrive when it starts, ahead of their time: up to what arrives between two
        // reads beyond a read's worth.
        const double ahead = std::max(0.0, static_cast<double>(self->burst) - per_read);
        if (level < LOW_LEVEL_IN_READS * per_read + ahead) {
            write_silence(out, frames);
            return frames;
        }
        self->playing = 1;
        self->window_reads = 0;
    }
    if (self->window_reads == 0 || level < self->window_low) self->window_low = level;
    if (++self->window_reads == STEER_WINDOW_READS) {
        const double error =
            (self->window_low - LOW_LEVEL_IN_READS * per_read) / (FULL_STEER_IN_READS * per_read);
        const double limit = RESAMPLER_STEER_LIMIT_PPM;
        self->steer_ppm =
            static_cast<int32_t>(std::lround(std::clamp(error * limit, -limit, limit)));
        self->window_reads = 0;
    }
    const int64_t correction = static_cast<int64_t>(self->step / 1000000) * self->steer_ppm;
    const int written = read_at(self, out, frames, self->step + static_cast<uint64_t>(correction));
    if (written < frames) {
        // The game stopped feeding the audio interface: silence, and a fresh start when it is
        // back.
        write_silence(out + 2 * written, frames - written);
        self->underrun_frames += static_cast<uint64_t>(frames - written);
        self->playing = 0;
    }
    return frames;
}

size_t resampler_append(resampler* self, const int16_t* pairs, size_t frames) {
    if (!self->samples || !pairs) return 0;
    size_t used = static_cast<size_t>(self->write_ptr - self->samples);
    size_t room = (static_cast<size_t>(self->capacity) - used) / 2;
    if (frames > room) frames = room;
    std::memcpy(self->write_ptr, pairs, frames * 4);
    self->write_ptr += frames * 2;
    self->appended += frames;
    return frames;
}

int audio_set_rate_ratio(double input_hz, double output_hz) {
    resampler_set_ratio(&audio_resampler, input_hz / output_hz, RESAMPLER_ROLLOFF_AI, 1.0);
    if (resampler_set_capacity(&audio_resampler, RESAMPLER_CAPACITY)) return 0;
    resampler_clear(&audio_resampler);
    return 1;
}

void audio_set_filter(double rolloff) {
    resampler_set_ratio(&audio_resampler, audio_resampler.ratio, rolloff, 1.0);
    resampler_set_capacity(&audio_resampler, RESAMPLER_CAPACITY);
    resampler_clear(&audio_resampler);
}

double resampler_ratio() {
    return audio_resampler.ratio;
}

namespace {

void hook_append(const int16_t* pairs, size_t frames) {
    resampler_append(&audio_resampler, pairs, frames);
}

// The output buffer holds OUT_BUF_BYTES; a read never asks for more than fits.
int hook_read(int16_t* out, int frames) {
    constexpr int MAX_FRAMES = static_cast<int>(OUT_BUF_BYTES / 4);
    if (frames > MAX_FRAMES) frames = MAX_FRAMES;
    if (frames <= 0 || !out) return 0;
    return resampler_read_frame(&audio_resampler, out, frames);
}

}  // namespace

void resampler_install_hooks() {
    hooks.audio_set_rate_ratio = audio_set_rate_ratio;
    hooks.audio_append = hook_append;
    hooks.audio_read = hook_read;
}
