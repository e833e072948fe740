// Program entry: the window, the configuration, a ROM named on the command line, then the event
// loop until the window closes.
#include <ctime>

#include "frontend.h"
#include "hooks.h"
#include "system.h"

int main(int argc, char** argv) {
    core_random_seed(static_cast<uint32_t>(std::time(nullptr)));
    emu_install_hooks();
    emu_install_signal_handlers();
    video_init();
    config_load();
    if (argc == 2 && run_state != 0) machine_load_rom_and_start(argv[1]);
    while (run_state != 0) emu_loop_pass();
    config_save();
    emu_shutdown();
    return 0;
}
