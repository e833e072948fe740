// The vector unit's flag registers as CFC2 reads and CTC2 writes them: VCO and VCC pack two flags
// per lane (low byte one flag, high byte the other), VCE one flag per lane in the low byte.
#include "rsp.h"

namespace {
uint32_t pack_lanes(const uint16_t* low, const uint16_t* high) {
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) value |= ((low[i] & 1u) << i) | ((high[i] & 1u) << (8 + i));
    return value;
}

void unpack_lanes(uint32_t value, uint16_t* low, uint16_t* high) {
    for (int i = 0; i < 8; ++i) {
        low[i] = (value >> i) & 1;
        if (high) high[i] = (value >> (8 + i)) & 1;
    }
}
}  // namespace

uint32_t rsp_cfc2_vco() { return pack_lanes(rsp.vco_carry, rsp.vco_ne); }
uint32_t rsp_cfc2_vcc() { return pack_lanes(rsp.vcc_compare, rsp.vcc_clip); }
uint32_t rsp_cfc2_vce() { return rsp_pack_vce(); }

const rsp_cfc2_fn rsp_cfc2_table[4] = {
    rsp_cfc2_vco,  // 0 VCO
    rsp_cfc2_vcc,  // 1 VCC
    rsp_cfc2_vce,  // 2 VCE
    rsp_cfc2_vce,  // 3 VCE again
};
static_assert(sizeof rsp_cfc2_table / sizeof rsp_cfc2_table[0] == 4);

void rsp_ctc2(uint32_t value, uint32_t rd) {
    switch (rd & 3) {
        case 0: unpack_lanes(value, rsp.vco_carry, rsp.vco_ne); break;
        case 1: unpack_lanes(value, rsp.vcc_compare, rsp.vcc_clip); break;
        default: unpack_lanes(value, rsp.vce, nullptr); break;  // bits 8-15 are ignored
    }
}
