// Vector loads and stores (LWC2, SWC2): bytes between dmem and a vector register's elements.
// Each member acts only for the elements and alignments its `*_acts` predicate admits and
// otherwise touches nothing. A load that runs past element 15 writes the register's spill bytes
// (elements 16-31); a store wraps element numbers at 16. Every dmem address wraps at 4 KB.
//
// No member moves byte by byte. dmem is read and written as big-endian values gathered from the
// two or three host words an access touches (the word index wraps, so the 4 KB wrap costs
// nothing), and a register's elements are big-endian halfword lanes, so an even element starts a
// host halfword of the record and a run of elements is a run of lanes.
#include <cstring>

#include "rsp_private.h"

namespace {

uint32_t address(uint32_t base, int32_t offset, uint32_t scale) {
    return (rsp.sr[base] + static_cast<uint32_t>(offset) * scale) & 0xFFF;
}

// ---- dmem as big-endian values ----

// Console byte a is byte 3 - (a & 3) of word a >> 2, so the words from a >> 2 on, read as one
// big-endian number, hold the bytes from a on after (a & 3) bytes.
uint32_t dmem_word(uint32_t index) {
    return dmem[index & 0x3FF];
}
uint64_t dmem_pair(uint32_t index) {
    return static_cast<uint64_t>(dmem_word(index)) << 32 | dmem_word(index + 1);
}
void dmem_put_pair(uint32_t index, uint64_t pair) {
    dmem[index & 0x3FF] = static_cast<uint32_t>(pair >> 32);
    dmem[(index + 1) & 0x3FF] = static_cast<uint32_t>(pair);
}

// The four bytes from a.
uint32_t dmem_read32(uint32_t a) {
    return static_cast<uint32_t>((dmem_pair(a >> 2) << (a & 3) * 8) >> 32);
}
// The eight bytes from a.
uint64_t dmem_read64(uint32_t a) {
    uint32_t shift = (a & 3) * 8;
    uint64_t third = dmem_word((a >> 2) + 2);
    return dmem_pair(a >> 2) << shift | ((third << shift) >> 32);
}
// The eight bytes of value to the bytes from a.
void dmem_write64(uint32_t a, uint64_t value) {
    uint32_t shift = (a & 3) * 8;
    uint32_t index = a >> 2;
    if (shift == 0) {
        dmem_put_pair(index, value);
        return;
    }
    uint64_t kept = dmem_pair(index) & (~uint64_t{0} << (64 - shift));
    dmem_put_pair(index, kept | (value >> shift));
    uint32_t spilled = static_cast<uint32_t>((value << (32 - shift)) & 0xFFFFFFFFu);
    uint32_t& third = dmem[(index + 2) & 0x3FF];
    third = (third & (0xFFFFFFFFu >> shift)) | spilled;
}
// The halfword value to bytes a and a + 1: one host halfword unless it straddles two words.
void dmem_write16(uint32_t a, uint32_t value) {
    if ((a & 3) != 3) {
        uint16_t half = static_cast<uint16_t>(value);
        std::memcpy(reinterpret_cast<uint8_t*>(dmem) + ((a ^ 3) - 1), &half, 2);
        return;
    }
    *dmem_byte(a) = static_cast<uint8_t>(value >> 8);
    *dmem_byte(a + 1) = static_cast<uint8_t>(value);
}

// A 16-byte block (a & 0xFF0 .. + 15), which never wraps: two big-endian halves.
struct block {
    uint64_t high, low;
};
block dmem_block(uint32_t a) {
    uint32_t index = (a & 0xFF0) >> 2;
    return {dmem_pair(index), dmem_pair(index + 2)};
}
void dmem_put_block(uint32_t a, block b) {
    uint32_t index = (a & 0xFF0) >> 2;
    dmem_put_pair(index, b.high);
    dmem_put_pair(index + 2, b.low);
}

// ---- Registers as big-endian values ----

// Reverses the order of the four halfwords: lanes in host order to a big-endian number and back.
uint64_t swap_lane_order(uint64_t v) {
    v = v >> 32 | v << 32;
    return (v >> 16 & 0x0000FFFF0000FFFFull) | (v & 0x0000FFFF0000FFFFull) << 16;
}

uint8_t* record(uint32_t vt) {
    return reinterpret_cast<uint8_t*>(&rsp.vr[vt]);
}
// Elements e to e + 3 or e + 7 (e even, so from lane e / 2 on; past element 15 the spill bytes).
void put_elements32(uint32_t vt, uint32_t e, uint32_t value) {
    uint32_t lanes = value << 16 | value >> 16;
    std::memcpy(record(vt) + e, &lanes, 4);
}
void put_elements64(uint32_t vt, uint32_t e, uint64_t value) {
    uint64_t lanes = swap_lane_order(value);
    std::memcpy(record(vt) + e, &lanes, 8);
}

// Elements 0-15 as one big-endian number, and its bytes from element e on (wrapping at 16).
block register_value(uint32_t vt) {
    uint64_t lanes[2];
    std::memcpy(lanes, rsp.vr[vt].lane, 16);
    return {swap_lane_order(lanes[0]), swap_lane_order(lanes[1])};
}
block rotate_left(block v, uint32_t bytes) {
    if (bytes & 8) v = {v.low, v.high};
    uint32_t shift = (bytes & 7) * 8;
    if (shift == 0) return v;
    return {v.high << shift | v.low >> (64 - shift), v.low << shift | v.high >> (64 - shift)};
}
block register_from(uint32_t vt, uint32_t e) {
    return rotate_left(register_value(vt), e);
}

// A 16-byte value moved towards its end by `bytes` (0-15), zeros coming in.
block shift_right(block v, uint32_t bytes) {
    if (bytes & 8) v = {0, v.high};
    uint32_t shift = (bytes & 7) * 8;
    if (shift == 0) return v;
    return {v.high >> shift, v.low >> shift | v.high << (64 - shift)};
}
block merge(block kept, block replacing, block mask) {
    return {(kept.high & ~mask.high) | (replacing.high & mask.high),
            (kept.low & ~mask.low) | (replacing.low & mask.low)};
}
constexpr block ALL_BYTES = {~uint64_t{0}, ~uint64_t{0}};

// Aligned runs of whole words move with one host access: within each host word the two
// halfwords are swapped, the bytes of each halfword in order.
__m128i swap_halfwords(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}
uint8_t* dmem_at(uint32_t a) {
    return reinterpret_cast<uint8_t*>(dmem) + a;
}
// A block's bytes as lanes: halfword j of the block in lane j.
__m128i block_lanes(uint32_t a) {
    return swap_halfwords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem_at(a & 0xFF0))));
}
void put_block_lanes(uint32_t a, __m128i lanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem_at(a & 0xFF0)), swap_halfwords(lanes));
}

