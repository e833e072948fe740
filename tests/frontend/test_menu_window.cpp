// Menu commands driven through menu_handle_command with click events on the real menu bar:
// one table of clicks with the state and check marks each leaves.
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>

#include "core/mips_images.h"
#include "core/temp_dir.h"
#include "fb_convert.h"
#include "menu_window_fixture.h"
#include "resampler.h"
#include "system.h"

namespace {

// Shared by fake_chooser and the tests; the Commands loop resets it before each case.
struct chooser_log {
    bool answer = false;  // false: the chooser is cancelled
    std::string path;
    std::vector<std::string> starts;
    std::vector<std::string> titles;
} chooser;

// Writes the chosen path only when the answer is true; every call logs its start folder and title.
bool fake_chooser(const char* start, const char* title, std::string* chosen) {
    chooser.starts.push_back(start);
    chooser.titles.push_back(title);
    if (chooser.answer) *chosen = chooser.path;
    return chooser.answer;
}

// Ports passed to menu_load_pak, in call order.
std::vector<int> loaded_paks;
void record_pak_load(int port) {
    loaded_paks.push_back(port);
}

// As a real click: Allegro flips a checkbox's mark before the command runs.
void click(intptr_t id) {
    // A negative value means the menu has no item with that id, so nothing is flipped.
    const int flags = al_get_menu_item_flags(emu.menu, static_cast<int>(id));
    if (flags >= 0 && (flags & ALLEGRO_MENU_ITEM_CHECKBOX)) {
        // The mark is flipped before the command runs, so a command that reads its own mark sees
        // the state after the click.
        al_set_menu_item_flags(emu.menu, static_cast<int>(id), flags ^ ALLEGRO_MENU_ITEM_CHECKED);
    }
    menu_handle_command(menu_click(id));
}

class MenuOnWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped when no window can be opened.
        if (!window_start()) GTEST_SKIP() << "needs the window (run under Xvfb)";
        menu_choose_file = fake_chooser;
        menu_load_pak = record_pak_load;
    }
    void TearDown() override {
        // Settings are reset only when the window started, so a skipped test leaves them alone.
        if (window_start()) window_reset_settings();
    }
};

