// Placeholder cartridge loader until the real one lands.
#include "system.h"

uint32_t* rom_image = nullptr;
uint32_t rom_size = 0;
uint32_t refresh_rate = 60;
uint32_t save_type = 0;
char rom_base_name[1024] = "";

int64_t cart_load(const char*) { return -1; }
