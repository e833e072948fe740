// Per-lane reference of the vector unit: 48-bit accumulator values in int64_t, flags as bools,
// memory byte by byte.
#include "rsp/vector_oracle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vector_oracle {
namespace {

constexpr int64_t BIT47 = int64_t{1} << 47;

int64_t wrap48(int64_t v) {
    uint64_t low48 = static_cast<uint64_t>(v) & 0xFFFFFFFFFFFFull;
    return static_cast<int64_t>(low48 ^ static_cast<uint64_t>(BIT47)) - BIT47;
}
// Floor division by 2^16 without shifting a negative value.
int64_t shr16(int64_t v) {
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}
int64_t clamp16(int64_t v) {
    return std::clamp<int64_t>(v, -32768, 32767);
}

struct lane_view {
    rsp_state& st;
    uint32_t i;
    int64_t acc() const {
        uint64_t v = static_cast<uint64_t>(st.acc_high[i]) << 32 |
                     static_cast<uint64_t>(st.acc_mid[i]) << 16 | st.acc_low[i];
        return wrap48(static_cast<int64_t>(v));
    }
    void set_acc(int64_t v) {
        uint64_t u = static_cast<uint64_t>(wrap48(v));
        st.acc_high[i] = static_cast<uint16_t>(u >> 32);
        st.acc_mid[i] = static_cast<uint16_t>(u >> 16);
        st.acc_low[i] = static_cast<uint16_t>(u);
    }
};

uint16_t uclamp(int64_t acc) {
    if (acc < 0) return 0;
    if (shr16(acc) > 32767) return 0xFFFF;
    return static_cast<uint16_t>(shr16(acc));
}
uint16_t lowclamp(int64_t acc) {
    int64_t high = shr16(acc);
    if (high >= -32768 && high <= 32767) return static_cast<uint16_t>(acc);
    return acc < 0 ? 0 : 0xFFFF;
}
// VMULQ's and VMACQ's result from x = acc >> 16: clamp16(x >> 1) with the low four bits cleared.
uint16_t quantised(int64_t x) {
    int64_t half = x >= 0 ? x / 2 : -((-x + 1) / 2);
    return static_cast<uint16_t>(static_cast<uint16_t>(clamp16(half)) & 0xFFF0);
}

// One lane of one non-divide operation; returns the result lane.
uint16_t lane_op(uint32_t funct, rsp_state& st, uint32_t i, uint16_t vs, uint16_t vt, uint16_t vd) {
    lane_view lane{st, i};
    int64_t s = static_cast<int16_t>(vs), t = static_cast<int16_t>(vt);
    int64_t su = vs, tu = vt;
    uint32_t e = (st.insn >> 21) & 15;
    bool carry = st.vco_carry[i], ne = st.vco_ne[i], le = st.vcc_compare[i], ge = st.vcc_clip[i],
         vce = st.vce[i];
    int64_t r = 0;
    auto set_flags = [&](bool new_carry, bool new_ne, bool new_le, bool new_ge, bool new_vce) {
        st.vco_carry[i] = new_carry;
        st.vco_ne[i] = new_ne;
        st.vcc_compare[i] = new_le;
        st.vcc_clip[i] = new_ge;
        st.vce[i] = new_vce;
    };
    auto low_result = [&](int64_t v) {
        st.acc_low[i] = static_cast<uint16_t>(v);
        return static_cast<uint16_t>(v);
    };
    switch (funct) {
        case 0:
            lane.set_acc(2 * s * t + 0x8000);
            return static_cast<uint16_t>(clamp16(shr16(lane.acc())));
        case 1:
            lane.set_acc(2 * s * t + 0x8000);
            return uclamp(lane.acc());
        case 2:
        case 10: {
            // VRNDP adds when acc >= 0, VRNDN when acc < 0; bit 0 of the vs field (not the
            // register) puts t at bit 16 instead of bit 0.
            int64_t acc = lane.acc();
            int64_t addend = (st.insn >> 11) & 1 ? t * 65536 : t;
            if (funct == 2 ? acc >= 0 : acc < 0) lane.set_acc(acc + addend);
            return static_cast<uint16_t>(clamp16(shr16(lane.acc())));
        }
        case 3: {
            int64_t p = s * t;
            if (p < 0) p += 31;
            lane.set_acc(p * 65536);
            return quantised(p);
        }
        case 4:
            lane.set_acc((su * tu) / 65536);
            return st.acc_low[i];
        case 5:
            lane.set_acc(s * tu);
            return st.acc_mid[i];
        case 6:
            lane.set_acc(su * t);
            return st.acc_low[i];
        case 7:
            lane.set_acc(s * t * 65536);
            return static_cast<uint16_t>(clamp16(s * t));
        case 8:
            lane.set_acc(lane.acc() + 2 * s * t);
            return static_cast<uint16_t>(clamp16(shr16(lane.acc())));
        case 9:
            lane.set_acc(lane.acc() + 2 * s * t);
            return uclamp(lane.acc());
        case 11: {
            // An even level acc >> 21 other than 0 moves one step towards zero.
            constexpr int64_t STEP = int64_t{1} << 21;
            int64_t acc = lane.acc();
            if ((acc & STEP) == 0) {
                if (acc < 0)
                    acc += STEP;
                else if (acc >= 2 * STEP)
                    acc -= STEP;
            }
            lane.set_acc(acc);
            return quantised(shr16(acc));
        }
        case 12:
            lane.set_acc(lane.acc() + (su * tu) / 65536);
            return lowclamp(lane.acc());
        case 13:
            lane.set_acc(lane.acc() + s * tu);
            return static_cast<uint16_t>(clamp16(shr16(lane.acc())));
        case 14:
            lane.set_acc(lane.acc() + su * t);
            return lowclamp(lane.acc());
        case 15:
            lane.set_acc(lane.acc() + s * t * 65536);
            return static_cast<uint16_t>(clamp16(shr16(lane.acc())));
        case 16:
            r = s + t + carry;
            st.acc_low[i] = static_cast<uint16_t>(r);
            st.vco_carry[i] = st.vco_ne[i] = 0;
            return static_cast<uint16_t>(clamp16(r));
        case 17:
            r = s - t - carry;
            st.acc_low[i] = static_cast<uint16_t>(r);
            st.vco_carry[i] = st.vco_ne[i] = 0;
            return static_cast<uint16_t>(clamp16(r));
        case 19:
            return low_result(s < 0 ? clamp16(-t) : s == 0 ? 0 : t);
        case 20:
            r = su + tu;
            st.vco_carry[i] = r > 0xFFFF;
            st.vco_ne[i] = 0;
            return low_result(r);
        case 21:
            r = su - tu;
            st.vco_carry[i] = r < 0;
            st.vco_ne[i] = r != 0;
            return low_result(r);
        case 29:
            return e == 8 ? st.acc_high[i] : e == 9 ? st.acc_mid[i] : e == 10 ? st.acc_low[i] : 0;
        case 32:
        case 33:
        case 34:
        case 35: {
            bool new_le = funct == 32   ? s < t || (s == t && carry && ne)
                          : funct == 33 ? s == t && !ne
                          : funct == 34 ? s != t || ne
                                        : s > t || (s == t && !(carry && ne));
            set_flags(false, false, new_le, false, vce);
            return low_result(new_le ? s : t);
        }
        case 36: {
            if (carry) {
                if (!ne) {
                    int64_t sum = su + tu;
                    bool zero = (sum & 0xFFFF) == 0, fits = sum <= 0xFFFF;
                    le = vce ? (zero || fits) : (zero && fits);
                }
                r = le ? static_cast<int16_t>(static_cast<uint16_t>(-t)) : s;
            } else {
                if (!ne) ge = su >= tu;
                r = ge ? t : s;
            }
            set_flags(false, false, le, ge, false);
            return low_result(r);
        }
        case 37: {
            bool sn = (s < 0) != (t < 0);
            int64_t tt = sn ? (t == -32768 ? 32767 : -t) : t;
            bool new_le = sn ? static_cast<int16_t>(static_cast<uint16_t>(tt - s)) >= 0 : t < 0;
            bool new_ge = sn ? t < 0 : s >= t;
            bool new_vce = sn && s + t == -1;
            bool new_ne = !((s == tt && t != -32768) || new_vce);
            set_flags(sn, new_ne, new_le, new_ge, new_vce);
            return low_result(sn ? (new_le ? tt : s) : (new_ge ? t : s));
        }
        case 38: {
            bool sn = (s < 0) != (t < 0);
            bool new_le = sn ? s + t + 1 <= 0 : t < 0;
            bool new_ge = sn ? t < 0 : s >= t;
            set_flags(false, false, new_le, new_ge, false);
            return low_result(sn ? (new_le ? ~t : s) : (new_ge ? t : s));
        }
        case 39:
            st.vco_carry[i] = st.vco_ne[i] = 0;
            return low_result(le ? s : t);
        case 40:
            return low_result(su & tu);
        case 41:
            return low_result(~(su & tu));
        case 42:
            return low_result(su | tu);
        case 43:
            return low_result(~(su | tu));
        case 44:
            return low_result(su ^ tu);
        case 45:
            return low_result(~(su ^ tu));
        case 51: {
            st.acc_low[i] = vt;
            return i == ((st.insn >> 11) & 7) ? vt : vd;
        }
        case 55:
            return vd;
        default:
            return 0;  // the reserved slots
    }
}

// Reciprocal entry i: 2^34 / (i + 512) in integer division, plus one, shifted right by 8,
// without its leading one; entry 0, where that leading one is all there is, reads 0xFFFF.
uint16_t reciprocal_rule(uint32_t i) {
    const uint64_t r = (((uint64_t{1} << 34) / (i + 512)) + 1) >> 8;
    return i == 0 ? 0xFFFF : static_cast<uint16_t>(r - 0x10000);
}

// Inverse-square-root entry 512 + i: a = i + 512, halved for odd i; b counts up from 2^17 while
// a x (b + 1)^2 stays below 2^44 (here reached from a floating-point estimate); the entry is the
// low 16 bits of b >> 1.
uint16_t inverse_square_root_rule(uint32_t i) {
    const uint64_t a = (i & 1) ? (i + 512) >> 1 : i + 512;
    const uint64_t limit = uint64_t{1} << 44;
    uint64_t b =
        static_cast<uint64_t>(std::sqrt(static_cast<double>(limit) / static_cast<double>(a)));
    while (b > 0 && a * b * b >= limit) --b;
    while (a * (b + 1) * (b + 1) < limit) ++b;
    b = std::max<uint64_t>(b, uint64_t{1} << 17);
    return static_cast<uint16_t>(b >> 1);
}

uint32_t divide(int32_t x, bool square_root) {
    if (x == 0) return 0x7FFFFFFF;
    if (x == -32768) return 0xFFFF0000;
    int64_t wide = x;
    uint32_t d = static_cast<uint32_t>(wide > 0 ? wide : wide > -32768 ? -wide : ~wide);
    uint32_t sh = 0;
    while (!(d & (0x80000000u >> sh))) sh++;
    uint32_t index = (d << sh >> 22) & 0x1FF;
    uint32_t r;
    if (square_root)
        r = ((0x10000u | reciprocal_table()[512 + ((index & 0x1FE) | (sh & 1))]) << 14) >>
            ((31 - sh) >> 1);
    else
        r = ((0x10000u | reciprocal_table()[index]) << 14) >> (31 - sh);
    return x < 0 ? ~r : r;
}

}  // namespace

