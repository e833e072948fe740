// Host input: the keyboard and joysticks read into the four controller ports once per frame,
// rumble on joystick slot 0's haptic device, and the wizard that asks for each of a port's 18
// inputs in turn.
#include "input.h"

#include <cstdio>
#include <cstdlib>

#include "frontend.h"
#include "hooks.h"
#include "menu.h"

// Each port's binding for each of the 18 entries. input_set_defaults fills it before first use,
// and the wizard overwrites one entry at a time.
input_binding_record input_binding[INPUT_PORTS][INPUT_ENTRIES];

// In entry order, the same order DEFAULT_KEYS uses and the wizard asks in.
const char* const input_labels[INPUT_ENTRIES] = {
    "C-Pad RIGHT", "C-Pad LEFT", "C-Pad DOWN",   "C-Pad UP",    "L Trigger",   "R Trigger",
    "D-Pad RIGHT", "D-Pad LEFT", "D-Pad DOWN",   "D-Pad UP",    "Start",       "Z",
    "B",           "A",          "Analog RIGHT", "Analog LEFT", "Analog DOWN", "Analog UP",
};

// Handles indexed by the slot that is also passed to SDL_JoystickOpen. joystick_in_slot opens them
// on demand and input_shutdown closes them.
SDL_Joystick* input_joystick_table[INPUT_JOYSTICK_SLOTS];
// Opened from slot 0's handle by poll_rumble the first time that handle exists. It is nulled at
// shutdown.
SDL_Haptic* input_rumble_device = nullptr;
// Snapshot filled once per frame by input_poll and read by input_read_mapped. capture_keyboard
// refills it on every wizard pass.
ALLEGRO_KEYBOARD_STATE input_keyboard_state;

// Held-flags for the wizard: an input is taken only when it is let go after being seen held.
uint8_t capture_button_flags[512];
uint8_t capture_axis_flags[256];
// The last direction seen on each hat while it was off centre.
int32_t capture_hat_last[256];
uint8_t capture_key_flags[ALLEGRO_KEY_MAX];

// How long one wizard entry waits, counted in input_clock's whole seconds. When time runs out, the
// entry keeps its old binding.
int32_t input_capture_seconds = 10;

