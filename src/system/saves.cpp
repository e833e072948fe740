// Save files: the cartridge's save memory and the Controller Paks as raw images named after the
// ROM, read when a ROM starts and written back when it closes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "hooks.h"
#include "system.h"

namespace {

struct save_image {
    void* data;
    size_t size;
    std::string extension;
};

// The save-type file. EEPROM and paks are kept in the console's byte order; SRAM and FlashRAM
// are written as the host-order word images they are in memory.
save_image save_type_image() {
    if (save_type == SAVE_FLASHRAM) return {flashram, FLASHRAM_SIZE, ".frm"};
    if (save_type == SAVE_SRAM) return {sram, SRAM_SIZE, ".srm"};
    return {eeprom, EEPROM_SIZE, ".erm"};
}

save_image pak_image(int port) {
    return {controller_pak[port], CONTROLLER_PAK_SIZE, ".mp" + std::to_string(port)};
}

bool port_has_controller_pak(int port) {
    return port_records[port].pak == PAK_CONTROLLER;
}

std::string saves_folder() {
    const char* settings = hooks.settings_dir ? hooks.settings_dir() : nullptr;
    if (!settings) return std::string();
    return std::string(settings) + "/Saves";
}

// The whole name or nothing: a base name without its terminator is not guessed at.
bool save_file_path(const save_image& image, std::string& path) {
    std::string folder = saves_folder();
    size_t base_length = strnlen(rom_base_name, sizeof rom_base_name);
    if (folder.empty() || base_length == 0 || base_length == sizeof rom_base_name) return false;
    path = folder + "/" + std::string(rom_base_name, base_length) + image.extension;
    return true;
}

// A short file fills only its length; the rest of the image keeps what it held.
bool load_image(const save_image& image) {
    std::string path;
    if (!save_file_path(image, path)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    size_t got = std::fread(image.data, 1, image.size, file);
    (void)got;
    std::fclose(file);
    return true;
}

void report_write_failure(const std::string& path, int error) {
    std::string text = "Unable to write the save file " + path;
    if (error) text += std::string(": ") + std::strerror(error);
    hooks.show_error("Save file", text.c_str());
}

// Written next to the old file first and renamed over it only once complete, so a failure
// leaves the old file as it was.
bool write_image(const save_image& image) {
    std::string path;
    if (!save_file_path(image, path)) return false;
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        report_write_failure(path, errno);
        return false;
    }
    bool written = std::fwrite(image.data, 1, image.size, file) == image.size;
    int error = written ? 0 : errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::remove(temporary.c_str());
        report_write_failure(path, error);
    }
    return written;
}

}  // namespace

int save_files_load() {
    for (int port = 0; port < 4; ++port)
        if (port_has_controller_pak(port)) load_image(pak_image(port));
    // No cartridge starts with the previous cartridge's SRAM (one without SRAM reads it too).
    std::memset(sram, 0, sizeof sram);
    return load_image(save_type_image()) ? 1 : 0;
}

int save_files_load_pak(int port) {
    if (port < 0 || port > 3) return 0;
    return load_image(pak_image(port)) ? 1 : 0;
}

int save_files_write() {
    std::string folder = saves_folder();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    for (int port = 0; port < 4; ++port)
        if (port_has_controller_pak(port)) write_image(pak_image(port));
    return write_image(save_type_image()) ? 1 : 0;
}
