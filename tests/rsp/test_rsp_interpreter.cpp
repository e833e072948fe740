// The RSP's scalar interpreter: slices, branches and delay slots, dmem accesses, BREAK, and the
// coprocessor-0 and coprocessor-2 moves, on hand-encoded microcode.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "rdp.h"
#include "rsp/scalar_fixture.h"
#include "rsp/vector_oracle.h"

using namespace rspasm;

namespace {

// A run of instruction words to place in imem from the byte offset at on; the copy loop in
// BranchesAndSlices masks each word's offset with 0xFFF, so a block may run past the end of imem
// and wrap to offset 0.
struct Block {
    uint32_t at;
    std::vector<uint32_t> words;
};
using Registers = std::vector<std::pair<int, uint32_t>>;

// One scalar scenario: the code blocks go into a cleared imem, in is loaded into the scalar
// registers, SP_PC is set to 0x04001000 plus start, rsp_run gets slice, then out and pc_after are
// checked. Example: beq(0, 0, 3) at offset 0 branches to 4 + 3 * 4 = 0x10, hence the expected
// SP_PC of 0x04001010.
struct Program {
    const char* name;
    uint32_t start;  // imem offset
    std::vector<Block> code;
    // Instruction count handed to rsp_run. The cases show that a delay slot still runs when the
    // branch used up the last count.
    int32_t slice;
    // Pairs of register number and value: in is written before the run, out is compared after it.
    // Registers that appear in neither are not checked.
    Registers in, out;
    // The whole SP_PC value after the run, imem base 0x04001000 included.
    uint32_t pc_after;
};

// Opcodes 17 and 59 in bits 31-26, all other fields 0; the interpreter is expected to count them
// and change nothing.
constexpr uint32_t COP1 = 17u << 26, OP59 = 59u << 26;
// Opcode 34 with base 0 and offset 0. The test expects rt to keep its value, so the word must not
// act as a load.
constexpr uint32_t lwl(uint32_t rt) {
    return itype(34, 0, rt, 0);
}

}  // namespace

// Worked links: JAL at 0xFFC links to 0xFFC + 8, which wraps to 4. BLTZAL with rs = 31 first
// writes the link 8 into r31 and then tests it, so the branch is not taken even though r31 held
// 0xFFFFFFFF; BGEZAL under the same conditions branches to 4 + 4 * 4 = 0x14.
TEST_F(RspTest, BranchesAndSlices) {
    const Program programs[] = {
        {"a taken branch runs its delay slot inside a slice of 1",
         0,
         {{0, {beq(0, 0, 3), ori(1, 0, 7)}}},
         1,
         {{1, 0}},
         {{1, 7}},
         0x04001010},
        {"a branch not taken leaves its slot to the next instruction",
         0,
         {{0, {bne(0, 0, 3), ori(1, 0, 7)}}},
         1,
         {{1, 0}},
         {{1, 0}},
         0x04001004},
        {"JAL at the last word links to 4, JR comes back there",
         0xFFC,
         {{0xFFC, {jal(0x100), NOP}}, {0x100, {jr(31), NOP}}},
         2,
         {},
         {{31, 4}},
         0x04001004},
        {"JALR with rd = rs jumps to the link",
         0x200,
         {{0x200, {jalr(5, 5), NOP}}},
         1,
         {{5, 0x40}},
         {{5, 0x208}},
         0x04001208},
        {"BLTZAL with rs = 31 tests the link it wrote",
         0,
         {{0, {regimm(16, 31, 4), NOP}}},
         1,
         {{31, 0xFFFFFFFF}},
         {{31, 8}},
         0x04001004},
        {"BGEZAL with rs = 31 takes the branch",
         0,
         {{0, {regimm(17, 31, 4), NOP}}},
         1,
         {{31, 0xFFFFFFFF}},
         {{31, 8}},
         0x04001014},
        {"BLTZ on a negative value takes the branch",
         0,
         {{0, {regimm(0, 2, 4), ori(1, 0, 7)}}},
         1,
         {{1, 0}, {2, 0x80000000}},
         {{1, 7}},
         0x04001014},
        {"BLTZ on 0 falls through",
         0,
         {{0, {regimm(0, 2, 4), ori(1, 0, 7)}}},
         1,
         {{1, 0}, {2, 0}},
         {{1, 0}},
         0x04001004},
        {"BLTZAL on a negative value links and takes the branch",
         0x100,
         {{0x100, {regimm(16, 2, 4), ori(1, 0, 7)}}},
         1,
         {{1, 0}, {2, 0xFFFFFFFF}, {31, 0}},
         {{1, 7}, {31, 0x108}},
         0x04001114},
        {"BLTZ and BGEZ",
         0,
         {{0, {regimm(1, 2, 4), NOP}}, {0x14, {regimm(0, 2, 4), NOP}}},
         2,
         {{2, 0x80000000}},
         {},
         0x04001008},
        {"BLEZ on 0 and BGTZ on a negative value",
         0,
         {{0, {itype(6, 0, 0, 4), NOP}}, {0x14, {itype(7, 2, 0, 4), NOP}}},
         2,
         {{2, 0x80000000}},
         {},
         0x04001018},
        {"REGIMM with rt 2 does nothing, whatever branched before",
         0,
         {{0, {j(0x300), NOP}}, {0x300, {regimm(2, 0, 5)}}},
         2,
         {},
         {},
         0x04001304},
        {"a chain of jumps to itself ends its slice",
         0,
         {{0, {j(0), j(0)}}},
         100,
         {},
         {},
         0x04001000},
        {"a jump in a delay slot counts and runs its own slot at the first target",
         0,
         {{0, {j(0x20), j(0x40)}}, {0x20, {ori(3, 0, 1)}}, {0x40, {ori(4, 0, 1)}}},
         2,
         {{3, 0}, {4, 0}},
         {{3, 1}, {4, 0}},
         0x04001040},
        {"without a count left for it its slot still runs and the slice ends at its target",
         0,
         {{0, {j(0x20), j(0x40)}}, {0x20, {ori(3, 0, 1)}}, {0x40, {ori(4, 0, 1)}}},
         1,
         {{3, 0}, {4, 0}},
         {{3, 1}, {4, 0}},
         0x04001040},
        {"past the slice a third jump in the chain ends it without its slot",
         0,
         {{0, {j(0x20), j(0x40)}}, {0x20, {j(0x60)}}, {0x40, {ori(4, 0, 1)}}},
         1,
         {{4, 0}},
         {{4, 0}},
         0x04001060},
        {"with a count left the third jump runs its slot",
         0,
         {{0, {j(0x20), j(0x40)}}, {0x20, {j(0x60)}}, {0x40, {ori(4, 0, 1)}}},
         3,
         {{4, 0}},
         {{4, 1}},
         0x04001060},
        {"BREAK in a delay slot leaves SP_PC at the target",
         0,
         {{0, {beq(0, 0, 3), brk()}}},
         10,
         {},
         {},
         0x04001010},
        {"COP1, LWL and opcode 59 do nothing and count",
         0,
         {{0, {COP1, lwl(5), OP59}}},
         3,
         {{5, 0x55}},
         {{5, 0x55}},
         0x0400100C},
        {"register 0 reads 0 after a write",
         0,
         {{0, {ori(0, 0, 5), special(33, 1, 0, 0)}}},
         2,
         {{1, 9}},
         {{0, 0}, {1, 0}},
         0x04001008},
        {"a slice of 0 runs nothing",
         0x10,
         {{0x10, {ori(1, 0, 7)}}},
         0,
         {{1, 0}},
         {{1, 0}},
         0x04001010},
    };
    // imem is cleared for every program, so words left by an earlier program (such as the j(0x60)
    // at 0x20) run as zero words instead.
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        std::memset(imem, 0, sizeof imem);
        for (const Block& b : p.code)
            for (size_t i = 0; i < b.words.size(); ++i)
                imem[((b.at + 4 * i) & 0xFFF) >> 2] = b.words[i];
        for (auto [reg, value] : p.in) rsp.sr[reg] = value;
        // Clears the halt and broke bits that an earlier program's BREAK leaves set.
        rcp_registers.SP_STATUS = 0;
        rcp_registers.SP_PC = 0x04001000 + p.start;
        rsp_run(p.slice);
        for (auto [reg, value] : p.out) EXPECT_EQ(rsp.sr[reg], value) << "register " << reg;
        EXPECT_EQ(rcp_registers.SP_PC, p.pc_after);
    }
}

