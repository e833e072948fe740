// Vector loads and stores: the members' acting conditions, spill bytes and address wrap.
#include "rsp/vector_fixture.h"

namespace vector_test {
namespace {

enum : uint32_t { LBV, LSV, LLV, LDV, LQV, LRV, LPV, LUV, LHV, LFV, LWV, LTV };
enum : uint32_t { SBV, SSV, SLV, SDV, SQV, SRV, SPV, SUV, SHV, SFV, SWV, STV };

uint8_t memory_pattern(uint32_t a) {
    return static_cast<uint8_t>(a * 13 + 5);
}
uint8_t element_pattern(uint32_t b) {
    return static_cast<uint8_t>(0x80 + b);
}

class VectorLoadStore : public VectorUnit {
protected:
    void SetUp() override {
        VectorUnit::SetUp();
        for (uint32_t a = 0; a < 0x1000; a++) dmem_byte(a) = memory_pattern(a);
        for (uint32_t r = 0; r < 32; r++)
            for (uint32_t b = 0; b < 32; b++) element(r, b) = element_pattern(b);
    }
};

// A move of `count` bytes: element first_element + i and dmem byte first_address + i (for a
// store the element number wraps at 16); count 0 means the member does not act.
struct move_case {
    const char* name;
    bool store;
    uint32_t rd, vt, e, base_value;
    int32_t offset;
    uint32_t first_element, first_address, count;
    bool spill_copy;
};

constexpr move_case MOVE_CASES[] = {
    // Loads.
    {"LBV at 0xFFF into element 15", false, LBV, 1, 15, 0xFFF, 0, 15, 0xFFF, 1, false},
    {"LSV at 0x103 does not act", false, LSV, 1, 0, 0x101, 1, 0, 0, 0, false},
    {"LSV with e 3 does not act", false, LSV, 1, 3, 0x100, 0, 0, 0, 0, false},
    {"LSV at 0x101 into elements 2-3", false, LSV, 1, 2, 0x101, 0, 2, 0x101, 2, false},
    {"LLV wraps at 0xFFF", false, LLV, 1, 0, 0xFFE, 0, 0, 0xFFE, 4, false},
    {"LLV with e 14 spills two bytes", false, LLV, 1, 14, 0x200, 0, 14, 0x200, 4, false},
    {"LLV with e 1 does not act", false, LLV, 1, 1, 0x200, 0, 0, 0, 0, false},
    {"LDV offset -1 scales by 8", false, LDV, 1, 0, 0x200, -1, 0, 0x1F8, 8, false},
    {"LDV at an odd address", false, LDV, 1, 4, 0x203, 0, 4, 0x203, 8, false},
    {"LDV with e 10 spills", false, LDV, 1, 10, 0x200, 0, 10, 0x200, 8, false},
    {"LDV with e 3 does not act", false, LDV, 1, 3, 0x200, 0, 0, 0, 0, false},
    {"LQV offset 1 scales by 16", false, LQV, 1, 0, 0x200, 1, 0, 0x210, 16, false},
    {"LQV stops at the block end", false, LQV, 1, 0, 0x106, 0, 0, 0x106, 10, false},
    {"LQV with e 14 spills 14 bytes", false, LQV, 1, 14, 0x100, 0, 14, 0x100, 16, false},
    {"LQV at an odd address does not act", false, LQV, 1, 0, 0x101, 0, 0, 0, 0, false},
    {"LQV with e 1 does not act", false, LQV, 1, 1, 0x100, 0, 0, 0, 0, false},
    {"LRV at 0x10E into elements 2-15", false, LRV, 1, 0, 0x10E, 0, 2, 0x100, 14, false},
    {"LRV at a block start loads nothing", false, LRV, 1, 0, 0x100, 0, 0, 0, 0, false},
    {"LRV with e 2 does not act", false, LRV, 1, 2, 0x10E, 0, 0, 0, 0, false},
    {"LFV never acts", false, LFV, 1, 0, 0x100, 0, 0, 0, 0, false},
    {"LWV never acts", false, LWV, 1, 0, 0x100, 0, 0, 0, 0, false},
    {"LTV with vt 3 does not act", false, LTV, 3, 0, 0x100, 0, 0, 0, 0, false},
    {"LTV with e 1 does not act", false, LTV, 8, 1, 0x100, 0, 0, 0, 0, false},
    {"LTV at 0x108 does not act", false, LTV, 8, 0, 0x108, 0, 0, 0, 0, false},
    {"reserved load 12", false, 12, 1, 0, 0x100, 0, 0, 0, 0, false},
    // Stores.
    {"SBV element 15 at 0xFFF", true, SBV, 1, 15, 0xFFF, 0, 15, 0xFFF, 1, false},
    {"SSV with e 15 wraps to element 0", true, SSV, 1, 15, 0x101, 0, 15, 0x101, 2, false},
    {"SLV wraps at 0xFFF", true, SLV, 1, 12, 0xFFE, 0, 12, 0xFFE, 4, false},
    {"SLV with e 14 does not act", true, SLV, 1, 14, 0x100, 0, 0, 0, 0, false},
    {"SLV at an odd address does not act", true, SLV, 1, 0, 0x101, 0, 0, 0, 0, false},
    {"SDV at 0x103 with e 2", true, SDV, 1, 2, 0x103, 0, 2, 0x103, 8, false},
    {"SDV aligned with e 8", true, SDV, 1, 8, 0x208, 0, 8, 0x208, 8, false},
    {"SDV with e 9 copies to spill", true, SDV, 1, 9, 0x200, 0, 9, 0x200, 8, true},
    {"SDV with e 1 copies to spill", true, SDV, 1, 1, 0x200, 0, 1, 0x200, 8, true},
    {"SQV e 0 at 0x100 stores 16 bytes", true, SQV, 1, 0, 0x100, 0, 0, 0x100, 16, false},
    {"SQV e 0 at 0x106 stores 10 bytes", true, SQV, 1, 0, 0x106, 0, 0, 0x106, 10, false},
    {"SQV e 0 at 0x108 stores nothing", true, SQV, 1, 0, 0x108, 0, 0, 0, 0, false},
    {"SQV e 0 at 0x101 stores nothing", true, SQV, 1, 0, 0x101, 0, 0, 0, 0, false},
    {"SQV e 1 at 0x108 acts", true, SQV, 1, 1, 0x108, 0, 1, 0x108, 8, true},
    {"SQV e 1 at 0x101 acts", true, SQV, 1, 1, 0x101, 0, 1, 0x101, 15, true},
    {"SQV e 14 wraps the elements", true, SQV, 1, 14, 0x100, 0, 14, 0x100, 16, true},
    {"SRV at 0x10E stores elements 2-15", true, SRV, 1, 0, 0x10E, 0, 2, 0x100, 14, false},
    {"SRV at 0x101 stores nothing", true, SRV, 1, 0, 0x101, 0, 0, 0, 0, false},
    {"SRV with e 2 does not act", true, SRV, 1, 2, 0x10E, 0, 0, 0, 0, false},
    {"SUV at 0x102 does not act", true, SUV, 1, 0, 0x102, 0, 0, 0, 0, false},
    {"SHV at 0x102 does not act", true, SHV, 1, 0, 0x102, 0, 0, 0, 0, false},
    {"SFV with e 4 does not act", true, SFV, 1, 4, 0x100, 0, 0, 0, 0, false},
    {"SWV never acts", true, SWV, 1, 0, 0x100, 0, 0, 0, 0, false},
    {"STV with vt 3 does not act", true, STV, 3, 0, 0x100, 0, 0, 0, 0, false},
    {"STV at 0x108 does not act", true, STV, 8, 0, 0x108, 0, 0, 0, 0, false},
    {"reserved store 31", true, 31, 1, 0, 0x100, 0, 0, 0, 0, false},
};

TEST_F(VectorLoadStore, MembersMoveExactlyTheirBytes) {
    for (const move_case& c : MOVE_CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        rsp.sr[5] = c.base_value;
        (c.store ? rsp_swc2_table : rsp_lwc2_table)[c.rd](c.vt, c.e, c.offset, 5);
        for (uint32_t a = 0; a < 0x1000; a++) {
            uint32_t i = (a - c.first_address) & 0xFFF;
            uint8_t want = memory_pattern(a);
            if (c.store && i < c.count) want = element_pattern((c.first_element + i) & 15);
            ASSERT_EQ(want, dmem_byte(a)) << "dmem byte " << std::hex << a;
        }
        for (uint32_t r = 0; r < 32; r++) {
            for (uint32_t b = 0; b < 32; b++) {
                uint32_t i = b - c.first_element;
                uint8_t want = element_pattern(b);
                if (r == c.vt && !c.store && i < c.count)
                    want = memory_pattern((c.first_address + i) & 0xFFF);
                if (r == c.vt && c.spill_copy && b >= 16) want = element_pattern(b - 16);
                ASSERT_EQ(want, element(r, b)) << "register " << r << " element " << b;
            }
        }
    }
}

// The lane-shaped members: packed, unsigned and half loads, and the matching stores.
TEST_F(VectorLoadStore, PackedMembersMoveLaneBits) {
    rsp.sr[1] = 0x103;
    rsp_lwc2_table[LUV](2, 1, 0, 1);  // lane i takes byte A + ((i - e) & 15)
    EXPECT_EQ(memory_pattern(0x112) << 7, rsp.vr[2].lane[0]);
    EXPECT_EQ(memory_pattern(0x103) << 7, rsp.vr[2].lane[1]);
    EXPECT_EQ(memory_pattern(0x109) << 7, rsp.vr[2].lane[7]);

    rsp.sr[1] = 0x101;
    rsp_lwc2_table[LPV](3, 0, 0, 1);
    rsp_lwc2_table[LHV](4, 0, 0, 1);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(memory_pattern(0x101 + i) << 8, rsp.vr[3].lane[i]);
        EXPECT_EQ(memory_pattern(0x101 + 2 * i) << 7, rsp.vr[4].lane[i]);
    }
    rsp_lwc2_table[LPV](5, 8, 0, 1);  // LPV acts only with e = 0
    EXPECT_EQ(element_pattern(0) << 8 | element_pattern(1), rsp.vr[5].lane[0]);

