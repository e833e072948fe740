// A long slice keeps the same time as single steps: the timer, the countdowns, Count reads,
// register reads that see the countdowns and polls counted in whole passes land on the same
// instruction however the loop counts.
#include <cstring>
#include <vector>

#include "cpu_fixture.h"

namespace {

using namespace mips;

// The parts of the machine that time touches, to compare two runs.
struct timed_state {
    uint64_t cycle_counter;
    uint64_t cycles_total;
    uint32_t pc;
    int32_t timer_armed;
    int64_t gpr[32];
    uint64_t lo, hi, cause;
    int32_t dp_countdown, ai_countdown, pi_countdown, si_countdown;
    uint32_t mi_intr;
};

timed_state capture() {
    timed_state s;
    std::memset(&s, 0, sizeof s);
    s.cycle_counter = cpu->cycle_counter;
    s.cycles_total = rcp_registers.cycles_total;
    s.pc = cpu->pc;
    s.timer_armed = cpu->timer_armed;
    std::memcpy(s.gpr, cpu->gpr, sizeof s.gpr);
    s.lo = cpu->lo;
    s.hi = cpu->hi;
    s.cause = cpu->cop0[COP0_CAUSE];
    s.dp_countdown = rcp_registers.dp_countdown;
    s.ai_countdown = rcp_registers.ai_countdown;
    s.pi_countdown = rcp_registers.pi_countdown;
    s.si_countdown = rcp_registers.si_countdown;
    s.mi_intr = rcp_registers.MI_INTR;
    return s;
}

// Everything a run can change, to start the second run from the same place.
struct machine_copy {
    cpu_state cpu_record;
    rcp_register_block registers;
    uint8_t pif[PIF_RAM_SIZE];
    std::vector<uint32_t> ram;

    void take() {
        std::memcpy(&cpu_record, cpu, sizeof cpu_record);
        std::memcpy(&registers, &rcp_registers, sizeof registers);
        std::memcpy(pif, pif_ram, sizeof pif);
        ram.assign(rdram, rdram + RDRAM_SIZE / 4);
    }
    void put_back() const {
        std::memcpy(cpu, &cpu_record, sizeof cpu_record);
        for (int i = 0; i < 32; ++i) tlb_remap_entry(i);  // the page map follows the TLB
        std::memcpy(&rcp_registers, &registers, sizeof registers);
        std::memcpy(pif_ram, pif, sizeof pif);
        std::memcpy(rdram, ram.data(), RDRAM_SIZE);
    }
};

class CpuLongSliceTest : public CpuTest {
protected:
    // A loop that multiplies, divides, reads Count, Cause, MI_INTR and AI_LEN, and sums what it
    // reads, so that any step out of place changes the registers.
    static void load_loop() {
        constexpr uint32_t COUNT = 9, CAUSE = 13;
        load({
            lui(8, 0xA430),      // MI
            lui(11, 0xA450),     // AI
            rtype(24, 1, 2, 0),  // loop: MULT
            rtype(26, 1, 2, 0),  // DIV
            mfc0(4, COUNT),
            rtype(33, 20, 4, 20),  // ADDU r20 += Count
            mfc0(6, CAUSE),
            rtype(33, 21, 6, 21),   // ADDU r21 += Cause
            lw(9, 8, 8),            // MI_INTR
            rtype(33, 22, 9, 22),   // ADDU r22 += MI_INTR
            lw(10, 11, 4),          // AI_LEN
            rtype(33, 23, 10, 23),  // ADDU r23 += AI_LEN
            addiu(3, 3, 1),
            j(CODE + 8),
            NOP,
        });
    }

