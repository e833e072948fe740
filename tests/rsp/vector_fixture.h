// Calls into the vector unit's tables the way the interpreter does, with a small state setup.
#pragma once

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <cstring>

#include "rsp.h"
#include "rsp/vector_oracle.h"

namespace vector_test {

// COP2 vector operation word: rs = 16 + e.
constexpr uint32_t vector_insn(uint32_t funct, uint32_t vd, uint32_t vs, uint32_t vt,
                               uint32_t e = 0) {
    return 0x12u << 26 | (16 + e) << 21 | vt << 16 | vs << 11 | vd << 6 | funct;
}

// Runs an operation as the interpreter does: selects vt's elements, calls the table entry,
// writes vd. The reference selects the elements on its own.
inline void run_vector_op(uint32_t insn) {
    rsp.insn = insn;
    uint32_t funct = insn & 63, e = (insn >> 21) & 15, vt = (insn >> 16) & 31,
             vs = (insn >> 11) & 31, vd = (insn >> 6) & 31;
    __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(rsp.vr[vs].lane));
    __m128i t =
        rsp_select_element(_mm_load_si128(reinterpret_cast<const __m128i*>(rsp.vr[vt].lane)), e);
    __m128i r = rsp_vector_op_table[funct](s, t);
    _mm_store_si128(reinterpret_cast<__m128i*>(rsp.vr[vd].lane), r);
}

inline void set_lanes(uint16_t* lanes, uint16_t value) {
    for (int i = 0; i < 8; i++) lanes[i] = value;
}

// A cleared vector unit (state record, dmem, divide state) for each test.
class VectorUnit : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&rsp, 0, sizeof rsp);
        std::memset(dmem, 0, sizeof dmem);
        rsp_divide_in = rsp_divide_out = rsp_divide_high = 0;
    }
    static uint8_t& dmem_byte(uint32_t a) {
        return reinterpret_cast<uint8_t*>(dmem)[(a & 0xFFF) ^ 3];
    }
    static uint8_t& element(uint32_t vt, uint32_t b) {
        return reinterpret_cast<uint8_t*>(&rsp.vr[vt])[b ^ 1];
    }
};

}  // namespace vector_test
