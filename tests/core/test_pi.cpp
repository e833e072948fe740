// The peripheral interface: register writes, DMA between RDRAM and the cartridge, SRAM and the
// FlashRAM command machine.
#include <cstring>
#include <string>
#include <vector>

#include "console_bytes.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t PI_DRAM_ADDR_REG = 0x04600000;
constexpr uint32_t PI_CART_ADDR_REG = 0x04600004;
constexpr uint32_t PI_RD_LEN_REG = 0x04600008;
constexpr uint32_t PI_WR_LEN_REG = 0x0460000C;
constexpr uint32_t PI_STATUS_REG = 0x04600010;
constexpr uint32_t ROM_BYTES = 0x2000;
constexpr uint8_t UNTOUCHED = 0xEE;

class PiTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::free(rom_image);
        rom_size = ROM_BYTES;
        rom_image = static_cast<uint32_t*>(std::malloc(rom_size));
        rcp_register_block& r = rcp_registers;
        // The FlashRAM fields survive every reset; start each test from the power-up values.
        r.flash_status = 0;
        r.flash_mode = 0;
        r.flash_offset = 0;
        r.flash_write_source = 0;
        r.MI_INTR = 0;
    }

    // Writes the registers as the CPU would and lets the countdown run out.
    void transfer(uint32_t dram, uint32_t cart, uint32_t length_reg, uint32_t length) {
        bus_write32(PI_DRAM_ADDR_REG, dram, ~0u);
        bus_write32(PI_CART_ADDR_REG, cart, ~0u);
        bus_write32(length_reg, length, ~0u);
        sched_tick(rcp_registers.pi_countdown);
    }
};

void fill_pattern(uint32_t* words, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) set_console_byte(words, i, pattern_byte(i));
}

void fill_byte(uint32_t* words, uint32_t bytes, uint8_t value) {
    std::memset(words, value, bytes);
}

