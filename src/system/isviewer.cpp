// The debug console that homebrew test programs write to at the top of the cartridge space.
// Test tooling only: it is off unless a sink is set.
#include <cstring>

#include "system.h"

void (*isviewer_sink)(const char* text, size_t length) = nullptr;

namespace {
constexpr uint32_t ISVIEWER_BASE = 0x13FF0000;
constexpr uint32_t ISVIEWER_SIZE = 0x220;
constexpr uint32_t ISVIEWER_LENGTH = 0x14;
constexpr uint32_t ISVIEWER_TEXT = 0x20;
uint32_t buffer[ISVIEWER_SIZE / 4];  // console words
}  // namespace

bool isviewer_range(uint32_t paddr) {
    return isviewer_sink && paddr >= ISVIEWER_BASE && paddr < ISVIEWER_BASE + ISVIEWER_SIZE;
}

uint32_t isviewer_read32(uint32_t paddr) {
    return buffer[(paddr - ISVIEWER_BASE) >> 2];
}

void isviewer_write32(uint32_t paddr, uint32_t value, uint32_t mask) {
    uint32_t offset = (paddr - ISVIEWER_BASE) & ~3u;
    uint32_t& word = buffer[offset >> 2];
    word = (value & mask) | (word & ~mask);
    if (offset != ISVIEWER_LENGTH || !isviewer_sink) return;
    char text[ISVIEWER_SIZE - ISVIEWER_TEXT];
    uint32_t length = word < sizeof text ? word : sizeof text;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t at = ISVIEWER_TEXT + i;
        text[i] = static_cast<char>(buffer[at >> 2] >> (24 - 8 * (at & 3)));
    }
    isviewer_sink(text, length);
}
