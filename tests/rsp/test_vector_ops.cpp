// Vector operations at their edge values: products, clamps, carries, compares and clips.
#include "rsp/vector_fixture.h"

namespace vector_test {
namespace {

enum : uint32_t {
    VMULF = 0,
    VMULU = 1,
    VMUDL = 4,
    VMUDM = 5,
    VMUDN = 6,
    VMUDH = 7,
    VMACF = 8,
    VMACU = 9,
    VMADL = 12,
    VMADM = 13,
    VMADN = 14,
    VMADH = 15,
    VADD = 16,
    VSUB = 17,
    VABS = 19,
    VADDC = 20,
    VSUBC = 21,
    VSAR = 29,
    VLT = 32,
    VEQ = 33,
    VNE = 34,
    VGE = 35,
    VCL = 36,
    VCH = 37,
    VCR = 38,
    VMRG = 39,
    VNAND = 41,
    VNXOR = 45,
    VMOV = 51,
    VNOP = 55,
};

// Flag bits of a case: carry, ne, le (compare), ge (clip), vce.
enum : uint32_t { CARRY = 1, NE = 2, LE = 4, GE = 8, VCE = 16 };
constexpr uint32_t KEEP = 0xFFFFFFFF;  // flags expected unchanged

struct op_case {
    const char* name;
    uint32_t funct;
    uint16_t s, t;
    uint64_t acc;  // 48 bits, high:mid:low
    uint32_t flags;
    uint16_t lane;
    uint64_t acc_after;
    uint32_t flags_after;
};

// Every lane gets the same s, t, accumulator and flags.
constexpr op_case OP_CASES[] = {
    // Multiplies; only -32768 x -32768 saturates VMULF.
    {"VMULF -32768 x -32768", VMULF, 0x8000, 0x8000, 0, 0, 0x7FFF, 0x000080008000, KEEP},
    {"VMULF 0x4000 x 0x4000", VMULF, 0x4000, 0x4000, 0, 0, 0x2000, 0x000020008000, KEEP},
    {"VMULF -32768 x 32767", VMULF, 0x8000, 0x7FFF, 0, 0, 0x8001, 0xFFFF80018000, KEEP},
    {"VMULU -32768 x -32768", VMULU, 0x8000, 0x8000, 0, 0, 0xFFFF, 0x000080008000, KEEP},
    {"VMULU -32768 x 1 is negative", VMULU, 0x8000, 0x0001, 0, 0, 0x0000, 0xFFFFFFFF8000, KEEP},
    {"VMULU 0x4000 x 0x4000 fits", VMULU, 0x4000, 0x4000, 0, 0, 0x2000, 0x000020008000, KEEP},
    {"VMUDL 0xFFFF x 0xFFFF", VMUDL, 0xFFFF, 0xFFFF, 0x123456789ABC, 0, 0xFFFE, 0x00000000FFFE,
     KEEP},
    {"VMUDM -1 x 65535", VMUDM, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFFFFFF0001, KEEP},
    {"VMUDN 65535 x -1", VMUDN, 0xFFFF, 0xFFFF, 0, 0, 0x0001, 0xFFFFFFFF0001, KEEP},
    {"VMUDH 0x4000 x 4 clamps", VMUDH, 0x4000, 0x0004, 0, 0, 0x7FFF, 0x000100000000, KEEP},
    {"VMUDH -32768 x 32767", VMUDH, 0x8000, 0x7FFF, 0, 0, 0x8000, 0xC00080000000, KEEP},
    {"VMACF adds without rounding", VMACF, 0x4000, 0x4000, 0x000000010000, LE, 0x2001,
     0x000020010000, KEEP},
    {"VMACF clamps high", VMACF, 0x8000, 0x8000, 0x7FFF00000000, 0, 0x7FFF, 0x7FFF80000000, KEEP},
    {"VMACU clamps to 0xFFFF", VMACU, 0x7FFF, 0x7FFF, 0x00007FFF0000, 0, 0xFFFF, 0x0000FFFD0002,
     KEEP},
    {"VMACU clamps negative to 0", VMACU, 0x8000, 0x0001, 0, 0, 0x0000, 0xFFFFFFFF0000, KEEP},
    {"VMADL keeps low when it fits", VMADL, 0xFFFF, 0xFFFF, 0x000000000001, 0, 0xFFFF,
     0x00000000FFFF, KEEP},
    {"VMADL clamps above", VMADL, 0x0000, 0x0000, 0x000100000005, 0, 0xFFFF, 0x000100000005, KEEP},
    {"VMADM -1 x 65535 added", VMADM, 0xFFFF, 0xFFFF, 0x000000010000, 0, 0x0000, 0x000000000001,
     KEEP},
    {"VMADN acc >> 16 = 0x10000 gives 0xFFFF", VMADN, 0, 0, 0x000100000000, 0, 0xFFFF,
     0x000100000000, KEEP},
    {"VMADN acc >> 16 = -65536 gives 0", VMADN, 0, 0, 0xFFFF00000000, 0, 0x0000, 0xFFFF00000000,
     KEEP},
    {"VMADH wraps at 48 bits", VMADH, 0x8000, 0x8000, 0x7FFF00000000, 0, 0x8000, 0xBFFF00000000,
     KEEP},
    {"VMADH 0x4000 x 4 added", VMADH, 0x4000, 0x0004, 0x000000001234, 0, 0x7FFF, 0x000100001234,
     KEEP},
    // Add and subtract: acc_low takes the wrapped value, the other pieces stay.
    {"VADD 32767 + 1 + carry", VADD, 0x7FFF, 0x0001, 0xAAAABBBB0000, CARRY | NE | LE, 0x7FFF,
     0xAAAABBBB8001, LE},
    {"VADD -32768 + -1 + carry", VADD, 0x8000, 0xFFFF, 0, CARRY, 0x8000, 0x000000008000, 0},
    {"VADD -32768 + -1 without carry", VADD, 0x8000, 0xFFFF, 0, 0, 0x8000, 0x000000007FFF, 0},
    {"VSUB -32768 - 1 - carry", VSUB, 0x8000, 0x0001, 0, CARRY, 0x8000, 0x000000007FFE, 0},
    {"VSUB 32767 - -1 - carry", VSUB, 0x7FFF, 0xFFFF, 0, CARRY, 0x7FFF, 0x000000007FFF, 0},
    {"VSUB 32766 - -2 - carry", VSUB, 0x7FFE, 0xFFFE, 0, CARRY, 0x7FFF, 0x000000007FFF, 0},
    {"VSUB -32768 - 0 - carry", VSUB, 0x8000, 0x0000, 0, CARRY | NE, 0x8000, 0x000000007FFF, 0},
    {"VADDC 0xFFFF + 1 carries", VADDC, 0xFFFF, 0x0001, 0, NE, 0x0000, 0, CARRY},
    {"VADDC 1 + 1", VADDC, 0x0001, 0x0001, 0, CARRY, 0x0002, 2, 0},
    {"VSUBC 0 - 1 borrows", VSUBC, 0x0000, 0x0001, 0, 0, 0xFFFF, 0xFFFF, CARRY | NE},
    {"VSUBC equal", VSUBC, 0x1234, 0x1234, 0, CARRY | NE, 0x0000, 0, 0},
    {"VABS s = 0", VABS, 0x0000, 0x8000, 0, CARRY, 0x0000, 0, KEEP},
    {"VABS s = 5", VABS, 0x0005, 0x8000, 0, 0, 0x8000, 0x8000, KEEP},
    {"VABS s = -5 clamps -t", VABS, 0xFFFB, 0x8000, 0, 0, 0x7FFF, 0x7FFF, KEEP},
    // Compares: le picks s; ge, carry and ne end cleared, vce is kept.
    {"VLT less", VLT, 0xFFFF, 0x0001, 0, GE | VCE, 0xFFFF, 0xFFFF, LE | VCE},
    {"VLT equal with carry and ne", VLT, 0x0005, 0x0005, 0, CARRY | NE, 0x0005, 5, LE},
    {"VLT equal with carry only", VLT, 0x0005, 0x0005, 0, CARRY, 0x0005, 5, 0},
    {"VEQ equal", VEQ, 0x0005, 0x0005, 0, GE, 0x0005, 5, LE},
    {"VEQ equal with ne", VEQ, 0x0005, 0x0005, 0, NE, 0x0005, 5, 0},
    {"VNE equal with ne", VNE, 0x0007, 0x0007, 0, NE, 0x0007, 7, LE},
    {"VNE differs", VNE, 0x0007, 0x0003, 0, 0, 0x0007, 7, LE},
    {"VGE equal", VGE, 0x8000, 0x8000, 0, CARRY, 0x8000, 0x8000, LE},
    {"VGE equal with carry and ne", VGE, 0x0003, 0x0003, 0, CARRY | NE, 0x0003, 3, 0},
    {"VGE less picks t", VGE, 0x0002, 0x0003, 0, 0, 0x0003, 3, 0},
    {"VMRG with le", VMRG, 0x1111, 0x2222, 0, LE, 0x1111, 0x1111, LE},
    {"VMRG without le", VMRG, 0x1111, 0x2222, 0, CARRY, 0x2222, 0x2222, CARRY},
    {"VNAND", VNAND, 0xFF00, 0x0FF0, 0, 0, 0xF0FF, 0xF0FF, KEEP},
    {"VNXOR", VNXOR, 0xFF00, 0x0FF0, 0, 0, 0x0F0F, 0x0F0F, KEEP},
    // Clips.
    {"VCH signs differ, le", VCH, 0xFFFB, 0x0003, 0, 0, 0xFFFD, 0xFFFD, CARRY | NE | LE},
    {"VCH same signs, ge", VCH, 0x0005, 0x0003, 0, 0, 0x0003, 3, NE | GE},
    {"VCH s = t = -32768 sets ne", VCH, 0x8000, 0x8000, 0, 0, 0x8000, 0x8000, NE | LE | GE},
    {"VCH s = -32768, t = 0 leaves le clear", VCH, 0x8000, 0x0000, 0, 0, 0x8000, 0x8000,
     CARRY | NE},
    {"VCH s = ~t sets vce", VCH, 0xFFFC, 0x0003, 0, 0, 0xFFFD, 0xFFFD, CARRY | LE | VCE},
    {"VCH s = -t", VCH, 0xFFFD, 0x0003, 0, 0, 0xFFFD, 0xFFFD, CARRY | LE},
    {"VCL carry, ne keeps le", VCL, 0x0001, 0x0002, 0, CARRY | NE | LE | VCE, 0xFFFE, 0xFFFE, LE},
    {"VCL carry, ne keeps clear le", VCL, 0x0001, 0x0002, 0, CARRY | NE | GE, 0x0001, 1, GE},
    {"VCL carry, sum wraps to zero", VCL, 0x0003, 0xFFFD, 0, CARRY | LE, 0x0003, 3, 0},
    {"VCL carry, sum wraps to zero with vce", VCL, 0x0003, 0xFFFD, 0, CARRY | VCE, 0x0003, 3, LE},
    {"VCL carry, sum fits without vce", VCL, 0x0001, 0x0002, 0, CARRY | LE, 0x0001, 1, 0},
    {"VCL carry, sum fits with vce", VCL, 0x0001, 0x0002, 0, CARRY | VCE, 0xFFFE, 0xFFFE, LE},
    {"VCL -t of -32768 wraps", VCL, 0x0000, 0x8000, 0, CARRY | VCE, 0x8000, 0x8000, LE},
    {"VCL no carry, ge unsigned", VCL, 0xFFFF, 0x0001, 0, 0, 0x0001, 1, GE},
    {"VCL no carry, ne keeps ge", VCL, 0x0000, 0x0001, 0, NE | GE, 0x0001, 1, GE},
    {"VCR signs differ, le", VCR, 0xFFFB, 0x0003, 0, CARRY | NE | VCE, 0xFFFC, 0xFFFC, LE},
    {"VCR signs differ, no le", VCR, 0x000A, 0xFFFD, 0, 0, 0x000A, 10, GE},
    {"VCR same signs", VCR, 0x0005, 0x0003, 0, 0, 0x0003, 3, GE},
};

uint64_t acc_lane(int i) {
    return static_cast<uint64_t>(rsp.acc_high[i]) << 32 |
           static_cast<uint64_t>(rsp.acc_mid[i]) << 16 | rsp.acc_low[i];
}
uint32_t flags_lane(int i) {
    return rsp.vco_carry[i] * CARRY | rsp.vco_ne[i] * NE | rsp.vcc_compare[i] * LE |
           rsp.vcc_clip[i] * GE | rsp.vce[i] * VCE;
}

TEST_F(VectorUnit, OperationsAtTheirEdgeValues) {
    for (const op_case& c : OP_CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_lanes(rsp.vr[1].lane, c.s);
        set_lanes(rsp.vr[2].lane, c.t);
        set_lanes(rsp.acc_high, static_cast<uint16_t>(c.acc >> 32));
        set_lanes(rsp.acc_mid, static_cast<uint16_t>(c.acc >> 16));
        set_lanes(rsp.acc_low, static_cast<uint16_t>(c.acc));
        set_lanes(rsp.vco_carry, c.flags & CARRY ? 1 : 0);
        set_lanes(rsp.vco_ne, c.flags & NE ? 1 : 0);
        set_lanes(rsp.vcc_compare, c.flags & LE ? 1 : 0);
        set_lanes(rsp.vcc_clip, c.flags & GE ? 1 : 0);
        set_lanes(rsp.vce, c.flags & VCE ? 1 : 0);
        run_vector_op(vector_insn(c.funct, 3, 1, 2));
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(c.lane, rsp.vr[3].lane[i]) << "lane " << i;
            EXPECT_EQ(c.acc_after, acc_lane(i)) << std::hex << "acc " << acc_lane(i);
            EXPECT_EQ(c.flags_after == KEEP ? c.flags : c.flags_after, flags_lane(i));
        }
    }
}

// Each lane on its own: VMULF's saturation in one lane leaves the others alone.
TEST_F(VectorUnit, LanesAreIndependent) {
    const uint16_t s[8] = {0x8000, 0x8000, 0x4000, 0x0001, 0xFFFF, 0x7FFF, 0x0000, 0x1234};
    const uint16_t t[8] = {0x8000, 0x7FFF, 0x4000, 0x0001, 0xFFFF, 0x7FFF, 0x5555, 0x0002};
    const uint16_t want[8] = {0x7FFF, 0x8001, 0x2000, 0x0000, 0x0000, 0x7FFE, 0x0000, 0x0000};
    std::memcpy(rsp.vr[1].lane, s, 16);
    std::memcpy(rsp.vr[2].lane, t, 16);
    run_vector_op(vector_insn(VMULF, 3, 1, 2));
    for (int i = 0; i < 8; i++) EXPECT_EQ(want[i], rsp.vr[3].lane[i]) << i;
}

TEST_F(VectorUnit, MovesAndAccumulatorReads) {
    for (int i = 0; i < 8; i++) {
        rsp.acc_high[i] = static_cast<uint16_t>(0x1000 + i);
        rsp.acc_mid[i] = static_cast<uint16_t>(0x2000 + i);
        rsp.acc_low[i] = static_cast<uint16_t>(0x3000 + i);
        rsp.vr[2].lane[i] = static_cast<uint16_t>(0x7700 + i);
        rsp.vr[3].lane[i] = static_cast<uint16_t>(0xDD00 + i);
    }
    rsp.vr[4] = rsp.vr[3];
    run_vector_op(vector_insn(VSAR, 5, 1, 2, 9));
    run_vector_op(vector_insn(VSAR, 6, 1, 2, 8));
    run_vector_op(vector_insn(VSAR, 7, 1, 2, 0));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(0x2000 + i, rsp.vr[5].lane[i]);
        EXPECT_EQ(0x1000 + i, rsp.vr[6].lane[i]);
        EXPECT_EQ(0, rsp.vr[7].lane[i]);
        EXPECT_EQ(0x3000 + i, rsp.acc_low[i]) << "VSAR does not change the accumulator";
    }
    // VMOV with de = 6 (vs field 6) and e = 13: lane 6 of vd takes lane 5 of vr[2].
    run_vector_op(vector_insn(VMOV, 3, 6, 2, 13));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(i == 6 ? 0x7705 : 0xDD00 + i, rsp.vr[3].lane[i]) << i;
        EXPECT_EQ(0x7705, rsp.acc_low[i]);
    }
    run_vector_op(vector_insn(VNOP, 4, 1, 2));
    for (int i = 0; i < 8; i++) EXPECT_EQ(0xDD00 + i, rsp.vr[4].lane[i]);
}

// The zero stubs and reserved functs write 0 to vd and change no flag or accumulator lane.
TEST_F(VectorUnit, StubsAndReservedSlotsZeroTheDestination) {
    for (uint32_t funct : {2u, 3u, 10u, 11u, 18u, 22u, 28u, 30u, 46u, 56u, 63u}) {
        SCOPED_TRACE(funct);
        for (int i = 0; i < 8; i++) {
            rsp.vr[3].lane[i] = 0xBEEF;
            rsp.acc_low[i] = rsp.vco_carry[i] = rsp.vcc_compare[i] = rsp.vce[i] = 1;
        }
        rsp_state before = rsp;
        run_vector_op(vector_insn(funct, 3, 1, 2));
        for (int i = 0; i < 8; i++) EXPECT_EQ(0, rsp.vr[3].lane[i]);
        EXPECT_EQ(0, std::memcmp(before.acc_high, rsp.acc_high, 16 * 8));
    }
}

}  // namespace
}  // namespace vector_test