// One instruction on r2 and r3 into r1, with the values where a fault would show.
TEST_F(RspTest, ArithmeticEdges) {
    // Worked values: SRAV takes 36 mod 32 = 4, and 0x80000000 shifted right arithmetically by 4 is
    // 0xF8000000. SLLV takes 33 mod 32 = 1, so 3 becomes 6. SLTIU sign-extends 0xFFFF to
    // 0xFFFFFFFF, and 5 is below that. XORI gives 0xFFFFFFFF ^ 0x8000 = 0xFFFF7FFF. NOR gives
    // ~(0x0F0F0000 | 0xF0) = 0xF0F0FF0F.
    struct Case {
        const char* name;
        uint32_t insn, r2, r3, r1;
    } cases[] = {
        {"SRA keeps the sign", special(3, 1, 0, 2, 4), 0x80000000, 0, 0xF8000000},
        {"SRL does not", special(2, 1, 0, 2, 4), 0x80000000, 0, 0x08000000},
        {"SRAV takes the count mod 32", special(7, 1, 3, 2), 0x80000000, 36, 0xF8000000},
        {"SLLV", special(4, 1, 3, 2), 0x00000003, 33, 6},
        {"ADDI wraps without a trap", itype(8, 2, 1, 1), 0x7FFFFFFF, 0, 0x80000000},
        {"ADD wraps without a trap", special(32, 1, 2, 3), 0x7FFFFFFF, 1, 0x80000000},
        {"SUB", special(34, 1, 2, 3), 0, 1, 0xFFFFFFFF},
        {"SLTI is signed", itype(10, 2, 1, 0), 0x80000000, 0, 1},
        {"SLTIU compares with the sign-extended immediate", itype(11, 2, 1, 0xFFFF), 5, 0, 1},
        {"SLT is signed", special(42, 1, 2, 3), 0xFFFFFFFF, 1, 1},
        {"SLTU is not", special(43, 1, 2, 3), 0xFFFFFFFF, 1, 0},
        {"XORI zero-extends", itype(14, 2, 1, 0x8000), 0xFFFFFFFF, 0, 0xFFFF7FFF},
        {"ANDI zero-extends", itype(12, 2, 1, 0x8001), 0xFFFFFFFF, 0, 0x8001},
        {"NOR", special(39, 1, 2, 3), 0x0F0F0000, 0xF0, 0xF0F0FF0F},
        {"LUI", lui(1, 0x8001), 0, 0, 0x80010000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        code(0, {c.insn});
        // r1 is preset to a value that no case expects, so an instruction that leaves its
        // destination unwritten fails.
        rsp.sr[1] = 0x12345678;
        rsp.sr[2] = c.r2;
        rsp.sr[3] = c.r3;
        // Every case starts from the first imem word, where code(0, ...) put its single
        // instruction.
        rcp_registers.SP_PC = 0x04001000;
        rsp_run(1);
        EXPECT_EQ(rsp.sr[1], c.r1);
    }
}

// dmem bytes 0xFFE, 0xFFF, 0x000, 0x001 hold 81 22 33 44; accesses wrap and need no alignment.
TEST_F(RspTest, DmemLoadsAndStores) {
    // Holds the base in r2 and r1's value before the run. Loads write r1; stores read it.
    struct Case {
        const char* name;
        uint32_t insn, base, r1_in;
        // For stores this equals r1_in, because a store must leave its source register alone.
        uint32_t r1_out;       // loads
        // Checked for every case, so a load that writes dmem fails as well.
        uint8_t bytes_out[4];  // dmem 0xFFE..0x001 after a store
    } cases[] = {
        {"LW across the end", mem(35, 1, 2, -2), 0x1000, 0, 0x81223344, {0x81, 0x22, 0x33, 0x44}},
        {"LW aligned", mem(35, 1, 2, 0), 0, 0, 0x33440000, {0x81, 0x22, 0x33, 0x44}},
        {"LH odd, across the end", mem(33, 1, 2, 0), 0xFFF, 0, 0x2233, {0x81, 0x22, 0x33, 0x44}},
        {"LH sign-extends", mem(33, 1, 2, 0), 0xFFE, 0, 0xFFFF8122, {0x81, 0x22, 0x33, 0x44}},
        {"LHU", mem(37, 1, 2, 0), 0xFFE, 0, 0x8122, {0x81, 0x22, 0x33, 0x44}},
        {"LB sign-extends", mem(32, 1, 2, 0), 0x1FFE, 0, 0xFFFFFF81, {0x81, 0x22, 0x33, 0x44}},
        {"LBU", mem(36, 1, 2, 0), 0xFFE, 0, 0x81, {0x81, 0x22, 0x33, 0x44}},
        {"SW across the end",
         mem(43, 1, 2, 0),
         0xFFE,
         0xA1B2C3D4,
         0xA1B2C3D4,
         {0xA1, 0xB2, 0xC3, 0xD4}},
        {"SH across the end", mem(41, 1, 2, 0), 0xFFF, 0xBEEF, 0xBEEF, {0x81, 0xBE, 0xEF, 0x44}},
        {"SB", mem(40, 1, 2, 0), 0x001, 0x1FF, 0x1FF, {0x81, 0x22, 0x33, 0xFF}},
    };
    // Worked addresses: base 0x1000 with offset -2 is 0xFFE, read as 81 22 33 44. Base 0x1FFE is
    // masked to 0xFFE, so LB reads 0x81 and sign-extends it. SB at 0x001 stores only the low byte
    // 0xFF of 0x1FF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are rewritten for every case, because the store cases change them. dmem_byte
        // maps a byte address into the word array, so these writes set the bytes in the order the
        // RSP reads them.
        dmem_byte(0xFFE) = 0x81;
        dmem_byte(0xFFF) = 0x22;
        dmem_byte(0x000) = 0x33;
        dmem_byte(0x001) = 0x44;
        // Bytes 0x002 and 0x003 are zeroed so the aligned LW at 0 reads the known value
        // 0x33440000.
        dmem_byte(0x002) = dmem_byte(0x003) = 0;
        code(0, {c.insn});
        rsp.sr[1] = c.r1_in;
        rsp.sr[2] = c.base;
        rcp_registers.SP_PC = 0x04001000;
        rsp_run(1);
        EXPECT_EQ(rsp.sr[1], c.r1_out);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(dmem_byte(0xFFE + i), c.bytes_out[i]) << "byte " << i;
    }
}

