// Colour-image pixel access by pixel size, written once: the access routines of
// framebuffer.cpp wrap these, and the span loops inline the 16-bit pair when the chosen routines
// are the 16-bit ones.
//
// Stored formats:
//   16-bit RGBA: R 15..11, G 10..6, B 5..1, bit 0 the top bit of the 3-bit coverage, whose low
//                two bits are the halfword's hidden bits
//   16-bit other: intensity 15..8, coverage 7..5; hidden bits 0
//   32-bit: R, G, B in bytes 3..1, coverage 7..5; hidden bits 3 on the first halfword when
//           green is odd, 0 on the second
//   8-bit: one intensity byte; the odd byte of a halfword sets its hidden bits from bit 0
//   4-bit: nothing stored; a drawn pixel clears one byte
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "../rdp_state.h"

// RDRAM halfword access for the pixel loops. The words are in host order, so on a little-endian
// host halfword h is the 16-bit unit h ^ 1 of the word array; the type may alias the words.
typedef uint16_t __attribute__((may_alias)) rdp_rdram_half_unit;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
[[gnu::always_inline]] inline uint32_t rdp_fb_half_read(const uint32_t* ram, uint32_t h) {
    return reinterpret_cast<const rdp_rdram_half_unit*>(ram)[h ^ 1];
}
[[gnu::always_inline]] inline void rdp_fb_half_write(uint32_t* ram, uint32_t h, uint32_t value) {
    reinterpret_cast<rdp_rdram_half_unit*>(ram)[h ^ 1] = static_cast<uint16_t>(value);
}
#else
[[gnu::always_inline]] inline uint32_t rdp_fb_half_read(const uint32_t* ram, uint32_t h) {
    return rdp_rdram_read16(ram, h);
}
[[gnu::always_inline]] inline void rdp_fb_half_write(uint32_t* ram, uint32_t h, uint32_t value) {
    rdp_rdram_write16(ram, h, value);
}
#endif

// Memory colour and coverage of a pixel whose image keeps no coverage of its own.
constexpr uint32_t RDP_FULL_MEMORY_COVERAGE = 7;
constexpr int32_t RDP_FULL_MEMORY_ALPHA = 0xE0;

// The coverage the 16- and 32-bit writers store, by cvg_dest: clamp, wrap, full or keep.
[[gnu::always_inline]] inline uint32_t rdp_fb_stored_coverage(uint32_t cvg_dest,
                                                              uint32_t blend_enable,
                                                              uint32_t coverage,
                                                              uint32_t memory_coverage) {
    // Clamp first: the usual setting costs one test.
    if (cvg_dest == 0) {
        // Without blending the sum is coverage + 15: coverage - 1, and 7 for 0.
        const uint32_t sum = coverage + (blend_enable ? memory_coverage : 15);
        return (sum & 8) ? 7 : (sum & 7);
    }
    if (cvg_dest == 1) return (coverage + memory_coverage) & 7;
    return cvg_dest == 2 ? 7 : memory_coverage;
}
[[gnu::always_inline]] inline uint32_t rdp_fb_stored_coverage(uint32_t blend_enable,
                                                              uint32_t coverage,
                                                              uint32_t memory_coverage) {
    return rdp_fb_stored_coverage(rdp_other_modes.cvg_dest, blend_enable, coverage,
                                  memory_coverage);
}

[[gnu::always_inline]] inline uint32_t rdp_fb_word_index(uint32_t pixel) {
    return ((rdp_color_image.address >> 2) + pixel) & 0x3FFFFF;
}
[[gnu::always_inline]] inline uint32_t rdp_fb_byte_index(uint32_t pixel) {
    return (rdp_color_image.address + pixel) & 0xFFFFFF;
}

// What the 16-bit access needs of the image and the modes, read once by a caller that accesses
// many pixels (the span loops keep it for a whole primitive).
struct rdp_fb16_view {
    uint32_t* ram;
    uint32_t base_half;  // the image's halfword index
    uint32_t rgba;       // format 0
    uint32_t image_read_en;
    uint32_t cvg_dest;
};

