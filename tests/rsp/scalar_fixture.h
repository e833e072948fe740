// A powered-on machine whose RSP runs hand-encoded microcode from imem.
#pragma once

#include <cstring>
#include <initializer_list>

#include "core/cpu_fixture.h"
#include "rsp.h"

namespace rspasm {

using namespace mips;

// SPECIAL with the operands in assembler order.
constexpr uint32_t special(uint32_t funct, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t sa = 0) {
    return rtype(funct, rs, rt, rd, sa);
}
// Vector moves: element e in bits 10-7.
constexpr uint32_t cop2(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t e = 0) {
    return cop(2, rs, rt, rd) | (e << 7);
}
constexpr uint32_t mfc2(uint32_t rt, uint32_t vs, uint32_t e) {
    return cop2(0, rt, vs, e);
}
constexpr uint32_t cfc2(uint32_t rt, uint32_t rd) {
    return cop2(2, rt, rd);
}
constexpr uint32_t mtc2(uint32_t rt, uint32_t vd, uint32_t e) {
    return cop2(4, rt, vd, e);
}
constexpr uint32_t ctc2(uint32_t rt, uint32_t rd) {
    return cop2(6, rt, rd);
}
// A vector operation: rs = 16 + the element e, then vt, the vs field, vd and funct.
constexpr uint32_t vector_op(uint32_t funct, uint32_t vd, uint32_t vs, uint32_t vt,
                             uint32_t e = 0) {
    return cop(2, 16 + e, vt, vs) | vd << 6 | funct;
}
// LWC2 and SWC2: the member in rd, vt in rt, the element in bits 10-7 and the offset, in units of
// the member's access size, in the 7-bit field of bits 6-0.
constexpr uint32_t vector_memory(uint32_t op, uint32_t member, uint32_t vt, uint32_t e,
                                 int32_t offset, uint32_t base) {
    return op << 26 | base << 21 | vt << 16 | member << 11 | e << 7 |
           (static_cast<uint32_t>(offset) & 0x7F);
}
constexpr uint32_t lwc2(uint32_t member, uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    return vector_memory(50, member, vt, e, offset, base);
}
constexpr uint32_t swc2(uint32_t member, uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    return vector_memory(58, member, vt, e, offset, base);
}

}  // namespace rspasm

class RspTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::memset(imem, 0, sizeof imem);
        std::memset(dmem, 0, sizeof dmem);
        rcp_registers.SP_STATUS = 0;
        rcp_registers.SP_PC = 0x04001000;
    }

    // Places instruction words in imem from the byte offset `at` on (wrapping at 4 KB).
    static void code(uint32_t at, std::initializer_list<uint32_t> words) {
        for (uint32_t word : words) {
            imem[(at & 0xFFF) >> 2] = word;
            at += 4;
        }
    }
    static uint8_t& dmem_byte(uint32_t address) {
        return reinterpret_cast<uint8_t*>(dmem)[(address & 0xFFF) ^ 3];
    }
    // Element byte b of a vector register (element bytes 16-31 are its spill bytes).
    static uint8_t& element_byte(uint32_t reg, uint32_t b) {
        return reinterpret_cast<uint8_t*>(&rsp.vr[reg])[b ^ 1];
    }
};
