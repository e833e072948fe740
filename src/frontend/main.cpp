// Program entry: the window, the configuration, a ROM named on the command line, then the event
// loop until the window closes. Exits 1, leaving the configuration alone, when no window opens.
#include <cstdlib>
#include <ctime>

#include "frontend.h"
#include "hooks.h"
#include "system.h"

int main(int argc, char** argv) {
    core_random_seed(static_cast<uint32_t>(std::time(nullptr)));
    emu_install_hooks();
    emu_install_signal_handlers();
    if (!video_init()) {
        // Without a window nothing is loaded, so nothing is saved: the configuration stays as it
        // was, and the status tells a launcher or a script that the program could not start.
        emu_shutdown();
        return EXIT_FAILURE;
    }
    config_load();
    if (argc == 2 && run_state != 0) machine_load_rom_and_start(argv[1]);
    while (run_state != 0) emu_loop_pass();
    config_save();
    emu_shutdown();
    return EXIT_SUCCESS;
}