TEST_F(PiTest, TransferTable) {
    enum Side { ROM, SRAM };
    struct Case {
        const char* name;
        Side side;
        int direction;  // 1 cartridge to RDRAM, 0 RDRAM to cartridge
        uint32_t dram, cart, length;
        uint32_t dst_start;   // first console byte written in the destination
        uint32_t src_start;   // matching byte of the source
        uint32_t copied;      // bytes taken from the source
        uint32_t zeros;       // then bytes read past the source's end
        uint32_t dram_after;  // PI_DRAM_ADDR afterwards
        uint32_t cart_after;  // PI_CART_ADDR afterwards
    } cases[] = {
        // The cartridge to RDRAM moves the bytes asked for; the RDRAM address ends on a multiple
        // of 8, the cartridge address on an even one.
        {"rom to rdram", ROM, 1, 0x200000, 0x10001000, 0x3F, 0x200000, 0x1000, 64, 0, 0x200040,
         0x10001040},
        {"length 0 moves one byte", ROM, 1, 0x100, 0x10000000, 0, 0x100, 0, 1, 0, 0x108,
         0x10000002},
        {"odd length moves exactly its bytes", ROM, 1, 0x100, 0x10000000, 2, 0x100, 0, 3, 0, 0x108,
         0x10000004},
        {"odd addresses act as the even ones below", ROM, 1, 0x101, 0x10000003, 5, 0x100, 2, 6, 0,
         0x108, 0x10000008},
        {"the block's last six bytes are left alone at an address of 6 mod 8", ROM, 1, 0x106,
         0x10000002, 5, 0x106, 2, 0, 0, 0x108, 0x10000008},
        {"cartridge address without the ROM base", ROM, 1, 0x300, 0x00000010, 7, 0x300, 0x10, 8, 0,
         0x308, 0x00000018},
        {"end of rom reads zeros", ROM, 1, 0x400, 0x10001FF0, 0x3F, 0x400, 0x1FF0, 16, 48, 0x440,
         0x10002030},
        {"end of rdram is not passed", ROM, 1, 0x7FFFF0, 0x10000000, 0x3F, 0x7FFFF0, 0, 16, 0,
         0x800030, 0x10000040},
        // RDRAM to the cartridge, and SRAM either way, move whole halfwords, and both addresses
        // grow by the length value + 2.
        {"rdram to rom changes the image", ROM, 0, 0x1000, 0x10000100, 0xF, 0x100, 0x1000, 16, 0,
         0x1011, 0x10000111},
        {"rdram to rom stops at its end", ROM, 0, 0x1000, 0x10001FF8, 0x3F, 0x1FF8, 0x1000, 8, 0,
         0x1041, 0x10002039},
        {"sram to rdram", SRAM, 1, 0x500, 0x08000020, 0x1F, 0x500, 0x20, 32, 0, 0x521, 0x08000041},
        {"rdram to sram", SRAM, 0, 0x2000, 0x08000010, 3, 0x10, 0x2000, 4, 0, 0x2005, 0x08000015},
        {"sram end is not passed", SRAM, 0, 0x2000, 0x0801FFF8, 0x1F, 0x1FFF8, 0x2000, 8, 0, 0x2021,
         0x08020019},
        {"end of sram reads zeros", SRAM, 1, 0x600, 0x0801FFFC, 7, 0x600, 0x1FFFC, 4, 4, 0x609,
         0x08020005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save_type = SAVE_SRAM;
        uint32_t* cart_words = c.side == ROM ? rom_image : sram;
        uint32_t cart_bytes = c.side == ROM ? ROM_BYTES : SRAM_SIZE;
        uint32_t* src = c.direction == 1 ? cart_words : rdram;
        uint32_t src_bytes = c.direction == 1 ? cart_bytes : RDRAM_SIZE;
        uint32_t* dst = c.direction == 1 ? rdram : cart_words;
        uint32_t dst_bytes = c.direction == 1 ? RDRAM_SIZE : cart_bytes;
        fill_byte(rdram, RDRAM_SIZE, UNTOUCHED);
        fill_byte(cart_words, cart_bytes, UNTOUCHED);
        fill_pattern(src, src_bytes);
        rcp_registers.MI_INTR = 0;
        transfer(c.dram, c.cart, c.direction == 1 ? PI_WR_LEN_REG : PI_RD_LEN_REG, c.length);
        for (uint32_t i = 0; i < c.copied; ++i) {
            ASSERT_EQ(console_byte(dst, c.dst_start + i), pattern_byte(c.src_start + i)) << i;
        }
        for (uint32_t i = c.copied; i < c.copied + c.zeros; ++i) {
            ASSERT_EQ(console_byte(dst, c.dst_start + i), 0) << i;
        }
        uint32_t end = c.dst_start + c.copied + c.zeros;
        if (end < dst_bytes) {
            EXPECT_EQ(console_byte(dst, end), UNTOUCHED);
        }
        if (c.dst_start > 0) {
            EXPECT_EQ(console_byte(dst, c.dst_start - 1), UNTOUCHED);
        }
        EXPECT_EQ(rcp_registers.PI_DRAM_ADDR, c.dram_after);
        EXPECT_EQ(rcp_registers.PI_CART_ADDR, c.cart_after);
        EXPECT_EQ(rcp_registers.PI_STATUS & 1, 0u);
        EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, MI_INTR_PI);
    }
}

