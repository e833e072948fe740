// Console-order byte access to the host-order word memories, for the interface tests.
#pragma once

#include <cstdint>

inline uint8_t console_byte(const uint32_t* words, uint32_t offset) {
    return uint8_t(words[offset >> 2] >> (24 - 8 * (offset & 3)));
}

inline void set_console_byte(uint32_t* words, uint32_t offset, uint8_t value) {
    uint32_t shift = 24 - 8 * (offset & 3);
    uint32_t& word = words[offset >> 2];
    word = (word & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

// A recognisable byte for each offset of a source memory.
inline uint8_t pattern_byte(uint32_t offset) {
    return uint8_t(offset * 7 + 1 + (offset >> 8));
}