const uint16_t* reciprocal_table() {
    static const std::array<uint16_t, 1024> table = [] {
        std::array<uint16_t, 1024> t{};
        for (uint32_t i = 0; i < 512; i++) {
            t[i] = reciprocal_rule(i);
            t[512 + i] = inverse_square_root_rule(i);
        }
        return t;
    }();
    return table.data();
}

uint32_t element_source(uint32_t e, uint32_t i) {
    if (e < 2) return i;
    if (e < 4) return (i & ~1u) + (e & 1);
    if (e < 8) return (i & ~3u) + (e - 4);
    return e - 8;
}

void select_elements(const rsp_vector& vt, uint32_t e, uint16_t out[8]) {
    for (uint32_t i = 0; i < 8; i++) out[i] = vt.lane[element_source(e, i)];
}

void run_op(rsp_state& st, divide_state& divide_unit, uint16_t result[8]) {
    uint32_t funct = st.insn & 63, e = (st.insn >> 21) & 15, vt = (st.insn >> 16) & 31,
             vs = (st.insn >> 11) & 31, vd = (st.insn >> 6) & 31;
    uint16_t s[8], t[8], d[8];
    std::memcpy(s, st.vr[vs].lane, 16);
    std::memcpy(d, st.vr[vd].lane, 16);
    select_elements(st.vr[vt], e, t);
    bool is_divide = funct >= 48 && funct <= 54 && funct != 51;
    if (!is_divide) {
        for (uint32_t i = 0; i < 8; i++) result[i] = lane_op(funct, st, i, s[i], t[i], d[i]);
        return;
    }
    uint16_t source = st.vr[vt].lane[e & 7];
    uint16_t value;
    bool square_root = funct >= 52;
    if (funct == 50 || funct == 54) {
        value = static_cast<uint16_t>(static_cast<uint32_t>(divide_unit.out) >> 16);
        divide_unit.in = static_cast<int32_t>(static_cast<uint32_t>(source) << 16);
        divide_unit.high = -1;
    } else {
        int32_t input = static_cast<int16_t>(source);
        if ((funct == 49 || funct == 53) && divide_unit.high)
            input = static_cast<int32_t>(static_cast<uint32_t>(divide_unit.in) | source);
        divide_unit.in = input;
        divide_unit.out = static_cast<int32_t>(divide(input, square_root));
        divide_unit.high = 0;
        value = static_cast<uint16_t>(divide_unit.out);
    }
    std::memcpy(st.acc_low, t, 16);
    std::memcpy(result, d, 16);
    result[(st.insn >> 11) & 7] = value;
}