TEST_F(MenuOnWindow, Commands) {
    // An unset HOME gives the empty string, which the Set PIF Path check then expects as the start
    // folder.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // 5001 characters, longer than the recent list and pif_rom_path accept.
    const std::string too_long = "/" + std::string(5000, 'x');
    // Setup runs before the clicks and the check after them; the last two lists name item ids that
    // must end checked or unchecked.
    struct command_case {
        const char* name;
        std::vector<intptr_t> clicks;
        std::function<void()> setup;
        std::function<void()> check;
        std::vector<uint16_t> checked;
        std::vector<uint16_t> unchecked;
    };
    const command_case cases[] = {
        {"Slot 3 under Save slot",
         {7},
         [] { menu_check_item(5); },
         [] { EXPECT_EQ(save_slot, 2); },
         {7},
         {5, 6, 8, 9, 10, 11, 12, 13, 14, 20}},
        {"Slot 3 under Load slot",
         {20},
         nullptr,
         [] { EXPECT_EQ(load_slot, 2); },
         {20},
         {18, 19, 21, 22, 23, 24, 25, 26, 27, 7}},
        {"Load ROM twice",
         {2, 2},
         [] { chooser.answer = true, chooser.path = "/roms/same.z64"; },
         [] {
             // The same path loaded twice fills both of the first two places, with no duplicate
             // removed.
             EXPECT_STREQ(recent[0], "/roms/same.z64");
             EXPECT_STREQ(recent[1], "/roms/same.z64");
             EXPECT_STREQ(recent[2], "None");
             EXPECT_EQ(item_caption(31), "/roms/same.z64");
             EXPECT_EQ(item_caption(32), "/roms/same.z64");
             ASSERT_EQ(chooser.starts.size(), 2u);
             // The first chooser starts from recent[0], which is still "None" at that time.
             EXPECT_EQ(chooser.starts[0], "None") << "starts from the newest recent file";
             EXPECT_EQ(chooser.starts[1], "/roms/same.z64");
             EXPECT_EQ(chooser.titles[0], "Load ROM");
         },
         {},
         {}},
        {"Load ROM cancelled",
         {2},
         [] { run_state = 2; },
         [] {
             EXPECT_STREQ(recent[0], "None");
             // A cancelled chooser leaves the running ROM alone.
             EXPECT_EQ(run_state, 2) << "nothing was closed";
         },
         {},
         {}},
        {"Load ROM with a path too long for the list",
         {2},
         [&too_long] { chooser.answer = true, chooser.path = too_long; },
         [] { EXPECT_STREQ(recent[0], "None"); },
         {},
         {}},
        {"Clear recent history, then a cleared item",
         {37, 31},
         [] {
             menu_add_recent("/roms/a.z64");
             menu_add_recent("/roms/b.z64");
             std::strcpy(pif_rom_path, "/nonexistent/pif.bin");
             run_state = 2;
         },
         [] {
             for (int i = 0; i < 5; ++i) {
                 EXPECT_STREQ(recent[i], "None");
                 EXPECT_EQ(item_caption(static_cast<uint16_t>(31 + i)), "None");
             }
             // After Clear, a click on a "None" item leaves run_state as it was.
             EXPECT_EQ(run_state, 2) << "a None item starts nothing";
         },
         {},
         {}},
        {"Recent file opens without reordering",
         {32},
         [] {
             menu_add_recent("/roms/a.z64");
             menu_add_recent("/roms/b.z64");
             std::strcpy(pif_rom_path, "/nonexistent/pif.bin");
             run_state = 2;
         },
         [] {
             // Item 32 holds recent[1]; the start fails on the missing PIF ROM, and the list order
             // stays as it was.
             EXPECT_EQ(run_state, 1) << "the start was tried and failed";
             EXPECT_STREQ(recent[0], "/roms/b.z64");
             EXPECT_STREQ(recent[1], "/roms/a.z64");
         },
         {},
         {}},
        {"Close ROM", {3}, [] { run_state = 2; }, [] { EXPECT_EQ(run_state, 1); }, {}, {}},
        {"Exit", {38}, nullptr, [] { EXPECT_EQ(run_state, 0); }, {}, {}},
        {"Pause", {40}, nullptr, [] { EXPECT_EQ(paused, 1); }, {}, {}},
        {"Reset and Power cycle without a ROM",
         {41, 42},
         nullptr,
         [] { EXPECT_EQ(run_state, 1); },
         {},
         {}},
        {"Fast Forward on", {43}, nullptr, [] { EXPECT_EQ(fast_forward, 1); }, {43}, {}},
        {"Fast Forward on and off",
         {43, 43},
         nullptr,
         [] { EXPECT_EQ(fast_forward, 0); },
         {},
         {43}},
        {"Window Size 3X",
         {48},
         nullptr,
         [] {
             EXPECT_EQ(emu.config.window_scale, 3);
             // 3X gives a width of 960, three times 320.
             EXPECT_EQ(al_get_display_width(emu.display), 960);
         },
         {48},
         {46, 47, 49, 50, 51}},
        {"Fullscreen, then F11 leaves it",
         {53},
         nullptr,
         [] {
             EXPECT_EQ(fullscreen, 1);
             ALLEGRO_EVENT key = {};
             key.keyboard.type = ALLEGRO_EVENT_KEY_CHAR;
             key.keyboard.keycode = ALLEGRO_KEY_F11;
             // Stamped one second ahead so the key is not taken for one typed before the menu
             // command.
             key.keyboard.timestamp = al_get_time() + 1.0;
             emu_handle_event(key);
             EXPECT_EQ(fullscreen, 0);
             EXPECT_EQ(emu.config.window_width, 640);
             EXPECT_EQ(emu.config.window_height, 480);
         },
         {},
         {}},
        {"Vsync", {54}, nullptr, [] { EXPECT_EQ(emu.config.use_vsync, 1); }, {54}, {}},
        {"Vsync twice", {54, 54}, nullptr, [] { EXPECT_EQ(emu.config.use_vsync, 0); }, {}, {54}},
        {"Point filter", {57}, nullptr, [] { EXPECT_EQ(emu.config.video_filter, 1); }, {57}, {56}},
        {"Bilinear filter",
         {57, 56},
         nullptr,
         [] { EXPECT_EQ(emu.config.video_filter, 0); },
         {56},
         {57}},
        {"Interframe Blending",
         {60},
         nullptr,
         [] { EXPECT_EQ(emu.config.blend_frame, 1); },
         {60},
         {}},
        {"Disable sound", {66}, nullptr, [] { EXPECT_EQ(emu.config.disable_sound, 1); }, {66}, {}},
        {"Filter audio while its mark is cleared",
         {67},
         [] {
             audio_set_rate_ratio(32000.0, 44100.0);
             menu_check_item(67);
         },
         [] {
             // The impulses must match a resampler given the same ratio with
             // RESAMPLER_ROLLOFF_MENU, while item 67 ends unchecked.
             static resampler reference;
             resampler_construct(&reference);
             resampler_set_ratio(&reference, audio_resampler.ratio, RESAMPLER_ROLLOFF_MENU, 1.0);
             EXPECT_EQ(std::memcmp(reference.impulses, audio_resampler.impulses,
                                   sizeof reference.impulses),
                       0);
         },
         {},
         {67}},
        {"Joypad under Port 3",
         {90},
         nullptr,
         [] { EXPECT_EQ(port_records[2].status, 1); },
         {90},
         {89, 70, 80, 100}},
        {"Unconnected under Port 1",
         {69},
         nullptr,
         [] { EXPECT_EQ(port_records[0].status, 0); },
         {69},
         {70}},
        {"Mem PAK under Port 3 while a ROM runs",
         {93},
         [] { run_state = 2; },
         [] {
             EXPECT_EQ(port_records[2].pak, PAK_CONTROLLER);
             // With a ROM running, the chosen Mem PAK port's saved pak is loaded once, for port
             // index 2.
             EXPECT_EQ(loaded_paks, std::vector<int>{2}) << "the saved pak is read first";
         },
         {93},
         {92, 94, 95}},
        {"Mem PAK with no ROM",
         {93},
         nullptr,
         [] {
             EXPECT_EQ(port_records[2].pak, PAK_CONTROLLER);
             EXPECT_TRUE(loaded_paks.empty());
         },
         {93},
         {}},
        {"Mem PAK again while a ROM runs",
         {73},
         [] { run_state = 2; },
         [] { EXPECT_TRUE(loaded_paks.empty()) << "the pak in use is not reloaded"; },
         {73},
         {}},
        {"Rumble PAK under Port 4 while a ROM runs",
         {104},
         [] { run_state = 2; },
         [] {
             EXPECT_EQ(port_records[3].pak, PAK_RUMBLE);
             EXPECT_TRUE(loaded_paks.empty());
         },
         {104},
         {102, 103, 105}},
        {"Set PIF Path",
         {108},
         [] { chooser.answer = true, chooser.path = "/x/pif.bin"; },
         [&home] {
             EXPECT_STREQ(pif_rom_path, "/x/pif.bin");
             ASSERT_NE(emu.config.pif_path, nullptr);
             EXPECT_STREQ(emu.config.pif_path, "/x/pif.bin");
             ASSERT_EQ(chooser.starts.size(), 1u);
             // The chooser starts at the home folder; see the HOME fallback above.
             EXPECT_EQ(chooser.starts[0], home) << "~ is the home folder";
             EXPECT_EQ(chooser.titles[0], "Select PIF ROM");
         },
         {108},
         {}},
        {"Set PIF Path cancelled",
         {108},
         [] { std::strcpy(pif_rom_path, "/old/pif.bin"); },
         [] { EXPECT_STREQ(pif_rom_path, "/old/pif.bin"); },
         {108},
         {}},
        {"Set PIF Path too long",
         {108},
         [&too_long] {
             std::strcpy(pif_rom_path, "/old/pif.bin");
             chooser.answer = true, chooser.path = too_long;
         },
         [] {
             EXPECT_STREQ(pif_rom_path, "/old/pif.bin");
             // A path too long to store changes nothing and leaves the config's PIF path unset.
             EXPECT_EQ(emu.config.pif_path, nullptr);
         },
         {},
         {}},
        {"Show FPS", {109}, nullptr, [] { EXPECT_EQ(emu.config.show_fps, 1); }, {109}, {}},
        {"About",
         {111},
         [] { ::testing::internal::CaptureStderr(); },
         [] {
             const std::string text = ::testing::internal::GetCapturedStderr();
             EXPECT_NE(text.find("About: Ostrel64 0.4: Ostrel64 is a Nintendo 64 emulator."),
                       std::string::npos)
                 << text;
         },
         {},
         {}},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings, chooser log and pak log are reset before each case so cases do not depend on
        // their order.
        window_reset_settings();
        chooser = chooser_log{};
        loaded_paks.clear();
        if (c.setup) c.setup();
        for (intptr_t id : c.clicks) click(id);
        c.check();
        for (uint16_t id : c.checked) EXPECT_TRUE(item_checked(id)) << "item " << id;
        for (uint16_t id : c.unchecked) EXPECT_FALSE(item_checked(id)) << "item " << id;
    }
}