[[gnu::always_inline]] inline rdp_fb16_view rdp_fb16_view_now() {
    return {rdram, rdp_color_image.address >> 1, rdp_color_image.format == 0 ? 1u : 0u,
            rdp_other_modes.image_read_en, rdp_other_modes.cvg_dest};
}

// Checked false: the caller knows the pixel lies inside RDRAM without wrapping (a span checked
// once for the whole line), so the index needs no mask and no limit test.
template <bool Checked = true>
[[gnu::always_inline]] inline void rdp_fb16_read(const rdp_fb16_view& view, uint32_t pixel,
                                                 rdp_rgba& set, uint32_t* memory_coverage) {
    const uint32_t h = Checked ? (view.base_half + pixel) & 0x7FFFFF : view.base_half + pixel;
    const bool inside = !Checked || h <= rdp_rdram_half_limit;
    const uint32_t w = inside ? rdp_fb_half_read(view.ram, h) : 0;
    if (view.rgba) {
        // Each 5-bit channel lands in bits 7..3, its low bits zero: the halfword in three lanes,
        // shifted left by 0, 5 and 10 (the bits above 15 dropped), then right by 8.
        const __m128i lanes = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(w)), 0x40);
        const __m128i rgb =
            _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(lanes, _mm_setr_epi32(1, 32, 1024, 0)), 8),
                          _mm_setr_epi32(0xF8, 0xF8, 0xF8, 0));
        if (!view.image_read_en) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&set),
                             _mm_or_si128(rgb, _mm_setr_epi32(0, 0, 0, RDP_FULL_MEMORY_ALPHA)));
            *memory_coverage = RDP_FULL_MEMORY_COVERAGE;
            return;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&set), rgb);
    } else {
        set.r = set.g = set.b = static_cast<int32_t>(w >> 8);
    }
    if (!view.image_read_en) {
        *memory_coverage = RDP_FULL_MEMORY_COVERAGE;
        set.a = RDP_FULL_MEMORY_ALPHA;
        return;
    }
    uint32_t coverage;
    if (view.rgba)
        coverage = ((w & 1) << 2) | (inside ? rdp_rdram_extra_bits[h] : 0u);
    else
        coverage = (w >> 5) & 7;
    *memory_coverage = coverage;
    set.a = static_cast<int32_t>(coverage << 5);
}

// An RGBA 16 word from the r, g, b lanes (0..255) and the stored coverage's top bit: the top
// five bits of each channel (moved down by 2 to weigh 1024, 32 and 1) summed by one multiply-add.
[[gnu::always_inline]] inline uint32_t rdp_fb16_pack(__m128i rgb, uint32_t stored) {
    const __m128i top = _mm_srli_epi32(_mm_and_si128(rgb, _mm_setr_epi32(0xF8, 0xF8, 0xF8, 0)), 2);
    const __m128i products =
        _mm_madd_epi16(_mm_packs_epi32(top, top), _mm_setr_epi16(1024, 32, 1, 0, 0, 0, 0, 0));
    const __m128i sum = _mm_add_epi32(products, _mm_srli_epi64(products, 32));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) | (stored >> 2);
}

// The RGBA 16 words of four pixels from their r, g and b vectors (0..255), all with one stored
// coverage.
[[gnu::always_inline]] inline __m128i rdp_fb16_pack_lanes(__m128i r, __m128i g, __m128i b,
                                                          uint32_t stored) {
    const __m128i top = _mm_set1_epi32(0xF8);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(r, top), 8),
                                     _mm_slli_epi32(_mm_and_si128(g, top), 3)),
                        _mm_or_si128(_mm_srli_epi32(_mm_and_si128(b, top), 2),
                                     _mm_set1_epi32(static_cast<int32_t>(stored >> 2))));
}

