// Host input: the 18 bindings of each controller port, the joystick table and rumble device, the
// keyboard snapshot, and the wizard that captures one binding at a time.
#pragma once

#include <SDL.h>
#include <allegro5/allegro.h>

#include <cstdint>
#include <ctime>

constexpr int INPUT_PORTS = 4;
constexpr int INPUT_ENTRIES = 18;
constexpr int INPUT_JOYSTICK_SLOTS = 4;

enum input_device { INPUT_DEVICE_KEYBOARD = 0, INPUT_DEVICE_JOYSTICK = 1 };
enum input_type {
    INPUT_TYPE_KEY = 0,
    INPUT_TYPE_BUTTON = 1,
    INPUT_TYPE_AXIS = 2,
    INPUT_TYPE_HAT = 3
};

struct input_binding_record {
    int32_t device;   // 0 keyboard, 1 joystick; anything else is never pressed
    int32_t index;    // joystick slot 0-3
    int32_t type;     // 0 key, 1 button, 2 axis, 3 hat
    int32_t mapping;  // key code, button, axis, or hat << 8 | direction mask
};

extern input_binding_record input_binding[INPUT_PORTS][INPUT_ENTRIES];
extern const char* const input_labels[INPUT_ENTRIES];
extern SDL_Joystick* input_joystick_table[INPUT_JOYSTICK_SLOTS];
extern SDL_Haptic* input_rumble_device;
extern ALLEGRO_KEYBOARD_STATE input_keyboard_state;

// The wizard's edge memory, kept from one capture to the next.
extern uint8_t capture_button_flags[512];
extern uint8_t capture_axis_flags[256];
extern int32_t capture_hat_last[256];
extern uint8_t capture_key_flags[ALLEGRO_KEY_MAX];

void input_init();
void input_shutdown();
void input_poll();
int32_t input_read_mapped(int port, int entry);
int input_axis_to_byte(int32_t value);
void input_capture(int port, int device, int entry);
void menu_configure_input(int port);
// The port's status or pak byte, with the mark of its menu item.
void input_set_port_status(int port, int32_t value);
void input_set_port_pak(int port, int32_t value);
// Built-in bindings and port bytes, as at start-up.
void input_set_defaults();

// Seams the tests replace: the keyboard snapshot, the wizard's clock in seconds and its time-out,
// and the rumble device.
extern void (*input_read_keyboard)(ALLEGRO_KEYBOARD_STATE* state);
extern time_t (*input_clock)();
extern int32_t input_capture_seconds;
struct input_haptic_ops {
    SDL_Haptic* (*open_from_joystick)(SDL_Joystick* joystick);
    int (*rumble_init)(SDL_Haptic* haptic);
    int (*rumble_play)(SDL_Haptic* haptic, float strength, Uint32 length_ms);
};
extern input_haptic_ops input_haptic;
extern const input_haptic_ops INPUT_HAPTIC_SDL;
