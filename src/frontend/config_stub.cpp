// Stand-in configuration until the full file lands: the settings folder with its "Saves" and
// "States", the display settings and the PIF ROM path, read at start-up and written at exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frontend.h"
#include "hooks.h"

namespace {

// Created by config_load and released by config_save. While it is null, config_save returns at its
// guard and writes nothing, for example when the settings path could not be had.
ALLEGRO_CONFIG* config_handle = nullptr;
ALLEGRO_PATH* config_path = nullptr;
const char* const SECTION = "Configuration";

// A key missing from the "Configuration" section gives the fallback. Text that is present goes
// through atoi, so "abc" reads as 0 rather than as the fallback.
int config_get_int(const char* key, int fallback) {
    const char* value = al_get_config_value(config_handle, SECTION, key);
    return value ? std::atoi(value) : fallback;
}

void config_set_int(const char* key, int value) {
    char text[512];
    std::snprintf(text, sizeof text, "%d", value);
    al_set_config_value(config_handle, SECTION, key, text);
}

// Joins with '/', makes the folder when nothing by that name exists, and returns a heap copy that
// config_save frees.
char* folder_in(const char* parent, const char* name) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s", parent, name);
    if (!al_filename_exists(path)) al_make_directory(path);
    return strdup(path);
}

}  // namespace

void config_load() {
    config_path = al_get_standard_path(ALLEGRO_USER_SETTINGS_PATH);
    if (!config_path) return;
    emu.settings_dir = strdup(al_path_cstr(config_path, ALLEGRO_NATIVE_PATH_SEP));
    size_t length = std::strlen(emu.settings_dir);
    // Drops one trailing separator so that folder_in's "%s/%s" does not double it. The length
    // check leaves a one-character root such as "/" whole.
    if (length > 1 && emu.settings_dir[length - 1] == ALLEGRO_NATIVE_PATH_SEP) {
        emu.settings_dir[length - 1] = '\0';
    }
    // From here the path names the file itself, and config_save writes back to that same path.
    al_set_path_filename(config_path, "Ostrel64.cfg");
    config_handle = al_load_config_file(al_path_cstr(config_path, ALLEGRO_NATIVE_PATH_SEP));
    // With no file yet, the folder is made so that the later save has somewhere to go. An empty
    // configuration stands in, so every read below takes its fallback.
    if (!config_handle) {
        al_make_directory(emu.settings_dir);
        config_handle = al_create_config();
    }
    emu.states_dir = folder_in(emu.settings_dir, "States");
    emu.saves_dir = folder_in(emu.settings_dir, "Saves");

    int scale = config_get_int("emu.config.window_scale", 2);
    emu.config.window_scale = scale;
    video_set_window_scale(scale);
    emu.config.use_dpi = config_get_int("emu.config.use_dpi", 1);
    emu.config.show_fps = config_get_int("emu.config.show_fps", 0);
    emu.config.use_vsync = config_get_int("emu.config.use_vsync", 0);
    video_set_filter(config_get_int("emu.config.video_filter", 0));
    emu.config.blend_frame = config_get_int("emu.config.blend_frame", 0);
    video_set_blending(emu.config.blend_frame);
    emu.config.disable_sound = config_get_int("emu.config.disable_sound", 0);
    // Kept twice: a heap copy that config_save writes back, and a copy cut to the size of
    // pif_rom_path.
    const char* pif = al_get_config_value(config_handle, SECTION, "emu.config.pif_path");
    if (pif) {
        emu.config.pif_path = strdup(pif);
        std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", pif);
    }
}

void config_save() {
    if (!config_handle || !config_path) return;
    config_set_int("emu.config.window_width", emu.config.window_width);
    config_set_int("emu.config.window_height", emu.config.window_height);
    config_set_int("emu.config.window_scale", emu.config.window_scale);
    config_set_int("emu.config.use_dpi", emu.config.use_dpi);
    config_set_int("emu.config.show_fps", emu.config.show_fps);
    config_set_int("emu.config.use_vsync", emu.config.use_vsync);
    config_set_int("emu.config.video_filter", emu.config.video_filter);
    config_set_int("emu.config.blend_frame", emu.config.blend_frame);
    config_set_int("emu.config.disable_sound", emu.config.disable_sound);
    if (emu.config.pif_path) {
        al_set_config_value(config_handle, SECTION, "emu.config.pif_path", emu.config.pif_path);
    }
    // After writing, the configuration, the path and the three folder strings are released and
    // nulled, so a second call returns at the guard.
    al_save_config_file(al_path_cstr(config_path, ALLEGRO_NATIVE_PATH_SEP), config_handle);
    al_destroy_config(config_handle);
    config_handle = nullptr;
    al_destroy_path(config_path);
    config_path = nullptr;
    for (char** dir : {&emu.settings_dir, &emu.states_dir, &emu.saves_dir}) {
        std::free(*dir);
        *dir = nullptr;
    }
}
