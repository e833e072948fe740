// System control coprocessor instructions (op 16) and the coprocessor 2 moves (op 18).
#include "cpu.h"
#include "cpu_private.h"

namespace {

// Count runs at half the cycle counter's rate and is cut to 32 bits: a cycle_counter of 10 reads
// as Count 5.
uint32_t read_count(const cpu_state* c) { return static_cast<uint32_t>(c->cycle_counter >> 1); }

// Random from Count, kept within Wired..31 for the chip's 32 entries.
uint32_t read_random(const cpu_state* c) {
    // Wired is taken as 6 bits (0-63). Any value of 32 or more pins Random at 31, since the range
    // Wired..31 would be empty.
    uint32_t wired = c->cop0[COP0_WIRED] & 0x3F;
    if (wired >= 32) return 31;
    // Count modulo the number of unwired entries, offset by Wired: with Wired 8 and Count 100 this
    // is 8 + 100 % 24 = 12.
    return wired + read_count(c) % (32 - wired);
}

uint64_t read_register(const cpu_state* c, int rd) {
    switch (rd) {
        // Random and Count are derived on every read; their cop0 slots are not consulted.
        case COP0_RANDOM: return read_random(c);
        case COP0_COUNT: return read_count(c);
        default: return c->cop0[rd];
    }
}

// BC0 and BC2: the branch on a coprocessor's condition byte (cc in bits 18-20).
void coprocessor_branch(cpu_state* c, uint32_t insn, int coprocessor) {
    int rt = insn_rt(insn);
    // rt 0 branches when the condition is false and rt 1 when it is true. Any other rt is a
    // reserved instruction.
    if (rt > 1) {
        cop0_reserved_instruction_exception();
        return;
    }
    bool condition = c->cop_condition[coprocessor][(insn >> 18) & 7] != 0;
    // Only a taken branch sets branch_target. The 16-bit offset is sign-extended and scaled by 4,
    // so 0xFFFF moves back 4 bytes from pc.
    if (condition == (rt == 1))
        c->branch_target = c->pc + (static_cast<uint32_t>(static_cast<int16_t>(insn)) << 2);
}

void write_register(cpu_state* c, int rd, uint64_t v, bool doubleword) {
    uint64_t* r = c->cop0;
    switch (rd) {
        case COP0_COUNT:
            r[COP0_COUNT] = v;
            // The cycle counter is set to twice the value, so read_count returns the written value
            // (its low 32 bits).
            c->cycle_counter = v * 2;
            break;
        case COP0_ENTRYHI: {
            // The page map depends on the ASID in the low 8 bits. Non-global entries are remapped
            // only when those bits change.
            bool asid_changed = (v & 0xFF) != (r[COP0_ENTRYHI] & 0xFF);
            r[COP0_ENTRYHI] = v;
            if (asid_changed) tlb_remap_nonglobal();
            break;
        }
        case COP0_COMPARE:
            // Writing Compare acknowledges a pending timer interrupt (IP7) and re-arms the timer
            // against the new 32-bit latch.
            r[COP0_CAUSE] &= ~CAUSE_IP7;
            c->timer_armed = 1;
            r[COP0_COMPARE] = static_cast<uint32_t>(v);
            c->compare_latch = static_cast<uint32_t>(v);
            break;
        case COP0_STATUS: {
            uint64_t old = r[COP0_STATUS];
            r[COP0_STATUS] = v;
            // Toggling the IP7 mask bit while the armed timer already matches Count fires the
            // timer once and disarms it.
            if (((old ^ v) & CAUSE_IP7) && c->timer_armed && read_count(c) == c->compare_latch) {
                c->timer_armed = 0;
                cop0_raise_timer_interrupt();
            }
            // DMTC0 runs the general interrupt check, while MTC0 takes an enabled pending
            // interrupt at once.
            if (doubleword) cop0_check_interrupts();
            else if (cop0_interrupt_enabled(c)) cop0_interrupt_exception();
            break;
        }
        case COP0_CAUSE: {
            // IP2-IP7 keep their current values and everything else comes from the write. With IP7
            // pending, writing 0x100 leaves Cause at 0x8100.
            r[COP0_CAUSE] = (r[COP0_CAUSE] & CAUSE_IP_MASK) | (v & ~CAUSE_IP_MASK);
            // A written software interrupt is taken at once, whatever IE, IM, EXL and ERL say.
            if (r[COP0_CAUSE] & CAUSE_SW_MASK) {
                // A pending branch is resolved first, so the exception starts from the branch's
                // target with no branch left outstanding.
                if (c->branch_target != BRANCH_NONE) {
                    c->pc = c->branch_target;
                    c->branch_target = BRANCH_NONE;
                }
                cop0_exception(EXC_INT, 0);
            }
            break;
        }
        // PRId is read-only and Config takes only bits 0-2.
        case COP0_PRID: break;
        case COP0_CONFIG: r[COP0_CONFIG] = (r[COP0_CONFIG] & ~7ull) | (v & 7); break;
        default: r[rd] = v; break;
    }
}

void eret(cpu_state* c) {
    // ERET returns to the low 32 bits of EPC and clears EXL but not ERL. If an interrupt is then
    // enabled and pending, it is taken.
    c->pc = static_cast<uint32_t>(c->cop0[COP0_EPC]);
    c->cop0[COP0_STATUS] &= ~STATUS_EXL;
    if (cop0_interrupt_enabled(c)) cop0_interrupt_exception();
    // Clearing the link bit means a store-conditional after the return cannot succeed on a link
    // set before it.
    c->ll_bit = 0;
}

void cop0_operation(cpu_state* c, uint32_t insn) {
    // Function 0x20 (the wait code) does nothing whatever bits 6-24 hold: start-up code issues
    // it with a non-zero code field. Every other function must come with those bits clear.
    if ((insn & 0x3F) == 0x20) return;
    // The whole 25-bit field must match, so a TLB or ERET function with any code bit set is
    // reserved.
    switch (insn & 0x1FFFFFF) {
        case 0x01: tlb_read(); break;
        case 0x02: tlb_write_indexed(); break;
        case 0x06: tlb_write_random(); break;
        case 0x08: tlb_probe(); break;
        case 0x18: eret(c); break;
        default: cop0_reserved_instruction_exception(); break;
    }
}

}  // namespace