// Runs with SP_STATUS at 0 and with the break-interrupt bit set. In both cases the BREAK at 0x100
// stops the RSP with SP_PC at 0x104, and the ori after it never runs, even though the slice allows
// 10 instructions.
TEST_F(RspTest, BreakRaisesTheInterruptOnlyWhenAsked) {
    for (uint32_t status : {0u, SP_STATUS_INTR_BREAK}) {
        SCOPED_TRACE(status);
        code(0x100, {brk(), ori(1, 0, 1)});
        rsp.sr[1] = 0;
        // MI_INTR is cleared so that only this run's BREAK can set the SP bit.
        rcp_registers.MI_INTR = 0;
        rcp_registers.SP_STATUS = status;
        rcp_registers.SP_PC = 0x04001100;
        rsp_run(10);
        EXPECT_EQ(rcp_registers.SP_STATUS, status | SP_STATUS_HALT | SP_STATUS_BROKE);
        EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_SP, status ? MI_INTR_SP : 0);
        EXPECT_EQ(rcp_registers.SP_PC, 0x04001104u);
        EXPECT_EQ(rsp.sr[1], 0u);
    }
}

// The frame step runs the RSP after each CPU line; a BREAK keeps it stopped.
TEST_F(RspTest, FrameRunsTheRspUntilBreak) {
    // The beq at 4 has offset -2, so its target is 8 - 8 = 0. The loop never ends on its own, and
    // the count in r1 measures how many instructions the frame gave the RSP.
    code(0, {addiu(1, 1, 1), beq(0, 0, -2), NOP});
    code(0x100, {ori(2, 0, 5), brk()});
    rsp.sr[1] = 0;
    machine_run_frame();
    // A pass of the loop counts two instructions (the branch with its slot counts one), and the
    // loop carries on across the lines.
    EXPECT_EQ(rsp.sr[1], lines_per_frame * rsp_instructions_per_line / 2);
    // The loop holds no BREAK, so halt stays clear and the RSP keeps running from frame to frame.
    EXPECT_EQ(rcp_registers.SP_STATUS & SP_STATUS_HALT, 0u);

    // The PC is redirected into the still-running RSP. The next frame runs ori and brk, leaving
    // SP_PC at 0x108, the word after the BREAK at 0x104.
    rcp_registers.SP_PC = 0x04001100;
    machine_run_frame();
    EXPECT_EQ(rsp.sr[2], 5u);
    EXPECT_EQ(rcp_registers.SP_STATUS & 3, 3u);
    EXPECT_EQ(rcp_registers.SP_PC, 0x04001108u);
}

