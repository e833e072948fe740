// The command intake: fetch from RDRAM or DMEM, commands split over lists and chunks, the
// 24-bit register compare, the finish values and Sync Full's interrupt.
#include "rdp/rdp_fixture.h"

namespace {

constexpr uint32_t SET_FILL = 0x37000000;
constexpr uint32_t SET_ENV = 0x3B000000;
constexpr uint32_t SET_PRIM = 0x3A000000;
constexpr uint32_t SYNC_FULL = 0x29000000;
constexpr uint32_t TRIANGLE = 0x08000000;  // 8 words
constexpr uint32_t NOP = 0x00000000;

// Seven words of a triangle's body that would set the prim colour if they ran as commands.
#define TRIANGLE_BODY SET_PRIM, 0x11111111, SET_PRIM, 0x22222222, SET_PRIM, 0x33333333, SET_PRIM

using RdpIntake = RdpTest;

TEST_F(RdpIntake, RunsEveryCompleteCommandAndFinishes) {
    rcp_registers.DPC_START = 0xFF100000;
    run_words(0x100000, {SET_FILL, 0xCAFEF00D, SET_ENV, 0x01020304});
    EXPECT_EQ(rdp_fill_color, 0xCAFEF00Du);
    EXPECT_EQ(rdp_env_color.a, 4);
    EXPECT_EQ(rcp_registers.DPC_CURRENT, 0x100010u);
    EXPECT_EQ(rcp_registers.DPC_START, 0x100000u);
    EXPECT_EQ(rcp_registers.DPC_STATUS, DPC_STATUS_BUFFER_READY);
    EXPECT_EQ(rdp_cmd_write_index, 0u);
}

TEST_F(RdpIntake, EndNotBeyondCurrentOnlyClearsFreeze) {
    rcp_registers.DPC_START = 0xAB100000;
    rcp_registers.DPC_STATUS = 0x2 | 0x1 | 0x20;
    put_words(0x100000, {SET_FILL, 0x12345678});
    run_list(0x100008, 0x100008);
    EXPECT_EQ(rcp_registers.DPC_STATUS, 0x21u);
    EXPECT_EQ(rcp_registers.DPC_START, 0xAB100000u);
    EXPECT_EQ(rdp_fill_color, 0u);
}

// A list written with a virtual address compares as its 24-bit physical address.
TEST_F(RdpIntake, VirtualAddressEndRunsOnlyTheList) {
    put_words(0x100000, {SET_FILL, 0x12345678, SET_ENV, 0xFFFFFFFF});
    run_list(0x100000, 0xA0100008);
    EXPECT_EQ(rdp_fill_color, 0x12345678u);
    EXPECT_EQ(rdp_env_color.r, 0);
    EXPECT_EQ(rcp_registers.DPC_END, 0x100008u);
    EXPECT_EQ(rcp_registers.DPC_CURRENT, 0x100008u);

    rdp_fill_color = 0;
    run_list(0x100000, 0xA0100000);  // the same address: nothing to run
    EXPECT_EQ(rdp_fill_color, 0u);
}

TEST_F(RdpIntake, UnassignedBytesAndHighBitsConsumeTheirTableLength) {
    run_words(0x1000, {0x31000000, SET_FILL,       // an 8-byte no-op
                       0xC8000000, TRIANGLE_BODY,  // 0xC8 is a triangle
                       SET_ENV, 0xAABBCCDD});
    EXPECT_EQ(rdp_fill_color, 0u);
    EXPECT_EQ(rdp_prim_color.r, 0);
    EXPECT_EQ(rdp_env_color.r, 0xAA);
}

// A list ending two words into a triangle: the words wait and the next list completes it.
TEST_F(RdpIntake, CommandSplitOverTwoListsRunsOnce) {
    uint32_t end1 = put_words(0x2000, {SET_FILL, 1, TRIANGLE, SET_PRIM});
    put_words(end1, {0x11111111, SET_PRIM, 0x22222222, SET_PRIM, 0x33333333, SET_PRIM,  //
                     SET_ENV, 0x10203040});
    rcp_registers.DPC_STATUS = DPC_STATUS_BUFFER_READY | DPC_STATUS_FLUSH;
    run_list(0x2000, end1);
    EXPECT_EQ(rdp_fill_color, 1u);
    EXPECT_EQ(rdp_cmd_write_index - rdp_cmd_read_index, 2u);
    EXPECT_EQ(rcp_registers.DPC_STATUS, DPC_STATUS_BUFFER_READY | DPC_STATUS_FLUSH);
    EXPECT_EQ(rcp_registers.DPC_CURRENT, end1);

    rcp_registers.DPC_END = end1 + 32;
    rdp_run_command_list();
    EXPECT_EQ(rdp_prim_color.r, 0);
    EXPECT_EQ(rdp_env_color.r, 0x10);
    EXPECT_EQ(rdp_cmd_write_index, 0u);
    EXPECT_EQ(rcp_registers.DPC_STATUS, DPC_STATUS_BUFFER_READY);
}

// The held words are the ones taken in: neither a later CPU write to them nor a list that
// continues elsewhere is fetched in their place.
TEST_F(RdpIntake, HeldCommandIsNeverFetchedAgain) {
    // Fill the whole buffer so that the triangle's first two words are its last two.
    uint32_t address = 0x10000;
    for (uint32_t i = 0; i < 0xFFFE; i += 2) address = put_words(address, {NOP, NOP});
    uint32_t end1 = put_words(address, {TRIANGLE, SET_PRIM});
    run_list(0x10000, end1);
    ASSERT_EQ(rdp_cmd_write_index, RDP_COMMAND_BUFFER_WORDS);
    put_words(address, {SET_PRIM, 0x77777777});  // the CPU reuses the memory

    // The rest of the triangle comes from a list elsewhere; what lies just before it must not
    // be taken for the held words.
    put_words(0x300000 - 8, {SET_PRIM, 0x99999999});
    put_words(0x300000, {0x11111111, SET_PRIM, 0x22222222, SET_PRIM, 0x33333333, SET_PRIM, SET_FILL,
                         0x5A5A5A5A});
    run_list(0x300000, 0x300020);
    EXPECT_EQ(rdp_prim_color.r, 0);
    EXPECT_EQ(rdp_fill_color, 0x5A5A5A5Au);
    EXPECT_EQ(rdp_cmd_write_index, 0u);
}

// A list longer than the buffer, with the chunk boundary inside a triangle.
TEST_F(RdpIntake, ChunkBoundaryInsideACommand) {
    uint32_t address = 0x10000;
    for (uint32_t i = 0; i < 0xFFFE; i += 2) address = put_words(address, {NOP, NOP});
    uint32_t end = put_words(address, {TRIANGLE, TRIANGLE_BODY, SET_FILL, 0x600DF00D});
    run_list(0x10000, end);
    EXPECT_EQ(rdp_prim_color.r, 0);
    EXPECT_EQ(rdp_fill_color, 0x600DF00Du);
    EXPECT_EQ(rdp_cmd_write_index, 0u);
}

TEST_F(RdpIntake, XbusFetchesFromDmemAndWraps) {
    dmem[0x3FE] = SET_FILL;
    dmem[0x3FF] = 0x0BADCAFE;
    dmem[0] = SET_ENV;
    dmem[1] = 0x80808080;
    rdram[0] = SET_PRIM;
    rdram[1] = 0xFFFFFFFF;
    rcp_registers.DPC_STATUS = DPC_STATUS_BUFFER_READY | DPC_STATUS_XBUS;
    run_list(0xFF8, 0x1008);
    EXPECT_EQ(rdp_fill_color, 0x0BADCAFEu);
    EXPECT_EQ(rdp_env_color.g, 0x80);
    EXPECT_EQ(rdp_prim_color.r, 0);
    EXPECT_EQ(rcp_registers.DPC_STATUS, DPC_STATUS_BUFFER_READY);  // XBUS cleared
}

TEST_F(RdpIntake, WordsPastEightMegabytesReadAsNoOps) {
    run_list(0x7FFFF8, 0x800010);
    EXPECT_EQ(rcp_registers.DPC_CURRENT, 0x800010u);
    EXPECT_EQ(rdp_cmd_write_index, 0u);
}

TEST_F(RdpIntake, SyncFullRaisesTheDpInterruptOnce) {
    rcp_registers.MI_INTR = 0;
    run_words(0x4000, {SYNC_FULL, 0});
    EXPECT_EQ(rcp_registers.dp_countdown, RDP_SYNC_FULL_CYCLES);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_DP, 0u);  // never during the store

    sched_tick(50);
    run_words(0x4008, {SYNC_FULL, 0});  // a second one re-arms the full count
    sched_tick(99);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_DP, 0u);
    sched_tick(1);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_DP, MI_INTR_DP);
    EXPECT_EQ(rcp_registers.dp_countdown, 0);

    rcp_registers.MI_INTR = 0;
    sched_tick(1000);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_DP, 0u);
}

}  // namespace
