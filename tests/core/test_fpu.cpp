// Floating-point unit: usability, register views, control registers, condition codes and BC1,
// conditional moves and undefined functs.
#include "fpu_fixture.h"

namespace fpu_test {
namespace {

constexpr uint32_t RT = 8;  // general register used by the moves

// For each case the lambda spells out the expected outcome from the same start: coprocessor number
// 1 in cop_unusable_ce, then the coprocessor-unusable exception.
TEST_F(FpuTest, WithoutCu1EveryFormRaisesCoprocessorUnusable) {
    const struct {
        const char* name;
        uint32_t insn;
    } cases[] = {
        {"MFC1", cop1_move(RS_MFC1, RT, 2)},
        {"DMTC1", cop1_move(RS_DMTC1, RT, 2)},
        {"CTC1 31", cop1_move(RS_CTC1, RT, 31)},
        {"BC1T cc0", bc1(0, false, true, 4)},
        {"ADD.S", cop1_op(FMT_S, 1, 2, 3, 0)},
        {"DIV.D by +0 with the trap enabled", cop1_op(FMT_D, 4, 2, 6, 3)},
        {"undefined funct 16", cop1_op(FMT_S, 1, 2, 3, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again so each case starts from a fresh record rather than the previous
        // case's.
        SetUp();
        // Status 0 clears the coprocessor-usable bits, so CU1 is off.
        record_.cop0[COP0_STATUS] = 0;
        // Nonzero RT, cc0, FCR31 and f2 would expose any part of an instruction that ran: the
        // DMTC1 write, the BC1T on a set cc0, or the divide with its trap enabled.
        record_.gpr[RT] = 0x123456789;
        record_.cop_condition[1][0] = 1;
        record_.cop1_control[FCR31_INDEX] = 0x400;
        set_double(2, 1.5);
        expect_same_record_as(c.insn, [] {
            cpu->cop_unusable_ce = 1;
            cop0_cop_unusable_exception();
        });
        // The usability check comes before any effect. The BC1T on a set cc0 records no target,
        // and the divide adds nothing to FCR31.
        EXPECT_EQ(record_.cop_unusable_ce, 1);
        EXPECT_EQ(record_.branch_target, NO_TARGET);
        EXPECT_EQ(record_.cop1_control[FCR31_INDEX], 0x400u);
    }
}

TEST_F(FpuTest, RegisterViewsOfTheMoves) {
    // Registers 2-5 start with these patterns; general register RT holds a value with a
    // negative low word.
    constexpr uint64_t F2 = 0x2222222211111111, F3 = 0x3333333344444444;
    constexpr uint64_t F4 = 0x5555555596666666, F5 = 0x7777777788888888;
    constexpr int64_t GPR = int64_t(0xABCDEF0189ABCDEFull);
    // Under FR = 0 an odd register n names the high half of $n - 1, so MTC1 $3 puts 0x89ABCDEF
    // into the top of $2, and DMFC1 $5 and DMTC1 $3 use $4 and $2. MFC1 sign-extends the word it
    // reads, so 0x96666666 becomes 0xFFFFFFFF96666666.
    const struct {
        const char* name;
        bool fr;
        uint32_t insn;
        uint64_t f2, f3, f4, f5;  // registers afterwards
        int64_t rt;               // general register RT afterwards
    } cases[] = {
        // FR = 0: odd singles are the high halves of the even registers.
        {"FR0 MTC1 $3 writes the high half of $2", false, cop1_move(RS_MTC1, RT, 3),
         0x89ABCDEF11111111, F3, F4, F5, GPR},
        {"FR0 MTC1 $2 writes the low half of $2", false, cop1_move(RS_MTC1, RT, 2),
         0x2222222289ABCDEF, F3, F4, F5, GPR},
        {"FR0 MFC1 $5 reads the high half of $4", false, cop1_move(RS_MFC1, RT, 5), F2, F3, F4, F5,
         0x55555555},
        {"FR0 MFC1 $4 sign-extends a negative low word", false, cop1_move(RS_MFC1, RT, 4), F2, F3,
         F4, F5, int64_t(0xFFFFFFFF96666666ull)},
        {"FR0 DMFC1 $5 reads $4", false, cop1_move(RS_DMFC1, RT, 5), F2, F3, F4, F5, int64_t(F4)},
        {"FR0 DMTC1 $3 writes $2", false, cop1_move(RS_DMTC1, RT, 3), uint64_t(GPR), F3, F4, F5,
         GPR},
        // FR = 1: every register is whole.
        {"FR1 MTC1 $3 clears the upper half of $3", true, cop1_move(RS_MTC1, RT, 3), F2,
         0x0000000089ABCDEF, F4, F5, GPR},
        {"FR1 MFC1 $5 reads the low half of $5", true, cop1_move(RS_MFC1, RT, 5), F2, F3, F4, F5,
         int64_t(0xFFFFFFFF88888888ull)},
        {"FR1 DMFC1 $5 reads $5", true, cop1_move(RS_DMFC1, RT, 5), F2, F3, F4, F5, int64_t(F5)},
        {"FR1 DMTC1 $3 writes $3", true, cop1_move(RS_DMTC1, RT, 3), F2, uint64_t(GPR), F4, F5,
         GPR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fr(c.fr);
        record_.fpr[2] = F2;
        record_.fpr[3] = F3;
        record_.fpr[4] = F4;
        record_.fpr[5] = F5;
        record_.gpr[RT] = GPR;
        // cpu_cop1 executes one COP1 instruction word against the record. Only f2-f5 and RT are
        // checked afterwards.
        cpu_cop1(c.insn);
        EXPECT_EQ(record_.fpr[2], c.f2);
        EXPECT_EQ(record_.fpr[3], c.f3);
        EXPECT_EQ(record_.fpr[4], c.f4);
        EXPECT_EQ(record_.fpr[5], c.f5);
        EXPECT_EQ(record_.gpr[RT], c.rt);
    }
}

TEST_F(FpuTest, MovesToRegisterZeroAreDropped) {
    // Every source would give a nonzero value: f2's low word 0x80000000 sign-extends, and FCR31
    // holds 3. Register 0 must still read 0 after each move.
    record_.fpr[2] = 0xFFFFFFFF80000000;
    record_.cop1_control[FCR31_INDEX] = 0x3;
    for (uint32_t rs : {RS_MFC1, RS_DMFC1, RS_CFC1}) {
        cpu_cop1(cop1_move(rs, 0, rs == RS_CFC1 ? 31 : 2));
        EXPECT_EQ(record_.gpr[0], 0);
    }
}

TEST_F(FpuTest, ControlRegistersAndConditionCodes) {
    // CTC1 31 loads cc0 from bit 23 and cc1-cc7 from bits 25-31; bit 24 is plain storage.
    record_.gpr[RT] = 0x01800000;
    cpu_cop1(cop1_move(RS_CTC1, RT, 31));
    // 0x01800000 sets bits 23 and 24, so only cc0 becomes 1.
    EXPECT_EQ(record_.cop_condition[1][0], 1);
    cpu_cop1(cop1_move(RS_CFC1, 9, 31));
    EXPECT_EQ(record_.gpr[9], 0x01800000);

    // A compare that sets cc3 shows up as bit 27 (1 < 2 under C.LT.S).
    set_single(0, 1.0f);
    set_single(1, 2.0f);
    // Condition 12 is C.LT. cc3 maps to bit 25 + 2 = 27, adding 0x08000000 to 0x01800000.
    cpu_cop1(compare_op(FMT_S, 12, 0, 1, 3));
    EXPECT_EQ(record_.cop_condition[1][3], 1);
    cpu_cop1(cop1_move(RS_CFC1, 9, 31));
    EXPECT_EQ(record_.gpr[9], 0x09800000);

    // cc7 lands in bit 31, and CFC1 sign-extends the word.
    record_.gpr[RT] = int64_t(0xFFFFFFFF80000403ull);
    cpu_cop1(cop1_move(RS_CTC1, RT, 31));
    // Bit 31 sets cc7, and bits 23 and 25-30 are clear, so cc0-cc6 become 0. The low bits 0x403
    // are kept.
    EXPECT_EQ(record_.cop1_control[FCR31_INDEX], 0x80000403u);  // the low word, zero-extended
    const uint8_t only_cc7[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(record_.cop_condition[1], only_cc7, 8));
    cpu_cop1(cop1_move(RS_CFC1, 9, 31));
    EXPECT_EQ(record_.gpr[9], int64_t(0xFFFFFFFF80000403ull));

    // The stored condition bits do not come back once the bytes change.
    record_.cop_condition[1][7] = 0;
    cpu_cop1(cop1_move(RS_CFC1, 9, 31));
    // CFC1 rebuilds bits 23 and 25-31 from the condition bytes, so clearing cc7 drops bit 31 and
    // with it the sign extension.
    EXPECT_EQ(record_.gpr[9], 0x403);

    // FCR0 and the other control registers are plain storage, read back sign-extended.
    record_.gpr[RT] = int64_t(0x12345678ABCD0A00ull);
    cpu_cop1(cop1_move(RS_CTC1, RT, 0));
    EXPECT_EQ(record_.cop1_control[0], 0xABCD0A00u);
    cpu_cop1(cop1_move(RS_CFC1, 9, 0));
    // Bit 31 of the stored word is set, so CFC1 returns it sign-extended.
    EXPECT_EQ(record_.gpr[9], int64_t(0xFFFFFFFFABCD0A00ull));
}

// Each condition code set alone by a compare is seen by BC1T and BC1F on that code only.
TEST_F(FpuTest, EachConditionCodeDrivesItsOwnBranch) {
    set_double(0, 1.0);
    for (uint32_t set_cc = 0; set_cc < 8; ++set_cc) {
        SCOPED_TRACE(testing::Message() << "cc" << set_cc << " set");
        // C.F is never true, so running it on each code clears all eight. C.EQ of f0 with itself
        // then sets only set_cc.
        for (uint32_t cc = 0; cc < 8; ++cc) cpu_cop1(compare_op(FMT_D, 0, 0, 0, cc));  // C.F
        cpu_cop1(compare_op(FMT_D, 2, 0, 0, set_cc));                                  // C.EQ
        for (uint32_t cc = 0; cc < 8; ++cc) {
            SCOPED_TRACE(testing::Message() << "testing cc" << cc);
            for (bool on_true : {false, true}) {
                // A taken branch leaves its target recorded, so the target is reset before each
                // try.
                record_.branch_target = NO_TARGET;
                cpu_cop1(bc1(cc, false, on_true, 0x10));
                // BC1T is taken only on the set code, and BC1F on every other code.
                const bool taken = (cc == set_cc) == on_true;
                // The offset counts words: 0x10 × 4 = 0x40 past the delay slot at BRANCH_ADDR + 4.
                // For these non-likely forms pc moves to that delay slot whether or not the branch
                // is taken.
                EXPECT_EQ(record_.branch_target, taken ? BRANCH_ADDR + 4 + 0x40 : NO_TARGET);
                EXPECT_EQ(record_.pc, BRANCH_ADDR + 4);
            }
        }
    }
}

TEST_F(FpuTest, BranchFormsAndDelaySlots) {
    const struct {
        const char* name;
        bool likely, on_true, condition;
        int16_t offset;
        uint32_t target;  // branch_target afterwards
        uint32_t pc;      // pc afterwards
    } cases[] = {
        {"BC1F taken", false, false, false, 3, BRANCH_ADDR + 4 + 12, BRANCH_ADDR + 4},
        {"BC1F not taken runs the delay slot", false, false, true, 3, NO_TARGET, BRANCH_ADDR + 4},
        {"BC1T taken backwards", false, true, true, -2, BRANCH_ADDR - 4, BRANCH_ADDR + 4},
        {"BC1T to itself", false, true, true, -1, BRANCH_ADDR, BRANCH_ADDR + 4},
        {"BC1T not taken", false, true, false, -2, NO_TARGET, BRANCH_ADDR + 4},
        {"BC1FL taken", true, false, false, 0x7FFF, BRANCH_ADDR + 4 + 0x1FFFC, BRANCH_ADDR + 4},
        {"BC1FL not taken skips the delay slot", true, false, true, 5, NO_TARGET, BRANCH_ADDR + 8},
        {"BC1TL taken", true, true, true, -0x8000, BRANCH_ADDR + 4 - 0x20000, BRANCH_ADDR + 4},
        {"BC1TL not taken skips the delay slot", true, true, false, 5, NO_TARGET, BRANCH_ADDR + 8},
    };
    // Targets are the delay-slot address plus offset × 4. Offset 3 gives BRANCH_ADDR + 16, -1
    // gives BRANCH_ADDR itself, and the extremes 0x7FFF and -0x8000 give +0x1FFFC and -0x20000. A
    // likely form that is not taken moves pc past the delay slot to BRANCH_ADDR + 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Each case sets or clears only cc5, and each branches on cc5.
        record_.cop_condition[1][5] = c.condition;
        cpu_cop1(bc1(5, c.likely, c.on_true, c.offset));
        EXPECT_EQ(record_.branch_target, c.target);
        EXPECT_EQ(record_.pc, c.pc);
    }
}

TEST_F(FpuTest, ConditionalMoves) {
    constexpr uint32_t MOVCF = 17, MOVZ = 18, MOVN = 19;
    constexpr uint64_t SOURCE = 0x400921FB54442D18, DEST = 0xC000000000000000;
    const struct {
        const char* name;
        uint32_t fmt, funct, ft;  // ft holds the cc and the true/false bit, or rt
        int64_t gpr;              // general register RT
        uint8_t cc2;              // condition code 2
        bool moves;
    } cases[] = {
        {"MOVT.D cc2 set", FMT_D, MOVCF, (2 << 2) | 1, 0, 1, true},
        {"MOVT.D cc2 clear", FMT_D, MOVCF, (2 << 2) | 1, 0, 0, false},
        {"MOVF.D cc2 clear", FMT_D, MOVCF, (2 << 2) | 0, 0, 0, true},
        {"MOVF.D cc2 set", FMT_D, MOVCF, (2 << 2) | 0, 0, 1, false},
        {"MOVT.S tests cc2, not cc0", FMT_S, MOVCF, (2 << 2) | 1, 0, 0, false},
        {"MOVZ.D rt zero", FMT_D, MOVZ, RT, 0, 0, true},
        {"MOVZ.D rt only high bits", FMT_D, MOVZ, RT, int64_t(1) << 40, 0, false},
        {"MOVN.S rt only high bits", FMT_S, MOVN, RT, int64_t(1) << 40, 0, true},
        {"MOVN.S rt zero", FMT_S, MOVN, RT, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // With FR = 1, $2 and $4 are whole registers, so the upper word a single move keeps is
        // visible.
        set_fr(true);
        record_.fpr[2] = SOURCE;
        record_.fpr[4] = DEST;
        record_.gpr[RT] = c.gpr;
        // cc0 is always set, so a MOVT that tested cc0 instead of cc2 would move in the MOVT.S
        // case.
        record_.cop_condition[1][0] = 1;
        record_.cop_condition[1][2] = c.cc2;
        // fs is $2 and fd is $4. For MOVCF the ft field carries cc << 2 | tf, e.g. (2 << 2) | 1 =
        // 9 for MOVT on cc2; for MOVZ and MOVN it carries rt. The rt test covers all 64 bits, so a
        // value with only bit 40 set counts as nonzero.
        cpu_cop1(cop1_op(c.fmt, c.ft, 2, 4, c.funct));
        uint64_t expected = DEST;
        if (c.moves) {
            // A single move replaces only the low word.
            expected = c.fmt == FMT_D ? SOURCE : (DEST & ~0xFFFFFFFFull) | (SOURCE & 0xFFFFFFFF);
        }
        EXPECT_EQ(record_.fpr[4], expected);
    }
}

// Single and 32-bit results replace only their half of the register; double and 64-bit results
// the whole register.
TEST_F(FpuTest, ResultWidths) {
    constexpr uint64_t OLD = 0xDEADBEEFDEADBEEF;
    const struct {
        const char* name;
        bool fr;
        uint32_t insn;
        uint32_t reg;     // 64-bit register that holds the result
        uint64_t result;  // its value afterwards
    } cases[] = {
        {"FR0 ADD.S f1 writes the high half of $0", false, cop1_op(FMT_S, 2, 2, 1, 0), 0,
         0x40000000DEADBEEF},
        {"FR0 ADD.S f0 writes the low half of $0", false, cop1_op(FMT_S, 2, 2, 0, 0), 0,
         0xDEADBEEF40000000},
        {"FR1 ADD.S f1 keeps the upper half of $1", true, cop1_op(FMT_S, 2, 2, 1, 0), 1,
         0xDEADBEEF40000000},
        {"FR1 CVT.W.S f1 keeps the upper half", true, cop1_op(FMT_S, 0, 2, 1, 36), 1,
         0xDEADBEEF00000001},
        {"FR1 TRUNC.L.S f1 writes the whole register", true, cop1_op(FMT_S, 0, 2, 1, 9), 1, 1},
        {"FR1 CVT.D.S f1 writes the whole register", true, cop1_op(FMT_S, 0, 2, 1, 33), 1,
         0x3FF0000000000000},
        {"FR1 MOV.D f1 writes the whole register", true, cop1_op(FMT_D, 0, 6, 1, 6), 1,
         0x3FF0000000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fr(c.fr);
        // $0 and $1 start as OLD, so a partial write leaves a visible untouched half.
        record_.fpr[0] = OLD;
        record_.fpr[1] = OLD;
        // ADD.S of f2 with itself gives 2.0, whose single bits are 0x40000000. The 1.0 in $6 is
        // the source for MOV.D.
        set_single(2, 1.0f);  // FR0: low half of $2
        set_double(6, 1.0);
        cpu_cop1(c.insn);
        // With FR = 0, f1 is the high half of $0 and f0 the low half. With FR = 1, f1 is $1, and a
        // single or word result replaces only its low word.
        EXPECT_EQ(record_.fpr[c.reg], c.result);
    }
}

TEST_F(FpuTest, UndefinedFunctsTrapOnlyWithFr0) {
    const uint32_t undefined[] = {16, 20, 23, 24, 25, 26, 27, 28, 29, 30, 31, 34,
                                  35, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
    for (uint32_t fmt : {FMT_S, FMT_D}) {
        for (uint32_t funct : undefined) {
            SCOPED_TRACE(testing::Message() << "fmt " << fmt << " funct " << funct);
            SetUp();
            set_double(4, 1.0);
            set_double(6, 2.0);
            // With FR = 0, each funct must end exactly as a reserved-instruction exception raised
            // from the same start.
            expect_same_record_as(cop1_op(fmt, 6, 4, 8, funct),
                                  [] { cop0_reserved_instruction_exception(); });

            SetUp();
            set_fr(true);
            set_double(4, 1.0);
            set_double(6, 2.0);
            const cpu_state before = record_;
            cpu_cop1(cop1_op(fmt, 6, 4, 8, funct));
            // With FR = 1, the same instruction must leave every byte of cpu_state as it was.
            EXPECT_EQ(0, std::memcmp(&before, &record_, sizeof before));
        }
    }
}

}  // namespace
}  // namespace fpu_test
