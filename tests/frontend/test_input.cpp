// Host input: bindings read from an injected keyboard state and SDL virtual joysticks, the stick
// bytes, rumble through a recording haptic device, and the wizard's captures driven by a scripted
// clock.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "frontend.h"
#include "hooks.h"
#include "input.h"
#include "menu.h"

namespace {

// Keyboard state that read_fake_keys hands out in place of a real read; set_key and
// release_all_keys edit it between polls.
ALLEGRO_KEYBOARD_STATE fake_keys;

// SetUp installs this as input_read_keyboard, so each read copies the whole fake state, including
// every bit set by memset in OutOfRangeBindingsReadReleased.
void read_fake_keys(ALLEGRO_KEYBOARD_STATE* state) {
    *state = fake_keys;
}

// Each word of Allegro's key array holds 32 key codes, so code 40 is bit 8 of word 1; the internal
// field name is used as Allegro declares it.
void set_key(int code, bool down) {
    unsigned int& word = fake_keys.__key_down__internal__[code / 32];
    // The bit is set or cleared alone, so other keys held in the same word keep their state.
    const unsigned int bit = 1u << (code % 32);
    word = down ? word | bit : word & ~bit;
}

// Value-initialising the struct clears every word, so every key reads released.
void release_all_keys() {
    fake_keys = ALLEGRO_KEYBOARD_STATE{};
}

// The wizard's clock: one second per reading, and a script run before each reading.
time_t fake_seconds = 0;
// Counts clock readings; tests reset it so a script's reading numbers start again at 0, and
// compare it with 11 after a time-out.
int clock_reads = 0;
// Called with the reading's number before the count and the time advance, so the first reading of
// a capture sees 0.
std::function<void(int)> clock_script;
// The script's changes are in place before the wizard gets this reading's time, so the pass that
// follows sees them.
time_t scripted_clock() {
    if (clock_script) clock_script(clock_reads);
    ++clock_reads;
    return fake_seconds++;
}

// The rumble device: a recording stand-in (SDL has no virtual haptic device).
struct haptic_log {
    // Times fake_open was called, failed or not.
    int opens = 0;
    // Times fake_init was called; it is not called after a failed open.
    int inits = 0;
    // One (strength, length) pair per fake_play call, in order.
    std::vector<std::pair<float, Uint32>> plays;
    // When set, fake_open returns nullptr as a failed open.
    bool open_fails = false;
} haptic;
// Only its address is used, as a non-null handle for fake_open to return.
int fake_haptic_object;
SDL_Haptic* fake_open(SDL_Joystick*) {
    ++haptic.opens;
    return haptic.open_fails ? nullptr : reinterpret_cast<SDL_Haptic*>(&fake_haptic_object);
}
int fake_init(SDL_Haptic*) {
    // The comma operator counts the init and then returns 0 as success.
    return ++haptic.inits, 0;
}
int fake_play(SDL_Haptic*, float strength, Uint32 length) {
    haptic.plays.emplace_back(strength, length);
    return 0;
}

// Swaps the keyboard read, the haptic operations and the wizard's clock for the fakes above, and
// puts the saved ones back after each test.
class InputTest : public ::testing::Test {
public:
    // The real hooks are saved before anything replaces them, and input_init runs last so it
    // starts with the fakes already in place.
    void SetUp() override {
        // The clock behind event times; no display is needed for it.
        al_install_system(ALLEGRO_VERSION_INT, nullptr);
        saved_read_keyboard = input_read_keyboard;
        saved_clock = input_clock;
        input_set_defaults();
        release_all_keys();
        input_read_keyboard = read_fake_keys;
        // The three fakes take the place of the SDL haptic operations; TearDown puts
        // INPUT_HAPTIC_SDL back.
        input_haptic = input_haptic_ops{fake_open, fake_init, fake_play};
        haptic = haptic_log{};
        input_clock = scripted_clock;
        clock_script = nullptr;
        clock_reads = 0;
        fake_seconds = 1000;
        // The capture flags live between captures (HeldInputIsTakenByTheNextPrompt depends on
        // that), so they are cleared here so that one test leaves nothing for the next.
        std::memset(capture_button_flags, 0, sizeof capture_button_flags);
        std::memset(capture_axis_flags, 0, sizeof capture_axis_flags);
        std::memset(capture_hat_last, 0, sizeof capture_hat_last);
        std::memset(capture_key_flags, 0, sizeof capture_key_flags);
        input_init();
    }
    // The opened joystick is closed before its virtual device is detached, and input_shutdown runs
    // after both.
    void TearDown() override {
        if (stick) SDL_JoystickClose(stick);
        if (virtual_index >= 0) SDL_JoystickDetachVirtual(virtual_index);
        input_shutdown();
        input_haptic = INPUT_HAPTIC_SDL;
        input_read_keyboard = saved_read_keyboard;
        input_clock = saved_clock;
        input_set_defaults();
    }
    void (*saved_read_keyboard)(ALLEGRO_KEYBOARD_STATE* state) = nullptr;
    time_t (*saved_clock)() = nullptr;
    // A virtual joystick with 4 axes, 8 buttons and 2 hats; false when SDL cannot make one in a
    // slot the bindings can name.
    bool attach_joystick() {
        // Returns the device index, or a negative value on failure; an index at or past
        // INPUT_JOYSTICK_SLOTS is refused because no binding could reach it.
        virtual_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 8, 2);
        if (virtual_index < 0 || virtual_index >= INPUT_JOYSTICK_SLOTS) return false;
        stick = SDL_JoystickOpen(virtual_index);
        return stick != nullptr;
    }
    // Fields in order: device, index, type, mapping; the index is always the attached virtual
    // device.
    void bind(int port, int entry, int type, int mapping) {
        input_binding[port][entry] = {INPUT_DEVICE_JOYSTICK, virtual_index, type, mapping};
    }
    // -1 means nothing is attached, so TearDown detaches nothing.
    int virtual_index = -1;
    SDL_Joystick* stick = nullptr;
};

