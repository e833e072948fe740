// The test-only debug console at the top of the cartridge space.
#include <gtest/gtest.h>

#include <string>

#include "system.h"

namespace {

std::string printed;
void capture(const char* text, size_t length) { printed.append(text, length); }

class IsViewerTest : public ::testing::Test {
protected:
    void SetUp() override { printed.clear(); }
    void TearDown() override { isviewer_sink = nullptr; }
};

TEST_F(IsViewerTest, PrintsWhatWasWritten) {
    isviewer_sink = capture;
    const char text[] = "Hello, console!\n";  // 16 bytes
    for (uint32_t i = 0; i < 16; i += 4) {
        uint32_t word = uint32_t(uint8_t(text[i])) << 24 | uint32_t(uint8_t(text[i + 1])) << 16 |
                        uint32_t(uint8_t(text[i + 2])) << 8 | uint8_t(text[i + 3]);
        bus_write32(0x13FF0020 + i, word, 0xFFFFFFFF);
    }
    EXPECT_EQ(bus_read32(0x13FF0020, 0xFFFFFFFF), 0x48656C6Cu);  // reads back
    bus_write32(0x13FF0014, 13, 0xFFFFFFFF);
    EXPECT_EQ(printed, "Hello, consol");
    bus_write32(0x13FF0014, 16, 0xFFFFFFFF);
    EXPECT_EQ(printed, "Hello, consolHello, console!\n");
    // A length past the buffer prints only the buffer.
    printed.clear();
    bus_write32(0x13FF0014, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(printed.size(), 0x200u);
    EXPECT_EQ(bus_read32(0x13FF021C, 0xFFFFFFFF), 0u);
    // The rest of the cartridge space is untouched.
    EXPECT_EQ(bus_read32(0x13FF0220, 0xFFFFFFFF), 0x13FF13FFu);
}

TEST_F(IsViewerTest, OffWithoutASink) {
    bus_write32(0x13FF0020, 0x41424344, 0xFFFFFFFF);
    bus_write32(0x13FF0014, 4, 0xFFFFFFFF);
    EXPECT_EQ(bus_read32(0x13FF0020, 0xFFFFFFFF), 0x13FF13FFu);  // open bus, as without the console
    EXPECT_TRUE(printed.empty());
}

}  // namespace
