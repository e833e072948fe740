// The core's one pseudo-random source (a 32-bit LCG), so runs can be repeated exactly.
#include "system.h"

namespace {
uint32_t random_state = 1;
}

void core_random_seed(uint32_t seed) { random_state = seed; }

// Values 0..32767, like the C library's rand.
uint32_t core_random() {
    random_state = random_state * 1103515245u + 12345u;
    return (random_state >> 16) & 0x7FFF;
}
