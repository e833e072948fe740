// The core's default hooks: silent, so the core runs headless without a front end.
#include "hooks.h"

#include <cstdio>

// Port 0 starts with its first two fields set to 1; the other three ports start all zero.
port_record port_records[4] = {{1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
                               {0, 0, 0, 0, 0, 0}};
int32_t run_state = 1;
int32_t sample_rate = 44100;
int32_t host_rate = 44100;
int16_t* out_buf = nullptr;
int32_t out_count = 0;
char pif_rom_path[4096] = "";

namespace {
void default_show_error(const char* heading, const char* text) {
    std::fprintf(stderr, "Error: %s: %s\n", heading, text);
}
void default_audio_open(int, int) {}
void default_audio_push(const int16_t*, int) {}
void default_audio_close() {}
// Reports success and ignores both ratios.
int default_audio_set_rate_ratio(double, double) { return 1; }
void default_audio_append(const int16_t*, size_t) {}
int default_audio_read(int16_t*, int) { return 0; }
// Settings resolve to the working directory, so cart_lookup_save_type reads ./SaveTypes.txt.
const char* default_settings_dir() { return "."; }

// The initializers are positional, so their order must match the member order of core_hooks.
constexpr core_hooks DEFAULT_HOOKS = {
    default_show_error,    default_audio_open,           default_audio_push,
    default_audio_close,   default_audio_set_rate_ratio, default_audio_append,
    default_audio_read,    default_settings_dir,
};
}  // namespace

core_hooks hooks = DEFAULT_HOOKS;

// Restores every hook, including any a front end replaced.
void hooks_reset_defaults() { hooks = DEFAULT_HOOKS; }
