// The configuration file: every setting in the one section "Configuration" of Ostrel64.cfg in
// the user's settings folder, read once at start-up and written once at exit.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend.h"
#include "hooks.h"
#include "input.h"
#include "menu.h"

// Owned text from open_configuration, freed and reset to null by release_configuration, so it is
// null before a load and after a save.
char* savetypes_path = nullptr;

namespace {

// While this is null, config_get_string returns nullptr, so every getter gives its fallback, and
// config_set_string drops writes.
ALLEGRO_CONFIG* config_handle = nullptr;
// Null when no user settings path could be found; config_save then sets values in memory but
// writes no file.
ALLEGRO_PATH* config_path = nullptr;
const char* const SECTION = "Configuration";

// Decimal with leading digits only, as atoi reads it, but clamped instead of overflowing.
int read_int(const char* text) {
    // strtol skips leading spaces, takes a sign and digits, and stops at the first other
    // character: "12abc" gives 12 and "abc" gives 0. On overflow it returns LONG_MAX or LONG_MIN,
    // so "99999999999" ends as INT_MAX.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

char* copy_text(const std::string& text) {
    // strdup allocates with malloc, which is why free_text can release the result with std::free.
    return strdup(text.c_str());
}

// A folder beside the configuration, made when nothing of that name exists.
char* settings_folder(const char* name) {
    // The path is returned whether or not al_make_directory succeeds.
    std::string path = std::string(emu.settings_dir) + "/" + name;
    if (!al_filename_exists(path.c_str())) al_make_directory(path.c_str());
    return copy_text(path);
}

// Taking the pointer by reference nulls the caller's variable, so release_configuration can run
// again without freeing the same text twice.
void free_text(char*& text) {
    std::free(text);
    text = nullptr;
}

// Runs at the start of config_load and at the end of config_save, so each load starts empty and a
// save leaves nothing allocated.
void release_configuration() {
    if (config_handle) al_destroy_config(config_handle);
    config_handle = nullptr;
    if (config_path) al_destroy_path(config_path);
    config_path = nullptr;
    free_text(emu.settings_dir);
    free_text(emu.states_dir);
    free_text(emu.saves_dir);
    free_text(savetypes_path);
}

// If there is no settings path, only an empty config is made, and settings_dir, states_dir,
// saves_dir and savetypes_path stay null.
void open_configuration() {
    config_path = al_get_standard_path(ALLEGRO_USER_SETTINGS_PATH);
    if (!config_path) {
        config_handle = al_create_config();
        return;
    }
    // Native separators: the folder is a real path on this system.
    std::string folder = al_path_cstr(config_path, ALLEGRO_NATIVE_PATH_SEP);
    // Strips one trailing separator so the "/" joins in settings_folder don't double it; a lone
    // root separator (size 1) is kept.
    if (folder.size() > 1 && folder.back() == ALLEGRO_NATIVE_PATH_SEP) folder.pop_back();
    emu.settings_dir = copy_text(folder);
    // config_path now names the file itself and is kept, so config_save writes back to the same
    // place.
    al_set_path_filename(config_path, "Ostrel64.cfg");
    config_handle = al_load_config_file(al_path_cstr(config_path, ALLEGRO_NATIVE_PATH_SEP));
    // A missing or unreadable file lands here. The folder is made from a clone with its filename
    // cleared, so config_path keeps its filename.
    if (!config_handle) {
        ALLEGRO_PATH* fresh = al_clone_path(config_path);
        al_set_path_filename(fresh, nullptr);
        al_make_directory(al_path_cstr(fresh, ALLEGRO_NATIVE_PATH_SEP));
        al_destroy_path(fresh);
        config_handle = al_create_config();
    }
    // These must follow the settings_dir assignment above, since settings_folder builds on it.
    emu.states_dir = settings_folder("States");
    emu.saves_dir = settings_folder("Saves");
    savetypes_path = copy_text(std::string(emu.settings_dir) + "/SaveTypes.txt");
}

// A flag's value as read, with its checkbox marked when it is on.
int32_t load_flag(const char* key, uint16_t item) {
    // A missing key reads as 0 and means off. Any nonzero value, negative included, marks the item
    // and is returned unchanged.
    int32_t value = config_get_int(key, 0);
    if (value) menu_check_item(item);
    return value;
}

void load_window() {
    // Defaults are 320 by 240, scale 2.
    emu.config.window_width = config_get_width();
    emu.config.window_height = config_get_height();
    emu.config.window_x = config_get_int("emu.config.window_x", 0);
    emu.config.window_y = config_get_int("emu.config.window_y", 0);
    // With no display yet, only the stored values change.
    if (emu.display) {
        al_resize_display(emu.display, emu.config.window_width, emu.config.window_height);
        al_set_window_position(emu.display, emu.config.window_x, emu.config.window_y);
    }
    video_clear_screen();
    // A hand-edited scale past the menu's 6X falls back to the default; 0 or less keeps the
    // stored size.
    emu.config.window_scale = config_get_scale();
    // Only the upper bound is checked: 9 becomes 2, while 0 or a negative value passes through.
    if (emu.config.window_scale > VIDEO_SCALE_MAX) emu.config.window_scale = 2;
    video_set_window_scale(emu.config.window_scale);
}

void load_settings() {
    // Defaults to on and, unlike the flags below, marks no menu item.
    emu.config.use_dpi = config_get_flag_on();
    emu.config.show_fps = load_flag("emu.config.show_fps", MENU_ITEM_SHOW_FPS);
    emu.config.use_vsync = load_flag("emu.config.use_vsync", MENU_ITEM_VSYNC);
    // A hand-edited filter other than bilinear (0) or point (1) falls back to bilinear.
    const int32_t filter = config_get_int("emu.config.video_filter", 0);
    video_set_filter(filter == 0 || filter == 1 ? filter : 0);
    emu.config.blend_frame = load_flag("emu.config.blend_frame", MENU_ITEM_BLENDING);
    video_set_blending(emu.config.blend_frame);
    emu.config.disable_sound = load_flag("emu.config.disable_sound", MENU_ITEM_DISABLE_SOUND);
    // A path too long for the PIF ROM path reads as none.
    const char* pif = config_get_string("emu.config.pif_path");
    // The checkbox is marked only when the key exists and menu_set_pif_path accepts the path.
    if (pif && menu_set_pif_path(pif)) menu_check_item(MENU_ITEM_PIF_PATH);
}

// A recent path too long for its slot reads as "None".
void load_recent() {
    for (int i = 0; i < MENU_RECENT_SLOTS; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "recent%d", i);
        const char* path = config_get_string(key);
        // The >= test leaves room for the terminator: a path of MENU_RECENT_SIZE - 1 characters
        // fits, one more does not.
        if (!path || std::strlen(path) >= MENU_RECENT_SIZE) path = "None";
        std::snprintf(recent[i], MENU_RECENT_SIZE, "%s", path);
        // Slot i's menu item is MENU_ITEM_RECENT_0 + i, so those item ids must be consecutive.
        menu_set_item_caption(static_cast<uint16_t>(MENU_ITEM_RECENT_0 + i), recent[i]);
    }
}

// Same order as binding_field's array, so one field index picks both the key suffix and the
// member.
const char* const BINDING_FIELDS[4] = {"Device", "Index", "Type", "Mapping"};

int32_t* binding_field(input_binding_record& binding, int field) {
    // field must be 0 to 3; both callers loop field < 4.
    int32_t* fields[4] = {&binding.device, &binding.index, &binding.type, &binding.mapping};
    return fields[field];
}

void binding_key(char* key, size_t size, int port, int entry, int field) {
    // Port 1, entry 3, field 2 gives "Port1Button3Type".
    std::snprintf(key, size, "Port%dButton%d%s", port, entry, BINDING_FIELDS[field]);
}

void load_ports() {
    char key[64];
    for (int port = 0; port < INPUT_PORTS; ++port) {
        for (int entry = 0; entry < INPUT_ENTRIES; ++entry) {
            for (int field = 0; field < 4; ++field) {
                binding_key(key, sizeof key, port, entry, field);
                const char* value = config_get_string(key);
                // A missing key leaves that field as it stood before loading.
                if (value) *binding_field(input_binding[port][entry], field) = read_int(value);
            }
        }
        std::snprintf(key, sizeof key, "Port%dStatus", port);
        // The current status and pak are the fallbacks, so an absent key keeps them, but each
        // still goes through its setter.
        input_set_port_status(port, config_get_int(key, port_records[port].status));
        std::snprintf(key, sizeof key, "Port%dPak", port);
        input_set_port_pak(port, config_get_int(key, port_records[port].pak));
    }
}

}  // namespace

