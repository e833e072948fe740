// Exception entry, the fault registers, and when interrupts are taken.
#include "cpu_fixture.h"

namespace {

using namespace mips;

class CpuExceptionTest : public CpuTest {
protected:
    // A mapped 4 KB page at 0x00400000 (physical 0x4000) whose odd neighbour is invalid.
    static void map_code_page() {
        tlb_set(0, 0, 0x00400000, entry_lo(0x4000, true, false), entry_lo(0x5000, false, false));
    }
    static bool bd() { return (cpu->cop0[COP0_CAUSE] >> 31) & 1; }
};

TEST_F(CpuExceptionTest, EntryVectorsAndEpc) {
    struct Case {
        const char* name;
        uint64_t status;
        uint32_t insn;
        uint32_t vector;
        uint32_t code;
        bool epc_written;
    } cases[] = {
        {"load refill", 0, lw(2, 1, 0), 0x80000000, 2, true},
        {"store refill", 0, sw(2, 1, 0), 0x80000000, 3, true},
        {"load refill, BEV", 0x400000, lw(2, 1, 0), 0xBFC00200, 2, true},
        {"load refill with EXL set", 0x2, lw(2, 1, 0), 0x80000180, 2, false},
        {"store refill with EXL set, BEV", 0x400002, sw(2, 1, 0), 0xBFC00380, 3, false},
        {"syscall", 0, syscall(), 0x80000180, 8, true},
        {"syscall, BEV", 0x400000, syscall(), 0xBFC00380, 8, true},
        {"break with EXL set", 0x2, brk(), 0x80000180, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = c.status;
        cpu->cop0[COP0_CAUSE] = 0;
        cpu->cop0[COP0_EPC] = 0x1234;
        cpu->gpr[1] = 0x00400000;
        load({c.insn});
        step();
        EXPECT_EQ(cpu->pc, c.vector);
        EXPECT_EQ(exc_code(), c.code);
        EXPECT_EQ(cop0(COP0_EPC), c.epc_written ? CODE : 0x1234u);
        EXPECT_TRUE(cop0(COP0_STATUS) & 2);
        EXPECT_FALSE(bd());
    }
}

TEST_F(CpuExceptionTest, FaultRegisters) {
    // Refill, invalid and modified faults all load BadVAddr, Context and EntryHi.
    tlb_set(1, 0, 0x00600000, entry_lo(0x6000, true, false), entry_lo(0x7000, false, false));
    struct Case {
        const char* name;
        uint32_t insn;
        uint32_t va;
        uint32_t code;
    } cases[] = {
        {"load refill", lw(2, 1, 0), 0x00402123, 2},
        {"store modified", sw(2, 1, 0), 0x00600124, 1},
        {"load invalid", lw(2, 1, 0), 0x00601FF0, 2},
        {"store invalid", sw(2, 1, 0), 0x00601FF0, 3},
        {"kseg2 refill", lw(2, 1, 0), 0xC1234568, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = 0;
        cpu->cop0[COP0_CONTEXT] = 0x122380000Full;
        cpu->cop0[COP0_ENTRYHI] = 0x1234567800001F42ull;
        cpu->gpr[1] = static_cast<int32_t>(c.va);
        load({c.insn});
        step();
        EXPECT_EQ(exc_code(), c.code);
        EXPECT_EQ(cop0(COP0_BADVADDR), c.va);
        EXPECT_EQ(cop0(COP0_CONTEXT), 0x23800000u | ((c.va >> 13) << 4));
        EXPECT_EQ(cop0(COP0_ENTRYHI), (c.va & 0xFFFFE000u) | 0x42);
    }
    // Loading the fault registers re-maps nothing.
    EXPECT_EQ(page(0x00600000) & 3, 1u);
}

TEST_F(CpuExceptionTest, DelaySlotExceptionsPointAtTheBranch) {
    // SYSCALL in a delay slot.
    load({beq(0, 0, 8), syscall()});
    step();
    EXPECT_EQ(cop0(COP0_EPC), CODE);
    EXPECT_TRUE(bd());
    EXPECT_EQ(exc_code(), 8u);
    EXPECT_EQ(cpu->branch_target, 0xFFFFFFFFu);
    // A delay slot whose fetch faults: EPC is the branch, and the failed fetch costs nothing.
    map_code_page();
    cpu->cop0[COP0_STATUS] = 0;
    load({beq(0, 0, 8)}, 0x80004FFC);
    cpu->pc = 0x00400FFC;
    uint64_t counter = cpu->cycle_counter;
    EXPECT_EQ(cpu_run(1), 1);
    EXPECT_EQ(cpu->cycle_counter - counter, 1u);
    EXPECT_EQ(cop0(COP0_EPC), 0x00400FFCu);
    EXPECT_EQ(cop0(COP0_BADVADDR), 0x00401000u);
    EXPECT_TRUE(bd());
    EXPECT_EQ(exc_code(), 2u);
    EXPECT_EQ(cpu->pc, 0x80000180u);
}

TEST_F(CpuExceptionTest, NestedExceptionDropsThePendingBranch) {
    map_code_page();
    load({beq(0, 0, 8)}, 0x80004FFC);
    load({addiu(9, 9, 1)}, 0x80000180);
    for (bool bd_before : {false, true}) {
        SCOPED_TRACE(bd_before);
        cpu->gpr[9] = 0;
        cpu->cop0[COP0_STATUS] = 0x2;  // EXL set
        cpu->cop0[COP0_CAUSE] = bd_before ? 0x80000000 : 0;
        cpu->cop0[COP0_EPC] = 0x1234;
        cpu->pc = 0x00400FFC;
        cpu_run(1);
        EXPECT_EQ(cpu->pc, 0x80000180u);
        EXPECT_EQ(cpu->branch_target, 0xFFFFFFFFu);
        EXPECT_EQ(cop0(COP0_EPC), 0x1234u);
        EXPECT_EQ(bd(), bd_before);
        // The handler runs as itself, not as the delay slot of the old branch.
        step();
        EXPECT_EQ(cpu->gpr[9], 1);
        EXPECT_EQ(cpu->pc, 0x80000184u);
    }
}

TEST_F(CpuExceptionTest, CoprocessorUnusableReplacesCe) {
    cpu->cop0[COP0_STATUS] = 0;
    load({cop(2, 0, 1, 0)});
    step();
    EXPECT_EQ(exc_code(), 11u);
    EXPECT_EQ((cop0(COP0_CAUSE) >> 28) & 3, 2u);
    // LWC1 without CU1, at an unmapped address: CE 1, no TLB fault.
    cpu->cop0[COP0_STATUS] = 0;
    cpu->cop0[COP0_BADVADDR] = 0;
    cpu->gpr[1] = 0x00400000;
    cpu->pc = CODE;
    load({mem(49, 2, 1, 0)});
    step();
    EXPECT_EQ(exc_code(), 11u);
    EXPECT_EQ((cop0(COP0_CAUSE) >> 28) & 3, 1u);
    EXPECT_EQ(cop0(COP0_BADVADDR), 0u);
    EXPECT_EQ(cop0(COP0_EPC), CODE);
}

TEST_F(CpuExceptionTest, InterruptAtSliceStart) {
    rcp_registers.MI_INTR_MASK = MI_INTR_VI;
    mi_raise_interrupt(MI_INTR_VI);
    ASSERT_EQ(cop0(COP0_CAUSE) & 0x400, 0x400u);
    struct Case {
        const char* name;
        uint64_t status;
        bool taken;
    } cases[] = {
        {"after reset: BEV and ERL", 0x400004, false},
        {"IE and IM2", 0x401, true},
        {"IM2 without IE", 0x400, false},
        {"EXL set", 0x403, false},
        {"ERL set", 0x405, false},
        {"other mask bit", 0x801, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = c.status;
        cpu->cop0[COP0_EPC] = 0;
        load({NOP});
        cpu_run(1);
        if (c.taken) {
            EXPECT_EQ(cop0(COP0_EPC), CODE);
            EXPECT_EQ(exc_code(), 0u);
            EXPECT_EQ(cpu->pc, 0x80000184u);  // the vector's first instruction ran
        } else {
            EXPECT_EQ(cpu->pc, CODE + 4);
        }
    }
    // Clearing the MI bit drops the line.
    mi_clear_interrupt(MI_INTR_VI);
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x400, 0u);
}

// A slice that ends on a branch in a delay slot (undefined on the console) leaves that branch
// pending, with its delay slot next. An interrupt waiting at the next slice start is taken in
// that slot, as on the console for an interrupt that arrives while a delay slot runs: EPC is the
// word before the slot, the branch, with BD set, and ERET runs the branch again.
TEST_F(CpuExceptionTest, InterruptBeforeTheSlotOfAPendingBranchPointsAtTheBranch) {
    constexpr uint32_t NONE = 0xFFFFFFFF;  // no branch pending
    struct Case {
        const char* name;
        uint32_t code[3];  // at CODE
        uint32_t slot;     // pc after the first slice: the pending branch's delay slot
        uint32_t pending;  // that branch's target
        // After ERET and one more slice: pc, the branch pending and r4, which the ADDIU of the
        // finite chain's last delay slot counts up.
        uint32_t resumed, pending_after;
        int64_t r4;
    } cases[] = {
        // Two branches to the word after their own: the second is forever its own delay slot.
        {"endless chain", {beq(0, 0, 0), beq(0, 0, 0), NOP}, CODE + 4, CODE + 4, CODE + 4,
         CODE + 4, 0},
        // A branch over one word with a branch in its slot, whose own slot is that word.
        {"finite chain", {beq(0, 0, 1), beq(0, 0, 3), addiu(4, 4, 1)}, CODE + 8, CODE + 20,
         CODE + 20, NONE, 1},
    };
    rcp_registers.MI_INTR_MASK = MI_INTR_VI;
    load({NOP, ERET}, 0x80000180);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->gpr[4] = 0;
        cpu->cop0[COP0_STATUS] = 0;
        load({c.code[0], c.code[1], c.code[2]});
        cpu_run(1);
        ASSERT_EQ(cpu->pc, c.slot);
        ASSERT_EQ(cpu->branch_target, c.pending);

        mi_raise_interrupt(MI_INTR_VI);
        cpu->cop0[COP0_STATUS] = 0x401;  // IE and IM2
        cpu->cop0[COP0_EPC] = 0;
        cpu_run(1);
        EXPECT_EQ(cpu->pc, 0x80000184u) << "the vector's first instruction ran";
        EXPECT_EQ(cop0(COP0_STATUS) & 2, 2u);
        EXPECT_EQ(exc_code(), 0u);
        EXPECT_EQ(cop0(COP0_EPC), c.slot - 4);
        EXPECT_TRUE(bd());
        EXPECT_EQ(cpu->gpr[4], 0) << "the slot has not run";

        mi_clear_interrupt(MI_INTR_VI);
        cpu_run(1);  // ERET
        EXPECT_EQ(cpu->pc, c.slot - 4);
        EXPECT_EQ(cop0(COP0_STATUS) & 2, 0u);
        cpu_run(1);
        EXPECT_EQ(cpu->pc, c.resumed);
        EXPECT_EQ(cpu->branch_target, c.pending_after);
        EXPECT_EQ(cpu->gpr[4], c.r4);
    }
}

TEST_F(CpuExceptionTest, InterruptAfterStatusWriteAndEret) {
    rcp_registers.MI_INTR_MASK = MI_INTR_PI;
    mi_raise_interrupt(MI_INTR_PI);
    // MTC0 and DMTC0 to Status that enable it take it at once, EPC = the next instruction.
    for (uint32_t write : {mtc0(1, COP0_STATUS), dmtc0(1, COP0_STATUS)}) {
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = 0;
        cpu->gpr[1] = 0x401;
        load({write, NOP});
        step();
        EXPECT_EQ(cpu->pc, 0x80000180u);
        EXPECT_EQ(cop0(COP0_EPC), CODE + 4);
        EXPECT_EQ(cop0(COP0_STATUS), 0x403u);
    }
    // ERET to code with the interrupt pending and enabled takes it before that code runs.
    cpu->pc = CODE;
    cpu->cop0[COP0_STATUS] = 0x403;
    cpu->cop0[COP0_EPC] = CODE + 0x100;
    cpu->ll_bit = 1;
    load({ERET});
    step();
    EXPECT_EQ(cpu->pc, 0x80000180u);
    EXPECT_EQ(cop0(COP0_EPC), CODE + 0x100);
    EXPECT_EQ(cop0(COP0_STATUS), 0x403u);
    EXPECT_EQ(cpu->ll_bit, 0);
    // ERET with ERL set still returns to EPC and leaves ERL set.
    mi_clear_interrupt(MI_INTR_PI);
    cpu->pc = CODE;
    cpu->cop0[COP0_STATUS] = 0x6;
    load({ERET});
    step();
    EXPECT_EQ(cpu->pc, CODE + 0x100);
    EXPECT_EQ(cop0(COP0_STATUS), 0x4u);
}

TEST_F(CpuExceptionTest, SoftwareInterruptWrittenToCauseIsTakenAtOnce) {
    // Whatever IE, IM, EXL and ERL say; with EXL already set the first EPC is kept.
    struct Case {
        const char* name;
        uint64_t status;
        uint32_t cause;
        uint32_t vector;
        bool epc_written;
    } cases[] = {
        {"enabled IP0", 0x101, 0x100, 0x80000180, true},
        {"enabled IP1", 0x201, 0x200, 0x80000180, true},
        {"IE clear", 0x100, 0x100, 0x80000180, true},
        {"IM0 clear", 0x201, 0x100, 0x80000180, true},
        {"ERL set", 0x105, 0x100, 0x80000180, true},
        {"EXL set", 0x103, 0x100, 0x80000180, false},
        {"BEV, nothing enabled", 0x400000, 0x300, 0xBFC00380, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = c.status;
        cpu->cop0[COP0_CAUSE] = 0;
        cpu->cop0[COP0_EPC] = 0x1234;
        cpu->gpr[1] = c.cause;
        load({mtc0(1, COP0_CAUSE), NOP});
        step();
        EXPECT_EQ(cpu->pc, c.vector);
        EXPECT_EQ(cop0(COP0_CAUSE) & 0x300, c.cause);
        EXPECT_EQ(exc_code(), 0u);
        EXPECT_EQ(cop0(COP0_EPC), c.epc_written ? CODE + 4 : 0x1234u);
        EXPECT_TRUE(cop0(COP0_STATUS) & 2);
    }
}

TEST_F(CpuExceptionTest, SoftwareInterruptInADelaySlotResumesAtTheBranchTarget) {
    cpu->pc = CODE;
    cpu->cop0[COP0_STATUS] = 0;
    cpu->cop0[COP0_CAUSE] = 0;
    cpu->gpr[1] = 0x100;
    load({beq(0, 0, 2), mtc0(1, COP0_CAUSE), NOP, NOP});  // to CODE + 12
    step();  // the branch with its delay slot
    EXPECT_EQ(cpu->pc, 0x80000180u);
    EXPECT_EQ(cop0(COP0_EPC), CODE + 12);
    EXPECT_FALSE(bd());
}

TEST_F(CpuExceptionTest, CauseWriteWithoutSoftwareInterruptTakesNothing) {
    cpu->pc = CODE;
    cpu->cop0[COP0_STATUS] = 0xFF01;
    cpu->cop0[COP0_CAUSE] = 0;
    cpu->gpr[1] = 0x7C;
    load({mtc0(1, COP0_CAUSE), NOP});
    step();
    EXPECT_EQ(cpu->pc, CODE + 4);
    EXPECT_EQ(cop0(COP0_CAUSE), 0x7Cu);
}

TEST_F(CpuExceptionTest, CauseWritesKeepTheHardwareLines) {
    rcp_registers.MI_INTR_MASK = MI_INTR_SI;
    mi_raise_interrupt(MI_INTR_SI);
    cpu->cop0[COP0_CAUSE] |= 0x8000;
    cpu->gpr[1] = 0x7C;  // ExcCode bits are writable
    load({mtc0(1, COP0_CAUSE), mtc0(0, COP0_CAUSE)});
    step();
    EXPECT_EQ(cop0(COP0_CAUSE), 0x847Cu);
    step();
    EXPECT_EQ(cop0(COP0_CAUSE), 0x8400u);
}

TEST_F(CpuExceptionTest, ResetDropsAStaleMiLine) {
    rcp_registers.MI_INTR_MASK = MI_INTR_SP;
    mi_raise_interrupt(MI_INTR_SP);
    cpu->cop0[COP0_CAUSE] |= 0x8000;
    machine_reset();
    EXPECT_EQ(cop0(COP0_CAUSE), 0x8000u);  // Cause survives a reset, IP2 follows the MI
}

TEST_F(CpuExceptionTest, CountCompareThroughTheTimeStep) {
    cpu->cycle_counter = 0;
    load({ori(1, 0, 10), mtc0(1, COP0_COMPARE)});
    cpu_run(2);
    EXPECT_EQ(cpu->timer_armed, 1);
    EXPECT_EQ(cop0(COP0_COMPARE), 10u);
    cpu_run(18);
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x8000, 0u);
    cpu_run(1);  // Count reaches 10 on this step
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x8000, 0x8000u);
    EXPECT_EQ(cpu->timer_armed, 0);
    // Once per Compare write.
    cpu->cop0[COP0_CAUSE] = 0;
    cpu->cycle_counter = 0;
    cpu->pc = CODE + 8;
    cpu_run(40);
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x8000, 0u);
    // A Compare write clears a pending IP7; the timer interrupt is taken at slice start.
    cpu->cop0[COP0_CAUSE] = 0x8000;
    cpu->pc = CODE;
    cpu_run(2);
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x8000, 0u);
    cpu->cop0[COP0_CAUSE] = 0x8000;
    cpu->cop0[COP0_STATUS] = 0x8001;
    cpu->pc = CODE + 8;
    cpu_run(1);
    EXPECT_EQ(cop0(COP0_EPC), CODE + 8);
    EXPECT_EQ(exc_code(), 0u);
}