namespace {

// Register byte k is byte k of the register's big-endian value: lane k / 2, its high byte for
// even k. A register is these 16 bytes; the record's spill bytes take no part.
uint8_t& register_byte(rsp_state& st, uint32_t r, uint32_t k) {
    return reinterpret_cast<uint8_t*>(&st.vr[r])[(k & 15) ^ 1];
}
uint32_t register_lane(rsp_state& st, uint32_t r, uint32_t i) {
    return uint32_t{register_byte(st, r, 2 * i)} << 8 | register_byte(st, r, 2 * i + 1);
}
void set_register_lane(rsp_state& st, uint32_t r, uint32_t i, uint32_t value) {
    register_byte(st, r, 2 * i) = static_cast<uint8_t>(value >> 8);
    register_byte(st, r, 2 * i + 1) = static_cast<uint8_t>(value);
}

// Every DMEM byte address wraps at 4 KiB on its own.
uint8_t& dmem_byte(uint32_t* mem, uint32_t x) {
    return reinterpret_cast<uint8_t*>(mem)[(x & 0xFFF) ^ 3];
}

// The offset's unit by rd: LBV LSV LLV LDV LQV LRV LPV LUV LHV LFV LWV LTV.
constexpr uint32_t SCALE[12] = {1, 2, 4, 8, 16, 16, 8, 8, 16, 16, 16, 16};

// LFV: the window position of lane i before the element is taken off.
constexpr uint32_t LFV_POSITION[8] = {0, 4, 8, 12, 8, 12, 0, 4};

// SFV: the lane whose bits 14-7 go to window position (A mod 8) + 4i, by element; -1 writes 0.
// clang-format off
constexpr int8_t SFV_LANES[16][4] = {
    {0, 1, 2, 3},     {6, 7, 4, 5},     {-1, -1, -1, -1}, {-1, -1, -1, -1},  // e 0-3
    {1, 2, 3, 0},     {7, 4, 5, 6},     {-1, -1, -1, -1}, {-1, -1, -1, -1},  // e 4-7
    {4, 5, 6, 7},     {-1, -1, -1, -1}, {-1, -1, -1, -1}, {3, 0, 1, 2},      // e 8-11
    {5, 6, 7, 4},     {-1, -1, -1, -1}, {-1, -1, -1, -1}, {0, 1, 2, 3},      // e 12-15
};
// clang-format on

// The straight run and the block: n bytes from A into register bytes e.., none past byte 15
// (loads); or register bytes e.. read round the register into A.. (stores).
void move_run(rsp_state& st, uint32_t* mem, bool store, uint32_t vt, uint32_t e, uint32_t a,
              uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        if (store) {
            dmem_byte(mem, a + i) = register_byte(st, vt, e + i);
        } else {
            if (e + i > 15) return;
            register_byte(st, vt, e + i) = dmem_byte(mem, a + i);
        }
    }
}

