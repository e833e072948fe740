// Vector loads and stores (LWC2, SWC2): bytes between dmem and a vector register's elements.
// Every member acts for every element and every address. A register is its 16 element bytes: a
// load drops the bytes that would land past element 15, a store reads element (e + i) & 15; the
// record's spill bytes are never written or read here. Every dmem byte address wraps at 4 KB on
// its own. The members fall into three address shapes:
//   - a straight run of bytes from A (LBV-LDV, SBV-SDV);
//   - A's 16-byte block (LQV, LRV, SQV, SRV), which never wraps;
//   - the 16-byte window from A & ~7 (LPV, LUV, LHV, LFV, LTV and their stores, SWV): window
//     position p is byte (A & ~7) + (p & 15).
//
// The cases microcode uses all the time are straight-line moves of halfwords and words. The
// rest works on 16-byte big-endian values: dmem is gathered from the host words an access
// touches (the word index wraps, so the 4 KB wrap costs nothing), a register's lanes are
// big-endian halfwords, and a value is rotated or masked as a whole.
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

// The four bytes from a (any a: the word index wraps).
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
[[gnu::always_inline]] inline void dmem_write64(uint32_t a, uint64_t value) {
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
// The four bytes of value to the bytes from a, each wrapping on its own.
void dmem_write32(uint32_t a, uint32_t value) {
    for (uint32_t i = 0; i < 4; i++) *dmem_byte(a + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A 16-byte big-endian value: high holds bytes 0-7, low bytes 8-15.
struct block {
    uint64_t high, low;
};
constexpr block ALL_BYTES = {~uint64_t{0}, ~uint64_t{0}};

// The 16 bytes of the four words from `index` on, each index wrapping.
block dmem_words(uint32_t index) {
    return {dmem_pair(index), dmem_pair(index + 2)};
}
void dmem_put_words(uint32_t index, block b) {
    dmem_put_pair(index, b.high);
    dmem_put_pair(index + 2, b.low);
}
// A's 16-byte block (a & 0xFF0 .. + 15), and A's window: the 16 bytes from a & ~7.
block dmem_block(uint32_t a) {
    return dmem_words((a & 0xFF0) >> 2);
}
void dmem_put_block(uint32_t a, block b) {
    dmem_put_words((a & 0xFF0) >> 2, b);
}
block dmem_window(uint32_t a) {
    return dmem_words((a & 0xFF8) >> 2);
}
void dmem_put_window(uint32_t a, block b) {
    dmem_put_words((a & 0xFF8) >> 2, b);
}
// The 16 bytes from a.
block dmem_run(uint32_t a) {
    return {dmem_read64(a), dmem_read64(a + 8)};
}

// ---- 16-byte values ----

// Byte p of the result is byte (p + bytes) & 15 of v.
block rotate_left(block v, uint32_t bytes) {
    if (bytes & 8) v = {v.low, v.high};
    uint32_t shift = (bytes & 7) * 8;
    if (shift == 0) return v;
    return {v.high << shift | v.low >> (64 - shift), v.low << shift | v.high >> (64 - shift)};
}
// Moved towards its end by `bytes` (0-15), zeros coming in.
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
// Bytes first .. end - 1 set (0 <= first <= end <= 16).
block byte_range(uint32_t first, uint32_t end) {
    const block from_first = first < 16 ? shift_right(ALL_BYTES, first) : block{0, 0};
    const block from_end = end < 16 ? shift_right(ALL_BYTES, end) : block{0, 0};
    return {from_first.high & ~from_end.high, from_first.low & ~from_end.low};
}

// ---- Registers ----

// Reverses the order of the four halfwords: lanes in host order to a big-endian number and back.
uint64_t swap_lane_order(uint64_t v) {
    v = v >> 32 | v << 32;
    return (v >> 16 & 0x0000FFFF0000FFFFull) | (v & 0x0000FFFF0000FFFFull) << 16;
}

uint8_t* record(uint32_t vt) {
    return reinterpret_cast<uint8_t*>(&rsp.vr[vt]);
}
// Elements e to e + 3 or e + 7 (e even and the run inside the register), from lane e / 2 on.
void put_elements32(uint32_t vt, uint32_t e, uint32_t value) {
    uint32_t lanes = value << 16 | value >> 16;
    std::memcpy(record(vt) + e, &lanes, 4);
}
void put_elements64(uint32_t vt, uint32_t e, uint64_t value) {
    uint64_t lanes = swap_lane_order(value);
    std::memcpy(record(vt) + e, &lanes, 8);
}

// Eight host-order lanes as one big-endian value, and back.
block lanes_as_block(const uint16_t* lanes) {
    uint64_t halves[2];
    std::memcpy(halves, lanes, 16);
    return {swap_lane_order(halves[0]), swap_lane_order(halves[1])};
}
__m128i block_as_lanes(block v) {
    const uint64_t halves[2] = {swap_lane_order(v.high), swap_lane_order(v.low)};
    __m128i result;
    std::memcpy(&result, halves, 16);
    return result;
}

// Elements 0-15 as one big-endian value, and back.
block register_value(uint32_t vt) {
    return lanes_as_block(rsp.vr[vt].lane);
}
void put_register(uint32_t vt, block v) {
    lanes_store(rsp.vr[vt].lane, block_as_lanes(v));
}
// The elements from e on, wrapping at 16.
block register_from(uint32_t vt, uint32_t e) {
    return rotate_left(register_value(vt), e);
}

// The general forms below are kept out of line, so that the members' common cases stay short.

// Elements first .. end - 1 take the bytes of `from` at the same places: the straight runs and
// the blocks once the element or the address breaks the halfword lanes.
[[gnu::noinline]] void load_elements(uint32_t vt, block from, uint32_t first, uint32_t end) {
    put_register(vt, merge(register_value(vt), from, byte_range(first, end)));
}
// Elements e .. e + n - 1 (those up to 15) from the bytes from a.
[[gnu::noinline]] void load_run(uint32_t vt, uint32_t e, uint32_t a, uint32_t n) {
    load_elements(vt, dmem_run(a - e), e, e + n < 16 ? e + n : 16);
}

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
// One byte of each lane, lane i giving byte i of a big-endian number: bits 15-8 or bits 14-7.
uint64_t lanes_bits_15_8(__m128i lanes) {
    __m128i bytes = _mm_srli_epi16(lanes, 8);
    return __builtin_bswap64(
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(bytes, _mm_setzero_si128()))));
}
uint64_t lanes_bits_14_7(__m128i lanes) {
    return lanes_bits_15_8(_mm_slli_epi16(lanes, 1));
}

// The first `count` lanes of source over the eight lanes of the record from byte `at` (even,
// and the lanes written inside the register), the others kept.
void put_lanes(uint32_t vt, uint32_t at, __m128i source, uint32_t count) {
    alignas(16) static constexpr uint16_t FIRST[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                       0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FIRST + 8 - count));
    __m128i* to = reinterpret_cast<__m128i*>(record(vt) + at);
    __m128i kept = _mm_loadu_si128(to);
    _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(mask, source), _mm_andnot_si128(mask, kept)));
}

