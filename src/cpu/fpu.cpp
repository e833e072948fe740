// VR4300 floating-point unit (coprocessor 1, op 17): moves between the general and
// floating-point registers, the control registers with the eight condition codes, BC1, and the
// single and double arithmetic, conversions and compares, with the MIPS IV additions (conditional
// moves, RECIP, RSQRT, condition codes 1-7).
//
// Arithmetic is the host's IEEE single and double arithmetic in round-to-nearest. Denormal
// operands and results are flushed to zero by the thread's floating-point mode (FTZ and DAZ),
// which the frame step sets. Of the floating-point exceptions only divide by zero is
// raised; every other condition gives the host's IEEE default result and leaves FCR31 alone.
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "cpu.h"
#include "cpu_private.h"

namespace {

constexpr uint32_t EXC_FPE = 15;

// FCR31. Bits 0-1 pick the rounding mode, which only CVT.W and CVT.L obey. The condition codes
// (bit 23 for cc0, bits 25-31 for cc1-cc7) live in the condition bytes; in the stored register
// those bits only matter on CTC1 and are rebuilt from the bytes on CFC1. Bit 24 (flush) is plain
// storage.
constexpr uint32_t FCR31_ROUNDING_MODE = 0x3;
constexpr uint64_t FCR31_FLAG_DIV_ZERO = 0x20;
constexpr uint64_t FCR31_ENABLE_DIV_ZERO = 0x400;
constexpr uint64_t FCR31_CAUSE_DIV_ZERO = 0x8000;
constexpr uint32_t FCR31_STORED_BITS = 0x17FFFFF;
constexpr int FCR31_CC0_BIT = 23;
constexpr int FCR31_CC1_BIT = 25;

// FCR31 rounding modes.
enum rounding_mode : uint32_t {
    ROUND_NEAREST_EVEN = 0,
    ROUND_TOWARD_ZERO = 1,
    ROUND_UP = 2,
    ROUND_DOWN = 3,
};

// Instruction fields.
inline uint32_t field_ft(uint32_t insn) {
    return (insn >> 16) & 31;
}
inline uint32_t field_fs(uint32_t insn) {
    return (insn >> 11) & 31;
}
inline uint32_t field_fd(uint32_t insn) {
    return (insn >> 6) & 31;
}
inline uint32_t field_funct(uint32_t insn) {
    return insn & 63;
}
// Condition code tested by BC1, MOVF and MOVT.
inline uint32_t field_test_cc(uint32_t insn) {
    return (insn >> 18) & 7;
}
// Condition code written by a compare.
inline uint32_t field_compare_cc(uint32_t insn) {
    return (insn >> 8) & 7;
}
// The format is read from two single bits, whatever the rest of fmt holds: bit 21 selects
// double (64-bit integer for a CVT source), bit 23 an integer source for CVT.S and CVT.D.
inline bool format_is_double(uint32_t insn) {
    return (insn >> 21) & 1;
}
inline bool format_is_integer(uint32_t insn) {
    return (insn >> 23) & 1;
}

inline bool fr_set() {
    return (cpu->cop0[COP0_STATUS] & STATUS_FR) != 0;
}
inline uint8_t* condition_codes() {
    return cpu->cop_condition[1];
}
inline uint64_t& fcr31() {
    return cpu->cop1_control[FCR31_INDEX];
}

// Register views. A 32-bit write changes only its own half; a 64-bit write the whole register.
inline uint32_t fpr_read_word(uint32_t n) {
    uint32_t value;
    std::memcpy(&value, cpu_fpr_single(cpu, n), sizeof value);
    return value;
}
inline void fpr_write_word(uint32_t n, uint32_t value) {
    std::memcpy(cpu_fpr_single(cpu, n), &value, sizeof value);
}
inline uint64_t fpr_read_dword(uint32_t n) {
    uint64_t value;
    std::memcpy(&value, cpu_fpr_double(cpu, n), sizeof value);
    return value;
}
inline void fpr_write_dword(uint32_t n, uint64_t value) {
    std::memcpy(cpu_fpr_double(cpu, n), &value, sizeof value);
}

// The two arithmetic formats: a float lives in the single view, a double in the double view.
template <typename F>
struct fp_format;
template <>
struct fp_format<float> {
    using bits = uint32_t;
    static constexpr bits SIGN = 0x80000000u;
    static bits read(uint32_t n) { return fpr_read_word(n); }
    static void write(uint32_t n, bits value) { fpr_write_word(n, value); }
};
template <>
struct fp_format<double> {
    using bits = uint64_t;
    static constexpr bits SIGN = 0x8000000000000000ull;
    static bits read(uint32_t n) { return fpr_read_dword(n); }
    static void write(uint32_t n, bits value) { fpr_write_dword(n, value); }
};

template <typename F>
F load(uint32_t n) {
    typename fp_format<F>::bits b = fp_format<F>::read(n);
    F value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}
template <typename F>
void store(uint32_t n, F value) {
    typename fp_format<F>::bits b;
    std::memcpy(&b, &value, sizeof b);
    fp_format<F>::write(n, b);
}

// Conversions to integers.

// A denormal double becomes a zero of its sign. The host arithmetic does this through the
// thread's DAZ mode, but floor and ceil are library routines that may work on the bits, so the
// conversions flush their operand themselves.
double flush_denormal(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    if (((b >> 52) & 0x7FF) == 0) b &= 0x8000000000000000ull;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Rounds to an integral value in the given mode. NaN and the infinities come back unchanged
// (and then convert to the most negative integer). Nearest rounds half to even, computed
// without adding 0.5 first: x - floor(x) is exact, so 0.49999999999999994 gives 0.
double round_integral(double x, uint32_t mode) {
    x = flush_denormal(x);
    switch (mode) {
        case ROUND_NEAREST_EVEN: {
            double r = std::floor(x);
            double rest = x - r;
            // A half is only possible below 2^52, where r fits an int64.
            if (rest > 0.5 || (rest == 0.5 && (static_cast<int64_t>(r) & 1))) r += 1.0;
            return r;
        }
        case ROUND_TOWARD_ZERO:
            return x < 0.0 ? std::ceil(x) : std::floor(x);
        case ROUND_UP:
            return std::ceil(x);
        default:
            return std::floor(x);
    }
}

// An integral value, NaN or infinity to a 32- or 64-bit integer. Anything outside the range
// gives the most negative integer; only in-range values reach the cast.
uint32_t to_word(double r) {
    if (!(r >= -2147483648.0 && r < 2147483648.0)) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(r));
}
uint64_t to_long(double r) {
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        return 0x8000000000000000ull;
    }
    return static_cast<uint64_t>(static_cast<int64_t>(r));
}

