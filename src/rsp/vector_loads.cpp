// Vector loads and stores (LWC2, SWC2): bytes between dmem and a vector register's elements.
// Each member acts only for the elements and alignments its `*_acts` predicate admits and
// otherwise touches nothing. A load that runs past element 15 writes the register's spill bytes
// (elements 16-31); a store wraps element numbers at 16. Every dmem address wraps at 4 KB.
#include <cstring>

#include "rsp_private.h"

namespace {

uint32_t address(uint32_t base, int32_t offset, uint32_t scale) {
    return (rsp.sr[base] + static_cast<uint32_t>(offset) * scale) & 0xFFF;
}

void load_bytes(uint32_t vt, uint32_t e, uint32_t a, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) *element_byte(vt, e + i) = *dmem_byte(a + i);
}

void store_bytes(uint32_t vt, uint32_t e, uint32_t a, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) *dmem_byte(a + i) = *element_byte(vt, (e + i) & 15);
}

// SDV and SQV with some elements first copy elements 0-15 into the spill bytes.
void copy_to_spill(uint32_t vt) {
    std::memcpy(rsp.vr[vt].spill, rsp.vr[vt].lane, 16);
}

// An aligned run of dmem as big-endian halfwords: within each host word the two halfwords are
// swapped, so a run of whole words is one unaligned move plus a halfword swap.
const uint8_t* dmem_at(uint32_t a) {
    return reinterpret_cast<const uint8_t*>(dmem) + a;
}
uint8_t* dmem_at_mutable(uint32_t a) {
    return reinterpret_cast<uint8_t*>(dmem) + a;
}
__m128i swap_halfwords(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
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
    if (lsv_acts(e, a)) load_bytes(vt, e, a, 2);
}

void rsp_llv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 4);
    if (llv_acts(e)) load_bytes(vt, e, a, 4);
}

void rsp_ldv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (!ldv_acts(e)) return;
    if ((a & 7) == 0 && e <= 8) {
        __m128i v = swap_halfwords(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem_at(a))));
        std::memcpy(&rsp.vr[vt].lane[e / 2], &v, 8);
        return;
    }
    load_bytes(vt, e, a, 8);
}

// To the end of A's 16-byte block.
void rsp_lqv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!lqv_acts(e, a)) return;
    if ((a & 15) == 0 && e == 0) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem_at(a)));
        lanes_store(rsp.vr[vt].lane, swap_halfwords(v));
        return;
    }
    load_bytes(vt, e, a, 16 - (a & 15));
}

// The bytes of A's block before A, into the last elements.
void rsp_lrv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!lrv_acts(e, a)) return;
    uint32_t n = a & 15;
    load_bytes(vt, 16 - n, a & ~15u, n);
}

void rsp_lpv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (!lpv_acts(e)) return;
    for (uint32_t i = 0; i < 8; i++)
        rsp.vr[vt].lane[i] = static_cast<uint16_t>(*dmem_byte(a + i) << 8);
}

// A is not rounded down; the element rotates the bytes.
void rsp_luv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    for (uint32_t i = 0; i < 8; i++)
        rsp.vr[vt].lane[i] = static_cast<uint16_t>(*dmem_byte(a + ((i - e) & 15)) << 7);
}

void rsp_lhv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!lhv_acts(e, a)) return;
    for (uint32_t i = 0; i < 8; i++)
        rsp.vr[vt].lane[i] = static_cast<uint16_t>(*dmem_byte(a + 2 * i) << 7);
}

// Lane (k - e/2) & 7 of register vt + k takes halfword k of the block.
void rsp_ltv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!ltv_acts(vt, e, a)) return;
    for (uint32_t k = 0; k < 8; k++) {
        uint32_t lane = (k - e / 2) & 7;
        rsp.vr[vt + k].lane[lane] =
            static_cast<uint16_t>(*dmem_byte(a + 2 * k) << 8 | *dmem_byte(a + 2 * k + 1));
    }
}

// ---- Stores ----

void rsp_sbv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    *dmem_byte(address(base, offset, 1)) = *element_byte(vt, e);
}

