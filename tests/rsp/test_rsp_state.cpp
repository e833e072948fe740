// The RSP's reset values, the SP register writes, the SP DMA and the RSP's save image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rsp/scalar_fixture.h"

namespace {

bool all_zero(const uint16_t* lanes) {
    for (int i = 0; i < 8; ++i)
        if (lanes[i]) return false;
    return true;
}

}  // namespace

// The reset draws 0..32767 from the core's seeded source, clears the accumulator and flags and
// keeps the memories and spill bytes.
TEST_F(MachineTest, RspResetValues) {
    const rcp_register_block& r = rcp_registers;
    // SP_PC at reset holds 0x04001000, where bit 12 selects imem in the DMA test's addressing, and
    // SP_STATUS 1 is the halt bit alone: StatusWrites clears it from 1 to 0 with a write of 0x1.
    EXPECT_EQ(r.SP_PC, 0x04001000u);
    EXPECT_EQ(r.SP_STATUS, 1u);
    EXPECT_EQ(r.DPC_STATUS, 0xA8u);
    EXPECT_EQ(r.DPC_CURRENT, 0u);
    // DPC_START and DPC_END are drawn from the seeded source as well, so only their 0..32767 range
    // can be checked.
    EXPECT_LE(r.DPC_START, 32767u);
    EXPECT_LE(r.DPC_END, 32767u);
    // Register 0 stays zero and registers 1-31 are drawn. Requiring at least one nonzero value
    // tells a real draw apart from a plain clear, which would pass the range checks too.
    EXPECT_EQ(rsp.sr[0], 0u);
    uint32_t nonzero = 0;
    for (int i = 1; i < 32; ++i) {
        EXPECT_LE(rsp.sr[i], 32767u) << i;
        nonzero += rsp.sr[i] != 0;
    }
    EXPECT_GT(nonzero, 0u);
    for (const rsp_vector& v : rsp.vr)
        for (uint16_t lane : v.lane) EXPECT_LE(lane, 32767u);
    // The three accumulator thirds and the five flag arrays must all be cleared, unlike the
    // registers, which are drawn.
    for (const uint16_t* lanes : {rsp.acc_high, rsp.acc_mid, rsp.acc_low, rsp.vco_ne, rsp.vco_carry,
                                  rsp.vcc_clip, rsp.vcc_compare, rsp.vce})
        EXPECT_TRUE(all_zero(lanes));

    // Same seed, same registers; the memories and spill bytes survive a reset.
    core_random_seed(9);
    rsp_setup_context();
    std::vector<uint32_t> first(rsp.sr, rsp.sr + 32);
    // These writes land between the two resets. The imem, dmem and spill bytes must come through
    // unchanged, while acc_mid lane 4 must go back to 0.
    imem[5] = 0x1234;
    dmem[7] = 0x5678;
    rsp.vr[3].spill[2] = 0x9A;
    rsp.acc_mid[4] = 7;
    core_random_seed(9);
    rsp_setup_context();
    EXPECT_EQ(std::vector<uint32_t>(rsp.sr, rsp.sr + 32), first);
    EXPECT_EQ(imem[5], 0x1234u);
    EXPECT_EQ(dmem[7], 0x5678u);
    EXPECT_EQ(rsp.vr[3].spill[2], 0x9A);
    EXPECT_EQ(rsp.acc_mid[4], 0);
}

