// The window and what is drawn in it: start-up of Allegro, the display with its menu bar, the
// texture each shown frame is converted into, and the user's display settings.
#include <cstdio>
#include <cstdlib>

#include "frontend.h"
#include "hooks.h"
#include "system.h"
#include "video_convert.h"

namespace {

constexpr int TEXTURE_SIZE = 1024;
// Tries at opening the window, and the wait between two: five seconds for the X server to come.
constexpr int WINDOW_TRIES = 11;
constexpr double WINDOW_RETRY_SECONDS = 0.5;
constexpr uint16_t MENU_ITEM_SCALE_1X = 46;
constexpr uint16_t MENU_ITEM_SCALE_END = 52;
constexpr uint16_t MENU_ITEM_BILINEAR = 56;
constexpr uint16_t MENU_ITEM_FILTER_END = 58;

// The stored window size from before full screen, for leaving it with no usable scale.
int32_t windowed_width = 320;
int32_t windowed_height = 240;
bool texture_failure_reported = false;

void create_texture(int32_t filter) {
    al_set_new_bitmap_flags(filter == 0 ? ALLEGRO_VIDEO_BITMAP | ALLEGRO_MAG_LINEAR
                                        : ALLEGRO_VIDEO_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_XRGB_8888);
    emu.texture = al_create_bitmap(TEXTURE_SIZE, TEXTURE_SIZE);
    if (!emu.texture && !texture_failure_reported) {
        std::printf("Unable to create emu.texture\n");
        texture_failure_reported = true;
    }
}

// Allegro and the addons the window needs. False when it could not reach the X server, which
// leaves Allegro without displays, or GTK, which the menu bar's top-level window needs, could not.
bool start_allegro() {
    al_set_app_name("Ostrel64");
    al_install_system(0x05020601, atexit);
    const bool reached = al_get_num_video_adapters() > 0;
    const bool gtk = al_init_native_dialog_addon();
    al_init_font_addon();
    return reached && gtk;
}

void stop_allegro() {
    al_shutdown_font_addon();
    al_shutdown_native_dialog_addon();
    al_uninstall_system();
}

ALLEGRO_DISPLAY* create_display() {
    // Native menus on Linux need the GTK top-level window.
    al_set_new_display_option(ALLEGRO_VSYNC, 2, ALLEGRO_REQUIRE);
    al_set_new_display_option(ALLEGRO_SINGLE_BUFFER, 1, ALLEGRO_REQUIRE);
    al_set_new_display_flags(ALLEGRO_RESIZABLE | ALLEGRO_GTK_TOPLEVEL);
    al_set_new_window_title("Ostrel64");
    ALLEGRO_DISPLAY* display = al_create_display(320, 240);
    if (display) return display;
    // Some drivers have no single-buffered visual.
    al_set_new_display_option(ALLEGRO_SINGLE_BUFFER, 1, ALLEGRO_SUGGEST);
    return al_create_display(320, 240);
}

// Allegro and GTK each connect to the X server once, when they start, and that can fail for a
// moment: a server still starting, or a busy one (under Xvfb on two loaded cores Allegro's
// connection failed now and then while the server served other clients, and GTK's went through a
// second later). Without a connection they are started again before the next try; once
// connected they are kept, as GTK's thread, once it has run, hangs when started again. With
// DISPLAY unset there is nothing to wait for.
ALLEGRO_DISPLAY* open_window() {
    const char* name = std::getenv("DISPLAY");
    const bool may_wait = name && name[0];
    bool connected = start_allegro();
    for (int attempt = 1;; ++attempt) {
        ALLEGRO_DISPLAY* display = create_display();
        if (display || !may_wait || attempt == WINDOW_TRIES) return display;
        al_rest(WINDOW_RETRY_SECONDS);
        if (!connected) {
            stop_allegro();
            connected = start_allegro();
        }
    }
}

// Start-up failures are said on stderr, where a launcher or a script looks, with the X display
// the window was meant for.
void report_start_failure(const char* what) {
    const char* name = std::getenv("DISPLAY");
    if (name && name[0]) {
        std::fprintf(stderr, "Unable to create %s on X display \"%s\"\n", what, name);
    } else {
        std::fprintf(stderr, "Unable to create %s as DISPLAY is not set: there is no X display\n",
                     what);
    }
}

}  // namespace

void video_clear_screen() {
    if (!emu.display) return;
    al_set_target_backbuffer(emu.display);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    al_flip_display();
}

bool video_init() {
    emu.config.window_scale = 2;
    emu.config.window_width = 320;
    emu.config.window_height = 240;
    emu.display = open_window();
    if (!emu.display) {
        report_start_failure("emu.display, the window,");
        run_state = 0;
        return false;
    }
    al_set_window_title(emu.display, "Ostrel64");

    emu.event_queue = al_create_event_queue();
    al_install_keyboard();
    al_register_event_source(emu.event_queue, al_get_keyboard_event_source());
    al_register_event_source(emu.event_queue, al_get_display_event_source(emu.display));
    al_register_event_source(emu.event_queue, al_get_default_menu_event_source());

    create_texture(0);
    emu.config.video_filter = 0;
    if (!emu.texture) {
        report_start_failure("emu.texture, the window's 1024 x 1024 picture,");
        run_state = 0;
    }

    emu.menu = menu_build();
    al_set_display_menu(emu.display, emu.menu);
    // GTK takes the menu bar's height from the client area; give the client its 320 x 240 back.
    // The resize event the attach queued is still the one the event loop ignores.
    al_acknowledge_resize(emu.display);
    al_resize_display(emu.display, 320, 240);

    if (emu.texture) run_state = 1;
    video_clear_screen();
    emu.font = al_create_builtin_font();
    input_init();
    return emu.texture != nullptr;
}