namespace {

// Port 0's built-in keyboard map, by entry.
constexpr int32_t DEFAULT_KEYS[INPUT_ENTRIES] = {
    ALLEGRO_KEY_L,     ALLEGRO_KEY_J,    ALLEGRO_KEY_K,      ALLEGRO_KEY_I,   ALLEGRO_KEY_Q,
    ALLEGRO_KEY_W,     ALLEGRO_KEY_PGDN, ALLEGRO_KEY_DELETE, ALLEGRO_KEY_END, ALLEGRO_KEY_HOME,
    ALLEGRO_KEY_ENTER, ALLEGRO_KEY_D,    ALLEGRO_KEY_S,      ALLEGRO_KEY_A,   ALLEGRO_KEY_RIGHT,
    ALLEGRO_KEY_LEFT,  ALLEGRO_KEY_DOWN, ALLEGRO_KEY_UP,
};

// The button-word bit each of entries 0-13 drives: the C buttons, L and R, the D-pad, Start, Z,
// B and A. Bits 6 and 7 stay 0.
constexpr int BUTTON_BITS[14] = {0, 1, 2, 3, 5, 4, 8, 9, 10, 11, 12, 13, 14, 15};

constexpr int ENTRY_ANALOG_RIGHT = 14;
constexpr int ENTRY_ANALOG_LEFT = 15;
constexpr int ENTRY_ANALOG_DOWN = 16;
constexpr int ENTRY_ANALOG_UP = 17;

// Axis values of this size or less read as released.
constexpr int32_t AXIS_DEAD_ZONE = 2048;

// With no keyboard installed, every key reads as released.
void read_allegro_keyboard(ALLEGRO_KEYBOARD_STATE* state) {
    if (al_is_keyboard_installed()) {
        al_get_keyboard_state(state);
    } else {
        *state = ALLEGRO_KEYBOARD_STATE{};
    }
}

time_t seconds_now() {
    return std::time(nullptr);
}

bool joysticks_started() {
    return SDL_WasInit(SDL_INIT_JOYSTICK) != 0;
}

// The table's handle for a slot, opened on first use; a failed open is retried on the next read.
SDL_Joystick* joystick_in_slot(int32_t slot) {
    // Out-of-range slots give null. No open is tried until the joystick subsystem has started.
    if (slot < 0 || slot >= INPUT_JOYSTICK_SLOTS) return nullptr;
    if (!input_joystick_table[slot] && joysticks_started()) {
        input_joystick_table[slot] = SDL_JoystickOpen(slot);
    }
    return input_joystick_table[slot];
}

// Returns 0 for a missing joystick or an out-of-range mapping. A button gives 0 or 1. An axis
// keeps its sign past the dead zone: -20000 stays -20000, while 1500 reads 0. A hat mapping holds
// the hat number above bit 8 and a direction mask below, so 0x0102 tests hat 1 for bit 2.
int32_t read_joystick(const input_binding_record& binding) {
    SDL_Joystick* joystick = joystick_in_slot(binding.index);
    if (!joystick) return 0;
    switch (binding.type) {
        case INPUT_TYPE_BUTTON:
            if (binding.mapping < 0 || binding.mapping >= SDL_JoystickNumButtons(joystick))
                return 0;
            return SDL_JoystickGetButton(joystick, binding.mapping) ? 1 : 0;
        case INPUT_TYPE_AXIS: {
            if (binding.mapping < 0 || binding.mapping >= SDL_JoystickNumAxes(joystick)) return 0;
            int32_t value = SDL_JoystickGetAxis(joystick, binding.mapping);
            return std::abs(value) > AXIS_DEAD_ZONE ? value : 0;
        }
        case INPUT_TYPE_HAT: {
            int32_t hat = binding.mapping >> 8;
            if (hat < 0 || hat >= SDL_JoystickNumHats(joystick)) return 0;
            return SDL_JoystickGetHat(joystick, hat) & (binding.mapping & 0xFF);
        }
        default:
            return 0;
    }
}

void set_button(port_record& port, int bit, bool pressed) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    port.buttons = static_cast<uint16_t>(pressed ? port.buttons | mask : port.buttons & ~mask);
}

// The device is opened and set up once. While port.rumble stays set, each poll restarts a
// full-strength 150 ms effect.
void poll_rumble(const port_record& port) {
    if (!input_rumble_device && input_joystick_table[0]) {
        input_rumble_device = input_haptic.open_from_joystick(input_joystick_table[0]);
        if (input_rumble_device) input_haptic.rumble_init(input_rumble_device);
    }
    if (port.rumble && input_rumble_device)
        input_haptic.rumble_play(input_rumble_device, 1.0f, 150);
}

// Entries 0-13 set bits through BUTTON_BITS. Only a port with nonzero status gets here.
void poll_port(int p) {
    port_record& port = port_records[p];
    for (int entry = 0; entry < 14; ++entry) {
        set_button(port, BUTTON_BITS[entry], input_read_mapped(p, entry) != 0);
    }
    int x = 0x80;
    // With an axis on RIGHT, the axis drives the whole range and LEFT is not read. Otherwise RIGHT
    // wins over LEFT, and neither held leaves the 0x80 centre.
    if (input_binding[p][ENTRY_ANALOG_RIGHT].type == INPUT_TYPE_AXIS) {
        // Worked values: 32767 gives 255, -32768 gives 0, and 0 (also any value inside the dead
        // zone) gives 127.
        x = input_axis_to_byte(input_read_mapped(p, ENTRY_ANALOG_RIGHT));
    } else if (input_read_mapped(p, ENTRY_ANALOG_RIGHT)) {
        x = 0xFF;
    } else if (input_read_mapped(p, ENTRY_ANALOG_LEFT)) {
        x = 0x00;
    }
    // The console's Y grows upward; an axis grows downward.
    int y = 0x80;
    if (input_binding[p][ENTRY_ANALOG_DOWN].type == INPUT_TYPE_AXIS) {
        // A full-down axis, 32767, becomes 255 and so y 0.
        y = 255 - input_axis_to_byte(input_read_mapped(p, ENTRY_ANALOG_DOWN));
    } else if (input_read_mapped(p, ENTRY_ANALOG_DOWN)) {
        y = 0x00;
    } else if (input_read_mapped(p, ENTRY_ANALOG_UP)) {
        y = 0xFF;
    }
    port.stick_x = static_cast<uint8_t>(x);
    port.stick_y = static_cast<uint8_t>(y);
    poll_rumble(port);
}