// Four pixels' halfwords, one a 32-bit lane in drawing order: pixel i at halfword h + i (drawing
// to the right) or h - i (to the left). The four lie in one 64-bit host block from the lowest,
// which the caller keeps even; host halfword j of the block is console halfword low + (j ^ 1),
// so one swap of lanes takes drawing order to host order and back.
[[gnu::always_inline]] inline uint32_t rdp_fb_quad_low(uint32_t h, int32_t direction) {
    return direction > 0 ? h : h - 3;
}
[[gnu::always_inline]] inline __m128i rdp_fb_quad_swap(__m128i v, int32_t direction) {
    return direction > 0 ? _mm_shuffle_epi32(v, 0xB1) : _mm_shuffle_epi32(v, 0x4E);
}

[[gnu::always_inline]] inline __m128i rdp_fb_quad_read(const uint32_t* ram, uint32_t h,
                                                       int32_t direction) {
    const __m128i host = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
        reinterpret_cast<const rdp_rdram_half_unit*>(ram) + rdp_fb_quad_low(h, direction)));
    return rdp_fb_quad_swap(_mm_unpacklo_epi16(host, _mm_setzero_si128()), direction);
}

// Writes the pixels whose mask lane is set; values below 2^16.
[[gnu::always_inline]] inline void rdp_fb_quad_write(uint32_t* ram, uint32_t h, int32_t direction,
                                                     __m128i values, __m128i mask) {
    __m128i* at = reinterpret_cast<__m128i*>(reinterpret_cast<rdp_rdram_half_unit*>(ram) +
                                             rdp_fb_quad_low(h, direction));
    const __m128i bias = _mm_set1_epi32(0x8000);
    // Moved down by 2^15 to pack without saturating, and back.
    const __m128i host = _mm_xor_si128(
        _mm_packs_epi32(_mm_sub_epi32(rdp_fb_quad_swap(values, direction), bias), bias),
        _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    const __m128i m = _mm_packs_epi32(rdp_fb_quad_swap(mask, direction), mask);
    _mm_storel_epi64(
        at, _mm_or_si128(_mm_and_si128(m, host), _mm_andnot_si128(m, _mm_loadl_epi64(at))));
}

// The hidden bits of the four pixels' halfwords, where the mask lane is set; values 0..3.
[[gnu::always_inline]] inline void rdp_fb_quad_hidden_write(uint32_t h, int32_t direction,
                                                            __m128i values, __m128i mask) {
    uint8_t* at = rdp_rdram_extra_bits + rdp_fb_quad_low(h, direction);
    auto bytes = [direction](__m128i v) {
        if (direction < 0) v = _mm_shuffle_epi32(v, 0x1B);
        const __m128i halves = _mm_packs_epi32(v, v);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packs_epi16(halves, halves)));
    };
    uint32_t old;
    std::memcpy(&old, at, 4);
    const uint32_t m = bytes(mask);
    const uint32_t word = (bytes(values) & m) | (old & ~m);
    std::memcpy(at, &word, 4);
}

// The 16-bit write of a colour (r, g, b in lanes 0-2) whose stored coverage (0..7) is known.
template <bool Checked = true>
[[gnu::always_inline]] inline void rdp_fb16_write_stored(const rdp_fb16_view& view, uint32_t pixel,
                                                         __m128i rgb, uint32_t stored) {
    const uint32_t h = Checked ? (view.base_half + pixel) & 0x7FFFFF : view.base_half + pixel;
    if (Checked && h > rdp_rdram_half_limit) return;
    if (view.rgba) {
        rdp_fb_half_write(view.ram, h, rdp_fb16_pack(rgb, stored));
        rdp_rdram_extra_bits[h] = static_cast<uint8_t>(stored & 3);
    } else {
        rdp_fb_half_write(view.ram, h,
                          (static_cast<uint32_t>(_mm_cvtsi128_si32(rgb)) << 8) | (stored << 5));
        rdp_rdram_extra_bits[h] = 0;
    }
}

template <bool Checked = true>
[[gnu::always_inline]] inline void rdp_fb16_write(const rdp_fb16_view& view, uint32_t pixel,
                                                  __m128i rgb, uint32_t blend_enable,
                                                  uint32_t coverage, uint32_t memory_coverage) {
    rdp_fb16_write_stored<Checked>(
        view, pixel, rgb,
        rdp_fb_stored_coverage(view.cvg_dest, blend_enable, coverage, memory_coverage));
}

