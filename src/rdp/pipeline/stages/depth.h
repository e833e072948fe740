// Depth test, blend enable, the blender's memory-alpha shifts and the depth write.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "../../rdp_state.h"
#include "../framebuffer.h"
#include "quad.h"
#include "span_state.h"

// The 4-bit encoding of a depth slope: for a power of two its bit number; other values follow
// the same OR of masks (3 encodes 1).
[[gnu::always_inline]] inline uint32_t rdp_dz_encoding(uint32_t dz) {
    return ((dz & 0xFF00) ? 8u : 0u) | ((dz & 0xF0F0) ? 4u : 0u) | ((dz & 0xCCCC) ? 2u : 0u) |
           ((dz & 0xAAAA) ? 1u : 0u);
}

// The depth-test modes, read once per primitive.
struct rdp_depth_modes {
    uint32_t z_compare_en;
    uint32_t z_mode;
    uint32_t force_blend;
    uint32_t antialias_en;
    uint32_t mem_alpha_shift_last;
    uint32_t mem_alpha_shift_0;
};

struct rdp_depth_result {
    bool pass;
    uint32_t blend_en;
    uint32_t overflow;
};

// The memory-alpha shifts by two slope encodings p and q: p - q and q - p, each clamped to
// 0..4, in bits 0-3 and 4-7 of entry p << 4 | q.
struct rdp_blend_shift_table {
    uint8_t v[256];
};

constexpr rdp_blend_shift_table rdp_build_blend_shift_table() {
    rdp_blend_shift_table table{};
    for (int32_t p = 0; p < 16; ++p)
        for (int32_t q = 0; q < 16; ++q)
            table.v[p << 4 | q] = static_cast<uint8_t>((p - q < 0   ? 0
                                                        : p - q > 4 ? 4
                                                                    : p - q) |
                                                       (q - p < 0   ? 0
                                                        : q - p > 4 ? 4
                                                                    : q - p)
                                                           << 4);
    return table;
}

inline constexpr rdp_blend_shift_table RDP_BLEND_SHIFTS = rdp_build_blend_shift_table();

// The registers the depth stage leaves for the blender and the next pixel: the memory-alpha
// shifts of the last cycle (a, b) and of two-cycle cycle 0 (a0, b0), and the stored slope
// encoding of the last compared pixel. The pipeline's own by default; a fully covered run keeps
// the encoding in a local of its own and sets the shifts once after its last pixel.
struct rdp_depth_registers {
    uint32_t& shift_a;
    uint32_t& shift_b;
    uint32_t& shift_a0;
    uint32_t& shift_b0;
    uint32_t& prev_dz_enc;
};

[[gnu::always_inline]] inline rdp_depth_registers rdp_depth_statics() {
    return {rdp_blend_shift_a, rdp_blend_shift_b, rdp_blend_shift_a0, rdp_blend_shift_b0,
            rdp_prev_dz_enc};
}

// The memory-alpha shifts from the primitive's slope encoding e and the stored one s.
[[gnu::always_inline]] inline void rdp_depth_memory_shifts(uint32_t e, uint32_t s, uint32_t& a,
                                                           uint32_t& b) {
    const uint32_t v = RDP_BLEND_SHIFTS.v[(e & 15) << 4 | (s & 15)];
    a = v & 15;
    b = v >> 4;
}

// Depth stage without the compare: default shifts, blend enable, always passes.
[[gnu::always_inline]] inline rdp_depth_result rdp_depth_no_compare(
    const rdp_depth_modes& m, uint32_t e, uint32_t c, uint32_t mc,
    rdp_depth_registers regs = rdp_depth_statics()) {
    uint32_t b = 15 - (e > 11 ? e : 11);
    if (m.mem_alpha_shift_last) {
        regs.shift_a = 0;
        regs.shift_b = b;
    }
    if (m.mem_alpha_shift_0) {
        regs.shift_a0 = 0;
        regs.shift_b0 = b;
    }
    regs.prev_dz_enc = 15;
    rdp_depth_result r;
    r.overflow = (c + mc) & 8;
    r.blend_en = m.force_blend | (!r.overflow && m.antialias_en ? 1u : 0u);
    r.pass = true;
    return r;
}

