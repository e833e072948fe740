// What the headless benchmarks share: their two options, a powered-on machine with a blank
// cartridge, and the process's CPU time (one thread, so one core's time whatever else runs).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hooks.h"
#include "system.h"

// `--insns N` (or the count option given) and `--kind NAME`; false (after printing the usage)
// on anything else.
inline bool bench_parse_options(int argc, char** argv, const char* tool, int64_t& insns,
                                const char*& only, const char* count_option = "--insns") {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], count_option) && i + 1 < argc) {
            insns = std::strtoll(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--kind") && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [%s N] [--kind NAME]\n", tool, count_option);
            return false;
        }
    }
    return true;
}

inline void bench_power_on() {
    hooks_reset_defaults();
    core_random_seed(1);
    refresh_rate = 60;
    save_type = SAVE_EEPROM_4K;
    machine_power_on();
    rom_size = 0x1000;
    rom_image = static_cast<uint32_t*>(std::calloc(1, rom_size));
    machine_reset();
}

inline double bench_cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}
