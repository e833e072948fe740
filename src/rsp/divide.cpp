// The divide unit: reciprocals and inverse square roots of one lane by a lookup in a 1024-entry
// table, in single precision (a 16-bit input) or double precision (a 32-bit input whose high
// half a VRCPH or VRSQH supplied). Its three values live outside the state record: they are
// never reset and never saved, so a high half survives a reset or a state load.
#include <array>

#include "rsp_private.h"

int32_t rsp_divide_in;
int32_t rsp_divide_out;
int32_t rsp_divide_high;  // all ones after VRCPH or VRSQH, else 0

namespace {

// Reciprocal entry i: 2^34 / (i + 512), rounded up by one, in 1.16 without the leading one.
// Entry 0 would be 0x10000 and is held as 0xFFFF.
constexpr uint16_t reciprocal_entry(uint32_t i) {
    uint64_t r = ((1ull << 34) / (i + 512) + 1) >> 8;
    return i == 0 ? 0xFFFF : static_cast<uint16_t>(r - 0x10000);
}

// Inverse-square-root entry 512 + i: with a = i + 512 (halved for odd i, the odd exponents),
// b is the largest value from 2^17 up with a x b^2 below 2^44; the entry is b >> 1.
constexpr uint16_t inverse_square_root_entry(uint32_t i) {
    uint64_t a = (i & 1) ? (i + 512) >> 1 : i + 512;
    uint64_t low = 1ull << 17, high = 1ull << 22;  // a x low^2 < 2^44 <= a x high^2
    if (a * (low + 1) * (low + 1) >= (1ull << 44)) return static_cast<uint16_t>(low >> 1);
    while (high - low > 1) {
        uint64_t mid = (low + high) / 2;
        if (a * mid * mid < (1ull << 44))
            low = mid;
        else
            high = mid;
    }
    return static_cast<uint16_t>(low >> 1);
}

constexpr std::array<uint16_t, 1024> build_reciprocal_rom() {
    std::array<uint16_t, 1024> rom{};
    for (uint32_t i = 0; i < 512; i++) {
        rom[i] = reciprocal_entry(i);
        rom[512 + i] = inverse_square_root_entry(i);
    }
    return rom;
}

}  // namespace

constexpr std::array<uint16_t, 1024> rsp_reciprocal_rom = build_reciprocal_rom();
static_assert(rsp_reciprocal_rom[0] == 0xFFFF && rsp_reciprocal_rom[1] == 0xFF00 &&
              rsp_reciprocal_rom[2] == 0xFE01 && rsp_reciprocal_rom[511] == 0x0040);
static_assert(rsp_reciprocal_rom[512] == 0x6A09 && rsp_reciprocal_rom[513] == 0xFFFF &&
              rsp_reciprocal_rom[514] == 0x6955 && rsp_reciprocal_rom[515] == 0xFF00);
static_assert(rsp_reciprocal_rom[1020] == 0x0080 && rsp_reciprocal_rom[1021] == 0x6ABF &&
              rsp_reciprocal_rom[1022] == 0x0040 && rsp_reciprocal_rom[1023] == 0x6A64);

namespace {

enum divide_mode { RECIPROCAL, SQUARE_ROOT };

// The lane the unit reads: lane e & 7 of vr[vt] itself, not of the selected vector.
uint16_t source_lane() {
    return rsp.vr[vector_vt()].lane[vector_e() & 7];
}
int32_t sign_extend16(uint16_t v) {
    return static_cast<int16_t>(v);
}

// Every divide operation leaves the selected vt in acc_low and changes only lane de of vd.
__m128i divide_result(__m128i vt, uint16_t value) {
    lanes_store(rsp.acc_low, vt);
    __m128i lane = _mm_set1_epi16(static_cast<int16_t>(value));
    return replace_lane(lanes_load(rsp.vr[vector_vd()].lane), lane, vector_de());
}

// The result for a 32-bit signed input into rsp_divide_out. The nine bits below the input's
// leading one pick the entry; the shift puts the binary point back.
void rsp_divide_lookup(int32_t input, divide_mode mode) {
    uint32_t result;
    if (input == 0) {
        result = 0x7FFFFFFF;
    } else if (input == -32768) {
        result = 0xFFFF0000;
    } else {
        uint32_t x = static_cast<uint32_t>(input);
        // Inputs below -32768 take the ones' complement, so nothing negates INT32_MIN.
        uint32_t d = input > 0 ? x : input > -32768 ? 0u - x : ~x;
        uint32_t sh = static_cast<uint32_t>(__builtin_clz(d));
        uint32_t index = ((d << sh) >> 22) & 0x1FF;
        if (mode == RECIPROCAL) {
            result = ((0x10000u | rsp_reciprocal_rom[index]) << 14) >> (31 - sh);
        } else {
            uint32_t entry = rsp_reciprocal_rom[512 + ((index & 0x1FE) | (sh & 1))];
            result = ((0x10000u | entry) << 14) >> ((31 - sh) >> 1);
        }
        if (input < 0) result = ~result;
    }
    rsp_divide_out = static_cast<int32_t>(result);
}

__m128i divide_single(__m128i vt, int32_t input, divide_mode mode) {
    rsp_divide_in = input;
    rsp_divide_lookup(input, mode);
    rsp_divide_high = 0;
    return divide_result(vt, static_cast<uint16_t>(rsp_divide_out));
}

// After a VRCPH or VRSQH the lane is the low half of a 32-bit input.
int32_t low_half_input() {
    uint16_t lane = source_lane();
    if (rsp_divide_high != 0)
        return static_cast<int32_t>(static_cast<uint32_t>(rsp_divide_in) | lane);
    return sign_extend16(lane);
}

}  // namespace

__m128i rsp_vrcp(__m128i, __m128i vt) {
    return divide_single(vt, sign_extend16(source_lane()), RECIPROCAL);
}

__m128i rsp_vrsq(__m128i, __m128i vt) {
    return divide_single(vt, sign_extend16(source_lane()), SQUARE_ROOT);
}

__m128i rsp_vrcpl(__m128i, __m128i vt) {
    return divide_single(vt, low_half_input(), RECIPROCAL);
}

__m128i rsp_vrsql(__m128i, __m128i vt) {
    return divide_single(vt, low_half_input(), SQUARE_ROOT);
}

// Hands out the high half of the previous result and takes the high half of the next input.
__m128i rsp_vrcph_vrsqh(__m128i, __m128i vt) {
    uint16_t high_half = static_cast<uint16_t>(static_cast<uint32_t>(rsp_divide_out) >> 16);
    rsp_divide_in = static_cast<int32_t>(static_cast<uint32_t>(source_lane()) << 16);
    rsp_divide_high = -1;
    return divide_result(vt, high_half);
}