// The cartridge ROM to RDRAM, as the console does it: of the first block of min(N, 128 - m) bytes
// (m = the RDRAM address mod 8) the last m are read but not written; what follows lands whole;
// nothing outside the N bytes at the RDRAM address is written.
TEST_F(PiTest, RomToRdramWritesTheBytesAskedFor) {
    struct Case {
        std::string name;
        uint32_t count;       // N, the length value + 1
        uint32_t dram, cart;  // as written
        uint32_t head;        // bytes written from the RDRAM address on
        uint32_t left_alone;  // then bytes left as they were; the rest of the N bytes is written
        uint32_t dram_after, cart_after;
    };
    std::vector<Case> cases = {
        {"the SDK's check: 3 bytes into a buffer of 4", 3, 0x1000, 0x10000000, 3, 0, 0x1008,
         0x10000004},
        {"125 bytes at m = 0", 125, 0x1000, 0x10000100, 125, 0, 0x1080, 0x1000017E},
        {"12 bytes at m = 2: the last two left alone", 12, 0x1002, 0x10000100, 10, 2, 0x1010,
         0x1000010C},
        {"130 bytes at m = 2: 124, two left alone, then 4", 130, 0x1002, 0x10000100, 124, 2, 0x1088,
         0x10000182},
        {"6 bytes at m = 6: nothing written", 6, 0x1006, 0x10000100, 0, 6, 0x1008, 0x10000106},
        {"odd addresses: as the even ones below", 12, 0x1003, 0x10000101, 10, 2, 0x1010,
         0x1000010C},
        {"a long transfer at m = 4", 0x400, 0x1004, 0x10000000, 120, 4, 0x1408, 0x10000400},
    };
    // Bytes written for small N across m = 0, 2, 4, 6, with the RDRAM address after (from the
    // address & ~7) and the cartridge address after (from the cartridge address).
    struct Grid {
        uint32_t count;
        uint32_t written[4];
        uint32_t dram_step, cart_step;
    };
    constexpr Grid GRID[] = {
        {1, {1, 0, 0, 0}, 8, 2},   {3, {3, 1, 0, 0}, 8, 4},        {8, {8, 6, 4, 2}, 8, 8},
        {9, {9, 7, 5, 3}, 16, 10}, {16, {16, 14, 12, 10}, 16, 16},
    };
    for (const Grid& g : GRID) {
        for (uint32_t k = 0; k < 4; ++k) {
            cases.push_back({"N = " + std::to_string(g.count) + ", m = " + std::to_string(2 * k),
                             g.count, 0x2000 + 2 * k, 0x10000040, g.written[k],
                             g.count - g.written[k], 0x2000 + g.dram_step,
                             0x10000040 + g.cart_step});
        }
    }
    fill_pattern(rom_image, ROM_BYTES);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_byte(rdram, 0x4000, UNTOUCHED);
        transfer(c.dram, c.cart, PI_WR_LEN_REG, c.count - 1);
        const uint32_t a = c.dram & ~1u, src = c.cart & 0x0FFFFFFE;
        EXPECT_EQ(console_byte(rdram, a - 1), UNTOUCHED);
        for (uint32_t i = 0; i < c.count; ++i) {
            const bool alone = i >= c.head && i < c.head + c.left_alone;
            ASSERT_EQ(console_byte(rdram, a + i), alone ? UNTOUCHED : pattern_byte(src + i)) << i;
        }
        EXPECT_EQ(console_byte(rdram, a + c.count), UNTOUCHED);
        EXPECT_EQ(rcp_registers.PI_DRAM_ADDR, c.dram_after);
        EXPECT_EQ(rcp_registers.PI_CART_ADDR, c.cart_after);
    }
}