// A key that is present but not numeric gives 0, not the fallback.
int config_get_int(const char* key, int fallback) {
    const char* value = config_get_string(key);
    return value ? read_int(value) : fallback;
}

int config_get_width() {
    return config_get_int("emu.config.window_width", 320);
}
int config_get_height() {
    return config_get_int("emu.config.window_height", 240);
}
int config_get_scale() {
    return config_get_int("emu.config.window_scale", 2);
}
int config_get_flag_on() {
    return config_get_int("emu.config.use_dpi", 1);
}

const char* config_get_string(const char* key) {
    // The returned text belongs to config_handle and lasts only until release_configuration
    // destroys it.
    return config_handle ? al_get_config_value(config_handle, SECTION, key) : nullptr;
}

void config_set_int(const char* key, int value) {
    char text[512];
    std::snprintf(text, sizeof text, "%d", value);
    config_set_string(key, text);
}

void config_set_string(const char* key, const char* text) {
    if (config_handle) al_set_config_value(config_handle, SECTION, key, text);
}

// open_configuration must run first: it sets the handle and folders that the loaders read.
void config_load() {
    release_configuration();
    open_configuration();
    load_window();
    load_settings();
    load_recent();
    load_ports();
}

void config_save() {
    // With no handle there is nothing to write, and nothing is released either.
    if (!config_handle) return;
    config_set_int("emu.config.window_width", emu.config.window_width);
    config_set_int("emu.config.window_height", emu.config.window_height);
    config_set_int("emu.config.window_scale", emu.config.window_scale);
    config_set_int("emu.config.use_dpi", emu.config.use_dpi);
    config_set_int("emu.config.show_fps", emu.config.show_fps);
    config_set_int("emu.config.use_vsync", emu.config.use_vsync);
    config_set_int("emu.config.video_filter", emu.config.video_filter);
    config_set_int("emu.config.blend_frame", emu.config.blend_frame);
    config_set_int("emu.config.disable_sound", emu.config.disable_sound);
    if (emu.config.pif_path) config_set_string("emu.config.pif_path", emu.config.pif_path);
    // A live window's current position is saved; without one, the loaded values are written back.
    if (emu.display)
        al_get_window_position(emu.display, &emu.config.window_x, &emu.config.window_y);
    config_set_int("emu.config.window_x", emu.config.window_x);
    config_set_int("emu.config.window_y", emu.config.window_y);
    char key[64];
    for (int i = 0; i < MENU_RECENT_SLOTS; ++i) {
        std::snprintf(key, sizeof key, "recent%d", i);
        config_set_string(key, recent[i]);
    }
    for (int port = 0; port < INPUT_PORTS; ++port) {
        for (int entry = 0; entry < INPUT_ENTRIES; ++entry) {
            for (int field = 0; field < 4; ++field) {
                binding_key(key, sizeof key, port, entry, field);
                config_set_int(key, *binding_field(input_binding[port][entry], field));
            }
        }
        std::snprintf(key, sizeof key, "Port%dStatus", port);
        config_set_int(key, port_records[port].status);
        std::snprintf(key, sizeof key, "Port%dPak", port);
        config_set_int(key, port_records[port].pak);
    }
    // Without a path the file write is skipped, but the release below still runs, so getters
    // afterwards return their fallbacks.
    if (config_path) {
        al_save_config_file(al_path_cstr(config_path, ALLEGRO_NATIVE_PATH_SEP), config_handle);
    }
    release_configuration();
}
