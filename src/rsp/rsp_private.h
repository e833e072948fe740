// Helpers shared by the vector unit's files: instruction fields, lane access, the byte views of
// the registers and of dmem.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "rsp.h"

// The accumulator and flag lanes are loaded as whole 128-bit values.
static_assert(offsetof(rsp_state, acc_high) % 16 == 0 && offsetof(rsp_state, acc_mid) % 16 == 0 &&
              offsetof(rsp_state, acc_low) % 16 == 0 && offsetof(rsp_state, vco_ne) % 16 == 0 &&
              offsetof(rsp_state, vco_carry) % 16 == 0 && offsetof(rsp_state, vcc_clip) % 16 == 0 &&
              offsetof(rsp_state, vcc_compare) % 16 == 0 && offsetof(rsp_state, vce) % 16 == 0);

// The rows of a dispatch table as written: the tables' lengths are fixed in rsp.h, so a row left
// out would otherwise become a null entry. Counting the rows needs no function's address, which
// the compiler cannot always fold for a function defined in another file.
template <typename... Rows>
constexpr size_t row_count(Rows...) {
    return sizeof...(Rows);
}

// Fields of a vector operation: vd bits 10-6, the vs field bits 15-11 (VRNDP and VRNDN read it
// as a number, not a register), the destination element (the vs field & 7) bits 13-11, vt bits
// 20-16, the element bits 24-21.
inline uint32_t vector_vd() {
    return (rsp.insn >> 6) & 31;
}
inline uint32_t vector_vs() {
    return (rsp.insn >> 11) & 31;
}
inline uint32_t vector_de() {
    return (rsp.insn >> 11) & 7;
}
inline uint32_t vector_vt() {
    return (rsp.insn >> 16) & 31;
}
inline uint32_t vector_e() {
    return (rsp.insn >> 21) & 15;
}

inline __m128i lanes_load(const uint16_t* lanes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}
inline void lanes_store(uint16_t* lanes, __m128i value) {
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), value);
}

// Bit 0 of each of the eight lanes, lane i at bit i: the sign of lane << 15, packed to bytes.
inline uint32_t lane_bits(const uint16_t* lanes) {
    __m128i signs = _mm_slli_epi16(lanes_load(lanes), 15);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(signs, _mm_setzero_si128())));
}

// A register's element byte b (0-15 the register, 16-31 its spill bytes): lanes are host-order
// halfwords, so the big-endian byte b sits at record byte b ^ 1.
inline uint8_t* element_byte(uint32_t vt, uint32_t b) {
    return reinterpret_cast<uint8_t*>(&rsp.vr[vt]) + (b ^ 1);
}

// dmem's console byte a: host words hold big-endian words, so byte a is host byte a ^ 3.
inline uint8_t* dmem_byte(uint32_t a) {
    return reinterpret_cast<uint8_t*>(dmem) + ((a & 0xFFF) ^ 3);
}

// A lane with one destination element replaced: the divide unit and VMOV write a single lane.
inline __m128i replace_lane(__m128i whole, __m128i source, uint32_t lane) {
    __m128i chosen = _mm_cmpeq_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                     _mm_set1_epi16(static_cast<int16_t>(lane)));
    return _mm_or_si128(_mm_and_si128(chosen, source), _mm_andnot_si128(chosen, whole));
}