// ---- Loads ----

void rsp_lbv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    *element_byte(vt, e) = *dmem_byte(address(base, offset, 1));
}

void rsp_lsv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 2);
    if (!(e & 1)) rsp.vr[vt].lane[e / 2] = static_cast<uint16_t>(dmem_read32(a) >> 16);
    else load_run(vt, e, a, 2);
}

void rsp_llv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 4);
    if (!(e & 1) && e <= 12) put_elements32(vt, e, dmem_read32(a));
    else load_run(vt, e, a, 4);
}

void rsp_ldv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if ((e & 1) || e > 8) {
        load_run(vt, e, a, 8);
    } else if ((a & 7) == 0) {
        __m128i v = swap_halfwords(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem_at(a))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(record(vt) + e), v);
    } else {
        put_elements64(vt, e, dmem_read64(a));
    }
}

// From A to the end of its block, into the elements from e.
void rsp_lqv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (e != 0 || (a & 1)) {
        load_run(vt, e, a, 16 - (a & 15));
        return;
    }
    __m128i lanes = block_lanes(a);
    if ((a & 15) == 0) {
        lanes_store(rsp.vr[vt].lane, lanes);
        return;
    }
    // Whole lanes: the block's halfwords from (A & 15) / 2 on into the first lanes.
    alignas(16) uint16_t from[16] = {};
    lanes_store(from, lanes);
    __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + (a & 15) / 2));
    put_lanes(vt, 0, source, 8 - (a & 15) / 2);
}

