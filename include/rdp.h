// Display processor: DP registers, command-list intake and reset.
#pragma once

#include <cstdint>

void rdp_reset();
void dpc_reg_write(uint32_t address, uint32_t value);
// Takes in and executes the command words between DPC_CURRENT and DPC_END.
void rdp_run_command_list();
// The full sync's countdown expired: clears dp_countdown and raises the DP interrupt.
void rdp_sync_full_done();
