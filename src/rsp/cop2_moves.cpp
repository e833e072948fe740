// The vector unit's flag registers as CFC2 reads and CTC2 writes them: VCO and VCC pack two flags
// per lane (low byte one flag, high byte the other), VCE one flag per lane in the low byte.
#include "rsp_private.h"

namespace {
uint32_t pack_lanes(const uint16_t* low, const uint16_t* high) {
    return lane_bits(low) | (lane_bits(high) << 8);
}

// Lane i takes bit i of the byte: the byte in every lane, each lane testing its own bit.
void unpack_byte(uint32_t byte, uint16_t* lanes) {
    const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    __m128i set = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(byte)), bits),
                                  bits);
    lanes_store(lanes, _mm_srli_epi16(set, 15));
}

void unpack_lanes(uint32_t value, uint16_t* low, uint16_t* high) {
    unpack_byte(value & 0xFF, low);
    if (high) unpack_byte((value >> 8) & 0xFF, high);
}
}  // namespace

uint32_t rsp_cfc2_vco() { return pack_lanes(rsp.vco_carry, rsp.vco_ne); }
uint32_t rsp_cfc2_vcc() { return pack_lanes(rsp.vcc_compare, rsp.vcc_clip); }
uint32_t rsp_cfc2_vce() { return rsp_pack_vce(); }

// clang-format off
#define CFC2_ROWS rsp_cfc2_vco, rsp_cfc2_vcc, rsp_cfc2_vce, rsp_cfc2_vce  /* VCO, VCC, VCE, VCE again */
constexpr rsp_cfc2_fn rsp_cfc2_table[4] = {CFC2_ROWS};
static_assert(row_count(CFC2_ROWS) == 4);
#undef CFC2_ROWS
// clang-format on

void rsp_ctc2(uint32_t value, uint32_t rd) {
    switch (rd & 3) {
        case 0: unpack_lanes(value, rsp.vco_carry, rsp.vco_ne); break;
        case 1: unpack_lanes(value, rsp.vcc_compare, rsp.vcc_clip); break;
        default: unpack_lanes(value, rsp.vce, nullptr); break;  // bits 8-15 are ignored
    }
}
