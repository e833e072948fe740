// Bounded halfword copies between the word memories, shared by the PI and the FlashRAM.
#include "console_memory.h"

#include "system.h"

void memory_copy_halves(const word_memory& dst, uint64_t dst_offset, const word_memory& src,
                        uint64_t src_offset, uint64_t count) {
    if (!dst.words) return;
    for (uint64_t k = 0; k < count;) {
        uint64_t d = dst_offset + 2 * k;
        uint64_t s = src_offset + 2 * k;
        if (d + 2 > dst.size) return;
        // Whole words when both sides are word aligned and inside their memories.
        if (((d | s) & 3) == 0 && count - k >= 2 && d + 4 <= dst.size && src.words &&
            s + 4 <= src.size) {
            dst.words[d >> 2] = src.words[s >> 2];
            k += 2;
            continue;
        }
        memory_write_half(dst, d, memory_read_half(src, s));
        ++k;
    }
}

word_memory memory_rdram() {
    return {rdram, rdram ? RDRAM_SIZE : 0};
}

word_memory memory_rom() {
    return {rom_image, rom_image ? (rom_size & ~3ull) : 0};
}

word_memory memory_sram() {
    return {sram, SRAM_SIZE};
}

word_memory memory_flashram() {
    return {flashram, FLASHRAM_SIZE};
}