    static void start_state(uint64_t counter, uint32_t compare) {
        cpu->pc = CODE;
        cpu->gpr[1] = 1000;
        cpu->gpr[2] = 7;
        cpu->cycle_counter = counter;
        cpu->compare_latch = compare;
        cpu->timer_armed = 1;
        cpu->cop0[COP0_CAUSE] = 0;
        rcp_register_block& r = rcp_registers;
        r.cycles_total = 0;
        r.MI_INTR = 0;
        r.MI_INTR_MASK = 0;
        r.dp_countdown = 3001;
        r.si_countdown = 777;
        r.AI_STATUS = 0x40000000;
        r.AI_DACRATE = 3;
        r.ai_fifo_count = 1;
        r.ai_countdown = 1500;
    }
};

TEST_F(CpuLongSliceTest, SameTimeAsSingleSteps) {
    struct Case {
        const char* name;
        uint64_t counter;
        uint32_t compare;
        int32_t budget;
    } cases[] = {
        {"timer early in the slice", 0x1FFFFF000ull, 0xFFFFF810, 6000},
        {"timer across the Count wrap", 0x1FFFFF000ull, 0x00000100, 6000},
        {"timer past the slice", 0x1FFFFF000ull, 0x00100000, 6000},
        {"short slice", 0x1FFFFF000ull, 0xFFFFF900, 40},
        {"odd counter, timer in the first steps", 0x1FFFFF001ull, 0xFFFFF801, 6000},
        {"odd counter, timer after the multiply", 0x1FFFFF001ull, 0xFFFFF803, 6000},
        {"odd counter, timer inside the divide", 0x1FFFFF001ull, 0xFFFFF80A, 6000},
        {"odd counter, timer in the second pass", 0x1FFFFF001ull, 0xFFFFF81D, 6000},
    };
    load_loop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(cpu->gpr, 0, sizeof cpu->gpr);
        start_state(c.counter, c.compare);
        machine_copy start;
        start.take();
        cpu_run(c.budget);
        const timed_state whole = capture();

        start.put_back();
        while (rcp_registers.cycles_total < whole.cycles_total) step();
        const timed_state stepped = capture();

        EXPECT_EQ(stepped.cycle_counter, whole.cycle_counter);
        EXPECT_EQ(stepped.pc, whole.pc);
        EXPECT_EQ(stepped.timer_armed, whole.timer_armed);
        EXPECT_EQ(stepped.cause, whole.cause);
        EXPECT_EQ(stepped.dp_countdown, whole.dp_countdown);
        EXPECT_EQ(stepped.ai_countdown, whole.ai_countdown);
        EXPECT_EQ(stepped.si_countdown, whole.si_countdown);
        EXPECT_EQ(stepped.mi_intr, whole.mi_intr);
        for (int r = 0; r < 32; ++r) EXPECT_EQ(stepped.gpr[r], whole.gpr[r]) << "r" << r;
    }
}