void cpu_cop0(uint32_t insn) {
    cpu_state* c = cpu;
    uint64_t status = c->cop0[COP0_STATUS];
    // In a non-kernel mode (KSU non-zero) with CU0 clear and neither EXL nor ERL set, any COP0
    // instruction is a coprocessor-unusable exception naming coprocessor 0.
    if ((status & STATUS_KSU) && !(status & (STATUS_CU0 | STATUS_EXL | STATUS_ERL))) {
        c->cop_unusable_ce = 0;
        cop0_exception(EXC_CPU, 1);
        return;
    }
    int rs = insn_rs(insn), rt = insn_rt(insn), rd = insn_rd(insn);
    switch (rs) {
        // MFC0 sign-extends the low 32 bits and DMFC0 returns all 64.
        case 0: set_gpr(c, rt, sign_extend32(static_cast<uint32_t>(read_register(c, rd)))); break;
        case 1: set_gpr(c, rt, static_cast<int64_t>(read_register(c, rd))); break;
        case 2: set_gpr(c, rt, sign_extend32(static_cast<uint32_t>(c->cop0_control[rd]))); break;
        // MTC0 zero-extends the low word of rt before the shared write rules.
        case 4: write_register(c, rd, static_cast<uint32_t>(c->gpr[rt]), false); break;
        case 5: write_register(c, rd, static_cast<uint64_t>(c->gpr[rt]), true); break;
        case 6: c->cop0_control[rd] = static_cast<uint32_t>(c->gpr[rt]); break;
        case 8: coprocessor_branch(c, insn, 0); break;
        default:
            // rs 16-31 marks the CO group (TLB operations, ERET and wait).
            if (rs >= 16) cop0_operation(c, insn);
            else cop0_reserved_instruction_exception();
            break;
    }
}

void cpu_cop2(uint32_t insn) {
    cpu_state* c = cpu;
    // Every COP2 instruction needs CU2; the exception names coprocessor 2.
    if (!(c->cop0[COP0_STATUS] & STATUS_CU2)) {
        c->cop_unusable_ce = 2;
        cop0_exception(EXC_CPU, 1);
        return;
    }
    int rt = insn_rt(insn), rd = insn_rd(insn);
    switch (insn_rs(insn)) {
        case 0: set_gpr(c, rt, sign_extend32(static_cast<uint32_t>(c->cop2_data[rd]))); break;
        case 1: set_gpr(c, rt, static_cast<int64_t>(c->cop2_data[rd])); break;
        case 2: set_gpr(c, rt, sign_extend32(static_cast<uint32_t>(c->cop2_control[rd]))); break;
        case 4: c->cop2_data[rd] = static_cast<uint32_t>(c->gpr[rt]); break;
        case 5: c->cop2_data[rd] = static_cast<uint64_t>(c->gpr[rt]); break;
        case 6:
            // CTC2 also converts the low word of rt, read as unsigned, to a float in lane 0 of
            // vector rd: 3 becomes 3.0f.
            c->cop2_vectors[rd][0] = static_cast<float>(static_cast<uint32_t>(c->gpr[rt]));
            break;
        case 8: coprocessor_branch(c, insn, 2); break;
        default: cop0_reserved_instruction_exception(); break;
    }
}
