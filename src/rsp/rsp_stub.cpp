// Placeholder signal processor until the RSP lands: memories, context and the SP writers.
#include <cstring>

#include "rdp.h"
#include "rsp.h"
#include "system.h"

// Keeps only the signal processor's outward state: the memories, the register record and the
// context. rsp_setup_context points the context at the shared RCP registers and resets. CPU writes
// to the SP registers set the addresses, the halt bit, the SP interrupt and the semaphore, while
// DMA requests and running do nothing.
uint32_t dmem[1024];
uint32_t imem[1024];
rsp_state rsp;
rsp_context rsp_ctx;

namespace {
uint32_t dpc_bufbusy, dpc_pipebusy, dpc_tmem;
}

void rsp_setup_context() {
    rcp_register_block& r = rcp_registers;
    rsp_context c{};
    c.rdram = rdram;
    c.dmem = dmem;
    c.imem = imem;
    c.MI_INTR = &r.MI_INTR;
    c.SP_MEM_ADDR = &r.SP_MEM_ADDR;
    c.SP_DRAM_ADDR = &r.SP_DRAM_ADDR;
    c.SP_RD_LEN = &r.SP_RD_LEN;
    c.SP_WR_LEN = &r.SP_WR_LEN;
    c.SP_STATUS = &r.SP_STATUS;
    c.SP_DMA_FULL = &r.SP_DMA_FULL;
    c.SP_DMA_BUSY = &r.SP_DMA_BUSY;
    c.SP_PC = &r.SP_PC;
    c.SP_SEMAPHORE = &r.SP_SEMAPHORE;
    c.DPC_START = &r.DPC_START;
    c.DPC_END = &r.DPC_END;
    c.DPC_CURRENT = &r.DPC_CURRENT;
    c.DPC_STATUS = &r.DPC_STATUS;
    c.DPC_CLOCK = &r.DPC_CLOCK;
    c.DPC_BUFBUSY = &dpc_bufbusy;
    c.DPC_PIPEBUSY = &dpc_pipebusy;
    c.DPC_TMEM = &dpc_tmem;
    c.interrupt_update = mi_update_cause;
    c.rdp_list = rdp_run_command_list;
    rsp_reset(c);
}

void rsp_reset(const rsp_context& context) {
    rsp_ctx = context;
    rcp_registers.SP_PC = 0x04001000;
    // Bit 0 is the halt flag that register 4's value bits 0 and 2 clear and set; bit 8 of
    // DPC_STATUS survives.
    rcp_registers.SP_STATUS = 1;
    rcp_registers.DPC_STATUS = (rcp_registers.DPC_STATUS & 0x100) | 0xA8;
}

void sp_reg_write(uint32_t address, uint32_t value) {
    uint32_t d = address - 0x04040000;
    if (d >= 0x40000 && d < 0x80000) {
        // Only the exact SP_PC address writes, keeping 12 bits: 0x5234 gives 0x1234.
        if (d == 0x40000) rcp_registers.SP_PC = 0x1000 + (value & 0xFFF);
        return;
    }
    // The mask folds 0x040C0000 onto index 0: (0xC0000 >> 2) & 0xFFFF is 0.
    switch ((d >> 2) & 0xFFFF) {
        case 0: rcp_registers.SP_MEM_ADDR = value; break;
        case 1: rcp_registers.SP_DRAM_ADDR = value & 0xFFFFFF; break;
        case 4:
            if (value & 1) rcp_registers.SP_STATUS &= ~1u;
            if (value & 2) rcp_registers.SP_STATUS |= 1;
            if (value & 8) mi_clear_interrupt(MI_INTR_SP);
            if (value & 16) mi_raise_interrupt(MI_INTR_SP);
            break;
        case 7:
            if (value == 0) rcp_registers.SP_SEMAPHORE = 0;
            break;
        default: break;
    }
}

void rsp_run(uint32_t) {}
