// The FIR resampler: filter design per rate, the input buffer with its zero history, and the read
// that the frame driver makes once per emulated frame.
#include "resampler.h"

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

void resampler_init(resampler* self, int32_t taps, int16_t* table) {
    self->phase_count = 1;
    self->phase = 0;
    self->taps = taps;
    self->history = 2 * taps - 2;
    self->skip_mask = 0;
    self->step = 2;
    self->ratio = 1.0;
    self->impulse_ptr = table;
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
    self->phase = 0;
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
    // The fraction nearest to r among denominators 1-32; ties keep the smaller denominator.
    double best = 2.0, x = 0.0, pos = 0.0;
    int32_t count = -1;
    for (int i = 1; i <= RESAMPLER_MAX_PHASES; ++i) {
        pos += r;
        double nearest = std::floor(pos + 0.5);
        double err = std::fabs(pos - nearest);
        if (err < best) {
            best = err;
            count = i;
            x = nearest / i;
        }
    }
    self->phase_count = count;
    self->skip_mask = 0;
    self->step = 2 * static_cast<int32_t>(std::floor(x));
    self->ratio = x;
    double frac = x - std::trunc(x);
    double filter = x < 1.0 ? 1.0 : 1.0 / x;
    if (count <= 0) {
        resampler_clear(self);
        return self->ratio;
    }
    // The impulse is D times the sum of b^k cos(k u) for k = 1..255, in closed form, under a
    // raised-cosine window `width` taps wide.
    const double D = 63.998046875 * g * filter;
    const double t = 0.01227184630308513 * filter;
    const double A = std::pow(b, 256.0);
    const double B = b * b + 1.0;
    const int32_t taps = self->taps;
    pos = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t width = static_cast<int32_t>(32.0 * filter + 1.0) & ~1;
        double w_scale = width > 0 ? 512.0 / width : 0.0;
        double u = -(taps / 2 - 1 + pos) * t;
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
        pos += frac;
        if (pos >= 0.9999999) {
            self->skip_mask |= 1u << i;
            pos -= 1.0;
        }
    }
    resampler_clear(self);
    return self->ratio;
}

int resampler_read(resampler* self, int16_t* out, int count) {
    if (!self->samples) return 0;
    int frames = count / 2;
    const ptrdiff_t window = 2 * self->taps;
    const ptrdiff_t filled = self->write_ptr - self->samples;
    ptrdiff_t in = 0;  // input position in samples
    uint32_t skip = self->skip_mask >> self->phase;
    int32_t row = self->phase;
    int32_t remain = self->phase_count - self->phase;
    int written = 0;
    if (filled >= window) {
        const ptrdiff_t end = filled - window;
        do {
            if (--frames < 0) break;
            const int16_t* coefficients = self->impulse_ptr + row * self->taps;
            const int16_t* src = self->samples + in;
            // 32-bit wrapping sums, kept in 64 bits and cut to their low word.
            int64_t left = 0, right = 0;
            for (int32_t k = 0; k < self->taps; ++k) {
                left += int64_t(coefficients[k]) * src[2 * k];
                right += int64_t(coefficients[k]) * src[2 * k + 1];
            }
            ++row;
            in += 2 * (skip & 1) + self->step;
            skip >>= 1;
            if (--remain == 0) {
                row = 0;
                skip = self->skip_mask;
                remain = self->phase_count;
            }
            out[written++] =
                static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(left)) >> 15);
            out[written++] =
                static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(right)) >> 15);
        } while (in <= end);
    }
    self->phase = self->phase_count - remain;
    // Keep the unread tail at the buffer start; a step longer than the window can overshoot it.
    ptrdiff_t left_over = filled - in;
    if (left_over < 0) left_over = 0;
    if (left_over > 0) std::memmove(self->samples, self->samples + in, size_t(left_over) * 2);
    self->write_ptr = self->samples + left_over;
    return written;
}

size_t resampler_append(resampler* self, const int16_t* pairs, size_t frames) {
    if (!self->samples || !pairs) return 0;
    size_t used = static_cast<size_t>(self->write_ptr - self->samples);
    size_t room = (static_cast<size_t>(self->capacity) - used) / 2;
    if (frames > room) frames = room;
    std::memcpy(self->write_ptr, pairs, frames * 4);
    self->write_ptr += frames * 2;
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
    return resampler_read(&audio_resampler, out, 2 * frames) / 2;
}

}  // namespace

void resampler_install_hooks() {
    hooks.audio_set_rate_ratio = audio_set_rate_ratio;
    hooks.audio_append = hook_append;
    hooks.audio_read = hook_read;
}
