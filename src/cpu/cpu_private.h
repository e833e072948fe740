// Helpers shared by the CPU's files: branch state, register writes, translation, memory access.
#pragma once

#include <cstdint>
#include <cstring>

#include "cpu.h"
#include "system.h"

constexpr uint32_t BRANCH_NONE = 0xFFFFFFFF;

constexpr uint64_t STATUS_IE = 1ull << 0;
constexpr uint64_t STATUS_EXL = 1ull << 1;
constexpr uint64_t STATUS_ERL = 1ull << 2;
constexpr uint64_t STATUS_KSU = 3ull << 3;
constexpr uint64_t STATUS_BEV = 1ull << 22;
constexpr uint64_t STATUS_CU0 = 1ull << 28;
constexpr uint64_t STATUS_CU1 = 1ull << 29;
constexpr uint64_t STATUS_CU2 = 1ull << 30;
constexpr uint64_t CAUSE_IP_MASK = 0xFC00;  // IP2-IP7: the lines software cannot write
constexpr uint64_t CAUSE_SW_MASK = 0x300;   // IP0, IP1
constexpr uint64_t CAUSE_INTERRUPT_MASK = 0xFF00;
constexpr uint64_t CAUSE_IP7 = 0x8000;
constexpr uint64_t CAUSE_BD = 0x80000000;

// Exception codes, with the two internal refill codes that become TLBL and TLBS.
enum cpu_exception_code : uint32_t {
    EXC_INT = 0,
    EXC_MOD = 1,
    EXC_TLBL = 2,
    EXC_TLBS = 3,
    EXC_SYS = 8,
    EXC_BP = 9,
    EXC_RI = 10,
    EXC_CPU = 11,
    EXC_TR = 13,
    EXC_REFILL_LOAD = 16,
    EXC_REFILL_STORE = 17,
};

inline uint32_t insn_rs(uint32_t insn) { return (insn >> 21) & 31; }
inline uint32_t insn_rt(uint32_t insn) { return (insn >> 16) & 31; }
inline uint32_t insn_rd(uint32_t insn) { return (insn >> 11) & 31; }

// A write to r0 is undone at once: one store instead of a test on every write.
inline void set_gpr(cpu_state* c, uint32_t r, int64_t value) {
    c->gpr[r] = value;
    c->gpr[0] = 0;
}

inline int64_t sign_extend32(uint32_t value) { return static_cast<int32_t>(value); }

// A pending interrupt line that Status lets through (IE set, EXL and ERL clear). The software
// lines count too: a Cause write that finds them masked leaves them pending for the next
// sampling point.
inline bool cop0_interrupt_enabled(const cpu_state* c) {
    uint32_t status = static_cast<uint32_t>(c->cop0[COP0_STATUS]);
    uint32_t cause = static_cast<uint32_t>(c->cop0[COP0_CAUSE]);
    return (status & cause & CAUSE_INTERRUPT_MASK) && (status & 7) == STATUS_IE;
}

// The 64-bit address of a load or store: the base register plus the sign-extended offset.
inline uint64_t load_store_address(const cpu_state* c, uint32_t insn) {
    return static_cast<uint64_t>(c->gpr[insn_rs(insn)]) +
           static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(insn)));
}

// The 64-bit kernel's unmapped window: an address whose bits 63-62 are binary 10 is the physical
// address in its low 32 bits, whatever its cache attribute (bits 61-59) and Status.KX say (no
// address errors). Every other address is its low 32 bits through the page map. An address whose
// upper half is the sign extension of its lower half is never in the window, so the common case
// costs one compare.
inline bool in_unmapped_window(uint64_t address) {
    return static_cast<uint64_t>(sign_extend32(static_cast<uint32_t>(address))) != address &&
           (address >> 62) == 2;
}

// Translation. Each returns true with the physical address, or raises the TLB exception for
// the address's low 32 bits and returns false.
inline bool translate_load(cpu_state* c, uint64_t address, uint32_t& pa) {
    const uint32_t va = static_cast<uint32_t>(address);
    if (in_unmapped_window(address)) {
        pa = va;
        return true;
    }
    uint32_t entry = c->pagemap->page_entry[va >> 12];
    if (!(entry & PAGE_VALID)) {
        cop0_tlb_exception((entry & PAGE_MAPPED) ? EXC_TLBL : EXC_REFILL_LOAD, va);
        return false;
    }
    pa = (entry & 0xFFFFF000) | (va & 0xFFF);
    return true;
}