TEST_F(InputTest, KeyboardBindingsFillPortZero) {
    // Every button entry's default key sets its own bit of the button word.
    const int keys[14] = {ALLEGRO_KEY_L,   ALLEGRO_KEY_J,    ALLEGRO_KEY_K,     ALLEGRO_KEY_I,
                          ALLEGRO_KEY_Q,   ALLEGRO_KEY_W,    ALLEGRO_KEY_PGDN,  ALLEGRO_KEY_DELETE,
                          ALLEGRO_KEY_END, ALLEGRO_KEY_HOME, ALLEGRO_KEY_ENTER, ALLEGRO_KEY_D,
                          ALLEGRO_KEY_S,   ALLEGRO_KEY_A};
    // Entries 4 and 5 map to 0x0020 and 0x0010 in that order, and no entry sets 0x0040 or 0x0080.
    const uint16_t bits[14] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0020, 0x0010, 0x0100,
                               0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(input_labels[i]);
        // Released before each entry so the word shows that entry's bit alone.
        release_all_keys();
        set_key(keys[i], true);
        input_poll();
        EXPECT_EQ(port_records[0].buttons, bits[i]);
        // 0x80 is the byte each stick axis keeps while no direction key is held.
        EXPECT_EQ(port_records[0].stick_x, 0x80);
        EXPECT_EQ(port_records[0].stick_y, 0x80);
    }

    struct stick_case {
        const char* name;
        std::vector<int> held;
        uint16_t buttons;
        uint8_t x, y;
    };
    // RIGHT gives x 0xFF, LEFT 0x00, UP y 0xFF, DOWN 0x00; with both keys of a pair held, RIGHT
    // and DOWN are the ones that count.
    const stick_case cases[] = {
        {"A and RIGHT", {ALLEGRO_KEY_A, ALLEGRO_KEY_RIGHT}, 0x8000, 0xFF, 0x80},
        {"LEFT", {ALLEGRO_KEY_LEFT}, 0, 0x00, 0x80},
        {"UP", {ALLEGRO_KEY_UP}, 0, 0x80, 0xFF},
        {"DOWN", {ALLEGRO_KEY_DOWN}, 0, 0x80, 0x00},
        {"right wins over left", {ALLEGRO_KEY_RIGHT, ALLEGRO_KEY_LEFT}, 0, 0xFF, 0x80},
        {"down wins over up", {ALLEGRO_KEY_DOWN, ALLEGRO_KEY_UP}, 0, 0x80, 0x00},
    };
    for (const stick_case& c : cases) {
        SCOPED_TRACE(c.name);
        release_all_keys();
        for (int key : c.held) set_key(key, true);
        input_poll();
        EXPECT_EQ(port_records[0].buttons, c.buttons);
        EXPECT_EQ(port_records[0].stick_x, c.x);
        EXPECT_EQ(port_records[0].stick_y, c.y);
    }
}

