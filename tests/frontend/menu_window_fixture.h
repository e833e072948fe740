// The real window and menu bar for the tests that need a display. They run only under Xvfb
// (OSTREL64_WINDOW_TESTS set by their registration), in a process of their own; elsewhere they
// skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend.h"
#include "hooks.h"
#include "input.h"
#include "menu.h"

// Starts the window once per process; false when this run has no display for it.
inline bool window_start() {
    static int started = -1;
    if (started < 0) {
        const char* enabled = std::getenv("OSTREL64_WINDOW_TESTS");
        started = 0;
        if (enabled && enabled[0] == '1') {
            setenv("OSTREL64_NO_DIALOGS", "1", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            if (!emu.display) video_init();
            started = emu.display && emu.menu ? 1 : 0;
        }
    }
    return started == 1;
}

inline bool item_checked(uint16_t id) {
    const int flags = al_get_menu_item_flags(emu.menu, id);
    return flags >= 0 && (flags & ALLEGRO_MENU_ITEM_CHECKED) != 0;
}

inline std::string item_caption(uint16_t id) {
    const char* caption = al_get_menu_item_caption(emu.menu, id);
    return caption ? caption : "";
}

// Every setting back to its start-up value and every mark cleared.
inline void window_reset_settings() {
    input_set_defaults();
    for (char* slot : recent) std::snprintf(slot, MENU_RECENT_SIZE, "%s", "None");
    std::free(emu.config.pif_path);
    emu.config.pif_path = nullptr;
    pif_rom_path[0] = '\0';
    emu.config.use_dpi = emu.config.show_fps = emu.config.use_vsync = 0;
    emu.config.blend_frame = emu.config.disable_sound = 0;
    fullscreen = paused = fast_forward = 0;
    save_slot = load_slot = 0;
    run_state = 1;
    video_set_window_scale(2);
    for (uint16_t id = 1; id <= 111; ++id) {
        int flags = al_get_menu_item_flags(emu.menu, id);
        if (flags >= 0) al_set_menu_item_flags(emu.menu, id, flags & ~ALLEGRO_MENU_ITEM_CHECKED);
    }
}

// A fresh settings folder for each test, removed afterwards.
class settings_folder {
public:
    settings_folder() {
        char pattern[] = "/tmp/ostrel64-config-XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~settings_folder() {
        std::string command = "rm -rf '" + root_ + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", root_.c_str());
    }
    std::string dir() const { return root_ + "/Ostrel64"; }
    std::string file() const { return dir() + "/Ostrel64.cfg"; }
    void write(const std::string& text) const {
        std::string command = "mkdir -p '" + dir() + "'";
        if (std::system(command.c_str()) != 0) return;
        std::ofstream(file()) << text;
    }
    // The key=value lines of the file in order.
    std::vector<std::pair<std::string, std::string>> read() const {
        std::vector<std::pair<std::string, std::string>> keys;
        std::ifstream in(file());
        std::string line;
        while (std::getline(in, line)) {
            size_t equals = line.find('=');
            if (line.empty() || line[0] == '[' || equals == std::string::npos) continue;
            keys.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
        return keys;
    }

private:
    std::string root_;
};

inline ALLEGRO_EVENT menu_click(intptr_t id) {
    ALLEGRO_EVENT event = {};
    event.user.type = ALLEGRO_EVENT_MENU_CLICK;
    event.user.data1 = id;
    event.user.data2 = reinterpret_cast<intptr_t>(emu.display);
    return event;
}