void video_set_window_scale(int32_t k) {
    // A scale whose window size does not fit the size fields is ignored like 0 or less.
    if (k <= 0 || k > INT32_MAX / 320) return;
    emu.config.window_width = 320 * k;
    emu.config.window_height = 240 * k;
    emu.config.window_scale = k;
    if (emu.display) al_resize_display(emu.display, 320 * k, 240 * k);
    video_clear_screen();
    // Only 1X-6X have an item; any other scale clears the group's marks.
    uint16_t item = k <= VIDEO_SCALE_MAX ? static_cast<uint16_t>(45 + k) : 0;
    menu_check_radio(item, MENU_ITEM_SCALE_1X, MENU_ITEM_SCALE_END);
}

void video_set_fullscreen(int32_t on) {
    if (on) {
        windowed_width = emu.config.window_width;
        windowed_height = emu.config.window_height;
        ALLEGRO_MONITOR_INFO monitor = {};
        if (emu.display) al_remove_display_menu(emu.display);
        if (emu.display && al_get_monitor_info(0, &monitor)) {
            emu.config.window_width = monitor.x2 - monitor.x1;
            emu.config.window_height = monitor.y2 - monitor.y1;
        }
    } else {
        if (emu.display && emu.menu) al_set_display_menu(emu.display, emu.menu);
        if (emu.config.window_scale > 0) {
            emu.config.window_width = 320 * emu.config.window_scale;
            emu.config.window_height = 240 * emu.config.window_scale;
        } else {
            emu.config.window_width = windowed_width;
            emu.config.window_height = windowed_height;
        }
    }
    if (emu.display) al_set_display_flag(emu.display, ALLEGRO_FULLSCREEN_WINDOW, on != 0);
    video_clear_screen();
}

void video_set_filter(int32_t f) {
    // Only 0 and 1 have an item; any other value clears the group's marks.
    uint16_t item = f == 0 || f == 1 ? static_cast<uint16_t>(MENU_ITEM_BILINEAR + f) : 0;
    menu_check_radio(item, MENU_ITEM_BILINEAR, MENU_ITEM_FILTER_END);
    emu.config.video_filter = f;
    if (!emu.display) return;
    if (emu.texture) al_destroy_bitmap(emu.texture);
    emu.texture = nullptr;
    create_texture(f);
}

void video_set_blending(int32_t on) {
    if (!on) {
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ZERO);
        return;
    }
    if (emu.display) al_set_target_backbuffer(emu.display);
    al_set_blender(ALLEGRO_ADD, ALLEGRO_CONST_COLOR, ALLEGRO_CONST_COLOR);
    al_set_blend_color(al_map_rgba_f(0.5f, 0.5f, 0.5f, 0.5f));
}

void video_draw_message(const char* text) {
    if (!emu.font) return;
    int w = al_get_text_width(emu.font, text);
    al_draw_text(emu.font, al_map_rgb(255, 255, 255),
                 static_cast<float>(emu.config.window_width - w - 8),
                 static_cast<float>(emu.config.window_height - 16), 0, text);
}

bool video_convert_frame() {
    if (!emu.texture) return false;
    video_convert_size size = video_framebuffer_size();
    if (size.width <= 0 || size.lines <= 0) return true;
    ALLEGRO_LOCKED_REGION* region =
        al_lock_bitmap_region(emu.texture, 0, 0, size.width, size.lines,
                              ALLEGRO_PIXEL_FORMAT_XRGB_8888, ALLEGRO_LOCK_WRITEONLY);
    if (!region) return false;
    texture_pixels = static_cast<uint8_t*>(region->data);
    texture_pitch = region->pitch;
    video_blit_framebuffer();
    al_unlock_bitmap(emu.texture);
    texture_pixels = nullptr;
    return true;
}

void video_present_frame(int shown) {
    if (!emu.display) return;
    al_set_target_backbuffer(emu.display);
    if (!emu.config.blend_frame) al_clear_to_color(al_map_rgb(0, 0, 0));
    if (emu.texture) {
        al_draw_scaled_bitmap(emu.texture, 0.0f, 0.0f, static_cast<float>(vi_frame_width),
                              static_cast<float>(vi_frame_height), 0.0f, 0.0f,
                              static_cast<float>(emu.config.window_width),
                              static_cast<float>(emu.config.window_height), 0);
    }
    if (emu.config.show_fps) {
        emu_update_fps();
        video_draw_message(fps_text);
    }
    if (!shown) return;
    if (emu.config.use_vsync) al_wait_for_vsync();
    al_flip_display();
}
