// Placeholder CPU until the interpreter lands: lets time pass and keeps the record.
#include <cstdlib>

#include "cpu.h"
#include "system.h"

// Holds the single processor record, filled with zeroed storage and then reset values; running a
// slice only advances the scheduler by the requested cycles and reports 1, and the exception, TLB
// and coprocessor entry points accept their arguments and do nothing.
cpu_state* cpu = nullptr;

pagemap* pagemap_create(int32_t first_slot) {
    pagemap* map = static_cast<pagemap*>(std::calloc(1, sizeof(pagemap)));
    map->first_slot = first_slot;
    return map;
}

void pagemap_destroy(pagemap* map) { std::free(map); }

// Must run before cpu_reset and cpu_run, which use cpu unchecked; calloc leaves every field zero
// except the page map.
void cpu_create() {
    cpu = static_cast<cpu_state*>(std::calloc(1, sizeof(cpu_state)));
    cpu->pagemap = pagemap_create(0);
}

void cpu_reset() {
    cpu->branch_target = 0xFFFFFFFF;
    cpu->pc = 0xBFC00000;
    cpu->cycle_counter = 0;
    cpu->timer_armed = 0;
    cpu->compare_latch = 0xFFFFFFFF;
}

void cop0_raise_timer_interrupt() { cpu->cop0[COP0_CAUSE] |= 0x8000; }

int cpu_run(int32_t cycles) {
    cpu->cycles_left = cycles;
    sched_advance(static_cast<uint32_t>(cycles));
    return 1;
}

void cop0_exception(uint32_t, int) {}
void cop0_tlb_exception(uint32_t, uint32_t) {}
void cop0_cop_unusable_exception() {}
void cop0_reserved_instruction_exception() {}
void cop0_interrupt_exception() {}
void cop0_check_interrupts() {}
void cop0_set_interrupt_line(int, int) {}
void cpu_cop1(uint32_t) {}
void tlb_remap_entry(int) {}