// Eight bytes, byte i in lane i as (byte << 8).
__m128i bytes_high_in_lanes(uint64_t value) {
    __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(value)));
    return _mm_unpacklo_epi8(_mm_setzero_si128(), bytes);
}
// Bits 14-7 of each lane, lane i giving byte i of a big-endian number.
uint64_t lanes_bits_14_7(const uint16_t* lanes) {
    __m128i bytes = _mm_and_si128(_mm_srli_epi16(lanes_load(lanes), 7), _mm_set1_epi16(0xFF));
    return __builtin_bswap64(
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(bytes, _mm_setzero_si128()))));
}

// The first `count` lanes of source over the eight lanes of the record from byte `at` (even, at
// most 16), the others kept.
void put_lanes(uint32_t vt, uint32_t at, __m128i source, uint32_t count) {
    alignas(16) static constexpr uint16_t FIRST[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                       0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FIRST + 8 - count));
    __m128i* to = reinterpret_cast<__m128i*>(record(vt) + at);
    __m128i kept = _mm_loadu_si128(to);
    _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(mask, source), _mm_andnot_si128(mask, kept)));
}

// SDV and SQV with some elements first copy elements 0-15 into the spill bytes.
void copy_to_spill(uint32_t vt) {
    std::memcpy(rsp.vr[vt].spill, rsp.vr[vt].lane, 16);
}

