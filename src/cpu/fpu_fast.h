// The floating-point instructions the interpreter runs inside its loop: the register moves, the
// conditional branch, and ADD, SUB, MUL, DIV, MOV and the compares in single and double. Each
// gives exactly what cpu_cop1 gives; everything else, and every case that raises an exception,
// is left to cpu_cop1.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "cpu.h"
#include "cpu_private.h"

// Byte offsets into the floating-point registers. With FR = 0 (mask 30) single register n is
// the low or high half of register n & ~1 and double register n is register n & ~1; with FR = 1
// (mask 31) every register is whole.
inline uint32_t fpu_view_mask(const cpu_state* c) {
    return 30 | (static_cast<uint32_t>(c->cop0[COP0_STATUS] >> 26) & 1);
}
inline uint32_t* fpu_single_at(cpu_state* c, uint32_t n, uint32_t mask) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(c->fpr) + 4 * (n + (n & mask)));
}
inline uint64_t* fpu_double_at(cpu_state* c, uint32_t n, uint32_t mask) {
    return &c->fpr[n & mask];
}

template <typename F>
struct fpu_fast_format;
template <>
struct fpu_fast_format<float> {
    template <uint32_t MASK>
    static uint32_t* at(cpu_state* c, uint32_t n) {
        return fpu_single_at(c, n, MASK);
    }
};
template <>
struct fpu_fast_format<double> {
    template <uint32_t MASK>
    static uint64_t* at(cpu_state* c, uint32_t n) {
        return fpu_double_at(c, n, MASK);
    }
};

// Register fields of an op-17 instruction, decoded where a case uses them.
inline uint32_t fpu_ft(uint32_t insn) { return (insn >> 16) & 31; }
inline uint32_t fpu_fs(uint32_t insn) { return (insn >> 11) & 31; }
inline uint32_t fpu_fd(uint32_t insn) { return (insn >> 6) & 31; }

template <typename F, uint32_t MASK>
[[gnu::always_inline]] inline F fpu_load(cpu_state* c, uint32_t n) {
    F f;
    std::memcpy(&f, fpu_fast_format<F>::template at<MASK>(c, n), sizeof f);
    return f;
}
template <typename F, uint32_t MASK>
[[gnu::always_inline]] inline void fpu_store(cpu_state* c, uint32_t n, F f) {
    std::memcpy(fpu_fast_format<F>::template at<MASK>(c, n), &f, sizeof f);
}

// One arithmetic instruction in format F with register view MASK; false when it is not one of
// the fast ones.
template <typename F, uint32_t MASK>
[[gnu::always_inline]] inline bool fpu_fast_arithmetic(cpu_state* c, uint32_t insn) {
    const auto fs = [c, insn] { return fpu_load<F, MASK>(c, fpu_fs(insn)); };
    const auto ft = [c, insn] { return fpu_load<F, MASK>(c, fpu_ft(insn)); };
    const uint32_t funct = insn & 63;
    switch (funct) {
        case 0: fpu_store<F, MASK>(c, fpu_fd(insn), fs() + ft()); return true;
        case 1: fpu_store<F, MASK>(c, fpu_fd(insn), fs() - ft()); return true;
        case 2: fpu_store<F, MASK>(c, fpu_fd(insn), fs() * ft()); return true;
        case 3:
            // A zero divisor may trap with FR = 0 (see cpu_cop1).
            if (MASK == 30 && *fpu_fast_format<F>::template at<MASK>(c, fpu_ft(insn)) == 0)
                return false;
            fpu_store<F, MASK>(c, fpu_fd(insn), fs() / ft());
            return true;
        case 6:
            *fpu_fast_format<F>::template at<MASK>(c, fpu_fd(insn)) =
                *fpu_fast_format<F>::template at<MASK>(c, fpu_fs(insn));
            return true;
        case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55:
        case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 63: {
            // C.cond: bit 2 less, bit 1 equal, bit 0 unordered.
            const F a = fs(), b = ft();
            bool result;
            if (std::isnan(a) || std::isnan(b)) result = (funct & 1) != 0;
            else result = ((funct & 4) && a < b) || ((funct & 2) && a == b);
            c->cop_condition[1][(insn >> 8) & 7] = result ? 1 : 0;
            return true;
        }
        // Every other function listed, so that the switch is one table without a bound check.
        case 4: case 5: case 7 ... 47: return false;
        default: __builtin_unreachable();
    }
}

// The fast register moves and the branch (op 17 with fmt below 16) with register view MASK;
// false when the instruction is not one of them. The branch reads and writes the interpreter's
// copies of pc and branch_target.
template <uint32_t MASK>
[[gnu::always_inline]] inline bool fpu_fast_transfer(cpu_state* c, uint32_t insn, uint32_t& pc,
                                                     uint32_t& branch_target) {
    const auto rt = [insn] { return insn_rt(insn); };
    switch ((insn >> 21) & 31) {
        case 0:  // MFC1
            set_gpr(c, rt(), static_cast<int32_t>(*fpu_single_at(c, fpu_fs(insn), MASK)));
            return true;
        case 1:  // DMFC1
            set_gpr(c, rt(), static_cast<int64_t>(*fpu_double_at(c, fpu_fs(insn), MASK)));
            return true;
        case 4:  // MTC1: with FR = 1 the upper half of the register is cleared
            if (MASK == 31) c->fpr[fpu_fs(insn)] = static_cast<uint32_t>(c->gpr[rt()]);
            else *fpu_single_at(c, fpu_fs(insn), MASK) = static_cast<uint32_t>(c->gpr[rt()]);
            return true;
        case 5:  // DMTC1
            *fpu_double_at(c, fpu_fs(insn), MASK) = static_cast<uint64_t>(c->gpr[rt()]);
            return true;
        case 8: {  // BC1F, BC1T, BC1FL, BC1TL
            const bool taken = (c->cop_condition[1][(insn >> 18) & 7] != 0) == ((insn >> 16) & 1);
            if (taken)
                branch_target = pc + (static_cast<uint32_t>(static_cast<int16_t>(insn)) << 2);
            else if ((insn >> 17) & 1)
                pc += 4;
            return true;
        }
        default: return false;
    }
}