// ROUND and TRUNC (and CVT.W/CVT.L in those modes) convert in one host instruction: the
// thread's rounding mode is round-to-nearest-even, and an operand that is NaN, infinite or
// beyond the 64-bit range gives the most negative 64-bit integer, as the 32-bit form does once
// the result does not fit 32 bits. A denormal operand gives 0 either way.
#if defined(__x86_64__)
uint64_t round_to_long(double x) {
    return static_cast<uint64_t>(_mm_cvtsd_si64(_mm_set_sd(x)));
}
uint64_t truncate_to_long(double x) {
    return static_cast<uint64_t>(_mm_cvttsd_si64(_mm_set_sd(x)));
}
#else
uint64_t round_to_long(double x) {
    return to_long(round_integral(x, ROUND_NEAREST_EVEN));
}
uint64_t truncate_to_long(double x) {
    return to_long(round_integral(x, ROUND_TOWARD_ZERO));
}
#endif
uint32_t long_to_word(uint64_t v) {
    const int64_t i = static_cast<int64_t>(v);
    return i >= INT32_MIN && i <= INT32_MAX ? static_cast<uint32_t>(i) : 0x80000000u;
}

uint64_t convert_to_long(double x, uint32_t mode) {
    if (mode == ROUND_NEAREST_EVEN) return round_to_long(x);
    if (mode == ROUND_TOWARD_ZERO) return truncate_to_long(x);
    return to_long(round_integral(x, mode));
}
uint32_t convert_to_word(double x, uint32_t mode) {
    if (mode == ROUND_NEAREST_EVEN) return long_to_word(round_to_long(x));
    if (mode == ROUND_TOWARD_ZERO) return long_to_word(truncate_to_long(x));
    return to_word(round_integral(x, mode));
}

// Undefined functs raise the reserved-instruction exception with FR = 0; with FR = 1 they do
// nothing.
void undefined_funct() {
    if (!fr_set()) cop0_reserved_instruction_exception();
}

// DIV. With FR = 0 a divisor whose bit pattern is 0 (positive zero only) traps when the
// divide-by-zero enable is set, and fd keeps its value; otherwise the host divides (an infinity
// or NaN) and no flag is set. With FR = 1 the divisor is never checked.
template <typename F>
void divide(uint32_t fd, uint32_t fs, uint32_t ft) {
    if (!fr_set() && fp_format<F>::read(ft) == 0 && (fcr31() & FCR31_ENABLE_DIV_ZERO)) {
        fcr31() |= FCR31_FLAG_DIV_ZERO | FCR31_CAUSE_DIV_ZERO;
        cop0_exception(EXC_FPE, 1);
        return;
    }
    store<F>(fd, load<F>(fs) / load<F>(ft));
}

