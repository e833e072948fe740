// The CPU record: its creation at power-on and its reset values.
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "cpu_private.h"

cpu_state* cpu = nullptr;

void cpu_create() {
    // calloc zeroes the record, so every field that cpu_reset leaves alone starts at 0.
    cpu_state* record = static_cast<cpu_state*>(std::calloc(1, sizeof(cpu_state)));
    // On either allocation failure, cpu is left unchanged and nothing leaks.
    if (!record) return;
    record->pagemap = pagemap_create(0);
    if (!record->pagemap) {
        std::free(record);
        return;
    }
    cpu = record;
}

void cpu_reset() {
    cpu_state* c = cpu;
    uint64_t* r = c->cop0;
    c->branch_target = BRANCH_NONE;
    std::memset(c->cop_condition, 0, sizeof c->cop_condition);
    r[COP0_WIRED] = 0;
    // The reset vector in the uncached, unmapped segment.
    c->pc = 0xBFC00000;
    r[COP0_COUNT] = 0;
    // Compare and its latch start at all ones, so the timer matches only once Count reaches
    // 0xFFFFFFFF.
    r[COP0_COMPARE] = 0xFFFFFFFF;
    r[COP0_STATUS] = 0x400004;  // BEV and ERL
    r[COP0_PRID] = 0xB00;
    r[COP0_CONFIG] = 0xE460;
    r[COP0_LLADDR] = 0;
    c->ll_bit = 0;
    c->cycle_counter = 0;
    c->timer_armed = 0;
    c->compare_latch = 0xFFFFFFFF;
    c->cop_unusable_ce = 0;
    for (int i = 0; i < 32; ++i) {
        tlb_entry& e = c->tlb[i];
        e.PageMask = 0;
        e.EntryLo0 = e.EntryLo1 = 0xFFFFFFF8;
        e.EntryHi = 0xFFFFFFFF;
        // Each entry's two page runs are unmapped before the fixed kernel segments are mapped back
        // in.
        pagemap_map_run(c->pagemap, 2 * i, 0, 0, 0);
        pagemap_map_run(c->pagemap, 2 * i + 1, 0, 0, 0);
    }
    pagemap_map_kseg0(c->pagemap);
    pagemap_map_kseg1(c->pagemap);
    c->random_latch = 0;
    c->cop2_vectors[0][3] = 1.0f;
}
