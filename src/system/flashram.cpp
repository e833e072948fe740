// The cartridge's FlashRAM: 1024 pages of 128 bytes driven by commands the CPU stores into
// domain 2. The command is the top byte of the stored word, its argument the low 16 bits.
#include <cstring>

#include "console_memory.h"
#include "system.h"

uint32_t flashram[FLASHRAM_SIZE / 4];

namespace {

constexpr uint32_t FLASH_PAGE_BYTES = 128;

// Status and identifier words: the high half is the status, the low half the chip's maker and
// type (0x00C2 is Macronix).
constexpr uint64_t STATUS_ERASE = 0x1111800800C20000ull;
constexpr uint64_t STATUS_PROGRAM = 0x1111800400C20000ull;
constexpr uint64_t STATUS_IDENTIFY = 0x1111800100C20000ull;
constexpr uint64_t STATUS_READ = 0x11118004F0000000ull;

// Pages past the chip (page numbers 1024 and up) are not there: erasing or programming them
// does nothing.
bool page_inside(uint64_t offset) {
    return offset + FLASH_PAGE_BYTES <= FLASHRAM_SIZE;
}

void execute() {
    rcp_register_block& r = rcp_registers;
    if (!page_inside(r.flash_offset)) return;
    if (r.flash_mode == FLASH_ERASE) {
        std::memset(reinterpret_cast<uint8_t*>(flashram) + r.flash_offset, 0xFF, FLASH_PAGE_BYTES);
    } else if (r.flash_mode == FLASH_WRITE) {
        memory_copy_halves(memory_flashram(), r.flash_offset, memory_rdram(),
                           r.flash_write_source & ~1ull, FLASH_PAGE_BYTES / 2);
    }
}

}  // namespace

void flash_command(uint32_t address, uint32_t value) {
    if (address == 0x08000000) return;
    rcp_register_block& r = rcp_registers;
    uint64_t page_offset = uint64_t(value & 0xFFFF) * FLASH_PAGE_BYTES;
    switch (value >> 24) {
        case 0x4B:
            r.flash_offset = page_offset;
            break;
        case 0x78:
            r.flash_mode = FLASH_ERASE;
            r.flash_status = STATUS_ERASE;
            break;
        case 0xA5:
            r.flash_offset = page_offset;
            r.flash_status = STATUS_PROGRAM;
            break;
        case 0xB4:
            r.flash_mode = FLASH_WRITE;
            break;
        case 0xD2:
            execute();
            break;
        case 0xE1:
            r.flash_mode = FLASH_STATUS;
            r.flash_status = STATUS_IDENTIFY;
            break;
        case 0xF0:
            r.flash_mode = FLASH_READ;
            r.flash_status = STATUS_READ;
            break;
        default:
            break;
    }
}
