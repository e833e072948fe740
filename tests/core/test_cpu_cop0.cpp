// Coprocessor 0 register moves and their side effects, BC0, and the coprocessor 2 moves.
#include "cpu_fixture.h"

namespace {

using namespace mips;

class CpuCop0Test : public CpuTest {};

TEST_F(CpuCop0Test, CountReadsBackWhatWasWritten) {
    // Count is written as 1000 and read back right away as 1000; after one more instruction it
    // reads 1001.
    cpu->gpr[1] = 1000;
    load({mtc0(1, COP0_COUNT), mfc0(2, COP0_COUNT), NOP, mfc0(3, COP0_COUNT)});
    cpu_run(4);
    EXPECT_EQ(cpu->gpr[2], 1000);
    EXPECT_EQ(cpu->gpr[3], 1001);
    // MFC0 sign-extends Count, DMFC0 zero-extends it.
    cpu->cycle_counter = 0x300000000ull;  // Count = 0x80000000
    cpu->pc = CODE;
    load({mfc0(2, COP0_COUNT), dmfc0(3, COP0_COUNT)});
    cpu_run(2);
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[2]), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[3]), 0x80000000ull);
}

TEST_F(CpuCop0Test, RandomStaysWithinWiredAnd31) {
    struct Case {
        uint32_t wired;
        uint32_t count;
        int64_t random;
    } cases[] = {
        {0, 100, 100 % 32}, {5, 100, 5 + 100 % 27}, {31, 12345, 31}, {32, 7, 31}, {48, 7, 31},
    };
    load({mfc0(2, COP0_RANDOM)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wired);
        cpu->pc = CODE;
        cpu->cop0[COP0_WIRED] = c.wired;
        // Count is half the cycle counter, so doubling makes Count equal c.count.
        cpu->cycle_counter = uint64_t(c.count) * 2;
        step();
        EXPECT_EQ(cpu->gpr[2], c.random);
    }
    // Sweeping 200 counts for each Wired value checks that Random never leaves the range from
    // Wired to 31.
    for (uint32_t wired : {0u, 7u, 30u}) {
        cpu->cop0[COP0_WIRED] = wired;
        for (uint32_t count = 0; count < 200; ++count) {
            cpu->pc = CODE;
            cpu->cycle_counter = uint64_t(count) * 2;
            step();
            ASSERT_GE(cpu->gpr[2], int64_t(wired));
            ASSERT_LE(cpu->gpr[2], 31);
        }
    }
}