TEST_F(InputTest, UnconnectedPortKeepsItsLastState) {
    set_key(ALLEGRO_KEY_A, true);
    set_key(ALLEGRO_KEY_LEFT, true);
    input_poll();
    // Clearing status after a poll marks port 0 unconnected, so the next poll leaves its record as
    // the A and LEFT poll wrote it.
    port_records[0].status = 0;
    release_all_keys();
    input_poll();
    EXPECT_EQ(port_records[0].buttons, 0x8000);
    EXPECT_EQ(port_records[0].stick_x, 0x00);
    EXPECT_EQ(port_records[1].buttons, 0) << "ports 1-3 start unconnected and are never read";
}

TEST_F(InputTest, OutOfRangeBindingsReadReleased) {
    // Every bit of the keyboard state is set, so any code read from it reads pressed.
    std::memset(&fake_keys, 0xFF, sizeof fake_keys);
    // Key codes at or past ALLEGRO_KEY_MAX or below 0, joystick indexes outside the slots or in an
    // empty slot, and device 2, which has no meaning.
    const input_binding_record bindings[] = {
        {INPUT_DEVICE_KEYBOARD, 0, 0, ALLEGRO_KEY_MAX},
        {INPUT_DEVICE_KEYBOARD, 0, 0, 255},
        {INPUT_DEVICE_KEYBOARD, 0, 0, 300},
        {INPUT_DEVICE_KEYBOARD, 0, 0, -1},
        {INPUT_DEVICE_KEYBOARD, 0, 0, INT_MIN},
        {INPUT_DEVICE_JOYSTICK, 7, INPUT_TYPE_BUTTON, 0},
        {INPUT_DEVICE_JOYSTICK, -1, INPUT_TYPE_BUTTON, 0},
        {INPUT_DEVICE_JOYSTICK, 3, INPUT_TYPE_BUTTON, 0},  // no joystick in that slot
        {2, 0, 0, ALLEGRO_KEY_A},                          // no such device
    };
    input_poll();
    for (const input_binding_record& binding : bindings) {
        SCOPED_TRACE(::testing::Message() << "device " << binding.device << " index "
                                          << binding.index << " mapping " << binding.mapping);
        // Entry 13 is rewritten for each binding and read straight away.
        input_binding[0][13] = binding;
        EXPECT_EQ(input_read_mapped(0, 13), 0);
    }
    // ALLEGRO_KEY_MAX itself reads 0 while one below it reads 1, so the upper bound is exclusive.
    input_binding[0][13] = {INPUT_DEVICE_KEYBOARD, 0, 0, ALLEGRO_KEY_MAX - 1};
    EXPECT_EQ(input_read_mapped(0, 13), 1) << "the last key code is still read";
    // None of the joystick bindings above opened a device.
    for (SDL_Joystick* joystick : input_joystick_table) EXPECT_EQ(joystick, nullptr);
}

TEST_F(InputTest, AxisToByte) {
    const struct {
        int32_t value;
        int byte;
    } cases[] = {{-32768, 0}, {0, 127}, {32767, 255}, {2049, 135}, {-2049, 119}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(input_axis_to_byte(c.value), c.byte);
    }
}

