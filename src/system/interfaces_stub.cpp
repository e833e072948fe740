// Placeholder register writers for the interfaces not built yet: they store the value.
#include <cstring>

#include "system.h"

// As globals these all start zero-filled.
uint8_t eeprom[EEPROM_SIZE];
uint32_t sram[SRAM_SIZE / 4];
uint32_t flashram[FLASHRAM_SIZE / 4];
uint8_t controller_pak[4][CONTROLLER_PAK_SIZE];
uint32_t vi_frame_width = 640;
uint32_t vi_frame_height = 480;
uint32_t vi_frame_size_changed = 1;
int32_t resampler_frame_samples = 0;

void vi_reg_write(uint32_t address, uint32_t value) {
    // Word index from the register's offset: 0x04400008 gives 2, which is VI_WIDTH. An address
    // below the base wraps to a large unsigned index, so the bound check drops it along with any
    // index past the fourteenth register.
    uint32_t w = (address - 0x04400000) >> 2;
    uint32_t* regs[14] = {&rcp_registers.VI_STATUS, &rcp_registers.VI_ORIGIN,
                          &rcp_registers.VI_WIDTH,  &rcp_registers.VI_V_INTR,
                          &rcp_registers.VI_V_CURRENT, &rcp_registers.VI_BURST,
                          &rcp_registers.VI_V_SYNC, &rcp_registers.VI_H_SYNC,
                          &rcp_registers.VI_LEAP,   &rcp_registers.VI_H_VIDEO,
                          &rcp_registers.VI_V_VIDEO, &rcp_registers.VI_V_BURST,
                          &rcp_registers.VI_X_SCALE, &rcp_registers.VI_Y_SCALE};
    if (w < 14) *regs[w] = value;
}

void ai_reg_write(uint32_t address, uint32_t value) {
    // Same mapping for the six AI registers starting at 0x04500000.
    uint32_t w = (address - 0x04500000) >> 2;
    uint32_t* regs[6] = {&rcp_registers.AI_DRAM_ADDR, &rcp_registers.AI_LEN,
                         &rcp_registers.AI_CONTROL,   &rcp_registers.AI_STATUS,
                         &rcp_registers.AI_DACRATE,   &rcp_registers.AI_BITRATE};
    if (w < 6) *regs[w] = value;
}

void pi_reg_write(uint32_t address, uint32_t value) {
    uint32_t w = (address - 0x04600000) >> 2;
    // Only the first two PI registers are kept; writes to any other are dropped.
    if (w == 0) rcp_registers.PI_DRAM_ADDR = value;
    if (w == 1) rcp_registers.PI_CART_ADDR = value;
}

void si_reg_write(uint32_t address, uint32_t value) {
    if (((address - 0x04800000) >> 2) == 0) rcp_registers.SI_DRAM_ADDR = value;
}

void pif_ram_write32(uint32_t address, uint32_t value) {
    // The & 15 wraps the index into the 16 words of the 64-byte area, so 0x1FC00800 lands on word
    // 0 again. Bytes are stored most significant first: 0x11223344 written at 0x1FC007C4 fills
    // pif_ram[4..7] with 11 22 33 44.
    uint32_t w = ((address - 0x1FC007C0) >> 2) & 15;
    pif_ram[4 * w] = uint8_t(value >> 24);
    pif_ram[4 * w + 1] = uint8_t(value >> 16);
    pif_ram[4 * w + 2] = uint8_t(value >> 8);
    pif_ram[4 * w + 3] = uint8_t(value);
}

void flash_command(uint32_t, uint32_t) {}
// Each DMA completion does nothing but clear its own countdown.
void ai_dma_done() { rcp_registers.ai_countdown = 0; }
void pi_dma_done() { rcp_registers.pi_countdown = 0; }
void si_dma_done() { rcp_registers.si_countdown = 0; }
void save_files_load() {}
void save_files_write() {}
