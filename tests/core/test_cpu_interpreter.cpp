// The interpreter loop: integer results and cycle costs, branches and delay slots, the idle
// skip, traps and reserved encodings.
#include <unistd.h>

#include <climits>
#include <vector>

#include "cpu_fixture.h"

namespace {

using namespace mips;

// Adds nothing to CpuTest, so each test below starts from the fixture's own CPU state and uses its
// load, step and cpu_run helpers.
class CpuInterpreterTest : public CpuTest {};

// HI and LO are both set to this before every row, so a row that expects KEEP there asserts the
// instruction left that register alone; MFHI's row also expects it in r3 because MFHI copies HI.
constexpr int64_t KEEP = 0x5EED5EED5EED5EEDll;  // HI/LO before the instruction
// Preloaded into r3, the destination of every row, so a row whose rd is NO_RD asserts r3 was never
// written, as for the multiplies, divides, MTLO, MTHI, a MOVZ that keeps and SYNC.
constexpr uint64_t NO_RD = 0xDEADDEADDEADDEADull;

// Each row runs one instruction with step and checks the value step returns and the growth of
// cycle_counter against the same count: 1 for most, 4 for MULT/MULTU, 8 for DMULT/DMULTU, 36 for
// DIV/DIVU, 68 for DDIV/DDIVU and 6 for SYNC.
TEST_F(CpuInterpreterTest, IntegerResultsAndCycles) {
    // r1 = s, r2 = t, result in r3.
    auto sp = [](uint32_t funct, uint32_t sa = 0) { return rtype(funct, 1, 2, 3, sa); };
    // The immediate is the raw 16-bit field, so 0xFFFF is -1 to ADDIU, DADDIU, SLTI and SLTIU but
    // 65535 to ANDI and XORI, which zero-extend it.
    auto imm = [](uint32_t op, uint32_t value) { return itype(op, 1, 3, value); };
    struct Case {
        const char* name;
        uint32_t insn;
        int64_t s, t;
        uint64_t rd;  // NO_RD: r3 untouched
        // For a divide by zero the rows expect LO all ones for a non-negative dividend and 1 for a
        // negative one, with HI the dividend: 5 / 0 gives LO ~0 and HI 5, -5 / 0 gives LO 1 and HI
        // -5.
        uint64_t lo, hi;
        int cycles;
    } cases[] = {
        {"ADD wraps", sp(32), 0x7FFFFFFF, 1, 0xFFFFFFFF80000000, KEEP, KEEP, 1},
        {"ADDU low words", sp(33), 0x100000001, 2, 3, KEEP, KEEP, 1},
        {"SUB wraps", sp(34), int32_t(0x80000000), 1, 0x7FFFFFFF, KEEP, KEEP, 1},
        {"SUBU", sp(35), 1, 2, ~0ull, KEEP, KEEP, 1},
        {"DADD wraps", sp(44), INT64_MAX, 1, 0x8000000000000000, KEEP, KEEP, 1},
        {"DSUBU", sp(47), 0, 1, ~0ull, KEEP, KEEP, 1},
        {"AND", sp(36), 0xFF00FF, 0x0FF0FF, 0x0F00FF, KEEP, KEEP, 1},
        {"OR", sp(37), 0xF0, 0x0F, 0xFF, KEEP, KEEP, 1},
        {"XOR", sp(38), 0xFF, 0x0F, 0xF0, KEEP, KEEP, 1},
        {"NOR", sp(39), 0xF0, 0x0F, ~0xFFull, KEEP, KEEP, 1},
        {"SLT signed", sp(42), -1, 1, 1, KEEP, KEEP, 1},
        {"SLTU unsigned", sp(43), -1, 1, 0, KEEP, KEEP, 1},
        {"SLL into the sign", sp(0, 1), 0, 0x40000000, 0xFFFFFFFF80000000, KEEP, KEEP, 1},
        {"SRL by 0 sign-extends", sp(2, 0), 0, int32_t(0x80000000), 0xFFFFFFFF80000000, KEEP,
         KEEP, 1},
        {"SRL", sp(2, 4), 0, int32_t(0x80000000), 0x08000000, KEEP, KEEP, 1},
        {"SRA", sp(3, 4), 0, int32_t(0x80000000), 0xFFFFFFFFF8000000, KEEP, KEEP, 1},
        {"SLLV by 33 shifts by 1", sp(4), 33, 3, 6, KEEP, KEEP, 1},
        {"SRLV", sp(6), 36, 0xF0, 0xF, KEEP, KEEP, 1},
        {"SRAV", sp(7), 4, -256, uint64_t(-16), KEEP, KEEP, 1},
        {"DSLLV by 65 shifts by 1", sp(20), 65, 0x4000000000000000, 0x8000000000000000, KEEP,
         KEEP, 1},
        {"DSRLV", sp(22), 60, -1, 0xF, KEEP, KEEP, 1},
        {"DSRAV", sp(23), 63, INT64_MIN, ~0ull, KEEP, KEEP, 1},
        {"DSLL", sp(56, 4), 0, 0x0F00000000000001, 0xF000000000000010, KEEP, KEEP, 1},
        {"DSRL", sp(58, 4), 0, -1, 0x0FFFFFFFFFFFFFFF, KEEP, KEEP, 1},
        {"DSRA", sp(59, 4), 0, INT64_MIN, 0xF800000000000000, KEEP, KEEP, 1},
        {"DSLL32", sp(60, 1), 0, 1, 0x200000000, KEEP, KEEP, 1},
        {"DSRL32", sp(62, 0), 0, INT64_MIN, 0x80000000, KEEP, KEEP, 1},
        {"DSRA32", sp(63, 0), 0, INT64_MIN, 0xFFFFFFFF80000000, KEEP, KEEP, 1},
        {"MULT", sp(24), int32_t(0x80000000), 2, NO_RD, 0, ~0ull, 4},
        {"MULTU", sp(25), 0xFFFFFFFF, 0xFFFFFFFF, NO_RD, 1, 0xFFFFFFFFFFFFFFFE, 4},
        {"DMULT", sp(28), -1, 5, NO_RD, uint64_t(-5), ~0ull, 8},
        {"DMULTU", sp(29), -1, -1, NO_RD, 1, 0xFFFFFFFFFFFFFFFE, 8},
        {"DIV", sp(26), -7, 2, NO_RD, uint64_t(-3), ~0ull, 36},
        {"DIVU", sp(27), 0xFFFFFFFF, 1, NO_RD, ~0ull, 0, 36},
        {"DIV min by -1", sp(26), INT32_MIN, -1, NO_RD, 0xFFFFFFFF80000000, 0, 36},
        {"DIV by 0", sp(26), 5, 0, NO_RD, ~0ull, 5, 36},
        {"DIV negative by 0", sp(26), -5, 0, NO_RD, 1, uint64_t(-5), 36},
        {"DIVU by 0", sp(27), int32_t(0x80000000), 0, NO_RD, ~0ull, 0xFFFFFFFF80000000, 36},
        {"DDIV", sp(30), -7, 2, NO_RD, uint64_t(-3), ~0ull, 68},
        {"DDIV min by -1", sp(30), INT64_MIN, -1, NO_RD, 0x8000000000000000, 0, 68},
        {"DDIV by 0", sp(30), 7, 0, NO_RD, ~0ull, 7, 68},
        {"DDIV negative by 0", sp(30), -7, 0, NO_RD, 1, uint64_t(-7), 68},
        {"DDIVU", sp(31), -1, 2, NO_RD, 0x7FFFFFFFFFFFFFFF, 1, 68},
        {"DDIVU by 0", sp(31), -3, 0, NO_RD, ~0ull, uint64_t(-3), 68},
        {"MFHI", sp(16), 0, 0, KEEP, KEEP, KEEP, 1},
        {"MTLO", sp(19), 42, 0, NO_RD, 42, KEEP, 1},
        {"MTHI", sp(17), 43, 0, NO_RD, KEEP, 43, 1},
        {"MOVZ moves", sp(10), 9, 0, 9, KEEP, KEEP, 1},
        {"MOVZ keeps", sp(10), 9, 1, NO_RD, KEEP, KEEP, 1},
        {"MOVN moves", sp(11), 9, 1, 9, KEEP, KEEP, 1},
        {"SYNC", sp(15), 0, 0, NO_RD, KEEP, KEEP, 6},
        {"ADDI wraps", imm(8, 1), 0x7FFFFFFF, 0, 0xFFFFFFFF80000000, KEEP, KEEP, 1},
        {"ADDIU negative", imm(9, 0xFFFF), 0, 0, ~0ull, KEEP, KEEP, 1},
        {"DADDIU", imm(25, 0xFFFF), 0x100000000, 0, 0xFFFFFFFF, KEEP, KEEP, 1},
        {"SLTI", imm(10, 0xFFFF), -2, 0, 1, KEEP, KEEP, 1},
        {"SLTIU against all ones", imm(11, 0xFFFF), -2, 0, 1, KEEP, KEEP, 1},
        {"ANDI zero-extends", imm(12, 0xFFFF), -1, 0, 0xFFFF, KEEP, KEEP, 1},
        {"ORI", imm(13, 0x8000), 0x10000, 0, 0x18000, KEEP, KEEP, 1},
        {"XORI", imm(14, 0xFFFF), 0xF0F0, 0, 0x0F0F, KEEP, KEEP, 1},
        {"LUI", imm(15, 0x8000), 0, 0, 0xFFFFFFFF80000000, KEEP, KEEP, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->gpr[1] = c.s;
        cpu->gpr[2] = c.t;
        cpu->gpr[3] = static_cast<int64_t>(NO_RD);
        cpu->hi = cpu->lo = KEEP;
        load({c.insn});
        uint64_t before = cpu->cycle_counter;
        EXPECT_EQ(step(), c.cycles);
        EXPECT_EQ(cpu->cycle_counter - before, uint64_t(c.cycles));
        EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[3]), c.rd);
        EXPECT_EQ(cpu->lo, c.lo);
        EXPECT_EQ(cpu->hi, c.hi);
        // The pc always ends at the next word, so every row expects no exception: ADD, SUB and
        // ADDI that pass the signed range wrap, and DIV by zero doesn't trap.
        EXPECT_EQ(cpu->pc, CODE + 4);
    }
}

