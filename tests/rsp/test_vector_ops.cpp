// Vector operations at their edge values: products, clamps, carries, compares and clips.
#include "rsp/vector_fixture.h"

namespace vector_test {
namespace {

// Funct values handed to vector_insn, one per op. None of them appears in the last test's reserved
// list (18, 22, 23, 24, 28, 30, 46, 56 and 63).
enum : uint32_t {
    VMULF = 0,
    VMULU = 1,
    VRNDP = 2,
    VMULQ = 3,
    VMUDL = 4,
    VMUDM = 5,
    VMUDN = 6,
    VMUDH = 7,
    VMACF = 8,
    VMACU = 9,
    VRNDN = 10,
    VMACQ = 11,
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
// All ones lets a row ask for the starting flags back. No real flag combination can equal it,
// because the five flag bits together only reach 31.
constexpr uint32_t KEEP = 0xFFFFFFFF;  // flags expected unchanged

// One row of OP_CASES. s fills every lane of v1, t every lane of v2, and acc and flags seed every
// lane's accumulator and flag bits. lane, acc_after and flags_after are what each of the eight
// lanes must hold after the op writes v3.
struct op_case {
    const char* name;
    uint32_t funct;
    uint16_t s, t;
    uint64_t acc;  // 48 bits, high:mid:low
    uint32_t flags;
    uint16_t lane;
    // Packed the same way as acc, so it can be compared directly with acc_lane.
    uint64_t acc_after;
    // Either a CARRY to VCE combination or KEEP.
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
    {"VMRG with le", VMRG, 0x1111, 0x2222, 0, CARRY | NE | LE | GE | VCE, 0x1111, 0x1111,
     LE | GE | VCE},
    {"VMRG without le", VMRG, 0x1111, 0x2222, 0, CARRY, 0x2222, 0x2222, 0},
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

// Joins lane i's three 16-bit accumulator pieces back into the table's 48-bit form. The casts to
// 64 bits come before the shifts, so the high piece moved up by 32 is not lost.
uint64_t acc_lane(int i) {
    return static_cast<uint64_t>(rsp.acc_high[i]) << 32 |
           static_cast<uint64_t>(rsp.acc_mid[i]) << 16 | rsp.acc_low[i];
}
// Builds lane i's CARRY to VCE bit set by multiplying each flag by its bit. This gives the right
// value only while every flag entry is 0 or 1, which is how the tests seed them.
uint32_t flags_lane(int i) {
    return rsp.vco_carry[i] * CARRY | rsp.vco_ne[i] * NE | rsp.vcc_compare[i] * LE |
           rsp.vcc_clip[i] * GE | rsp.vce[i] * VCE;
}

// Runs each row in turn inside this one test. The fixture is reset, every lane is seeded from the
// row, and funct runs with v3 as destination and v1 and v2 as sources. Then all eight lanes are
// checked for result, accumulator and flags.
TEST_F(VectorUnit, OperationsAtTheirEdgeValues) {
    for (const op_case& c : OP_CASES) {
        // All rows share one test, so the row's name in the trace is what tells one failure from
        // another.
        SCOPED_TRACE(c.name);
        // Resets the fixture for every row, so results, accumulator and flags left by the previous
        // row's op cannot leak into this one.
        SetUp();
        set_lanes(rsp.vr[1].lane, c.s);
        set_lanes(rsp.vr[2].lane, c.t);
        // Each cast keeps 16 bits per piece; for example, acc 0x123456789ABC seeds high 0x1234,
        // mid 0x5678 and low 0x9ABC.
        set_lanes(rsp.acc_high, static_cast<uint16_t>(c.acc >> 32));
        set_lanes(rsp.acc_mid, static_cast<uint16_t>(c.acc >> 16));
        set_lanes(rsp.acc_low, static_cast<uint16_t>(c.acc));
        // Each flag bit of the row becomes 0 or 1 in every lane, the form flags_lane reads back.
        set_lanes(rsp.vco_carry, c.flags & CARRY ? 1 : 0);
        set_lanes(rsp.vco_ne, c.flags & NE ? 1 : 0);
        set_lanes(rsp.vcc_compare, c.flags & LE ? 1 : 0);
        set_lanes(rsp.vcc_clip, c.flags & GE ? 1 : 0);
        set_lanes(rsp.vce, c.flags & VCE ? 1 : 0);
        run_vector_op(vector_insn(c.funct, 3, 1, 2));
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(c.lane, rsp.vr[3].lane[i]) << "lane " << i;
            EXPECT_EQ(c.acc_after, acc_lane(i)) << std::hex << "acc " << acc_lane(i);
            // KEEP rows compare against the seeded flags, so an op that must leave flags alone
            // fails if it changes any of them.
            EXPECT_EQ(c.flags_after == KEEP ? c.flags : c.flags_after, flags_lane(i));
        }
    }
}

// Each lane on its own: VMULF's saturation in one lane leaves the others alone.
TEST_F(VectorUnit, LanesAreIndependent) {
    // Worked lane 5: 32767 x 32767 = 0x3FFF0001, doubled to 0x7FFE0002, plus 0x8000 gives
    // 0x7FFE8002, whose middle piece is 0x7FFE. Lanes 3, 4 and 7 round down to 0 the same way, and
    // only lane 0 saturates.
    const uint16_t s[8] = {0x8000, 0x8000, 0x4000, 0x0001, 0xFFFF, 0x7FFF, 0x0000, 0x1234};
    const uint16_t t[8] = {0x8000, 0x7FFF, 0x4000, 0x0001, 0xFFFF, 0x7FFF, 0x5555, 0x0002};
    const uint16_t want[8] = {0x7FFF, 0x8001, 0x2000, 0x0000, 0x0000, 0x7FFE, 0x0000, 0x0000};
    // 16 bytes are the eight 16-bit lanes.
    std::memcpy(rsp.vr[1].lane, s, 16);
    std::memcpy(rsp.vr[2].lane, t, 16);
    run_vector_op(vector_insn(VMULF, 3, 1, 2));
    for (int i = 0; i < 8; i++) EXPECT_EQ(want[i], rsp.vr[3].lane[i]) << i;
}

TEST_F(VectorUnit, MovesAndAccumulatorReads) {
    for (int i = 0; i < 8; i++) {
        // Distinct values per piece and per lane show which accumulator piece VSAR returns and
        // that each lane keeps its own value.
        rsp.acc_high[i] = static_cast<uint16_t>(0x1000 + i);
        rsp.acc_mid[i] = static_cast<uint16_t>(0x2000 + i);
        rsp.acc_low[i] = static_cast<uint16_t>(0x3000 + i);
        rsp.vr[2].lane[i] = static_cast<uint16_t>(0x7700 + i);
        rsp.vr[3].lane[i] = static_cast<uint16_t>(0xDD00 + i);
    }
    // v4 keeps a copy of v3's original lanes, so the VNOP at the end can be checked against known
    // contents after VMOV has changed v3.
    rsp.vr[4] = rsp.vr[3];
    // Element 9 reads back acc_mid, element 8 reads acc_high, and element 0 gives zero, as the
    // checks below expect.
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
    // Only lane 6 of v3 changes, while every lane of acc_low takes the moved value 0x7705 instead
    // of its own lane.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(i == 6 ? 0x7705 : 0xDD00 + i, rsp.vr[3].lane[i]) << i;
        EXPECT_EQ(0x7705, rsp.acc_low[i]);
    }
    // VNOP names v4 as destination, and v4 must still hold the copy of v3's original lanes.
    run_vector_op(vector_insn(VNOP, 4, 1, 2));
    for (int i = 0; i < 8; i++) EXPECT_EQ(0xDD00 + i, rsp.vr[4].lane[i]);
}

// VRNDP, VMULQ, VRNDN and VMACQ, every lane alike. `vs` is the instruction's field; the register
// it names holds s, which only VMULQ reads (the other rows fill it with values that would show).
// vt is v20 full of t, vd is v21.
struct quantise_case {
    const char* name;
    // vs is both the instruction field and the index of the register that receives s; e is the
    // element field.
    uint32_t funct, vs, e;
    uint16_t s, t;
    // Both use the 48-bit high:mid:low packing that acc_lane produces.
    uint64_t acc, acc_after;
    uint16_t lane;
};

// Worked VMULQ row: -1 x 0x7FFF = -32767, and adding 31 gives -32736 = 0xFFFF8020 as acc >> 16;
// halving gives -16368 = 0xC010, which the mask keeps. Worked VMACQ row: acc 0x000100000000 has x
// = 0x10000 and an even level 0x800, so x drops by 32 to 0xFFE0 and the lane is 0xFFE0 >> 1 =
// 0x7FF0.
constexpr quantise_case QUANTISE_CASES[] = {
    // VMULQ: s x t, plus 31 when negative, replaces acc >> 16; vd = clamp16(p >> 1) & 0xFFF0.
    {"VMULQ 0x7FFF x 0x7FFF saturates", VMULQ, 1, 0, 0x7FFF, 0x7FFF, 0x123456789ABC, 0x3FFF00010000,
     0x7FF0},
    {"VMULQ -1 x 0x7FFF adds 31", VMULQ, 1, 0, 0xFFFF, 0x7FFF, 0, 0xFFFF80200000, 0xC010},
    {"VMULQ 1 x -2: 29 masked to 0", VMULQ, 1, 0, 0x0001, 0xFFFE, 0, 0x0000001D0000, 0x0000},
    {"VMULQ 0x8000 x 0x7FFF saturates", VMULQ, 1, 0, 0x8000, 0x7FFF, 0, 0xC000801F0000, 0x8000},
    {"VMULQ 0x8000 x 0x8000", VMULQ, 1, 0, 0x8000, 0x8000, 0, 0x400000000000, 0x7FF0},
    {"VMULQ 0 x -2: no 31 for a zero product", VMULQ, 1, 0, 0x0000, 0xFFFE, 0xFFFFFFFFFFFF, 0,
     0x0000},
    {"VMULQ 16 x -2: -1 halves to -1", VMULQ, 1, 0, 0x0010, 0xFFFE, 0, 0xFFFFFFFF0000, 0xFFF0},
    // VMACQ: an even level x >> 5 moves towards zero, level 0 stays; vs, vt and e are ignored.
    {"VMACQ x = 64: level 2 to 1", VMACQ, 1, 0, 0x7FFF, 0x8000, 0x000000400011, 0x000000200011,
     0x0010},
    {"VMACQ x = -64: level -2 to -1", VMACQ, 4, 5, 0x1234, 0xFFFF, 0xFFFFFFC00000, 0xFFFFFFE00000,
     0xFFF0},
    {"VMACQ x = 31: level 0 stays", VMACQ, 31, 13, 0x7FFF, 0x7FFF, 0x0000001F00FF, 0x0000001F00FF,
     0x0000},
    {"VMACQ x = 96: odd level 3 stays", VMACQ, 2, 8, 0x8000, 0x0100, 0x000000600000, 0x000000600000,
     0x0030},
    {"VMACQ x = 0x70010040 saturates", VMACQ, 7, 3, 0x0001, 0x0002, 0x7001004000FF, 0x7001002000FF,
     0x7FF0},
    {"VMACQ x = -2^31 saturates", VMACQ, 30, 15, 0xFFFF, 0x8000, 0x800000000088, 0x800000200088,
     0x8000},
    {"VMACQ x = 0x10000 borrows from the high piece", VMACQ, 0, 0, 0x4000, 0x4000, 0x000100000000,
     0x0000FFE00000, 0x7FF0},
    // VRNDN adds where acc < 0: at bit 0 for an even vs field, at bit 16 for an odd one.
    {"VRNDN vs 0 adds at bit 0", VRNDN, 0, 0, 0x5555, 0x7FFF, 0xFFFF80017FFE, 0xFFFF8001FFFD,
     0x8001},
    {"VRNDN vs 31 adds at bit 16", VRNDN, 31, 0, 0x5555, 0x7FFF, 0xFFFF80017FFE, 0x000000007FFE,
     0x0000},
    {"VRNDN vs 1 adds at bit 16", VRNDN, 1, 0, 0x0000, 0x8002, 0xC00080003FFF, 0xC00000023FFF,
     0x8000},
    {"VRNDN vs 2 borrows out of acc_low", VRNDN, 2, 0, 0x0000, 0x8002, 0xC00080003FFF,
     0xC0007FFFC001, 0x8000},
    {"VRNDN vs 0 leaves a positive acc", VRNDN, 0, 0, 0xFFFF, 0x8000, 0x3FFF00013FFF,
     0x3FFF00013FFF, 0x7FFF},
    {"VRNDN vs 1 leaves a positive acc", VRNDN, 1, 0, 0xFFFF, 0x8000, 0x3FFF00013FFF,
     0x3FFF00013FFF, 0x7FFF},
    {"VRNDN vs 1 clamps from all of acc >> 16", VRNDN, 1, 0, 0x7FFF, 0x0003, 0xFFFF00000000,
     0xFFFF00030000, 0x8000},
    {"VRNDN vs 30 clamps from all of acc >> 16", VRNDN, 30, 0, 0x7FFF, 0xFFFC, 0xFFFF00000000,
     0xFFFEFFFFFFFC, 0x8000},
    // VRNDP adds where acc >= 0.
    {"VRNDP vs 0 borrows out of acc_low", VRNDP, 0, 0, 0x7FFF, 0x8000, 0x3FFF00013FFF,
     0x3FFF0000BFFF, 0x7FFF},
    {"VRNDP vs 1 adds at bit 16", VRNDP, 1, 0, 0x7FFF, 0x0001, 0x000000010000, 0x000000020000,
     0x0002},
    {"VRNDP vs 3 adds to acc = 0", VRNDP, 3, 0, 0x7FFF, 0x8000, 0, 0xFFFF80000000, 0x8000},
    {"VRNDP vs 30 adds to acc = 0", VRNDP, 30, 0, 0x7FFF, 0x8000, 0, 0xFFFFFFFF8000, 0xFFFF},
    {"VRNDP vs 31 wraps at 48 bits", VRNDP, 31, 0, 0x0000, 0x7FFF, 0x7FFFFFFE0000, 0x80007FFD0000,
     0x8000},
    {"VRNDP vs 2 carries into the high piece", VRNDP, 2, 0, 0xFFFF, 0x0001, 0x0000FFFFFFFF,
     0x000100000000, 0x7FFF},
    {"VRNDP vs 0 wraps at 48 bits", VRNDP, 0, 0, 0x0000, 0x0001, 0x7FFFFFFFFFFF, 0x800000000000,
     0x8000},
    {"VRNDP vs 1 leaves a negative acc", VRNDP, 1, 0, 0x7FFF, 0x0003, 0xFFFF00000000,
     0xFFFF00000000, 0x8000},
    {"VRNDP vs 0 leaves a negative acc", VRNDP, 0, 0, 0x7FFF, 0xFFFC, 0xFFFF00000000,
     0xFFFF00000000, 0x8000},
};

// Each row runs alone after a reset, with t in v20, s in the register its vs field names, and v21
// as destination. Besides the lanes and accumulator, it checks that the three control registers
// come back unchanged.
TEST_F(VectorUnit, InverseQuantisationOperations) {
    for (const quantise_case& c : QUANTISE_CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        // No row's vs is 20 or 21, so s never overwrites t or the destination.
        set_lanes(rsp.vr[c.vs].lane, c.s);
        set_lanes(rsp.vr[20].lane, c.t);
        set_lanes(rsp.acc_high, static_cast<uint16_t>(c.acc >> 32));
        set_lanes(rsp.acc_mid, static_cast<uint16_t>(c.acc >> 16));
        set_lanes(rsp.acc_low, static_cast<uint16_t>(c.acc));
        // Distinct patterns in control registers 0, 1 and 2 (VCO, VCC and VCE, as the reads at the
        // end show) make any flag change by these ops visible.
        rsp_ctc2(0xA55A, 0);
        rsp_ctc2(0x3CC3, 1);
        rsp_ctc2(0x69, 2);
        // The row's e goes into the element field. It is 0 in every VMULQ, VRNDN and VRNDP row and
        // varies only in the VMACQ rows, which must ignore it.
        run_vector_op(vector_insn(c.funct, 21, c.vs, 20, c.e));
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(c.lane, rsp.vr[21].lane[i]) << "lane " << i;
            EXPECT_EQ(c.acc_after, acc_lane(i)) << std::hex << "acc " << acc_lane(i);
        }
        EXPECT_EQ(0xA55Au, rsp_cfc2_vco());
        EXPECT_EQ(0x3CC3u, rsp_cfc2_vcc());
        EXPECT_EQ(0x69u, rsp_cfc2_vce());
    }
}

// VMULQ v21, v1, v20[e5]: lanes 0-3 take lane 1 of v20, lanes 4-7 lane 5; vs is not selected.
TEST_F(VectorUnit, VmulqTakesTheSelectedElementsOfVt) {
    // Lanes 0 to 3 pair s with t[1] = 0x7FFF and lanes 4 to 7 with t[5] = 0xFFFE (-2), so no other
    // t value should reach any lane.
    const uint16_t s[8] = {0x7FFF, 0xFFFF, 0x8000, 0x0000, 0x0001, 0x8000, 0x0010, 0x0000};
    const uint16_t t[8] = {0x1111, 0x7FFF, 0x2222, 0x3333, 0x4444, 0xFFFE, 0x5555, 0x6666};
    const uint16_t want[8] = {0x7FF0, 0xC010, 0x8000, 0x0000, 0x0000, 0x7FF0, 0xFFF0, 0x0000};
    // Lane 5: 0x8000 x -2 = 65536 is positive, so no 31 is added and acc >> 16 is 0x10000. Halved
    // to 0x8000, it clamps to 0x7FFF, and the mask leaves 0x7FF0.
    const uint64_t want_acc[8] = {0x3FFF00010000, 0xFFFF80200000, 0xC000801F0000, 0,
                                  0x0000001D0000, 0x000100000000, 0xFFFFFFFF0000, 0};
    std::memcpy(rsp.vr[1].lane, s, 16);
    std::memcpy(rsp.vr[20].lane, t, 16);
    run_vector_op(vector_insn(VMULQ, 21, 1, 20, 5));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(want[i], rsp.vr[21].lane[i]) << i;
        EXPECT_EQ(want_acc[i], acc_lane(i)) << i;
    }
}