TEST_F(InputTest, JoystickButtonsAxesAndHats) {
    // The test needs SDL's virtual joystick support; without it, it is skipped.
    if (!attach_joystick()) GTEST_SKIP() << "no virtual joystick";
    struct joystick_case {
        const char* name;
        std::function<void(InputTest&)> setup;
        int entry;
        int32_t reading;  // input_read_mapped of the entry
        uint16_t buttons;
        uint8_t x, y;
    };
    const joystick_case cases[] = {
        {"button pressed",
         [](InputTest& t) {
             t.bind(0, 13, INPUT_TYPE_BUTTON, 3);
             SDL_JoystickSetVirtualButton(t.stick, 3, SDL_PRESSED);
         },
         13, 1, 0x8000, 0x80, 0x80},
        {"other button pressed",
         [](InputTest& t) {
             t.bind(0, 13, INPUT_TYPE_BUTTON, 3);
             SDL_JoystickSetVirtualButton(t.stick, 2, SDL_PRESSED);
         },
         13, 0, 0, 0x80, 0x80},
        {"button number out of range",
         [](InputTest& t) {
             // The device has 8 buttons, so 99 names none and reads 0 even with button 3 pressed.
             t.bind(0, 13, INPUT_TYPE_BUTTON, 99);
             SDL_JoystickSetVirtualButton(t.stick, 3, SDL_PRESSED);
         },
         13, 0, 0, 0x80, 0x80},
        {"negative button number", [](InputTest& t) { t.bind(0, 13, INPUT_TYPE_BUTTON, -1); }, 13,
         0, 0, 0x80, 0x80},
        {"axis at the dead zone",
         [](InputTest& t) {
             // 2048 reads 0, yet the stick byte becomes 127 rather than 0x80, since a bound axis
             // sends its reading through the axis-to-byte conversion.
             t.bind(0, 14, INPUT_TYPE_AXIS, 1);
             SDL_JoystickSetVirtualAxis(t.stick, 1, 2048);
         },
         14, 0, 0, 127, 0x80},
        {"axis past the dead zone",
         [](InputTest& t) {
             // One past the dead zone the raw value comes through, and the byte 135 matches
             // AxisToByte's case for 2049.
             t.bind(0, 14, INPUT_TYPE_AXIS, 1);
             SDL_JoystickSetVirtualAxis(t.stick, 1, 2049);
         },
         14, 2049, 0, 135, 0x80},
        {"stick X full left",
         [](InputTest& t) {
             t.bind(0, 14, INPUT_TYPE_AXIS, 0);
             SDL_JoystickSetVirtualAxis(t.stick, 0, -32768);
         },
         14, -32768, 0, 0, 0x80},
        {"stick Y axis inverted",
         [](InputTest& t) {
             // Entry 16 turns full positive into y 0, so this direction is inverted relative to
             // the axis.
             t.bind(0, 16, INPUT_TYPE_AXIS, 2);
             SDL_JoystickSetVirtualAxis(t.stick, 2, 32767);
         },
         16, 32767, 0, 0x80, 0},
        {"axis as a digital left",
         [](InputTest& t) {
             // On entry 15 a negative axis drives x to 0x00, as the LEFT key does.
             t.bind(0, 15, INPUT_TYPE_AXIS, 3);
             SDL_JoystickSetVirtualAxis(t.stick, 3, -3000);
         },
         15, -3000, 0, 0x00, 0x80},
        {"axis as a button",
         [](InputTest& t) {
             // On button entry 0 a nonzero axis reading sets the button's bit 0x0001.
             t.bind(0, 0, INPUT_TYPE_AXIS, 3);
             SDL_JoystickSetVirtualAxis(t.stick, 3, -3000);
         },
         0, -3000, 0x0001, 0x80, 0x80},
        {"hat direction inside the mask",
         [](InputTest& t) {
             // The high byte of the mapping picks hat 1 and the low byte is a mask; RIGHTDOWN
             // (0x06) masked with 0x02 reads 2.
             t.bind(0, 9, INPUT_TYPE_HAT, 0x0102);
             SDL_JoystickSetVirtualHat(t.stick, 1, SDL_HAT_RIGHTDOWN);
         },
         9, 2, 0x0800, 0x80, 0x80},
        {"hat direction outside the mask",
         [](InputTest& t) {
             // UP is 0x01, outside the 0x02 mask, so it reads 0.
             t.bind(0, 9, INPUT_TYPE_HAT, 0x0102);
             SDL_JoystickSetVirtualHat(t.stick, 1, SDL_HAT_UP);
         },
         9, 0, 0, 0x80, 0x80},
        {"the other hat",
         [](InputTest& t) {
             // The mapping names hat 1, so a direction on hat 0 is not seen.
             t.bind(0, 9, INPUT_TYPE_HAT, 0x0102);
             SDL_JoystickSetVirtualHat(t.stick, 0, SDL_HAT_RIGHT);
         },
         9, 0, 0, 0x80, 0x80},
        {"hat number out of range", [](InputTest& t) { t.bind(0, 9, INPUT_TYPE_HAT, 0x0502); }, 9,
         0, 0, 0x80, 0x80},
        {"unknown joystick type",
         [](InputTest& t) {
             // Type 4 is none of button, axis or hat, so a pressed button 3 still reads 0.
             t.bind(0, 13, 4, 3);
             SDL_JoystickSetVirtualButton(t.stick, 3, SDL_PRESSED);
         },
         13, 0, 0, 0x80, 0x80},
    };
    for (const joystick_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bindings and every virtual control are reset so that a case sees nothing left by the one
        // before it.
        input_set_defaults();
        for (int i = 0; i < 8; ++i) SDL_JoystickSetVirtualButton(stick, i, SDL_RELEASED);
        for (int i = 0; i < 4; ++i) SDL_JoystickSetVirtualAxis(stick, i, 0);
        for (int i = 0; i < 2; ++i) SDL_JoystickSetVirtualHat(stick, i, SDL_HAT_CENTERED);
        c.setup(*this);
        input_poll();
        EXPECT_EQ(input_read_mapped(0, c.entry), c.reading);
        EXPECT_EQ(port_records[0].buttons, c.buttons);
        EXPECT_EQ(port_records[0].stick_x, c.x);
        EXPECT_EQ(port_records[0].stick_y, c.y);
    }
    // After all cases the virtual device's table slot still holds its opened joystick.
    EXPECT_NE(input_joystick_table[virtual_index], nullptr) << "the slot stays open";
}

