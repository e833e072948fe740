// The configuration file against the real window and menu bar: the file a first run writes, a
// round trip of every setting, and odd or malformed values.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>

#include "menu_window_fixture.h"

namespace {

using key_list = std::vector<std::pair<std::string, std::string>>;

// Every key of a complete file, in the order a first run writes them.
std::vector<std::string> first_run_keys(bool with_pif) {
    // The order built here is the order a first run writes: nine window and video keys, the PIF
    // path only when one is set, the window position, five recent slots, then each port's button
    // fields followed by its Status and Pak.
    std::vector<std::string> keys = {
        "emu.config.window_width", "emu.config.window_height", "emu.config.window_scale",
        "emu.config.use_dpi",      "emu.config.show_fps",      "emu.config.use_vsync",
        "emu.config.video_filter", "emu.config.blend_frame",   "emu.config.disable_sound"};
    // Only a set PIF path adds a key, so a full file has 312 keys without it and 313 with it.
    if (with_pif) keys.push_back("emu.config.pif_path");
    for (const char* key : {"emu.config.window_x", "emu.config.window_y", "recent0", "recent1",
                            "recent2", "recent3", "recent4"}) {
        keys.push_back(key);
    }
    // Each port adds 18 entries times 4 fields, or 72 keys, plus Status and Pak, giving 74; four
    // ports give 296, and the 16 keys before them bring the total to 312.
    for (int port = 0; port < 4; ++port) {
        for (int entry = 0; entry < 18; ++entry) {
            for (const char* field : {"Device", "Index", "Type", "Mapping"}) {
                keys.push_back("Port" + std::to_string(port) + "Button" + std::to_string(entry) +
                               field);
            }
        }
        keys.push_back("Port" + std::to_string(port) + "Status");
        keys.push_back("Port" + std::to_string(port) + "Pak");
    }
    return keys;
}

// When a key appears twice, the range constructor keeps the first occurrence and drops the later
// ones.
std::map<std::string, std::string> as_map(const key_list& keys) {
    return std::map<std::string, std::string>(keys.begin(), keys.end());
}

// A missing path gives false, because stat fails; an existing plain file also gives false.
bool is_directory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder member is built before SetUp runs, so XDG_CONFIG_HOME already points at an empty
// temporary folder when config_load is called. SetUp resets every setting and menu mark so that
// nothing from an earlier test in this process leaks into the next.
class ConfigOnWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_start()) GTEST_SKIP() << "needs the window (run under Xvfb)";
        window_reset_settings();
    }
    settings_folder folder;
};

TEST_F(ConfigOnWindow, FirstRunUsesDefaultsAndWritesEveryKey) {
    // No file exists yet, so this load takes the first-run path and creates the settings folder
    // and its subfolders.
    config_load();
    EXPECT_EQ(std::string(emu.settings_dir), folder.dir()) << "native separators";
    EXPECT_TRUE(is_directory(folder.dir() + "/States"));
    EXPECT_TRUE(is_directory(folder.dir() + "/Saves"));
    EXPECT_EQ(std::string(savetypes_path), folder.dir() + "/SaveTypes.txt");

    EXPECT_EQ(emu.config.window_width, 640);
    EXPECT_EQ(emu.config.window_height, 480);
    EXPECT_EQ(al_get_display_width(emu.display), 640);
    EXPECT_EQ(al_get_display_height(emu.display), 480);
    EXPECT_EQ(emu.config.window_scale, 2);
    EXPECT_EQ(emu.config.use_dpi, 1);
    EXPECT_EQ(emu.config.show_fps | emu.config.use_vsync | emu.config.video_filter |
                  emu.config.blend_frame | emu.config.disable_sound,
              0);
    EXPECT_EQ(pif_rom_path[0], '\0');
    // These are the menu marks expected when every setting holds its default value.
    const uint16_t checked[] = {47, 56, 70, 73, 79, 82, 89, 92, 99, 102};
    const uint16_t unchecked[] = {46, 48, 54, 57, 60, 66, 69, 72, 80, 83, 108, 109};
    for (uint16_t id : checked) EXPECT_TRUE(item_checked(id)) << "item " << id;
    for (uint16_t id : unchecked) EXPECT_FALSE(item_checked(id)) << "item " << id;
    // Items 31 to 35 carry the captions of the five recent slots, and each one shows "None" while
    // its slot is empty.
    for (uint16_t id = 31; id <= 35; ++id) EXPECT_EQ(item_caption(id), "None");
    EXPECT_EQ(port_records[0].status, 1);
    EXPECT_EQ(port_records[0].pak, PAK_CONTROLLER);
    EXPECT_EQ(port_records[1].status, 0);
    EXPECT_EQ(input_binding[0][13].mapping, ALLEGRO_KEY_A);

    // The first save writes every key from the defaults in memory, because the file did not exist
    // before the load.
    config_save();
    // config_save leaves settings_dir null, so each save in these tests follows a load of its own.
    EXPECT_EQ(emu.settings_dir, nullptr);
    const key_list keys = folder.read();
    std::vector<std::string> names;
    for (const auto& key : keys) names.push_back(key.first);
    EXPECT_EQ(names, first_run_keys(false));
    // 16 general keys plus 4 ports times 74 keys each gives 312.
    EXPECT_EQ(keys.size(), 312u);
    std::map<std::string, std::string> values = as_map(keys);
    const std::pair<const char*, const char*> expected[] = {
        {"emu.config.window_width", "640"},
        {"emu.config.window_height", "480"},
        {"emu.config.window_scale", "2"},
        {"emu.config.use_dpi", "1"},
        {"emu.config.show_fps", "0"},
        {"recent0", "None"},
        {"recent4", "None"},
        {"Port0Button13Mapping", "1"},
        {"Port0Button17Mapping", "84"},
        {"Port0Button13Device", "0"},
        {"Port0Status", "1"},
        {"Port0Pak", "1"},
        {"Port3Status", "0"},
        {"Port3Pak", "0"},
        {"Port3Button17Mapping", "0"},
    };
    // operator[] inserts an empty value for a key that is absent, so a missing key fails this
    // comparison instead of crashing.
    for (const auto& pair : expected) EXPECT_EQ(values[pair.first], pair.second) << pair.first;
}

