// Floating-point unit: arithmetic, conversions, compares and the divide-by-zero exception.
#include <limits>

#include "fpu_fixture.h"

namespace fpu_test {
namespace {

// Edge values, single precision.
constexpr uint32_t S_ZERO = 0x00000000;
constexpr uint32_t S_NEG_ZERO = 0x80000000;
constexpr uint32_t S_MIN_DENORMAL = 0x00000001;  // 2^-149
constexpr uint32_t S_MAX_DENORMAL = 0x007FFFFF;  // just below the smallest normal
constexpr uint32_t S_MIN_NORMAL = 0x00800000;    // 2^-126
// 1.5 × 2^-126; subtracting the smallest normal leaves 2^-127, a denormal.
constexpr uint32_t S_MIN_NORMAL_1_5 = 0x00C00000;
constexpr uint32_t S_HALF = 0x3F000000;
constexpr uint32_t S_ONE = 0x3F800000;
constexpr uint32_t S_TWO = 0x40000000;
constexpr uint32_t S_THREE = 0x40400000;
constexpr uint32_t S_FOUR = 0x40800000;
constexpr uint32_t S_MAX = 0x7F7FFFFF;
constexpr uint32_t S_INF = 0x7F800000;
constexpr uint32_t S_NEG_INF = 0xFF800000;
constexpr uint32_t S_SNAN = 0x7F800001;  // signalling NaN
constexpr uint32_t S_QNAN = 0x7FC00001;  // quiet NaN with a payload
constexpr uint32_t S_NEG_QNAN = 0xFFC00001;
constexpr uint32_t S_HOST_NAN = 0xFFC00000;  // the NaN the host makes from ordinary operands

// Edge values, double precision.
constexpr uint64_t D_ZERO = 0x0000000000000000;
constexpr uint64_t D_NEG_ZERO = 0x8000000000000000;
constexpr uint64_t D_MIN_DENORMAL = 0x0000000000000001;  // 2^-1074
constexpr uint64_t D_MIN_NORMAL = 0x0010000000000000;    // 2^-1022
// 1.5 × 2^-1022, used the same way for doubles.
constexpr uint64_t D_MIN_NORMAL_1_5 = 0x0018000000000000;
constexpr uint64_t D_QUARTER = 0x3FD0000000000000;
constexpr uint64_t D_HALF = 0x3FE0000000000000;
constexpr uint64_t D_ONE = 0x3FF0000000000000;
constexpr uint64_t D_TWO = 0x4000000000000000;  // its low word is 0
constexpr uint64_t D_THREE = 0x4008000000000000;
constexpr uint64_t D_MAX = 0x7FEFFFFFFFFFFFFF;
constexpr uint64_t D_INF = 0x7FF0000000000000;
constexpr uint64_t D_NEG_INF = 0xFFF0000000000000;
constexpr uint64_t D_SNAN = 0x7FF0000000000001;
constexpr uint64_t D_QNAN = 0x7FF8000000000001;
constexpr uint64_t D_NEG_QNAN = 0xFFF8000000000001;
constexpr uint64_t D_HOST_NAN = 0xFFF8000000000000;

// Arithmetic functs.
constexpr uint32_t ADD = 0, SUB = 1, MUL = 2, DIV = 3, SQRT = 4, ABS = 5, MOV = 6, NEG = 7;
// RECIP and RSQRT are dispatched through the same funct field as the arithmetic above.
constexpr uint32_t RECIP = 21, RSQRT = 22;
// Conversion functs.
constexpr uint32_t ROUND_L = 8, TRUNC_L = 9, CEIL_L = 10, FLOOR_L = 11;
constexpr uint32_t ROUND_W = 12, TRUNC_W = 13, CEIL_W = 14, FLOOR_W = 15;
constexpr uint32_t CVT_S = 32, CVT_D = 33, CVT_W = 36, CVT_L = 37;
// FCR31 rounding modes.
constexpr uint32_t RN = 0, RZ = 1, RP = 2, RM = 3;

// Even numbers, so under FR = 0 each names a whole register whose low half holds a single, as
// DivideByZero relies on.
constexpr uint32_t FS = 2, FT = 4, FD = 6;

// Denormal operands and results count as zero: 2^-126 × 0.5 and the 2^-127 difference both give
// +0, and sqrt or recip of a denormal act as on zero. Invalid operations give S_HOST_NAN, while a
// quiet NaN operand comes back with its payload. ABS, NEG and MOV change at most the sign bit,
// even of a signalling NaN.
TEST_F(FpuTest, SingleArithmetic) {
    const struct {
        const char* name;
        uint32_t fmt, funct, fs, ft, result;
    } cases[] = {
        {"1 + 2", FMT_S, ADD, S_ONE, S_TWO, S_THREE},
        {"-0 + -0 is -0", FMT_S, ADD, S_NEG_ZERO, S_NEG_ZERO, S_NEG_ZERO},
        {"+0 + -0 is +0", FMT_S, ADD, S_ZERO, S_NEG_ZERO, S_ZERO},
        {"a denormal operand is zero", FMT_S, ADD, S_MIN_DENORMAL, S_ZERO, S_ZERO},
        {"two largest denormals are zero", FMT_S, ADD, S_MAX_DENORMAL, S_MAX_DENORMAL, S_ZERO},
        {"a denormal result is zero", FMT_S, SUB, S_MIN_NORMAL_1_5, S_MIN_NORMAL, S_ZERO},
        {"overflow gives infinity", FMT_S, ADD, S_MAX, S_MAX, S_INF},
        {"a quiet NaN passes through", FMT_S, ADD, S_QNAN, S_ONE, S_QNAN},
        {"inf - inf", FMT_S, SUB, S_INF, S_INF, S_HOST_NAN},
        {"-2 x 3", FMT_S, MUL, 0xC0000000, S_THREE, 0xC0C00000},
        {"0 x inf", FMT_S, MUL, S_ZERO, S_INF, S_HOST_NAN},
        {"smallest normal x 0.5 is zero", FMT_S, MUL, S_MIN_NORMAL, S_HALF, S_ZERO},
        {"1 / 3", FMT_S, DIV, S_ONE, S_THREE, 0x3EAAAAAB},
        {"sqrt 2", FMT_S, SQRT, S_TWO, 0, 0x3FB504F3},
        {"sqrt -0 is -0", FMT_S, SQRT, S_NEG_ZERO, 0, S_NEG_ZERO},
        {"sqrt -1", FMT_S, SQRT, 0xBF800000, 0, S_HOST_NAN},
        {"sqrt of a denormal", FMT_S, SQRT, S_MAX_DENORMAL, 0, S_ZERO},
        {"abs -0", FMT_S, ABS, S_NEG_ZERO, 0, S_ZERO},
        {"abs -inf", FMT_S, ABS, S_NEG_INF, 0, S_INF},
        {"abs of a NaN clears only its sign", FMT_S, ABS, S_NEG_QNAN, 0, S_QNAN},
        {"neg +0", FMT_S, NEG, S_ZERO, 0, S_NEG_ZERO},
        {"neg of a NaN flips only its sign", FMT_S, NEG, S_QNAN, 0, S_NEG_QNAN},
        {"mov keeps a signalling NaN", FMT_S, MOV, S_SNAN, 0, S_SNAN},
        {"recip 4", FMT_S, RECIP, S_FOUR, 0, 0x3E800000},
        {"recip -0", FMT_S, RECIP, S_NEG_ZERO, 0, S_NEG_INF},
        {"recip of a denormal", FMT_S, RECIP, S_MIN_DENORMAL, 0, S_INF},
        {"rsqrt 4", FMT_S, RSQRT, S_FOUR, 0, S_HALF},
        {"rsqrt 0.25", FMT_S, RSQRT, 0x3E800000, 0, S_TWO},
        {"rsqrt 2, the same bits on every host", FMT_S, RSQRT, S_TWO, 0, 0x3F3504F3},
        {"rsqrt 3", FMT_S, RSQRT, S_THREE, 0, 0x3F13CD3A},
        // fmt is read through bit 21 only: W (20) and 18 compute in single precision.
        {"fmt W adds singles", FMT_W, ADD, S_ONE, S_TWO, S_THREE},
        {"fmt 18 adds singles", 18, ADD, S_ONE, S_TWO, S_THREE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fr(true);
        // The upper word is filled with 0x55 bytes, so the check below proves that a single result
        // under FR = 1 writes only the low word.
        record_.fpr[FD] = 0x5555555555555555;
        set_single(FS, c.fs);
        set_single(FT, c.ft);
        // The one-operand cases load +0 into ft; their expected results depend on fs alone.
        cpu_cop1(cop1_op(c.fmt, FT, FS, FD, c.funct));
        EXPECT_EQ(single_bits(FD), c.result) << std::hex << single_bits(FD);
        EXPECT_EQ(record_.fpr[FD] >> 32, 0x55555555u);
        // No case sets any FCR31 bit, not even the overflow or the invalid inf - inf.
        EXPECT_EQ(record_.cop1_control[FCR31_INDEX], 0u);
    }
}

// The same rules hold in double precision. For rsqrt 2 the expected ...BCC is one unit below half
// of sqrt 2 (...BCD), which is what 1 divided by the rounded square root gives.
TEST_F(FpuTest, DoubleArithmetic) {
    const struct {
        const char* name;
        uint32_t fmt, funct;
        uint64_t fs, ft, result;
    } cases[] = {
        {"1 + 2", FMT_D, ADD, D_ONE, D_TWO, D_THREE},
        {"-0 + -0 is -0", FMT_D, ADD, D_NEG_ZERO, D_NEG_ZERO, D_NEG_ZERO},
        {"a denormal operand is zero", FMT_D, ADD, D_MIN_DENORMAL, D_ZERO, D_ZERO},
        {"a denormal result is zero", FMT_D, SUB, D_MIN_NORMAL_1_5, D_MIN_NORMAL, D_ZERO},
        {"overflow gives infinity", FMT_D, ADD, D_MAX, D_MAX, D_INF},
        {"a quiet NaN passes through", FMT_D, SUB, D_QNAN, D_ONE, D_QNAN},
        {"inf - inf", FMT_D, SUB, D_INF, D_INF, D_HOST_NAN},
        {"0 x inf", FMT_D, MUL, D_ZERO, D_INF, D_HOST_NAN},
        {"smallest normal x 0.5 is zero", FMT_D, MUL, D_MIN_NORMAL, D_HALF, D_ZERO},
        {"1 / 3", FMT_D, DIV, D_ONE, D_THREE, 0x3FD5555555555555},
        {"sqrt 2", FMT_D, SQRT, D_TWO, 0, 0x3FF6A09E667F3BCD},
        {"sqrt -inf", FMT_D, SQRT, D_NEG_INF, 0, D_HOST_NAN},
        {"abs of a NaN clears only its sign", FMT_D, ABS, D_NEG_QNAN, 0, D_QNAN},
        {"neg of a signalling NaN flips only its sign", FMT_D, NEG, D_SNAN, 0, 0xFFF0000000000001},
        {"mov keeps a signalling NaN", FMT_D, MOV, D_SNAN, 0, D_SNAN},
        {"recip 0.5", FMT_D, RECIP, D_HALF, 0, D_TWO},
        {"recip -0", FMT_D, RECIP, D_NEG_ZERO, 0, D_NEG_INF},
        {"rsqrt 0.25", FMT_D, RSQRT, D_QUARTER, 0, D_TWO},
        {"rsqrt 2 is 1 / sqrt 2", FMT_D, RSQRT, D_TWO, 0, 0x3FE6A09E667F3BCC},
        // fmt is read through bit 21 only: L (21) and 19 compute in double precision.
        {"fmt L adds doubles", FMT_L, ADD, D_ONE, D_TWO, D_THREE},
        {"fmt 19 adds doubles", 19, ADD, D_ONE, D_TWO, D_THREE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fr(true);
        set_double(FS, c.fs);
        set_double(FT, c.ft);
        cpu_cop1(cop1_op(c.fmt, FT, FS, FD, c.funct));
        EXPECT_EQ(double_bits(FD), c.result) << std::hex << double_bits(FD);
        EXPECT_EQ(record_.cop1_control[FCR31_INDEX], 0u);
    }
}

// With FR = 0 the same arithmetic runs on the paired views.
TEST_F(FpuTest, ArithmeticWithFr0Views) {
    set_single(3, S_THREE);  // high half of $2
    set_single(4, S_ONE);
    cpu_cop1(cop1_op(FMT_S, 4, 3, 7, SUB));  // f7 = f3 - f4 into the high half of $6
    // The low half of $6 stays 0 from the fresh record.
    EXPECT_EQ(record_.fpr[6], uint64_t(S_TWO) << 32);
    set_double(8, D_ONE);
    cpu_cop1(cop1_op(FMT_D, 8, 9, 11, ADD));  // odd numbers name $8 and $10
    // f9 names $8 for both operands, so 1.0 + 1.0 lands in $10 as 2.0.
    EXPECT_EQ(record_.fpr[10], D_TWO);
}

TEST_F(FpuTest, ConversionsToIntegers) {
    constexpr float F_NAN = std::numeric_limits<float>::quiet_NaN();
    constexpr float F_INF = std::numeric_limits<float>::infinity();
    constexpr double D_NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
    constexpr double D_INF_VALUE = std::numeric_limits<double>::infinity();
    // 2^31 and 2^63, the first magnitudes out of range for W and L.
    constexpr double TWO_31 = 2147483648.0, TWO_63 = 9223372036854775808.0;
    // Out-of-range, NaN and infinite sources give the most negative integer, 0x80000000 for W and
    // 0x8000000000000000 for L. So 2147483647.5 rounds half to even to 2^31 and overflows, while
    // -2147483648.9 truncates to -2^31, which fits. 0.49999997f and 0.49999999999999994 sit just
    // below 0.5. Adding 0.5 to either and truncating would give 1, but ROUND and CVT must give 0.
    const struct {
        const char* name;
        uint32_t fmt, funct;
        float s;   // source for fmt S
        double d;  // source for fmt D
        uint32_t mode;
        uint64_t result;  // a W result is the low word
    } cases[] = {
        // ROUND rounds half to even.
        {"ROUND.W.S 2.5", FMT_S, ROUND_W, 2.5f, 0, RN, 2},
        {"ROUND.W.S -2.5", FMT_S, ROUND_W, -2.5f, 0, RN, 0xFFFFFFFE},
        {"ROUND.W.S 3.5", FMT_S, ROUND_W, 3.5f, 0, RN, 4},
        {"ROUND.W.S -3.5", FMT_S, ROUND_W, -3.5f, 0, RN, 0xFFFFFFFC},
        {"ROUND.W.S 0.5", FMT_S, ROUND_W, 0.5f, 0, RN, 0},
        {"ROUND.W.S 0.49999997", FMT_S, ROUND_W, 0.49999997f, 0, RN, 0},
        {"ROUND.W.D 0.49999999999999994", FMT_D, ROUND_W, 0, 0.49999999999999994, RN, 0},
        {"ROUND.W.D -0.4 (a zero)", FMT_D, ROUND_W, 0, -0.4, RN, 0},
        {"ROUND.W.D 2147483646.5", FMT_D, ROUND_W, 0, 2147483646.5, RN, 0x7FFFFFFE},
        {"ROUND.W.D 2147483647.5 rounds out of range", FMT_D, ROUND_W, 0, 2147483647.5, RN,
         0x80000000},
        {"ROUND.L.D -2.5", FMT_D, ROUND_L, 0, -2.5, RN, 0xFFFFFFFFFFFFFFFE},
        {"ROUND.L.D 2^52 + 1", FMT_D, ROUND_L, 0, 4503599627370497.0, RN, 0x10000000000001},
        {"ROUND ignores the FCR31 mode", FMT_S, ROUND_W, 2.5f, 0, RP, 2},
        // TRUNC.
        {"TRUNC.W.D -1.7", FMT_D, TRUNC_W, 0, -1.7, RN, 0xFFFFFFFF},
        {"TRUNC.W.S -0", FMT_S, TRUNC_W, -0.0f, 0, RN, 0},
        {"TRUNC.W.D 2147483647.9", FMT_D, TRUNC_W, 0, 2147483647.9, RN, 0x7FFFFFFF},
        {"TRUNC.W.D -2147483647.5", FMT_D, TRUNC_W, 0, -2147483647.5, RN, 0x80000001},
        {"TRUNC.W.D -2147483648.9 is -2^31", FMT_D, TRUNC_W, 0, -2147483648.9, RN, 0x80000000},
        {"TRUNC.W.S 2^31", FMT_S, TRUNC_W, 2147483648.0f, 0, RN, 0x80000000},
        {"TRUNC.W.S NaN", FMT_S, TRUNC_W, F_NAN, 0, RN, 0x80000000},
        {"TRUNC.W.S inf", FMT_S, TRUNC_W, F_INF, 0, RN, 0x80000000},
        {"TRUNC.W.S -inf", FMT_S, TRUNC_W, -F_INF, 0, RN, 0x80000000},
        {"TRUNC.L.S 3.0e10", FMT_S, TRUNC_L, 3.0e10f, 0, RN, 30000001024},
        {"TRUNC.L.D below 2^63", FMT_D, TRUNC_L, 0, 9223372036854774784.0, RN, 0x7FFFFFFFFFFFFC00},
        {"TRUNC.L.D 2^63", FMT_D, TRUNC_L, 0, TWO_63, RN, 0x8000000000000000},
        {"TRUNC.L.D -2^63", FMT_D, TRUNC_L, 0, -TWO_63, RN, 0x8000000000000000},
        {"TRUNC.L.D NaN", FMT_D, TRUNC_L, 0, D_NAN_VALUE, RN, 0x8000000000000000},
        {"TRUNC.L.D -inf", FMT_D, TRUNC_L, 0, -D_INF_VALUE, RN, 0x8000000000000000},
        // CEIL and FLOOR; denormal operands count as zero.
        {"CEIL.W.S -0.5", FMT_S, CEIL_W, -0.5f, 0, RN, 0},
        {"CEIL.W.S of a denormal", FMT_S, CEIL_W, 1.4e-45f, 0, RN, 0},
        {"CEIL.W.D of a denormal", FMT_D, CEIL_W, 0, 4.9e-324, RN, 0},
        {"CEIL.L.D 2.000001", FMT_D, CEIL_L, 0, 2.000001, RN, 3},
        {"FLOOR.W.D of a negative denormal", FMT_D, FLOOR_W, 0, -4.9e-324, RN, 0},
        {"FLOOR.L.D -0.5", FMT_D, FLOOR_L, 0, -0.5, RN, 0xFFFFFFFFFFFFFFFF},
        {"FLOOR.W.S -2^31", FMT_S, FLOOR_W, -2147483648.0f, 0, RN, 0x80000000},
        {"FLOOR.W.D just below -2^31", FMT_D, FLOOR_W, 0, -2147483648.5, RN, 0x80000000},
        // CVT.W and CVT.L follow the FCR31 rounding mode.
        {"CVT.W.S 3.9 nearest", FMT_S, CVT_W, 3.9f, 0, RN, 4},
        {"CVT.W.S 3.9 toward zero", FMT_S, CVT_W, 3.9f, 0, RZ, 3},
        {"CVT.W.S 3.9 up", FMT_S, CVT_W, 3.9f, 0, RP, 4},
        {"CVT.W.S 3.9 down", FMT_S, CVT_W, 3.9f, 0, RM, 3},
        {"CVT.W.S -3.9 nearest", FMT_S, CVT_W, -3.9f, 0, RN, 0xFFFFFFFC},
        {"CVT.W.S -3.9 toward zero", FMT_S, CVT_W, -3.9f, 0, RZ, 0xFFFFFFFD},
        {"CVT.W.S -3.9 up", FMT_S, CVT_W, -3.9f, 0, RP, 0xFFFFFFFD},
        {"CVT.W.S -3.9 down", FMT_S, CVT_W, -3.9f, 0, RM, 0xFFFFFFFC},
        {"CVT.W.S 2.5 nearest is even", FMT_S, CVT_W, 2.5f, 0, RN, 2},
        {"CVT.W.S 3.0e10", FMT_S, CVT_W, 3.0e10f, 0, RZ, 0x80000000},
        {"CVT.W.S NaN", FMT_S, CVT_W, F_NAN, 0, RN, 0x80000000},
        {"CVT.W.D 2147483647.9 toward zero", FMT_D, CVT_W, 0, 2147483647.9, RZ, 0x7FFFFFFF},
        {"CVT.W.D 2147483647.9 nearest", FMT_D, CVT_W, 0, 2147483647.9, RN, 0x80000000},
        {"CVT.W.D -2^31 - 0.5 up", FMT_D, CVT_W, 0, -TWO_31 - 0.5, RP, 0x80000000},
        {"CVT.W.D 0.49999999999999994 nearest", FMT_D, CVT_W, 0, 0.49999999999999994, RN, 0},
        {"CVT.L.D 1e19", FMT_D, CVT_L, 0, 1e19, RZ, 0x8000000000000000},
        {"CVT.L.D -1.5 nearest", FMT_D, CVT_L, 0, -1.5, RN, 0xFFFFFFFFFFFFFFFE},
        {"CVT.L.D -1.5 up", FMT_D, CVT_L, 0, -1.5, RP, 0xFFFFFFFFFFFFFFFF},
        {"CVT.L.S 2.5 nearest", FMT_S, CVT_L, 2.5f, 0, RN, 2},
        {"CVT.L.S 0.75 down", FMT_S, CVT_L, 0.75f, 0, RM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fr(true);
        // Bits 0-1 of FCR31 hold the rounding mode. Only CVT.W and CVT.L follow it; ROUND, TRUNC,
        // CEIL and FLOOR fix their own.
        record_.cop1_control[FCR31_INDEX] = c.mode;
        // The 0x55 upper word shows that word results replace only the low half.
        record_.fpr[FD] = 0x5555555555555555;
        if (c.fmt == FMT_S)
            set_single(FS, c.s);
        else
            set_double(FS, c.d);
        // These conversions read only fs, so ft is 0.
        cpu_cop1(cop1_op(c.fmt, 0, FS, FD, c.funct));
        // Functs 12-15 and CVT.W (36) produce words. CVT.L (37) and the L forms 8-11 fill the
        // whole register.
        const bool word = c.funct >= ROUND_W && c.funct != CVT_L;
        if (word)
            EXPECT_EQ(record_.fpr[FD], 0x5555555500000000 | c.result)
                << std::hex << record_.fpr[FD];
        else
            EXPECT_EQ(record_.fpr[FD], c.result) << std::hex << record_.fpr[FD];
    }
}

TEST_F(FpuTest, ConversionsToFloatingPoint) {
    // CVT.S.L rounds 2^53 + 2^29 + 1 straight to 24 bits: it lies past the halfway point 2^53 +
    // 2^29, so it goes up to 2^53 + 2^30 (0x5A000001). Rounding through a double first would give
    // the tie 2^53 + 2^29 and then 2^53. With fmt S, CVT.S takes its source as a double, and with
    // fmt D, CVT.D takes it as a single.
    const struct {
        const char* name;
        uint32_t fmt, funct;
        uint64_t source;  // the whole register fs
        uint64_t result;  // a single result is the low word
    } cases[] = {
        {"CVT.S.W 2^24 + 1 rounds to even", FMT_W, CVT_S, 16777217, 0x4B800000},
        {"CVT.S.W -1", FMT_W, CVT_S, 0xFFFFFFFF, 0xBF800000},
        {"CVT.S.W -2^31", FMT_W, CVT_S, 0x80000000, 0xCF000000},
        {"CVT.S.W reads only the low word", FMT_W, CVT_S, 0x1234567800000003, S_THREE},
        {"CVT.S.L rounds once", FMT_L, CVT_S, 0x0020000020000001, 0x5A000001},
        {"CVT.S.L 2^63 - 1", FMT_L, CVT_S, 0x7FFFFFFFFFFFFFFF, 0x5F000000},
        {"CVT.S.D 1/3", FMT_D, CVT_S, 0x3FD5555555555555, 0x3EAAAAAB},
        {"CVT.S.D overflow", FMT_D, CVT_S, 0x7E37E43C8800759C /* 1e300 */, S_INF},
        {"CVT.S.D to a single denormal is zero", FMT_D, CVT_S, 0x37A16C262777579C /* 1e-40 */,
         S_ZERO},
        {"CVT.S.D of a NaN", FMT_D, CVT_S, 0x7FF8000000000000, 0x7FC00000},
        {"CVT.S.S reads the double view", FMT_S, CVT_S, 0x3FF8000000000000, 0x3FC00000},
        {"CVT.D.S 0.1 widens exactly", FMT_S, CVT_D, 0x3DCCCCCD, 0x3FB99999A0000000},
        {"CVT.D.S of a denormal is zero", FMT_S, CVT_D, S_MIN_DENORMAL, D_ZERO},
        {"CVT.D.S -inf", FMT_S, CVT_D, S_NEG_INF, D_NEG_INF},
        {"CVT.D.W -5", FMT_W, CVT_D, 0xFFFFFFFB, 0xC014000000000000},
        {"CVT.D.L 2^53 + 1 rounds to even", FMT_L, CVT_D, 0x0020000000000001, 0x4340000000000000},
        {"CVT.D.L -2^63", FMT_L, CVT_D, 0x8000000000000000, 0xC3E0000000000000},
        {"CVT.D.D reads the single view", FMT_D, CVT_D, 0x1234567840200000, 0x4004000000000000},
        // The source format is read through bits 21 and 23 only.
        {"fmt 28 is a 32-bit integer", 28, CVT_D, 0xFFFFFFFB, 0xC014000000000000},
        {"fmt 23 is a 64-bit integer", 23, CVT_S, 0x0020000020000001, 0x5A000001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fr(true);
        // The source is the whole register, so W sources show that only the low word is read.
        record_.fpr[FS] = c.source;
        record_.fpr[FD] = 0x5555555555555555;
        cpu_cop1(cop1_op(c.fmt, 0, FS, FD, c.funct));
        // Only CVT.S leaves a single, whose upper word keeps the 0x55 pattern.
        if (c.funct == CVT_S)
            EXPECT_EQ(record_.fpr[FD], 0x5555555500000000 | c.result)
                << std::hex << record_.fpr[FD];
        else
            EXPECT_EQ(record_.fpr[FD], c.result) << std::hex << record_.fpr[FD];
    }
}

// The sixteen conditions: bit 2 of the condition accepts less, bit 1 equal, bit 0 unordered.
TEST_F(FpuTest, Compares) {
    const struct {
        const char* name;
        bool less, equal, greater, unordered;
    } conditions[16] = {
        {"F", false, false, false, false},  {"UN", false, false, false, true},
        {"EQ", false, true, false, false},  {"UEQ", false, true, false, true},
        {"OLT", true, false, false, false}, {"ULT", true, false, false, true},
        {"OLE", true, true, false, false},  {"ULE", true, true, false, true},
        {"SF", false, false, false, false}, {"NGLE", false, false, false, true},
        {"SEQ", false, true, false, false}, {"NGL", false, true, false, true},
        {"LT", true, false, false, false},  {"NGE", true, false, false, true},
        {"LE", true, true, false, false},   {"NGT", true, true, false, true},
    };
    enum relation { LESS, EQUAL, GREATER, UNORDERED };
    // Fmt 28 (11100b) shares bits 21 and 23 with W (10100b), and fmt 23 (10111b) shares them with
    // L (10101b). A denormal compares equal to 0 because denormal operands count as zero.
    const struct {
        const char* name;
        uint32_t s_left, s_right;
        uint64_t d_left, d_right;
        relation rel;
    } pairs[] = {
        {"1 vs 2", S_ONE, S_TWO, D_ONE, D_TWO, LESS},
        {"-inf vs the largest", S_NEG_INF, S_MAX, D_NEG_INF, D_MAX, LESS},
        {"-0 vs +0", S_NEG_ZERO, S_ZERO, D_NEG_ZERO, D_ZERO, EQUAL},
        {"a denormal vs 0", S_MIN_DENORMAL, S_ZERO, D_MIN_DENORMAL, D_ZERO, EQUAL},
        {"inf vs inf", S_INF, S_INF, D_INF, D_INF, EQUAL},
        {"inf vs the largest", S_INF, S_MAX, D_INF, D_MAX, GREATER},
        {"3 vs 1", S_THREE, S_ONE, D_THREE, D_ONE, GREATER},
        {"NaN vs 1", S_QNAN, S_ONE, D_QNAN, D_ONE, UNORDERED},
        {"1 vs a signalling NaN", S_ONE, S_SNAN, D_ONE, D_SNAN, UNORDERED},
        {"NaN vs itself", S_QNAN, S_QNAN, D_QNAN, D_QNAN, UNORDERED},
    };
    for (uint32_t fmt : {FMT_S, FMT_D}) {
        for (const auto& p : pairs) {
            for (uint32_t cond = 0; cond < 16; ++cond) {
                const auto& k = conditions[cond];
                SCOPED_TRACE(testing::Message()
                             << "C." << k.name << (fmt == FMT_S ? ".S " : ".D ") << p.name);
                // The relation of the pair picks which column of the condition's row is the
                // expected result.
                const bool expected = p.rel == LESS      ? k.less
                                      : p.rel == EQUAL   ? k.equal
                                      : p.rel == GREATER ? k.greater
                                                         : k.unordered;
                SetUp();
                if (fmt == FMT_S) {
                    set_single(FS, p.s_left);
                    set_single(FT, p.s_right);
                } else {
                    set_double(FS, p.d_left);
                    set_double(FT, p.d_right);
                }
                // cond & 7 only spreads the target code over all eight. It carries no meaning for
                // the condition.
                const uint32_t cc = cond & 7;
                // Every code starts opposite to the expected result, so the write shows and the
                // other seven must keep the opposite value.
                for (uint8_t& byte : record_.cop_condition[1]) byte = expected ? 0 : 1;
                cpu_cop1(compare_op(fmt, cond, FS, FT, cc));
                for (uint32_t i = 0; i < 8; ++i) {
                    EXPECT_EQ(record_.cop_condition[1][i], i == cc ? expected : !expected);
                }
                // Neither FCR31 nor Cause may change, even for a signalling NaN under conditions
                // 8-15.
                EXPECT_EQ(record_.cop1_control[FCR31_INDEX], 0u);
                EXPECT_EQ(record_.cop0[COP0_CAUSE], 0u);
            }
        }
    }
}

TEST_F(FpuTest, DivideByZero) {
    // ENABLE is the FCR31 bit the cases set to request the trap. FLAGS is what a trap adds, the
    // same value the lambda below ORs in.
    constexpr uint64_t ENABLE = 0x400, FLAGS = 0x8020;
    constexpr uint64_t OLD_FD = 0x5555555555555555;
    // A trap needs FR = 0, the enable and a +0 divisor together. A -0, a denormal, and a double 2
    // whose low word is 0 all divide normally, so a double divisor is judged by more than its low
    // word. A trap leaves fd unchanged. Without the enable, 1 / +0 gives infinity and 0 / 0 gives
    // the host NaN.
    const struct {
        const char* name;
        bool fr;
        uint32_t fmt;
        uint64_t fs, ft;  // whole registers: FR0 singles live in the low halves
        uint64_t fcr31;   // before
        bool traps;
        uint64_t fd;  // afterwards
    } cases[] = {
        {"DIV.S by +0 traps", false, FMT_S, S_ONE, S_ZERO, ENABLE, true, OLD_FD},
        {"DIV.S 0 / +0 traps", false, FMT_S, S_ZERO, S_ZERO, ENABLE | 3, true, OLD_FD},
        {"DIV.S by -0 divides", false, FMT_S, S_ONE, S_NEG_ZERO, ENABLE, false,
         0x55555555'00000000 | S_NEG_INF},
        {"DIV.S by +0 without the enable", false, FMT_S, S_ONE, S_ZERO, 0, false,
         0x55555555'00000000 | S_INF},
        {"DIV.S 0 / 0 without the enable", false, FMT_S, S_ZERO, S_ZERO, 0, false,
         0x55555555'00000000 | S_HOST_NAN},
        {"DIV.S by a denormal divides", false, FMT_S, S_ONE, S_MIN_DENORMAL, ENABLE, false,
         0x55555555'00000000 | S_INF},
        {"DIV.S by +0 with FR = 1 divides", true, FMT_S, S_ONE, S_ZERO, ENABLE, false,
         0x55555555'00000000 | S_INF},
        {"DIV.D by +0 traps", false, FMT_D, D_ONE, D_ZERO, ENABLE, true, OLD_FD},
        {"DIV.D by 2, whose low word is 0", false, FMT_D, D_ONE, D_TWO, ENABLE, false, D_HALF},
        {"DIV.D by -0 divides", false, FMT_D, D_ONE, D_NEG_ZERO, ENABLE, false, D_NEG_INF},
        {"DIV.D by +0 with FR = 1 divides", true, FMT_D, D_ONE, D_ZERO, ENABLE, false, D_INF},
    };
    // The vector, Cause and EPC are checked only when exception_entry_is_live() reports true.
    const bool live = exception_entry_is_live();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fr(c.fr);
        record_.fpr[FS] = c.fs;
        record_.fpr[FT] = c.ft;
        record_.fpr[FD] = OLD_FD;
        record_.cop1_control[FCR31_INDEX] = c.fcr31;
        const uint32_t insn = cop1_op(c.fmt, FT, FS, FD, DIV);
        if (c.traps) {
            expect_same_record_as(insn, [] {
                cpu->cop1_control[FCR31_INDEX] |= 0x8020;
                // The expected record: FLAGS ORed into FCR31, then exception code 15 raised
                // through cop0_exception.
                cop0_exception(15, 1);
            });
            // In the 0 / +0 case the mode bits 3 survive beside the added flags.
            EXPECT_EQ(record_.cop1_control[FCR31_INDEX], c.fcr31 | FLAGS);
            if (live) {
                // The exception code sits in Cause bits 2-6.
                EXPECT_EQ((record_.cop0[COP0_CAUSE] >> 2) & 31, 15u);
                EXPECT_EQ(record_.pc, 0x80000180u);
                // Execution resumes at 0x80000180, with EPC pointing at the divide itself.
                EXPECT_EQ(record_.cop0[COP0_EPC], BRANCH_ADDR);
            }
        } else {
            cpu_cop1(insn);
            EXPECT_EQ(record_.cop1_control[FCR31_INDEX], c.fcr31);
            // Without a trap, pc moves one instruction past BRANCH_ADDR, and Cause stays 0.
            EXPECT_EQ(record_.pc, BRANCH_ADDR + 4);
            EXPECT_EQ(record_.cop0[COP0_CAUSE], 0u);
        }
        EXPECT_EQ(record_.fpr[FD], c.fd) << std::hex << record_.fpr[FD];
    }
}

}  // namespace
}  // namespace fpu_test
