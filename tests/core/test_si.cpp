// The serial interface: its registers, the 64-byte DMA in both directions and PIF RAM stores.
#include <cstring>

#include "machine_fixture.h"

namespace {

// Register addresses: the DRAM address, the PIF read and write addresses, which start a 64-byte
// transfer, and the status register.
constexpr uint32_t SI_DRAM_ADDR_REG = 0x04800000;
constexpr uint32_t SI_PIF_ADDR_RD64B_REG = 0x04800004;
constexpr uint32_t SI_PIF_ADDR_WR64B_REG = 0x04800010;
constexpr uint32_t SI_STATUS_REG = 0x04800018;

class SiTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Port 0 is connected with no pak and buttons 0x8000, which appear as the upper halfword
        // of the reply word.
        port_records[0] = {1, PAK_NONE, 0x8000, 0x80, 0x80, 0};
    }
    void TearDown() override {
        port_records[0] = {1, PAK_CONTROLLER, 0, 0, 0, 0};
        MachineTest::TearDown();
    }

    // Sets the RDRAM address, starts the transfer in the direction reg selects, then ticks exactly
    // the countdown to finish it.
    void dma(uint32_t dram, uint32_t reg) {
        bus_write32(SI_DRAM_ADDR_REG, dram, ~0u);
        bus_write32(reg, 0x1FC007C0, ~0u);
        sched_tick(rcp_registers.si_countdown);
    }
};

// A controller read for port 0, as games send it, with the run flag set.
void write_read_block(uint32_t* words) {
    // 0xFE ends the command list. The final 1 lands in pif_ram[63], which carries the run flag.
    const uint32_t block[16] = {0xFF010401, 0xFFFFFFFF, 0xFE000000, 0, 0, 0, 0, 0,
                                0,          0,          0,          0, 0, 0, 0, 0x00000001};
    std::memcpy(words, block, sizeof block);
}

TEST_F(SiTest, WriteThenReadRunsTheCommands) {
    write_read_block(&rdram[0x1000 >> 2]);
    bus_write32(SI_DRAM_ADDR_REG, 0x1000, ~0u);
    bus_write32(SI_PIF_ADDR_WR64B_REG, 0x1FC007C0, ~0u);
    // Setting the PIF address arms the countdown and sets status bit 0, the busy bit, at once.
    EXPECT_EQ(rcp_registers.si_countdown, 1875);
    EXPECT_EQ(bus_read32(SI_STATUS_REG, ~0u) & 1, 1u);
    sched_tick(1874);
    EXPECT_EQ(pif_ram[0], 0x00) << "data moved before the countdown ran out";
    sched_tick(1);
    EXPECT_EQ(pif_ram[0], 0xFF);
    // Byte 63 of the snapshot keeps the run flag for later reads.
    EXPECT_EQ(rcp_registers.pif_command_snapshot[63], 1);
    // On completion, busy clears, status bit 0x1000 is set, and the MI interrupt is raised.
    EXPECT_EQ(rcp_registers.SI_STATUS, 0x1000u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_SI, MI_INTR_SI);
    EXPECT_EQ(rcp_registers.SI_PIF_ADDR_WR64B, 0x1FC007C0u);

    // Any status write acknowledges the interrupt.
    bus_write32(SI_STATUS_REG, 0, ~0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_SI, 0u);
    dma(0x2000, SI_PIF_ADDR_RD64B_REG);
    EXPECT_EQ(rdram[0x2000 >> 2], 0xFF010401u);
    // The reply word carries port 0's buttons, 0x8000, in its upper half.
    EXPECT_EQ(rdram[0x2004 >> 2], 0x80000000u);
    EXPECT_EQ(rdram[0x2008 >> 2], 0xFE000000u);
    EXPECT_EQ(rdram[0x203C >> 2], 0x00000001u);

    // The snapshot stays: a second read runs the same commands on the new input.
    port_records[0].buttons = 0x4000;
    dma(0x3000, SI_PIF_ADDR_RD64B_REG);
    EXPECT_EQ(rdram[0x3004 >> 2], 0x40000000u);
}

