// soundbench: the resampler's per-frame read, as the frame driver makes it. For each kind (a game
// rate) it tunes the resampler as the audio interface does, then per emulated frame appends the
// frame's worth of a tone at that rate and reads one frame of 44,100 Hz output (735 frames), and
// prints one line a kind:
//
//   kind=NAME frames=N seconds=S frames_per_s=P
//
// N counts the output frames read; S is the process's CPU time. Under callgrind, the read's
// instruction count (the audio_read hook, inclusive) over N is the host cost per output frame.
//
//   soundbench [--frames N] [--kind NAME]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "resampler.h"

namespace {

struct kind {
    const char* name;
    double rate;  // the game's rate in Hz: the NTSC video clock over the divider plus one
};

constexpr double VI_CLOCK_NTSC = 48681812.0;
constexpr double FRAMES_PER_SECOND = 60.00745;  // 262 lines of 5,963 cycles at 93.75 MHz

const kind KINDS[] = {
    {"22048", VI_CLOCK_NTSC / 2208},  // 2207
    {"32006", VI_CLOCK_NTSC / 1521},  // 1520, the SDK's 32 kHz
    {"44096", VI_CLOCK_NTSC / 1104},  // 1103
    {"48010", VI_CLOCK_NTSC / 1014},  // 1013
    {"2971", VI_CLOCK_NTSC / 16384},  // the boot default
};

}  // namespace

int main(int argc, char** argv) {
    int64_t frames = 20000000;
    const char* only = nullptr;
    if (!bench_parse_options(argc, argv, "soundbench", frames, only, "--frames")) return 2;
    hooks_reset_defaults();
    resampler_install_hooks();
    constexpr int FRAME = 735;
    std::vector<int16_t> out(2 * FRAME);
    std::vector<int16_t> input;
    int found = 0;
    for (const kind& k : KINDS) {
        if (only && std::strcmp(only, k.name) != 0) continue;
        ++found;
        if (!hooks.audio_set_rate_ratio(k.rate, 44100.0)) {
            std::fprintf(stderr, "soundbench: the resampler refused %s\n", k.name);
            return 2;
        }
        const double per_frame = k.rate / FRAMES_PER_SECOND;
        input.resize(2 * (static_cast<size_t>(per_frame) + 2));
        double due = 0.0;
        int64_t sample = 0, done = 0;
        const double start = bench_cpu_seconds();
        while (done < frames) {
            due += per_frame;
            const size_t n = static_cast<size_t>(due);
            due -= static_cast<double>(n);
            for (size_t i = 0; i < n; ++i, ++sample) {
                const double v = 12000.0 * std::sin(2.0 * M_PI * 440.0 * sample / k.rate);
                input[2 * i] = input[2 * i + 1] = static_cast<int16_t>(std::lrint(v));
            }
            hooks.audio_append(input.data(), n);
            done += hooks.audio_read(out.data(), FRAME);
        }
        const double seconds = bench_cpu_seconds() - start;
        std::printf("kind=%s frames=%lld seconds=%.3f frames_per_s=%.0f\n", k.name,
                    static_cast<long long>(done), seconds, seconds > 0 ? done / seconds : 0.0);
    }
    if (!found) {
        std::fprintf(stderr, "soundbench: no kind named %s\n", only);
        return 2;
    }
    return 0;
}
