// The RSP's part of a save state: scalar and vector registers, the accumulator and the flag
// registers, 1280 bytes in the host's byte order. The instruction word, the pending branch and
// the divide unit are not part of it.
#include <cstring>

#include "rsp.h"

namespace {

// Image offsets of each member. The record's own layout matches on a little-endian host, but the
// image is written member by member so that it never depends on the record's padding.
constexpr size_t SR_AT = 0x000;
constexpr size_t VR_AT = 0x080;
constexpr size_t ACC_HIGH_AT = 0x480;
constexpr size_t ACC_MID_AT = 0x490;
constexpr size_t ACC_LOW_AT = 0x4A0;
constexpr size_t VCO_NE_AT = 0x4B0;
constexpr size_t VCO_CARRY_AT = 0x4C0;
constexpr size_t VCC_CLIP_AT = 0x4D0;
constexpr size_t VCC_COMPARE_AT = 0x4E0;
constexpr size_t VCE_AT = 0x4F0;

static_assert(sizeof(rsp_state::sr) == VR_AT - SR_AT);
static_assert(sizeof(rsp_state::vr) == ACC_HIGH_AT - VR_AT);
static_assert(sizeof(rsp_state::vce) == RSP_STATE_IMAGE_SIZE - VCE_AT);
static_assert(sizeof(rsp_vector) == 32 && offsetof(rsp_vector, spill) == 16);

// One member of the image: where it goes and where it lives in the record.
struct image_member {
    size_t at;
    size_t size;
    size_t member_offset;
};

constexpr image_member MEMBERS[] = {
    {SR_AT, sizeof(rsp_state::sr), offsetof(rsp_state, sr)},
    {VR_AT, sizeof(rsp_state::vr), offsetof(rsp_state, vr)},
    {ACC_HIGH_AT, sizeof(rsp_state::acc_high), offsetof(rsp_state, acc_high)},
    {ACC_MID_AT, sizeof(rsp_state::acc_mid), offsetof(rsp_state, acc_mid)},
    {ACC_LOW_AT, sizeof(rsp_state::acc_low), offsetof(rsp_state, acc_low)},
    {VCO_NE_AT, sizeof(rsp_state::vco_ne), offsetof(rsp_state, vco_ne)},
    {VCO_CARRY_AT, sizeof(rsp_state::vco_carry), offsetof(rsp_state, vco_carry)},
    {VCC_CLIP_AT, sizeof(rsp_state::vcc_clip), offsetof(rsp_state, vcc_clip)},
    {VCC_COMPARE_AT, sizeof(rsp_state::vcc_compare), offsetof(rsp_state, vcc_compare)},
    {VCE_AT, sizeof(rsp_state::vce), offsetof(rsp_state, vce)},
};

// The members tile the image without gaps or overlaps.
constexpr bool members_tile_image() {
    size_t end = 0;
    for (const image_member& m : MEMBERS) {
        if (m.at != end) return false;
        end = m.at + m.size;
    }
    return end == RSP_STATE_IMAGE_SIZE;
}
static_assert(members_tile_image(), "the RSP state image is 1280 bytes without gaps");

}  // namespace

size_t rsp_state_save(uint8_t* destination) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&rsp);
    for (const image_member& m : MEMBERS)
        std::memcpy(destination + m.at, record + m.member_offset, m.size);
    return RSP_STATE_IMAGE_SIZE;
}

size_t rsp_state_load(const uint8_t* source) {
    uint8_t* record = reinterpret_cast<uint8_t*>(&rsp);
    for (const image_member& m : MEMBERS)
        std::memcpy(record + m.member_offset, source + m.at, m.size);
    return RSP_STATE_IMAGE_SIZE;
}
