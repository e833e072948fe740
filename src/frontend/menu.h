// Menus, the recent-file list, the file choosers and the configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend.h"

constexpr int MENU_RECENT_SLOTS = 5;
constexpr size_t MENU_RECENT_SIZE = 1024;  // 1023 characters and the terminator
extern char recent[MENU_RECENT_SLOTS][MENU_RECENT_SIZE];

// Menu item ids.
constexpr uint16_t MENU_ITEM_LOAD_ROM = 2;
constexpr uint16_t MENU_ITEM_SAVE_SLOT_1 = 5;
constexpr uint16_t MENU_ITEM_LOAD_SLOT_1 = 18;
constexpr uint16_t MENU_ITEM_RECENT_0 = 31;
constexpr uint16_t MENU_ITEM_VSYNC = 54;
constexpr uint16_t MENU_ITEM_BLENDING = 60;
constexpr uint16_t MENU_ITEM_DISABLE_SOUND = 66;
constexpr uint16_t MENU_ITEM_PORT_STATUS = 69;  // plus 10 per port
constexpr uint16_t MENU_ITEM_PORT_PAK = 72;     // plus 10 per port
constexpr uint16_t MENU_ITEM_PIF_PATH = 108;
constexpr uint16_t MENU_ITEM_SHOW_FPS = 109;

void menu_add_recent(const char* path);
void menu_set_item_caption(uint16_t item, const char* text);
void menu_select_pif_rom();
// Sets the PIF ROM path and its configuration copy; false (nothing changed) when it is too long.
bool menu_set_pif_path(const char* path);

// Keys pressed while a wizard or chooser held the loop are dropped when they reach it.
void menu_drop_queued_keys();
bool menu_key_event_is_stale(const ALLEGRO_EVENT& event);

// A chooser's start folder with a leading "~" read as the home folder.
std::string menu_chooser_start(const char* initial);

// Seams the tests replace: the file chooser (true and the path when a file was chosen) and the
// loader of one port's saved Controller Pak.
extern bool (*menu_choose_file)(const char* start, const char* title, std::string* chosen);
extern void (*menu_load_pak)(int port);

// Configuration file.
extern char* savetypes_path;
int config_get_int(const char* key, int fallback);
int config_get_width();
int config_get_height();
int config_get_scale();
int config_get_flag_on();
const char* config_get_string(const char* key);
void config_set_int(const char* key, int value);
void config_set_string(const char* key, const char* text);
