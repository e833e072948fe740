// The memory instructions off the hot path: partial words, load-linked and store-conditional,
// the coprocessor 2 forms.
#include "cpu.h"
#include "cpu_private.h"
#include "system.h"

namespace {

uint32_t address_of(const cpu_state* c, uint32_t insn) {
    return static_cast<uint32_t>(c->gpr[insn_rs(insn)]) +
           static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(insn)));
}

}  // namespace

void cpu_load_partial(uint32_t insn) {
    cpu_state* c = cpu;
    const int rt = insn_rt(insn);
    const uint32_t va = address_of(c, insn);
    const uint32_t op = insn >> 26;
    const bool word = op == 34 || op == 38;  // LWL, LWR
    const uint32_t aligned = va & (word ? ~3u : ~7u);
    uint32_t pa;
    if (!translate_load(c, aligned, aligned, pa)) return;
    if (word) {
        const uint32_t k = va & 3;
        const uint32_t w = read_word(pa);
        const uint32_t r = static_cast<uint32_t>(c->gpr[rt]);
        uint32_t v;
        if (op == 34) v = k == 0 ? w : (r & (0xFFFFFFu >> (24 - 8 * k))) | (w << (8 * k));
        else v = k == 3 ? w : (r & (0xFFFFFF00u << (8 * k))) | (w >> (24 - 8 * k));
        set_gpr(c, rt, sign_extend32(v));
    } else {
        const uint32_t k = va & 7;
        const uint64_t d = read_doubleword(pa);
        const uint64_t r = static_cast<uint64_t>(c->gpr[rt]);
        uint64_t v;
        if (op == 26)
            v = k == 0 ? d : (r & (0x00FFFFFFFFFFFFFFull >> (56 - 8 * k))) | (d << (8 * k));
        else
            v = k == 7 ? d : (r & (0xFFFFFFFFFFFFFF00ull << (8 * k))) | (d >> (56 - 8 * k));
        set_gpr(c, rt, static_cast<int64_t>(v));
    }
}

// A partial store is checked as a store first, so a missing or read-only page raises the
// store's fault; then the aligned word is read, merged and written back.
void cpu_store_partial(uint32_t insn) {
    cpu_state* c = cpu;
    const uint32_t va = address_of(c, insn);
    const uint32_t op = insn >> 26;
    const bool word = op == 42 || op == 46;  // SWL, SWR
    const uint32_t aligned = va & (word ? ~3u : ~7u);
    uint32_t pa;
    if (!translate_store(c, aligned, aligned, pa)) return;
    const uint64_t r = static_cast<uint64_t>(c->gpr[insn_rt(insn)]);
    if (word) {
        const uint32_t k = va & 3;
        const uint32_t s = static_cast<uint32_t>(r);
        uint32_t v;
        if (op == 42 && k == 0) v = s;
        else if (op == 46 && k == 3) v = s;
        else {
            const uint32_t w = read_word(pa);
            if (op == 42) v = (w & (0xFFFFFF00u << (24 - 8 * k))) | (s >> (8 * k));
            else v = (w & (0xFFFFFFu >> (8 * k))) | (s << (24 - 8 * k));
        }
        bus_write32(pa, v, 0xFFFFFFFF);
    } else {
        const uint32_t k = va & 7;
        uint64_t v;
        if (op == 44 && k == 0) v = r;
        else if (op == 45 && k == 7) v = r;
        else {
            const uint64_t d = read_doubleword(pa);
            if (op == 44) v = (d & (0xFFFFFFFFFFFFFF00ull << (56 - 8 * k))) | (r >> (8 * k));
            else v = (d & (0x00FFFFFFFFFFFFFFull >> (8 * k))) | (r << (56 - 8 * k));
        }
        bus_write32(pa, static_cast<uint32_t>(v >> 32), 0xFFFFFFFF);
        bus_write32(pa + 4, static_cast<uint32_t>(v), 0xFFFFFFFF);
    }
}

void cpu_load_linked(uint32_t insn) {
    cpu_state* c = cpu;
    const int rt = insn_rt(insn);
    const uint32_t va = address_of(c, insn);
    uint32_t pa;
    if (!translate_load(c, va, va, pa)) return;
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
    const uint32_t va = address_of(c, insn);
    const bool doubleword = (insn >> 26) == 60;
    uint32_t pa;
    if (!translate_store(c, va, va, pa)) return;
    // The word is read first, as the chip's read-modify cycle does; its value is not used.
    if (doubleword) read_doubleword(pa);
    else read_word(pa);
    if (rt == 0) return;
    if (!c->ll_bit || uint64_t(va) != c->cop0[COP0_LLADDR]) {
        c->gpr[rt] = 0;
        return;
    }
    const uint64_t value = static_cast<uint64_t>(c->gpr[rt]);
    if (doubleword) {
        bus_write32(pa, static_cast<uint32_t>(value >> 32), 0xFFFFFFFF);
        bus_write32(pa + 4, static_cast<uint32_t>(value), 0xFFFFFFFF);
    } else {
        bus_write32(pa, static_cast<uint32_t>(value), 0xFFFFFFFF);
    }
    c->gpr[rt] = 1;
}

// LWC2, LDC2, SWC2, SDC2: coprocessor 2's data registers, with no usability check.
void cpu_cop2_memory(uint32_t insn) {
    cpu_state* c = cpu;
    const int rt = insn_rt(insn);
    const uint32_t va = address_of(c, insn);
    uint32_t pa;
    switch (insn >> 26) {
        case 50:
            if (translate_load(c, va, va, pa)) c->cop2_data[rt] = read_word(pa);
            break;
        case 54:
            if (translate_load(c, va, va, pa)) c->cop2_data[rt] = read_doubleword(pa);
            break;
        case 58:
            if (translate_store(c, va, va, pa))
                bus_write32(pa, static_cast<uint32_t>(c->cop2_data[rt]), 0xFFFFFFFF);
            break;
        default:
            if (translate_store(c, va, va, pa)) {
                bus_write32(pa, static_cast<uint32_t>(c->cop2_data[rt] >> 32), 0xFFFFFFFF);
                bus_write32(pa + 4, static_cast<uint32_t>(c->cop2_data[rt]), 0xFFFFFFFF);
            }
            break;
    }
}