// The n = A & 15 bytes of A's block before A, into the last n elements moved on by e.
void rsp_lrv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    uint32_t n = a & 15;
    if (e >= n) return;
    if (!((n | e) & 1)) {
        put_lanes(vt, 16 - n + e, block_lanes(a), (n - e) / 2);
        return;
    }
    load_elements(vt, rotate_left(dmem_block(a), (n - e) & 15), 16 - n + e, 16);
}

// The eight bytes from window position (A & 7) - e on: with e = 0, the bytes from A.
uint64_t window_bytes(uint32_t a, uint32_t e) {
    if (e == 0) return dmem_read64(a);
    return rotate_left(dmem_window(a), ((a & 7) - e) & 15).high;
}

void rsp_lpv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    lanes_store(rsp.vr[vt].lane, bytes_high_in_lanes(window_bytes(a, e)));
}

void rsp_luv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    lanes_store(rsp.vr[vt].lane, _mm_srli_epi16(bytes_high_in_lanes(window_bytes(a, e)), 1));
}

// Lane i takes window position (A & 7) + 2i - e, shifted left by 7.
void rsp_lhv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    __m128i halves = block_as_lanes(rotate_left(dmem_window(a), ((a & 7) - e) & 15));
    lanes_store(rsp.vr[vt].lane, _mm_and_si128(_mm_srli_epi16(halves, 1), _mm_set1_epi16(0x7F80)));
}

// Every fourth byte: lane i of an eight-lane value takes window position (A & 7) + P[i] - e
// shifted left by 7, and the elements e .. e + 7 (those up to 15) take that value's bytes.
void rsp_lfv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    static constexpr uint32_t P[8] = {0, 4, 8, 12, 8, 12, 0, 4};
    uint32_t a = address(base, offset, 16);
    const block rotated = rotate_left(dmem_window(a), ((a & 7) - e) & 15);
    uint64_t halves[2] = {0, 0};
    for (uint32_t i = 0; i < 8; i++) {
        const uint64_t& half = P[i] < 8 ? rotated.high : rotated.low;
        const uint64_t byte = (half >> (56 - 8 * (P[i] & 7))) & 0xFF;
        halves[i / 4] |= (byte << 7) << (48 - 16 * (i & 3));
    }
    load_elements(vt, {halves[0], halves[1]}, e, e + 8 < 16 ? e + 8 : 16);
}

// Transposed into the group of eight registers vt & 0x18: register G + ((e / 2 + i) & 7)
// takes, in its lane i, the window's bytes whose addresses end in (e + 2i) & 15 and the next.
// A & 7 plays no part; A & 8 says where those bytes sit in the window.
void rsp_ltv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    const uint32_t group = vt & 0x18;
    alignas(16) uint16_t lanes[8];
    if (!(a & 8) && !(e & 1)) {
        // The window is A's block and the element whole lanes: register G + k takes halfword k
        // of the block in its lane (k - e / 2) & 7.
        lanes_store(lanes, block_lanes(a));
        for (uint32_t k = 0; k < 8; k++) rsp.vr[group + k].lane[(k - e / 2) & 7] = lanes[k];
        return;
    }
    lanes_store(lanes, block_as_lanes(rotate_left(dmem_window(a), (e - (a & 8)) & 15)));
    for (uint32_t i = 0; i < 8; i++) rsp.vr[group + ((e / 2 + i) & 7)].lane[i] = lanes[i];
}

// ---- Stores ----

void rsp_sbv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    *dmem_byte(address(base, offset, 1)) = *element_byte(vt, e);
}

void rsp_ssv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 2);
    dmem_write16(a, *element_byte(vt, e) << 8 | *element_byte(vt, (e + 1) & 15));
}

// The elements from e on (wrapping at 16) over the bytes from a: four or eight of them.
[[gnu::noinline]] void store_run4(uint32_t vt, uint32_t e, uint32_t a) {
    dmem_write32(a, static_cast<uint32_t>(register_from(vt, e).high >> 32));
}
[[gnu::noinline]] void store_run8(uint32_t vt, uint32_t e, uint32_t a) {
    dmem_write64(a, register_from(vt, e).high);
}

