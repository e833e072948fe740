// Placeholder display processor: the DP registers and the full sync's completion.
#include "rdp.h"
#include "system.h"

void rdp_reset() {}

void rdp_run_command_list() {}

void rdp_sync_full_done() {
    rcp_registers.dp_countdown = 0;
    mi_raise_interrupt(MI_INTR_DP);
}