// Depth stage with the compare against a stored word w and its hidden bits h. z is the pixel's
// 18-bit depth, e the primitive's slope encoding and dzpix_bit the highest bit of its slope
// (a power of two). May replace the coverage count c (interpenetrating mode).
[[gnu::always_inline]] inline rdp_depth_result rdp_depth_compare(
    const rdp_depth_modes& m, uint32_t z, uint32_t e, uint32_t dzpix_bit, uint32_t& c, uint32_t mc,
    uint32_t w, uint32_t h, rdp_depth_registers regs = rdp_depth_statics()) {
    uint32_t s = ((w & 3) << 2) | h;
    uint32_t dzm = 1u << s;
    uint32_t zm = rdp_zdecompress_table[(w >> 2) & 0x3FFF];
    if (m.mem_alpha_shift_last) rdp_depth_memory_shifts(e, s, regs.shift_a, regs.shift_b);
    if (m.mem_alpha_shift_0)
        rdp_depth_memory_shifts(e, regs.prev_dz_enc, regs.shift_a0, regs.shift_b0);
    regs.prev_dz_enc = s;

    // Stored depths with a small exponent widen the slope; the widest one forces both tests.
    uint32_t exponent = w >> 13;
    bool force = false;
    if (exponent < 3) {
        if (dzm == 0x8000) {
            force = true;
        } else {
            uint32_t least = 16u >> exponent;
            dzm = dzm * 2 > least ? dzm * 2 : least;
        }
    }
    // The highest bit of dzm | dzpix: dzm is a power of two, so the larger of it and dzpix's.
    uint32_t dz = dzm > dzpix_bit ? dzm : dzpix_bit;
    uint32_t d = dz * 8;
    bool farther = force || z + d >= zm;
    bool nearer =
        force || static_cast<int32_t>(z) - static_cast<int32_t>(d) <= static_cast<int32_t>(zm);
    bool in_front = z < zm;
    bool at_max = zm == 0x3FFFF;

    rdp_depth_result r;
    r.overflow = (c + mc) & 8;
    r.blend_en = m.force_blend | (!r.overflow && m.antialias_en && farther ? 1u : 0u);
    bool opaque = at_max || (r.overflow ? in_front : nearer);
    switch (m.z_mode) {
        case 0:
            r.pass = opaque;
            break;
        case 1:
            if (in_front && farther && r.overflow) {
                uint32_t k = rdp_dz_encoding(dz);
                c = ((c * (((zm >> k) - (z >> k)) & 0xF)) >> 3) & 0xF;
                r.pass = true;
            } else {
                r.pass = opaque;
            }
            break;
        case 2:
            r.pass = in_front || at_max;
            break;
        default:
            r.pass = farther && nearer && !at_max;
            break;
    }
    return r;
}

// The Z buffer word and its hidden bits at a Z index; 0 above the RDRAM limit. Checked false:
// the caller knows the index lies inside RDRAM.
template <bool Checked = true>
[[gnu::always_inline]] inline void rdp_depth_read(const uint32_t* ram, uint32_t z_index,
                                                  uint32_t& w, uint32_t& h) {
    const uint32_t i = Checked ? z_index & 0x7FFFFF : z_index;
    if (Checked && i > rdp_rdram_half_limit) {
        w = h = 0;
        return;
    }
    w = rdp_fb_half_read(ram, i);
    h = rdp_rdram_extra_bits[i];
}