// Each case writes one SP register address and names the one register that may change.
TEST_F(RspTest, RegisterAddressDecode) {
    rcp_register_block& r = rcp_registers;
    // The expected values fit these rules. SP_PC takes the low 12 bits of the value with bit 12
    // set, so 0x123 gives 0x1123 and 0xFFFFF gives 0x1FFF. SP_DRAM_ADDR keeps 24 bits. The
    // register is chosen by the address bits above the low two, so 0x04040007 reaches
    // SP_DRAM_ADDR. A status write through 0x040C0010 lands in SP_STATUS.
    struct Case {
        const char* name;
        uint32_t address, value;
        uint32_t rcp_register_block::*field;  // null: nothing changes
        uint32_t expected;
    } cases[] = {
        {"SP_PC", 0x04080000, 0x123, &rcp_register_block::SP_PC, 0x1123},
        {"SP_PC keeps 12 bits", 0x04080000, 0xFFFFF, &rcp_register_block::SP_PC, 0x1FFF},
        {"beside SP_PC", 0x04080004, 0x123, nullptr, 0},
        {"DMA full is read-only", 0x04040014, 0x1, nullptr, 0},
        {"DP mirror is read-only", 0x04040020, 0x100, nullptr, 0},
        {"SP_MEM_ADDR, all bits", 0x04040000, 0xFFFFFFFF, &rcp_register_block::SP_MEM_ADDR,
         0xFFFFFFFF},
        {"SP_DRAM_ADDR, 24 bits", 0x04040004, 0xFFFFFFFF, &rcp_register_block::SP_DRAM_ADDR,
         0xFFFFFF},
        {"low address bits ignored", 0x04040007, 0x40, &rcp_register_block::SP_DRAM_ADDR, 0x40},
        {"repeat at 0x040C0000", 0x040C0010, 0x2, &rcp_register_block::SP_STATUS, 1},
        {"semaphore kept by nonzero", 0x0404001C, 5, nullptr, 0},
        {"semaphore released by 0", 0x0404001C, 0, &rcp_register_block::SP_SEMAPHORE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SP_SEMAPHORE starts each case at 1, so both outcomes show: a nonzero write keeps it and
        // a zero write releases it to 0.
        r.SP_SEMAPHORE = 1;
        r.DPC_START = 0x55;
        // Copying the whole block and changing only the named field makes memcmp fail on a write
        // that lands anywhere else, including the read-only DMA-full and DP mirror addresses.
        rcp_register_block expected = r;
        if (c.field) expected.*c.field = c.expected;
        sp_reg_write(c.address, c.value);
        EXPECT_EQ(std::memcmp(&expected, &r, sizeof r), 0);
        // Setting r to the expected block keeps one failing case from changing the starting state
        // of the cases after it.
        r = expected;
    }
}

TEST_F(RspTest, StatusWrites) {
    // In the written value each status bit has a clear bit just below its set bit. Halt uses
    // 0x1/0x2, status 0x20 uses 0x20/0x40, status 0x40 uses 0x80/0x100, and signals 0-7 use
    // 0x200/0x400 up to 0x800000/0x1000000. The value 0x4 only clears broke (status 0x2), and
    // 0x8/0x10 clear and raise the SP bit of MI_INTR. When both bits are given, set wins.
    struct Case {
        const char* name;
        uint32_t before, value, after;
        bool mi_before, mi_after;
    } cases[] = {
        {"clear and set halt: set wins", 1, 0x3, 1, false, false},
        {"clear halt", 1, 0x1, 0, false, false},
        {"clear broke", 3, 0x4, 1, false, false},
        {"set halt never sets broke", 0, 0x2, 1, false, false},
        {"raise the SP interrupt", 0, 0x10, 0, false, true},
        {"clear then raise: raised", 0, 0x18, 0, true, true},
        {"clear the SP interrupt", 0, 0x08, 0, true, false},
        {"single step and interrupt on break", 0, 0x140, 0x60, false, false},
        {"clear them", 0x60, 0xA0, 0, false, false},
        {"signal 0 clear and set", 0, 0x600, 0x80, false, false},
        {"signal 7 set", 0, 0x1000000, 0x4000, false, false},
        {"signal 7 clear", 0x7FE0, 0x800000, 0x3FE0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rcp_registers.SP_STATUS = c.before;
        rcp_registers.MI_INTR = c.mi_before ? MI_INTR_SP : 0;
        sp_reg_write(0x04040010, c.value);
        EXPECT_EQ(rcp_registers.SP_STATUS, c.after);
        EXPECT_EQ((rcp_registers.MI_INTR & MI_INTR_SP) != 0, c.mi_after);
    }
}

// Every case starts from distinct word patterns in RDRAM and both SP memories; each listed pair
// (SP address with bit 12 choosing imem, RDRAM byte address) must hold the same word afterwards,
// and the `untouched` SP word must keep its pattern.
TEST_F(RspTest, DmaTransfers) {
    struct Pair {
        uint32_t sp, dram;
    };
    // Worked example from the first row. In 0x00A03007 the length field 7 gives 8-byte rows, the
    // count field 3 gives four rows, and skip 0xA adds 10 RDRAM bytes after each row. Rows
    // therefore start at 0x100000, 0x100012, 0x100024 and 0x100036, and SP_DRAM_ADDR ends at
    // 0x100048. The SP side has no skip and ends 32 bytes on, at 0x1020. The row at 0x100036 fills
    // 0x1018 from the word at 0x100034.
    struct Case {
        const char* name;
        uint32_t mem_addr, dram_addr, reg, value;
        std::vector<Pair> copied;
        uint32_t untouched;
        uint32_t mem_after, dram_after;
    } cases[] = {
        {"rows with skip, to imem",
         0x04001000,
         0x00100000,
         2,
         0x00A03007,
         {{0x1000, 0x100000},
          {0x1004, 0x100004},
          {0x1008, 0x100010},
          {0x100C, 0x100014},
          {0x1010, 0x100024},
          {0x1018, 0x100034},
          {0x101C, 0x100038}},
         0x1020,
         0x04001020,
         0x00100048},
        {"row cut at the end of dmem",
         0x04000FF8,
         0x00200000,
         2,
         0x1F,
         {{0xFF8, 0x200000}, {0xFFC, 0x200004}},
         0x000,
         0x04001000,
         0x00200008},
        {"second row wraps into dmem, not imem",
         0x04000F00,
         0x00300000,
         2,
         0x000010FF,
         {{0xF00, 0x300000}, {0xFFC, 0x3000FC}, {0x000, 0x300100}, {0x0FC, 0x3001FC}},
         0x1000,
         0x04001100,
         0x00300200},
        {"unaligned addresses are rounded down, length 0 is 8 bytes",
         0x04000013,
         0x00400005,
         2,
         0x0,
         {{0x010, 0x400000}, {0x014, 0x400004}},
         0x018,
         0x04000018,
         0x00400008},
        {"RDRAM side wraps at 8 MB",
         0x04000000,
         0x007FFFF8,
         2,
         0xF,
         {{0x000, 0x7FFFF8}, {0x004, 0x7FFFFC}, {0x008, 0x000000}, {0x00C, 0x000004}},
         0x010,
         0x04000010,
         0x00800008},
        {"to RDRAM from imem",
         0x04001010,
         0x00500000,
         3,
         0x7,
         {{0x1010, 0x500000}, {0x1014, 0x500004}},
         0x1018,
         0x04001018,
         0x00500008},
        {"to RDRAM wraps at 8 MB",
         0x04000100,
         0x007FFFFC & ~7u,
         3,
         0xF,
         {{0x100, 0x7FFFF8}, {0x108, 0x000000}},
         0x110,
         0x04000110,
         0x00800008},
    };
    // Bit 12 of the SP address picks imem over dmem and bits 11-2 pick the word, so 0x1018 is imem
    // word 6 and 0xFFC is dmem word 1023.
    auto sp_word = [](uint32_t sp) -> uint32_t& {
        uint32_t* memory = (sp & 0x1000) ? imem : dmem;
        return memory[(sp & 0xFFF) >> 2];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RDRAM, dmem and imem words carry different top nibbles plus their index. A word copied
        // from the wrong place, or not copied at all, therefore fails its pair check.
        for (uint32_t i = 0; i < RDRAM_SIZE / 4; ++i) rdram[i] = 0x80000000u | i;
        for (uint32_t i = 0; i < 1024; ++i) {
            dmem[i] = 0xD0000000u | i;
            imem[i] = 0xE0000000u | i;
        }
        rcp_registers.SP_MEM_ADDR = c.mem_addr;
        rcp_registers.SP_DRAM_ADDR = c.dram_addr;
        uint32_t untouched_before = sp_word(c.untouched);
        // Register 2 (0x04040008) copies RDRAM into SP memory and register 3 (0x0404000C) copies
        // SP memory out to RDRAM. The checks right after show the copy is complete when
        // sp_reg_write returns, and the pair check compares both sides, so it works for either
        // direction.
        sp_reg_write(0x04040000 + 4 * c.reg, c.value);
        for (const Pair& p : c.copied)
            EXPECT_EQ(sp_word(p.sp), rdram[p.dram >> 2]) << std::hex << p.sp << " " << p.dram;
        EXPECT_EQ(sp_word(c.untouched), untouched_before);
        // The address registers need not match where the data went. The wrap case wrote its second
        // row to dmem 0x000-0x0FF yet leaves SP_MEM_ADDR at 0x04001100. The 8 MB case leaves
        // SP_DRAM_ADDR at 0x00800008 rather than wrapping it. The dmem-end case stops both
        // registers after 8 of its 32 bytes.
        EXPECT_EQ(rcp_registers.SP_MEM_ADDR, c.mem_after);
        EXPECT_EQ(rcp_registers.SP_DRAM_ADDR, c.dram_after);
    }
}

// The length write keeps its fields for the SP_RD_LEN read; only a to-SP-memory transfer leaves
// its value in the SP_WR_LEN cell.
TEST_F(RspTest, DmaLengthCells) {
    rcp_registers.SP_WR_LEN = 0;
    // The raw value lands in SP_WR_LEN and is split into fields: length 7 from bits 0-11, count 3
    // from bits 12-19 and skip 0xA from bit 20 up.
    sp_reg_write(0x04040008, 0x00A03007);
    EXPECT_EQ(rcp_registers.SP_WR_LEN, 0x00A03007u);
    EXPECT_EQ(rcp_registers.sp_dma_fields[0], 7u);
    EXPECT_EQ(rcp_registers.sp_dma_fields[1], 3u);
    EXPECT_EQ(rcp_registers.sp_dma_fields[2], 0xAu);
    rcp_registers.SP_MEM_ADDR = 0;
    // The value 0x1008 goes out to RDRAM. Length 8 rounds up to 16-byte rows and count 1 gives two
    // rows, 32 bytes in all, while SP_WR_LEN keeps the earlier value.
    sp_reg_write(0x0404000C, 0x00001008);
    EXPECT_EQ(rcp_registers.SP_WR_LEN, 0x00A03007u);
    EXPECT_EQ(rcp_registers.sp_dma_fields[0], 8u);
    EXPECT_EQ(rcp_registers.SP_MEM_ADDR, 2u * 16);  // length 8 moves 16 bytes a row
    // Busy and full both read 0 once the write has returned.
    EXPECT_EQ(rcp_registers.SP_DMA_BUSY | rcp_registers.SP_DMA_FULL, 0u);
}

TEST_F(RspTest, SaveImageRoundTrip) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&rsp);
    // A byte pattern fills the record. Then sr[0] and every flag lane are set to values the load
    // keeps as they are (0, and 0 or 1), which lets the reloaded record match byte for byte.
    for (size_t i = 0; i < RSP_STATE_IMAGE_SIZE; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    rsp.sr[0] = 0;
    for (uint16_t* flags : {rsp.vco_ne, rsp.vco_carry, rsp.vcc_clip, rsp.vcc_compare, rsp.vce})
        for (int i = 0; i < 8; ++i) flags[i] = i & 1;
    rsp.acc_low[0] = 0xBEEF;
    rsp.vce[7] = 1;
    rsp.vr[31].spill[15] = 0x5A;
    std::vector<uint8_t> image(RSP_STATE_IMAGE_SIZE), again(RSP_STATE_IMAGE_SIZE);
    // The checked offsets fit an image laid out as follows. sr fills 0x000-0x07F, then come 32
    // registers of 32 bytes (lanes then spill) ending at 0x47F. After them come 16 bytes each for
    // acc_high, acc_mid, acc_low and the five flag arrays, with little-endian lanes. That puts
    // acc_low lane 0 at 0x4A0 and vce lane 7 at 0x4FE, for 0x500 = 1280 bytes in all.
    ASSERT_EQ(rsp_state_save(image.data()), 1280u);
    EXPECT_EQ(image[0x4A0] | image[0x4A1] << 8, 0xBEEF);
    EXPECT_EQ(image[0x4FE], 1);
    EXPECT_EQ(image[0x47F], 0x5A);

    std::vector<uint8_t> original(bytes, bytes + RSP_STATE_IMAGE_SIZE);
    // Filling with 0xFF first means any byte the load misses stays 0xFF and shows at the
    // comparison. Saving again must then reproduce the image exactly.
    std::memset(&rsp, 0xFF, RSP_STATE_IMAGE_SIZE);
    ASSERT_EQ(rsp_state_load(image.data()), 1280u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + RSP_STATE_IMAGE_SIZE), original);
    rsp_state_save(again.data());
    EXPECT_EQ(again, image);
}

// A damaged image cannot put a value in register 0 or a flag lane outside 0/1.
TEST_F(RspTest, LoadForcesRegisterZeroAndFlagLanes) {
    std::vector<uint8_t> image(RSP_STATE_IMAGE_SIZE, 0xFF);
    // With an all-0xFF image, register 0 is forced to 0 while register 1 keeps 0xFFFFFFFF. Each
    // flag lane becomes 1, and the accumulator, which is not a flag, keeps 0xFFFF.
    rsp_state_load(image.data());
    EXPECT_EQ(rsp.sr[0], 0u);
    EXPECT_EQ(rsp.sr[1], 0xFFFFFFFFu);
    for (const uint16_t* flags :
         {rsp.vco_ne, rsp.vco_carry, rsp.vcc_clip, rsp.vcc_compare, rsp.vce})
        for (int i = 0; i < 8; ++i) EXPECT_EQ(flags[i], 1);
    EXPECT_EQ(rsp.acc_high[0], 0xFFFF);
}
