// A short microcode of ours that moves data the way the SDK's graphics and audio microcode do:
// vertex fields at odd addresses, a colour packed from the upper lanes, every fourth byte read
// into either half of a register, and a matrix turned through a register group.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "rsp/scalar_fixture.h"

using namespace rspasm;

namespace {

enum : uint32_t { LSV = 1, LFV = 9, LTV = 11 };
enum : uint32_t { SLV = 2, SQV = 4, SUV = 7, STV = 11 };

uint8_t dmem_pattern(uint32_t address) {
    return static_cast<uint8_t>(address * 7 + 3);
}

// The bytes the program writes. Before it runs, dmem byte x holds (7x + 3) mod 256 and byte b of
// register r holds 16r + b, so 0xAB in a register byte is byte B of register A (for r < 16).
struct written {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

const written WRITTEN[] = {
    // SUV v1[0] at 0x63D: bits 14-7 of lanes 0-7 of v1, whose lane 1 came from 0x68F (EC F3)
    // and lane 2 from 0x693 (08 0F).
    {0x63D, {0x20, 0xD9, 0x10, 0x2C, 0x30, 0x34, 0x38, 0x3C}},
    // SLV v1[0] at 0x645: bytes 0-3 of v1.
    {0x645, {0x10, 0x11, 0xEC, 0xF3}},
    // SUV v2[4] at 0x6D3: bits 14-7 of lanes 4-7 (0x2829 ... 0x2E2F), then bits 15-8 of
    // lanes 0-3.
    {0x6D3, {0x50, 0x54, 0x58, 0x5C, 0x20, 0x22, 0x24, 0x26}},
    // SQV of v3 after LFV v3[0] at 0x700 and LFV v3[8] at 0x710: lanes 0-3 the bytes at 0x700,
    // 0x704, 0x708, 0x70C and lanes 4-7 those at 0x710, 0x714, 0x718, 0x71C, each shifted left
    // by 7.
    {0x780, {0x01, 0x80, 0x0F, 0x80, 0x1D, 0x80, 0x2B, 0x80}},
    {0x788, {0x39, 0x80, 0x47, 0x80, 0x55, 0x80, 0x63, 0x80}},
    // STV v13[3] at 0x7B5 after LTV v11[3] at 0x740: the LTV put the halfword at 0x743 + 2i
    // (wrapping inside the block) in lane i of register 8 + (i + 1) mod 8, and the STV reads that
    // same diagonal back and writes it round the window 0x7B0-0x7BF from 0x7B5. The block
    // at 0x740 (C3 CA D1 ...) comes back turned by two bytes.
    {0x7B0, {0x25, 0x2C, 0xC3, 0xCA, 0xD1, 0xD8, 0xDF, 0xE6}},
    {0x7B8, {0xED, 0xF4, 0xFB, 0x02, 0x09, 0x10, 0x17, 0x1E}},
};

}  // namespace

// Vertex records of 45 bytes from 0x600 on, so that most fields sit at odd addresses: the fourth
// record starts at 0x687 and the second at 0x62D.
TEST_F(RspTest, SdkPatternsAtOddAddressesAndElements) {
    code(0, {
                addiu(1, 0, 0x68F),      // the fourth record's field at +8
                lwc2(LSV, 1, 2, 0, 1),   // lsv v1[2], 0(r1): 0x68F
                lwc2(LSV, 1, 4, 2, 1),   // lsv v1[4], 4(r1): 0x693, A & 3 = 3
                addiu(2, 0, 0x63D),      // the second record's field at +16
                swc2(SUV, 1, 0, 0, 2),   // suv v1[0], 0(r2): 0x63D
                swc2(SLV, 1, 0, 2, 2),   // slv v1[0], 8(r2): 0x645
                addiu(3, 0, 0x6D3),      // a later record's colour
                swc2(SUV, 2, 4, 0, 3),   // suv v2[4], 0(r3)
                addiu(4, 0, 0x700),      // audio samples
                lwc2(LFV, 3, 0, 0, 4),   // lfv v3[0], 0(r4)
                lwc2(LFV, 3, 8, 1, 4),   // lfv v3[8], 16(r4)
                swc2(SQV, 3, 0, 8, 4),   // sqv v3[0], 128(r4): 0x780
                lwc2(LTV, 11, 3, 4, 4),  // ltv v11[3], 64(r4): 0x740 into v8-v15
                addiu(5, 0, 0x7B5),      // five bytes into an aligned block
                swc2(STV, 13, 3, 0, 5),  // stv v13[3], 0(r5)
                brk(),
            });
    for (uint32_t a = 0; a < 0x1000; a++) dmem_byte(a) = dmem_pattern(a);
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t b = 0; b < 16; b++) element_byte(r, b) = static_cast<uint8_t>(16 * r + b);

    rsp_run(100);
    ASSERT_EQ(rcp_registers.SP_STATUS & (SP_STATUS_HALT | SP_STATUS_BROKE),
              SP_STATUS_HALT | SP_STATUS_BROKE)
        << "the program did not reach its BREAK";

    std::vector<uint8_t> expected(0x1000);
    for (uint32_t a = 0; a < 0x1000; a++) expected[a] = dmem_pattern(a);
    for (const written& w : WRITTEN)
        for (size_t i = 0; i < w.bytes.size(); i++) expected[w.address + i] = w.bytes[i];
    for (uint32_t a = 0; a < 0x1000; a++) {
        if (dmem_byte(a) == expected[a]) continue;
        char text[64];
        std::snprintf(text, sizeof text, "dmem 0x%03X holds 0x%02X, expected 0x%02X", a,
                      dmem_byte(a), expected[a]);
        ADD_FAILURE() << text;
    }
}
