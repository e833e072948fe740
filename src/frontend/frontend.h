// The front end's shared record and entry points: window and presentation, the sound ring, the
// frame driver and event loop, and the seams to input, configuration and menus.
#pragma once

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_native_dialog.h>

#include <cstddef>
#include <cstdint>

struct emu_config_record {
    int32_t window_width;  // the window's client size in pixels
    int32_t window_height;
    int32_t window_x;
    int32_t window_y;
    int32_t window_scale;
    int32_t use_dpi;
    int32_t show_fps;
    int32_t use_vsync;
    int32_t video_filter;  // 0 bilinear magnification, otherwise point
    int32_t blend_frame;   // draw each frame half over the previous one
    int32_t disable_sound;
    char* pif_path;  // heap copy, null when not set
};

struct emu_record {
    ALLEGRO_DISPLAY* display;
    ALLEGRO_BITMAP* texture;  // 1024 x 1024 XRGB 8888
    ALLEGRO_EVENT_QUEUE* event_queue;
    ALLEGRO_MENU* menu;
    ALLEGRO_FONT* font;
    emu_config_record config;
    char* settings_dir;  // heap copies made by the configuration load
    char* states_dir;
    char* saves_dir;
};

extern emu_record emu;

// Frame driver and event loop state.
extern int32_t paused;
extern int32_t fullscreen;
extern int32_t fast_forward;
extern int32_t save_slot;
extern int32_t load_slot;
extern uint64_t frame_counter;
extern uint8_t ignore_first_resize;
extern uint32_t audio_last_slot;
extern uint32_t audio_play_slot;
extern char fps_text[64];
extern int64_t fps_next_frame;
extern int64_t fps_last_clock;
extern uint32_t fps_last_frames;

// Menu items the front end marks.
constexpr uint16_t MENU_ITEM_FAST_FORWARD = 43;

// Frame driver.
void emu_run_frame();
void emu_running_pass();
void emu_update_fps();
void emu_toggle_pause();
void emu_toggle_fast_forward();
// Handles one event; false ends this pass's draining.
bool emu_handle_event(const ALLEGRO_EVENT& event);
// One pass of the event loop: drain events, then a running pass or a 0.1 s rest.
void emu_loop_pass();
// SIGINT and SIGTERM close the program like the window's close button: the next loop pass closes
// the ROM and ends the loop, and the exit then saves the configuration and returns 0.
void emu_install_signal_handlers();
void emu_shutdown();
// Installs the front end's hooks into the core (errors, sound, resampler, settings folder).
void emu_install_hooks();

// Seams the tests replace: the core's half of a frame (returns 1 when the frame is shown), and
// the millisecond clock measured from program start.
extern int (*emu_frame_core_step)();
extern int64_t (*emu_clock_ms)();
int64_t emu_steady_clock_ms();
// Frames of silence from the play cursor after which the pacing gives up waiting (device lost).
constexpr uint32_t PACING_STALL_SEGMENTS = 4;

// Video presentation.
// Starts Allegro and opens the window with its texture, menu bar and font; false when the window
// or its texture cannot be made (said on the way), and `run_state` is then 0.
bool video_init();
void video_clear_screen();
// The largest window scale with a menu item ("6X"); a configuration file's larger one falls back
// to the default 2.
constexpr int32_t VIDEO_SCALE_MAX = 6;
void video_set_window_scale(int32_t k);
void video_set_fullscreen(int32_t on);
void video_set_filter(int32_t f);
void video_set_blending(int32_t on);
void video_draw_message(const char* text);
// Locks the region the conversion writes and converts the framebuffer into it; false when there
// is nothing to convert or the texture cannot be locked.
bool video_convert_frame();
// Draws the texture over the window, the FPS text when on, and flips a shown frame.
void video_present_frame(int shown);

// Sound output ring.
extern uint32_t audio_ring_bytes;
extern double audio_samples_per_frame;
extern uint32_t audio_write_pos;
void audio_open(int rate, int frames_per_second);
void audio_set_rate(int rate, int frames_per_second);
void audio_create_device(int rate, int frames_per_second);
void audio_push(const int16_t* samples, int frames);
void audio_close();
void audio_release_buffer();
bool audio_ring_is_open();
// The ring's play cursor in bytes; false when there is no ring or it cannot be read.
bool audio_play_cursor(uint32_t* play);

// The ring the sound output plays through: a looping buffer of 44,100 Hz 16-bit stereo that
// starts silent and plays from its start. Tests install a fake.
struct snd_ring_ops {
    const char* (*open)(uint32_t ring_bytes);  // null on success, else the message to show
    void (*close)();
    bool (*get_position)(uint32_t* play, uint32_t* write);
    bool (*lock)(uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1, void** region2,
                 uint32_t* length2);
    void (*unlock)();
};
extern snd_ring_ops snd_ring;
extern const snd_ring_ops SND_RING_SDL;

// Message boxes. With OSTREL64_NO_DIALOGS set in the environment they print to stderr instead.
int ui_message_box(ALLEGRO_DISPLAY* owner, const char* title, const char* heading, const char* text,
                   const char* buttons, int flags);
void ui_error_box(const char* text);

// Menus, input and configuration (their full versions come with the menus and input work).
ALLEGRO_MENU* menu_build();
void menu_handle_command(const ALLEGRO_EVENT& event);
void menu_check_radio(uint16_t item, uint16_t first, uint16_t end);
void menu_check_item(uint16_t item);
void menu_set_item_checked(uint16_t item, bool checked);
void input_init();
void input_poll();
void input_shutdown();
void config_load();
void config_save();

// The core's save states.
void state_save_slot(int32_t slot);
void state_load_slot(int32_t slot);