TEST_F(MenuOnWindow, ClicksFromAnotherDisplayAreIgnored) {
    window_reset_settings();
    ALLEGRO_EVENT event = menu_click(40);
    // data2 is not emu.display, so the click must leave paused at 0.
    event.user.data2 = 0;
    menu_handle_command(event);
    EXPECT_EQ(paused, 0);
}

TEST_F(MenuOnWindow, TheBarHoldsEveryItem) {
    const std::pair<uint16_t, const char*> captions[] = {
        {1, "&File"},
        {16, "Save State \t\t F5"},
        {29, "Load State \t\t F9"},
        {37, "Clear recent history"},
        {38, "E&xit"},
        {43, "Fast Forward \t Backspace"},
        {51, "6X"},
        {60, "Interframe Blending"},
        {67, "Filter audio"},
        {68, "Port 1"},
        {98, "Port 4"},
        {105, "Transfer PAK"},
        {107, "Configure Input"},
        {108, "Set PIF Path"},
        {111, "&About"},
    };
    for (const auto& caption : captions) EXPECT_EQ(item_caption(caption.first), caption.second);
    // Save slot item 14 is a checkbox; Fullscreen, item 53, is not.
    EXPECT_EQ(al_get_menu_item_flags(emu.menu, 14) & ALLEGRO_MENU_ITEM_CHECKBOX,
              ALLEGRO_MENU_ITEM_CHECKBOX);
    EXPECT_EQ(al_get_menu_item_flags(emu.menu, 53) & ALLEGRO_MENU_ITEM_CHECKBOX, 0);
}