// PI_DRAM_ADDR reads back the physical address the PI holds, whatever was written.
TEST_F(PiTest, DramAddressReadsBackPhysical) {
    constexpr uint32_t cases[][2] = {
        {0x80200000, 0x00200000},  // cached segment
        {0xA0123456, 0x00123456},  // uncached segment
        {0x00300001, 0x00300000},  // odd
        {0xFFFFFFFF, 0x00FFFFFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        bus_write32(PI_DRAM_ADDR_REG, c[0], ~0u);
        EXPECT_EQ(bus_read32(PI_DRAM_ADDR_REG, ~0u), c[1]);
    }
}

TEST_F(PiTest, SramBytesInConsoleOrder) {
    save_type = SAVE_SRAM;
    set_console_byte(rdram, 0x100, 0x11);
    set_console_byte(rdram, 0x101, 0x22);
    set_console_byte(rdram, 0x102, 0x33);
    set_console_byte(rdram, 0x103, 0x44);
    transfer(0x100, 0x08000010, PI_RD_LEN_REG, 3);
    EXPECT_EQ(sram[0x10 >> 2], 0x11223344u);
    EXPECT_EQ(bus_read32(0x08000010, ~0u), 0x11223344u);
}

TEST_F(PiTest, DramAddressAllOnesMovesNothing) {
    fill_pattern(rom_image, ROM_BYTES);
    fill_byte(rdram, RDRAM_SIZE, UNTOUCHED);
    transfer(0xFFFFFFFF, 0x10000000, PI_WR_LEN_REG, 0xF);
    EXPECT_EQ(console_byte(rdram, 0x7FFFFE), UNTOUCHED);
    EXPECT_EQ(console_byte(rdram, 0), UNTOUCHED);
    EXPECT_EQ(rcp_registers.PI_DRAM_ADDR, 0xFFFFFFFFu);
    EXPECT_EQ(rcp_registers.PI_CART_ADDR, 0x10000000u);
    EXPECT_EQ(rcp_registers.PI_STATUS & 1, 0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, MI_INTR_PI);
}

TEST_F(PiTest, CountdownTiming) {
    fill_pattern(rom_image, ROM_BYTES);
    fill_byte(rdram, 0x1000, 0);
    bus_write32(PI_DRAM_ADDR_REG, 0x200, ~0u);
    bus_write32(PI_CART_ADDR_REG, 0x10001000, ~0u);
    bus_write32(PI_WR_LEN_REG, 0x3F, ~0u);
    EXPECT_EQ(rcp_registers.pi_countdown, 320);
    EXPECT_EQ(bus_read32(PI_STATUS_REG, ~0u) & 1, 1u);
    sched_tick(319);
    EXPECT_EQ(console_byte(rdram, 0x200), 0) << "data moved before the countdown ran out";
    EXPECT_EQ(rcp_registers.PI_STATUS & 1, 1u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, 0u);
    sched_tick(1);
    EXPECT_EQ(console_byte(rdram, 0x200), pattern_byte(0x1000));
    EXPECT_EQ(rcp_registers.PI_STATUS & 1, 0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, MI_INTR_PI);
    EXPECT_EQ(rcp_registers.pi_countdown, 0);

    // A status write without bit 1 changes nothing; with it, the interrupt is cleared.
    bus_write32(PI_STATUS_REG, 1, ~0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, MI_INTR_PI);
    bus_write32(PI_STATUS_REG, 2, ~0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, 0u);

    // Length 0 completes after 5 cycles.
    bus_write32(PI_WR_LEN_REG, 0, ~0u);
    EXPECT_EQ(rcp_registers.pi_countdown, 5);
}

TEST_F(PiTest, StatusResetCancelsATransfer) {
    fill_pattern(rom_image, ROM_BYTES);
    fill_byte(rdram, 0x1000, 0);
    bus_write32(PI_DRAM_ADDR_REG, 0x200, ~0u);
    bus_write32(PI_CART_ADDR_REG, 0x10000000, ~0u);
    bus_write32(PI_WR_LEN_REG, 0x3F, ~0u);
    sched_tick(100);
    bus_write32(PI_STATUS_REG, 2, ~0u);
    sched_tick(1000);
    EXPECT_EQ(console_byte(rdram, 0x200), 0);
    EXPECT_EQ(rcp_registers.PI_STATUS, 0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, 0u);
    EXPECT_EQ(rcp_registers.PI_DRAM_ADDR, 0x200u);
}

TEST_F(PiTest, HugeLengthNeverCompletes) {
    // 0x19999999 x 5 + 5 wraps to a non-positive countdown: the transfer hangs until a reset.
    bus_write32(PI_WR_LEN_REG, 0x19999999, ~0u);
    EXPECT_LE(rcp_registers.pi_countdown, 0);
    sched_tick(1000000);
    EXPECT_EQ(rcp_registers.PI_STATUS & 1, 1u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, 0u);
    bus_write32(PI_STATUS_REG, 2, ~0u);
    EXPECT_EQ(rcp_registers.PI_STATUS, 0u);
}

TEST_F(PiTest, TimingRegistersAreStored) {
    for (uint32_t i = 0; i < 8; ++i) bus_write32(0x04600014 + 4 * i, 0x10 + i, ~0u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bus_read32(0x04600014 + 4 * i, ~0u), 0x10 + i);
    bus_write32(0x04600034, 0x99, ~0u);  // past the registers: ignored
    EXPECT_EQ(rcp_registers.PI_BSD_DOM2_RLS, 0x17u);
}

class FlashRamTest : public PiTest {
protected:
    void SetUp() override {
        PiTest::SetUp();
        save_type = SAVE_FLASHRAM;
        fill_byte(flashram, FLASHRAM_SIZE, 0);
    }
    void command(uint32_t value) { bus_write32(0x08010000, value, ~0u); }
    uint32_t status_read() { return bus_read32(0x08000000, ~0u); }
};

TEST_F(FlashRamTest, StatusReadsAfterEachCommand) {
    EXPECT_EQ(status_read(), 0u);
    struct Case {
        uint32_t command;
        uint32_t status;
    } cases[] = {
        {0x78000000, 0x11118008},  // erase mode
        {0xA5000000, 0x11118004},  // select the page to program
        {0xE1000000, 0x11118001},  // status mode
        {0xF0000000, 0x11118004},  // read mode
        {0x4B000001, 0x11118004},  // page selects keep the status
        {0x12000000, 0x11118004},  // unknown commands are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        command(c.command);
        EXPECT_EQ(status_read(), c.status);
        EXPECT_EQ(bus_read32(0x08FFFFFC, ~0u), c.status);
    }
}

TEST_F(FlashRamTest, StoreToTheBaseAddressIsIgnored) {
    bus_write32(0x08000000, 0xF0000000, ~0u);
    EXPECT_EQ(rcp_registers.flash_mode, 0u);
    bus_write32(0x08010000, 0xF0000000, ~0u);
    EXPECT_EQ(rcp_registers.flash_mode, 3u);
}

TEST_F(FlashRamTest, StatusModeDma) {
    fill_byte(rdram, 0x1000, UNTOUCHED);
    command(0xE1000000);
    transfer(0x302, 0x08000000, PI_WR_LEN_REG, 0x7F);
    EXPECT_EQ(rdram[0x300 >> 2], 0x11118001u);
    EXPECT_EQ(rdram[0x304 >> 2], 0x00C20000u);
    EXPECT_EQ(console_byte(rdram, 0x308), UNTOUCHED);
    EXPECT_EQ(rcp_registers.PI_DRAM_ADDR, 0x302u + 0x81);

    // At the end of RDRAM only the word that fits is written.
    transfer(0xFFFFFFFF, 0x08000000, PI_WR_LEN_REG, 0x7);
    EXPECT_EQ(rdram[(RDRAM_SIZE - 4) >> 2], 0x11118001u);
}

TEST_F(FlashRamTest, EraseSetsOnePage) {
    command(0x4B000005);
    command(0x78000000);
    command(0xD2000000);
    for (uint32_t i = 0; i < FLASHRAM_SIZE; ++i) {
        uint8_t expected = i >= 0x280 && i < 0x300 ? 0xFF : 0x00;
        ASSERT_EQ(console_byte(flashram, i), expected) << i;
    }
}

TEST_F(FlashRamTest, ProgramAndReadBack) {
    fill_pattern(rdram, 0x2000);
    command(0xB4000000);
    // The program-page DMA only records where the page is.
    transfer(0x1000, 0x08000000, PI_RD_LEN_REG, 0x7F);
    EXPECT_EQ(rcp_registers.flash_write_source, 0x1000u);
    EXPECT_EQ(console_byte(flashram, 0), 0);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, MI_INTR_PI);
    command(0xA5000003);
    command(0xD2000000);
    for (uint32_t i = 0; i < 128; ++i)
        ASSERT_EQ(console_byte(flashram, 0x180 + i), pattern_byte(0x1000 + i)) << i;
    EXPECT_EQ(console_byte(flashram, 0x200), 0);
    EXPECT_EQ(console_byte(flashram, 0x17F), 0);

    // Read mode: the cartridge address's low 16 bits count halfwords.
    fill_byte(rdram, 0x1000, UNTOUCHED);
    command(0xF0000000);
    transfer(0x400, 0x080000C0, PI_WR_LEN_REG, 0x1F);
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(console_byte(rdram, 0x400 + i), console_byte(flashram, 0x180 + i)) << i;
    EXPECT_EQ(console_byte(rdram, 0x420), UNTOUCHED);
}

