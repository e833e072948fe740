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

// Copies `count` bytes from the ROM at `rom` to RDRAM at `dram`, both even: whole halfwords,
// then a last odd byte.
void copy_rom_bytes(uint64_t dram, uint64_t rom, uint64_t count) {
    memory_copy_halves(memory_rdram(), dram, memory_rom(), rom, count / 2);
    if (count & 1) {
        const uint64_t last = count - 1;
        memory_write_byte(memory_rdram(), dram + last, memory_read_byte(memory_rom(), rom + last));
    }
}

// Cartridge ROM to RDRAM moves exactly the bytes asked for, as the console does. With N bytes, A
// the RDRAM address and m = A & 7, the first block is B = min(N, 128 - m) bytes: the cartridge's
// byte i lands at A + i, except the last m bytes of that block, which are read but not written.
// The RDRAM address then ends on the next multiple of 8 after the last byte written (A when none
// was), the cartridge address on the next even address after its N bytes.
void rom_to_rdram(uint32_t length) {
    rcp_register_block& r = rcp_registers;
    const uint64_t count = uint64_t(length) + 1;
    const uint32_t dram = r.PI_DRAM_ADDR & ~1u;
    const uint32_t cart = r.PI_CART_ADDR & ~1u;
    const uint64_t dram_offset = dram & 0x7FFFFF;
    const uint64_t rom_offset = cart & 0x0FFFFFFF;
    const uint32_t misalign = dram & 7;
    const uint64_t block = count < 128 - misalign ? count : 128 - misalign;
    const uint64_t head = block > misalign ? block - misalign : 0;
    copy_rom_bytes(dram_offset, rom_offset, head);
    copy_rom_bytes(dram_offset + block, rom_offset + block, count - block);
    const uint64_t written_end = count > block ? count : head;
    r.PI_DRAM_ADDR = (dram + static_cast<uint32_t>(written_end) + 7) & ~7u;
    r.PI_CART_ADDR = (cart + static_cast<uint32_t>(count) + 1) & ~1u;
}

// Moves a finished transfer's data. Returns 1 when both addresses are to advance by the length
// value + 2; 0 when they stay (nothing moved for an RDRAM address of all ones) or the copy has
// set them itself.
int move_data(uint32_t length) {
    rcp_register_block& r = rcp_registers;
    // L + 1 bytes rounded up to whole halfwords; a length of 0xFFFFFFFE or more moves nothing.
    const uint32_t halves = (length + 2) / 2;
    const uint32_t cart = r.PI_CART_ADDR & 0x0FFFFFFF;
    if ((cart & 0x08000000) && save_type == SAVE_FLASHRAM) return flash_transfer(halves);
    if (r.PI_DRAM_ADDR == 0xFFFFFFFF) return 0;
    const uint64_t dram = r.PI_DRAM_ADDR & 0x7FFFFE;
    if (cart & 0x08000000) {
        const uint64_t save = r.PI_CART_ADDR & 0x1FFFE;
        if (r.pi_dma_direction == 1)
            memory_copy_halves(memory_rdram(), dram, memory_sram(), save, halves);
        else
            memory_copy_halves(memory_sram(), save, memory_rdram(), dram, halves);
        return 1;
    }
    if (r.pi_dma_direction == 1) {
        rom_to_rdram(length);
        return 0;
    }
    // RDRAM to the ROM changes the image in memory only, never the file.
    memory_copy_halves(memory_rom(), cart & ~1u, memory_rdram(), dram, halves);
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
    const uint32_t length = r.pi_dma_direction == 1 ? r.PI_WR_LEN : r.PI_RD_LEN;
    if (move_data(length)) {
        r.PI_CART_ADDR += length + 2;
        r.PI_DRAM_ADDR += length + 2;
    }
    r.PI_STATUS &= ~PI_STATUS_BUSY;
    mi_raise_interrupt(MI_INTR_PI);
    r.pi_countdown = 0;
}