inline bool translate_store(cpu_state* c, uint64_t address, uint32_t& pa) {
    const uint32_t va = static_cast<uint32_t>(address);
    if (in_unmapped_window(address)) {
        pa = va;
        return true;
    }
    uint32_t entry = c->pagemap->page_entry[va >> 12];
    if (!(entry & PAGE_WRITABLE)) {
        uint32_t code = (entry & PAGE_VALID)    ? EXC_MOD
                        : (entry & PAGE_MAPPED) ? EXC_TLBS
                                                : EXC_REFILL_STORE;
        cop0_tlb_exception(code, va);
        return false;
    }
    pa = (entry & 0xFFFFF000) | (va & 0xFFF);
    return true;
}

// Word reads go through the read map, with RDRAM first.
inline uint32_t read_word(uint32_t pa) {
    if (pa < RDRAM_SIZE) return rdram[pa >> 2];
    return bus_read32(pa, 0xFFFFFFFF);
}

inline uint64_t read_doubleword(uint32_t pa) {
    uint64_t high = read_word(pa);
    return (high << 32) | read_word(pa + 4);
}

// The CPU's writes: below `mi_direct_store_limit` straight into RDRAM; the rest of RDRAM only
// while the MI's repeated write is armed, which takes the store's bytes; everything else through
// the one write map of bus_write32.
inline void write_word(uint32_t pa, uint32_t value) {
    if (pa < mi_direct_store_limit) rdram[pa >> 2] = value;
    else if (pa < RDRAM_SIZE) mi_repeat_write(pa & ~3u, value, 4);
    else bus_write32(pa, value, 0xFFFFFFFF);
}

inline void write_doubleword(uint32_t pa, uint64_t value) {
    if (pa >= mi_direct_store_limit && pa < RDRAM_SIZE) {
        mi_repeat_write(pa & ~3u, value, 8);
        return;
    }
    write_word(pa, static_cast<uint32_t>(value >> 32));
    write_word(pa + 4, static_cast<uint32_t>(value));
}

// Coprocessor 0 and 2 instructions (op 16 and op 18).
void cpu_cop0(uint32_t insn);
void cpu_cop2(uint32_t insn);

// Partial words. k is the byte offset of the address in its word (0-3) or doubleword (0-7),
// counted from the most significant byte. The loads merge memory m into register r: the left
// forms (LWL, LDL) take memory bytes from k on into the high end of the register, the right
// forms (LWR, LDR) memory bytes up to k into its low end.
inline uint32_t merge_load_left(uint32_t k, uint32_t r, uint32_t m) {
    return k == 0 ? m : (r & (0xFFFFFFu >> (24 - 8 * k))) | (m << (8 * k));
}
inline uint32_t merge_load_right(uint32_t k, uint32_t r, uint32_t m) {
    return k == 3 ? m : (r & (0xFFFFFF00u << (8 * k))) | (m >> (24 - 8 * k));
}
inline uint64_t merge_load_left(uint32_t k, uint64_t r, uint64_t m) {
    return k == 0 ? m : (r & (0x00FFFFFFFFFFFFFFull >> (56 - 8 * k))) | (m << (8 * k));
}
inline uint64_t merge_load_right(uint32_t k, uint64_t r, uint64_t m) {
    return k == 7 ? m : (r & (0xFFFFFFFFFFFFFF00ull << (8 * k))) | (m >> (56 - 8 * k));
}
// The stores merge register r into memory m: SWL and SDL write the register's high bytes from
// k on, SWR and SDR its low bytes up to k. A store that covers the whole word needs no read.
inline bool store_left_is_whole(uint32_t k) { return k == 0; }
inline bool store_right_is_whole(uint32_t k, uint32_t last) { return k == last; }
inline uint32_t merge_store_left(uint32_t k, uint32_t r, uint32_t m) {
    return (m & (0xFFFFFF00u << (24 - 8 * k))) | (r >> (8 * k));
}
inline uint32_t merge_store_right(uint32_t k, uint32_t r, uint32_t m) {
    return (m & (0xFFFFFFu >> (8 * k))) | (r << (24 - 8 * k));
}
inline uint64_t merge_store_left(uint32_t k, uint64_t r, uint64_t m) {
    return (m & (0xFFFFFFFFFFFFFF00ull << (56 - 8 * k))) | (r >> (8 * k));
}
inline uint64_t merge_store_right(uint32_t k, uint64_t r, uint64_t m) {
    return (m & (0x00FFFFFFFFFFFFFFull >> (8 * k))) | (r << (56 - 8 * k));
}

// The memory instructions that are not on the hot path: load-linked and store-conditional, the
// coprocessor 2 forms.
void cpu_load_linked(uint32_t insn);
void cpu_store_conditional(uint32_t insn);
void cpu_cop2_memory(uint32_t insn);