// The depth stage of one pixel: the compare against the Z buffer, or the defaults without it.
template <bool Checked = true>
[[gnu::always_inline]] inline rdp_depth_result rdp_depth_stage(const rdp_depth_modes& m,
                                                               const uint32_t* ram,
                                                               uint32_t z_index, uint32_t z,
                                                               uint32_t e, uint32_t dzpix_bit,
                                                               uint32_t& c, uint32_t mc) {
    if (!m.z_compare_en) return rdp_depth_no_compare(m, e, c, mc);
    uint32_t w, h;
    rdp_depth_read<Checked>(ram, z_index, w, h);
    return rdp_depth_compare(m, z, e, dzpix_bit, c, mc, w, h);
}

// Depth write of a drawn pixel: the compressed depth over the slope encoding's bits 3..2, its
// bits 1..0 in the hidden bits.
template <bool Checked = true>
[[gnu::always_inline]] inline void rdp_depth_write(uint32_t* ram, uint32_t z_index, uint32_t z,
                                                   uint32_t e) {
    const uint32_t i = Checked ? z_index & 0x7FFFFF : z_index;
    if (Checked && i > rdp_rdram_half_limit) return;
    rdp_fb_half_write(ram, i, rdp_zcompress_table[z & 0x3FFFF] | (e >> 2));
    rdp_rdram_extra_bits[i] = static_cast<uint8_t>(e & 3);
}

// rdp_depth_clamp on four lanes of 19-bit depths.
[[gnu::always_inline]] inline __m128i rdp_depth_clamp_lanes(__m128i v) {
    const __m128i top = _mm_srli_epi32(v, 17);
    const __m128i largest = _mm_cmpeq_epi32(top, _mm_set1_epi32(2));
    const __m128i negative = _mm_cmpeq_epi32(top, _mm_set1_epi32(3));
    const __m128i depth = _mm_and_si128(v, _mm_set1_epi32(0x3FFFF));
    return _mm_andnot_si128(negative,
                            _mm_and_si128(_mm_or_si128(largest, depth), _mm_set1_epi32(0x3FFFF)));
}

// The 14-bit codes of four 18-bit depths (the stored word without the slope bits, >> 2): the
// exponent counts the leading ones of bits 17..11 and is 17 less the highest set bit of
// 0x3FFFF - z (7 when none is left); the mantissa is the 11 bits below the exponent's ones,
// z >> (6 - exponent), the last exponent's as the one before. Both shifts go through floats,
// which hold these integers exactly: the exponent field gives the highest bit, and a product
// with a power of two truncates to the shifted value.
[[gnu::always_inline]] inline __m128i rdp_zcompress_code_lanes(__m128i z) {
    const __m128i rest = _mm_sub_epi32(_mm_set1_epi32(0x3FFFF), z);
    // Float exponent 127 + highest bit, 0 for 0: the exponent 144 - that, at most 7.
    const __m128i biased = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(rest)), 23);
    const __m128i exponent =
        _mm_min_epi16(_mm_sub_epi32(_mm_set1_epi32(144), biased), _mm_set1_epi32(7));
    // 2^(e - 6) as a float, e at most 6.
    const __m128i scale = _mm_slli_epi32(
        _mm_add_epi32(_mm_min_epi16(exponent, _mm_set1_epi32(6)), _mm_set1_epi32(121)), 23);
    const __m128i mantissa =
        _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(z), _mm_castsi128_ps(scale))),
                      _mm_set1_epi32(0x7FF));
    return _mm_or_si128(_mm_slli_epi32(exponent, 11), mantissa);
}

// The depth compare of four fully covered pixels whose coverage overflows (z_mode 0): a pixel
// passes when it lies in front of the stored depth or the stored depth is the largest. code: the
// pixels' depth codes (rdp_zcompress_code_lanes) in drawing order from Z index z_index (see
// rdp_fb_quad_read). A code's depth is the least of the depths that compress to it, so a depth
// lies in front of a stored one exactly when its code is the lower; only code 0x3FFF holds the
// largest depth.
[[gnu::always_inline]] inline __m128i rdp_depth_pass_full_code_lanes(const uint32_t* ram,
                                                                     __m128i code, uint32_t z_index,
                                                                     int32_t direction) {
    const __m128i stored = _mm_and_si128(
        _mm_srli_epi32(rdp_fb_quad_read(ram, z_index, direction), 2), _mm_set1_epi32(0x3FFF));
    return _mm_or_si128(_mm_cmpeq_epi32(stored, _mm_set1_epi32(0x3FFF)),
                        _mm_cmpgt_epi32(stored, code));
}