    for (uint32_t i = 0; i < 8; i++) rsp.vr[6].lane[i] = static_cast<uint16_t>(0x4080 + 0x1101 * i);
    rsp.sr[1] = 0x300;
    rsp_swc2_table[SPV](6, 0, 0, 1);
    rsp_swc2_table[SUV](6, 0, 1, 1);  // 0x308
    rsp_swc2_table[SHV](6, 0, 2, 1);  // 0x320
    rsp.sr[1] = 0x40F;
    rsp_swc2_table[SFV](6, 8, 0, 1);  // B = 0x403
    for (uint32_t i = 0; i < 8; i++) {
        uint16_t lane = rsp.vr[6].lane[i];
        EXPECT_EQ(lane >> 8, dmem_byte(0x300 + i));
        EXPECT_EQ((lane >> 7) & 0xFF, dmem_byte(0x308 + i));
        EXPECT_EQ((lane >> 7) & 0xFF, dmem_byte(0x320 + 2 * i));
        EXPECT_EQ(memory_pattern(0x321 + 2 * i), dmem_byte(0x321 + 2 * i));
    }
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ((rsp.vr[6].lane[4 + i] >> 7) & 0xFF, dmem_byte(0x403 + 4 * i));
        EXPECT_EQ(memory_pattern(0x404 + 4 * i), dmem_byte(0x404 + 4 * i));
    }
}

