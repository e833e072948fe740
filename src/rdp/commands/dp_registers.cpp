// The DP registers as the CPU writes them at 0x04100000.
#include "rdp.h"
#include "system.h"

void dpc_reg_write(uint32_t address, uint32_t value) {
    switch ((address - 0x04100000) >> 2) {
        case 0: rcp_registers.DPC_START = rcp_registers.DPC_CURRENT = value & 0xFFFFF8; break;
        case 1: rcp_registers.DPC_END = value & 0xFFFFF8; break;
        default: break;
    }
}
