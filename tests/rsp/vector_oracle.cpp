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

void run_load_store(rsp_state& st, uint32_t* mem, bool store, uint32_t rd, uint32_t vt, uint32_t e,
                    int32_t offset, uint32_t base) {
    static constexpr uint32_t SCALE[12] = {1, 2, 4, 8, 16, 16, 8, 8, 16, 16, 16, 16};
    if (rd >= 12) return;
    uint32_t a = (st.sr[base] + static_cast<uint32_t>(offset) * SCALE[rd]) & 0xFFF;
    auto byte = [&](uint32_t at) -> uint8_t& {
        return reinterpret_cast<uint8_t*>(mem)[(at & 0xFFF) ^ 3];
    };
    auto element = [&](uint32_t reg, uint32_t b) -> uint8_t& {
        return reinterpret_cast<uint8_t*>(&st.vr[reg])[b ^ 1];
    };
    uint16_t* lanes = st.vr[vt].lane;
    bool even = !(e & 1);
    if (!store) {
        switch (rd) {
            case 0:
                element(vt, e) = byte(a);
                break;
            case 1:
                if (even && (a & 3) != 3)
                    for (uint32_t i = 0; i < 2; i++) element(vt, e + i) = byte(a + i);
                break;
            case 2:
                if (even)
                    for (uint32_t i = 0; i < 4; i++) element(vt, e + i) = byte(a + i);
                break;
            case 3:
                if (even)
                    for (uint32_t i = 0; i < 8; i++) element(vt, e + i) = byte(a + i);
                break;
            case 4:
                if (even && !(a & 1))
                    for (uint32_t i = 0; i <= 15 - (a & 15); i++) element(vt, e + i) = byte(a + i);
                break;
            case 5:
                if (e == 0 && !(a & 1))
                    for (uint32_t i = 0; i < (a & 15); i++)
                        element(vt, 16 - (a & 15) + i) = byte((a & ~15u) + i);
                break;
            case 6:
                if (e == 0)
                    for (uint32_t i = 0; i < 8; i++)
                        lanes[i] = static_cast<uint16_t>(byte(a + i) << 8);
                break;
            case 7:
                for (uint32_t i = 0; i < 8; i++)
                    lanes[i] = static_cast<uint16_t>(byte(a + ((i - e) & 15)) << 7);
                break;
            case 8:
                if (e == 0 && (a & 14) == 0)
                    for (uint32_t i = 0; i < 8; i++)
                        lanes[i] = static_cast<uint16_t>(byte(a + 2 * i) << 7);
                break;
            case 11:
                if ((vt & 7) == 0 && even && (a & 15) == 0)
                    for (uint32_t k = 0; k < 8; k++)
                        st.vr[vt + k].lane[(k - e / 2) & 7] =
                            static_cast<uint16_t>(byte(a + 2 * k) << 8 | byte(a + 2 * k + 1));
                break;
            default:
                break;
        }
        return;
    }
    auto spill_copy = [&] { std::memcpy(st.vr[vt].spill, st.vr[vt].lane, 16); };
    switch (rd) {
        case 0:
            byte(a) = element(vt, e);
            break;
        case 1:
            for (uint32_t i = 0; i < 2; i++) byte(a + i) = element(vt, (e + i) & 15);
            break;
        case 2:
            if (even && e <= 12 && !(a & 1))
                for (uint32_t i = 0; i < 4; i++) byte(a + i) = element(vt, e + i);
            break;
        case 3:
            if (!even || e >= 9) spill_copy();
            for (uint32_t i = 0; i < 8; i++) byte(a + i) = element(vt, (e + i) & 15);
            break;
        case 4:
            if (e > 0 || (a & 15) == 0 || (a & 15) == 2 || (a & 15) == 4 || (a & 15) == 6) {
                if (e != 0) spill_copy();
                for (uint32_t i = 0; i <= 15 - (a & 15); i++)
                    byte(a + i) = element(vt, (e + i) & 15);
            }
            break;
        case 5:
            if (e == 0 && !(a & 1))
                for (uint32_t i = 0; i < (a & 15); i++)
                    byte((a & ~15u) + i) = element(vt, 16 - (a & 15) + i);
            break;
        case 6:
            if (e == 0)
                for (uint32_t i = 0; i < 8; i++) byte(a + i) = static_cast<uint8_t>(lanes[i] >> 8);
            break;
        case 7:
            if (e == 0 && (a & 3) == 0)
                for (uint32_t i = 0; i < 8; i++) byte(a + i) = static_cast<uint8_t>(lanes[i] >> 7);
            break;
        case 8:
            if (e == 0 && (a & 14) == 0)
                for (uint32_t i = 0; i < 8; i++)
                    byte(a + 2 * i) = static_cast<uint8_t>(lanes[i] >> 7);
            break;
        case 9:
            if (e == 0 || e == 8)
                for (uint32_t i = 0; i < 4; i++)
                    byte((a & ~12u) + 4 * i) = static_cast<uint8_t>(lanes[e / 2 + i] >> 7);
            break;
        case 11:
            if ((vt & 7) == 0 && even && (a & 15) == 0)
                for (uint32_t k = 0; k < 8; k++) {
                    uint16_t v = st.vr[vt + ((k + e / 2) & 7)].lane[k];
                    byte(a + 2 * k) = static_cast<uint8_t>(v >> 8);
                    byte(a + 2 * k + 1) = static_cast<uint8_t>(v);
                }
            break;
        default:
            break;
    }
}

}  // namespace vector_oracle
