// The DP register rules shared by the CPU's stores and the RSP's MTC0.
#include <gtest/gtest.h>

#include <vector>

#include "core/machine_fixture.h"
#include "rdp.h"

namespace {
// Selects which writer a case step calls: dpc_write_start, dpc_write_end or dpc_write_status.
enum dp_write { START, END, STATUS };
}

// Each case starts from DPC_START 0x1000, DPC_CURRENT 0x2000, DPC_END 0x3000, DPC_STATUS 0x80
// and a DPC_CLOCK of 5, applies its writes, and names the registers afterwards.
TEST_F(MachineTest, DpRegisterRules) {
    struct Write {
        dp_write reg;
        uint32_t value;
    };
    // The registers expected after a case's writes. For example, START 0x123F latches DPC_START
    // 0x1238 (low three bits dropped), leaves DPC_CURRENT alone and sets 0x400 in DPC_STATUS (0x80
    // becomes 0x480) while that start is pending.
    struct Case {
        const char* name;
        std::vector<Write> writes;
        uint32_t start, current, end, status, clock;
    } cases[] = {
        {"a start is latched rounded down to 8",
         {{START, 0x123F}},
         0x1238,
         0x2000,
         0x3000,
         0x480,
         5},
        {"a second start while one is pending is dropped",
         {{START, 0x1100}, {START, 0x1200}},
         0x1100,
         0x2000,
         0x3000,
         0x480,
         5},
        {"an end takes the pending start",
         {{START, 0x1100}, {END, 0x1F0F}},
         0x1100,
         0x1100,
         0x1F08,
         0x80,
         5},
        {"an end without a start keeps the current address",
         {{END, 0x4000}},
         0x1000,
         0x2000,
         0x4000,
         0x80,
         5},
        {"after an end a new start is latched",
         {{START, 0x1100}, {END, 0x1200}, {START, 0x1300}},
         0x1300,
         0x1100,
         0x1200,
         0x480,
         5},
        {"status 0: the clock restarts at all ones",
         {{STATUS, 0}},
         0x1000,
         0x2000,
         0x3000,
         0x80,
         0xFFFFFFFF},
        {"status 0x200: the clock restarts at 0",
         {{STATUS, 0x200}},
         0x1000,
         0x2000,
         0x3000,
         0x80,
         0},
        {"XBUS clear and set: set", {{STATUS, 0x3}}, 0x1000, 0x2000, 0x3000, 0x81, 0xFFFFFFFF},
        {"XBUS clear", {{STATUS, 0x2}, {STATUS, 0x1}}, 0x1000, 0x2000, 0x3000, 0x80, 0xFFFFFFFF},
        {"0x8 does not freeze", {{STATUS, 0x8}}, 0x1000, 0x2000, 0x3000, 0x80, 0xFFFFFFFF},
        {"flush clear and set: set", {{STATUS, 0x30}}, 0x1000, 0x2000, 0x3000, 0x84, 0xFFFFFFFF},
        {"0x40, 0x80 and 0x100 do nothing",
         {{STATUS, 0x1C0}},
         0x1000,
         0x2000,
         0x3000,
         0x80,
         0xFFFFFFFF},
    };
    rcp_register_block& r = rcp_registers;
    // Every case resets all five registers first, so no case inherits state: a pending start left
    // by one case would make the next case's start be dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.DPC_START = 0x1000;
        r.DPC_CURRENT = 0x2000;
        r.DPC_END = 0x3000;
        r.DPC_STATUS = 0x80;
        r.DPC_CLOCK = 5;
        // Writes run in listed order, and the order decides results: "after an end a new start is
        // latched" passes only because the end clears the pending 0x400 bit before the second
        // start.
        for (const Write& w : c.writes) {
            if (w.reg == START) dpc_write_start(w.value);
            if (w.reg == END) dpc_write_end(w.value);
            if (w.reg == STATUS) dpc_write_status(w.value);
        }
        EXPECT_EQ(r.DPC_START, c.start);
        EXPECT_EQ(r.DPC_CURRENT, c.current);
        EXPECT_EQ(r.DPC_END, c.end);
        EXPECT_EQ(r.DPC_STATUS, c.status);
        // The clock is expected to change only in the status cases; the address-only cases keep
        // the 5 set above.
        EXPECT_EQ(r.DPC_CLOCK, c.clock);
    }
    // A frozen DP is thawed by 0x4.
    r.DPC_STATUS = 0x82;
    // 0x82 is 0x80 plus the 0x2 bit; writing 0x4 is expected to clear only that bit, leaving 0x80.
    dpc_write_status(0x4);
    EXPECT_EQ(r.DPC_STATUS, 0x80u);
    // The CPU cannot write DPC_CURRENT or DPC_CLOCK.
    dpc_reg_write(0x04100008, 0x5000);
    dpc_reg_write(0x04100010, 0x5000);
    // Both registers are expected to stay where the earlier writes left them: DPC_CURRENT at the
    // loop's reset value, and DPC_CLOCK at the all-ones value of the last status case. A write
    // that landed would show 0x5000.
    EXPECT_EQ(r.DPC_CURRENT, 0x2000u);
    EXPECT_EQ(r.DPC_CLOCK, 0xFFFFFFFFu);
}