// The same from the depths z.
[[gnu::always_inline]] inline __m128i rdp_depth_pass_full_lanes(const uint32_t* ram, __m128i z,
                                                                uint32_t z_index,
                                                                int32_t direction) {
    return rdp_depth_pass_full_code_lanes(ram, rdp_zcompress_code_lanes(z), z_index, direction);
}

// The depth writes of four pixels (depth codes in drawing order from Z index z_index) where the
// mask lane is set: each code over the slope encoding's bits 3..2, bits 1..0 hidden.
[[gnu::always_inline]] inline void rdp_depth_write_code_lanes(uint32_t* ram, __m128i code,
                                                              uint32_t z_index, int32_t direction,
                                                              uint32_t e, __m128i mask) {
    const __m128i words =
        _mm_or_si128(_mm_slli_epi32(code, 2), _mm_set1_epi32(static_cast<int32_t>(e >> 2)));
    rdp_fb_quad_write(ram, z_index, direction, words, mask);
    rdp_fb_quad_hidden_write(z_index, direction, _mm_set1_epi32(static_cast<int32_t>(e & 3)), mask);
}

// rdp_depth_write_code_lanes with the mask as 16-bit lanes 0-3 and as rdp_quad_mask_bytes.
[[gnu::always_inline]] inline void rdp_depth_write_code_quad(uint32_t* ram, __m128i code,
                                                             uint32_t z_index, int32_t direction,
                                                             uint32_t e, __m128i mask16,
                                                             uint32_t mask_bytes) {
    const __m128i words = _mm_or_si128(_mm_slli_epi16(_mm_packs_epi32(code, code), 2),
                                       _mm_set1_epi16(static_cast<int16_t>(e >> 2)));
    rdp_fb_quad_write16(ram, z_index, direction, words, mask16);
    rdp_fb_quad_hidden_write_bytes(z_index, direction, (e & 3) * 0x01010101u, mask_bytes);
}

// The same from the depths z.
[[gnu::always_inline]] inline void rdp_depth_write_lanes(uint32_t* ram, __m128i z, uint32_t z_index,
                                                         int32_t direction, uint32_t e,
                                                         __m128i mask) {
    rdp_depth_write_code_lanes(ram, rdp_zcompress_code_lanes(z), z_index, direction, e, mask);
}

// Sets blend_enable and overflow (and may change the coverage); false ends the pixel.
template <bool Checked = true>
[[gnu::always_inline]] inline bool rdp_stage_depth_test(const rdp_span_call& call,
                                                        const rdp_span_line& state,
                                                        rdp_span_pixel& px) {
    const rdp_pixel_modes& pm = call.modes;
    const rdp_depth_modes m{pm.z_compare_en,         pm.z_mode,
                            pm.force_blend,          pm.antialias_en,
                            pm.mem_alpha_shift_last, pm.mem_alpha_shift_0};
    const rdp_depth_result r =
        rdp_depth_stage<Checked>(m, call.fb16.ram, call.z_base + state.pixel_index, px.depth,
                                 call.dz_encoding, call.dzpix_bit, px.coverage, px.memory_coverage);
    px.blend_enable = r.blend_en;
    px.overflow = r.overflow;
    return r.pass;
}

template <bool Checked = true>
[[gnu::always_inline]] inline void rdp_stage_depth_write(const rdp_span_call& call,
                                                         const rdp_span_line& state,
                                                         const rdp_span_pixel& px) {
    rdp_depth_write<Checked>(call.fb16.ram, call.z_base + state.pixel_index, px.depth,
                             call.dz_encoding);
}