// Stopped at a BREAK, the RSP starts again on the CPU's status write that clears halt, whether
// or not it also clears broke; clearing broke alone leaves it stopped.
TEST_F(RspTest, FrameRestartsTheRspWhenHaltIsCleared) {
    // write selects whether sp_reg_write touches SP_STATUS before the frame. runs tells whether
    // the addiu at 0x100 executes once before the brk stops the RSP again.
    struct Case {
        const char* name;
        bool write;
        uint32_t value;
        bool runs;
    };
    constexpr Case cases[] = {
        {"no write", false, 0, false},
        {"clear broke only", true, 0x004, false},
        {"clear halt only", true, 0x001, true},
        {"clear halt and broke", true, 0x005, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        code(0x100, {addiu(1, 1, 1), brk()});
        rsp.sr[1] = 0;
        // Each case starts in the state a BREAK leaves: halt and broke set.
        rcp_registers.SP_STATUS = SP_STATUS_HALT | SP_STATUS_BROKE;
        rcp_registers.SP_PC = 0x04001100;
        if (c.write) sp_reg_write(0x04040010, c.value);
        machine_run_frame();
        // A value of 1 means exactly one addiu ran. The brk after it halts the RSP again, so the
        // expected halt bit below is set in every case.
        EXPECT_EQ(rsp.sr[1], c.runs ? 1u : 0u);
        EXPECT_EQ(rcp_registers.SP_STATUS & SP_STATUS_HALT, SP_STATUS_HALT);
    }
}

// Reads the semaphore twice, then the DMA length ($2), the DP clock twice and DMA busy ($5), and
// then writes 2 through $4. The expected 0x00A03007 places the three DMA fields 0x7, 0x3 and 0xA
// in bits 0-11, bits 12-19 and from bit 20 up. Each clock read here comes 13 above the one before:
// 100, then 113, then 126.
TEST_F(RspTest, Cop0ReadsAndHalt) {
    rcp_registers.SP_SEMAPHORE = 0;
    rcp_registers.sp_dma_fields[0] = 0x7;
    rcp_registers.sp_dma_fields[1] = 0x3;
    rcp_registers.sp_dma_fields[2] = 0xA;
    rcp_registers.DPC_CLOCK = 100;
    rcp_registers.DPC_STATUS = 0;
    code(0, {mfc0(1, 7), mfc0(2, 7), mfc0(3, 2), mfc0(4, 12), mfc0(5, 12), mfc0(6, 5), ori(7, 0, 2),
             mtc0(7, 4), ori(8, 0, 1)});
    // r6 must turn to 0 and r8 must keep 0x77, so a skipped MFC0 and an instruction run after the
    // halt both show.
    rsp.sr[6] = rsp.sr[8] = 0x77;
    rsp_run(100);
    EXPECT_EQ(rsp.sr[1], 0u);  // the semaphore was free
    EXPECT_EQ(rsp.sr[2], 1u);
    EXPECT_EQ(rcp_registers.SP_SEMAPHORE, 1u);
    EXPECT_EQ(rsp.sr[3], 0x00A03007u);
    EXPECT_EQ(rcp_registers.SP_RD_LEN, 0x00A03007u);
    EXPECT_EQ(rsp.sr[4], 113u);
    EXPECT_EQ(rsp.sr[5], 126u);
    EXPECT_EQ(rsp.sr[6], 0u);  // DMA busy: never
    // The MTC0 that set halt ended the slice.
    EXPECT_EQ(rsp.sr[8], 0x77u);
    // Eight instructions ran, since 8 * 4 = 0x20; the ori at 0x20 is where the slice stopped.
    EXPECT_EQ(rcp_registers.SP_PC, 0x04001020u);
    EXPECT_EQ(rcp_registers.SP_STATUS, SP_STATUS_HALT);

    // A frozen DP's clock reads 0 and stands still.
    rcp_registers.DPC_STATUS = 2;
    rcp_registers.SP_STATUS = 0;
    code(0, {mfc0(1, 12)});
    rcp_registers.SP_PC = 0x04001000;
    rsp_run(1);
    EXPECT_EQ(rsp.sr[1], 0u);
    EXPECT_EQ(rcp_registers.DPC_CLOCK, 126u);
}

namespace {
// Counts the calls and copies the DP registers present at the moment of the latest call.
uint32_t rdp_calls, rdp_seen_current, rdp_seen_end, rdp_seen_status;
// Installed as the RSP context's rdp_list hook in Mtc0ReachesTheDisplayProcessor.
void record_rdp_list() {
    ++rdp_calls;
    rdp_seen_current = rcp_registers.DPC_CURRENT;
    rdp_seen_end = rcp_registers.DPC_END;
    rdp_seen_status = rcp_registers.DPC_STATUS;
}
}  // namespace

// MTC0 $11, $8 and $9 follow the DP register rules and the $9 write runs the intake in the
// instruction; a second start while one is pending is dropped.
TEST_F(RspTest, Mtc0ReachesTheDisplayProcessor) {
    rsp_ctx.rdp_list = record_rdp_list;
    rdp_calls = 0;
    // The starting status has bit 0x80 set. After the run, status is expected to be 0x81, one bit
    // above it.
    rcp_registers.DPC_STATUS = 0x80;
    // Writes 2 to $11, start 0x13, start 0x18 and end 0x2F. The hook is expected to see current
    // 0x10 and end 0x28, which are 0x13 and 0x2F with their low three bits cleared, so the second
    // start (0x18) was dropped while the first was still pending.
    code(0, {ori(1, 0, 2), mtc0(1, 11), ori(1, 0, 0x13), mtc0(1, 8), ori(1, 0, 0x18), mtc0(1, 8),
             ori(1, 0, 0x2F), mtc0(1, 9), ori(2, 0, 1), brk()});
    rsp_run(100);
    // Only the $9 write triggers the list hook, and only once, even though the microcode goes on
    // to a brk.
    EXPECT_EQ(rdp_calls, 1u);
    EXPECT_EQ(rdp_seen_current, 0x10u);
    EXPECT_EQ(rdp_seen_end, 0x28u);
    EXPECT_EQ(rdp_seen_status, 0x81u);  // XBUS set, no start pending
    // r2 shows that execution carried on after the intake, up to the brk.
    EXPECT_EQ(rsp.sr[2], 1u);
}

// The same register writes from the CPU and from MTC0 leave the same DP registers.
TEST_F(RspTest, DpRegisterWritesMatchTheCpus) {
    // Pairs of register index and value. The index adds to 0x04100000 in steps of 4 for the CPU
    // write and to 8 for the MTC0 register, so 0 is $8, 1 is $9 and 3 is $11.
    const std::pair<uint32_t, uint32_t> writes[] = {
        {3, 0x2}, {0, 0x100}, {0, 0x200}, {3, 0x220}, {1, 0x100}, {3, 0x11}, {1, 0x100},
    };
    rcp_registers.DPC_STATUS = 0x88;
    rcp_registers.DPC_CURRENT = rcp_registers.DPC_START = rcp_registers.DPC_END = 0x100;
    // A snapshot, so that the MTC0 run starts from exactly the registers the CPU run started from.
    rcp_register_block start = rcp_registers;
    for (auto [reg, value] : writes) dpc_reg_write(0x04100000 + 4 * reg, value);
    rcp_register_block by_cpu = rcp_registers;

    rcp_registers = start;
    // An ori then an mtc0 for each write. Every value fits ori's 16-bit zero-extended immediate.
    std::vector<uint32_t> words;
    for (auto [reg, value] : writes) {
        words.push_back(ori(1, 0, value));
        words.push_back(mtc0(1, 8 + reg));
    }
    for (size_t i = 0; i < words.size(); ++i) imem[i] = words[i];
    // The slice equals the number of words: none of them branches, so every write executes.
    rsp_run(static_cast<int32_t>(words.size()));
    EXPECT_EQ(rcp_registers.DPC_START, by_cpu.DPC_START);
    EXPECT_EQ(rcp_registers.DPC_END, by_cpu.DPC_END);
    EXPECT_EQ(rcp_registers.DPC_CURRENT, by_cpu.DPC_CURRENT);
    EXPECT_EQ(rcp_registers.DPC_STATUS, by_cpu.DPC_STATUS);
    EXPECT_EQ(rcp_registers.DPC_CLOCK, by_cpu.DPC_CLOCK);
    // The countdown is compared as well, so both paths must schedule the DP the same way.
    EXPECT_EQ(rcp_registers.dp_countdown, by_cpu.dp_countdown);
}

// Element bytes of v4 are 0x80 + b. MFC2 at e = 15 pairs byte 15 (0x8F) with byte 0 (0x80), and
// the result is sign-extended to 0xFFFF8F80. VCC reads 0x01AA: the compare flags set on odd lanes
// give 0xAA in the low byte, and clip on lane 0 gives bit 8.
TEST_F(RspTest, Cop2Moves) {
    for (uint32_t b = 0; b < 32; ++b) element_byte(4, b) = static_cast<uint8_t>(0x80 + b);
    rsp.sr[10] = 0xFFFF1234;
    rsp.sr[11] = 0xFFFF;
    for (int i = 0; i < 8; ++i) {
        rsp.vco_carry[i] = rsp.vco_ne[i] = 1;
        rsp.vcc_compare[i] = i & 1;
        rsp.vcc_clip[i] = i == 0;
        rsp.vce[i] = 0;
    }
    code(0, {mfc2(1, 4, 15), mfc2(2, 4, 2), cfc2(3, 0), cfc2(5, 1), mtc2(10, 5, 15), ctc2(11, 2),
             ctc2(11, 7), brk()});
    // v5 is cleared so that only the two bytes MTC2 writes are nonzero when the bytes are checked.
    for (uint32_t b = 0; b < 32; ++b) element_byte(5, b) = 0;
    rsp_run(100);
    EXPECT_EQ(rsp.sr[1], 0xFFFF8F80u);  // byte 15 high, byte 0 low
    EXPECT_EQ(rsp.sr[2], 0xFFFF8283u);
    EXPECT_EQ(rsp.sr[3], 0xFFFFFFFFu);  // VCO all set, sign-extended
    EXPECT_EQ(rsp.sr[5], 0x01AAu);      // VCC: compare low, clip high
    // MTC2 e = 15: byte 15 of the register and the first spill byte.
    for (uint32_t b = 0; b < 32; ++b) {
        uint8_t expected = b == 15 ? 0x12 : b == 16 ? 0x34 : 0;
        EXPECT_EQ(element_byte(5, b), expected) << b;
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rsp.vce[i], 1) << i;  // bits 8-15 ignored
    EXPECT_EQ(rsp_cfc2_vce(), 0xFFu);
    // CTC2 to VCC (rd 7 & 3 = 3 is VCE again, so VCC is untouched).
    EXPECT_EQ(rsp_cfc2_vcc(), 0x01AAu);
    // Direct calls that set VCC and VCO outside the microcode.
    rsp_ctc2(0x1234, 1);
    EXPECT_EQ(rsp_cfc2_vcc(), 0x1234u);
    // 0x8001 sets bit 0, the carry flag of lane 0, and bit 15, the ne flag of lane 7, so the low
    // byte holds carries and the high byte holds ne flags.
    rsp_ctc2(0x8001, 0);
    EXPECT_EQ(rsp.vco_carry[0], 1);
    EXPECT_EQ(rsp.vco_ne[7], 1);
    EXPECT_EQ(rsp_cfc2_vco(), 0x8001u);
}

namespace {

// Element bytes and dmem bytes that differ everywhere, so that a byte moved from or to the wrong
// place shows.
void fill_vector_unit(uint32_t seed) {
    // Vector bytes follow i * 7 + seed and dmem bytes follow i * 13 + 5 + seed, both wrapping mod
    // 256. With seed 0, vr starts 0, 7, 14 and dmem starts 5, 18, 31.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(rsp.vr);
    for (uint32_t i = 0; i < sizeof rsp.vr; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    uint8_t* data = reinterpret_cast<uint8_t*>(dmem);
    for (uint32_t i = 0; i < sizeof dmem; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5 + seed);
    // The accumulator lanes and the five flag sets also vary with the seed, so an operation that
    // reads or clears the wrong flag changes the result.
    for (int i = 0; i < 8; ++i) {
        rsp.acc_high[i] = static_cast<uint16_t>(0x8001 * (i + 1) + seed);
        rsp.acc_mid[i] = static_cast<uint16_t>(0x3579 * (i + 3) + seed);
        rsp.acc_low[i] = static_cast<uint16_t>(0x9E37 * (i + 5) + seed);
        rsp.vco_carry[i] = (i + seed) & 1;
        rsp.vco_ne[i] = ((i + seed) >> 1) & 1;
        rsp.vcc_compare[i] = (i * 3 + seed) & 1;
        rsp.vcc_clip[i] = ((i * 5 + seed) >> 1) & 1;
        rsp.vce[i] = ((i + seed) >> 2) & 1;
    }
}

// The registers, accumulator and flags (the record up to insn) and dmem agree with the oracle's.
void expect_matches_oracle(const rsp_state& expected, const uint32_t* expected_dmem) {
    // Each vector register is compared on its own, so a failure names the register.
    for (uint32_t r = 0; r < 32; ++r)
        EXPECT_EQ(0, std::memcmp(&rsp.vr[r], &expected.vr[r], sizeof rsp.vr[r])) << "vr " << r;
    // Compares from acc_high up to the end of the state image in one memcmp.
    EXPECT_EQ(0, std::memcmp(rsp.acc_high, expected.acc_high,
                             RSP_STATE_IMAGE_SIZE - offsetof(rsp_state, acc_high)))
        << "accumulator or flags";
    // The scalar registers are compared whole, so a stray write to a base register shows.
    EXPECT_EQ(0, std::memcmp(rsp.sr, expected.sr, sizeof rsp.sr));
    EXPECT_EQ(0, std::memcmp(dmem, expected_dmem, sizeof dmem));
}

}  // namespace

// LWC2 and SWC2 words run by the interpreter: the member from rd, vt from rt, the element from
// bits 10-7 and the base from rs, with the 7-bit offset sign-extended before it is scaled.
TEST_F(RspTest, VectorLoadAndStoreWordsDecodeTheirFields) {
    // offset is in units of the member's access size. base names the scalar register and
    // base_value is its content, which also seeds the fill.
    struct Case {
        const char* name;
        bool store;
        uint32_t member, vt, e;
        int32_t offset;
        uint32_t base, base_value;
    };
    // -64 encodes as 0x40, the sign bit of the 7-bit field alone, and 63 is the largest positive
    // offset.
    static constexpr Case cases[] = {
        {"LQV v1[e0], -1(r5)", false, 4, 1, 0, -1, 5, 0x200},
        {"LDV v2[e8], -64(r7): the sign bit alone", false, 3, 2, 8, -64, 7, 0x400},
        {"LBV v3[e5], 63(r9): the largest offset", false, 0, 3, 5, 63, 9, 0x100},
        {"LSV v30[e6], -5(r31)", false, 1, 30, 6, -5, 31, 0x80},
        {"LRV v6[e0], -1(r4)", false, 5, 6, 0, -1, 4, 0x20E},
        {"LTV v8[e2], -2(r3)", false, 11, 8, 2, -2, 3, 0x300},
        {"SQV v4[e0], -2(r6)", true, 4, 4, 0, -2, 6, 0x300},
        {"SLV v5[e4], -3(r8)", true, 2, 5, 4, -3, 8, 0x100},
        {"SPV v9[e0], -33(r10)", true, 6, 9, 0, -33, 10, 0x500},
        {"SFV v11[e8], 40(r2)", true, 9, 11, 8, 40, 2, 0x00F},
        {"LFV v12[e4], -3(r11)", false, 9, 12, 4, -3, 11, 0x156},
        {"SWV v13[e2], 5(r12)", true, 10, 13, 2, 5, 12, 0x10A},
    };
    // Static 4 KB buffer holding dmem as the oracle leaves it.
    static uint32_t expected_dmem[1024];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_vector_unit(static_cast<uint32_t>(c.base_value));
        // The base register is set before the copy, so the oracle's state holds the same base.
        rsp.sr[c.base] = c.base_value;
        rsp_state expected = rsp;
        std::memcpy(expected_dmem, dmem, sizeof dmem);
        // The oracle performs the same access on the copies; the interpreter then runs the encoded
        // word on the live state.
        vector_oracle::run_load_store(expected, expected_dmem, c.store, c.member, c.vt, c.e,
                                      c.offset, c.base);
        // store selects the encoder: swc2 uses opcode 58, lwc2 opcode 50.
        code(0, {(c.store ? swc2 : lwc2)(c.member, c.vt, c.e, c.offset, c.base)});
        rcp_registers.SP_PC = 0x04001000;
        rsp_run(1);
        expect_matches_oracle(expected, expected_dmem);
    }
    // The first row's bytes as the console has them: the whole block below 0x200.
    fill_vector_unit(0x200);
    rsp.sr[5] = 0x200;
    code(0, {lwc2(4, 1, 0, -1, 5)});
    rcp_registers.SP_PC = 0x04001000;
    rsp_run(1);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(element_byte(1, i), dmem_byte(0x1F0 + i)) << i;
}

// Vector operation words run by the interpreter, vs, vt, vd and the element all different: every
// funct against the per-lane oracle, which reads the fields from the word itself.
TEST_F(RspTest, VectorOperationWordsDecodeTheirFields) {
    // Vector operations are expected to leave dmem untouched, so a copy taken before the run is
    // the expected dmem.
    static uint32_t unchanged_dmem[1024];
    for (uint32_t funct = 0; funct < 64; ++funct) {
        // e runs over 2-15 and skips 0 and 1, whose selections both leave lanes in place. Distinct
        // vs, vt and vd show a field read from the wrong bits.
        const uint32_t e = 2 + funct % 14, vs = 3, vt = 7, vd = 12;
        // 0x12 is the COP2 opcode. Bit 25 is set by 16 + e. Example: funct 0 gives e = 2, so rs =
        // 18.
        const uint32_t insn = 0x12u << 26 | (16 + e) << 21 | vt << 16 | vs << 11 | vd << 6 | funct;
        SCOPED_TRACE(testing::Message() << "funct " << funct << " e " << e);
        fill_vector_unit(funct);
        rsp_divide_in = 0x00012345;
        rsp_divide_out = 0x7654321;
        // Odd functs, VRCPL (49) and VRSQL (53) among them, start with a high half pending; even
        // functs start without one.
        rsp_divide_high = (funct & 1) ? -1 : 0;
        rsp_state expected = rsp;
        // The oracle decodes its fields from insn, so the copy must carry the word under test.
        expected.insn = insn;
        vector_oracle::divide_state divide{rsp_divide_in, rsp_divide_out, rsp_divide_high};
        uint16_t result[8];
        vector_oracle::run_op(expected, divide, result);
        // The oracle returns the destination lanes apart from the state, so they are merged into
        // vd here.
        std::memcpy(expected.vr[vd].lane, result, sizeof result);
        std::memcpy(unchanged_dmem, dmem, sizeof dmem);

        code(0, {insn});
        rcp_registers.SP_PC = 0x04001000;
        rsp_run(1);
        expect_matches_oracle(expected, unchanged_dmem);
        // The divide state lies outside the compared record, so its output is checked on its own.
        EXPECT_EQ(divide.out, rsp_divide_out);
    }
    // VSUB v12, v3, v7[e5] by hand: lanes 0-3 subtract lane 1 of v7, lanes 4-7 lane 5.
    for (int i = 0; i < 8; ++i) {
        rsp.vr[3].lane[i] = static_cast<uint16_t>(1000 * (i + 1));
        rsp.vr[7].lane[i] = static_cast<uint16_t>(10 * i);
        rsp.vr[12].lane[i] = 0xDEAD;
        rsp.vco_carry[i] = 0;
    }
    // Funct 17 with rs = 21, which is e = 5; that selection gives lanes 0-3 lane 1 of v7 (10) and
    // lanes 4-7 lane 5 (50). Lane 0 becomes 1000 - 10 = 990.
    code(0, {0x12u << 26 | 21u << 21 | 7u << 16 | 3u << 11 | 12u << 6 | 17u});
    rcp_registers.SP_PC = 0x04001000;
    rsp_run(1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rsp.vr[12].lane[i], 1000 * (i + 1) - (i < 4 ? 10 : 50));
}

// The SDK's MPEG-1 inverse quantisation of an inter block, run from imem an instruction at a time:
// levels -3 and 5 in lanes 0 and 1 (0 in the others) with matrix entry 16 and scale 2 become -13
// and 21, shifted left by 4. The VMRG at the end keeps the lanes the mask loaded into VCC before
// the sequence names (the nonzero levels), so that mask must survive the four operations.
TEST_F(RspTest, MpegInverseQuantisationOfTwoLevels) {
    // 0xFFFD is -3. The other six lanes are 0, so the merge at the end must yield 0 there.
    const uint16_t levels[8] = {0xFFFD, 0x0005, 0, 0, 0, 0, 0, 0};
    // 2, +1, -1, -31 and the scale 2 << 9; the matrix entry is 16 << 8, so that VMUDL gives 64.
    const uint16_t constants[8] = {2, 1, 0xFFFF, 0xFFE1, 2 << 9, 0, 0, 0};
    // 16 << 8 = 4096 per lane. VMUDL with the scale 1024 gives 4096 * 1024 >> 16 = 64.
    const uint16_t matrix[8] = {16 << 8, 16 << 8, 16 << 8, 16 << 8,
                                16 << 8, 16 << 8, 16 << 8, 16 << 8};
    const uint16_t* rows[3] = {levels, constants, matrix};
    // Each row goes high byte first at dmem 0, 16 and 32, which the three LQVs with offsets 0, 1
    // and 2 load into v0, v31 and v2.
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t i = 0; i < 8; ++i) {
            dmem_byte(16 * row + 2 * i) = static_cast<uint8_t>(rows[row][i] >> 8);
            dmem_byte(16 * row + 2 * i + 1) = static_cast<uint8_t>(rows[row][i]);
        }
    }
    // v1, named by the odd vs fields, holds values that would show if it were read; v4 is 0.
    for (int i = 0; i < 8; ++i) {
        rsp.vr[1].lane[i] = static_cast<uint16_t>(0x7F3D + 0x1111 * i);
        rsp.vr[4].lane[i] = 0;
    }
    // The setup loads VCC with 3 (lanes 0 and 1, the nonzero levels), VCO with 0xFFFF and VCE with
    // 0x5A. The nine instructions run in one slice of 9.
    code(0, {lwc2(4, 0, 0, 0, 0), lwc2(4, 31, 0, 1, 0), lwc2(4, 2, 0, 2, 0), ori(1, 0, 0x0003),
             ctc2(1, 1), ori(1, 0, 0xFFFF), ctc2(1, 0), ori(1, 0, 0x5A), ctc2(1, 2)});
    rsp_run(9);

    // The destination's lanes 0 and 1 and their accumulators after each step.
    struct Step {
        const char* name;
        uint32_t insn, vd;
        uint16_t lane0, lane1;
        uint64_t acc0, acc1;
    };
    // First step worked: lane 0 is -3 * 2 = -6, giving 0xFFFA, and the accumulator holds -6 << 16
    // = 0xFFFFFFFA0000.
    const Step steps[] = {
        {"vmudh v0, v0, v31[0]", vector_op(7, 0, 0, 31, 8), 0, 0xFFFA, 0x000A, 0xFFFFFFFA0000,
         0x0000000A0000},
        {"vrndp16 v0, v31[1] (+1)", vector_op(2, 0, 1, 31, 9), 0, 0xFFFA, 0x000B, 0xFFFFFFFA0000,
         0x0000000B0000},
        {"vrndn16 v0, v31[2] (-1)", vector_op(10, 0, 1, 31, 10), 0, 0xFFF9, 0x000B, 0xFFFFFFF90000,
         0x0000000B0000},
        {"vmudl v1, v2, v31[4]: 2 x 16 x 2", vector_op(4, 1, 2, 31, 12), 1, 64, 64, 64, 64},
        {"vmulq v0, v0, v1", vector_op(3, 0, 0, 1), 0, 0xFF20, 0x0160, 0xFFFFFE5F0000,
         0x000002C00000},
        {"vrndn16 v0, v31[3] (-31)", vector_op(10, 0, 1, 31, 11), 0, 0xFE40, 0x02C0, 0xFFFFFE400000,
         0x000002C00000},
        {"vmacq v0", vector_op(11, 0, 0, 0), 0, 0xFF30, 0x0150, 0xFFFFFE600000, 0x000002A00000},
        {"vmrg v3, v0, v4 (v4 is 0)", vector_op(39, 3, 0, 4), 3, 0xFF30, 0x0150, 0xFFFFFE60FF30,
         0x000002A00150},
    };
    // Steps are placed after the nine setup words, at byte 36, and each runs alone.
    uint32_t at = 4 * 9;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        code(at, {s.insn});
        rsp_run(1);
        at += 4;
        // SP_PC must advance by exactly one word; an assert stops the loop so later steps are not
        // checked against a misplaced PC.
        ASSERT_EQ(rcp_registers.SP_PC, 0x04001000 + at);
        const uint16_t lanes[2] = {s.lane0, s.lane1};
        const uint64_t accs[2] = {s.acc0, s.acc1};
        for (int i = 0; i < 2; ++i) {
            // The accumulator lane is assembled as 48 bits: high in bits 47-32, mid in 31-16, low
            // in 15-0.
            uint64_t acc = static_cast<uint64_t>(rsp.acc_high[i]) << 32 |
                           static_cast<uint64_t>(rsp.acc_mid[i]) << 16 | rsp.acc_low[i];
            EXPECT_EQ(rsp.vr[s.vd].lane[i], lanes[i]) << "lane " << i;
            EXPECT_EQ(acc, accs[i]) << std::hex << "lane " << i << " acc " << acc;
        }
    }
    for (int i = 2; i < 8; ++i) EXPECT_EQ(rsp.vr[3].lane[i], 0) << "lane " << i;
    // VCO was loaded with 0xFFFF in the setup, so at least one step must clear it.
    EXPECT_EQ(rsp_cfc2_vco(), 0u);
    // VCC still holds the setup's mask 3, as the merge requires.
    EXPECT_EQ(rsp_cfc2_vcc(), 0x0003u);
    EXPECT_EQ(rsp_cfc2_vce(), 0x5Au);
}

TEST(RspElementSelection, EveryElementField) {
    // Row e lists, for each output lane, the source lane that element field e selects.
    const uint8_t select[16][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 2, 2, 4, 4, 6, 6},
        {1, 1, 3, 3, 5, 5, 7, 7}, {0, 0, 0, 0, 4, 4, 4, 4}, {1, 1, 1, 1, 5, 5, 5, 5},
        {2, 2, 2, 2, 6, 6, 6, 6}, {3, 3, 3, 3, 7, 7, 7, 7}, {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3},
        {4, 4, 4, 4, 4, 4, 4, 4}, {5, 5, 5, 5, 5, 5, 5, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
        {7, 7, 7, 7, 7, 7, 7, 7},
    };
    // _mm_load_si128 needs a 16-byte-aligned address.
    alignas(16)
        uint16_t lanes[8] = {0x1000, 0x1101, 0x2202, 0x3303, 0x4404, 0x5505, 0x6606, 0x7707};
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    for (uint32_t e = 0; e < 16; ++e) {
        alignas(16) uint16_t out[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), rsp_select_element(v, e));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], lanes[select[e][i]]) << e << " " << i;
    }
}