// The retail cartridge boot code starts with Cause = 0, Count = 0, Compare = 0: the timer test
// sees Count 0 on the step after the Compare write, so IP7 is pending from then on (the exception
// test ROMs show it in Cause).
TEST_F(CpuExceptionTest, CompareWrittenWithTheCurrentCountFiresAtOnce) {
    cpu->cop0[COP0_CAUSE] = 0;
    cpu->cycle_counter = 12345;
    load({mtc0(0, COP0_CAUSE), mtc0(0, COP0_COUNT), mtc0(0, COP0_COMPARE), NOP});
    cpu_run(2);
    EXPECT_EQ(cpu->cycle_counter, 1u);
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x8000, 0u);
    step();
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x8000, 0x8000u);
    EXPECT_EQ(cpu->timer_armed, 0);
    EXPECT_EQ(exc_code(), 0u);  // interrupts are off: it only stays pending
    EXPECT_EQ(cpu->pc, CODE + 12);
}

TEST_F(CpuExceptionTest, StatusWriteOfIm7RetestsTheTimer) {
    cpu->compare_latch = 50;
    cpu->timer_armed = 1;
    cpu->cycle_counter = 100;  // Count = 50 while the MTC0 runs
    cpu->gpr[1] = 0x8000;
    load({mtc0(1, COP0_STATUS)});
    step();
    EXPECT_EQ(cop0(COP0_CAUSE) & 0x8000, 0x8000u);
    EXPECT_EQ(cpu->timer_armed, 0);
}