[[gnu::always_inline]] inline void rdp_fb_read16_into(uint32_t pixel, rdp_rgba& set,
                                                      uint32_t* memory_coverage) {
    rdp_fb16_read(rdp_fb16_view_now(), pixel, set, memory_coverage);
}

[[gnu::always_inline]] inline void rdp_fb_write16_inline(uint32_t pixel, uint32_t r, uint32_t g,
                                                         uint32_t b, uint32_t blend_enable,
                                                         uint32_t coverage,
                                                         uint32_t memory_coverage) {
    rdp_fb16_write(rdp_fb16_view_now(), pixel,
                   _mm_setr_epi32(static_cast<int32_t>(r), static_cast<int32_t>(g),
                                  static_cast<int32_t>(b), 0),
                   blend_enable, coverage, memory_coverage);
}

[[gnu::always_inline]] inline void rdp_fb_read32_into(uint32_t pixel, rdp_rgba& set,
                                                      uint32_t* memory_coverage) {
    const uint32_t i = rdp_fb_word_index(pixel);
    const uint32_t w = i <= rdp_rdram_word_limit ? rdram[i] : 0;
    set.r = static_cast<int32_t>(w >> 24);
    set.g = static_cast<int32_t>((w >> 16) & 0xFF);
    set.b = static_cast<int32_t>((w >> 8) & 0xFF);
    if (rdp_other_modes.image_read_en) {
        *memory_coverage = (w >> 5) & 7;
        set.a = static_cast<int32_t>(w & 0xE0);
    } else {
        *memory_coverage = RDP_FULL_MEMORY_COVERAGE;
        set.a = RDP_FULL_MEMORY_ALPHA;
    }
}

[[gnu::always_inline]] inline void rdp_fb_write32_inline(uint32_t pixel, uint32_t r, uint32_t g,
                                                         uint32_t b, uint32_t blend_enable,
                                                         uint32_t coverage,
                                                         uint32_t memory_coverage) {
    const uint32_t i = rdp_fb_word_index(pixel);
    if (i > rdp_rdram_word_limit) return;
    const uint32_t stored = rdp_fb_stored_coverage(blend_enable, coverage, memory_coverage);
    rdram[i] = (r << 24) | (g << 16) | (b << 8) | (stored << 5);
    rdp_rdram_extra_bits[2 * i] = (g & 1) ? 3 : 0;
    rdp_rdram_extra_bits[2 * i + 1] = 0;
}

// 8-bit images read as intensity and keep no coverage, whatever image_read_en says.
[[gnu::always_inline]] inline void rdp_fb_read8_into(uint32_t pixel, rdp_rgba& set,
                                                     uint32_t* memory_coverage) {
    const uint32_t i = rdp_fb_byte_index(pixel);
    const int32_t v = i <= rdp_rdram_byte_limit ? static_cast<int32_t>(rdp_rdram_read8(i)) : 0;
    set.r = set.g = set.b = v;
    set.a = RDP_FULL_MEMORY_ALPHA;
    *memory_coverage = RDP_FULL_MEMORY_COVERAGE;
}

[[gnu::always_inline]] inline void rdp_fb_write8_inline(uint32_t pixel, uint32_t r) {
    const uint32_t i = rdp_fb_byte_index(pixel);
    if (i > rdp_rdram_byte_limit) return;
    rdp_rdram_write8(i, r & 0xFF);
    if (i & 1) rdp_rdram_extra_bits[i >> 1] = (r & 1) ? 3 : 0;
}

// 4-bit images are not read: black, full coverage.
[[gnu::always_inline]] inline void rdp_fb_read4_into(rdp_rgba& set, uint32_t* memory_coverage) {
    set.r = set.g = set.b = 0;
    set.a = RDP_FULL_MEMORY_ALPHA;
    *memory_coverage = RDP_FULL_MEMORY_COVERAGE;
}

[[gnu::always_inline]] inline void rdp_fb_write4_inline(uint32_t pixel) {
    const uint32_t i = rdp_fb_byte_index(pixel);
    if (i <= rdp_rdram_byte_limit) rdp_rdram_write8(i, 0);
}