void rsp_slv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 4);
    if ((e & 1) || e > 12) {
        store_run4(vt, e, a);
        return;
    }
    // Elements e to e + 3 are lanes e / 2 and e / 2 + 1.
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
    if ((e & 1) || e > 8) {
        store_run8(vt, e, a);
        return;
    }
    if ((a & 7) == 0) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record(vt) + e));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dmem_at(a)), swap_halfwords(v));
        return;
    }
    uint64_t lanes;
    std::memcpy(&lanes, record(vt) + e, 8);
    dmem_write64(a, swap_lane_order(lanes));
}

// Bytes first .. end - 1 of A's block take the elements from e (at A) on, wrapping: SQV's bytes
// from A to the block's end, SRV's before A.
[[gnu::noinline]] void store_in_block(uint32_t vt, uint32_t e, uint32_t a, uint32_t first,
                                      uint32_t end) {
    block stored = register_from(vt, (e - (a & 15)) & 15);
    dmem_put_block(a, merge(dmem_block(a), stored, byte_range(first, end)));
}

// The elements from e over the bytes from A to the end of A's block.
void rsp_sqv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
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
    store_in_block(vt, e, a, a & 15, 16);
}

// The n = A & 15 bytes of A's block before A take elements e + 16 - n on, wrapping.
void rsp_srv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    uint32_t n = a & 15;
    if (n == 0) return;
    if (e == 0 && !(n & 1)) {
        // The block's lanes sit at 8-15 of a scratch run; the register stored n / 2 lanes lower
        // covers just the first n / 2 of them with its last lanes.
        alignas(16) uint16_t out[16];
        lanes_store(out + 8, block_lanes(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n / 2), lanes_load(rsp.vr[vt].lane));
        put_block_lanes(a, lanes_load(out + 8));
        return;
    }
    store_in_block(vt, e, a, 0, n);
}

// Byte A + i takes one byte of lane (e + i) & 7: bits 15-8 while (e + i) & 15 is below 8 and
// bits 14-7 from there (SPV), or the other way round (SUV). The 16 bytes of the two forms in a
// row, rotated by e, give the eight stored.
[[gnu::noinline]] void store_packed_rotated(uint32_t a, __m128i lanes, uint32_t e,
                                            bool unsigned_first) {
    const uint64_t high = lanes_bits_15_8(lanes), middle = lanes_bits_14_7(lanes);
    const block forms = unsigned_first ? block{middle, high} : block{high, middle};
    dmem_write64(a, rotate_left(forms, e).high);
}
[[gnu::always_inline]] inline void store_packed(uint32_t a, uint32_t vt, uint32_t e,
                                                bool unsigned_first) {
    __m128i lanes = lanes_load(rsp.vr[vt].lane);
    if (e == 0) {
        dmem_write64(a, unsigned_first ? lanes_bits_14_7(lanes) : lanes_bits_15_8(lanes));
        return;
    }
    store_packed_rotated(a, lanes, e, unsigned_first);
}

void rsp_spv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    store_packed(address(base, offset, 8), vt, e, false);
}

void rsp_suv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    store_packed(address(base, offset, 8), vt, e, true);
}

// Window position (A & 7) + 2i takes bits 14-7 of the halfword at elements e + 2i and the next;
// the positions between keep their bytes.
void rsp_shv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    const uint32_t at = a & 7;
    const uint64_t bytes = lanes_bits_14_7(block_as_lanes(register_from(vt, e)));
    // Bytes 0-3 and 4-7 spread to every other byte of two big-endian numbers.
    auto spread = [](uint64_t four) {
        uint64_t v = (four | four << 16) & 0x0000FFFF0000FFFFull;
        v = (v | v << 8) & 0x00FF00FF00FF00FFull;
        return v << 8;
    };
    constexpr uint64_t KEPT = 0x00FF00FF00FF00FFull;
    block window = rotate_left(dmem_window(a), at);
    window = {(window.high & KEPT) | spread(bytes >> 32),
              (window.low & KEPT) | spread(bytes & 0xFFFFFFFF)};
    dmem_put_window(a, rotate_left(window, (16 - at) & 15));
}

