// Randomised differential tests: the vector unit against the per-lane reference, bit for bit,
// over every operation and element selector and over the load and store members.
#include <random>

#include "rsp/vector_fixture.h"

namespace vector_test {
namespace {

// The record's members, without its tail padding.
constexpr size_t STATE_BYTES = offsetof(rsp_state, branch_target) + sizeof(uint32_t);

// Lanes drawn half from edge values, half at random.
uint16_t random_lane(std::mt19937& rng) {
    static constexpr uint16_t EDGES[] = {0x0000, 0x0001, 0xFFFF, 0x7FFF, 0x8000,
                                         0x8001, 0x7FFE, 0x4000, 0xC000, 0x00FF};
    uint32_t pick = rng();
    if (pick & 1) return EDGES[(pick >> 1) % (sizeof EDGES / sizeof EDGES[0])];
    return static_cast<uint16_t>(pick >> 8);
}

void randomise_state(std::mt19937& rng) {
    for (rsp_vector& v : rsp.vr) {
        for (uint16_t& lane : v.lane) lane = random_lane(rng);
        for (uint8_t& b : v.spill) b = static_cast<uint8_t>(rng());
    }
    for (uint32_t& r : rsp.sr) r = rng();
    rsp.sr[0] = 0;
    for (int i = 0; i < 8; i++) {
        rsp.acc_high[i] = random_lane(rng);
        rsp.acc_mid[i] = random_lane(rng);
        rsp.acc_low[i] = random_lane(rng);
        uint32_t flags = rng();
        rsp.vco_carry[i] = flags & 1;
        rsp.vco_ne[i] = flags >> 1 & 1;
        rsp.vcc_compare[i] = flags >> 2 & 1;
        rsp.vcc_clip[i] = flags >> 3 & 1;
        rsp.vce[i] = flags >> 4 & 1;
    }
    rsp_divide_in = static_cast<int32_t>(rng());
    rsp_divide_out = static_cast<int32_t>(rng());
    rsp_divide_high = (rng() & 1) ? -1 : 0;
}

TEST_F(VectorUnit, EveryOperationMatchesTheReferenceForEveryElement) {
    std::mt19937 rng(13);
    for (uint32_t funct = 0; funct < 64; funct++) {
        for (uint32_t e = 0; e < 16; e++) {
            for (int round = 0; round < 6; round++) {
                randomise_state(rng);
                uint32_t regs = rng();
                // Some rounds share registers between vd, vs and vt. The vs field is odd in odd
                // rounds: VRNDP and VRNDN take its bit 0 as their form.
                uint32_t vd = regs & 31, vs = (regs >> 5 & 30) | (round & 1), vt = regs >> 10 & 31;
                if (round == 1) vt = vs;
                if (round == 2) vd = vt;
                // The later rounds keep acc >> 16 within 16 bits, where the clamps let values
                // through, and the last starts lanes 0 and 1 from an accumulator of 0.
                for (int i = 0; i < 8 && round >= 3; i++) {
                    rsp.acc_high[i] = static_cast<uint16_t>(-(rsp.acc_mid[i] >> 15));
                    if (round == 5 && i < 2) rsp.acc_high[i] = rsp.acc_mid[i] = rsp.acc_low[i] = 0;
                }
                uint32_t insn = vector_insn(funct, vd, vs, vt, e);
                rsp.insn = insn;
                rsp_state expected = rsp;
                vector_oracle::divide_state divide{rsp_divide_in, rsp_divide_out, rsp_divide_high};
                uint16_t result[8];
                vector_oracle::run_op(expected, divide, result);
                std::memcpy(expected.vr[vd].lane, result, 16);

                run_vector_op(insn);
                SCOPED_TRACE(testing::Message()
                             << "funct " << funct << " e " << e << " round " << round);
                ASSERT_EQ(0, std::memcmp(&rsp, &expected, STATE_BYTES))
                    << "lanes " << std::hex << rsp.vr[vd].lane[0] << " want " << result[0];
                ASSERT_EQ(divide.in, rsp_divide_in);
                ASSERT_EQ(divide.out, rsp_divide_out);
                ASSERT_EQ(divide.high, rsp_divide_high);
            }
        }
    }
}

TEST_F(VectorUnit, EveryLoadAndStoreMatchesTheReference) {
    std::mt19937 rng(31);
    static uint32_t expected_dmem[1024];
    for (int round = 0; round < 4000; round++) {
        randomise_state(rng);
        for (uint32_t& w : dmem) w = rng();
        bool store = rng() & 1;
        uint32_t pick = rng();
        uint32_t rd = pick % 13;  // the members, or a reserved slot from 12 to 31
        if (rd == 12) rd += (pick >> 27) % 20;
        uint32_t vt = pick >> 4 & 31, e = pick >> 9 & 15, base = pick >> 13 & 31;
        if (pick >> 18 & 1) vt &= 24;
        int32_t offset = static_cast<int32_t>(pick >> 20 & 127) - 64;
        // Half the base addresses 16-aligned and half the elements 0 or 8, the forms microcode
        // uses most.
        if (pick >> 27 & 1) rsp.sr[base] &= ~15u;
        if (pick >> 28 & 1) e &= 8;
        rsp.sr[0] = 0;

        rsp_state expected = rsp;
        std::memcpy(expected_dmem, dmem, sizeof dmem);
        vector_oracle::run_load_store(expected, expected_dmem, store, rd, vt, e, offset, base);
        (store ? rsp_swc2_table : rsp_lwc2_table)[rd](vt, e, offset, base);

        SCOPED_TRACE(testing::Message()
                     << (store ? "store" : "load") << " rd " << rd << " e " << e << " vt " << vt
                     << " address " << ((rsp.sr[base] + offset) & 0xFFF));
        ASSERT_EQ(0, std::memcmp(&rsp, &expected, STATE_BYTES));
        ASSERT_EQ(0, std::memcmp(dmem, expected_dmem, sizeof dmem));
    }
}

}  // namespace
}  // namespace vector_test
