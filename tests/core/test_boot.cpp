// The stand-in boot ROM booting a fixture cartridge, and the demo cartridge drawing its picture.
// Both need the MIPS images from the build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu.h"
#include "fb_convert.h"
#include "hooks.h"
#include "mips_images.h"
#include "rsp.h"
#include "system.h"
#include "temp_dir.h"

namespace {

std::string settings_folder;
const char* test_settings_dir() {
    return settings_folder.c_str();
}

// Boot code that stores what it found at entry into RDRAM 0x100 and then idles.
constexpr uint32_t FIXTURE_BOOT[] = {
    0x3C08A000,  // lui   t0, 0xA000
    0xAD130100,  // sw    s3, 0x100(t0)
    0xAD140104,  // sw    s4, 0x104(t0)
    0xAD150108,  // sw    s5, 0x108(t0)
    0xAD16010C,  // sw    s6, 0x10C(t0)
    0xAD170110,  // sw    s7, 0x110(t0)
    0xAD1D0114,  // sw    sp, 0x114(t0)
    0xAD0B0118,  // sw    t3, 0x118(t0)
    0xAD1F011C,  // sw    ra, 0x11C(t0)
    0x40096000,  // mfc0  t1, Status
    0xAD090120,  // sw    t1, 0x120(t0)
    0x001F483F,  // dsra32 t1, ra, 0     (upper half of ra)
    0xAD090124,  // sw    t1, 0x124(t0)
    0x3C09A400,  // lui   t1, 0xA400
    0x8D290040,  // lw    t1, 0x40(t1)  (first word of DMEM's boot code)
    0xAD090128,  // sw    t1, 0x128(t0)
    0x09000020,  // j     0xA4000080    (itself)
    0x00000000,  // nop
};

// Boot code that prints "OK\n" on the debug console and then idles.
constexpr uint32_t DEBUG_CONSOLE_BOOT[] = {
    0x3C08B3FF,  // lui   t0, 0xB3FF
    0x3C094F4B,  // lui   t1, 0x4F4B    ("OK")
    0x35290A00,  // ori   t1, t1, 0x0A00
    0xAD090020,  // sw    t1, 0x20(t0)  (text at 0x13FF0020)
    0x340A0003,  // ori   t2, zero, 3
    0xAD0A0014,  // sw    t2, 0x14(t0)  (prints 3 bytes)
    0x09000016,  // j     0xA4000058    (itself)
    0x00000000,  // nop
};

std::string printed;
void capture(const char* text, size_t length) {
    printed.append(text, length);
}

std::vector<uint8_t> fixture_cartridge(uint8_t country, const uint32_t* boot = FIXTURE_BOOT,
                                       size_t words = std::size(FIXTURE_BOOT)) {
    std::vector<uint8_t> image(0x2000, 0);
    const uint32_t header = 0x80371240;
    for (int i = 0; i < 4; ++i) image[i] = uint8_t(header >> (24 - 8 * i));
    image[0x3E] = country;
    for (size_t i = 0; i < words; ++i)
        for (int b = 0; b < 4; ++b) image[0x40 + 4 * i + b] = uint8_t(boot[i] >> (24 - 8 * b));
    for (size_t i = 0x40 + 4 * words; i < 0x1000; ++i) image[i] = uint8_t(i * 13);
    return image;
}

class BootTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_MIPS_IMAGES();
        hooks_reset_defaults();
        settings_folder = dir.path();
        hooks.settings_dir = test_settings_dir;
        core_random_seed(1);
        std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", PIFBOOT);
    }
    void TearDown() override {
        isviewer_sink = nullptr;
        machine_close_rom();
        run_state = 1;
        pif_rom_path[0] = '\0';
        hooks_reset_defaults();
    }
    // Starts the cartridge and runs a frame; false when the CPU is still at the reset vector.
    bool start(const std::string& path) {
        machine_load_rom_and_start(path.c_str());
        if (run_state != 2) return false;
        machine_run_frame();
        return cpu->pc != 0xBFC00000;
    }
    TempDir dir;
};

TEST_F(BootTest, BootRomSizeAndStart) {
    EXPECT_EQ(std::filesystem::file_size(PIFBOOT), PIF_ROM_SIZE);
    ASSERT_TRUE(write_file(dir.file("fixture.z64"), fixture_cartridge('E')));
    machine_load_rom_and_start(dir.file("fixture.z64").c_str());
    ASSERT_EQ(run_state, 2);
    EXPECT_EQ(pif_rom[0], 0x3C083400u);  // lui t0, 0x3400: Status first
}