// Window position (A & 7) + 4i takes bits 14-7 of lane SFV_LANES[e][i], or 0 where the element
// names no lane. Each row stays in one half of the register and rotates inside it.
void rsp_sfv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    static constexpr int8_t SFV_LANES[16][4] = {
        {0, 1, 2, 3},      // e 0
        {6, 7, 4, 5},      // e 1
        {-1, -1, -1, -1},  // e 2
        {-1, -1, -1, -1},  // e 3
        {1, 2, 3, 0},      // e 4
        {7, 4, 5, 6},      // e 5
        {-1, -1, -1, -1},  // e 6
        {-1, -1, -1, -1},  // e 7
        {4, 5, 6, 7},      // e 8
        {-1, -1, -1, -1},  // e 9
        {-1, -1, -1, -1},  // e 10
        {3, 0, 1, 2},      // e 11
        {5, 6, 7, 4},      // e 12
        {-1, -1, -1, -1},  // e 13
        {-1, -1, -1, -1},  // e 14
        {0, 1, 2, 3},      // e 15
    };
    uint32_t a = address(base, offset, 16);
    const uint32_t window = a & 0xFF8;
    for (uint32_t i = 0; i < 4; i++) {
        const int8_t lane = SFV_LANES[e][i];
        *dmem_byte(window + (((a & 7) + 4 * i) & 15)) =
            lane < 0 ? 0 : static_cast<uint8_t>(rsp.vr[vt].lane[lane] >> 7);
    }
}

// The whole register, element (e + i) & 15 at window position (A & 7) + i.
void rsp_swv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    dmem_put_window(a, register_from(vt, (e - (a & 7)) & 15));
}

// The diagonal of the group vt & 0x18, lane j from register G + ((j + e / 2) & 7), written round
// the window from position A & 7.
void rsp_stv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    const uint32_t group = vt & 0x18;
    alignas(16) uint16_t diagonal[8];
    for (uint32_t j = 0; j < 8; j++) diagonal[j] = rsp.vr[group + ((j + e / 2) & 7)].lane[j];
    if ((a & 15) == 0) put_block_lanes(a, lanes_load(diagonal));
    else dmem_put_window(a, rotate_left(lanes_as_block(diagonal), (16 - (a & 7)) & 15));
}

// LWV and the unassigned rd values.
void rsp_lswc2_reserved(uint32_t, uint32_t, int32_t, uint32_t) {}

}  // namespace

// clang-format off
#define RESERVED4 rsp_lswc2_reserved, rsp_lswc2_reserved, rsp_lswc2_reserved, rsp_lswc2_reserved

#define LWC2_ROWS \
    rsp_lbv, rsp_lsv, rsp_llv, rsp_ldv,                      /* 0-3 */ \
    rsp_lqv, rsp_lrv, rsp_lpv, rsp_luv,                      /* 4-7 */ \
    rsp_lhv, rsp_lfv, rsp_lswc2_reserved, rsp_ltv,           /* 8-11: LHV, LFV, LWV, LTV */ \
    RESERVED4, RESERVED4, RESERVED4, RESERVED4, RESERVED4    /* 12-31 */

#define SWC2_ROWS \
    rsp_sbv, rsp_ssv, rsp_slv, rsp_sdv,                      /* 0-3 */ \
    rsp_sqv, rsp_srv, rsp_spv, rsp_suv,                      /* 4-7 */ \
    rsp_shv, rsp_sfv, rsp_swv, rsp_stv,                      /* 8-11: SHV, SFV, SWV, STV */ \
    RESERVED4, RESERVED4, RESERVED4, RESERVED4, RESERVED4    /* 12-31 */

constexpr rsp_load_store_fn rsp_lwc2_table[32] = {LWC2_ROWS};
constexpr rsp_load_store_fn rsp_swc2_table[32] = {SWC2_ROWS};
static_assert(row_count(LWC2_ROWS) == 32 && row_count(SWC2_ROWS) == 32);
// clang-format on

#undef SWC2_ROWS
#undef LWC2_ROWS
#undef RESERVED4