TEST_F(InputTest, RumblePlaysOnSlotZerosDevice) {
    // No joystick is attached yet, so this poll must not try to open a haptic device.
    input_poll();
    EXPECT_EQ(haptic.opens, 0) << "no joystick in slot 0, nothing to open";
    // Rumble goes to slot 0's device only, so the test is skipped when SDL puts the virtual device
    // elsewhere.
    if (!attach_joystick() || virtual_index != 0) GTEST_SKIP() << "no virtual joystick in slot 0";
    bind(0, 0, INPUT_TYPE_BUTTON, 0);  // reading it opens slot 0

    // Each poll with the open failing tries the open again and never calls init.
    haptic.open_fails = true;
    input_poll();
    input_poll();
    EXPECT_EQ(haptic.opens, 2) << "a failed open is retried on the next frame";
    EXPECT_EQ(haptic.inits, 0);

    haptic.open_fails = false;
    // Once the open succeeds, init runs once; no port has its motor on, so nothing plays.
    input_poll();
    EXPECT_EQ(haptic.opens, 3);
    EXPECT_EQ(haptic.inits, 1);
    EXPECT_TRUE(haptic.plays.empty()) << "the motor is off";

    // Port 2's motor plays on the same device, restarted for 150 ms on every frame.
    input_set_port_status(2, 1);
    // Each of the next two polls plays at full strength, 1.0, for 150 ms.
    port_records[2].rumble = 1;
    input_poll();
    input_poll();
    ASSERT_EQ(haptic.plays.size(), 2u);
    for (const auto& play : haptic.plays) {
        EXPECT_EQ(play.first, 1.0f);
        EXPECT_EQ(play.second, 150u);
    }
    // Turning the motor off records no further play, and the device is not opened again.
    port_records[2].rumble = 0;
    input_poll();
    EXPECT_EQ(haptic.plays.size(), 2u);
    EXPECT_EQ(haptic.opens, 3) << "the device is opened once";
}

