// Placeholder display processor: the DP registers and the full sync's completion.
#include "rdp.h"
#include "system.h"

void rdp_reset() {}

void dpc_reg_write(uint32_t address, uint32_t value) {
    switch ((address - 0x04100000) >> 2) {
        case 0: rcp_registers.DPC_START = rcp_registers.DPC_CURRENT = value & 0xFFFFF8; break;
        case 1: rcp_registers.DPC_END = value & 0xFFFFF8; break;
        default: break;
    }
}

void rdp_run_command_list() {}

void rdp_sync_full_done() {
    rcp_registers.dp_countdown = 0;
    mi_raise_interrupt(MI_INTR_DP);
}
