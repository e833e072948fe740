// Emulated time in CPU cycles: the timer test and the four DMA countdowns.
#include "cpu.h"
#include "rdp.h"
#include "system.h"

void sched_advance(uint32_t n) {
    cpu->cycles_left -= static_cast<int32_t>(n);
    // Count before the advance; the window [c, c + n/2] may cross the 32-bit wrap.
    uint32_t c = static_cast<uint32_t>(cpu->cycle_counter >> 1);
    if (cpu->timer_armed && cpu->compare_latch - c <= n / 2) {
        cpu->timer_armed = 0;
        cop0_raise_timer_interrupt();
    }
    cpu->cycle_counter += n;
    sched_tick(static_cast<int32_t>(n));
}

void sched_tick(int32_t n) {
    rcp_register_block& r = rcp_registers;
    r.cycles_total += static_cast<uint64_t>(static_cast<int64_t>(n));
    if (r.dp_countdown > 0 && (r.dp_countdown -= n) <= 0) rdp_sync_full_done();
    if (r.ai_countdown > 0 && (r.ai_countdown -= n) <= 0) ai_dma_done();
    if (r.pi_countdown > 0 && (r.pi_countdown -= n) <= 0) pi_dma_done();
    if (r.si_countdown > 0 && (r.si_countdown -= n) <= 0) si_dma_done();
}
