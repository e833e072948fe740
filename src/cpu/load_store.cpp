// The memory instructions off the hot path: load-linked and store-conditional, the coprocessor 2
// forms.
#include "cpu.h"
#include "cpu_private.h"
#include "system.h"

void cpu_load_linked(uint32_t insn) {
    cpu_state* c = cpu;
    const int rt = insn_rt(insn);
    const uint64_t address = load_store_address(c, insn);
    const uint32_t va = static_cast<uint32_t>(address);
    uint32_t pa;
    if (!translate_load(c, address, pa)) return;
    int64_t value;
    if ((insn >> 26) == 48) value = sign_extend32(read_word(pa));  // LL
    else value = static_cast<int64_t>(read_doubleword(pa));        // LLD
    if (rt == 0) return;
    c->cop0[COP0_LLADDR] = va;
    c->gpr[rt] = value;
    c->ll_bit = 1;
}

// SC and SCD: rt says whether the link held. A store that faults leaves rt alone, so that the
// instruction restarts with its registers as they were.
void cpu_store_conditional(uint32_t insn) {
    cpu_state* c = cpu;
    const int rt = insn_rt(insn);
    const uint64_t address = load_store_address(c, insn);
    const uint32_t va = static_cast<uint32_t>(address);
    const bool doubleword = (insn >> 26) == 60;
    uint32_t pa;
    if (!translate_store(c, address, pa)) return;
    // The word is read first, as the chip's read-modify cycle does; its value is not used.
    if (doubleword) read_doubleword(pa);
    else read_word(pa);
    if (rt == 0) return;
    if (!c->ll_bit || uint64_t(va) != c->cop0[COP0_LLADDR]) {
        c->gpr[rt] = 0;
        return;
    }
    const uint64_t value = static_cast<uint64_t>(c->gpr[rt]);
    if (doubleword) write_doubleword(pa, value);
    else write_word(pa, static_cast<uint32_t>(value));
    c->gpr[rt] = 1;
}

// LWC2, LDC2, SWC2, SDC2: coprocessor 2's data registers, with no usability check.
void cpu_cop2_memory(uint32_t insn) {
    cpu_state* c = cpu;
    const int rt = insn_rt(insn);
    const uint64_t address = load_store_address(c, insn);
    uint32_t pa;
    switch (insn >> 26) {
        case 50:
            if (translate_load(c, address, pa)) c->cop2_data[rt] = read_word(pa);
            break;
        case 54:
            if (translate_load(c, address, pa)) c->cop2_data[rt] = read_doubleword(pa);
            break;
        case 58:
            if (translate_store(c, address, pa))
                write_word(pa, static_cast<uint32_t>(c->cop2_data[rt]));
            break;
        default:
            if (translate_store(c, address, pa)) write_doubleword(pa, c->cop2_data[rt]);
            break;
    }
}
