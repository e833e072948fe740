// The SP control registers as the CPU writes them (the RSP's own MTC0 of registers 0-7 too),
// the SP DMA and the SP_STATUS update.
#include "rsp.h"
#include "system.h"

// A CPU store to 0x04040000-0x040FFFFF; the low two address bits are ignored. 0x040C0000 repeats
// the register block at 0x04040000, and of 0x04080000-0x040BFFFF only SP_PC itself is writable.
void sp_reg_write(uint32_t address, uint32_t value) {
    const rsp_context& c = rsp_ctx;
    uint32_t offset = address - 0x04040000;
    uint32_t index = (offset >> 2) & 0xFFFF;
    if (offset >= 0x40000 && offset < 0x80000) {
        if (index == 0) *c.SP_PC = 0x1000 + (value & 0xFFF);
        return;
    }
    switch (index) {
        case 0: *c.SP_MEM_ADDR = value; break;
        case 1: *c.SP_DRAM_ADDR = value & 0xFFFFFF; break;
        case 2: sp_dma_transfer(SP_DMA_TO_SP_MEMORY, value); break;
        case 3: sp_dma_transfer(SP_DMA_TO_RDRAM, value); break;
        case 4: sp_status_write(value); break;
        case 7:
            if (value == 0) *c.SP_SEMAPHORE = 0;  // only a write of 0 releases it
            break;
        default: break;
    }
}

uint32_t sp_reg_read(uint32_t index) {
    const rsp_context& c = rsp_ctx;
    switch (index) {
        case 0: return *c.SP_MEM_ADDR;
        case 1: return *c.SP_DRAM_ADDR;
        case 2: {
            const uint32_t* fields = rcp_registers.sp_dma_fields;
            *c.SP_RD_LEN = (fields[2] << 20) | (fields[1] << 12) | fields[0];
            return *c.SP_RD_LEN;
        }
        case 4: return *c.SP_STATUS;
        case 7:  // a test-and-set: the reader that finds it free owns it
            if (*c.SP_SEMAPHORE == 0) {
                *c.SP_SEMAPHORE = 1;
                return 0;
            }
            return 1;
        default: return 0;  // 3 (SP_WR_LEN), 5 and 6 (DMA full and busy: never)
    }
}

// value: length - 1 in bits 11-0, rows - 1 in bits 19-12, RDRAM bytes skipped after each row in
// bits 31-20. The transfer is done when the write returns; both addresses are left advanced past
// it (SP_MEM_ADDR unmasked, so it may pass the end of imem).
void sp_dma_transfer(sp_dma_direction direction, uint32_t value) {
    const rsp_context& c = rsp_ctx;
    uint32_t length = value & 0xFFF;
    uint32_t count = (value >> 12) & 0xFF;
    uint32_t skip = value >> 20;
    rcp_registers.sp_dma_fields[0] = length;
    rcp_registers.sp_dma_fields[1] = count;
    rcp_registers.sp_dma_fields[2] = skip;
    if (direction == SP_DMA_TO_SP_MEMORY) *c.SP_WR_LEN = value;

    uint32_t row_bytes = (length + 8) & ~7u;
    *c.SP_MEM_ADDR &= ~7u;
    *c.SP_DRAM_ADDR &= ~7u;
    uint32_t sp_offset = *c.SP_MEM_ADDR & 0xFFF;
    if (row_bytes + sp_offset > 0x1000) row_bytes = 0x1000 - sp_offset;
    uint32_t* sp_memory = (*c.SP_MEM_ADDR & 0x1000) ? c.imem : c.dmem;
    uint32_t words = row_bytes >> 2;

    for (uint32_t row = 0; row <= count; ++row) {
        uint32_t sp_word = *c.SP_MEM_ADDR >> 2;
        uint32_t rdram_word = (*c.SP_DRAM_ADDR & 0x7FFFFF) >> 2;
        // Both sides wrap on every word: the SP side inside its 4 KB, the RDRAM side at 8 MB.
        if (direction == SP_DMA_TO_SP_MEMORY) {
            for (uint32_t k = 0; k < words; ++k)
                sp_memory[(sp_word + k) & 0x3FF] = c.rdram[(rdram_word + k) & 0x1FFFFF];
        } else {
            for (uint32_t k = 0; k < words; ++k)
                c.rdram[(rdram_word + k) & 0x1FFFFF] = sp_memory[(sp_word + k) & 0x3FF];
        }
        *c.SP_MEM_ADDR += row_bytes;
        *c.SP_DRAM_ADDR += row_bytes + skip;
    }
}

// Each pair clears before it sets, so a value with both bits sets the flag.
void sp_status_write(uint32_t value) {
    uint32_t status = *rsp_ctx.SP_STATUS;
    if (value & 0x001) status &= ~SP_STATUS_HALT;
    if (value & 0x002) status |= SP_STATUS_HALT;
    if (value & 0x004) status &= ~SP_STATUS_BROKE;
    if (value & 0x008) mi_clear_interrupt(MI_INTR_SP);
    if (value & 0x010) mi_raise_interrupt(MI_INTR_SP);
    if (value & 0x020) status &= ~SP_STATUS_SSTEP;
    if (value & 0x040) status |= SP_STATUS_SSTEP;
    if (value & 0x080) status &= ~SP_STATUS_INTR_BREAK;
    if (value & 0x100) status |= SP_STATUS_INTR_BREAK;
    for (uint32_t signal = 0; signal < 8; ++signal) {
        if (value & (0x200u << (2 * signal))) status &= ~(0x80u << signal);
        if (value & (0x400u << (2 * signal))) status |= 0x80u << signal;
    }
    *rsp_ctx.SP_STATUS = status;
}