// The picture the VI shows now, as 0xRRGGBB pixels.
std::vector<uint32_t> demo_picture() {
    // A 320 by 240 buffer with a row stride of 320 pixels.
    std::vector<uint32_t> pixels(320 * 240);
    EXPECT_EQ(fb_convert_vi(pixels.data(), 320, 320, 240), 32);
    return pixels;
}

void run_frames(int n) {
    // Each call runs one emulated frame straight away, with no event loop.
    for (int i = 0; i < n; ++i) emu_run_frame();
}

// Game > Pause, Game > Reset and File > Load State clicked on the running demo: a pause holds the
// machine and its picture, a reset starts the cartridge over, and a load brings back the picture
// and the time of the save.
TEST_F(MenuOnWindow, PauseResetAndLoadStateOnTheDemo) {
    REQUIRE_MIPS_IMAGES();
    TempDir folder;
    std::filesystem::create_directory(folder.file("States"));
    // Static because the settings_dir hook is a captureless lambda and cannot capture the folder.
    static std::string settings;
    settings = folder.path();
    const core_hooks saved_hooks = hooks;
    hooks.settings_dir = [] { return settings.c_str(); };
    // Any error the core reports fails the test.
    hooks.show_error = [](const char* heading, const char* text) {
        ADD_FAILURE() << heading << ": " << text;
    };
    std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", PIFBOOT);
    // A fixed seed, so that the runs of frames compared below can repeat.
    core_random_seed(1);
    menu_add_recent(DEMO);
    // Item 31 opens recent[0], the demo just added.
    click(31);
    ASSERT_EQ(run_state, 2) << "the demo did not start from the recent list";
    run_frames(10);
    const std::vector<uint32_t> tenth_frame = demo_picture();

    click(40);
    ASSERT_EQ(paused, 1);
    const uint64_t cycles_at_pause = rcp_registers.cycles_total;
    // Passes of the event loop while paused must leave the cycle count as it was.
    for (int i = 0; i < 3; ++i) emu_loop_pass();
    EXPECT_EQ(rcp_registers.cycles_total, cycles_at_pause) << "the machine ran while paused";
    EXPECT_TRUE(demo_picture() == tenth_frame);
    click(40);
    ASSERT_EQ(paused, 0);
    emu_loop_pass();
    EXPECT_GT(rcp_registers.cycles_total, cycles_at_pause) << "the machine did not run on";

    run_frames(20);
    ASSERT_FALSE(demo_picture() == tenth_frame) << "the demo's picture should move";
    // After Game > Reset, ten frames must give the same picture as the first ten frames of the
    // run.
    click(41);
    run_frames(10);
    EXPECT_TRUE(demo_picture() == tenth_frame) << "ten frames after a reset differ from the start";

    // Slot 3 under Save slot, then Save State.
    click(7);
    click(16);
    const std::vector<uint32_t> at_save = demo_picture();
    const uint64_t cycles_at_save = rcp_registers.cycles_total;
    run_frames(20);
    ASSERT_FALSE(demo_picture() == at_save);
    // Slot 3 under Load slot, then Load State; the cycle count and picture must return to those of
    // the save.
    click(20);
    click(29);
    EXPECT_EQ(rcp_registers.cycles_total, cycles_at_save);
    EXPECT_TRUE(demo_picture() == at_save) << "the load did not bring back the saved picture";

    // Closes the demo and puts run_state and the hooks back for the tests after this one.
    machine_close_rom();
    run_state = 1;
    hooks = saved_hooks;
}