// ---- Acting conditions, one per member ----

bool lsv_acts(uint32_t e, uint32_t a) {
    return !(e & 1) && (a & 3) != 3;
}
bool llv_acts(uint32_t e) {
    return !(e & 1);
}
bool ldv_acts(uint32_t e) {
    return !(e & 1);
}
bool lqv_acts(uint32_t e, uint32_t a) {
    return !(e & 1) && !(a & 1);
}
bool lrv_acts(uint32_t e, uint32_t a) {
    return e == 0 && !(a & 1);
}
bool lpv_acts(uint32_t e) {
    return e == 0;
}
bool lhv_acts(uint32_t e, uint32_t a) {
    return e == 0 && (a & 14) == 0;
}
bool ltv_acts(uint32_t vt, uint32_t e, uint32_t a) {
    return (vt & 7) == 0 && !(e & 1) && (a & 15) == 0;
}

bool slv_acts(uint32_t e, uint32_t a) {
    return !(e & 1) && e <= 12 && !(a & 1);
}
bool sqv_acts(uint32_t e, uint32_t a) {
    return e > 0 || ((a & 15) <= 6 && !(a & 1));
}
bool srv_acts(uint32_t e, uint32_t a) {
    return e == 0 && !(a & 1);
}
bool spv_acts(uint32_t e) {
    return e == 0;
}
bool suv_acts(uint32_t e, uint32_t a) {
    return e == 0 && (a & 3) == 0;
}
bool shv_acts(uint32_t e, uint32_t a) {
    return e == 0 && (a & 14) == 0;
}
bool sfv_acts(uint32_t e) {
    return e == 0 || e == 8;
}
bool stv_acts(uint32_t vt, uint32_t e, uint32_t a) {
    return (vt & 7) == 0 && !(e & 1) && (a & 15) == 0;
}
bool sdv_copies_to_spill(uint32_t e) {
    return (e & 1) || e >= 9;
}
bool sqv_copies_to_spill(uint32_t e) {
    return e != 0;
}

// ---- Loads ----

void rsp_lbv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    *element_byte(vt, e) = *dmem_byte(address(base, offset, 1));
}

void rsp_lsv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 2);
    if (lsv_acts(e, a)) rsp.vr[vt].lane[e / 2] = static_cast<uint16_t>(dmem_read32(a) >> 16);
}

void rsp_llv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 4);
    if (llv_acts(e)) put_elements32(vt, e, dmem_read32(a));
}

void rsp_ldv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (!ldv_acts(e)) return;
    if ((a & 7) == 0) {
        __m128i v = swap_halfwords(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem_at(a))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(record(vt) + e), v);
        return;
    }
    put_elements64(vt, e, dmem_read64(a));
}

// To the end of A's 16-byte block: its halfwords from (A & 15) / 2 on into the lanes from e / 2.
void rsp_lqv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!lqv_acts(e, a)) return;
    __m128i lanes = block_lanes(a);
    if ((a & 15) == 0 && e == 0) {
        lanes_store(rsp.vr[vt].lane, lanes);
        return;
    }
    alignas(16) uint16_t from[16] = {};
    lanes_store(from, lanes);
    __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + (a & 15) / 2));
    put_lanes(vt, e, source, 8 - (a & 15) / 2);
}

// The bytes of A's block before A, into the last elements.
void rsp_lrv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!lrv_acts(e, a) || (a & 15) == 0) return;
    put_lanes(vt, 16 - (a & 15), block_lanes(a), (a & 15) / 2);
}

void rsp_lpv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (lpv_acts(e)) lanes_store(rsp.vr[vt].lane, bytes_high_in_lanes(dmem_read64(a)));
}

// A is not rounded down; the element rotates the 16 bytes from A.
void rsp_luv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    uint64_t bytes = dmem_read64(a);
    if (e != 0) bytes = rotate_left({bytes, dmem_read64(a + 8)}, (16 - e) & 15).high;
    lanes_store(rsp.vr[vt].lane, _mm_srli_epi16(bytes_high_in_lanes(bytes), 1));
}

