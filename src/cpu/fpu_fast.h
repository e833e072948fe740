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
    static float load(cpu_state* c, uint32_t n, uint32_t mask) {
        float f;
        std::memcpy(&f, fpu_single_at(c, n, mask), sizeof f);
        return f;
    }
    static void store(cpu_state* c, uint32_t n, uint32_t mask, float f) {
        std::memcpy(fpu_single_at(c, n, mask), &f, sizeof f);
    }
    static bool is_zero_bits(cpu_state* c, uint32_t n, uint32_t mask) {
        return *fpu_single_at(c, n, mask) == 0;
    }
    static void move(cpu_state* c, uint32_t to, uint32_t from, uint32_t mask) {
        *fpu_single_at(c, to, mask) = *fpu_single_at(c, from, mask);
    }
};
template <>
struct fpu_fast_format<double> {
    static double load(cpu_state* c, uint32_t n, uint32_t mask) {
        double d;
        std::memcpy(&d, fpu_double_at(c, n, mask), sizeof d);
        return d;
    }
    static void store(cpu_state* c, uint32_t n, uint32_t mask, double d) {
        std::memcpy(fpu_double_at(c, n, mask), &d, sizeof d);
    }
    static bool is_zero_bits(cpu_state* c, uint32_t n, uint32_t mask) {
        return *fpu_double_at(c, n, mask) == 0;
    }
    static void move(cpu_state* c, uint32_t to, uint32_t from, uint32_t mask) {
        *fpu_double_at(c, to, mask) = *fpu_double_at(c, from, mask);
    }
};

// One arithmetic instruction in format F; false when it is not one of the fast ones.
template <typename F>
[[gnu::always_inline]] inline bool fpu_fast_arithmetic(cpu_state* c, uint32_t insn, uint32_t mask) {
    using format = fpu_fast_format<F>;
    const uint32_t ft = (insn >> 16) & 31, fs = (insn >> 11) & 31, fd = (insn >> 6) & 31;
    const uint32_t funct = insn & 63;
    switch (funct) {
        case 0:
            format::store(c, fd, mask, format::load(c, fs, mask) + format::load(c, ft, mask));
            return true;
        case 1:
            format::store(c, fd, mask, format::load(c, fs, mask) - format::load(c, ft, mask));
            return true;
        case 2:
            format::store(c, fd, mask, format::load(c, fs, mask) * format::load(c, ft, mask));
            return true;
        case 3:
            // A zero divisor may trap with FR = 0 (see cpu_cop1).
            if (mask == 30 && format::is_zero_bits(c, ft, mask)) return false;
            format::store(c, fd, mask, format::load(c, fs, mask) / format::load(c, ft, mask));
            return true;
        case 6: format::move(c, fd, fs, mask); return true;
        default: break;
    }
    if (funct < 48) return false;
    // C.cond: bit 2 less, bit 1 equal, bit 0 unordered.
    const F a = format::load(c, fs, mask), b = format::load(c, ft, mask);
    bool result;
    if (std::isnan(a) || std::isnan(b)) result = (funct & 1) != 0;
    else result = ((funct & 4) && a < b) || ((funct & 2) && a == b);
    c->cop_condition[1][(insn >> 8) & 7] = result ? 1 : 0;
    return true;
}

// One op-17 instruction if it is a fast one and coprocessor 1 is usable; false otherwise.
// The branch reads and writes the interpreter's copies of pc and branch_target.
[[gnu::always_inline]] inline bool fpu_fast(cpu_state* c, uint32_t insn, uint32_t& pc,
                                            uint32_t& branch_target) {
    const uint64_t status = c->cop0[COP0_STATUS];
    if (!(status & STATUS_CU1)) return false;
    const uint32_t mask = 30 | (static_cast<uint32_t>(status >> 26) & 1);
    const uint32_t fmt = (insn >> 21) & 31;
    if (fmt == 16) return fpu_fast_arithmetic<float>(c, insn, mask);
    if (fmt == 17) return fpu_fast_arithmetic<double>(c, insn, mask);
    const uint32_t rt = (insn >> 16) & 31, fs = (insn >> 11) & 31;
    switch (fmt) {
        case 0:  // MFC1
            set_gpr(c, static_cast<int>(rt), static_cast<int32_t>(*fpu_single_at(c, fs, mask)));
            return true;
        case 1:  // DMFC1
            set_gpr(c, static_cast<int>(rt), static_cast<int64_t>(*fpu_double_at(c, fs, mask)));
            return true;
        case 4:  // MTC1: with FR = 1 the upper half of the register is cleared
            if (mask == 31) c->fpr[fs] = static_cast<uint32_t>(c->gpr[rt]);
            else *fpu_single_at(c, fs, mask) = static_cast<uint32_t>(c->gpr[rt]);
            return true;
        case 5:  // DMTC1
            *fpu_double_at(c, fs, mask) = static_cast<uint64_t>(c->gpr[rt]);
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