TEST_F(SiTest, ReadWithoutRunFlagCopiesPifRamUnchanged) {
    // A direct store into PIF RAM also raises the SI interrupt.
    for (uint32_t i = 0; i < 16; ++i) pif_ram_write32(0x1FC007C0 + 4 * i, 0x01020300 + i);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_SI, MI_INTR_SI);
    dma(0x100, SI_PIF_ADDR_RD64B_REG);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rdram[(0x100 >> 2) + i], 0x01020300 + i) << i;
}

TEST_F(SiTest, RequestWhileBusySetsTheErrorBit) {
    // Zeroed so the test can show that the refused request leaves it untouched.
    rcp_registers.SI_PIF_ADDR_RD64B = 0;
    bus_write32(SI_PIF_ADDR_WR64B_REG, 0x1FC007C0, ~0u);
    sched_tick(1000);
    bus_write32(SI_PIF_ADDR_RD64B_REG, 0x12345678, ~0u);
    // 0x9 is busy plus error bit 3. The countdown keeps its 875 (1875 - 1000), and the direction
    // stays 1, the write already under way.
    EXPECT_EQ(rcp_registers.SI_STATUS, 0x9u);
    EXPECT_EQ(rcp_registers.si_countdown, 875) << "a refused request re-armed the countdown";
    EXPECT_EQ(rcp_registers.si_dma_direction, 1u);
    EXPECT_EQ(rcp_registers.SI_PIF_ADDR_RD64B, 0u);
    sched_tick(875);
    EXPECT_EQ(rcp_registers.SI_STATUS, 0x1000u) << "completion clears busy and error";

    // A status write drops a pending transfer.
    bus_write32(SI_PIF_ADDR_WR64B_REG, 0x1FC007C0, ~0u);
    // A byte address inside the status register. The write clears status, countdown and interrupt,
    // and the pending transfer never lands.
    bus_write32(0x0480001B, 0xFFFFFFFF, ~0u);
    EXPECT_EQ(rcp_registers.SI_STATUS, 0u);
    EXPECT_EQ(rcp_registers.si_countdown, 0);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_SI, 0u);
}

TEST_F(SiTest, TransfersStayInsideRdram) {
    for (uint32_t i = 0; i < 8; ++i) rdram[(RDRAM_SIZE >> 2) - 8 + i] = 0xA0000000 + i;
    // Only 32 bytes lie inside RDRAM, so PIF RAM gets those 32 bytes and zeros after them.
    dma(RDRAM_SIZE - 32, SI_PIF_ADDR_WR64B_REG);
    EXPECT_EQ(pif_ram[0], 0xA0);
    EXPECT_EQ(pif_ram[31], 0x07);
    for (uint32_t i = 32; i < 64; ++i) EXPECT_EQ(pif_ram[i], 0) << i;

    // Back the other way: the words that would fall past RDRAM are dropped; far addresses too.
    std::memset(pif_ram, 0x77, sizeof pif_ram);
    // A clear run flag makes the read copy PIF RAM without running commands.
    rcp_registers.pif_command_snapshot[63] = 0;
    dma(RDRAM_SIZE - 16, SI_PIF_ADDR_RD64B_REG);
    EXPECT_EQ(rdram[(RDRAM_SIZE >> 2) - 1], 0x77777777u);
    // Far out of range, yet the transfer still completes with status 0x1000.
    dma(0x1FFFFFC0, SI_PIF_ADDR_RD64B_REG);
    EXPECT_EQ(rcp_registers.SI_STATUS, 0x1000u);
}

TEST_F(SiTest, PifRamStoresGoToTheirWord) {
    // An unaligned address stores to its whole word, bytes 4 to 7, most significant byte first.
    pif_ram_write32(0x1FC007C6, 0xAABBCCDD);
    EXPECT_EQ(pif_ram[4], 0xAA);
    EXPECT_EQ(pif_ram[7], 0xDD);
    bus_write32(0x1FC007FC, 0x11223344, ~0u);
    EXPECT_EQ(pif_ram[60], 0x11);
    EXPECT_EQ(pif_ram[63], 0x44);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_SI, MI_INTR_SI);
}

}  // namespace