TEST_F(FlashRamTest, EverythingStaysInsideTheChip) {
    fill_pattern(rdram, RDRAM_SIZE);
    // Pages past the chip are not there.
    command(0x4B00FFFF);
    command(0x78000000);
    command(0xD2000000);
    command(0xB4000000);
    transfer(0x7FFFC0, 0x08000000, PI_RD_LEN_REG, 0x7F);
    command(0xA5000400);
    command(0xD2000000);
    for (uint32_t i = 0; i < FLASHRAM_SIZE; ++i) ASSERT_EQ(console_byte(flashram, i), 0) << i;

    // The last page programmed from the end of RDRAM: the half past RDRAM reads as 0.
    command(0xA50003FF);
    command(0xD2000000);
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(console_byte(flashram, 0x1FF80 + i), pattern_byte(0x7FFFC0 + i)) << i;
    for (uint32_t i = 64; i < 128; ++i) ASSERT_EQ(console_byte(flashram, 0x1FF80 + i), 0) << i;

    // A read past the chip's end gives zeros and stops at the transfer's length.
    fill_pattern(flashram, FLASHRAM_SIZE);
    fill_byte(rdram, 0x1000, UNTOUCHED);
    command(0xF0000000);
    transfer(0x100, 0x0800FFF8, PI_WR_LEN_REG, 0x3F);
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(console_byte(rdram, 0x100 + i), pattern_byte(0x1FFF0 + i)) << i;
    for (uint32_t i = 16; i < 64; ++i) ASSERT_EQ(console_byte(rdram, 0x100 + i), 0) << i;
    EXPECT_EQ(console_byte(rdram, 0x140), UNTOUCHED);
}