// Every other byte from A (A & 15 is 0 or 1, so all of them lie in A's block).
void rsp_lhv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!lhv_acts(e, a)) return;
    uint64_t lanes[2] = {swap_lane_order(dmem_read64(a)), swap_lane_order(dmem_read64(a + 8))};
    __m128i halves;
    std::memcpy(&halves, lanes, 16);
    lanes_store(rsp.vr[vt].lane, _mm_and_si128(_mm_srli_epi16(halves, 1), _mm_set1_epi16(0x7F80)));
}

// Lane (k - e/2) & 7 of register vt + k takes halfword k of the block.
void rsp_ltv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!ltv_acts(vt, e, a)) return;
    alignas(16) uint16_t halves[8];
    lanes_store(halves, block_lanes(a));
    for (uint32_t k = 0; k < 8; k++) rsp.vr[vt + k].lane[(k - e / 2) & 7] = halves[k];
}

// ---- Stores ----

void rsp_sbv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    *dmem_byte(address(base, offset, 1)) = *element_byte(vt, e);
}

void rsp_ssv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 2);
    dmem_write16(a, *element_byte(vt, e) << 8 | *element_byte(vt, (e + 1) & 15));
}

// Elements e to e + 3 are lanes e / 2 and e / 2 + 1 (e even, at most 12); A is even.
void rsp_slv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 4);
    if (!slv_acts(e, a)) return;
    const uint16_t* lanes = rsp.vr[vt].lane + e / 2;
    if ((a & 3) == 0) {
        dmem[a >> 2] = static_cast<uint32_t>(lanes[0]) << 16 | lanes[1];
        return;
    }
    dmem_write16(a, lanes[0]);
    dmem_write16((a + 2) & 0xFFF, lanes[1]);
}

void rsp_sdv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (sdv_copies_to_spill(e)) copy_to_spill(vt);
    if (!(e & 1) && e <= 8) {
        if ((a & 7) == 0) {
            __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record(vt) + e));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dmem_at(a)), swap_halfwords(v));
            return;
        }
        uint64_t lanes;
        std::memcpy(&lanes, record(vt) + e, 8);
        dmem_write64(a, swap_lane_order(lanes));
        return;
    }
    dmem_write64(a, register_from(vt, e).high);
}

// The elements from e over the bytes from A to the end of A's block.
void rsp_sqv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!sqv_acts(e, a)) return;
    if (sqv_copies_to_spill(e)) copy_to_spill(vt);
    if ((a & 15) == 0 && e == 0) {
        put_block_lanes(a, lanes_load(rsp.vr[vt].lane));
        return;
    }
    if (!((a | e) & 1)) {
        // Whole lanes: the register twice over gives the lanes from e / 2 on, wrapping; they go
        // over the block's lanes from (A & 15) / 2, the excess landing in the scratch lanes 8-15.
        alignas(16) uint16_t lanes[16];
        __m128i whole = lanes_load(rsp.vr[vt].lane);
        lanes_store(lanes, whole);
        lanes_store(lanes + 8, whole);
        alignas(16) uint16_t out[16];
        lanes_store(out, block_lanes(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (a & 15) / 2),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + e / 2)));
        put_block_lanes(a, lanes_load(out));
        return;
    }
    block stored = shift_right(register_from(vt, e), a & 15);
    dmem_put_block(a, merge(dmem_block(a), stored, shift_right(ALL_BYTES, a & 15)));
}

// The last elements, into the bytes of A's block before A.
void rsp_srv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!srv_acts(e, a) || (a & 15) == 0) return;
    // The block's lanes sit at 8-15 of a scratch run; the register stored n / 2 lanes lower
    // covers just the first n / 2 of them with its last lanes.
    uint32_t n = a & 15;
    alignas(16) uint16_t out[16];
    lanes_store(out + 8, block_lanes(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n / 2), lanes_load(rsp.vr[vt].lane));
    put_block_lanes(a, lanes_load(out + 8));
}

