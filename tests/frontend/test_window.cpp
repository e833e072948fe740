// The real window under an X server (skipped without one): what a shown frame puts on the
// screen, that frames not shown leave the last picture, the display settings and their marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "frontend.h"
#include "hooks.h"
#include "system.h"

namespace {

int window_core_shown = 1;
int window_core_step() {
    return window_core_shown;
}

uint32_t read_rgb(ALLEGRO_BITMAP* bitmap, int x, int y) {
    unsigned char r, g, b;
    al_unmap_rgb(al_get_pixel(bitmap, x, y), &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

bool item_checked(uint16_t id) {
    int flags = al_get_menu_item_flags(emu.menu, id);
    return flags >= 0 && (flags & ALLEGRO_MENU_ITEM_CHECKED);
}

class WindowTest : public ::testing::Test {
protected:
    // One window for the whole process: another suite may have opened it already, and the
    // ones after this one may still need it.
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY") || emu.display) return;
        setenv("OSTREL64_NO_DIALOGS", "1", 1);
        video_init();
    }
    void SetUp() override {
        if (!emu.display) GTEST_SKIP() << "no X server";
        // Tests that ran before in this process may have left blending or full screen on.
        emu.config.blend_frame = 0;
        video_set_blending(0);
        if (fullscreen) video_set_fullscreen(fullscreen = 0);
        emu_frame_core_step = window_core_step;
        saved_rdram = rdram;
        rdram = static_cast<uint32_t*>(std::calloc(1, RDRAM_SIZE));
        saved_registers = rcp_registers;
    }
    void TearDown() override {
        if (!emu.display) return;
        emu_frame_core_step = machine_run_frame;
        std::free(rdram);
        rdram = saved_rdram;
        rcp_registers = saved_registers;
    }
    // A 320 x 240 16-bit framebuffer: the left half `left`, the right half `right`.
    void framebuffer(uint16_t left, uint16_t right) {
        rcp_register_block& r = rcp_registers;
        r.VI_STATUS = 2;
        r.VI_ORIGIN = 0x100000;
        r.VI_WIDTH = 320;
        r.VI_H_VIDEO = (0x6C << 16) | (0x6C + 640);
        r.VI_V_VIDEO = (0x25 << 16) | (0x25 + 480);
        r.VI_X_SCALE = 0x200;
        r.VI_Y_SCALE = 0x400;
        auto* halves = reinterpret_cast<uint16_t*>(rdram) + 0x100000 / 2;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) halves[(y * 320 + x) ^ 1] = x < 160 ? left : right;
        vi_frame_width = 320;
        vi_frame_height = 240;
    }
    uint32_t* saved_rdram = nullptr;
    rcp_register_block saved_registers;
};

TEST_F(WindowTest, ClientAreaIsWholeAfterTheMenuBar) {
    video_set_window_scale(1);
    EXPECT_EQ(al_get_display_width(emu.display), 320);
    EXPECT_EQ(al_get_display_height(emu.display), 240);
    EXPECT_EQ(run_state, 1);
}

TEST_F(WindowTest, ShownFramesReachTheWindowAndOthersKeepThePicture) {
    video_set_window_scale(1);
    framebuffer(0xF801, 0x003F);  // red | blue
    window_core_shown = 1;
    emu_run_frame();
    ALLEGRO_BITMAP* screen = al_get_backbuffer(emu.display);
    EXPECT_EQ(read_rgb(screen, 60, 100), 0xFF0000u);
    EXPECT_EQ(read_rgb(screen, 260, 100), 0x0000FFu);
    // A frame that is not shown converts nothing: the last picture is drawn again.
    framebuffer(0x07C1, 0x07C1);
    window_core_shown = 0;
    emu_run_frame();
    EXPECT_EQ(read_rgb(screen, 60, 100), 0xFF0000u);
    EXPECT_EQ(read_rgb(screen, 260, 100), 0x0000FFu);
    window_core_shown = 1;
    emu_run_frame();
    EXPECT_EQ(read_rgb(screen, 60, 100), 0x00FF00u);
}

TEST_F(WindowTest, BlendingMixesHalfAndHalf) {
    video_set_window_scale(1);
    framebuffer(0x0001, 0x0001);
    window_core_shown = 1;
    emu_run_frame();
    emu.config.blend_frame = 1;
    video_set_blending(1);
    framebuffer(0xFFFF, 0xFFFF);
    emu_run_frame();
    uint32_t mixed = read_rgb(al_get_backbuffer(emu.display), 100, 100);
    EXPECT_NEAR(int(mixed >> 16), 128, 2);
    emu.config.blend_frame = 0;
    video_set_blending(0);
}

TEST_F(WindowTest, WindowScaleAndItsMark) {
    struct Case {
        int32_t k;
        int width, height;
        uint16_t checked;  // 0: none of 1X-6X
    } cases[] = {{3, 960, 720, 48}, {0, 960, 720, 48},  {-3, 960, 720, 48},
                 {1, 320, 240, 46}, {9, 2880, 2160, 0}, {6710887, 2880, 2160, 0},
                 {2, 640, 480, 47}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        video_set_window_scale(c.k);
        EXPECT_EQ(emu.config.window_width, c.width);
        EXPECT_EQ(emu.config.window_height, c.height);
        for (uint16_t id = 46; id <= 51; ++id) EXPECT_EQ(item_checked(id), id == c.checked) << id;
    }
    video_set_window_scale(1);
}

TEST_F(WindowTest, FilterRecreatesTheTexture) {
    struct Case {
        int32_t f;
        bool linear;
        bool bilinear_mark, point_mark;
    } cases[] = {{1, false, false, true},
                 {0, true, true, false},
                 {5, false, false, false},
                 {65536, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        video_set_filter(c.f);
        ASSERT_NE(emu.texture, nullptr);
        EXPECT_EQ((al_get_bitmap_flags(emu.texture) & ALLEGRO_MAG_LINEAR) != 0, c.linear);
        EXPECT_EQ(item_checked(56), c.bilinear_mark);
        EXPECT_EQ(item_checked(57), c.point_mark);
    }
    video_set_filter(0);
}

TEST_F(WindowTest, FastForwardMarkFollowsBackspace) {
    ALLEGRO_EVENT event = {};
    event.type = ALLEGRO_EVENT_KEY_CHAR;
    event.keyboard.keycode = ALLEGRO_KEY_BACKSPACE;
    // Stamped now, as a real key is: keys from before a dialog closed are dropped as stale.
    event.any.timestamp = al_get_time();
    fast_forward = 0;
    emu_handle_event(event);
    EXPECT_TRUE(item_checked(MENU_ITEM_FAST_FORWARD));
    emu_handle_event(event);
    EXPECT_FALSE(item_checked(MENU_ITEM_FAST_FORWARD));
    EXPECT_EQ(fast_forward, 0);
}

}  // namespace
