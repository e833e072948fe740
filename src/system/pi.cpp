// The peripheral interface: its registers and the DMA between RDRAM and the cartridge's ROM and
// save memory (domain 2: SRAM, or the FlashRAM when the save type says so).
#include "console_memory.h"
#include "system.h"

uint32_t sram[SRAM_SIZE / 4];

namespace {

constexpr uint32_t PI_STATUS_BUSY = 0x1;

// Length writes start a transfer; it completes when the countdown runs out. The countdown is
// computed in 32 bits from the raw length (the hardware's length minus one), so a huge length
// wraps to an idle countdown and the transfer never ends.
void start_transfer(uint32_t length, uint32_t direction) {
    rcp_register_block& r = rcp_registers;
    r.pi_dma_direction = direction;
    r.PI_STATUS |= PI_STATUS_BUSY;
    r.pi_countdown = static_cast<int32_t>(length * 5u + 5u);
}

// The FlashRAM side of a transfer. Returns 0 when the copy was skipped for a bad RDRAM address
// (the addresses then stay as they are).
int flash_transfer(uint32_t halves) {
    rcp_register_block& r = rcp_registers;
    if (r.pi_dma_direction == 1 && r.flash_mode == FLASH_STATUS) {
        // Status mode: the 64-bit status word, whatever the length.
        word_memory dram = memory_rdram();
        uint64_t offset = r.PI_DRAM_ADDR & (RDRAM_SIZE - 4);
        memory_write_half(dram, offset, uint16_t(r.flash_status >> 48));
        memory_write_half(dram, offset + 2, uint16_t(r.flash_status >> 32));
        memory_write_half(dram, offset + 4, uint16_t(r.flash_status >> 16));
        memory_write_half(dram, offset + 6, uint16_t(r.flash_status));
        return 1;
    }
    if (r.pi_dma_direction == 1 && r.flash_mode == FLASH_READ) {
        if (r.PI_DRAM_ADDR == 0xFFFFFFFF) return 0;
        memory_copy_halves(memory_rdram(), r.PI_DRAM_ADDR & 0x7FFFFE, memory_flashram(),
                           uint64_t(r.PI_CART_ADDR & 0xFFFF) * 2, halves);
        return 1;
    }
    if (r.pi_dma_direction == 0 && r.flash_mode == FLASH_WRITE) {
        // Program: only the page's RDRAM address is taken; the execute command copies it.
        r.flash_write_source = r.PI_DRAM_ADDR & 0x7FFFFF;
        return 1;
    }
    // Any other mode moves nothing, but the transfer completes as usual.
    return 1;
}

}  // namespace

void pi_reg_write(uint32_t address, uint32_t value) {
    rcp_register_block& r = rcp_registers;
    switch ((address - 0x04600000) >> 2) {
        case 0:
            r.PI_DRAM_ADDR = value;
            break;
        case 1:
            r.PI_CART_ADDR = value;
            break;
        case 2:
            r.PI_RD_LEN = value;
            start_transfer(value, 0);
            break;
        case 3:
            r.PI_WR_LEN = value;
            start_transfer(value, 1);
            break;
        case 4:
            // Bit 1 resets the PI: a running transfer is dropped without moving data.
            if (value & 2) {
                r.PI_STATUS = 0;
                r.pi_countdown = 0;
                mi_clear_interrupt(MI_INTR_PI);
            }
            break;
        case 5:
            r.PI_BSD_DOM1_LAT = value;
            break;
        case 6:
            r.PI_BSD_DOM1_PWD = value;
            break;
        case 7:
            r.PI_BSD_DOM1_PGS = value;
            break;
        case 8:
            r.PI_BSD_DOM1_RLS = value;
            break;
        case 9:
            r.PI_BSD_DOM2_LAT = value;
            break;
        case 10:
            r.PI_BSD_DOM2_PWD = value;
            break;
        case 11:
            r.PI_BSD_DOM2_PGS = value;
            break;
        case 12:
            r.PI_BSD_DOM2_RLS = value;
            break;
        default:
            break;
    }
}

void pi_dma_done() {
    rcp_register_block& r = rcp_registers;
    uint32_t length = r.pi_dma_direction == 1 ? r.PI_WR_LEN : r.PI_RD_LEN;
    // L + 1 bytes rounded up to whole halfwords; a length of 0xFFFFFFFE or more moves nothing.
    uint32_t halves = (length + 2) / 2;
    uint32_t cart = r.PI_CART_ADDR & 0x0FFFFFFF;
    int moved = 1;
    if (cart & 0x08000000) {
        if (save_type == SAVE_FLASHRAM) {
            moved = flash_transfer(halves);
        } else if (r.PI_DRAM_ADDR == 0xFFFFFFFF) {
            moved = 0;
        } else {
            uint64_t dram = r.PI_DRAM_ADDR & 0x7FFFFE;
            uint64_t save = r.PI_CART_ADDR & 0x1FFFE;
            if (r.pi_dma_direction == 1)
                memory_copy_halves(memory_rdram(), dram, memory_sram(), save, halves);
            else
                memory_copy_halves(memory_sram(), save, memory_rdram(), dram, halves);
        }
    } else if (r.PI_DRAM_ADDR == 0xFFFFFFFF) {
        moved = 0;
    } else {
        // Domain 1, the ROM. Writes change the image in memory only, never the file.
        uint64_t dram = r.PI_DRAM_ADDR & 0x7FFFFE;
        uint64_t rom = cart & ~1u;
        if (r.pi_dma_direction == 1)
            memory_copy_halves(memory_rdram(), dram, memory_rom(), rom, halves);
        else
            memory_copy_halves(memory_rom(), rom, memory_rdram(), dram, halves);
    }
    if (moved) {
        r.PI_CART_ADDR += length + 2;
        r.PI_DRAM_ADDR += length + 2;
    }
    r.PI_STATUS &= ~PI_STATUS_BUSY;
    mi_raise_interrupt(MI_INTR_PI);
    r.pi_countdown = 0;
}
