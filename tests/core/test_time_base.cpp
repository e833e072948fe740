// Time base, countdowns and the MI interrupt controller.
#include "machine_fixture.h"
#include "rdp.h"

namespace {

class TimeBaseTest : public MachineTest {};

constexpr uint64_t CAUSE_IP2 = 0x400;
constexpr uint64_t CAUSE_IP7 = 0x8000;

// One sched_tick(100) is expected to run every active countdown down by 100 and stop it at zero.
// The 30 and 50 countdowns end at 0, and the DP interrupt is latched in MI_INTR under the full
// 0x3F mask. The 200 countdown is left at 100, and cycles_total grows by exactly 100.
TEST_F(TimeBaseTest, CountdownsCompleteInOrderWithinOneStep) {
    rcp_registers.dp_countdown = 30;
    rcp_registers.pi_countdown = 50;
    rcp_registers.si_countdown = 200;
    rcp_registers.MI_INTR_MASK = 0x3F;
    sched_tick(100);
    EXPECT_EQ(rcp_registers.dp_countdown, 0);
    EXPECT_EQ(rcp_registers.pi_countdown, 0);
    EXPECT_EQ(rcp_registers.si_countdown, 100);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_DP, MI_INTR_DP);
    EXPECT_EQ(rcp_registers.cycles_total, 100u);
    // Idle countdowns are never touched.
    rcp_registers.ai_countdown = -5;
    sched_tick(10);
    EXPECT_EQ(rcp_registers.ai_countdown, -5);
}

// Each case starts Count at counter / 2 and advances the cycle counter by n. The timer should fire
// only when compare lies between the starting and ending Count, both ends included. For "inside
// window" Count runs from 100 to 105, so 105 fires and 106 does not. For "across the wrap" the
// counter goes from 0x1FFFFFFF0 to 0x200000018, so Count runs from 0xFFFFFFF8 past zero to 0xC; 2
// fires and 30 does not.
TEST_F(TimeBaseTest, TimerWindow) {
    struct Case {
        const char* name;
        uint64_t counter;  // Count = counter / 2
        uint32_t compare;
        uint32_t n;
        bool fires;
    } cases[] = {
        {"inside window", 200, 105, 10, true},
        {"past window", 200, 106, 10, false},
        {"equal at start", 200, 100, 10, true},
        {"single step equal", 200, 100, 1, true},
        {"single step not equal", 200, 101, 1, false},
        {"zero step", 200, 100, 0, true},
        {"across the wrap", 0x1FFFFFFF0ull, 2, 40, true},
        {"after the wrap, outside", 0x1FFFFFFF0ull, 30, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->cycle_counter = c.counter;
        cpu->compare_latch = c.compare;
        cpu->timer_armed = 1;
        cpu->cop0[COP0_CAUSE] = 0;
        sched_advance(c.n);
        EXPECT_EQ((cpu->cop0[COP0_CAUSE] & CAUSE_IP7) != 0, c.fires);
        // Firing disarms the timer; a miss leaves it armed.
        EXPECT_EQ(cpu->timer_armed, c.fires ? 0 : 1);
        EXPECT_EQ(cpu->cycle_counter, c.counter + c.n);
    }
}

TEST_F(TimeBaseTest, MiMaskAndInterruptLine) {
    // Raising a masked-off bit sets MI_INTR but not IP2; unmasking raises IP2 at once.
    mi_raise_interrupt(MI_INTR_PI);
    EXPECT_EQ(rcp_registers.MI_INTR, MI_INTR_PI);
    EXPECT_EQ(cpu->cop0[COP0_CAUSE] & CAUSE_IP2, 0u);
    // Writing 0x200 to the mask register at 0x0430000C sets the PI mask bit, and IP2 is expected
    // to follow without another raise.
    mi_reg_write(0x0430000C, 0x200);
    EXPECT_EQ(cpu->cop0[COP0_CAUSE] & CAUSE_IP2, CAUSE_IP2);
    mi_clear_interrupt(MI_INTR_PI);
    EXPECT_EQ(cpu->cop0[COP0_CAUSE] & CAUSE_IP2, 0u);

    struct Case {
        uint32_t value;
        uint32_t mask_after;
    } cases[] = {
        {0x3, MI_INTR_SP},  // clear and set together: set wins
        {0x1, 0},
        {0xAAA, 0x3F},
        {0x555, 0},
        {0x80, MI_INTR_VI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        rcp_registers.MI_INTR_MASK = 0;
        mi_reg_write(0x0430000C, c.value);
        EXPECT_EQ(rcp_registers.MI_INTR_MASK, c.mask_after);
    }
}

TEST_F(TimeBaseTest, MiModeWrite) {
    rcp_registers.MI_INTR_MASK = MI_INTR_DP;
    mi_raise_interrupt(MI_INTR_DP);
    // Per these expectations, 0x800 acknowledges the pending DP interrupt. In the next write the
    // low seven bits 0x25 land in MI_MODE, 0x100 beats 0x80 to set the 0x80 mode bit, and 0x2000
    // sets 0x200.
    mi_reg_write(0x04300000, 0x800);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_DP, 0u);
    EXPECT_EQ(rcp_registers.MI_MODE & 0x7F, 0u);
    mi_reg_write(0x04300000, 0x180 | 0x2000 | 0x25);  // init clear+set: set wins
    EXPECT_EQ(rcp_registers.MI_MODE, 0x80u | 0x200u | 0x25u);
    // 0x1000 clears the 0x200 bit, and the zero low bits of this write replace the earlier 0x25,
    // leaving only 0x80.
    mi_reg_write(0x04300000, 0x1000);
    EXPECT_EQ(rcp_registers.MI_MODE, 0x80u);
    // A write to 0x04300008 is expected to leave MI_INTR at zero.
    mi_reg_write(0x04300008, 0xFF);
    EXPECT_EQ(rcp_registers.MI_INTR, 0u);
}

TEST_F(TimeBaseTest, ResetClearsStaleInterruptLine) {
    rcp_registers.MI_INTR_MASK = MI_INTR_VI;
    mi_raise_interrupt(MI_INTR_VI);
    ASSERT_EQ(cpu->cop0[COP0_CAUSE] & CAUSE_IP2, CAUSE_IP2);
    // mi_reset is expected to drop the IP2 line that the masked-in VI interrupt had raised.
    mi_reset();
    EXPECT_EQ(cpu->cop0[COP0_CAUSE] & CAUSE_IP2, 0u);
}

}  // namespace