// An unaligned LQV spills, and the SQV that follows stores the wrapped elements and leaves a
// copy of elements 0-15 in the spill bytes.
TEST_F(VectorLoadStore, QuadLoadSpillsAndQuadStoreWraps) {
    rsp.sr[1] = 0x100;
    rsp_lwc2_table[LQV](7, 14, 0, 1);
    EXPECT_EQ(memory_pattern(0x100), element(7, 14));
    EXPECT_EQ(memory_pattern(0x101), element(7, 15));
    EXPECT_EQ(memory_pattern(0x10F), element(7, 29));
    rsp.sr[1] = 0x500;
    rsp_swc2_table[SQV](7, 14, 0, 1);
    EXPECT_EQ(memory_pattern(0x100), dmem_byte(0x500));
    EXPECT_EQ(memory_pattern(0x101), dmem_byte(0x501));
    EXPECT_EQ(element_pattern(0), dmem_byte(0x502));
    for (uint32_t b = 0; b < 16; b++) EXPECT_EQ(element(7, b), element(7, 16 + b));
}

// Eight LTV with e = 0, 2, ..., 14 from eight blocks: register 8 + k holds halfword k of every
// block, block j's at lane (k - j) & 7. STV with e = 0 writes lane k of register 8 + k back.
TEST_F(VectorLoadStore, TransposingPairMovesAMatrix) {
    for (uint32_t j = 0; j < 8; j++) {
        rsp.sr[2] = 0x800 + 16 * j;
        rsp_lwc2_table[LTV](8, 2 * j, 0, 2);
    }
    for (uint32_t k = 0; k < 8; k++) {
        for (uint32_t j = 0; j < 8; j++) {
            uint32_t a = 0x800 + 16 * j + 2 * k;
            EXPECT_EQ(memory_pattern(a) << 8 | memory_pattern(a + 1),
                      rsp.vr[8 + k].lane[(k - j) & 7])
                << "register " << 8 + k << " block " << j;
        }
    }
    rsp.sr[2] = 0xC00;
    rsp_swc2_table[STV](8, 0, 0, 2);
    rsp.sr[2] = 0xC10;
    rsp_swc2_table[STV](8, 4, 0, 2);
    for (uint32_t k = 0; k < 8; k++) {
        EXPECT_EQ(memory_pattern(0x800 + 2 * k), dmem_byte(0xC00 + 2 * k)) << k;
        EXPECT_EQ(memory_pattern(0x801 + 2 * k), dmem_byte(0xC01 + 2 * k)) << k;
        // e = 4: halfword k from lane k of register 8 + ((k + 2) & 7).
        uint16_t lane = rsp.vr[8 + ((k + 2) & 7)].lane[k];
        EXPECT_EQ(lane >> 8, dmem_byte(0xC10 + 2 * k)) << k;
        EXPECT_EQ(lane & 0xFF, dmem_byte(0xC11 + 2 * k)) << k;
    }
}

}  // namespace
}  // namespace vector_test
