// A tiny MIPS encoder and a machine whose CPU runs hand-placed code from RDRAM in kseg0.
#pragma once

#include <initializer_list>

#include "machine_fixture.h"

namespace mips {

// Packs an R-type word with the opcode field left at 0 and funct in the low six bits; for example
// jr(31) is rtype(8, 31, 0, 0) = 31 << 21 | 8 = 0x03E00008.
constexpr uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The immediate is masked to 16 bits so that a negative offset, converted to uint32_t, cannot
// spill into rt or rs; beq with offset -1 encodes 0xFFFF.
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// Opcode 1 puts the sub-operation in the rt field, which is why rt comes first here while itype
// takes rs first.
constexpr uint32_t regimm(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(1, rs, rt, imm); }
// Only address bits 27..2 are kept, so j(CODE) encodes (0x80001000 >> 2) & 0x3FFFFFF = 0x400 and
// gives 0x08000400.
constexpr uint32_t jtype(uint32_t op, uint32_t address) {
    return (op << 26) | ((address >> 2) & 0x3FFFFFF);
}
// The opcode 16 + z selects coprocessor z, and rs carries the move kind; the wrappers below use 0,
// 1, 4 and 5.
constexpr uint32_t cop(uint32_t z, uint32_t rs, uint32_t rt, uint32_t rd) {
    return ((16 + z) << 26) | (rs << 21) | (rt << 16) | (rd << 11);
}

constexpr uint32_t NOP = 0;
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(9, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(13, rs, rt, imm); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return itype(15, 0, rt, imm); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return itype(4, rs, rt, off); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return itype(5, rs, rt, off); }
constexpr uint32_t j(uint32_t address) { return jtype(2, address); }
constexpr uint32_t jal(uint32_t address) { return jtype(3, address); }
constexpr uint32_t jr(uint32_t rs) { return rtype(8, rs, 0, 0); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return rtype(9, rs, 0, rd); }
constexpr uint32_t syscall() { return rtype(12, 0, 0, 0); }
constexpr uint32_t brk() { return rtype(13, 0, 0, 0); }
// The base register goes in the rs field and the offset in the masked immediate.
constexpr uint32_t mem(uint32_t op, uint32_t rt, uint32_t base, int32_t off) {
    return itype(op, base, rt, off);
}
constexpr uint32_t lw(uint32_t rt, uint32_t base, int32_t off) { return mem(35, rt, base, off); }
constexpr uint32_t sw(uint32_t rt, uint32_t base, int32_t off) { return mem(43, rt, base, off); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return cop(0, 0, rt, rd); }
constexpr uint32_t dmfc0(uint32_t rt, uint32_t rd) { return cop(0, 1, rt, rd); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return cop(0, 4, rt, rd); }
constexpr uint32_t dmtc0(uint32_t rt, uint32_t rd) { return cop(0, 5, rt, rd); }
// Bit 25 marks a coprocessor-0 operation, so funct alone picks TLBR, TLBWI, TLBWR, TLBP or ERET.
constexpr uint32_t co0(uint32_t funct) { return (16u << 26) | (1u << 25) | funct; }
constexpr uint32_t TLBR = co0(1), TLBWI = co0(2), TLBWR = co0(6), TLBP = co0(8), ERET = co0(0x18);

}  // namespace mips

class CpuTest : public MachineTest {
protected:
    // This kseg0 address reaches physical 0x1000 in RDRAM, which is where load places code by
    // default.
    static constexpr uint32_t CODE = 0x80001000;

    void SetUp() override {
        MachineTest::SetUp();
        // After this clear, every word not placed by load reads as 0, which is NOP.
        std::memset(rdram, 0, RDRAM_SIZE);
        cpu->cop0[COP0_STATUS] = 0;  // kernel mode, normal vectors, interrupts off
        cpu->pc = CODE;
    }

    // Places words in RDRAM at a kseg0/kseg1 address (or a physical one below 8 MB).
    static void load(std::initializer_list<uint32_t> code, uint32_t at = CODE) {
        // Clearing the top three bits strips the segment; 0xA0002000 becomes 0x2000, which is word
        // index 0x800.
        uint32_t pa = at & 0x1FFFFFFF;
        for (uint32_t word : code) {
            rdram[pa >> 2] = word;
            pa += 4;
        }
    }

    // Runs one instruction (and its delay slot if it is a branch).
    static int step() { return cpu_run(1); }

    static uint64_t& cop0(int r) { return cpu->cop0[r]; }
    // The exception code sits in bits 2..6 of Cause.
    static uint32_t exc_code() { return (cpu->cop0[COP0_CAUSE] >> 2) & 31; }

    // Maps TLB entry n with the given fields through the COP0 registers.
    static void tlb_set(uint32_t n, uint64_t page_mask, uint64_t entry_hi, uint64_t lo0,
                        uint64_t lo1) {
        // tlb_write_indexed takes every field from these COP0 registers, so they are staged first
        // and keep the new values afterwards.
        cpu->cop0[COP0_INDEX] = n;
        cpu->cop0[COP0_PAGEMASK] = page_mask;
        cpu->cop0[COP0_ENTRYHI] = entry_hi;
        cpu->cop0[COP0_ENTRYLO0] = lo0;
        cpu->cop0[COP0_ENTRYLO1] = lo1;
        tlb_write_indexed();
    }
    // EntryLo for a physical address with V, D and G bits.
    static uint64_t entry_lo(uint32_t pa, bool valid, bool dirty, bool global = false) {
        // The frame number pa >> 12 goes at bit 6; pa 0x200000, valid and dirty, gives (0x200 <<
        // 6) | 6 = 0x8006.
        return (uint64_t(pa >> 12) << 6) | (dirty ? 4 : 0) | (valid ? 2 : 0) | (global ? 1 : 0);
    }
    // The pagemap is indexed by 4 KB page, that is va >> 12.
    static uint32_t page(uint32_t va) { return cpu->pagemap->page_entry[va >> 12]; }
};