TEST_F(InputTest, CaptureTakesInputsOnRelease) {
    if (!attach_joystick() || virtual_index != 0) GTEST_SKIP() << "no virtual joystick in slot 0";
    // The lambdas below capture this pointer by value.
    SDL_Joystick* s = stick;
    struct capture_case {
        const char* name;
        std::function<void(int)> script;  // run before each clock reading (0 = start)
        input_binding_record expected;
        int16_t axis_at_rest = 0;  // axis 3 when the capture begins
    };
    // Index 2 matches every expected record, since a capture keeps the index it finds.
    const input_binding_record unchanged = {INPUT_DEVICE_KEYBOARD, 2, 0, ALLEGRO_KEY_A};
    const capture_case cases[] = {
        {"button",
         [s](int read) {
             // Pressed at reading 2 and released at reading 4; the button is taken only after the
             // release.
             if (read == 2) SDL_JoystickSetVirtualButton(s, 5, SDL_PRESSED);
             if (read == 4) SDL_JoystickSetVirtualButton(s, 5, SDL_RELEASED);
         },
         {INPUT_DEVICE_JOYSTICK, 2, INPUT_TYPE_BUTTON, 5}},
        {"hat",
         [s](int read) {
             // A hat direction is taken once the hat returns to centre, as hat 1 with LEFT's 0x08
             // in the low byte.
             if (read == 2) SDL_JoystickSetVirtualHat(s, 1, SDL_HAT_LEFT);
             if (read == 3) SDL_JoystickSetVirtualHat(s, 1, SDL_HAT_CENTERED);
         },
         {INPUT_DEVICE_JOYSTICK, 2, INPUT_TYPE_HAT, 0x0108}},
        {"axis on its second full-scale pass",
         [s](int read) {
             // Held at full scale from reading 2 on, the axis is taken once full scale has been
             // seen on two passes.
             if (read == 2) SDL_JoystickSetVirtualAxis(s, 2, -32768);
         },
         {INPUT_DEVICE_JOYSTICK, 2, INPUT_TYPE_AXIS, 2}},
        {"axis full scale on one pass only",
         [s](int read) {
             // Full scale on one pass, then back to 0, is not taken, so this case runs to the
             // time-out.
             if (read == 2) SDL_JoystickSetVirtualAxis(s, 2, 32767);
             if (read == 3) SDL_JoystickSetVirtualAxis(s, 2, 0);
         },
         unchanged},
        {"axis resting at full scale", [](int) {}, unchanged, 32767},
        {"key held at the start",
         [](int read) {
             // Held from reading 0, before the first pass, and released at reading 3; the key is
             // still taken.
             if (read == 0) set_key(ALLEGRO_KEY_F, true);
             if (read == 3) set_key(ALLEGRO_KEY_F, false);
         },
         {INPUT_DEVICE_KEYBOARD, 2, INPUT_TYPE_KEY, ALLEGRO_KEY_F}},
        {"nothing until the time-out", [](int) {}, unchanged},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Axes 2 and 3 are placed and SDL_JoystickUpdate applies them before the capture starts,
        // so its starting reading sees the at-rest values.
        SDL_JoystickSetVirtualAxis(s, 2, 0);
        SDL_JoystickSetVirtualAxis(s, 3, c.axis_at_rest);
        SDL_JoystickUpdate();
        // Cleared so that what an axis did in one case cannot count in the next.
        std::memset(capture_axis_flags, 0, sizeof capture_axis_flags);
        input_binding[1][4] = unchanged;
        clock_reads = 0;
        clock_script = c.script;
        input_capture(1, 0, 4);
        const input_binding_record& got = input_binding[1][4];
        EXPECT_EQ(got.device, c.expected.device);
        EXPECT_EQ(got.index, c.expected.index) << "a capture never changes the index";
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.mapping, c.expected.mapping);
        // Only the cases that time out keep the old mapping, and each of them must have read the
        // clock 11 times.
        if (got.mapping == unchanged.mapping) {
            EXPECT_EQ(clock_reads, 11) << "ten seconds of one-second readings, then the start";
        }
    }
    // Entry 3 of port 1 is never captured here, so it keeps mapping 0.
    EXPECT_EQ(input_binding[1][3].mapping, 0) << "only the asked entry changes";
}

TEST_F(InputTest, HeldInputIsTakenByTheNextPrompt) {
    // The keyboard half runs even without a slot-0 joystick; the joystick checks are skipped then.
    const bool joystick = attach_joystick() && virtual_index == 0;
    // At reading 1 key G and button 6 go down; G is released at reading 2, button 6 stays down
    // through the first prompt.
    clock_script = [this, joystick](int read) {
        if (read == 1) {
            set_key(ALLEGRO_KEY_G, true);
            if (joystick) SDL_JoystickSetVirtualButton(stick, 6, SDL_PRESSED);
        }
        if (read == 2) set_key(ALLEGRO_KEY_G, false);
    };
    // G is taken on its release; button 6 is never released during this prompt, so it is not
    // taken.
    input_capture(0, 0, 0);
    EXPECT_EQ(input_binding[0][0].mapping, ALLEGRO_KEY_G);

    // The button held through the first prompt is taken at the first pass of the second.
    if (joystick) SDL_JoystickSetVirtualButton(stick, 6, SDL_RELEASED);
    clock_script = nullptr;
    clock_reads = 0;
    // The second prompt sees button 6 released on its first pass and takes it after two clock
    // readings.
    input_capture(0, 0, 1);
    if (joystick) {
        EXPECT_EQ(input_binding[0][1].type, INPUT_TYPE_BUTTON);
        EXPECT_EQ(input_binding[0][1].mapping, 6);
        EXPECT_EQ(clock_reads, 2);
    }
}

