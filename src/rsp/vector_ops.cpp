// Vector operations (COP2 with rs >= 16), the eight lanes at once in SSE2. The 48-bit
// accumulator lanes live as three 16-bit pieces (high, middle, low) and the flags as lanes of 0
// or 1, the layout of the state record; inside an operation flags become 0/0xFFFF masks.
#include "rsp_private.h"

// Implemented in divide.cpp.
__m128i rsp_vrcp(__m128i vs, __m128i vt);
__m128i rsp_vrcpl(__m128i vs, __m128i vt);
__m128i rsp_vrcph_vrsqh(__m128i vs, __m128i vt);
__m128i rsp_vrsq(__m128i vs, __m128i vt);
__m128i rsp_vrsql(__m128i vs, __m128i vt);

namespace {

// ---- Lane helpers ----

inline __m128i zero() {
    return _mm_setzero_si128();
}
inline __m128i ones() {
    return _mm_set1_epi32(-1);
}
inline __m128i bit15() {
    return _mm_set1_epi16(static_cast<int16_t>(0x8000));
}
inline __m128i lanes_not(__m128i v) {
    return _mm_xor_si128(v, ones());
}
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i sign_mask(__m128i v) {
    return _mm_srai_epi16(v, 15);
}
// Unsigned a < b: SSE2 only compares signed lanes, so both are shifted by 0x8000.
inline __m128i unsigned_less(__m128i a, __m128i b) {
    return _mm_cmplt_epi16(_mm_xor_si128(a, bit15()), _mm_xor_si128(b, bit15()));
}

// Flag lanes (0 or 1) as masks and back.
inline __m128i flag_mask(const uint16_t* flag) {
    return _mm_sub_epi16(zero(), lanes_load(flag));
}
inline void flag_store(uint16_t* flag, __m128i mask) {
    lanes_store(flag, _mm_srli_epi16(mask, 15));
}
inline void flag_clear(uint16_t* flag) {
    lanes_store(flag, zero());
}

// ---- The accumulator ----

struct accumulator {
    __m128i high, mid, low;
};

inline accumulator acc_load() {
    return {lanes_load(rsp.acc_high), lanes_load(rsp.acc_mid), lanes_load(rsp.acc_low)};
}
inline void acc_store(const accumulator& a) {
    lanes_store(rsp.acc_high, a.high);
    lanes_store(rsp.acc_mid, a.mid);
    lanes_store(rsp.acc_low, a.low);
}

// acc + (high:mid:low), the carries rippling through the pieces; the high piece wraps, so the
// sum wraps at 48 bits.
inline accumulator acc_add(const accumulator& a, __m128i high, __m128i mid, __m128i low) {
    __m128i sum_low = _mm_add_epi16(a.low, low);
    __m128i carry_low = unsigned_less(sum_low, low);
    __m128i sum_mid = _mm_add_epi16(a.mid, mid);
    __m128i carry_mid = unsigned_less(sum_mid, mid);
    sum_mid = _mm_sub_epi16(sum_mid, carry_low);
    carry_mid = _mm_or_si128(carry_mid, _mm_and_si128(carry_low, _mm_cmpeq_epi16(sum_mid, zero())));
    __m128i sum_high = _mm_sub_epi16(_mm_add_epi16(a.high, high), carry_mid);
    return {sum_high, sum_mid, sum_low};
}
// acc + (high:mid) x 2^16: a 32-bit add to acc >> 16 that wraps there; the low piece is kept.
inline accumulator acc_add_upper(const accumulator& a, __m128i high, __m128i mid) {
    __m128i sum_mid = _mm_add_epi16(a.mid, mid);
    __m128i sum_high = _mm_sub_epi16(_mm_add_epi16(a.high, high), unsigned_less(sum_mid, mid));
    return {sum_high, sum_mid, a.low};
}

// clamp16(acc >> 16): bits 47-16 packed with signed saturation.
inline __m128i clamp_signed(const accumulator& a) {
    return _mm_packs_epi32(_mm_unpacklo_epi16(a.mid, a.high), _mm_unpackhi_epi16(a.mid, a.high));
}
// clamp16(acc >> 17) with the low four bits cleared: VMULQ's and VMACQ's result, a level of
// -2048..2047 shifted left by 4.
inline __m128i clamp_quantised(const accumulator& a) {
    accumulator halved = {_mm_srai_epi16(a.high, 1),
                          _mm_or_si128(_mm_srli_epi16(a.mid, 1), _mm_slli_epi16(a.high, 15)),
                          a.low};
    return _mm_and_si128(clamp_signed(halved), _mm_set1_epi16(static_cast<int16_t>(0xFFF0)));
}
// 0 below zero, 0xFFFF when acc >> 16 passes 32767, else the middle piece.
inline __m128i clamp_unsigned(const accumulator& a) {
    __m128i negative = sign_mask(a.high);
    __m128i over = _mm_or_si128(_mm_cmpgt_epi16(a.high, zero()), sign_mask(a.mid));
    return _mm_andnot_si128(negative, _mm_or_si128(a.mid, over));
}
// The low piece while acc >> 16 fits in 16 signed bits (the high piece is the middle's sign),
// else 0 below zero and 0xFFFF above.
inline __m128i clamp_low(const accumulator& a) {
    __m128i fits = _mm_cmpeq_epi16(a.high, sign_mask(a.mid));
    return select(fits, a.low, lanes_not(sign_mask(a.high)));
}

// ---- Products ----

// 2 x s x t as a 48-bit value: the 32-bit product shifted left once; its sign (that of s x t,
// since -32768 x -32768 doubles to +2^31) fills the high piece.
struct doubled_product {
    __m128i high, mid, low;
};
inline doubled_product double_product(__m128i s, __m128i t) {
    __m128i low = _mm_mullo_epi16(s, t);
    __m128i high = _mm_mulhi_epi16(s, t);
    return {sign_mask(high), _mm_or_si128(_mm_slli_epi16(high, 1), _mm_srli_epi16(low, 15)),
            _mm_slli_epi16(low, 1)};
}
// High half of signed s times unsigned t: the unsigned product less t where s is negative.
inline __m128i mulhi_signed_unsigned(__m128i s, __m128i t) {
    return _mm_sub_epi16(_mm_mulhi_epu16(s, t), _mm_and_si128(sign_mask(s), t));
}

// acc = 2 x s x t + 0x8000.
inline accumulator rounded_double_product(__m128i s, __m128i t) {
    doubled_product p = double_product(s, t);
    __m128i carry = sign_mask(p.low);
    __m128i mid = _mm_sub_epi16(p.mid, carry);
    __m128i high = _mm_sub_epi16(p.high, _mm_and_si128(carry, _mm_cmpeq_epi16(mid, zero())));
    return {high, mid, _mm_xor_si128(p.low, bit15())};
}

// ---- Multiply family (flags untouched) ----

__m128i rsp_vmulf(__m128i s, __m128i t) {
    accumulator a = rounded_double_product(s, t);
    acc_store(a);
    return clamp_signed(a);
}

__m128i rsp_vmulu(__m128i s, __m128i t) {
    accumulator a = rounded_double_product(s, t);
    acc_store(a);
    return clamp_unsigned(a);
}

// (su x tu) >> 16.
__m128i rsp_vmudl(__m128i s, __m128i t) {
    accumulator a = {zero(), zero(), _mm_mulhi_epu16(s, t)};
    acc_store(a);
    return a.low;
}

// s x tu.
__m128i rsp_vmudm(__m128i s, __m128i t) {
    __m128i high = mulhi_signed_unsigned(s, t);
    accumulator a = {sign_mask(high), high, _mm_mullo_epi16(s, t)};
    acc_store(a);
    return a.mid;
}

// su x t.
__m128i rsp_vmudn(__m128i s, __m128i t) {
    __m128i high = mulhi_signed_unsigned(t, s);
    accumulator a = {sign_mask(high), high, _mm_mullo_epi16(s, t)};
    acc_store(a);
    return a.low;
}

// (s x t) << 16.
__m128i rsp_vmudh(__m128i s, __m128i t) {
    accumulator a = {_mm_mulhi_epi16(s, t), _mm_mullo_epi16(s, t), zero()};
    acc_store(a);
    return clamp_signed(a);
}

__m128i rsp_vmacf(__m128i s, __m128i t) {
    doubled_product p = double_product(s, t);
    accumulator a = acc_add(acc_load(), p.high, p.mid, p.low);
    acc_store(a);
    return clamp_signed(a);
}

__m128i rsp_vmacu(__m128i s, __m128i t) {
    doubled_product p = double_product(s, t);
    accumulator a = acc_add(acc_load(), p.high, p.mid, p.low);
    acc_store(a);
    return clamp_unsigned(a);
}

__m128i rsp_vmadl(__m128i s, __m128i t) {
    accumulator a = acc_add(acc_load(), zero(), zero(), _mm_mulhi_epu16(s, t));
    acc_store(a);
    return clamp_low(a);
}

__m128i rsp_vmadm(__m128i s, __m128i t) {
    __m128i high = mulhi_signed_unsigned(s, t);
    accumulator a = acc_add(acc_load(), sign_mask(high), high, _mm_mullo_epi16(s, t));
    acc_store(a);
    return clamp_signed(a);
}

__m128i rsp_vmadn(__m128i s, __m128i t) {
    __m128i high = mulhi_signed_unsigned(t, s);
    accumulator a = acc_add(acc_load(), sign_mask(high), high, _mm_mullo_epi16(s, t));
    acc_store(a);
    return clamp_low(a);
}

__m128i rsp_vmadh(__m128i s, __m128i t) {
    accumulator a = acc_add(acc_load(), _mm_mulhi_epi16(s, t), _mm_mullo_epi16(s, t), zero());
    acc_store(a);
    return clamp_signed(a);
}

// ---- The MPEG decoder's inverse quantisation (flags untouched) ----

// VRNDP and VRNDN: t goes into the accumulator where its sign is the one the operation asks
// for. The vs field names no register: its bit 0 set adds t at bit 16 (to acc >> 16, acc_low
// kept), clear adds it at bit 0 with the carries through the upper pieces. The result is
// clamp16(acc >> 16) whether or not anything was added.
inline __m128i round_into_acc(__m128i t, bool when_negative) {
    accumulator a = acc_load();
    __m128i negative = sign_mask(a.high);
    __m128i addend = _mm_and_si128(when_negative ? negative : lanes_not(negative), t);
    __m128i extension = sign_mask(addend);
    if (vector_vs() & 1) {
        a = acc_add_upper(a, extension, addend);
    } else {
        a = acc_add(a, extension, extension, addend);
    }
    acc_store(a);
    return clamp_signed(a);
}

// Adds where acc >= 0.
__m128i rsp_vrndp(__m128i, __m128i t) {
    return round_into_acc(t, false);
}

// Adds where acc < 0.
__m128i rsp_vrndn(__m128i, __m128i t) {
    return round_into_acc(t, true);
}

// p = s x t, plus 31 where negative (cannot overflow: the lowest product is -32768 x 32767),
// replaces the accumulator as p x 2^16.
__m128i rsp_vmulq(__m128i s, __m128i t) {
    __m128i high = _mm_mulhi_epi16(s, t);
    accumulator product = {high, _mm_mullo_epi16(s, t), zero()};
    accumulator a =
        acc_add_upper(product, zero(), _mm_and_si128(sign_mask(high), _mm_set1_epi16(31)));
    acc_store(a);
    return clamp_quantised(a);
}

// Makes the level x >> 5 (x = acc >> 16) odd towards zero, reading no register. With bit 5 of x
// clear (an even level), a negative x gains 32, one of 64 or more loses 32, one below 32 (level
// 0) stays. Only acc_high:acc_mid change, and nothing wraps.
__m128i rsp_vmacq(__m128i, __m128i) {
    const __m128i bit5 = _mm_set1_epi16(32);
    accumulator a = acc_load();
    __m128i even = _mm_cmpeq_epi16(_mm_and_si128(a.mid, bit5), zero());
    __m128i negative = sign_mask(a.high);
    __m128i level_zero =
        _mm_and_si128(_mm_cmpeq_epi16(a.high, zero()),
                      _mm_cmpeq_epi16(_mm_and_si128(a.mid, _mm_set1_epi16(-32)), zero()));
    __m128i up = _mm_and_si128(even, negative);
    __m128i down = _mm_andnot_si128(_mm_or_si128(negative, level_zero), even);
    __m128i step = _mm_or_si128(_mm_and_si128(up, bit5), _mm_and_si128(down, _mm_set1_epi16(-32)));
    a = acc_add_upper(a, down, step);
    acc_store(a);
    return clamp_quantised(a);
}

// ---- Add and subtract ----

// clamp16(s + t + carry): adding the carry to the smaller operand first cannot overflow unless
// both are 32767, where the sum saturates anyway.
__m128i rsp_vadd(__m128i s, __m128i t) {
    __m128i carry = lanes_load(rsp.vco_carry);
    __m128i sum = _mm_adds_epi16(_mm_adds_epi16(_mm_min_epi16(s, t), carry), _mm_max_epi16(s, t));
    lanes_store(rsp.acc_low, _mm_add_epi16(_mm_add_epi16(s, t), carry));
    flag_clear(rsp.vco_carry);
    flag_clear(rsp.vco_ne);
    return sum;
}

// clamp16(s - t - carry): the carry is taken off unless s - t already saturated.
__m128i rsp_vsub(__m128i s, __m128i t) {
    __m128i carry = lanes_load(rsp.vco_carry);
    __m128i wrapped = _mm_sub_epi16(s, t);
    __m128i saturated = _mm_subs_epi16(s, t);
    __m128i difference =
        _mm_subs_epi16(saturated, _mm_and_si128(_mm_cmpeq_epi16(wrapped, saturated), carry));
    lanes_store(rsp.acc_low, _mm_sub_epi16(wrapped, carry));
    flag_clear(rsp.vco_carry);
    flag_clear(rsp.vco_ne);
    return difference;
}

__m128i rsp_vabs(__m128i s, __m128i t) {
    __m128i lane = select(sign_mask(s), _mm_subs_epi16(zero(), t), t);
    lane = _mm_andnot_si128(_mm_cmpeq_epi16(s, zero()), lane);
    lanes_store(rsp.acc_low, lane);
    return lane;
}

__m128i rsp_vaddc(__m128i s, __m128i t) {
    __m128i sum = _mm_add_epi16(s, t);
    lanes_store(rsp.acc_low, sum);
    flag_store(rsp.vco_carry, unsigned_less(sum, s));
    flag_clear(rsp.vco_ne);
    return sum;
}

__m128i rsp_vsubc(__m128i s, __m128i t) {
    __m128i difference = _mm_sub_epi16(s, t);
    lanes_store(rsp.acc_low, difference);
    flag_store(rsp.vco_carry, unsigned_less(s, t));
    flag_store(rsp.vco_ne, lanes_not(_mm_cmpeq_epi16(s, t)));
    return difference;
}

// Reads one piece of the accumulator without changing it.
__m128i rsp_vsar(__m128i, __m128i) {
    switch (vector_e()) {
        case 8:
            return lanes_load(rsp.acc_high);
        case 9:
            return lanes_load(rsp.acc_mid);
        case 10:
            return lanes_load(rsp.acc_low);
        default:
            return zero();
    }
}

// ---- Select and compare (each leaves the lane in acc_low) ----

// The four compares: le picks s or t; ge, carry and ne end cleared, vce is kept.
__m128i compare_result(__m128i le, __m128i s, __m128i t) {
    __m128i lane = select(le, s, t);
    lanes_store(rsp.acc_low, lane);
    flag_store(rsp.vcc_compare, le);
    flag_clear(rsp.vcc_clip);
    flag_clear(rsp.vco_carry);
    flag_clear(rsp.vco_ne);
    return lane;
}

inline __m128i carry_and_ne() {
    return _mm_sub_epi16(zero(), _mm_and_si128(lanes_load(rsp.vco_carry), lanes_load(rsp.vco_ne)));
}

__m128i rsp_vlt(__m128i s, __m128i t) {
    __m128i equal_tie = _mm_and_si128(_mm_cmpeq_epi16(s, t), carry_and_ne());
    return compare_result(_mm_or_si128(_mm_cmplt_epi16(s, t), equal_tie), s, t);
}

__m128i rsp_veq(__m128i s, __m128i t) {
    return compare_result(_mm_andnot_si128(flag_mask(rsp.vco_ne), _mm_cmpeq_epi16(s, t)), s, t);
}

__m128i rsp_vne(__m128i s, __m128i t) {
    __m128i differ = lanes_not(_mm_cmpeq_epi16(s, t));
    return compare_result(_mm_or_si128(differ, flag_mask(rsp.vco_ne)), s, t);
}

__m128i rsp_vge(__m128i s, __m128i t) {
    __m128i equal_tie = _mm_andnot_si128(carry_and_ne(), _mm_cmpeq_epi16(s, t));
    return compare_result(_mm_or_si128(_mm_cmpgt_epi16(s, t), equal_tie), s, t);
}

// VCL and VCR: the lane into acc_low and vd, le and ge into VCC, VCO and VCE cleared.
__m128i clip_result(__m128i lane, __m128i le, __m128i ge) {
    lanes_store(rsp.acc_low, lane);
    flag_store(rsp.vcc_compare, le);
    flag_store(rsp.vcc_clip, ge);
    flag_clear(rsp.vco_carry);
    flag_clear(rsp.vco_ne);
    flag_clear(rsp.vce);
    return lane;
}

// Clip against t with the flags of a preceding VCH (VCL is its low half for 32-bit values).
__m128i rsp_vcl(__m128i s, __m128i t) {
    __m128i carry = flag_mask(rsp.vco_carry);
    __m128i ne = flag_mask(rsp.vco_ne);
    __m128i vce = flag_mask(rsp.vce);
    __m128i sum = _mm_add_epi16(s, t);
    __m128i sum_zero = _mm_cmpeq_epi16(sum, zero());
    __m128i sum_fits = lanes_not(unsigned_less(sum, s));
    __m128i le_new =
        select(vce, _mm_or_si128(sum_zero, sum_fits), _mm_and_si128(sum_zero, sum_fits));
    __m128i le = select(_mm_andnot_si128(ne, carry), le_new, flag_mask(rsp.vcc_compare));
    __m128i ge_new = lanes_not(unsigned_less(s, t));
    __m128i ge = select(lanes_not(_mm_or_si128(carry, ne)), ge_new, flag_mask(rsp.vcc_clip));
    __m128i lane = select(carry, select(le, _mm_sub_epi16(zero(), t), s), select(ge, t, s));
    return clip_result(lane, le, ge);
}

// Clip against t, high half. tt - s and -t are 16-bit forms (-(-32768) is 32767), which gives
// the two exceptions s = t = -32768 (ne set) and s = -32768, t = 0 (le clear, the lane s).
__m128i rsp_vch(__m128i s, __m128i t) {
    __m128i sign_differs = sign_mask(_mm_xor_si128(s, t));
    __m128i t_negative = sign_mask(t);
    __m128i tt = select(sign_differs, _mm_subs_epi16(zero(), t), t);
    __m128i le = select(sign_differs, lanes_not(sign_mask(_mm_sub_epi16(tt, s))), t_negative);
    __m128i ge = select(sign_differs, t_negative, lanes_not(_mm_cmplt_epi16(s, t)));
    __m128i vce = _mm_and_si128(sign_differs, _mm_cmpeq_epi16(s, lanes_not(t)));
    __m128i equal = _mm_andnot_si128(_mm_cmpeq_epi16(t, bit15()), _mm_cmpeq_epi16(s, tt));
    __m128i ne = lanes_not(_mm_or_si128(equal, vce));
    __m128i lane = select(sign_differs, select(le, tt, s), select(ge, t, s));
    lanes_store(rsp.acc_low, lane);
    flag_store(rsp.vcc_compare, le);
    flag_store(rsp.vcc_clip, ge);
    flag_store(rsp.vce, vce);
    flag_store(rsp.vco_ne, ne);
    flag_store(rsp.vco_carry, sign_differs);
    return lane;
}

// Clip against t in ones' complement. With the signs differing s + t cannot overflow 16 bits.
__m128i rsp_vcr(__m128i s, __m128i t) {
    __m128i sign_differs = sign_mask(_mm_xor_si128(s, t));
    __m128i t_negative = sign_mask(t);
    __m128i le = select(sign_differs, sign_mask(_mm_add_epi16(s, t)), t_negative);
    __m128i ge = select(sign_differs, t_negative, lanes_not(_mm_cmplt_epi16(s, t)));
    __m128i lane = select(sign_differs, select(le, lanes_not(t), s), select(ge, t, s));
    return clip_result(lane, le, ge);
}

// le picks s; carry and ne end cleared, VCC and VCE are kept.
__m128i rsp_vmrg(__m128i s, __m128i t) {
    __m128i lane = select(flag_mask(rsp.vcc_compare), s, t);
    lanes_store(rsp.acc_low, lane);
    flag_clear(rsp.vco_carry);
    flag_clear(rsp.vco_ne);
    return lane;
}

// ---- Logical ----

inline __m128i logical_result(__m128i lane) {
    lanes_store(rsp.acc_low, lane);
    return lane;
}
__m128i rsp_vand(__m128i s, __m128i t) {
    return logical_result(_mm_and_si128(s, t));
}
__m128i rsp_vnand(__m128i s, __m128i t) {
    return logical_result(lanes_not(_mm_and_si128(s, t)));
}
__m128i rsp_vor(__m128i s, __m128i t) {
    return logical_result(_mm_or_si128(s, t));
}
__m128i rsp_vnor(__m128i s, __m128i t) {
    return logical_result(lanes_not(_mm_or_si128(s, t)));
}
__m128i rsp_vxor(__m128i s, __m128i t) {
    return logical_result(_mm_xor_si128(s, t));
}
__m128i rsp_vnxor(__m128i s, __m128i t) {
    return logical_result(lanes_not(_mm_xor_si128(s, t)));
}

// ---- Moves ----

// One lane of the selected vt into vd; acc_low takes the whole selected vt.
__m128i rsp_vmov(__m128i, __m128i t) {
    lanes_store(rsp.acc_low, t);
    return replace_lane(lanes_load(rsp.vr[vector_vd()].lane), t, vector_de());
}

__m128i rsp_vnop(__m128i, __m128i) {
    return lanes_load(rsp.vr[vector_vd()].lane);
}

// The unused functs: vd becomes 0, nothing else changes.
__m128i rsp_vop_reserved(__m128i, __m128i) {
    return zero();
}

}  // namespace