// Programs whose control flow leaves the straight line: the same comparison with the timer far
// away, so that only the flow can move a step.
TEST_F(CpuLongSliceTest, SameTimeAsSingleStepsAcrossExceptionsAndRemaps) {
    constexpr uint32_t COUNT = 9, ENTRYLO0 = 2, CAUSE = 13, EPC = 14;
    // A handler that sums Count and Cause, moves EPC by `skip` and returns; with `skip` < 0 it
    // returns to the start of the code instead.
    auto handler = [](uint32_t at, int skip) {
        if (skip >= 0) {
            load({mfc0(25, COUNT), rtype(33, 23, 25, 23), mfc0(27, CAUSE), rtype(33, 24, 27, 24),
                  mfc0(26, EPC), addiu(26, 26, static_cast<uint32_t>(skip)), mtc0(26, EPC), ERET},
                 at);
        } else {
            load({mfc0(25, COUNT), rtype(33, 23, 25, 23), mfc0(27, CAUSE), rtype(33, 24, 27, 24),
                  lui(26, CODE >> 16), ori(26, 26, CODE & 0xFFFF), mtc0(26, EPC), ERET},
                 at);
        }
    };
    struct Case {
        const char* name;
        void (*setup)();
    } cases[] = {
        {"an exception in a delay slot",
         [] {
             // The SYSCALL in the delay slot abandons the branch; the handler resumes after it.
             load({addiu(3, 3, 1), regimm(1, 0, 2), syscall(), j(CODE), NOP});
         }},
        {"a fetch fault after a delay slot",
         [] {
             // The jump lands on an unmapped page: a refill with the delay slot already done.
             load({addiu(3, 3, 1), lui(5, 0x0040), jr(5), addiu(4, 4, 1)});
         }},
        {"a TLBWI of the running page",
         [] {
             // Two physical pages behind virtual 0x10000, each remapping the page to the other
             // while running from it; the next fetch comes from the new page.
             const uint64_t lo_a = entry_lo(0x2000, true, true);
             const uint64_t lo_b = entry_lo(0x4000, true, true);
             load({addiu(3, 3, 1), mtc0(10, ENTRYLO0), NOP, TLBWI, addiu(4, 4, 1), j(0x10000),
                   NOP},
                  0x80002000);
             load({addiu(5, 5, 1), mtc0(11, ENTRYLO0), NOP, TLBWI, addiu(6, 6, 7), j(0x10000),
                   NOP},
                  0x80004000);
             tlb_set(0, 0, 0x00010000, lo_a, 0);
             cpu->gpr[10] = static_cast<int64_t>(lo_b);
             cpu->gpr[11] = static_cast<int64_t>(lo_a);
             cpu->cop0[COP0_INDEX] = 0;
             cpu->pc = 0x00010000;
         }},
        {"a register poll that the SI completion ends",
         [] {
             // Waits for MI_INTR to read the SI bit alone (BNE), then counts.
             load({lui(8, 0xA430), lw(9, 8, 8), bne(9, 10, -2), NOP, addiu(3, 3, 1), j(CODE + 16),
                   NOP});
             cpu->gpr[10] = MI_INTR_SI;
             rcp_registers.si_countdown = 703;  // a poll length no multiple of 2 or 3 steps
         }},
        {"an RDRAM poll that the SI transfer ends",
         [] {
             // Waits while the word the SI transfer overwrites holds its old value (BEQ).
             load({lui(8, 0x8000), lw(9, 8, 0x6000), beq(9, 10, -2), NOP, addiu(3, 3, 1),
                   j(CODE + 16), NOP});
             rdram[0x6000 / 4] = 0xDEADBEEF;
             cpu->gpr[10] = static_cast<int32_t>(0xDEADBEEF);
             rcp_registers.si_countdown = 704;
         }},
        {"a PI transfer that an SWL starts, polled to its end",
         [] {
             // 64 bytes from the cartridge: 320 cycles from the SWL to PI_WR_LEN. The polls
             // counted in r4 and Count in r20 after them pin the cycle the transfer ends on.
             load({lui(8, 0xA460), ori(12, 0, 0x7000), sw(12, 8, 0), lui(13, 0x1000),
                   sw(13, 8, 4), ori(14, 0, 0x3F), mem(42, 14, 8, 0xC), lw(9, 8, 0x10),
                   itype(12, 9, 9, 1), bne(9, 0, -3), addiu(4, 4, 1), mfc0(20, COUNT),
                   addiu(3, 3, 1), j(CODE + 48), NOP});
         }},
        {"a jump into a poll past its load",
         [] {
             // r9 is stale at the first BNE: the load then ends the poll after one pass.
             load({lui(8, 0xA430), j(CODE + 16), NOP, lw(9, 8, 8), bne(9, 10, -2), NOP,
                   addiu(3, 3, 1), j(CODE + 24), NOP});
             cpu->gpr[9] = 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(rdram, 0, 0x8000);
        std::memset(cpu->gpr, 0, sizeof cpu->gpr);
        handler(0x80000180, 8);
        handler(0x80000000, -1);
        start_state(0x1000, 0x00100000);
        rcp_registers.SI_DRAM_ADDR = 0x6000;  // the SI transfer lands away from the vectors
        cpu->cop0[COP0_STATUS] = 0;
        c.setup();
        machine_copy start;
        start.take();
        cpu_run(6000);
        const timed_state whole = capture();
        ASSERT_GT(whole.gpr[3], 100);

        start.put_back();
        while (rcp_registers.cycles_total < whole.cycles_total) step();
        const timed_state stepped = capture();

        EXPECT_EQ(stepped.cycle_counter, whole.cycle_counter);
        EXPECT_EQ(stepped.pc, whole.pc);
        EXPECT_EQ(stepped.cause, whole.cause);
        EXPECT_EQ(stepped.dp_countdown, whole.dp_countdown);
        EXPECT_EQ(stepped.si_countdown, whole.si_countdown);
        for (int r = 0; r < 32; ++r) EXPECT_EQ(stepped.gpr[r], whole.gpr[r]) << "r" << r;
    }
}

}  // namespace
