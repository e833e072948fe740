// Exception entry and the interrupt lines of the main processor.
#include "cpu.h"
#include "cpu_private.h"

namespace {

uint32_t vector_base(const cpu_state* c) {
    return (c->cop0[COP0_STATUS] & STATUS_BEV) ? 0xBFC00200 : 0x80000000;
}

}  // namespace

void cop0_exception(uint32_t code, int rewind) {
    cpu_state* c = cpu;
    uint64_t& status = c->cop0[COP0_STATUS];
    uint64_t& cause = c->cop0[COP0_CAUSE];
    bool exl = (status & STATUS_EXL) != 0;
    if (rewind) c->pc = c->insn_addr;
    uint32_t offset = 0x180;
    if (code == EXC_REFILL_LOAD || code == EXC_REFILL_STORE) {
        code -= 14;
        offset = exl ? 0x180 : 0;
    }
    // ExcCode is replaced; IP and CE stay. BD keeps its value while EXL is set.
    uint64_t bd = exl ? (cause & CAUSE_BD) : 0;
    cause = (cause & 0x7FFFFF00) | bd | (code << 2);
    if (code == EXC_CPU)
        cause = (cause & ~0x30000000ull) | (uint64_t(c->cop_unusable_ce & 3) << 28);
    if (!exl) {
        if (rewind && (c->branch_target != BRANCH_NONE || c->in_delay_slot)) {
            c->cop0[COP0_EPC] = c->pc - 4;
            cause |= CAUSE_BD;
        } else {
            c->cop0[COP0_EPC] = c->pc;
        }
        status |= STATUS_EXL;
    }
    // The handler never runs as the delay slot of the interrupted branch.
    c->branch_target = BRANCH_NONE;
    c->in_delay_slot = 0;
    c->pc = vector_base(c) + offset;
}

void cop0_tlb_exception(uint32_t code, uint32_t vaddr) {
    uint64_t* r = cpu->cop0;
    r[COP0_BADVADDR] = vaddr;
    r[COP0_CONTEXT] = (r[COP0_CONTEXT] & 0xFF800000) | ((vaddr >> 9) & 0x7FFFF0);
    r[COP0_ENTRYHI] = (vaddr & 0xFFFFE000) | (r[COP0_ENTRYHI] & 0xFF);
    cop0_exception(code, 1);
}

void cop0_cop_unusable_exception() { cop0_exception(EXC_CPU, 1); }

void cop0_reserved_instruction_exception() { cop0_exception(EXC_RI, 1); }

// Taken before the instruction at pc. With a branch pending, that instruction is the branch's
// delay slot (a slice can end between a branch in a delay slot and its own slot): as for a fault
// in the slot, EPC is the word before it, the branch, with BD set, and ERET runs the branch again.
void cop0_interrupt_exception() {
    cpu_state* c = cpu;
    uint64_t& cause = c->cop0[COP0_CAUSE];
    cause &= 0x7FFFFF00;
    if (!(c->cop0[COP0_STATUS] & STATUS_EXL)) {
        if (c->branch_target != BRANCH_NONE) {
            c->cop0[COP0_EPC] = c->pc - 4;
            cause |= CAUSE_BD;
        } else {
            c->cop0[COP0_EPC] = c->pc;
        }
        c->cop0[COP0_STATUS] |= STATUS_EXL;
    }
    c->branch_target = BRANCH_NONE;
    c->pc = vector_base(c) + 0x180;
}

void cop0_check_interrupts() {
    if (cop0_interrupt_enabled(cpu)) cop0_exception(EXC_INT, 0);
}

void cop0_raise_timer_interrupt() { cpu->cop0[COP0_CAUSE] |= CAUSE_IP7; }

void cop0_set_interrupt_line(int line, int on) {
    if (line < 0 || line > 5) return;
    uint64_t bit = 1ull << (10 + line);
    if (on) cpu->cop0[COP0_CAUSE] |= bit;
    else cpu->cop0[COP0_CAUSE] &= ~bit;
}