#define RESERVED2 rsp_vop_reserved, rsp_vop_reserved
#define RESERVED8 RESERVED2, RESERVED2, RESERVED2, RESERVED2

// clang-format off
#define VECTOR_OP_ROWS \
    rsp_vmulf,        rsp_vmulu, rsp_vrndp,        rsp_vmulq,     /* 0-3 */ \
    rsp_vmudl,        rsp_vmudm, rsp_vmudn,        rsp_vmudh,     /* 4-7 */ \
    rsp_vmacf,        rsp_vmacu, rsp_vrndn,        rsp_vmacq,     /* 8-11 */ \
    rsp_vmadl,        rsp_vmadm, rsp_vmadn,        rsp_vmadh,     /* 12-15 */ \
    rsp_vadd,         rsp_vsub,  rsp_vop_reserved, rsp_vabs,      /* 16-19 */ \
    rsp_vaddc,        rsp_vsubc, RESERVED2,                       /* 20-23 */ \
    RESERVED2,        RESERVED2,                                  /* 24-27 */ \
    rsp_vop_reserved, rsp_vsar,  RESERVED2,                       /* 28-31 */ \
    rsp_vlt,          rsp_veq,   rsp_vne,          rsp_vge,       /* 32-35 */ \
    rsp_vcl,          rsp_vch,   rsp_vcr,          rsp_vmrg,      /* 36-39 */ \
    rsp_vand,         rsp_vnand, rsp_vor,          rsp_vnor,      /* 40-43 */ \
    rsp_vxor,         rsp_vnxor, RESERVED2,                       /* 44-47 */ \
    rsp_vrcp,         rsp_vrcpl, rsp_vrcph_vrsqh,  rsp_vmov,      /* 48-51 */ \
    rsp_vrsq,         rsp_vrsql, rsp_vrcph_vrsqh,  rsp_vnop,      /* 52-55: ... VRSQH VNOP */ \
    RESERVED8                                                     /* 56-63 */

constexpr rsp_vector_op_fn rsp_vector_op_table[64] = {VECTOR_OP_ROWS};
static_assert(row_count(VECTOR_OP_ROWS) == 64);
// clang-format on

#undef VECTOR_OP_ROWS
#undef RESERVED8
#undef RESERVED2
