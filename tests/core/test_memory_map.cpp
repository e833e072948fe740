// The physical read and write maps.
#include <cstring>

#include "machine_fixture.h"
#include "rsp.h"

namespace {

class MemoryMapTest : public MachineTest {};

// Each case reads one word with an all-ones mask. Unmapped spaces read 0xFFFFFFFF, while reads
// past the end of the MI, VI and RI blocks read 0.
TEST_F(MemoryMapTest, ReadMapTable) {
    rdram[0x1000 >> 2] = 0x11223344;
    dmem[0x10 >> 2] = 0xAABBCCDD;
    imem[0x20 >> 2] = 0x01020304;
    rom_image[0x40 >> 2] = 0xCAFEBABE;
    // pif_rom word 0x7BC >> 2 appears at 0x1FC007BC, the last ROM word below PIF RAM at
    // 0x1FC007C0.
    pif_rom[0x7BC >> 2] = 0x13572468;
    pif_ram[0] = 0x12;
    pif_ram[1] = 0x34;
    pif_ram[2] = 0x56;
    // PIF RAM byte 0 is the most significant byte of the bus word, so these four bytes read back
    // as 0x12345678.
    pif_ram[3] = 0x78;
    sram[0x100 >> 2] = 0x55AA55AA;
    rcp_register_block& r = rcp_registers;
    r.VI_ORIGIN = 0x100;
    r.PI_STATUS = 3;
    // In the table, every SI address except 0x04800000 reads SI_STATUS, so this value shows at
    // both 0x04800004 and 0x04800018.
    r.SI_STATUS = 0x1000;
    r.SI_DRAM_ADDR = 0x2000;
    r.AI_DRAM_ADDR = 0x5555;
    r.AI_STATUS = 0;
    // The SP PC case reads 0 even though a reset leaves SP_PC at 0x04001000. The VI case at
    // 0x04400007 shows that the two low address bits are dropped.
    struct Case {
        const char* name;
        uint32_t address;
        uint32_t expected;
    } cases[] = {
        {"rdram", 0x00001000, 0x11223344},
        {"past 8 MB", 0x00800000, 0xFFFFFFFF},
        {"rdram reg past end", 0x03F00028, 0xFFFFFFFF},
        {"dmem", 0x04000010, 0xAABBCCDD},
        {"imem", 0x04001020, 0x01020304},
        {"sp gap", 0x04002000, 0xFFFFFFFF},
        {"sp status", 0x04040010, 1},
        {"sp pc", 0x04080000, 0x000},
        {"dp status", 0x0410000C, 0xA8},
        {"dp gap", 0x04200000, 0xFFFFFFFF},
        {"mi version", 0x04300004, 0x01010101},
        {"mi mode", 0x04300000, 0x80},
        {"mi past end", 0x04300010, 0},
        {"vi origin", 0x04400004, 0x100},
        {"vi low bits ignored", 0x04400007, 0x100},
        {"vi past end", 0x04400038, 0},
        {"ai dram reads 0", 0x04500000, 0},
        {"ai len idle", 0x04500004, 0},
        {"pi status", 0x04600010, 3},
        {"pi lengths read 0", 0x04600008, 0},
        {"ri mode", 0x04700000, 0x0E},
        {"ri refresh", 0x04700010, 0x63634},
        {"ri past end", 0x04700020, 0},
        {"si dram", 0x04800000, 0x2000},
        {"si other", 0x04800004, 0x1000},
        {"si other 2", 0x04800018, 0x1000},
        {"unmapped rcp", 0x04900000, 0xFFFFFFFF},
        {"sram", 0x08000100, 0x55AA55AA},
        {"rom", 0x10000040, 0xCAFEBABE},
        {"rom past end", 0x10FFFFF0, 0x10FF10FF},
        {"pif rom", 0x1FC007BC, 0x13572468},
        {"pif ram", 0x1FC007C0, 0x12345678},
        {"above pif", 0x1FC00800, 0xFFFFFFFF},
        {"high", 0x20000000, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bus_read32(c.address, 0xFFFFFFFF), c.expected);
    }
}

TEST_F(MemoryMapTest, ReadSideEffects) {
    // The semaphore is a test-and-set.
    EXPECT_EQ(bus_read32(0x0404001C, ~0u), 0u);
    EXPECT_EQ(bus_read32(0x0404001C, ~0u), 1u);
    bus_write32(0x0404001C, 0, ~0u);
    EXPECT_EQ(bus_read32(0x0404001C, ~0u), 0u);

    // DPC_CLOCK ticks by 13 unless frozen, through either window.
    uint32_t clock = rcp_registers.DPC_CLOCK;
    EXPECT_EQ(bus_read32(0x04100010, ~0u), clock + 13);
    EXPECT_EQ(bus_read32(0x04040030, ~0u), clock + 26);
    // Bit value 2 in DPC_STATUS freezes the clock: the read returns 0 and DPC_CLOCK keeps clock +
    // 26.
    rcp_registers.DPC_STATUS |= 2;
    EXPECT_EQ(bus_read32(0x04100010, ~0u), 0u);
    EXPECT_EQ(rcp_registers.DPC_CLOCK, clock + 26);

    // The SP length read composes the DMA fields and keeps them in SP_RD_LEN.
    rcp_registers.sp_dma_fields[0] = 7;
    rcp_registers.sp_dma_fields[1] = 3;
    rcp_registers.sp_dma_fields[2] = 10;
    EXPECT_EQ(bus_read32(0x04040008, ~0u), 0x00A03007u);
    EXPECT_EQ(rcp_registers.SP_RD_LEN, 0x00A03007u);

    // PIF RAM word 9 arms the status word; word 15 never returns RAM bytes.
    pif_ram[60] = 0x99;
    EXPECT_EQ(bus_read32(0x1FC007FC, ~0u), 0u);
    bus_read32(0x1FC007E4, ~0u);
    EXPECT_EQ(bus_read32(0x1FC007FC, ~0u), 0x80u);

    // AI_LEN while busy is estimated from the countdown; a zero rate does not trap.
    rcp_registers.AI_STATUS = 0x40000000;
    rcp_registers.AI_DACRATE = 1520;
    rcp_registers.ai_countdown = 7600;
    EXPECT_EQ(bus_read32(0x04500004, ~0u), 10u);
    rcp_registers.AI_DACRATE = 0;
    EXPECT_EQ(bus_read32(0x04500004, ~0u), 0u);
    rcp_registers.AI_STATUS = 0x80000000;
    rcp_registers.AI_LEN = 0x1234;
    EXPECT_EQ(bus_read32(0x04500004, ~0u), 0x1234u);
}

// A steady read, taken again, returns the same word and changes nothing (a CPU poll of it is
// counted in whole passes); the reads with effects or that follow the time are not steady.
TEST_F(MemoryMapTest, SteadyReadsRepeat) {
    // 0x0404001F lies in the semaphore's word and is not steady either.
    const uint32_t not_steady[] = {0x0404001C, 0x0404001F, 0x04040030, 0x04100010, 0x04500004,
                                   0x04500010, 0x0470000C, 0x10000000, 0x1FC007E4};
    for (uint32_t address : not_steady)
        EXPECT_FALSE(bus_read_is_steady(address)) << std::hex << address;

    const uint32_t blocks[] = {0x04000000, 0x04001000, 0x04040000, 0x04100000,
                               0x04300000, 0x04400000, 0x04600000, 0x04800000};
    // Each steady address is read twice, and the register block and the CPU cycle counter are
    // compared, so a read marked steady that changes anything fails here.
    int steady = 0;
    for (uint32_t block : blocks) {
        for (uint32_t address = block; address < block + 0x40; address += 4) {
            if (!bus_read_is_steady(address)) continue;
            ++steady;
            const uint32_t first = bus_read32(address, ~0u);
            const rcp_register_block after_first = rcp_registers;
            const uint64_t counter = cpu->cycle_counter;
            EXPECT_EQ(bus_read32(address, ~0u), first) << std::hex << address;
            EXPECT_EQ(std::memcmp(&after_first, &rcp_registers, sizeof after_first), 0)
                << std::hex << address;
            EXPECT_EQ(cpu->cycle_counter, counter);
        }
    }
    // Eight blocks of 16 words give 128 addresses, and exactly three are excluded: the semaphore
    // at 0x0404001C and the clocks at 0x04040030 and 0x04100010.
    EXPECT_EQ(steady, 8 * 16 - 3);  // all but the semaphore and both clocks
    EXPECT_TRUE(bus_read_is_steady(0x04080000));  // SP_PC
}

TEST_F(MemoryMapTest, RiSelectReadAdvancesTime) {
    // Reading RI_SELECT returns 0x14 and moves both the CPU cycle counter and cycles_total forward
    // by 46,875,000.
    uint64_t before = cpu->cycle_counter;
    EXPECT_EQ(bus_read32(0x0470000C, ~0u), 0x14u);
    EXPECT_EQ(cpu->cycle_counter - before, 46875000u);
    EXPECT_EQ(rcp_registers.cycles_total, 46875000u);
}

TEST_F(MemoryMapTest, WriteMapRouting) {
    bus_write32(0x00000100, 0xDEADBEEF, ~0u);
    EXPECT_EQ(rdram[0x40], 0xDEADBEEFu);
    bus_write32(0x04000FFC, 1, ~0u);
    EXPECT_EQ(dmem[1023], 1u);
    bus_write32(0x04001FFC, 2, ~0u);
    EXPECT_EQ(imem[1023], 2u);
    // The mask 0x0000FFFF lets only the low half of the value through, so RDRAM_DEVICE_ID gets
    // 0x5678 and keeps 0 above it.
    bus_write32(0x03F00004, 0x12345678, 0x0000FFFF);
    EXPECT_EQ(rcp_registers.RDRAM_DEVICE_ID & 0xFFFF, 0x5678u);
    EXPECT_EQ(rcp_registers.RDRAM_DEVICE_ID >> 16, 0u);
    bus_write32(0x04700004, 0x77, ~0u);
    EXPECT_EQ(rcp_registers.RI_CONFIG, 0x77u);
    bus_write32(0x04700020, 0x99, ~0u);  // past the eight RI registers: dropped
    EXPECT_EQ(rcp_registers.RI_MODE, 0x0Eu);
    // Writing 2 to the MI mask register leaves the mask at exactly MI_INTR_SP.
    bus_write32(0x0430000C, 0x2, ~0u);
    EXPECT_EQ(rcp_registers.MI_INTR_MASK, MI_INTR_SP);
    bus_write32(0x04400004, 0x4000, ~0u);
    EXPECT_EQ(rcp_registers.VI_ORIGIN & 0xFFFFFF, 0x4000u);
    bus_write32(0x08000004, 0xABCD, ~0u);
    EXPECT_EQ(sram[1], 0xABCDu);
    // A PIF RAM store splits the word most significant byte first, so 0x01020304 gives bytes 4 to
    // 7 the values 1, 2, 3 and 4.
    bus_write32(0x1FC007C4, 0x01020304, ~0u);
    EXPECT_EQ(pif_ram[4], 1);
    EXPECT_EQ(pif_ram[7], 4);

    // Read-only and unmapped ranges drop the store.
    uint32_t rom_word = rom_image[0];
    bus_write32(0x10000000, 0x12345678, ~0u);
    EXPECT_EQ(rom_image[0], rom_word);
    uint32_t pif_word = pif_rom[0];
    bus_write32(0x1FC00000, 0x12345678, ~0u);
    EXPECT_EQ(pif_rom[0], pif_word);
    static uint8_t before[sizeof(rcp_register_block)];
    std::memcpy(before, &rcp_registers, sizeof before);
    // The whole register block is compared around three dropped stores: past 8 MB of RDRAM, in the
    // DP gap and to MI_INTR.
    bus_write32(0x00800000, 1, ~0u);
    bus_write32(0x04200000, 1, ~0u);
    bus_write32(0x04300008, 0xFF, ~0u);  // MI_INTR is read-only
    EXPECT_EQ(std::memcmp(before, &rcp_registers, sizeof before), 0);
}

}  // namespace