// LRV and SRV: the n = A mod 16 bytes of A's block before A, against register bytes
// e + 16 - n ..: a load drops those past byte 15, a store wraps round the register.
void move_rest(rsp_state& st, uint32_t* mem, bool store, uint32_t vt, uint32_t e, uint32_t a) {
    const uint32_t n = a & 15, block = a - n;
    for (uint32_t j = 0; j < n; j++) {
        const uint32_t k = e + 16 - n + j;
        if (store) {
            dmem_byte(mem, block + j) = register_byte(st, vt, k);
        } else {
            if (k > 15) return;
            register_byte(st, vt, k) = dmem_byte(mem, block + j);
        }
    }
}

}  // namespace

void run_load_store(rsp_state& st, uint32_t* mem, bool store, uint32_t rd, uint32_t vt, uint32_t e,
                    int32_t offset, uint32_t base) {
    if (rd >= 12) return;  // reserved: no member
    const uint32_t a = (st.sr[base] + static_cast<uint32_t>(offset) * SCALE[rd]) & 0xFFF;
    // The window: the 16 bytes from A & ~7, position p at (A & ~7) + (p mod 16).
    auto window = [&](uint32_t p) -> uint8_t& { return dmem_byte(mem, (a & ~7u) + (p & 15)); };
    const uint32_t from = a & 7;
    const uint32_t group = vt & 0x18;
    if (!store) {
        switch (rd) {
            case 0:
            case 1:
            case 2:
            case 3:
                move_run(st, mem, false, vt, e, a, 1u << rd);
                break;
            case 4:
                move_run(st, mem, false, vt, e, a, 16 - (a & 15));
                break;
            case 5:
                move_rest(st, mem, false, vt, e, a);
                break;
            case 6:  // LPV: the byte in bits 15-8
            case 7:  // LUV: the byte in bits 14-7
                for (uint32_t i = 0; i < 8; i++)
                    set_register_lane(st, vt, i, window(from + i - e) << (rd == 6 ? 8 : 7));
                break;
            case 8:
                for (uint32_t i = 0; i < 8; i++)
                    set_register_lane(st, vt, i, window(from + 2 * i - e) << 7);
                break;
            case 9: {  // eight lanes made, bytes e .. e + 7 of them loaded
                uint8_t made[16];
                for (uint32_t i = 0; i < 8; i++) {
                    const uint32_t v = uint32_t{window(from + LFV_POSITION[i] - e)} << 7;
                    made[2 * i] = static_cast<uint8_t>(v >> 8);
                    made[2 * i + 1] = static_cast<uint8_t>(v);
                }
                for (uint32_t k = e; k <= std::min(15u, e + 7); k++)
                    register_byte(st, vt, k) = made[k];
                break;
            }
            case 11:  // one lane in each register of the group; A mod 8 takes no part
                for (uint32_t i = 0; i < 8; i++) {
                    const uint32_t r = group + ((e / 2 + i) & 7);
                    const uint32_t p = e + 2 * i - (a & 8);  // address bits 3-0 are e + 2i
                    register_byte(st, r, 2 * i) = window(p);
                    register_byte(st, r, 2 * i + 1) = window(p + 1);
                }
                break;
            default:  // LWV
                break;
        }
        return;
    }
    switch (rd) {
        case 0:
        case 1:
        case 2:
        case 3:
            move_run(st, mem, true, vt, e, a, 1u << rd);
            break;
        case 4:
            move_run(st, mem, true, vt, e, a, 16 - (a & 15));
            break;
        case 5:
            move_rest(st, mem, true, vt, e, a);
            break;
        case 6:  // SPV: bits 15-8 of the lane while (e + i) mod 16 < 8, bits 14-7 after
        case 7:  // SUV: the other way round
            for (uint32_t i = 0; i < 8; i++) {
                const uint32_t s = (e + i) & 15;
                const uint32_t v = register_lane(st, vt, s & 7);
                const bool high = (s < 8) == (rd == 6);
                dmem_byte(mem, a + i) = static_cast<uint8_t>(high ? v >> 8 : v >> 7);
            }
            break;
        case 8:
            for (uint32_t i = 0; i < 8; i++) {
                const uint32_t v = uint32_t{register_byte(st, vt, e + 2 * i)} << 8 |
                                   register_byte(st, vt, e + 2 * i + 1);
                window(from + 2 * i) = static_cast<uint8_t>(v >> 7);
            }
            break;
        case 9:
            for (uint32_t i = 0; i < 4; i++) {
                const int8_t lane = SFV_LANES[e][i];
                window(from + 4 * i) =
                    lane < 0 ? 0 : static_cast<uint8_t>(register_lane(st, vt, lane) >> 7);
            }
            break;
        case 10:
            for (uint32_t i = 0; i < 16; i++) window(from + i) = register_byte(st, vt, e + i);
            break;
        case 11:  // the diagonal: lane j of register group + (j + e / 2) mod 8
            for (uint32_t j = 0; j < 8; j++) {
                const uint32_t v = register_lane(st, group + ((j + e / 2) & 7), j);
                window(from + 2 * j) = static_cast<uint8_t>(v >> 8);
                window(from + 2 * j + 1) = static_cast<uint8_t>(v);
            }
            break;
        default:
            break;
    }
}

}  // namespace vector_oracle