void rsp_ssv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    store_bytes(vt, e, address(base, offset, 2), 2);
}

void rsp_slv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 4);
    if (slv_acts(e, a)) store_bytes(vt, e, a, 4);
}

void rsp_sdv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (sdv_copies_to_spill(e)) copy_to_spill(vt);
    if ((a & 7) == 0 && !(e & 1) && e <= 8) {
        __m128i v;
        std::memcpy(&v, &rsp.vr[vt].lane[e / 2], 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dmem_at_mutable(a)), swap_halfwords(v));
        return;
    }
    store_bytes(vt, e, a, 8);
}

void rsp_sqv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!sqv_acts(e, a)) return;
    if (sqv_copies_to_spill(e)) copy_to_spill(vt);
    if ((a & 15) == 0 && e == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem_at_mutable(a)),
                         swap_halfwords(lanes_load(rsp.vr[vt].lane)));
        return;
    }
    store_bytes(vt, e, a, 16 - (a & 15));
}

// The last elements, into the bytes of A's block before A.
void rsp_srv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!srv_acts(e, a)) return;
    uint32_t n = a & 15;
    store_bytes(vt, 16 - n, a & ~15u, n);
}

void rsp_spv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (!spv_acts(e)) return;
    for (uint32_t i = 0; i < 8; i++)
        *dmem_byte(a + i) = static_cast<uint8_t>(rsp.vr[vt].lane[i] >> 8);
}

void rsp_suv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 8);
    if (!suv_acts(e, a)) return;
    for (uint32_t i = 0; i < 8; i++)
        *dmem_byte(a + i) = static_cast<uint8_t>(rsp.vr[vt].lane[i] >> 7);
}

void rsp_shv(uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    uint32_t a = address(base, offset, 16);
    if (!shv_acts(e, a)) return;
    for (uint32_t i = 0; i < 8; i++)
        *dmem_byte(a + 2 * i) = static_cast<uint8_t>(rsp.vr[vt].lane[i] >> 7);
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
    for (uint32_t k = 0; k < 8; k++) {
        uint16_t lane = rsp.vr[vt + ((k + e / 2) & 7)].lane[k];
        *dmem_byte(a + 2 * k) = static_cast<uint8_t>(lane >> 8);
        *dmem_byte(a + 2 * k + 1) = static_cast<uint8_t>(lane);
    }
}

// LFV, SWV.
void rsp_nop(uint32_t, uint32_t, int32_t, uint32_t) {}
// LWV and the unassigned rd values.
void rsp_lswc2_reserved(uint32_t, uint32_t, int32_t, uint32_t) {}

}  // namespace

// clang-format off
#define RESERVED4 rsp_lswc2_reserved, rsp_lswc2_reserved, rsp_lswc2_reserved, rsp_lswc2_reserved

const rsp_load_store_fn rsp_lwc2_table[32] = {
    rsp_lbv, rsp_lsv, rsp_llv, rsp_ldv,                      // 0-3
    rsp_lqv, rsp_lrv, rsp_lpv, rsp_luv,                      // 4-7
    rsp_lhv, rsp_nop, rsp_lswc2_reserved, rsp_ltv,           // 8-11: LHV, LFV, LWV, LTV
    RESERVED4, RESERVED4, RESERVED4, RESERVED4, RESERVED4,   // 12-31
};

const rsp_load_store_fn rsp_swc2_table[32] = {
    rsp_sbv, rsp_ssv, rsp_slv, rsp_sdv,                      // 0-3
    rsp_sqv, rsp_srv, rsp_spv, rsp_suv,                      // 4-7
    rsp_shv, rsp_sfv, rsp_nop, rsp_stv,                      // 8-11: SHV, SFV, SWV, STV
    RESERVED4, RESERVED4, RESERVED4, RESERVED4, RESERVED4,   // 12-31
};
// clang-format on

#undef RESERVED4

static_assert(sizeof(rsp_lwc2_table) / sizeof(rsp_lwc2_table[0]) == 32);
static_assert(sizeof(rsp_swc2_table) / sizeof(rsp_swc2_table[0]) == 32);