TEST_F(ConfigOnWindow, EverySettingSurvivesARestart) {
    config_load();
    // At scale 3 the window width becomes 960, which the reload checks; scale 2 gave 640, so each
    // scale step adds 320.
    video_set_window_scale(3);
    emu.config.use_dpi = 0;
    emu.config.show_fps = 1;
    emu.config.use_vsync = 1;
    video_set_filter(1);
    emu.config.blend_frame = 1;
    emu.config.disable_sound = 1;
    ASSERT_TRUE(menu_set_pif_path("/roms/pif rom.bin"));
    const char* paths[5] = {"/a/one.z64", "/b/two.n64", "/c/three.v64", "/d/four.zip",
                            "/e/five.7z"};
    // The paths are added newest last, so after the loop paths[0] sits in recent[0] and paths[4]
    // in recent[4].
    for (int i = 4; i >= 0; --i) menu_add_recent(paths[i]);
    for (int port = 0; port < 4; ++port) {
        for (int entry = 0; entry < 18; ++entry) {
            // Every field depends on port and entry, so a swapped or dropped record shows up on
            // reload. The mapping can be negative: port 0 entry 0 gives -20, and port 3 entry 17
            // gives 3000 + 51 - 20 = 3031.
            input_binding[port][entry] = {port & 1, (entry + port) % 4, entry % 4,
                                          1000 * port + 3 * entry - 20};
        }
    }
    // Port 0 is disconnected but gets a pak, port 3 gets a pak while it stays disconnected, and
    // port 2 keeps its defaults.
    input_set_port_status(1, 1);
    input_set_port_pak(1, PAK_RUMBLE);
    input_set_port_status(0, 0);
    input_set_port_pak(0, PAK_TRANSFER);
    input_set_port_pak(3, PAK_CONTROLLER);
    config_save();

    // The reset clears memory and every menu mark, so whatever the load brings back can only have
    // come from the saved file.
    window_reset_settings();
    config_load();
    EXPECT_EQ(emu.config.window_scale, 3);
    EXPECT_EQ(emu.config.window_width, 960);
    EXPECT_EQ(emu.config.use_dpi, 0);
    EXPECT_EQ(emu.config.show_fps, 1);
    EXPECT_EQ(emu.config.use_vsync, 1);
    EXPECT_EQ(emu.config.video_filter, 1);
    EXPECT_EQ(emu.config.blend_frame, 1);
    EXPECT_EQ(emu.config.disable_sound, 1);
    EXPECT_STREQ(pif_rom_path, "/roms/pif rom.bin");
    ASSERT_NE(emu.config.pif_path, nullptr);
    EXPECT_STREQ(emu.config.pif_path, "/roms/pif rom.bin");
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(recent[i], paths[i]);
        EXPECT_EQ(item_caption(static_cast<uint16_t>(31 + i)), paths[i]);
    }
    for (int port = 0; port < 4; ++port) {
        for (int entry = 0; entry < 18; ++entry) {
            SCOPED_TRACE(::testing::Message() << "port " << port << " entry " << entry);
            const input_binding_record& b = input_binding[port][entry];
            EXPECT_EQ(b.device, port & 1);
            EXPECT_EQ(b.index, (entry + port) % 4);
            EXPECT_EQ(b.type, entry % 4);
            EXPECT_EQ(b.mapping, 1000 * port + 3 * entry - 20);
        }
    }
    // Port 2 was never changed, so it reloads with status 0 and PAK_NONE.
    const uint8_t status[4] = {0, 1, 0, 0};
    const uint8_t pak[4] = {PAK_TRANSFER, PAK_RUMBLE, PAK_NONE, PAK_CONTROLLER};
    for (int port = 0; port < 4; ++port) {
        EXPECT_EQ(port_records[port].status, status[port]) << port;
        EXPECT_EQ(port_records[port].pak, pak[port]) << port;
    }
    // After the reload, the menu marks must match the restored values rather than the defaults.
    const uint16_t checked[] = {48, 57, 54, 60, 66, 108, 109, 69, 75, 80, 84, 89, 92, 99, 103};
    const uint16_t unchecked[] = {47, 56, 70, 73, 79, 82, 90, 102};
    for (uint16_t id : checked) EXPECT_TRUE(item_checked(id)) << "item " << id;
    for (uint16_t id : unchecked) EXPECT_FALSE(item_checked(id)) << "item " << id;

    config_save();
    // The PIF path is now set, so one more key is written than on a first run: 312 plus 1 gives
    // 313.
    EXPECT_EQ(folder.read().size(), 313u) << "the PIF ROM path is written too";
}