TEST_F(CpuCop0Test, RegisterWriteRules) {
    struct Case {
        const char* name;
        uint32_t insn;
        int64_t value;
        int reg;
        uint64_t expected;
    } cases[] = {
        {"Config keeps all but bits 0-2", mtc0(1, COP0_CONFIG), -1, COP0_CONFIG, 0xE467},
        {"PRId ignores writes", mtc0(1, COP0_PRID), 0x1234, COP0_PRID, 0xB00},
        {"MTC0 zero-extends", mtc0(1, COP0_EPC), int32_t(0x80001234), COP0_EPC, 0x80001234},
        {"DMTC0 keeps 64 bits", dmtc0(1, COP0_EPC), -2, COP0_EPC, ~1ull},
        {"Compare is 32 bits", dmtc0(1, COP0_COMPARE), -1, COP0_COMPARE, 0xFFFFFFFF},
        {"plain storage", mtc0(1, COP0_WIRED), 6, COP0_WIRED, 6},
        {"Random is stored", mtc0(1, COP0_RANDOM), 9, COP0_RANDOM, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->gpr[1] = c.value;
        load({c.insn});
        step();
        EXPECT_EQ(cop0(c.reg), c.expected);
    }
    // The Compare case also stores the truncated value in the compare latch.
    EXPECT_EQ(cpu->compare_latch, 0xFFFFFFFFu);
    // CTC0/CFC0 are storage: written zero-extended, read sign-extended.
    cpu->pc = CODE;
    cpu->gpr[1] = -1;
    // With rs = 6 the instruction is CTC0 and with rs = 2 it is CFC0, both on control register 5.
    load({cop(0, 6, 1, 5), cop(0, 2, 2, 5)});
    cpu_run(2);
    EXPECT_EQ(cpu->cop0_control[5], 0xFFFFFFFFu);
    EXPECT_EQ(cpu->gpr[2], -1);
}

TEST_F(CpuCop0Test, AccessCheckInUserMode) {
    struct Case {
        uint64_t status;
        bool allowed;
    } cases[] = {
        {0x10, false},           // user mode
        {0x08, false},           // supervisor mode
        {0x10000010, true},      // CU0
        {0x12, true},            // EXL
        {0x14, true},            // ERL
        {0x0, true},             // kernel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = c.status;
        // CE is preset to 3, so a refused access is seen to rewrite it to 0.
        cpu->cop0[COP0_CAUSE] = 0x30000000;
        cpu->gpr[2] = 0;
        load({mfc0(2, COP0_PRID)});
        step();
        if (c.allowed) {
            EXPECT_EQ(cpu->gpr[2], 0xB00);
        } else {
            // Exception code 11 is coprocessor unusable; the destination register keeps its old 0.
            EXPECT_EQ(exc_code(), 11u);
            EXPECT_EQ((cop0(COP0_CAUSE) >> 28) & 3, 0u);
            EXPECT_EQ(cpu->gpr[2], 0);
        }
    }
}

TEST_F(CpuCop0Test, CoprocessorBranches) {
    // The branch offset is 8 words from the delay slot at CODE + 4.
    const uint32_t target = CODE + 4 + 8 * 4;
    struct Case {
        const char* name;
        uint32_t insn;
        bool taken;
    } cases[] = {
        {"BC0F", cop(0, 8, 0, 0) | 8, true},
        {"BC0T", cop(0, 8, 1, 0) | 8, false},
        {"BC2F", cop(2, 8, 0, 0) | 8, true},
        {"BC2T", cop(2, 8, 1, 0) | 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        // Bit 30 (CU2) is set so BC2 is usable; both coprocessor conditions read false, so only
        // the F forms branch.
        cpu->cop0[COP0_STATUS] = 0x40000000;
        load({c.insn, NOP, NOP});
        // Two steps run the branch and its delay slot; a branch not taken ends at CODE + 8.
        cpu_run(2);
        EXPECT_EQ(cpu->pc, c.taken ? target : CODE + 8);
    }
}

TEST_F(CpuCop0Test, Coprocessor2Moves) {
    cpu->cop0[COP0_STATUS] = 0x40000000;
    cpu->gpr[1] = static_cast<int64_t>(0x8765432112345678ull);
    cpu->gpr[3] = -1;
    cpu->cop2_control[4] = 0x80000000;
    load({cop(2, 4, 1, 7), cop(2, 5, 1, 8), cop(2, 0, 2, 8), cop(2, 1, 4, 8), cop(2, 6, 3, 9),
          cop(2, 2, 5, 4), cop(2, 0, 0, 8)});
    cpu_run(7);
    EXPECT_EQ(cpu->cop2_data[7], 0x12345678u);                   // MTC2
    EXPECT_EQ(cpu->cop2_data[8], 0x8765432112345678ull);         // DMTC2
    // MFC2 takes the low 32 bits of data register 8, sign-extended; positive here.
    EXPECT_EQ(cpu->gpr[2], 0x12345678);                          // MFC2
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[4]), 0x8765432112345678ull);  // DMFC2
    EXPECT_EQ(cpu->cop2_vectors[9][0], 4294967296.0f);           // CTC2
    // CFC2 sign-extends the control value 0x80000000.
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[5]), 0xFFFFFFFF80000000ull);  // CFC2
    EXPECT_EQ(cpu->gpr[0], 0);
    // Without CU2: coprocessor unusable with CE 2.
    cpu->cop0[COP0_STATUS] = 0;
    cpu->pc = CODE;
    // Re-runs the first instruction (MTC2) with CU2 clear, which must raise exception 11 with CE =
    // 2.
    step();
    EXPECT_EQ(exc_code(), 11u);
    EXPECT_EQ((cop0(COP0_CAUSE) >> 28) & 3, 2u);
}

TEST_F(CpuCop0Test, TlbInstructionsFromCode) {
    // Set up a pair with MTC0, write it with TLBWI, probe it and read it back.
    load({lui(1, 0x0040), mtc0(1, COP0_ENTRYHI), ori(2, 0, (0x4000 >> 12) << 6 | 6),
          mtc0(2, COP0_ENTRYLO0), mtc0(0, COP0_ENTRYLO1), mtc0(0, COP0_PAGEMASK),
          ori(3, 0, 9), mtc0(3, COP0_INDEX), TLBWI, mtc0(0, COP0_INDEX), TLBP,
          mfc0(4, COP0_INDEX), mtc0(0, COP0_ENTRYLO0), TLBR, mfc0(5, COP0_ENTRYLO0),
          co0(0x20)});
    cpu_run(16);
    // All 16 instructions ran in sequence, so none of them raised an exception.
    EXPECT_EQ(cpu->pc, CODE + 16 * 4);
    EXPECT_EQ(cpu->tlb[9].EntryHi, 0x00400000u);
    EXPECT_EQ(cpu->gpr[4], 9);
    EXPECT_EQ(cpu->gpr[5], 0x106);
    EXPECT_EQ(page(0x00400000), 0x40FFu);
    // TLBWR with Wired 31 always writes entry 31.
    cpu->pc = CODE;
    // With Wired 31, Random is always 31, so TLBWR writes entry 31.
    load({ori(1, 0, 31), mtc0(1, COP0_WIRED), TLBWR});
    cpu_run(3);
    EXPECT_EQ(cpu->tlb[31].EntryHi, 0x00400000u);
}

}  // namespace
