// Console-order access to memories held as 32-bit host-order words (RDRAM, the ROM image, SRAM,
// FlashRAM). The console's byte b is host byte b ^ 3 and its halfword at byte a is host halfword
// a ^ 2; here that is spelled as "the high half of the word for a & 2 == 0".
// Every access is bounded by the view's size: reads outside give 0, writes outside are dropped.
#pragma once

#include <cstdint>

struct word_memory {
    uint32_t* words;  // null: nothing there
    uint64_t size;    // bytes, whole words only
};

inline uint16_t memory_read_half(const word_memory& m, uint64_t byte_offset) {
    if (!m.words || byte_offset + 2 > m.size) return 0;
    uint32_t word = m.words[byte_offset >> 2];
    return static_cast<uint16_t>((byte_offset & 2) ? word : word >> 16);
}

inline void memory_write_half(const word_memory& m, uint64_t byte_offset, uint16_t value) {
    if (!m.words || byte_offset + 2 > m.size) return;
    uint32_t& word = m.words[byte_offset >> 2];
    if (byte_offset & 2)
        word = (word & 0xFFFF0000u) | value;
    else
        word = (word & 0x0000FFFFu) | (uint32_t(value) << 16);
}

inline uint8_t memory_read_byte(const word_memory& m, uint64_t byte_offset) {
    if (!m.words || byte_offset >= m.size) return 0;
    return static_cast<uint8_t>(m.words[byte_offset >> 2] >> (24 - 8 * (byte_offset & 3)));
}

inline void memory_write_byte(const word_memory& m, uint64_t byte_offset, uint8_t value) {
    if (!m.words || byte_offset >= m.size) return;
    const uint32_t shift = 24 - 8 * (byte_offset & 3);
    uint32_t& word = m.words[byte_offset >> 2];
    word = (word & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

// Copies `count` console halfwords from src (starting at byte src_offset) to dst (starting at
// byte dst_offset). Both offsets are even. Source halfwords outside the source read as 0; the copy
// stops where the destination ends, so nothing outside either memory is touched.
void memory_copy_halves(const word_memory& dst, uint64_t dst_offset, const word_memory& src,
                        uint64_t src_offset, uint64_t count);

word_memory memory_rdram();
word_memory memory_rom();
word_memory memory_sram();
word_memory memory_flashram();

// FlashRAM modes (`flash_mode`), shared by the command machine and the PI.
enum flash_mode_id {
    FLASH_NONE = 0,
    FLASH_ERASE = 1,
    FLASH_WRITE = 2,
    FLASH_READ = 3,
    FLASH_STATUS = 4,
};
