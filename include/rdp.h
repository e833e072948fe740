// Display processor: DP registers, command-list intake and reset.
#pragma once

#include <cstdint>

void rdp_reset();
// Every register of the display processor that the reset keeps, as the program starts with it,
// so that a cartridge never starts with what the one before left; machine power-on calls it
// before the reset.
void rdp_power_on();
// A CPU store to 0x04100000-0x041FFFFF: the register rules below, and the intake after DPC_END.
void dpc_reg_write(uint32_t address, uint32_t value);
// The DP register rules, shared by the CPU's stores and the RSP's MTC0 $8, $9 and $11. The
// DPC_END rule only sets the registers: each caller then runs rdp_run_command_list itself.
void dpc_write_start(uint32_t value);
void dpc_write_end(uint32_t value);
void dpc_write_status(uint32_t value);
// A read of DP register `index` (0-4: START, END, CURRENT, STATUS, CLOCK), from the CPU or the
// RSP's MFC0 $8-$12 alike; other indexes read 0.
uint32_t dpc_reg_read(uint32_t index);
// Takes in and executes the command words between DPC_CURRENT and DPC_END.
void rdp_run_command_list();
// The full sync's countdown expired: clears dp_countdown and raises the DP interrupt.
void rdp_sync_full_done();