TEST_F(BootTest, BootRomHandsOverToTheCartridge) {
    struct Case {
        uint8_t country;
        uint32_t tv_type, version;
    } cases[] = {{'E', 1, 0}, {'P', 0, 6}, {'J', 1, 0}, {'D', 0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        std::vector<uint8_t> image = fixture_cartridge(c.country);
        ASSERT_TRUE(write_file(dir.file("fixture.z64"), image));
        machine_close_rom();
        run_state = 1;
        ASSERT_TRUE(start(dir.file("fixture.z64")));
        for (int i = 0; i < 3; ++i) machine_run_frame();
        const uint32_t* seen = &rdram[0x100 / 4];
        EXPECT_EQ(seen[0], 0u);                         // s3: cartridge
        EXPECT_EQ(seen[1], c.tv_type);                  // s4
        EXPECT_EQ(seen[2], 0u);                         // s5: power-on
        EXPECT_EQ(seen[3], 0x3Fu);                      // s6: the 6102 seed
        EXPECT_EQ(seen[4], c.version);                  // s7
        EXPECT_EQ(seen[5], 0xA4001FF0u);                // sp
        EXPECT_EQ(seen[6], 0xA4000040u);                // t3
        EXPECT_EQ(seen[7] & 0xFFFFF000u, 0xA4001000u);  // ra inside IMEM
        EXPECT_EQ(seen[8], 0x34000000u);                // Status
        EXPECT_EQ(seen[9], 0xFFFFFFFFu);                // ra sign-extended: negative
        EXPECT_EQ(seen[10], FIXTURE_BOOT[0]);
        for (uint32_t offset = 0x40; offset < 0x1000; offset += 4) {
            uint32_t expected = uint32_t(image[offset]) << 24 | uint32_t(image[offset + 1]) << 16 |
                                uint32_t(image[offset + 2]) << 8 | image[offset + 3];
            ASSERT_EQ(dmem[offset / 4], expected) << offset;
        }
        const uint32_t stage2[8] = {0x3C0DBFC0, 0x8DA807FC, 0x25AD07C0, 0x31080080,
                                    0x5500FFFC, 0x3C0DBFC0, 0x8DA80024, 0x3C0BB000};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(imem[i], stage2[i]) << i;
        EXPECT_EQ(rcp_registers.PI_BSD_DOM1_LAT, 0x40u);
        EXPECT_EQ(rcp_registers.PI_BSD_DOM1_PWD, 0x12u);
        EXPECT_EQ(rcp_registers.PI_BSD_DOM1_PGS, 0x7u);
        EXPECT_EQ(rcp_registers.PI_BSD_DOM1_RLS, 0x3u);
    }
}

TEST_F(BootTest, DebugConsoleThroughWordStores) {
    ASSERT_TRUE(
        write_file(dir.file("console.z64"),
                   fixture_cartridge('E', DEBUG_CONSOLE_BOOT, std::size(DEBUG_CONSOLE_BOOT))));
    printed.clear();
    isviewer_sink = capture;
    ASSERT_TRUE(start(dir.file("console.z64")));
    EXPECT_EQ(printed, "OK\n");
}

TEST_F(BootTest, DemoDrawsAMovingPicture) {
    ASSERT_TRUE(start(DEMO));
    for (int i = 0; i < 10; ++i) machine_run_frame();
    const rcp_register_block& r = rcp_registers;
    EXPECT_EQ(r.VI_STATUS & 3, 3u);
    EXPECT_EQ(r.VI_ORIGIN, 0x100000u);
    EXPECT_EQ(r.VI_WIDTH, 320u);
    std::vector<uint32_t> first(320 * 240), later(320 * 240);
    ASSERT_EQ(fb_convert_vi(first.data(), 320, 320, 240), 32);
    EXPECT_EQ(first[73 * 320 + 40], 0xFFFFFFu);  // inside the "O" of the title
    EXPECT_EQ(first[70 * 320 + 4], 0u);          // the dark band
    for (int i = 0; i < 10; ++i) machine_run_frame();
    ASSERT_EQ(fb_convert_vi(later.data(), 320, 320, 240), 32);
    EXPECT_NE(first[10 * 320 + 10], later[10 * 320 + 10]);  // the pattern moves
}

// Our start-up checks cartridge: loads and stores through the 64-bit kernel's unmapped window,
// the COP0 wait code with a code field, the MI's repeated write. It records what it saw at
// RDRAM 0x300000 (the layout is in asm/startup_checks.s).
TEST_F(BootTest, StartupChecksCartridge) {
    ASSERT_TRUE(std::filesystem::exists(STARTUP_CHECKS)) << "built with the other MIPS images";
    ASSERT_TRUE(start(STARTUP_CHECKS));
    constexpr uint32_t RESULTS = 0x300000;
    const auto word = [](uint32_t pa) { return rdram[pa >> 2]; };
    const auto doubleword = [&](uint32_t pa) { return uint64_t(word(pa)) << 32 | word(pa + 4); };
    for (int frame = 0; frame < 10 && word(RESULTS) != 0x444F4E45; ++frame) machine_run_frame();
    ASSERT_EQ(word(RESULTS), 0x444F4E45u) << "the program did not finish";

    // Each load through the window reads what the same load reads through kseg1.
    const char* const windows[] = {"0x9000...", "0x9800..."};
    const char* const regions[] = {"RDRAM", "cartridge", "DMEM"};
    const char* const loads[] = {"LW", "LBU +1", "LHU +2", "LD"};
    const uint64_t through_kseg1[3][4] = {
        {0x01234567, 0x23, 0x4567, 0x0123456789ABCDEF},
        {0xFFFFFFFF80371240, 0x37, 0x1240, 0x803712400000000F},
        {0xFFFFFFFFFEDCBA98, 0xDC, 0xBA98, 0xFEDCBA9876543210},
    };
    uint32_t at = RESULTS + 0x10;
    for (const char* window : windows) {
        for (int region = 0; region < 3; ++region) {
            for (int load = 0; load < 4; ++load, at += 16) {
                SCOPED_TRACE(std::string(window) + " " + regions[region] + " " + loads[load]);
                EXPECT_EQ(doubleword(at + 8), through_kseg1[region][load]);
                EXPECT_EQ(doubleword(at), doubleword(at + 8));
            }
        }
    }
    // Stores through the window land where kseg1 reads them.
    for (int store = 0; store < 4; ++store, at += 16) {
        SCOPED_TRACE(store);
        EXPECT_EQ(word(at), word(at + 8));
    }
    EXPECT_EQ(doubleword(RESULTS + 0x1D0), doubleword(RESULTS + 0x1D8)) << "Status.KX clear";
    EXPECT_EQ(doubleword(RESULTS + 0x1D8), 0x01234567u);
    EXPECT_EQ(doubleword(RESULTS + 0x1E0), ~0ull) << "physical 0x80000100 reads all ones";

    // 0x42800060 does nothing; 0x42000021 takes the Reserved Instruction exception.
    EXPECT_EQ(word(RESULTS + 0x210), 0u);
    EXPECT_EQ(word(RESULTS + 0x214), 1u);
    EXPECT_EQ((word(RESULTS + 0x208) >> 2) & 31, 10u);
    EXPECT_EQ(word(RESULTS + 0x20C), word(RESULTS + 0x218));

    // The repeated write: a word, then a doubleword, with lengths 7, 15 and 127.
    EXPECT_EQ(word(RESULTS + 0x300), 0x80u);
    const uint8_t pattern[2][8] = {{0x11, 0x22, 0x33, 0x44}, {1, 2, 3, 4, 5, 6, 7, 8}};
    const uint32_t lengths[] = {7, 15, 127};
    for (int k = 0; k < 6; ++k) {
        const uint32_t size = k < 3 ? 4 : 8, length = lengths[k % 3];
        SCOPED_TRACE(testing::Message() << size << "-byte store, length " << length);
        const uint32_t area = 0x210000 + 0x100 * k;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rdram);
        for (uint32_t i = 0; i <= length; ++i)
            ASSERT_EQ(bytes[(area + i) ^ 3], pattern[k / 3][i % size]) << "byte " << i;
        EXPECT_EQ(bytes[(area + length + 1) ^ 3], 0x55) << "the byte after the fill";
        EXPECT_EQ(word(RESULTS + 0x304 + 4 * k), length) << "MI_MODE: the mode is off";
    }
}

}  // namespace