// RSQRT. The single form refines a first estimate with one Newton step in single precision, in
// this order. The estimate is the exact reciprocal square root rather than the host's
// approximate instruction, whose bits differ between x86 vendors.
float reciprocal_sqrt(float x) {
    float y0 = 1.0f / std::sqrt(x);
    return (y0 * -0.5f) * (x * y0 * y0 - 3.0f);
}
double reciprocal_sqrt(double x) {
    return 1.0 / std::sqrt(x);
}

// The compares set cc i from the standard 4-bit condition (funct bits 0-3): bit 2 less, bit 1
// equal, bit 0 unordered. Bit 3 (the signalling forms) raises nothing here.
template <typename F>
void compare(uint32_t insn) {
    const F a = load<F>(field_fs(insn));
    const F b = load<F>(field_ft(insn));
    const uint32_t cond = field_funct(insn) & 15;
    bool result;
    if (std::isnan(a) || std::isnan(b))
        result = (cond & 1) != 0;
    else
        result = ((cond & 4) && a < b) || ((cond & 2) && a == b);
    condition_codes()[field_compare_cc(insn)] = result ? 1 : 0;
}

// Every arithmetic funct except CVT.S and CVT.D, in format F.
template <typename F>
void arithmetic(uint32_t insn) {
    using format = fp_format<F>;
    const uint32_t fd = field_fd(insn);
    const uint32_t fs = field_fs(insn);
    const uint32_t ft = field_ft(insn);
    const uint32_t funct = field_funct(insn);
    switch (funct) {
        case 0:  // ADD
            store<F>(fd, load<F>(fs) + load<F>(ft));
            return;
        case 1:  // SUB
            store<F>(fd, load<F>(fs) - load<F>(ft));
            return;
        case 2:  // MUL
            store<F>(fd, load<F>(fs) * load<F>(ft));
            return;
        case 3:  // DIV
            divide<F>(fd, fs, ft);
            return;
        case 4:  // SQRT
            store<F>(fd, std::sqrt(load<F>(fs)));
            return;
        case 5:  // ABS: the sign bit cleared, NaN included
            format::write(fd, format::read(fs) & ~format::SIGN);
            return;
        case 6:  // MOV
            format::write(fd, format::read(fs));
            return;
        case 7:  // NEG: the sign bit flipped, NaN included
            format::write(fd, format::read(fs) ^ format::SIGN);
            return;
        case 8:   // ROUND.L
        case 9:   // TRUNC.L
        case 10:  // CEIL.L
        case 11:  // FLOOR.L
            fpr_write_dword(fd, convert_to_long(load<F>(fs), funct & 3));
            return;
        case 12:  // ROUND.W
        case 13:  // TRUNC.W
        case 14:  // CEIL.W
        case 15:  // FLOOR.W
            fpr_write_word(fd, convert_to_word(load<F>(fs), funct & 3));
            return;
        case 17:  // MOVF, MOVT: bit 16 is the condition value that moves
            if (condition_codes()[field_test_cc(insn)] == ((insn >> 16) & 1)) {
                format::write(fd, format::read(fs));
            }
            return;
        case 18:  // MOVZ
            if (cpu->gpr[static_cast<uint32_t>(insn_rt(insn))] == 0) format::write(fd, format::read(fs));
            return;
        case 19:  // MOVN
            if (cpu->gpr[static_cast<uint32_t>(insn_rt(insn))] != 0) format::write(fd, format::read(fs));
            return;
        case 21:  // RECIP
            store<F>(fd, F(1) / load<F>(fs));
            return;
        case 22:  // RSQRT
            store<F>(fd, reciprocal_sqrt(load<F>(fs)));
            return;
        case 36:  // CVT.W, in the FCR31 rounding mode
            fpr_write_word(fd, convert_to_word(load<F>(fs), fcr31() & FCR31_ROUNDING_MODE));
            return;
        case 37:  // CVT.L, in the FCR31 rounding mode
            fpr_write_dword(fd, convert_to_long(load<F>(fs), fcr31() & FCR31_ROUNDING_MODE));
            return;
        default:
            if (funct >= 48)
                compare<F>(insn);
            else
                undefined_funct();
            return;
    }
}

// CVT.S: from the 32- or 64-bit integer view, or else from the double view (for fmt S too).
void convert_to_single(uint32_t insn) {
    const uint32_t fs = field_fs(insn);
    float result;
    if (!format_is_integer(insn))
        result = static_cast<float>(load<double>(fs));
    else if (format_is_double(insn))
        result = static_cast<float>(static_cast<int64_t>(fpr_read_dword(fs)));
    else
        result = static_cast<float>(static_cast<int32_t>(fpr_read_word(fs)));
    store<float>(field_fd(insn), result);
}

