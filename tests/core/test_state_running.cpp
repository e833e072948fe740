// A state of a running cartridge: loading it brings back the picture it was saved with, and the
// program then goes on exactly as it did after the save. Needs the stand-in boot ROM and the demo
// cartridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu.h"
#include "fb_convert.h"
#include "hooks.h"
#include "mips_images.h"
#include "system.h"
#include "temp_dir.h"

namespace {

std::string settings_folder;
std::vector<std::string> errors;

class RunningStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_MIPS_IMAGES();
        hooks_reset_defaults();
        settings_folder = dir.path();
        std::filesystem::create_directory(dir.file("States"));
        hooks.settings_dir = [] { return settings_folder.c_str(); };
        errors.clear();
        hooks.show_error = [](const char* heading, const char* text) {
            errors.push_back(std::string(heading) + ": " + text);
        };
        core_random_seed(1);
        std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", PIFBOOT);
    }
    void TearDown() override {
        machine_close_rom();
        run_state = 1;
        pif_rom_path[0] = '\0';
        hooks_reset_defaults();
    }
    // The picture the VI shows now, as 0xRRGGBB pixels.
    static std::vector<uint32_t> picture() {
        std::vector<uint32_t> pixels(320 * 240);
        EXPECT_EQ(fb_convert_vi(pixels.data(), 320, 320, 240), 32);
        return pixels;
    }
    static void run_frames(int n) {
        for (int i = 0; i < n; ++i) machine_run_frame();
    }
    TempDir dir;
};

TEST_F(RunningStateTest, LoadRestoresThePictureAndTheRun) {
    machine_load_rom_and_start(DEMO);
    ASSERT_EQ(run_state, 2);
    run_frames(1);
    ASSERT_NE(cpu->pc, 0xBFC00000u) << "the boot ROM did not run";
    run_frames(10);
    std::vector<uint32_t> at_save = picture();
    const uint32_t width = vi_frame_width, height = vi_frame_height;
    uint64_t cycles_at_save = rcp_registers.cycles_total;
    state_save_slot(1);
    ASSERT_TRUE(errors.empty()) << errors[0];

    run_frames(20);
    std::vector<uint32_t> after_run = picture();
    uint64_t cycles_after_run = rcp_registers.cycles_total;
    ASSERT_FALSE(after_run == at_save) << "the demo's picture should move";

    // The output size is derived, not saved: a load brings it back from the VI registers.
    vi_frame_width = vi_frame_height = 0;
    state_load_slot(1);
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(rcp_registers.cycles_total, cycles_at_save);
    EXPECT_EQ(vi_frame_width, width);
    EXPECT_EQ(vi_frame_height, height);
    EXPECT_TRUE(picture() == at_save);

    run_frames(20);
    EXPECT_EQ(rcp_registers.cycles_total, cycles_after_run);
    EXPECT_TRUE(picture() == after_run);
}

}  // namespace
