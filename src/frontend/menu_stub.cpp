// Stand-in menu bar until the full menus land: loading a ROM, the PIF ROM path, and the items
// the window, the hot keys and the display settings use, with their final ids and captions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend.h"
#include "hooks.h"
#include "system.h"

namespace {

constexpr int CB = ALLEGRO_MENU_ITEM_CHECKBOX;

// The ids and captions here match the full table, so menu.h constants and the id arithmetic in the
// handler hold for these items too.
ALLEGRO_MENU_INFO menu_table[] = {
    ALLEGRO_START_OF_MENU("&File", 1),
    {"Load ROM", 2, 0, nullptr},
    {"Close ROM", 3, 0, nullptr},
    {"E&xit", 38, 0, nullptr},
    ALLEGRO_END_OF_MENU,
    ALLEGRO_START_OF_MENU("Game", 39),
    {"Pause", 40, 0, nullptr},
    {"Reset", 41, 0, nullptr},
    {"Power cycle", 42, 0, nullptr},
    {"Fast Forward \t Backspace", 43, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    ALLEGRO_START_OF_MENU("&Settings", 44),
    ALLEGRO_START_OF_MENU("Window Size", 45),
    {"1X", 46, CB, nullptr},
    {"2X", 47, CB, nullptr},
    {"3X", 48, CB, nullptr},
    {"4X", 49, CB, nullptr},
    {"5X", 50, CB, nullptr},
    {"6X", 51, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    {"Fullscreen", 53, 0, nullptr},
    ALLEGRO_START_OF_MENU("Video Filter", 55),
    {"Bilinear", 56, CB, nullptr},
    {"Point", 57, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    {"Set PIF Path", 108, CB, nullptr},
    {"Show FPS", 109, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    ALLEGRO_END_OF_MENU,
};

// A file chosen in the native chooser, or an empty string.
std::string choose_file(const char* title, int flags) {
    // The chooser starts in the home folder with a trailing slash, or with an empty start when
    // HOME is unset.
    const char* home = std::getenv("HOME");
    std::string initial = home ? std::string(home) + "/" : std::string();
    std::string chosen;
    ALLEGRO_FILECHOOSER* chooser =
        al_create_native_file_dialog(initial.c_str(), title, nullptr, flags);
    // An empty result is what both callers read as nothing chosen, whether the chooser failed to
    // open or was cancelled.
    if (!chooser) return chosen;
    if (al_show_native_file_dialog(emu.display, chooser) &&
        al_get_native_file_dialog_count(chooser) > 0) {
        chosen = al_get_native_file_dialog_path(chooser, 0);
    }
    // The chooser is freed only after its path has been copied into chosen.
    al_destroy_native_file_dialog(chooser);
    return chosen;
}

}  // namespace

ALLEGRO_MENU* menu_build() {
    return al_build_menu(menu_table);
}

void menu_set_item_checked(uint16_t item, bool checked) {
    // Without a menu the call does nothing, and CB is always passed so the item stays a checkbox.
    if (!emu.menu) return;
    al_set_menu_item_flags(emu.menu, item, CB | (checked ? ALLEGRO_MENU_ITEM_CHECKED : 0));
}

void menu_check_item(uint16_t item) {
    menu_set_item_checked(item, true);
}

// Only an item inside the group gets the mark; any other number marks nothing.
void menu_check_radio(uint16_t item, uint16_t first, uint16_t end) {
    // end is exclusive, so ids first to end - 1 are visited and only the one equal to item is
    // checked.
    for (uint16_t id = first; id < end; ++id) menu_set_item_checked(id, id == item);
}

void menu_handle_command(const ALLEGRO_EVENT& event) {
    if (reinterpret_cast<ALLEGRO_DISPLAY*>(event.user.data2) != emu.display) return;
    const intptr_t id = event.user.data1;
    switch (id) {
        case 2: {
            std::string rom = choose_file("Load ROM", ALLEGRO_FILECHOOSER_FILE_MUST_EXIST);
            // On cancel the running ROM is left as it was.
            if (rom.empty()) break;
            machine_close_rom();
            machine_load_rom_and_start(rom.c_str());
            break;
        }
        case 108: {
            std::string pif = choose_file("Select PIF ROM", 0);
            if (pif.empty()) break;
            // The configuration gets a full heap copy; snprintf keeps at most sizeof pif_rom_path
            // - 1 characters for the other copy.
            std::free(emu.config.pif_path);
            emu.config.pif_path = strdup(pif.c_str());
            std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", pif.c_str());
            break;
        }
        case 3:
            machine_close_rom();
            video_clear_screen();
            run_state = 1;
            break;
        case 38:
            machine_close_rom();
            run_state = 0;
            break;
        case 40:
            emu_toggle_pause();
            break;
        case 41:
        case 42:
            machine_reset();
            break;
        case 43:
            emu_toggle_fast_forward();
            break;
        case 53:
            fullscreen = 1;
            video_set_fullscreen(1);
            break;
        case 56:
        case 57:
            video_set_filter(static_cast<int32_t>(id - 56));
            break;
        case 109:
            emu.config.show_fps ^= 1;
            break;
        default:
            // Ids 46 to 51 map to scales 1 to 6; any other id is ignored.
            if (id >= 46 && id <= 51) video_set_window_scale(static_cast<int32_t>(id - 45));
            break;
    }
}