// Drawn and flipped at once, because the wizard does not return to the event loop until it is
// done. Without a display, nothing is shown.
void show_prompt(const char* text) {
    if (!emu.display) return;
    al_set_target_backbuffer(emu.display);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    video_draw_message(text);
    al_flip_display();
}

void take_input(input_binding_record& binding, int32_t device, int32_t type, int32_t mapping) {
    binding.device = device;
    binding.type = type;
    binding.mapping = mapping;
}

// One pass over the joystick's buttons, axes and hats; true when one of them gave the input.
bool capture_joystick(SDL_Joystick* joystick, const int16_t* baseline, int axes,
                      input_binding_record& binding) {
    // Joystick events are ignored during capture, so the state is refreshed here by hand.
    SDL_JoystickUpdate();
    int buttons = SDL_JoystickNumButtons(joystick);
    // Capped at the size of the flag array.
    if (buttons > 512) buttons = 512;
    for (int b = 0; b < buttons; ++b) {
        if (SDL_JoystickGetButton(joystick, b)) {
            capture_button_flags[b] = 1;
        } else if (capture_button_flags[b]) {
            capture_button_flags[b] = 0;
            take_input(binding, INPUT_DEVICE_JOYSTICK, INPUT_TYPE_BUTTON, b);
            return true;
        }
    }
    // An axis must sit at full scale, away from where it rested, on two passes.
    for (int a = 0; a < axes; ++a) {
        int32_t value = SDL_JoystickGetAxis(joystick, a);
        // The value must be at full scale and more than 4096 from its resting value. A trigger
        // resting at -32768 and pushed to 32767 qualifies; one that stays at rest does not. The
        // first such pass arms the flag and the second takes the axis.
        if (std::abs(value) < 32767 || std::abs(value - baseline[a]) <= 4096) continue;
        if (!capture_axis_flags[a]) {
            capture_axis_flags[a] = 1;
        } else {
            capture_axis_flags[a] = 0;
            take_input(binding, INPUT_DEVICE_JOYSTICK, INPUT_TYPE_AXIS, a);
            return true;
        }
    }
    int hats = SDL_JoystickNumHats(joystick);
    if (hats > 256) hats = 256;
    for (int h = 0; h < hats; ++h) {
        int32_t direction = SDL_JoystickGetHat(joystick, h);
        if (direction != SDL_HAT_CENTERED) {
            capture_hat_last[h] = direction;
        } else if (capture_hat_last[h] != SDL_HAT_CENTERED) {
            // Packs the hat number and direction exactly as read_joystick decodes them.
            take_input(binding, INPUT_DEVICE_JOYSTICK, INPUT_TYPE_HAT,
                       h << 8 | (capture_hat_last[h] & 15));
            capture_hat_last[h] = SDL_HAT_CENTERED;
            return true;
        }
    }
    return false;
}

bool capture_keyboard(input_binding_record& binding) {
    input_read_keyboard(&input_keyboard_state);
    // Keys are scanned in code order, and the first released one is taken.
    for (int key = 0; key < ALLEGRO_KEY_MAX; ++key) {
        if (al_key_down(&input_keyboard_state, key)) {
            capture_key_flags[key] = 1;
        } else if (capture_key_flags[key]) {
            capture_key_flags[key] = 0;
            take_input(binding, INPUT_DEVICE_KEYBOARD, INPUT_TYPE_KEY, key);
            return true;
        }
    }
    return false;
}

}  // namespace

// Seams that tests replace: the keyboard read and the seconds clock.
void (*input_read_keyboard)(ALLEGRO_KEYBOARD_STATE* state) = read_allegro_keyboard;
time_t (*input_clock)() = seconds_now;

const input_haptic_ops INPUT_HAPTIC_SDL = {SDL_HapticOpenFromJoystick, SDL_HapticRumbleInit,
                                           SDL_HapticRumblePlay};
// Rumble calls go through this table and not through SDL directly.
input_haptic_ops input_haptic = INPUT_HAPTIC_SDL;

