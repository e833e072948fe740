// Exhaustive sweeps where the fast paths split by alignment: every load and store member (and two
// reserved ones) at every element and every address alignment, in the middle of dmem and across
// its end, against the byte-by-byte reference; and the flag registers through CTC2 and CFC2 for
// every value.
#include "rsp/vector_fixture.h"

namespace vector_test {
namespace {

// The record's members, without its tail padding.
constexpr size_t STATE_BYTES = offsetof(rsp_state, branch_target) + sizeof(uint32_t);

void fill_patterns() {
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t b = 0; b < 32; b++)
            reinterpret_cast<uint8_t*>(&rsp.vr[r])[b] = static_cast<uint8_t>(r * 37 + b * 11 + 1);
    for (uint32_t i = 0; i < 1024; i++) dmem[i] = 0x9E3779B9u * (i + 1);
}

TEST_F(VectorUnit, EveryLoadAndStoreAtEveryAlignmentMatchesTheReference) {
    // Two 16-byte blocks in the middle of dmem and the last block with the first after it.
    static constexpr uint32_t FIRST_ADDRESSES[] = {0x3F0, 0xFF0};
    // The 12 members and two reserved slots.
    static constexpr uint32_t MEMBERS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 31};
    static uint32_t expected_dmem[1024];
    for (bool store : {false, true}) {
        for (uint32_t rd : MEMBERS) {
            // Groups 0, 8 and 24 (v31 in it), from their first register and from inside.
            for (uint32_t vt : {0u, 8u, 13u, 31u}) {
                for (uint32_t e = 0; e < 16; e++) {
                    for (uint32_t first : FIRST_ADDRESSES) {
                        for (uint32_t a = first; a < first + 32; a++) {
                            fill_patterns();
                            rsp.sr[6] = a & 0xFFF;
                            rsp_state expected = rsp;
                            std::memcpy(expected_dmem, dmem, sizeof dmem);
                            vector_oracle::run_load_store(expected, expected_dmem, store, rd, vt, e,
                                                          0, 6);
                            (store ? rsp_swc2_table : rsp_lwc2_table)[rd](vt, e, 0, 6);
                            SCOPED_TRACE(testing::Message()
                                         << (store ? "store" : "load") << " rd " << rd << " vt "
                                         << vt << " e " << e << " address " << std::hex
                                         << (a & 0xFFF));
                            ASSERT_EQ(0, std::memcmp(&rsp, &expected, STATE_BYTES));
                            ASSERT_EQ(0, std::memcmp(dmem, expected_dmem, sizeof dmem));
                        }
                    }
                }
            }
        }
    }
}

// Lane i of each flag takes bit i (and bit 8 + i for the second flag of VCO and VCC); CFC2 gives
// the value back, VCE without bits 8-15.
TEST_F(VectorUnit, FlagRegistersRoundTripEveryValue) {
    struct flag_register {
        uint32_t rd;
        const uint16_t *low, *high;
    };
    const flag_register registers[] = {
        {0, rsp.vco_carry, rsp.vco_ne},
        {1, rsp.vcc_compare, rsp.vcc_clip},
        {2, rsp.vce, nullptr},
        {3, rsp.vce, nullptr},
    };
    for (const flag_register& f : registers) {
        for (uint32_t value = 0; value < 0x10000; value++) {
            rsp_ctc2(value | 0xABCD0000, f.rd);
            uint32_t kept = f.high ? value : value & 0xFF;
            ASSERT_EQ(kept, rsp_cfc2_table[f.rd]()) << "rd " << f.rd << " value " << value;
            for (uint32_t i = 0; i < 8; i++) {
                ASSERT_EQ((value >> i) & 1, f.low[i]) << "rd " << f.rd << " value " << value;
                if (f.high) {
                    ASSERT_EQ((value >> (8 + i)) & 1, f.high[i]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vector_test
