// The event loop: window, keyboard and menu events, the hot keys, and the running pass while a
// ROM runs; the release sequence at exit and the hooks the core calls into the front end.
#include <csignal>

#include "frontend.h"
#include "hooks.h"
#include "menu.h"
#include "resampler.h"
#include "system.h"

bool emu_handle_event(const ALLEGRO_EVENT& event) {
    switch (event.type) {
        case ALLEGRO_EVENT_DISPLAY_CLOSE:
            machine_close_rom();
            run_state = 0;
            return false;
        case ALLEGRO_EVENT_MENU_CLICK:
            menu_handle_command(event);
            return true;
        case ALLEGRO_EVENT_DISPLAY_RESIZE:
            if (emu.display) al_acknowledge_resize(emu.display);
            // The first one comes from attaching the menu bar, not from the user.
            if (ignore_first_resize) {
                ignore_first_resize = 0;
                return false;
            }
            emu.config.window_width = event.display.width;
            emu.config.window_height = event.display.height;
            video_clear_screen();
            return true;
        case ALLEGRO_EVENT_KEY_CHAR:
            if (menu_key_event_is_stale(event)) return true;
            switch (event.keyboard.keycode) {
                case ALLEGRO_KEY_F5:
                    if (run_state == 2) state_save_slot(save_slot);
                    break;
                case ALLEGRO_KEY_F9:
                    if (run_state == 2) state_load_slot(load_slot);
                    break;
                case ALLEGRO_KEY_PAUSE:
                    emu_toggle_pause();
                    break;
                case ALLEGRO_KEY_F11:
                    fullscreen = fullscreen ? 0 : 1;
                    video_set_fullscreen(fullscreen);
                    break;
                case ALLEGRO_KEY_BACKSPACE:
                    emu_toggle_fast_forward();
                    break;
                default:
                    break;
            }
            return true;
        default:
            return true;
    }
}

namespace {

volatile std::sig_atomic_t quit_signal = 0;

// Ctrl+C, a logout or a service manager's stop: the next pass closes the program as the window's
// close button does. A second one while that is under way ends the process at once.
extern "C" void on_quit_signal(int signal_number) {
    if (quit_signal) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    quit_signal = signal_number;
}

}  // namespace

void emu_install_signal_handlers() {
    // Installed before SDL starts, so SDL leaves these two alone (it only takes signals whose
    // handler is the default, and turns them into a quit event that nothing here reads).
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void emu_loop_pass() {
    if (quit_signal) {
        machine_close_rom();
        run_state = 0;
        return;
    }
    if (emu.event_queue && !al_is_event_queue_empty(emu.event_queue)) {
        ALLEGRO_EVENT event;
        while (al_get_next_event(emu.event_queue, &event)) {
            if (!emu_handle_event(event)) break;
        }
    }
    if (run_state == 2 && !paused) {
        emu_running_pass();
    } else {
        al_rest(0.1);
    }
}

void emu_shutdown() {
    machine_close_rom();
    input_shutdown();
    if (emu.font) al_destroy_font(emu.font);
    emu.font = nullptr;
    if (emu.menu) al_destroy_menu(emu.menu);
    emu.menu = nullptr;
    if (emu.display) al_destroy_display(emu.display);
    emu.display = nullptr;
    if (al_is_keyboard_installed()) al_uninstall_keyboard();
    if (emu.texture) al_destroy_bitmap(emu.texture);
    emu.texture = nullptr;
}

namespace {

void show_core_error(const char* heading, const char* text) {
    ui_message_box(emu.display, "Error", heading, text, nullptr, ALLEGRO_MESSAGEBOX_ERROR);
}

const char* settings_folder() {
    return emu.settings_dir ? emu.settings_dir : ".";
}

}  // namespace

void emu_install_hooks() {
    hooks.show_error = show_core_error;
    hooks.audio_open = audio_open;
    hooks.audio_push = audio_push;
    hooks.audio_close = audio_close;
    hooks.settings_dir = settings_folder;
    resampler_install_hooks();
}