TEST_F(InputTest, WizardWithoutJoystickTakesKeysForEveryEntry) {
    // Each prompt: a key goes down on the first pass and up on the second.
    int entry = 0;
    // At reading 3 the entry advances and the count restarts, so the next reading is numbered 1
    // again and the next entry's key goes down.
    clock_script = [&entry](int read) {
        // Entry e gets the key code ALLEGRO_KEY_A + e, the value the checks below expect.
        const int key = ALLEGRO_KEY_A + entry;
        if (read == 1) set_key(key, true);
        if (read == 2) set_key(key, false);
        if (read == 3) {
            ++entry;
            clock_reads = 0;
        }
    };
    // A nonzero index is set so that the check below shows the wizard keeps it.
    input_binding[3][0].index = 1;
    ALLEGRO_EVENT click = {};
    click.user.type = ALLEGRO_EVENT_MENU_CLICK;
    click.user.data1 = 77 + 10 * 3;  // Port 4 -> Configure Input
    // The display has to be emu.display; ClicksFromAnotherDisplayAreIgnored shows a click from
    // another display is ignored.
    click.user.data2 = reinterpret_cast<intptr_t>(emu.display);
    menu_handle_command(click);
    // Every entry of port 4 ends up a keyboard binding with its own key.
    for (int e = 0; e < INPUT_ENTRIES; ++e) {
        SCOPED_TRACE(input_labels[e]);
        EXPECT_EQ(input_binding[3][e].device, INPUT_DEVICE_KEYBOARD);
        EXPECT_EQ(input_binding[3][e].mapping, ALLEGRO_KEY_A + e);
    }
    EXPECT_EQ(input_binding[3][0].index, 1);
    EXPECT_EQ(input_binding[0][0].mapping, ALLEGRO_KEY_L) << "port 0 is untouched";
}

TEST_F(InputTest, KeysTypedDuringTheWizardAreDropped) {
    // Both events carry the time of now, before the wizard runs.
    ALLEGRO_EVENT key = {};
    key.keyboard.type = ALLEGRO_EVENT_KEY_CHAR;
    key.keyboard.keycode = ALLEGRO_KEY_BACKSPACE;
    key.keyboard.timestamp = al_get_time();
    ALLEGRO_EVENT close = {};
    close.display.type = ALLEGRO_EVENT_DISPLAY_CLOSE;
    close.display.timestamp = key.keyboard.timestamp;

    input_capture_seconds = 0;  // every prompt gives up at once
    ALLEGRO_EVENT click = {};
    click.user.type = ALLEGRO_EVENT_MENU_CLICK;
    click.user.data1 = 77;
    click.user.data2 = reinterpret_cast<intptr_t>(emu.display);
    menu_handle_command(click);
    input_capture_seconds = 10;

    // The Backspace stamped before the wizard finished is handled but toggles nothing.
    fast_forward = 0;
    EXPECT_TRUE(emu_handle_event(key));
    EXPECT_EQ(fast_forward, 0) << "Backspace typed into the wizard is not a hot key";
    // The close sets run_state to 0, so its value is saved and put back afterwards.
    const int32_t state = run_state;
    EXPECT_FALSE(emu_handle_event(close)) << "a close made meanwhile is kept";
    EXPECT_EQ(run_state, 0);
    run_state = state;

    // Stamped one second later, past the end of the wizard, so Backspace toggles fast_forward.
    key.keyboard.timestamp = al_get_time() + 1.0;
    emu_handle_event(key);
    EXPECT_EQ(fast_forward, 1) << "a key pressed afterwards works";
    fast_forward = 0;
}

}  // namespace