// Writes to r0 are dropped: ADDIU leaves it 0, and JALR with rd 0 still jumps to r1 once its NOP
// slot has run, so three instructions end at CODE + 0x40.
TEST_F(CpuInterpreterTest, RegisterZeroAndConditionMoves) {
    load({addiu(0, 0, 5), rtype(9, 1, 0, 0), NOP});  // ADDIU r0; JALR with rd = 0
    cpu->gpr[1] = static_cast<int32_t>(CODE + 0x40);
    cpu_run(3);
    EXPECT_EQ(cpu->gpr[0], 0);
    EXPECT_EQ(cpu->pc, CODE + 0x40);
    // MOVF/MOVT read coprocessor 1's condition byte cc (bits 18-20).
    struct Case {
        uint32_t tf;
        uint8_t condition;
        bool moves;
    } cases[] = {{0, 0, true}, {0, 1, false}, {1, 1, true}, {1, 0, false}};
    for (const Case& c : cases) {
        cpu->pc = CODE;
        cpu->gpr[1] = 11;
        cpu->gpr[3] = 0;
        // Only byte 5 of coprocessor 1's condition array is set, the cc field the instruction
        // below names.
        cpu->cop_condition[1][5] = c.condition;
        // Funct 1 with cc 5 in the upper bits of the rt field and tf in its low bit; tf 0 moves r1
        // into r3 when the condition is clear, tf 1 when it is set.
        load({rtype(1, 1, (5u << 2) | c.tf, 3)});
        step();
        EXPECT_EQ(cpu->gpr[3], c.moves ? 11 : 0) << c.tf << int(c.condition);
    }
}