// Real input through the X server: xdotool moves the pointer, clicks and types.
bool xdotool(const std::string& arguments) {
    // std::system returns 0 when xdotool exits with success.
    return std::system(("xdotool " + arguments).c_str()) == 0;
}

// Turns a point inside the window into screen coordinates for xdotool.
std::string at_window(int x, int y) {
    int left = 0, top = 0;
    al_get_window_position(emu.display, &left, &top);
    return std::to_string(left + x) + " " + std::to_string(top + y);
}

// Waits for the next event of a type, handing every event on the way to the event loop's handler.
bool handle_until(ALLEGRO_EVENT_TYPE type, double seconds) {
    ALLEGRO_EVENT event;
    // The time limit applies to each wait separately, so the call returns false only once a single
    // wait gets no event in that time.
    while (al_wait_for_event_timed(emu.event_queue, &event, static_cast<float>(seconds))) {
        emu_handle_event(event);
        if (event.type == type) return true;
    }
    return false;
}

void drain_events() {
    ALLEGRO_EVENT event;
    while (al_get_next_event(emu.event_queue, &event)) emu_handle_event(event);
}

TEST_F(MenuOnWindow, RealClickOnTheMenuBar) {
    if (!xdotool("version >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
    window_reset_settings();
    // Set again after window_reset_settings.
    menu_choose_file = fake_chooser;
    drain_events();
    // "Game" on the bar, then its "Fast Forward" item (positions of the stock GTK theme).
    ASSERT_TRUE(xdotool("mousemove " + at_window(66, 12) + " click 1"));
    // Half a second for the menu to open before the second click.
    usleep(500000);
    ASSERT_TRUE(xdotool("mousemove " + at_window(110, 112) + " click 1"));
    // The click event goes through emu_handle_event, which runs the command.
    ASSERT_TRUE(handle_until(ALLEGRO_EVENT_MENU_CLICK, 5.0)) << "no menu click arrived";
    EXPECT_EQ(fast_forward, 1);
    EXPECT_TRUE(item_checked(43));
}

TEST_F(MenuOnWindow, RealKeysDuringTheWizardAreDropped) {
    if (!xdotool("version >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
    window_reset_settings();
    ASSERT_TRUE(xdotool("mousemove " + at_window(200, 300)));
    drain_events();
    // The first prompt gets Backspace pressed and released; the others time out at once.
    static int reads;
    static time_t seconds;
    reads = 0;
    seconds = 0;
    // Backspace goes down at reading 1 and up at reading 4, each followed by a 200 ms pause for
    // the X server to deliver the key.
    input_clock = [] {
        if (reads == 1) xdotool("keydown BackSpace");
        if (reads == 4) xdotool("keyup BackSpace");
        if (reads == 1 || reads == 4) usleep(200000);
        ++reads;
        return seconds++;
    };
    // Item 87 is Port 2's Configure Input, so the wizard writes input_binding[1].
    menu_handle_command(menu_click(77 + 10));
    // A clock reading real time takes the place of the script.
    input_clock = [] { return std::time(nullptr); };
    EXPECT_EQ(input_binding[1][0].device, INPUT_DEVICE_KEYBOARD);
    EXPECT_EQ(input_binding[1][0].mapping, ALLEGRO_KEY_BACKSPACE) << "the wizard took the key";

    // The wait and drain let the queued Backspace events arrive and be dropped.
    usleep(200000);
    drain_events();
    EXPECT_EQ(fast_forward, 0) << "the key typed into the wizard is not a hot key afterwards";

    ASSERT_TRUE(xdotool("key BackSpace"));
    // A real key typed after the wizard reaches the handler and toggles fast_forward.
    ASSERT_TRUE(handle_until(ALLEGRO_EVENT_KEY_CHAR, 5.0));
    EXPECT_EQ(fast_forward, 1) << "a key typed afterwards is";
}

}  // namespace
