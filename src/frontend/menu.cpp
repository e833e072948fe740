// The menu bar and its commands: ROM and state slots, recent files, the game controls, the
// window and sound settings, the four controller ports, the PIF ROM chooser and the About box.
#include "menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"
#include "hooks.h"
#include "input.h"
#include "resampler.h"
#include "system.h"

char recent[MENU_RECENT_SLOTS][MENU_RECENT_SIZE] = {"None", "None", "None", "None", "None"};

namespace {

// The newest path sits in slot 0 and "None" marks an empty slot, which open_recent skips and
// clear_recent writes back; update_recent_captions copies all five onto items 31 to 35.
constexpr int CB = ALLEGRO_MENU_ITEM_CHECKBOX;

// A row with a null caption is drawn by Allegro as a separator line rather than as a command.
#define MENU_SEPARATOR \
    { nullptr, 0xFFFF, 0, nullptr }
// Each port takes ten ids from base. Base itself is the submenu, base+1 and base+2 are the status
// group, and base+4 to base+7 are the pak group. The separators stand where base+3 and base+8
// would fall, and base+9 is the wizard. With base 68 this gives 69 and 72, the
// MENU_ITEM_PORT_STATUS and MENU_ITEM_PORT_PAK constants, and menu_handle_command decodes an id
// back with (id - 68) / 10 and % 10.
#define PORT_MENU(caption, base)                                                              \
    ALLEGRO_START_OF_MENU(caption, base), {"Unconnected", base + 1, CB, nullptr},             \
        {"Joypad", base + 2, CB, nullptr}, MENU_SEPARATOR, {"No PAK", base + 4, CB, nullptr}, \
        {"Mem PAK", base + 5, CB, nullptr}, {"Rumble PAK", base + 6, CB, nullptr},            \
        {"Transfer PAK", base + 7, CB, nullptr}, MENU_SEPARATOR,                              \
        {"Configure Input", base + 9, 0, nullptr}, ALLEGRO_END_OF_MENU

// Each START_OF_MENU opens a submenu that the next unmatched END_OF_MENU closes, and the last END
// closes the bar. The ids are what menu_handle_command switches on and what the menu.h constants
// name, so renumbering a row means changing all three places.
ALLEGRO_MENU_INFO menu_table[] = {
    ALLEGRO_START_OF_MENU("&File", 1),
    {"Load ROM", 2, 0, nullptr},
    {"Close ROM", 3, 0, nullptr},
    MENU_SEPARATOR,
    ALLEGRO_START_OF_MENU("Save slot", 4),
    {"Slot 1", 5, CB, nullptr},
    {"Slot 2", 6, CB, nullptr},
    {"Slot 3", 7, CB, nullptr},
    {"Slot 4", 8, CB, nullptr},
    {"Slot 5", 9, CB, nullptr},
    {"Slot 6", 10, CB, nullptr},
    {"Slot 7", 11, CB, nullptr},
    {"Slot 8", 12, CB, nullptr},
    {"Slot 9", 13, CB, nullptr},
    {"Slot 10", 14, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    {"Save State \t\t F5", 16, 0, nullptr},
    ALLEGRO_START_OF_MENU("Load slot", 17),
    {"Slot 1", 18, CB, nullptr},
    {"Slot 2", 19, CB, nullptr},
    {"Slot 3", 20, CB, nullptr},
    {"Slot 4", 21, CB, nullptr},
    {"Slot 5", 22, CB, nullptr},
    {"Slot 6", 23, CB, nullptr},
    {"Slot 7", 24, CB, nullptr},
    {"Slot 8", 25, CB, nullptr},
    {"Slot 9", 26, CB, nullptr},
    {"Slot 10", 27, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    {"Load State \t\t F9", 29, 0, nullptr},
    MENU_SEPARATOR,
    ALLEGRO_START_OF_MENU("Recent Files", 30),
    {"[None]", 31, 0, nullptr},
    {"[None]", 32, 0, nullptr},
    {"[None]", 33, 0, nullptr},
    {"[None]", 34, 0, nullptr},
    {"[None]", 35, 0, nullptr},
    MENU_SEPARATOR,
    {"Clear recent history", 37, 0, nullptr},
    ALLEGRO_END_OF_MENU,
    MENU_SEPARATOR,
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
    {"Vsync", 54, CB, nullptr},
    ALLEGRO_START_OF_MENU("Video Filter", 55),
    {"Bilinear", 56, CB, nullptr},
    {"Point", 57, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    {"Interframe Blending", 60, CB, nullptr},
    MENU_SEPARATOR,
    {"Disable sound", 66, CB, nullptr},
    {"Filter audio", 67, CB, nullptr},
    MENU_SEPARATOR,
    PORT_MENU("Port 1", 68),
    PORT_MENU("Port 2", 78),
    PORT_MENU("Port 3", 88),
    PORT_MENU("Port 4", 98),
    MENU_SEPARATOR,
    {"Set PIF Path", 108, CB, nullptr},
    {"Show FPS", 109, CB, nullptr},
    ALLEGRO_END_OF_MENU,
    ALLEGRO_START_OF_MENU("&Help", 110),
    {"&About", 111, 0, nullptr},
    ALLEGRO_END_OF_MENU,
    ALLEGRO_END_OF_MENU,
};
// The row count is pinned, so adding or dropping a row stops the build until the count here is
// checked against the id ranges.
static_assert(sizeof menu_table / sizeof menu_table[0] == 121, "the bar has 121 rows");

#undef PORT_MENU
#undef MENU_SEPARATOR

double keys_dropped_before = -1.0;

// Dialogs are off when the variable is set, non-empty and not starting with '0'. For example "1"
// turns them off, while "0", "" or an unset variable leave them on.
bool dialogs_disabled() {
    const char* headless = std::getenv("OSTREL64_NO_DIALOGS");
    return headless && headless[0] && headless[0] != '0';
}

// When dialogs are off, this prints the title and reports nothing chosen without creating a
// chooser. *chosen is written only when a path came back, so on cancel it keeps what the caller
// put there.
bool native_choose_file(const char* start, const char* title, std::string* chosen) {
    if (dialogs_disabled()) {
        std::fprintf(stderr, "%s: no chooser without dialogs\n", title);
        return false;
    }
    ALLEGRO_FILECHOOSER* chooser =
        al_create_native_file_dialog(start, title, "", ALLEGRO_FILECHOOSER_FILE_MUST_EXIST);
    if (!chooser) return false;
    bool picked = al_show_native_file_dialog(emu.display, chooser) &&
                  al_get_native_file_dialog_count(chooser) > 0;
    const char* path = picked ? al_get_native_file_dialog_path(chooser, 0) : nullptr;
    if (path) *chosen = path;
    // The chooser is destroyed on every path after a successful create, after its path has been
    // copied out.
    al_destroy_native_file_dialog(chooser);
    return path != nullptr;
}

// Runs a chooser; what was typed while it was open never reaches the hot keys.
bool choose_file(const char* initial, const char* title, std::string* chosen) {
    // The initial path may be "None" from an empty recent slot; it is then passed through
    // unchanged, since only a leading "~" is rewritten.
    std::string start = menu_chooser_start(initial);
    bool picked = menu_choose_file(start.c_str(), title, chosen);
    // Keys typed into the modal dialog can still be queued with earlier timestamps, so the cutoff
    // moves whether or not a file was picked.
    menu_drop_queued_keys();
    return picked;
}

bool fits_recent_slot(const char* path) {
    // The length must leave room for the terminator, so 1023 characters fit and 1024 do not.
    return std::strlen(path) < MENU_RECENT_SIZE;
}

void update_recent_captions() {
    for (int i = 0; i < MENU_RECENT_SLOTS; ++i) {
        menu_set_item_caption(static_cast<uint16_t>(MENU_ITEM_RECENT_0 + i), recent[i]);
    }
}

void load_rom_from_chooser() {
    std::string path;
    // On cancel the running ROM is left alone; the close comes only once a path is known, and then
    // before the new load.
    if (!choose_file(recent[0], "Load ROM", &path)) return;
    machine_close_rom();
    machine_load_rom_and_start(path.c_str());
    menu_add_recent(path.c_str());
}

void open_recent(int slot) {
    // Opening a recent entry does not move it to the front of the list.
    if (std::strcmp(recent[slot], "None") == 0) return;
    // The list may change under a failed start's message box; start from a copy.
    char path[MENU_RECENT_SIZE];
    // The whole slot buffer is copied, terminator included, so the copy stays a complete string
    // whatever happens to recent during the start.
    std::memcpy(path, recent[slot], sizeof path);
    machine_close_rom();
    machine_load_rom_and_start(path);
}

void clear_recent() {
    // Every slot, empty or not, gets "None" again, and the captions follow.
    for (char* slot : recent) std::snprintf(slot, MENU_RECENT_SIZE, "%s", "None");
    update_recent_captions();
}

void show_about() {
    ui_message_box(emu.display, "About", "Ostrel64 0.4",
                   "Ostrel64 is a Nintendo 64 emulator.\n"
                   "It runs on Allegro 5 and SDL 2.",
                   "OK", 0);
}

// The check-mark id of value inside a group of count items, or 0 (no item) outside it.
uint16_t group_item(int first, int32_t value, int count) {
    // For example, first 72 with value 2 gives 74. Value 4 with count 4 gives 0, which lies
    // outside every group, so menu_check_radio clears the whole group.
    return value >= 0 && value < count ? static_cast<uint16_t>(first + value) : 0;
}

void load_saved_pak(int port) {
    save_files_load_pak(port);
}

}  // namespace

// These are the working defaults; tests swap in their own chooser and pak loader through these
// pointers.
bool (*menu_choose_file)(const char* start, const char* title,
                         std::string* chosen) = native_choose_file;
void (*menu_load_pak)(int port) = load_saved_pak;

ALLEGRO_MENU* menu_build() {
    // The bar is built fresh from menu_table on each call.
    return al_build_menu(menu_table);
}

void menu_set_item_checked(uint16_t item, bool checked) {
    // Before a menu is attached the call does nothing, so port setters and config loading can run
    // first.
    if (!emu.menu) return;
    // The flags are replaced whole, so CB is passed every time to keep the item a checkbox when
    // only the mark changes.
    al_set_menu_item_flags(emu.menu, item, CB | (checked ? ALLEGRO_MENU_ITEM_CHECKED : 0));
}

void menu_check_item(uint16_t item) {
    menu_set_item_checked(item, true);
}

// Only an item inside the group gets the mark; any other number marks nothing.
void menu_check_radio(uint16_t item, uint16_t first, uint16_t end) {
    // end is exclusive: first 5 and end 15 visit ids 5 to 14, checking the one equal to item and
    // unchecking the rest.
    for (uint16_t id = first; id < end; ++id) menu_set_item_checked(id, id == item);
}

void menu_set_item_caption(uint16_t item, const char* text) {
    if (!emu.menu) return;
    al_set_menu_item_caption(emu.menu, item, text);
}

std::string menu_chooser_start(const char* initial) {
    if (!initial) return std::string();
    const char* home = std::getenv("HOME");
    // Only "~" alone or "~/..." is expanded, and only with a non-empty HOME. With HOME=/home/a,
    // "~/roms" becomes "/home/a/roms" and "~" becomes "/home/a", while "~x" is kept as written.
    if (initial[0] == '~' && (initial[1] == '\0' || initial[1] == '/') && home && home[0]) {
        return std::string(home) + (initial + 1);
    }
    return std::string(initial);
}

void menu_drop_queued_keys() {
    // al_get_time needs the Allegro system, so without it the cutoff stays where it was.
    if (al_is_system_installed()) keys_dropped_before = al_get_time();
}

bool menu_key_event_is_stale(const ALLEGRO_EVENT& event) {
    switch (event.type) {
        case ALLEGRO_EVENT_KEY_DOWN:
        case ALLEGRO_EVENT_KEY_CHAR:
        case ALLEGRO_EVENT_KEY_UP:
            // A timestamp equal to the cutoff counts as stale; all other event types are never
            // dropped.
            return event.any.timestamp <= keys_dropped_before;
        default:
            return false;
    }
}

// A path that does not fit its slot is refused whole rather than cut into another path.
void menu_add_recent(const char* path) {
    if (!path || !fits_recent_slot(path)) return;
    // Slots shift down one, so the old slot 4 is lost. A path already in the list is not removed
    // first, so adding it again fills a second slot.
    for (int i = MENU_RECENT_SLOTS - 1; i > 0; --i) {
        std::memcpy(recent[i], recent[i - 1], MENU_RECENT_SIZE);
    }
    std::snprintf(recent[0], MENU_RECENT_SIZE, "%s", path);
    update_recent_captions();
}

bool menu_set_pif_path(const char* path) {
    // The check leaves room for the terminator, so on false both copies keep their old values.
    if (!path || std::strlen(path) >= sizeof pif_rom_path) return false;
    std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", path);
    // The old configuration copy is freed before a new heap copy replaces it; emu.config owns it
    // from here on.
    std::free(emu.config.pif_path);
    emu.config.pif_path = strdup(path);
    return true;
}

void menu_select_pif_rom() {
    std::string path;
    // The chooser starts in the home folder. On cancel, or when the path is too long, nothing
    // changes.
    if (choose_file("~", "Select PIF ROM", &path)) menu_set_pif_path(path.c_str());
}

void input_set_port_status(int port, int32_t value) {
    if (port < 0 || port >= INPUT_PORTS) return;
    // The port byte keeps only the low eight bits of value.
    port_records[port].status = static_cast<uint8_t>(value);
    // For example port 2 gives first 89, the group is 89 to 90, and value 1 checks 90 ("Joypad").
    const int first = MENU_ITEM_PORT_STATUS + 10 * port;
    menu_check_radio(group_item(first, value, 2), static_cast<uint16_t>(first),
                     static_cast<uint16_t>(first + 2));
}

void input_set_port_pak(int port, int32_t value) {
    if (port < 0 || port >= INPUT_PORTS) return;
    const uint8_t pak = static_cast<uint8_t>(value);
    // Only a switch to the Controller Pak from some other pak counts as an insert, so picking it
    // again does not reload the save.
    const bool inserted = pak == PAK_CONTROLLER && port_records[port].pak != PAK_CONTROLLER;
    port_records[port].pak = pak;
    // A Controller Pak put in while a game runs holds what was saved in it, so the close does
    // not write a blank pak over the saved one.
    if (inserted && run_state == 2) menu_load_pak(port);
    // For example port 1 gives first 82, so the group is 82 to 85 and value 3 checks 85.
    const int first = MENU_ITEM_PORT_PAK + 10 * port;
    menu_check_radio(group_item(first, value, 4), static_cast<uint16_t>(first),
                     static_cast<uint16_t>(first + 4));
}

void menu_handle_command(const ALLEGRO_EVENT& event) {
    // data2 carries the display the menu belongs to; commands from any other display are ignored.
    if (reinterpret_cast<ALLEGRO_DISPLAY*>(event.user.data2) != emu.display) return;
    const intptr_t id = event.user.data1;
    switch (id) {
        case 2:
            load_rom_from_chooser();
            return;
        case 3:
            machine_close_rom();
            video_clear_screen();
            // Closing keeps run_state non-zero, so main's loop goes on running with no ROM.
            run_state = 1;
            return;
        case 16:
            state_save_slot(save_slot);
            return;
        case 29:
            state_load_slot(load_slot);
            return;
        case 37:
            clear_recent();
            return;
        case 38:
            machine_close_rom();
            // Zero ends main's loop, after which the configuration is saved.
            run_state = 0;
            return;
        case 40:
            emu_toggle_pause();
            return;
        case 41:
        // Power cycle takes the same path as Reset.
        case 42:
            machine_reset();
            return;
        case 43:
            emu_toggle_fast_forward();
            return;
        case 53:
            fullscreen = 1;
            video_set_fullscreen(1);
            return;
        case 54:
            // XOR flips the flag between 0 and 1.
            emu.config.use_vsync ^= 1;
            return;
        case 56:
        case 57:
            // Bilinear (56) gives filter 0 and Point (57) gives filter 1.
            video_set_filter(static_cast<int32_t>(id - 56));
            return;
        case 60:
            emu.config.blend_frame ^= 1;
            video_set_blending(emu.config.blend_frame);
            return;
        case 66:
            emu.config.disable_sound ^= 1;
            return;
        case 67:
            audio_set_filter(RESAMPLER_ROLLOFF_MENU);
            return;
        case 108:
            menu_select_pif_rom();
            return;
        case 109:
            emu.config.show_fps ^= 1;
            return;
        case 111:
            show_about();
            return;
        default:
            break;
    }
    // For example id 7 sets save_slot 2 and moves the mark to 7 within 5 to 14.
    if (id >= 5 && id <= 14) {
        save_slot = static_cast<int32_t>(id - 5);
        menu_check_radio(static_cast<uint16_t>(id), 5, 15);
    } else if (id >= 18 && id <= 27) {
        load_slot = static_cast<int32_t>(id - 18);
        menu_check_radio(static_cast<uint16_t>(id), 18, 28);
    } else if (id >= 31 && id <= 35) {
        // For example id 33 opens slot 2.
        open_recent(static_cast<int>(id - 31));
    } else if (id >= 46 && id <= 51) {
        // For example id 48 gives scale 3, so the six items map to scales 1 to 6.
        video_set_window_scale(static_cast<int32_t>(id - 45));
    } else if (id >= 68 && id < 108) {
        // For example id 85 gives port 1 and item 7, which is pak value 3. Items 0, 3 and 8
        // (submenu and separators) fall through and do nothing.
        const int port = static_cast<int>(id - 68) / 10;
        const int item = static_cast<int>(id - 68) % 10;
        if (item == 1 || item == 2) input_set_port_status(port, item - 1);
        if (item >= 4 && item <= 7) input_set_port_pak(port, item - 4);
        if (item == 9) {
            menu_configure_input(port);
            // The wizard held the loop while reading keys, so those presses must not reach the hot
            // keys afterwards.
            menu_drop_queued_keys();
        }
    }
}
