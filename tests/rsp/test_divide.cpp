// The divide unit: its table, single and double precision, and the state it keeps.
#include "rsp/vector_fixture.h"

namespace vector_test {
namespace {

enum : uint32_t { VRCP = 48, VRCPL = 49, VRCPH = 50, VRSQ = 52, VRSQL = 53, VRSQH = 54 };

// Runs a divide operation on lane 5 of vr[2] (e = 5) into lane 6 of vr[3] (de, the vs field).
uint16_t divide_op(uint32_t funct, uint16_t input) {
    rsp.vr[2].lane[5] = input;
    run_vector_op(vector_insn(funct, 3, 6, 2, 5));
    return rsp.vr[3].lane[6];
}

// Every entry against the table the oracle derives from the rules; the known entries pin the
// oracle's rules themselves.
TEST(DivideTable, EntriesFollowTheirRules) {
    const uint16_t* derived = vector_oracle::reciprocal_table();
    for (uint32_t i = 0; i < 1024; i++) EXPECT_EQ(derived[i], rsp_reciprocal_rom[i]) << i;
    const struct {
        uint32_t index;
        uint16_t entry;
    } entries[] = {
        {0, 0xFFFF},    {1, 0xFF00},    {2, 0xFE01},    {511, 0x0040},  // reciprocals
        {512, 0x6A09},  {513, 0xFFFF},  {514, 0x6955},  {515, 0xFF00},  // inverse square roots
        {1020, 0x0080}, {1021, 0x6ABF}, {1022, 0x0040}, {1023, 0x6A64},
    };
    for (const auto& e : entries) {
        EXPECT_EQ(e.entry, rsp_reciprocal_rom[e.index]) << e.index;
        EXPECT_EQ(e.entry, derived[e.index]) << e.index;
    }
}

struct divide_case {
    uint16_t input;
    uint32_t result;
};

TEST_F(VectorUnit, SinglePrecisionReciprocals) {
    constexpr divide_case CASES[] = {
        {0x0000, 0x7FFFFFFF}, {0x8000, 0xFFFF0000}, {0x0001, 0x7FFFC000}, {0x0002, 0x3FFFE000},
        {0x0003, 0x2AAAA000}, {0x0005, 0x19999000}, {0x0100, 0x007FFFC0}, {0x4000, 0x0001FFFF},
        {0x7FFF, 0x00010040}, {0xFFFF, 0x80003FFF}, {0xFFFE, 0xC0001FFF}, {0x8001, 0xFFFEFFBF},
    };
    for (const divide_case& c : CASES) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.result & 0xFFFF, divide_op(VRCP, c.input));
        EXPECT_EQ(c.result, static_cast<uint32_t>(rsp_divide_out));
        EXPECT_EQ(0, rsp_divide_high);
        EXPECT_EQ(c.result >> 16, divide_op(VRCPH, 0));  // the high half of the result
    }
}

TEST_F(VectorUnit, SinglePrecisionInverseSquareRoots) {
    constexpr divide_case CASES[] = {
        {0x0001, 0x7FFFC000}, {0x0002, 0x5A824000}, {0x0003, 0x49E68000},
        {0x0004, 0x3FFFE000}, {0x0000, 0x7FFFFFFF}, {0x8000, 0xFFFF0000},
    };
    for (const divide_case& c : CASES) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.result & 0xFFFF, divide_op(VRSQ, c.input));
        EXPECT_EQ(c.result, static_cast<uint32_t>(rsp_divide_out));
    }
}

// VRCPH takes the high half, VRCPL the low half and computes, a second VRCPH hands out the
// result's high half.
TEST_F(VectorUnit, DoublePrecisionTakesTheInputInHalves) {
    const struct {
        uint32_t high_op, low_op;
        uint32_t input, result;
    } cases[] = {
        {VRCPH, VRCPL, 0x00010000, 0x00007FFF}, {VRCPH, VRCPL, 0x7FFFFFFF, 0x00000001},
        {VRCPH, VRCPL, 0xFFFF8000, 0xFFFF0000},  // -32768 in 32 bits
        {VRCPH, VRCPL, 0xFFFF0000, 0xFFFF7FDF},  // -65536: the ones' complement path
        {VRSQH, VRSQL, 0x00010000, 0x007FFFC0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.input);
        divide_op(c.high_op, static_cast<uint16_t>(c.input >> 16));
        EXPECT_EQ(-1, rsp_divide_high);
        EXPECT_EQ(c.input & 0xFFFF0000, static_cast<uint32_t>(rsp_divide_in));
        EXPECT_EQ(c.result & 0xFFFF, divide_op(c.low_op, static_cast<uint16_t>(c.input)));
        EXPECT_EQ(c.input, static_cast<uint32_t>(rsp_divide_in));
        EXPECT_EQ(c.result >> 16, divide_op(c.high_op, 0));
    }
    // Without a preceding high half the low operation sign-extends its lane.
    rsp_divide_high = 0;
    rsp_divide_in = 0x12340000;
    EXPECT_EQ(0x3FFF, divide_op(VRCPL, 0xFFFF));
    EXPECT_EQ(0x80003FFFu, static_cast<uint32_t>(rsp_divide_out));
}

// Only lane de of vd changes; acc_low takes the whole selected vt; the source is vr[vt]'s own
// lane e & 7 even where the selection (here e = 13: every lane takes lane 5) would differ.
TEST_F(VectorUnit, DivideWritesOneLaneAndTheSelectedVt) {
    for (int i = 0; i < 8; i++) {
        rsp.vr[2].lane[i] = static_cast<uint16_t>(0x100 + i);
        rsp.vr[3].lane[i] = static_cast<uint16_t>(0xAA00 + i);
    }
    rsp.vr[2].lane[5] = 2;
    run_vector_op(vector_insn(VRCP, 3, 1, 2, 13));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(i == 1 ? 0xE000 : 0xAA00 + i, rsp.vr[3].lane[i]) << i;
        EXPECT_EQ(2, rsp.acc_low[i]);
    }
    run_vector_op(vector_insn(VRCP, 3, 7, 2, 2));  // e = 2: source lane 2, acc_low 0 0 2 2 ...
    EXPECT_EQ(0x007F01C0u, static_cast<uint32_t>(rsp_divide_out));  // the reciprocal of 0x102
    EXPECT_EQ(0x01C0, rsp.vr[3].lane[7]);
    const uint16_t selected[8] = {0x100, 0x100, 0x102, 0x102, 0x104, 0x104, 0x106, 0x106};
    for (int i = 0; i < 8; i++) EXPECT_EQ(selected[i], rsp.acc_low[i]) << i;
}

// The divide state is not part of a state image: a high half set before a load still counts.
TEST_F(VectorUnit, DivideStateSurvivesAStateLoad) {
    static uint8_t image[RSP_STATE_IMAGE_SIZE];
    rsp_state_save(image);
    divide_op(VRCPH, 0x0001);
    rsp_state_load(image);
    EXPECT_EQ(0x7FFF, divide_op(VRCPL, 0x0000));  // the input 0x00010000
}

}  // namespace
}  // namespace vector_test
