// The serial interface: 64-byte DMA between RDRAM and PIF RAM, and CPU stores into PIF RAM.
#include <cstring>

#include "system.h"

namespace {

constexpr uint32_t SI_STATUS_BUSY = 0x1;
constexpr uint32_t SI_STATUS_ERROR = 0x8;
constexpr uint32_t SI_STATUS_INTERRUPT = 0x1000;
constexpr int32_t SI_DMA_CYCLES = 1875;

// A request while one is pending only records the error. The PIF address is kept but not used:
// every transfer moves the whole of PIF RAM.
void start_dma(uint32_t& pif_address_register, uint32_t value, uint32_t direction) {
    rcp_register_block& r = rcp_registers;
    if (r.SI_STATUS & SI_STATUS_BUSY) {
        r.SI_STATUS |= SI_STATUS_ERROR;
        return;
    }
    r.si_last_pif_addr = value;
    pif_address_register = value;
    r.si_dma_direction = direction;
    r.SI_STATUS |= SI_STATUS_BUSY;
    r.si_countdown = SI_DMA_CYCLES;
}

// RDRAM words outside the 8 MB read as 0 and are not written.
uint32_t rdram_word(uint32_t offset) {
    return offset < RDRAM_SIZE ? rdram[offset >> 2] : 0;
}

}  // namespace

void si_reg_write(uint32_t address, uint32_t value) {
    rcp_register_block& r = rcp_registers;
    switch ((address - 0x04800000) >> 2) {
        case 0:
            r.SI_DRAM_ADDR = value;
            break;
        case 1:
            start_dma(r.SI_PIF_ADDR_RD64B, value, 0);
            break;
        case 4:
            start_dma(r.SI_PIF_ADDR_WR64B, value, 1);
            break;
        case 6:
            r.SI_STATUS = 0;
            r.si_countdown = 0;
            mi_clear_interrupt(MI_INTR_SI);
            break;
        default:
            break;
    }
}

void si_dma_done() {
    rcp_register_block& r = rcp_registers;
    r.si_countdown = 0;
    uint32_t base = r.SI_DRAM_ADDR & 0x1FFFFFFC;
    if (r.si_dma_direction == 1) {
        for (uint32_t i = 0; i < PIF_RAM_SIZE / 4; ++i) {
            uint32_t word = rdram_word(base + 4 * i);
            pif_ram[4 * i] = uint8_t(word >> 24);
            pif_ram[4 * i + 1] = uint8_t(word >> 16);
            pif_ram[4 * i + 2] = uint8_t(word >> 8);
            pif_ram[4 * i + 3] = uint8_t(word);
        }
        std::memcpy(r.pif_command_snapshot, pif_ram, PIF_RAM_SIZE);
    } else {
        pif_process_commands();
        for (uint32_t i = 0; i < PIF_RAM_SIZE / 4; ++i) {
            uint32_t offset = base + 4 * i;
            if (offset >= RDRAM_SIZE) break;
            const uint8_t* b = &pif_ram[4 * i];
            rdram[offset >> 2] =
                (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        }
    }
    r.SI_STATUS = SI_STATUS_INTERRUPT;
    mi_raise_interrupt(MI_INTR_SI);
}

void pif_ram_write32(uint32_t address, uint32_t value) {
    uint32_t i = (address - 0x1FC007C0) & 0x3C;
    pif_ram[i] = uint8_t(value >> 24);
    pif_ram[i + 1] = uint8_t(value >> 16);
    pif_ram[i + 2] = uint8_t(value >> 8);
    pif_ram[i + 3] = uint8_t(value);
    mi_raise_interrupt(MI_INTR_SI);
}