TEST_F(CpuInterpreterTest, BranchesAndDelaySlots) {
    // The 16-word offset counts from the delay slot at CODE + 4, so the branches land on CODE +
    // 68; J, JAL, JR and JALR are given this address directly.
    const uint32_t target = CODE + 4 + 16 * 4;
    // The link value is the word after the delay slot, sign-extended from 32 bits as the register
    // holds it.
    const int64_t link = static_cast<int32_t>(CODE + 8);
    // Compares r1 with r2 by default; the BLEZ and BGTZ forms pass rt 0 and test r1 alone.
    auto b = [](uint32_t op, uint32_t rt = 2) { return itype(op, 1, rt, 16); };
    // The rt field picks the condition: 0 and 1 for BLTZ and BGEZ, 2 and 3 for their likely forms,
    // 16 to 19 for the linking forms.
    auto ri = [](uint32_t rt, uint32_t rs = 1) { return regimm(rt, rs, 16); };
    struct Case {
        const char* name;
        uint32_t insn;
        int64_t s, t;
        bool taken, likely;
        // 0 means the row makes no link check.
        int link_reg;
    } cases[] = {
        {"BEQ taken", b(4), 3, 3, true, false, 0},
        {"BEQ not taken runs the slot", b(4), 3, 4, false, false, 0},
        {"BNE taken", b(5), 3, 4, true, false, 0},
        {"BNE not taken", b(5), 3, 3, false, false, 0},
        {"BLEZ -1", b(6, 0), -1, 0, true, false, 0},
        {"BLEZ 0", b(6, 0), 0, 0, true, false, 0},
        {"BLEZ 1", b(6, 0), 1, 0, false, false, 0},
        {"BGTZ 1", b(7, 0), 1, 0, true, false, 0},
        {"BGTZ 0", b(7, 0), 0, 0, false, false, 0},
        {"BGTZ 64-bit", b(7, 0), 0x100000000, 0, true, false, 0},
        {"BLTZ -1", ri(0), -1, 0, true, false, 0},
        {"BLTZ 0", ri(0), 0, 0, false, false, 0},
        {"BGEZ 0", ri(1), 0, 0, true, false, 0},
        {"BGEZ -1", ri(1), -1, 0, false, false, 0},
        {"BEQL taken", b(20), 1, 1, true, true, 0},
        {"BEQL not taken skips the slot", b(20), 1, 2, false, true, 0},
        {"BNEL not taken", b(21), 1, 1, false, true, 0},
        {"BNEL taken", b(21), 1, 2, true, true, 0},
        {"BLEZL not taken", b(22, 0), 1, 0, false, true, 0},
        {"BGTZL taken", b(23, 0), 1, 0, true, true, 0},
        {"BLTZL not taken", ri(2), 0, 0, false, true, 0},
        {"BGEZL taken", ri(3), 0, 0, true, true, 0},
        {"BLTZAL taken", ri(16), -1, 0, true, false, 31},
        {"BLTZAL not taken still links", ri(16), 1, 0, false, false, 31},
        {"BGEZAL taken", ri(17), 1, 0, true, false, 31},
        {"BGEZAL on r31 tests the link", ri(17, 31), 0, 0, false, false, 31},
        {"BLTZALL not taken skips, links", ri(18), 1, 0, false, true, 31},
        {"BGEZALL taken", ri(19), 0, 0, true, true, 31},
        {"JAL", jal(target), 0, 0, true, false, 31},
        {"J", j(target), 0, 0, true, false, 0},
        {"JR", jr(1), int32_t(target), 0, true, false, 0},
        {"JALR", jalr(5, 1), int32_t(target), 0, true, false, 5},
        {"JALR rs = rd uses the old rs", jalr(1, 1), int32_t(target), 0, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->gpr[1] = c.s;
        cpu->gpr[2] = c.t;
        cpu->gpr[5] = cpu->gpr[10] = cpu->gpr[11] = 0;
        cpu->gpr[31] = 0;
        // The slot adds to r10 and the following word adds to r11, so r10 shows whether the slot
        // ran.
        load({c.insn, addiu(10, 10, 1), addiu(11, 11, 1)});
        EXPECT_EQ(cpu_run(2), 2);
        // A taken branch ends at the target after its slot, a plain untaken one after the slot at
        // CODE + 8, and an untaken likely branch skips the slot and runs CODE + 8 instead, ending
        // at CODE + 12.
        uint32_t expected_pc = c.taken ? target : (c.likely ? CODE + 12 : CODE + 8);
        EXPECT_EQ(cpu->pc, expected_pc);
        EXPECT_EQ(cpu->gpr[10], (c.taken || !c.likely) ? 1 : 0);
        EXPECT_EQ(cpu->branch_target, 0xFFFFFFFFu);
        // The r31 row expects no branch although r31 starts at 0, so the test reads r31 after the
        // link is written; JALR with rs equal to rd still jumps to the old r1.
        if (c.link_reg) {
            EXPECT_EQ(cpu->gpr[c.link_reg], link);
        }
    }
}

// A fuzzed state jumped to an odd address: the fetch from the page already in use must read the
// word that holds it, as a fetch from a new page does, never an unaligned word; so must the
// fetches that follow it. A jump through a register and a return from an exception both get
// there.
TEST_F(CpuInterpreterTest, JumpToAnUnalignedAddressFetchesItsWord) {
    struct jump_case {
        const char* name;
        uint32_t insn;
    };
    const jump_case cases[] = {{"JR", jr(1)}, {"JALR", jalr(31, 1)}, {"ERET", ERET}};
    for (const jump_case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->branch_target = 0xFFFFFFFF;
        // CODE + 18 is two bytes into the word at CODE + 16, which holds the ADDIU that adds 7 to
        // r5.
        cpu->gpr[1] = static_cast<int32_t>(CODE + 16 + 2);
        cpu->gpr[5] = cpu->gpr[6] = 0;
        // EXL set makes ERET return to EPC, the same odd address the register jumps use.
        cop0(COP0_STATUS) = 2;  // EXL, for ERET
        cop0(COP0_EPC) = CODE + 16 + 2;
        load({addiu(4, 4, 1), c.insn, addiu(4, 4, 1), addiu(4, 4, 1), addiu(5, 5, 7),
              addiu(6, 6, 1)});
        // Five instructions reach the word at CODE + 20 whether the jump has a delay slot, as JR
        // and JALR do, or none, as ERET.
        cpu_run(5);
        // r5 is 7 only if the fetch read the whole aligned word at CODE + 16, and r6 is 1 only if
        // the next fetch then read CODE + 20.
        EXPECT_EQ(cpu->gpr[5], 7);
        EXPECT_EQ(cpu->gpr[6], 1);
    }
}

TEST_F(CpuInterpreterTest, SliceBoundaries) {
    // A budget of 0 still runs one instruction, and a branch its delay slot.
    load({addiu(4, 4, 1), beq(0, 0, 3), addiu(4, 4, 1)});
    // The budget of 0 still runs the first ADDIU and returns its one cycle.
    EXPECT_EQ(cpu_run(0), 1);
    EXPECT_EQ(cpu->pc, CODE + 4);
    // The BEQ at CODE + 4 jumps 3 words past its slot at CODE + 8, and its slot runs in the same
    // call; r4 is 2 from the first ADDIU and the slot.
    EXPECT_EQ(cpu_run(0), 2);
    EXPECT_EQ(cpu->pc, CODE + 8 + 12);
    EXPECT_EQ(cpu->gpr[4], 2);
    // A branch as the last instruction of a slice runs its slot in the same call.
    cpu->pc = CODE;
    // The budget of 2 ends on the BEQ, so the slot runs past it and three instructions are
    // counted.
    EXPECT_EQ(cpu_run(2), 3);
    EXPECT_EQ(cpu->in_delay_slot, 0);
    // An owed debt shortens the budget once.
    load({NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP});
    cpu->pc = CODE;
    cpu->cycle_debt = 3;
    // The debt of 3 is counted in the 5 returned, so only two NOPs run, pc ends at CODE + 8 and
    // the debt is cleared.
    EXPECT_EQ(cpu_run(5), 5);
    EXPECT_EQ(cpu->pc, CODE + 8);
    EXPECT_EQ(cpu->cycle_debt, 0);
    // The largest debt a state image may bring, then a read of RI_SELECT (the boot code's long
    // wait of 46,875,000 cycles): the slice ends at once, and the next has its whole budget.
    alarm(60);  // a budget that wrapped round must fail here, not hang the run
    cpu->pc = CODE;
    // r8 holds the address sign-extended, so the LW below reads offset 0x0C of that block.
    cpu->gpr[8] = static_cast<int32_t>(0xA4700000);
    load({lw(9, 8, 0x0C), NOP, NOP});
    cpu->cycle_debt = INT_MAX;
    uint64_t counter = cpu->cycle_counter;
    // The return counts the whole wait, and cycle_counter grows by the wait plus the LW's own
    // cycle, 46,875,001, without the INT_MAX debt.
    EXPECT_GT(cpu_run(100), 46875000);
    EXPECT_EQ(cpu->cycle_counter - counter, 46875001u);
    EXPECT_EQ(cpu->pc, CODE + 4);
    // Two NOPs for a budget of 2 show the next slice owes nothing.
    EXPECT_EQ(cpu_run(2), 2);
    EXPECT_EQ(cpu->pc, CODE + 12);
    alarm(0);
    // A JR to 0xFFFFFFFF leaves nothing pending: execution goes on after the slot.
    cpu->pc = CODE;
    // The target 0xFFFFFFFF is the value branch_target holds when nothing is pending, and the test
    // expects the pc to reach CODE + 8 after the slot.
    cpu->gpr[1] = -1;
    load({jr(1), NOP, NOP});
    cpu_run(2);
    EXPECT_EQ(cpu->pc, CODE + 8);
}

// A branch in a delay slot is undefined on the console. Two branches to the word after their own
// make a branch that is forever its own delay slot: the slice still ends once its cycles are
// spent and one delay slot has run past them, with the last branch left pending for the next
// slice, which starts with its slot. The BEQ pair is also an idle loop from its second branch
// on, which spends the budget at once.
TEST_F(CpuInterpreterTest, BranchInADelaySlotEndsTheSlice) {
    struct Case {
        const char* name;
        uint32_t branch;
        int spent;  // by each slice of 100 cycles
    } cases[] = {
        {"BEQ pair", beq(0, 0, 0), 102},
        {"BEQL pair", itype(20, 0, 0, 0), 101},
        {"BNE pair", bne(1, 0, 0), 101},
    };
    alarm(60);  // a slice that never ends stops the run here instead of hanging it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        // r1 is 1 so BNE r1, r0 is taken.
        cpu->gpr[1] = 1;
        // Each branch has offset 0, so its target is the word after it: the first jumps to the
        // second, which then jumps to its own successor again and again.
        load({c.branch, c.branch});
        for (int slice = 0; slice < 3; ++slice) {
            const uint64_t counter = cpu->cycle_counter;
            // The BEQ pair spends 102 per slice, as the idle skip does for a budget of 100; the
            // BEQL and BNE pairs spend the budget plus one slot, 101.
            EXPECT_EQ(cpu_run(100), c.spent) << "slice " << slice;
            EXPECT_EQ(cpu->cycle_counter - counter, uint64_t(c.spent));
            EXPECT_EQ(cpu->pc, CODE + 4);
            // Every slice ends with the branch at CODE + 4 pending and its slot, itself, next.
            EXPECT_EQ(cpu->branch_target, CODE + 4);
        }
    }
    alarm(0);
}