TEST_F(FlashRamTest, UnlistedModesMoveNothingButComplete) {
    struct Case {
        const char* name;
        uint32_t mode_command;  // 0: the power-up mode
        uint32_t length_reg;
    } cases[] = {
        {"power-up mode towards rdram", 0, PI_WR_LEN_REG},
        {"power-up mode from rdram", 0, PI_RD_LEN_REG},
        {"erase mode towards rdram", 0x78000000, PI_WR_LEN_REG},
        {"read mode from rdram", 0xF0000000, PI_RD_LEN_REG},
        {"status mode from rdram", 0xE1000000, PI_RD_LEN_REG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rcp_registers.flash_mode = 0;
        if (c.mode_command) command(c.mode_command);
        fill_pattern(flashram, FLASHRAM_SIZE);
        fill_byte(rdram, 0x1000, UNTOUCHED);
        rcp_registers.MI_INTR = 0;
        transfer(0x100, 0x08000000, c.length_reg, 0x1F);
        EXPECT_EQ(console_byte(rdram, 0x100), UNTOUCHED);
        EXPECT_EQ(console_byte(flashram, 0), pattern_byte(0));
        EXPECT_EQ(rcp_registers.PI_DRAM_ADDR, 0x121u);
        EXPECT_EQ(rcp_registers.PI_STATUS & 1, 0u);
        EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_PI, MI_INTR_PI);
    }
}

}  // namespace
