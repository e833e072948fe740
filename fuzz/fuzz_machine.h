// Shared by the fuzz targets: one quiet machine with a blank cartridge, and a scratch folder that
// stands in for the settings folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cpu.h"
#include "hooks.h"
#include "rsp.h"
#include "system.h"

namespace fuzz {

inline std::string& scratch_dir() {
    static std::string dir;
    return dir;
}

// Creates the scratch settings folder with its "States" and "Saves" folders; it is removed at
// exit.
inline void make_scratch_dir() {
    if (!scratch_dir().empty()) return;
    char name[] = "/tmp/ostrel64-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    scratch_dir() = name;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_dir(), ignored);
    });
    std::filesystem::create_directories(scratch_dir() + "/States");
    std::filesystem::create_directories(scratch_dir() + "/Saves");
}

inline bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Powers on a machine with a blank 4 KB cartridge named "fuzz", all memories zero, and with every
// message hook silent. A frame is cut to a few scan lines so that each input runs quickly.
inline void start_machine() {
    make_scratch_dir();
    if (cpu) {
        run_state = 1;
        machine_close_rom();
    }
    hooks.show_error = [](const char*, const char*) {};
    hooks.settings_dir = [] { return scratch_dir().c_str(); };
    core_random_seed(1);
    refresh_rate = 60;
    save_type = SAVE_EEPROM_4K;
    machine_power_on();
    std::memset(rdram, 0, RDRAM_SIZE);
    rom_size = 0x1000;
    rom_image = static_cast<uint32_t*>(std::calloc(1, rom_size));
    machine_reset();
    std::snprintf(rom_base_name, sizeof rom_base_name, "fuzz");
    lines_per_frame = 4;
    run_state = 2;
}

}  // namespace fuzz