// Only a BEQ with equal operands or a J whose target is the branch itself is skipped: those slices
// spend 102 for a budget of 100, the others exactly 100.
TEST_F(CpuInterpreterTest, IdleLoopSkip) {
    struct Case {
        const char* name;
        uint32_t loop;
        bool skips;
    } cases[] = {
        {"BEQ to itself", beq(0, 0, -1), true},
        {"BEQ on equal registers", beq(6, 7, -1), true},
        {"J to itself", j(CODE), true},
        {"BNE to itself runs", bne(1, 0, -1), false},
        {"JAL to itself runs", jal(CODE), false},
        {"BEQL to itself runs", itype(20, 0, 0, 0xFFFF), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        // r1 = 1 makes the BNE row taken, and r6 = r7 makes the register BEQ taken.
        cpu->gpr[1] = 1;
        cpu->gpr[6] = cpu->gpr[7] = 5;
        load({c.loop, NOP});
        uint64_t counter = cpu->cycle_counter;
        uint64_t total = rcp_registers.cycles_total;
        int spent = cpu_run(100);
        EXPECT_EQ(spent, c.skips ? 102 : 100);
        EXPECT_EQ(cpu->cycle_counter - counter, uint64_t(spent));
        // The RCP's cycles_total must grow by exactly what the CPU spent, skipped cycles included.
        EXPECT_EQ(rcp_registers.cycles_total - total, uint64_t(spent));
        EXPECT_EQ(cpu->pc, CODE);
    }
}

// Count here is half of cycle_counter, as 100 cycles give Count 50 in the Status test, so the 102
// skipped cycles from 0 move Count up to about 51: Compare 30 lies inside and 60 past it. From
// 0x1FFFFFFE0 Count starts at 0xFFFFFFF0 and wraps through 0 to about 0x23, passing 8.
TEST_F(CpuInterpreterTest, IdleSkipFiresTheTimerAndRunsCountdowns) {
    struct Case {
        const char* name;
        uint64_t counter;
        uint32_t compare;
        bool fires;
    } cases[] = {
        {"compare inside the span", 0, 30, true},
        {"compare past the span", 0, 60, false},
        {"across the Count wrap", 0x1FFFFFFE0ull, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        load({beq(0, 0, -1), NOP});
        cpu->cycle_counter = c.counter;
        cpu->compare_latch = c.compare;
        cpu->timer_armed = 1;
        cpu->cop0[COP0_CAUSE] = 0;
        // The 50-cycle countdown is used up inside the skipped span, so it reads 0 after every
        // row.
        rcp_registers.pi_countdown = 50;
        cpu_run(100);
        EXPECT_EQ((cpu->cop0[COP0_CAUSE] & 0x8000) != 0, c.fires);
        EXPECT_EQ(cpu->timer_armed, c.fires ? 0 : 1);
        EXPECT_EQ(rcp_registers.pi_countdown, 0);
    }
}

// The extra cycles of one multiply, divide or SYNC are checked against Compare: DIV from cycle
// 200, Count 100, spends 36 cycles, about 18 Counts, so 115 fires and 119 doesn't. SYNC's 6 cycles
// from 0x1FFFFFFFC pass 0x200000000, where Count's low 32 bits wrap to 0, while from 0x1FFFFFFFA
// they only end on it, which the row expects not to fire.
TEST_F(CpuInterpreterTest, ExtraCyclesFireTheTimerInsideTheirSpan) {
    struct Case {
        const char* name;
        uint32_t insn;
        uint64_t counter;
        uint32_t compare;
        bool fires;
    } cases[] = {
        {"DIV spans Compare", rtype(26, 1, 2, 0), 200, 115, true},
        {"DIV stops short", rtype(26, 1, 2, 0), 200, 119, false},
        {"DDIV across the Count wrap", rtype(30, 1, 2, 0), 0x1FFFFFFF0ull, 20, true},
        {"MULT across the Count wrap", rtype(24, 1, 2, 0), 0x1FFFFFFFEull, 0, true},
        {"SYNC across the Count wrap", rtype(15, 0, 0, 0), 0x1FFFFFFFCull, 0, true},
        {"SYNC stops short", rtype(15, 0, 0, 0), 0x1FFFFFFFAull, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->gpr[1] = 7;
        cpu->gpr[2] = 2;
        cpu->cycle_counter = c.counter;
        cpu->compare_latch = c.compare;
        cpu->timer_armed = 1;
        cpu->cop0[COP0_CAUSE] = 0;
        load({c.insn});
        step();
        EXPECT_EQ((cpu->cop0[COP0_CAUSE] & 0x8000) != 0, c.fires);
    }
}

// The debt of 150 exceeds the budget of 100, so the idle loop is not skipped: the branch and its
// slot cost 2, the call returns 152, and cycles_total and si_countdown move by those 2 only.
TEST_F(CpuInterpreterTest, IdleSkipWithNoBudgetLeftSkipsNothing) {
    load({beq(0, 0, -1), NOP});
    cpu->cycle_debt = 150;
    uint64_t counter = cpu->cycle_counter;
    uint64_t total = rcp_registers.cycles_total;
    rcp_registers.si_countdown = 10;
    EXPECT_EQ(cpu_run(100), 152);
    EXPECT_EQ(cpu->cycle_counter - counter, 2u);
    EXPECT_EQ(rcp_registers.cycles_total - total, 2u);
    EXPECT_EQ(rcp_registers.si_countdown, 8);
}

TEST_F(CpuInterpreterTest, TrapsSyscallAndBreak) {
    // r1 and r2 are the compared operands; rd is 0 since traps write no register.
    auto sp = [](uint32_t funct) { return rtype(funct, 1, 2, 0); };
    // The immediate is sign-extended even for the unsigned forms: TGEIU and TLTIU with 0xFFFF
    // compare against all ones, so -2 is below it and -1 equal.
    auto ti = [](uint32_t rt, uint32_t imm) { return regimm(rt, 1, imm); };
    struct Case {
        const char* name;
        uint32_t insn;
        int64_t s, t;
        uint32_t code;  // 0: no exception
    } cases[] = {
        {"TGE", sp(48), 1, -1, 13},
        {"TGE not", sp(48), -1, 1, 0},
        {"TGEU", sp(49), -1, 1, 13},
        {"TLT", sp(50), -1, 1, 13},
        {"TLTU not", sp(51), -1, 1, 0},
        {"TEQ", sp(52), 7, 7, 13},
        {"TNE not", sp(54), 7, 7, 0},
        {"TGEI", ti(8, 0xFFFF), 0, 0, 13},
        {"TGEIU against all ones", ti(9, 0xFFFF), -2, 0, 0},
        {"TGEIU all ones", ti(9, 0xFFFF), -1, 0, 13},
        {"TLTI", ti(10, 0), -1, 0, 13},
        {"TLTIU below all ones", ti(11, 0xFFFF), -2, 0, 13},
        {"TLTIU all ones", ti(11, 0xFFFF), -1, 0, 0},
        {"TLTIU small", ti(11, 5), 4, 0, 13},
        {"TEQI -1", ti(12, 0xFFFF), -1, 0, 13},
        {"TNEI", ti(14, 3), 4, 0, 13},
        {"SYSCALL", syscall(), 0, 0, 8},
        {"BREAK", brk(), 0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = 0;
        cpu->cop0[COP0_CAUSE] = 0;
        cpu->gpr[1] = c.s;
        cpu->gpr[2] = c.t;
        load({c.insn});
        // A trapping instruction still costs one cycle.
        EXPECT_EQ(step(), 1);
        if (c.code) {
            EXPECT_EQ(exc_code(), c.code);
            EXPECT_EQ(cpu->pc, 0x80000180u);
            // EPC is the trapping instruction itself, not the word after it.
            EXPECT_EQ(cop0(COP0_EPC), CODE);
        } else {
            EXPECT_EQ(cpu->pc, CODE + 4);
        }
    }
}

TEST_F(CpuInterpreterTest, ReservedEncodings) {
    // Primary opcodes with no instruction; the loops below add SPECIAL funct values, REGIMM rt
    // values, and COP0 and COP2 rs values and functions.
    std::vector<uint32_t> reserved = {19u << 26, 28u << 26, 29u << 26, 30u << 26, 31u << 26,
                                      59u << 26};
    for (uint32_t funct : {5, 14, 21, 40, 41, 53, 55, 57, 61}) reserved.push_back(funct);
    for (uint32_t rt : {4, 5, 6, 7, 13, 15, 20, 25, 31}) reserved.push_back(regimm(rt, 0, 0));
    for (uint32_t rs : {3, 7, 9, 15}) reserved.push_back(cop(0, rs, 0, 0));
    reserved.push_back(co0(0x03));
    reserved.push_back(co0(0x21));
    reserved.push_back(co0(0x18 | (1u << 6)));  // ERET with a stray bit
    reserved.push_back(co0(0x08 | (0x4000u << 6)));  // TLBP with a stray bit
    reserved.push_back(cop(0, 8, 2, 0));        // BC0 with rt 2
    for (uint32_t rs : {3, 7, 9, 16, 31}) reserved.push_back(cop(2, rs, 0, 0));
    reserved.push_back(cop(2, 8, 3, 0));  // BC2 with rt 3
    for (uint32_t insn : reserved) {
        SCOPED_TRACE(insn);
        cpu->pc = CODE;
        // Without CU2 the COP2 rows would raise Coprocessor Unusable, code 11, as the exception
        // tests show, instead of the Reserved Instruction exception expected here.
        cpu->cop0[COP0_STATUS] = 0x40000000;  // CU2 for the op 18 rows
        load({insn});
        EXPECT_EQ(step(), 1);
        // Code 10 is Reserved Instruction, taken at the plain vector with EPC at the instruction.
        EXPECT_EQ(exc_code(), 10u);
        EXPECT_EQ(cop0(COP0_EPC), CODE);
        EXPECT_EQ(cpu->pc, 0x80000180u);
    }
    // CACHE and LWC3 do nothing, and so does COP0 function 0x20 (the wait code) whatever its
    // code field (bits 6-24) holds.
    const uint32_t nothing[] = {47u << 26, 51u << 26, co0(0x20), 0x42800060u,
                                co0(0x20 | (0x7FFFFu << 6))};
    for (uint32_t insn : nothing) {
        SCOPED_TRACE(insn);
        cpu->pc = CODE;
        // Cause is cleared first, so any exception these words raised would show in it.
        cpu->cop0[COP0_CAUSE] = 0;
        load({insn});
        step();
        EXPECT_EQ(cpu->pc, CODE + 4);
        EXPECT_EQ(cop0(COP0_CAUSE), 0u);
    }
}

}  // namespace
