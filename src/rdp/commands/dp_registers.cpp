// The DP command registers as the CPU and the RSP write them.
#include "../rdp_state.h"
#include "rdp.h"
#include "system.h"

uint32_t dpc_reg_read(uint32_t index) {
    rcp_register_block& r = rcp_registers;
    switch (index) {
        case 0: return r.DPC_START;
        case 1: return r.DPC_END;
        case 2: return r.DPC_CURRENT;
        case 3: return r.DPC_STATUS;
        case 4:  // stands still while the DP is frozen, else ticks 13 per read
            if (r.DPC_STATUS & DPC_STATUS_FREEZE) return 0;
            r.DPC_CLOCK += 13;
            return r.DPC_CLOCK;
        default: return 0;
    }
}

// A start is latched only while none is pending; the next DPC_END write takes it.
void dpc_write_start(uint32_t value) {
    rcp_register_block& r = rcp_registers;
    if (r.DPC_STATUS & DPC_STATUS_START_PENDING) return;
    r.DPC_STATUS |= DPC_STATUS_START_PENDING;
    r.DPC_START = value & ~7u;
}

void dpc_write_end(uint32_t value) {
    rcp_register_block& r = rcp_registers;
    if (r.DPC_STATUS & DPC_STATUS_START_PENDING) {
        r.DPC_STATUS &= ~DPC_STATUS_START_PENDING;
        r.DPC_CURRENT = r.DPC_START;
    }
    r.DPC_END = value & ~7u;
}

// Clear before set for XBUS and flush; freeze can only be cleared here (0x8, 0x40, 0x80 and 0x100
// do nothing). Every write also restarts the clock counter.
void dpc_write_status(uint32_t value) {
    rcp_register_block& r = rcp_registers;
    uint32_t status = r.DPC_STATUS;
    if (value & 0x01) status &= ~DPC_STATUS_XBUS;
    if (value & 0x02) status |= DPC_STATUS_XBUS;
    if (value & 0x04) status &= ~DPC_STATUS_FREEZE;
    if (value & 0x10) status &= ~DPC_STATUS_FLUSH;
    if (value & 0x20) status |= DPC_STATUS_FLUSH;
    r.DPC_CLOCK = (value & 0x200) ? 0 : 0xFFFFFFFF;
    r.DPC_STATUS = status;
}

void dpc_reg_write(uint32_t address, uint32_t value) {
    switch ((address - 0x04100000) >> 2) {
        case 0: dpc_write_start(value); break;
        case 1:
            dpc_write_end(value);
            rdp_run_command_list();
            break;
        case 3: dpc_write_status(value); break;
        default: break;  // DPC_CURRENT, DPC_CLOCK and above are read-only
    }
}