// Every binding is zeroed, then port 0 gets DEFAULT_KEYS as its mappings. Only port 0 is marked
// present, with a controller pak, so input_poll skips the other three.
void input_set_defaults() {
    for (int p = 0; p < INPUT_PORTS; ++p) {
        for (int entry = 0; entry < INPUT_ENTRIES; ++entry) {
            input_binding[p][entry] = input_binding_record{};
            if (p == 0) input_binding[p][entry].mapping = DEFAULT_KEYS[entry];
        }
        port_records[p] = port_record{};
    }
    port_records[0].status = 1;
    port_records[0].pak = PAK_CONTROLLER;
}

namespace {
// The built-in bindings are in place before anything reads or loads them.
[[maybe_unused]] const bool defaults_set = (input_set_defaults(), true);
}  // namespace

// Until this runs, joysticks_started is false and no joystick handle is opened.
void input_init() {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC);
}

void input_shutdown() {
    for (SDL_Joystick*& joystick : input_joystick_table) {
        if (joystick) SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    // Quitting the haptic subsystem closes the rumble device with it.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC);
    input_rumble_device = nullptr;
}

// An out-of-range port or entry reads 0, and so does an unknown device.
int32_t input_read_mapped(int port, int entry) {
    if (port < 0 || port >= INPUT_PORTS || entry < 0 || entry >= INPUT_ENTRIES) return 0;
    const input_binding_record& binding = input_binding[port][entry];
    switch (binding.device) {
        case INPUT_DEVICE_KEYBOARD:
            // Codes from the configuration may lie outside the keyboard's state.
            if (binding.mapping < 0 || binding.mapping >= ALLEGRO_KEY_MAX) return 0;
            return al_key_down(&input_keyboard_state, binding.mapping) ? 1 : 0;
        case INPUT_DEVICE_JOYSTICK:
            return read_joystick(binding);
        default:
            return 0;
    }
}

int input_axis_to_byte(int32_t value) {
    return static_cast<int>((value + 32768) * (1 / 65535.0) * 255);
}

// Order matters: joysticks are updated and the keyboard snapshot is taken before any port reads
// through input_read_mapped.
void input_poll() {
    if (joysticks_started()) SDL_JoystickUpdate();
    input_read_keyboard(&input_keyboard_state);
    for (int p = 0; p < INPUT_PORTS; ++p) {
        if (port_records[p].status != 0) poll_port(p);
    }
}

// The device gets its own handle, separate from the table, and axis resting values are recorded as
// the baseline. Passes run every 5 ms, joystick before keyboard, until one input is taken or time
// runs out.
void input_capture(int port, int device, int entry) {
    if (port < 0 || port >= INPUT_PORTS || entry < 0 || entry >= INPUT_ENTRIES) return;
    input_binding_record& binding = input_binding[port][entry];
    SDL_Joystick* joystick = nullptr;
    int16_t baseline[256] = {};
    int axes = 0;
    if (device >= 0 && joysticks_started()) joystick = SDL_JoystickOpen(device);
    if (joystick) {
        SDL_JoystickEventState(SDL_IGNORE);
        SDL_JoystickUpdate();
        axes = SDL_JoystickNumAxes(joystick);
        if (axes > 256) axes = 256;
        for (int a = 0; a < axes; ++a) baseline[a] = SDL_JoystickGetAxis(joystick, a);
    }
    const time_t start = input_clock();
    // time counts whole seconds, so a limit of 10 lasts somewhere between 9 and 10 seconds.
    while (input_clock() < start + input_capture_seconds) {
        if (joystick && capture_joystick(joystick, baseline, axes, binding)) break;
        if (capture_keyboard(binding)) break;
        SDL_Delay(5);
    }
    if (joystick) SDL_JoystickClose(joystick);
}

// Asks for all 18 entries in order, each from joystick 0 or the keyboard. An entry that times out
// keeps its previous binding.
void menu_configure_input(int port) {
    if (port < 0 || port >= INPUT_PORTS) return;
    for (int entry = 0; entry < INPUT_ENTRIES; ++entry) {
        char text[256];
        std::snprintf(text, sizeof text, "Press input for %s", input_labels[entry]);
        show_prompt(text);
        input_capture(port, 0, entry);
    }
    show_prompt("Configuration complete!");
}