TEST_F(CpuExceptionTest, EpcReadsBack) {
    load({syscall()}, 0x80002000);
    cpu->pc = 0x80002000;
    step();
    load({mfc0(2, COP0_EPC), dmfc0(3, COP0_EPC)}, 0x80000180);
    cpu_run(2);
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[2]), 0xFFFFFFFF80002000ull);
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[3]), 0x80002000ull);
}

// A whole program: a counting loop and a timer handler that re-arms Compare and returns.
TEST_F(CpuExceptionTest, TimerInterruptProgram) {
    load({ori(1, 0, 0x8001), mtc0(0, COP0_COUNT), ori(2, 0, 100), mtc0(2, COP0_COMPARE),
          mtc0(1, COP0_STATUS), addiu(3, 3, 1), j(CODE + 20), NOP});
    load({addiu(10, 10, 1), mfc0(11, COP0_COUNT), addiu(11, 11, 100), mtc0(11, COP0_COMPARE),
          ERET},
         0x80000180);
    uint64_t spent = 0;
    for (int slice = 0; slice < 5; ++slice) spent += cpu_run(5963);
    EXPECT_EQ(cpu->gpr[10], 4);  // one timer interrupt taken at the start of each later slice
    EXPECT_EQ(cpu->cycle_counter, spent - 1);  // Count was zeroed by the second instruction
    EXPECT_EQ(cpu->timer_armed, 0);
    // One cycle per instruction: the setup, four handler runs and whole or partial loop passes.
    int64_t rest = int64_t(spent) - 5 - 4 * 5 - 3 * cpu->gpr[3];
    EXPECT_GE(rest, 0);
    EXPECT_LE(rest, 2);
    EXPECT_LE(spent, 5u * 5963 + 5);
}

}  // namespace