void rsp_spv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (!spv_acts(e)) return;
    __m128i high_bytes = _mm_srli_epi16(lanes_load(rsp.vr[vt].lane), 8);
    uint64_t bytes =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(high_bytes, _mm_setzero_si128())));
    dmem_write64(a, __builtin_bswap64(bytes));
}

void rsp_suv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (suv_acts(e, a)) dmem_write64(a, lanes_bits_14_7(rsp.vr[vt].lane));
}

// Every other byte from A (A & 15 is 0 or 1); the bytes between keep their values.
void rsp_shv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!shv_acts(e, a)) return;
    uint64_t bytes = lanes_bits_14_7(rsp.vr[vt].lane);
    // Bytes 0-3 and 4-7 spread to every other byte of two big-endian numbers.
    auto spread = [](uint64_t four) {
        uint64_t v = (four | four << 16) & 0x0000FFFF0000FFFFull;
        v = (v | v << 8) & 0x00FF00FF00FF00FFull;
        return v << 8;
    };
    constexpr uint64_t KEPT = 0x00FF00FF00FF00FFull;
    dmem_write64(a, (dmem_read64(a) & KEPT) | spread(bytes >> 32));
    dmem_write64(a + 8, (dmem_read64(a + 8) & KEPT) | spread(bytes & 0xFFFFFFFF));
}

// Every fourth byte from B = A with bits 3-2 cleared: lanes 0-3 for e = 0, lanes 4-7 for e = 8.
void rsp_sfv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!sfv_acts(e)) return;
    uint32_t b = a & ~12u;
    for (uint32_t i = 0; i < 4; i++)
        *dmem_byte(b + 4 * i) = static_cast<uint8_t>(rsp.vr[vt].lane[e / 2 + i] >> 7);
}

// Halfword k of the block takes lane k of register vt + ((k + e/2) & 7).
void rsp_stv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!stv_acts(vt, e, a)) return;
    alignas(16) uint16_t halves[8];
    for (uint32_t k = 0; k < 8; k++) halves[k] = rsp.vr[vt + ((k + e / 2) & 7)].lane[k];
    put_block_lanes(a, lanes_load(halves));
}

// LFV, SWV.
void rsp_nop(uint32_t, uint32_t, int32_t, uint32_t) {}
// LWV and the unassigned rd values.
void rsp_lswc2_reserved(uint32_t, uint32_t, int32_t, uint32_t) {}

}  // namespace

// clang-format off
#define RESERVED4 rsp_lswc2_reserved, rsp_lswc2_reserved, rsp_lswc2_reserved, rsp_lswc2_reserved

#define LWC2_ROWS \
    rsp_lbv, rsp_lsv, rsp_llv, rsp_ldv,                      /* 0-3 */ \
    rsp_lqv, rsp_lrv, rsp_lpv, rsp_luv,                      /* 4-7 */ \
    rsp_lhv, rsp_nop, rsp_lswc2_reserved, rsp_ltv,           /* 8-11: LHV, LFV, LWV, LTV */ \
    RESERVED4, RESERVED4, RESERVED4, RESERVED4, RESERVED4    /* 12-31 */

#define SWC2_ROWS \
    rsp_sbv, rsp_ssv, rsp_slv, rsp_sdv,                      /* 0-3 */ \
    rsp_sqv, rsp_srv, rsp_spv, rsp_suv,                      /* 4-7 */ \
    rsp_shv, rsp_sfv, rsp_nop, rsp_stv,                      /* 8-11: SHV, SFV, SWV, STV */ \
    RESERVED4, RESERVED4, RESERVED4, RESERVED4, RESERVED4    /* 12-31 */

constexpr rsp_load_store_fn rsp_lwc2_table[32] = {LWC2_ROWS};
constexpr rsp_load_store_fn rsp_swc2_table[32] = {SWC2_ROWS};
static_assert(row_count(LWC2_ROWS) == 32 && row_count(SWC2_ROWS) == 32);
// clang-format on

#undef SWC2_ROWS
#undef LWC2_ROWS
#undef RESERVED4