// VMRG picks s where le is set and leaves the lane in acc_low; it clears VCO and keeps VCC (its ge
// half selects nothing) and VCE.
TEST_F(VectorUnit, VmrgClearsVcoAndKeepsVccAndVce) {
    // s and t differ in every lane, so each result lane shows which source it came from.
    static constexpr uint16_t s[8] = {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD,
                                      0xEEEE, 0xFFFF, 0xEFEF, 0xEFEF};
    static constexpr uint16_t t[8] = {0x1111, 0x2222, 0x3333, 0x4444,
                                      0x5555, 0x6666, 0x7777, 0x8888};
    static constexpr uint16_t mixed[8] = {0xAAAA, 0xBBBB, 0x3333, 0x4444,
                                          0xEEEE, 0xFFFF, 0x7777, 0x8888};
    // The second row's element 11 broadcasts lane 3 of vt, 0x4444, to every lane.
    static constexpr uint16_t t_lane_3[8] = {0x4444, 0x4444, 0x4444, 0x4444,
                                             0x4444, 0x4444, 0x4444, 0x4444};
    struct merge_case {
        const char* name;
        uint32_t e, vco, vcc, vce;
        const uint16_t* lane;
    };
    // VCC's low byte holds le and its high byte ge. In the first row, 0x0F33 sets le in lanes 0,
    // 1, 4 and 5 (0x33) and ge in lanes 0 to 3 (0x0F), and mixed takes s only in the le lanes.
    static constexpr merge_case cases[] = {
        {"le in lanes 0, 1, 4, 5, ge in 0-3", 0, 0xFFFF, 0x0F33, 0xA9, mixed},
        {"no le: lane 3 of vt everywhere", 11, 0x00FF, 0, 0, t_lane_3},
        {"le everywhere", 6, 0xFF00, 0xFFFF, 0xFF, s},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::memcpy(rsp.vr[1].lane, s, 16);
        std::memcpy(rsp.vr[2].lane, t, 16);
        // acc_low is left as SetUp set it. The check below expects it to end equal to the result
        // lane, while high and mid stay 0x1234 and 0x5678.
        set_lanes(rsp.acc_high, 0x1234);
        set_lanes(rsp.acc_mid, 0x5678);
        rsp_ctc2(c.vco, 0);
        rsp_ctc2(c.vcc, 1);
        rsp_ctc2(c.vce, 2);
        run_vector_op(vector_insn(VMRG, 3, 1, 2, c.e));
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(c.lane[i], rsp.vr[3].lane[i]) << "lane " << i;
            EXPECT_EQ(0x123456780000u | c.lane[i], acc_lane(i)) << "lane " << i;
        }
        // VCO must read 0 after every row, whichever of 0xFFFF, 0x00FF or 0xFF00 was written
        // before.
        EXPECT_EQ(0u, rsp_cfc2_vco());
        EXPECT_EQ(c.vcc, rsp_cfc2_vcc());
        EXPECT_EQ(c.vce, rsp_cfc2_vce());
    }
}

// The reserved functs write 0 to vd and change no flag or accumulator lane.
TEST_F(VectorUnit, ReservedSlotsZeroTheDestination) {
    // None of these functs appears in the enum at the top.
    for (uint32_t funct : {18u, 22u, 23u, 24u, 28u, 30u, 46u, 56u, 63u}) {
        SCOPED_TRACE(funct);
        for (int i = 0; i < 8; i++) {
            // 0xBEEF and flags of 1 make both the zero write to vd and any flag or accumulator
            // change visible.
            rsp.vr[3].lane[i] = 0xBEEF;
            rsp.acc_low[i] = rsp.vco_carry[i] = rsp.vcc_compare[i] = rsp.vce[i] = 1;
        }
        // Snapshot of the whole state taken before the op, so the bytes after acc_high can be
        // compared against it afterwards.
        rsp_state before = rsp;
        run_vector_op(vector_insn(funct, 3, 1, 2));
        for (int i = 0; i < 8; i++) EXPECT_EQ(0, rsp.vr[3].lane[i]);
        EXPECT_EQ(0, std::memcmp(before.acc_high, rsp.acc_high, 16 * 8));
    }
}

}  // namespace
}  // namespace vector_test