// CVT.D: from the 32- or 64-bit integer view, or else from the single view (for fmt D too).
void convert_to_double(uint32_t insn) {
    const uint32_t fs = field_fs(insn);
    double result;
    if (!format_is_integer(insn))
        result = load<float>(fs);
    else if (format_is_double(insn))
        result = static_cast<double>(static_cast<int64_t>(fpr_read_dword(fs)));
    else
        result = static_cast<int32_t>(fpr_read_word(fs));
    store<double>(field_fd(insn), result);
}

void execute_arithmetic(uint32_t insn) {
    switch (field_funct(insn)) {
        case 32:
            convert_to_single(insn);
            return;
        case 33:
            convert_to_double(insn);
            return;
        default:
            if (format_is_double(insn))
                arithmetic<double>(insn);
            else
                arithmetic<float>(insn);
            return;
    }
}

// CFC1 31: the stored bits with the condition codes rebuilt from the bytes.
uint32_t read_fcr31() {
    uint32_t value = static_cast<uint32_t>(fcr31()) & FCR31_STORED_BITS;
    const uint8_t* cc = condition_codes();
    if (cc[0]) value |= 1u << FCR31_CC0_BIT;
    for (int i = 1; i < 8; ++i) {
        if (cc[i]) value |= 1u << (FCR31_CC1_BIT + i - 1);
    }
    return value;
}

void move_from_control(uint32_t insn) {
    const uint32_t fs = field_fs(insn);
    const uint32_t value =
        fs == FCR31_INDEX ? read_fcr31() : static_cast<uint32_t>(cpu->cop1_control[fs]);
    set_gpr(cpu, insn_rt(insn), static_cast<int32_t>(value));
}

// CTC1 stores the low word; FCR31 also loads the condition bytes. FCR0 is plain storage too.
void move_to_control(uint32_t insn) {
    const uint32_t fs = field_fs(insn);
    const uint32_t value = static_cast<uint32_t>(cpu->gpr[static_cast<uint32_t>(insn_rt(insn))]);
    cpu->cop1_control[fs] = value;
    if (fs != FCR31_INDEX) return;
    uint8_t* cc = condition_codes();
    cc[0] = (value >> FCR31_CC0_BIT) & 1;
    for (int i = 1; i < 8; ++i) cc[i] = (value >> (FCR31_CC1_BIT + i - 1)) & 1;
}

// BC1F, BC1T, BC1FL, BC1TL on cc i. While the branch executes, pc already holds its delay slot's
// address, the base of the target. A likely branch that is not taken skips its delay slot.
void branch_on_condition(uint32_t insn) {
    const bool on_true = (insn >> 16) & 1;
    const bool likely = (insn >> 17) & 1;
    const bool taken = (condition_codes()[field_test_cc(insn)] != 0) == on_true;
    if (taken) {
        const uint32_t offset = static_cast<uint32_t>(static_cast<int16_t>(insn & 0xFFFF)) << 2;
        cpu->branch_target = cpu->pc + offset;
    } else if (likely) {
        cpu->pc += 4;
    }
}

}  // namespace

void cpu_cop1(uint32_t insn) {
    if (!(cpu->cop0[COP0_STATUS] & STATUS_CU1)) {
        cpu->cop_unusable_ce = 1;
        cop0_cop_unusable_exception();
        return;
    }
    const uint32_t rt = static_cast<uint32_t>(insn_rt(insn));
    const uint32_t fs = field_fs(insn);
    switch (insn_rs(insn)) {
        case 0:  // MFC1
            set_gpr(cpu, static_cast<int>(rt), static_cast<int32_t>(fpr_read_word(fs)));
            return;
        case 1:  // DMFC1
            set_gpr(cpu, static_cast<int>(rt), static_cast<int64_t>(fpr_read_dword(fs)));
            return;
        case 2:  // CFC1
            move_from_control(insn);
            return;
        case 4:  // MTC1: with FR = 1 the upper half of the register is cleared
            if (fr_set())
                cpu->fpr[fs] = static_cast<uint32_t>(cpu->gpr[rt]);
            else
                fpr_write_word(fs, static_cast<uint32_t>(cpu->gpr[rt]));
            return;
        case 5:  // DMTC1
            fpr_write_dword(fs, static_cast<uint64_t>(cpu->gpr[rt]));
            return;
        case 6:  // CTC1
            move_to_control(insn);
            return;
        case 8:  // BC1
            branch_on_condition(insn);
            return;
        default:
            execute_arithmetic(insn);
            return;
    }
}