TEST_F(ConfigOnWindow, OddAndMalformedValues) {
    // Both strings are longer than their slots: 2000 characters for a recent path, and 5001 for
    // the PIF path.
    const std::string long_recent(2000, 'r');
    const std::string long_pif = "/" + std::string(5000, 'p');
    struct odd_case {
        const char* name;
        std::string file;
        std::function<void()> check;
    };
    const odd_case cases[] = {
        {"scale 0 keeps the stored size",
         "emu.config.window_width=400\nemu.config.window_height=300\nemu.config.window_scale=0\n",
         [] {
             // A scale of 0 keeps the stored 400 by 300 size, applies it to the display, and
             // leaves every size item unmarked.
             EXPECT_EQ(emu.config.window_scale, 0);
             EXPECT_EQ(emu.config.window_width, 400);
             EXPECT_EQ(al_get_display_width(emu.display), 400);
             EXPECT_EQ(al_get_display_height(emu.display), 300);
             for (uint16_t id = 46; id <= 51; ++id) EXPECT_FALSE(item_checked(id)) << id;
         }},
        {"scale 9 falls back to the default", "emu.config.window_scale=9\n",
         [] {
             // Scale 9 is out of range, so the default scale 2 and its 640 width apply.
             EXPECT_EQ(emu.config.window_scale, 2);
             EXPECT_EQ(emu.config.window_width, 640);
             EXPECT_TRUE(item_checked(47));
             EXPECT_FALSE(item_checked(54)) << "Vsync is not a window size";
         }},
        {"filter 4 falls back to bilinear", "emu.config.video_filter=4\n",
         [] {
             EXPECT_EQ(emu.config.video_filter, 0);
             EXPECT_TRUE(item_checked(56));
             EXPECT_FALSE(item_checked(57));
             EXPECT_FALSE(item_checked(60)) << "Interframe Blending is not a filter";
         }},
        // Their item numbers cut to 16 bits would be 46 ("1X") and 56 ("Bilinear").
        {"scale and filter far out of range fall back",
         "emu.config.window_scale=65537\nemu.config.video_filter=65536\n",
         [] {
             EXPECT_EQ(emu.config.window_scale, 2);
             EXPECT_EQ(emu.config.window_width, 640);
             EXPECT_EQ(emu.config.window_height, 480);
             for (uint16_t id = 46; id <= 51; ++id) EXPECT_EQ(item_checked(id), id == 47) << id;
             EXPECT_EQ(emu.config.video_filter, 0);
             EXPECT_TRUE(item_checked(56));
             EXPECT_FALSE(item_checked(57));
             // The texture's magnification flag confirms that the fallback filter was actually
             // applied to the texture, not only recorded in the configuration.
             EXPECT_NE(al_get_bitmap_flags(emu.texture) & ALLEGRO_MAG_LINEAR, 0);
         }},
        {"show_fps abc reads as 0", "emu.config.show_fps=abc\nemu.config.use_vsync=12x\n",
         [] {
             // A value with no leading digits reads as 0.
             EXPECT_EQ(emu.config.show_fps, 0);
             EXPECT_FALSE(item_checked(109));
             // Only the leading digits count, so "12x" gives 12; any nonzero value marks the item.
             EXPECT_EQ(emu.config.use_vsync, 12) << "leading digits";
             EXPECT_TRUE(item_checked(54));
         }},
        {"overflowing number is clamped", "emu.config.use_dpi=99999999999999999999\n",
         [] { EXPECT_EQ(emu.config.use_dpi, 2147483647); }},
        {"port 1 connected", "Port1Status=1\n",
         [] {
             // Setting status 1 on port 1 moves that port's mark from one item of its pair to the
             // other.
             EXPECT_EQ(port_records[1].status, 1);
             EXPECT_TRUE(item_checked(80));
             EXPECT_FALSE(item_checked(79));
         }},
        {"mapping without device keeps the keyboard", "Port0Button4Mapping=17\n",
         [] {
             // A mapping given without a device keeps the keyboard device, and the neighbouring
             // entries keep their defaults.
             EXPECT_EQ(input_binding[0][4].device, INPUT_DEVICE_KEYBOARD);
             EXPECT_EQ(input_binding[0][4].mapping, 17);
             EXPECT_EQ(input_binding[0][5].mapping, ALLEGRO_KEY_W);
         }},
        {"status and pak outside their groups mark nothing",
         "Port0Status=3\nPort0Pak=7\nPort2Pak=-1\nPort3Status=258\n",
         [] {
             // Status and pak are stored as bytes: -1 becomes 255, and 258 becomes 2 (258 - 256).
             EXPECT_EQ(port_records[0].status, 3) << "stored as read";
             EXPECT_EQ(port_records[0].pak, 7);
             EXPECT_EQ(port_records[2].pak, 255);
             EXPECT_EQ(port_records[3].status, 2) << "low 8 bits";
             for (uint16_t id : {69, 70, 72, 73, 74, 75, 92, 93, 94, 95, 99, 100}) {
                 EXPECT_FALSE(item_checked(id)) << "item " << id;
             }
             EXPECT_TRUE(item_checked(82)) << "port 1 keeps its own mark";
         }},
        {"recent path too long for its slot",
         "recent0=" + long_recent + "\nrecent1=/roms/kept.z64\n",
         [] {
             // A recent path too long for its slot leaves the slot at "None", and reading still
             // continues with the next key.
             EXPECT_STREQ(recent[0], "None");
             EXPECT_EQ(item_caption(31), "None");
             EXPECT_STREQ(recent[1], "/roms/kept.z64");
         }},
        {"PIF path too long", "emu.config.pif_path=" + long_pif + "\n",
         [] {
             // A PIF path that is too long is dropped completely, leaving no stored path and no
             // mark.
             EXPECT_EQ(pif_rom_path[0], '\0');
             EXPECT_EQ(emu.config.pif_path, nullptr);
             EXPECT_FALSE(item_checked(108));
         }},
    };
    // Each case starts from the defaults and writes a fresh file. It saves after its check so that
    // settings_dir is released before the next load.
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.name);
        window_reset_settings();
        // The section header is needed for a well-formed file, and folder.read() skips it.
        folder.write("[Configuration]\n" + c.file);
        config_load();
        c.check();
        config_save();
    }
}

TEST_F(ConfigOnWindow, LoadedFileKeepsItsOrderAndUnknownKeys) {
    // The file holds three known keys and one unknown key, in an order that differs from the
    // first-run order.
    folder.write(
        "[Configuration]\nrecent0=/x/game.z64\nsomething.else=kept\nemu.config.show_fps=1\n");
    config_load();
    config_save();
    // The keys already in the file keep their positions, including the unknown one.
    const key_list keys = folder.read();
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys[0].first, "recent0");
    EXPECT_EQ(keys[1], std::make_pair(std::string("something.else"), std::string("kept")));
    EXPECT_EQ(keys[2].first, "emu.config.show_fps");
    // window_width is the first first-run key missing from the loaded file, so the appended keys
    // start with it.
    EXPECT_EQ(keys[3].first, "emu.config.window_width") << "new keys are appended";
    // 312 standard keys plus the unknown key that was kept give 313.
    EXPECT_EQ(keys.size(), 313u);
}

}  // namespace
