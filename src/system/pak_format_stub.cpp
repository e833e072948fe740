// Placeholder until the joybus lands with the real Controller Pak formatter.
#include <cstring>

#include "system.h"

void pak_format(int port) {
    if (port >= 0 && port < 4) std::memset(controller_pak[port], 0, CONTROLLER_PAK_SIZE);
}
