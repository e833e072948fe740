// A cartridge file: the first input byte picks the reader (raw image, .zip or .7z), the rest is
// the file. The PIF ROM is a blank 2 KB file.
#include "fuzz_machine.h"

namespace {
const char* const EXTENSIONS[] = {"z64", "zip", "7z"};
}

uint32_t loaded_image_sum;  // keeps the read of every image word

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::make_scratch_dir();
    hooks.show_error = [](const char*, const char*) {};
    hooks.settings_dir = [] { return fuzz::scratch_dir().c_str(); };
    std::string pif = fuzz::scratch_dir() + "/pif.rom";
    static const uint8_t blank[PIF_ROM_SIZE] = {};
    if (!fuzz::write_file(pif, blank, sizeof blank)) std::abort();
    std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", pif.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string path = fuzz::scratch_dir() + "/rom." + EXTENSIONS[data[0] % 3];
    if (!fuzz::write_file(path, data + 1, size - 1)) std::abort();
    if (cart_load(path.c_str()) >= 0) {
        // Every word of the loaded image is readable.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < (rom_size + 3) / 4; ++i) sum += rom_image[i];
        loaded_image_sum = sum;
        std::free(rom_image);
        rom_image = nullptr;
        rom_size = 0;
    }
    std::remove(path.c_str());
    return 0;
}
