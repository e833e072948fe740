// Program entry. The full front end (window, menus, sound) replaces this minimal stand-in.
#include <cstdio>

#include "hooks.h"
#include "system.h"

int main(int argc, char** argv) {
    if (argc == 2) machine_load_rom_and_start(argv[1]);
    std::printf("Ostrel64: front end not built yet\n");
    machine_close_rom();
    return 0;
}
