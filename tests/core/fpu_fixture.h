// A zero-filled CPU record with coprocessor 1 usable, and encoders for COP1 instructions, for
// tests that drive cpu_cop1 directly.
#pragma once

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "cpu.h"

namespace fpu_test {

constexpr uint64_t STATUS_CU1 = 1ull << 29;
constexpr uint32_t BRANCH_ADDR = 0x80001000;  // address of the instruction under test
constexpr uint32_t NO_TARGET = 0xFFFFFFFF;
constexpr uint32_t MXCSR_FTZ_DAZ = 0x8040;

// fmt values (rs) of the arithmetic forms.
constexpr uint32_t FMT_S = 16;
constexpr uint32_t FMT_D = 17;
constexpr uint32_t FMT_W = 20;
constexpr uint32_t FMT_L = 21;

// rs values of the moves and the branch.
constexpr uint32_t RS_MFC1 = 0;
constexpr uint32_t RS_DMFC1 = 1;
constexpr uint32_t RS_CFC1 = 2;
constexpr uint32_t RS_MTC1 = 4;
constexpr uint32_t RS_DMTC1 = 5;
constexpr uint32_t RS_CTC1 = 6;
constexpr uint32_t RS_BC1 = 8;

inline uint32_t cop1_op(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
inline uint32_t cop1_move(uint32_t rs, uint32_t rt, uint32_t fs) {
    return cop1_op(rs, rt, fs, 0, 0);
}
// BC1F (likely 0, on_true 0), BC1T, BC1FL, BC1TL.
inline uint32_t bc1(uint32_t cc, bool likely, bool on_true, int16_t offset) {
    return (17u << 26) | (RS_BC1 << 21) | (cc << 18) | (uint32_t(likely) << 17) |
           (uint32_t(on_true) << 16) | uint16_t(offset);
}
// C.cond.fmt fs, ft into cc.
inline uint32_t compare_op(uint32_t fmt, uint32_t cond, uint32_t fs, uint32_t ft, uint32_t cc) {
    return cop1_op(fmt, ft, fs, cc << 2, 48 + cond);
}

inline uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
inline uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
inline float float_of(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
inline double double_of(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

class FpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cpu_ = cpu;
        saved_csr_ = _mm_getcsr();
        // The emulator's thread mode: denormal operands and results are zero.
        _mm_setcsr(saved_csr_ | MXCSR_FTZ_DAZ);
        std::memset(&record_, 0, sizeof record_);
        record_.cop0[COP0_STATUS] = STATUS_CU1;
        record_.insn_addr = BRANCH_ADDR;
        record_.pc = BRANCH_ADDR + 4;
        record_.branch_target = NO_TARGET;
        cpu = &record_;
    }
    void TearDown() override {
        cpu = saved_cpu_;
        _mm_setcsr(saved_csr_);
    }

    void set_fr(bool on) {
        if (on)
            record_.cop0[COP0_STATUS] |= STATUS_FR;
        else
            record_.cop0[COP0_STATUS] &= ~STATUS_FR;
    }
    void set_single(uint32_t n, uint32_t bits) {
        std::memcpy(cpu_fpr_single(&record_, n), &bits, sizeof bits);
    }
    void set_single(uint32_t n, float f) { set_single(n, bits_of(f)); }
    void set_double(uint32_t n, uint64_t bits) {
        std::memcpy(cpu_fpr_double(&record_, n), &bits, sizeof bits);
    }
    void set_double(uint32_t n, double d) { set_double(n, bits_of(d)); }
    uint32_t single_bits(uint32_t n) {
        uint32_t bits;
        std::memcpy(&bits, cpu_fpr_single(&record_, n), sizeof bits);
        return bits;
    }
    uint64_t double_bits(uint32_t n) {
        uint64_t bits;
        std::memcpy(&bits, cpu_fpr_double(&record_, n), sizeof bits);
        return bits;
    }

    // Runs insn and checks that it ended exactly as a direct call of the expected exception
    // entry would: `expect` turns a copy of the record before the instruction into the expected
    // record (the instruction's own effects, then the entry).
    template <typename Expect>
    void expect_same_record_as(uint32_t insn, Expect expect) {
        cpu_state expected = record_;
        cpu_cop1(insn);
        cpu_state actual = record_;
        record_ = expected;
        expect();
        expected = record_;
        record_ = actual;
        EXPECT_EQ(actual.cop0[COP0_CAUSE], expected.cop0[COP0_CAUSE]);
        EXPECT_EQ(actual.pc, expected.pc);
        EXPECT_EQ(actual.cop1_control[FCR31_INDEX], expected.cop1_control[FCR31_INDEX]);
        EXPECT_EQ(actual.cop_unusable_ce, expected.cop_unusable_ce);
        EXPECT_EQ(0, std::memcmp(&actual, &expected, sizeof actual));
    }

    // Whether cop0_exception is the real entry (it moves pc to a vector), so that tests can also
    // check Cause and pc by value once the exception code is linked in.
    static bool exception_entry_is_live() {
        cpu_state* saved = cpu;
        cpu_state probe;
        std::memset(&probe, 0, sizeof probe);
        probe.branch_target = NO_TARGET;
        cpu = &probe;
        cop0_exception(15, 1);
        cpu = saved;
        return probe.pc != 0 || probe.cop0[COP0_CAUSE] != 0;
    }

    cpu_state record_;

private:
    cpu_state* saved_cpu_ = nullptr;
    unsigned saved_csr_ = 0;
};

}  // namespace fpu_test
