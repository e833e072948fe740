// Fill mode: every pixel of every valid span takes the fill word, written straight into the
// colour image with no pipeline. A 16-bit image takes the fill word's high half at even pixels
// and its low half at odd ones; each written halfword's hidden bits follow its bit 0.
#include <emmintrin.h>

#include <cstring>

#include "../rdp_state.h"

namespace {

uint8_t hidden_from_bit0(uint32_t value) {
    return (value & 1) ? 3 : 0;
}

// Byte address b of an 8-bit image: the fill word's bytes in console order.
void fill_byte(uint32_t b, uint32_t fill) {
    const uint32_t byte = (fill >> (8 * (3 - (b & 3)))) & 0xFF;
    rdp_rdram_write8(b, byte);
    if (b & 1) rdp_rdram_extra_bits[b >> 1] = hidden_from_bit0(byte);
}

void fill_run8(uint32_t first, uint32_t count, uint32_t fill) {
    const uint32_t start = rdp_color_image.address + first;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = (start + i) & 0xFFFFFF;
        if (b <= rdp_rdram_byte_limit) fill_byte(b, fill);
    }
}

void fill_half(uint32_t h, uint32_t fill) {
    const uint32_t value = (h & 1) ? (fill & 0xFFFF) : (fill >> 16);
    rdp_rdram_write16(h, value);
    rdp_rdram_extra_bits[h] = hidden_from_bit0(value);
}

void fill_run16(uint32_t first, uint32_t count, uint32_t fill) {
    uint32_t h = (rdp_color_image.address >> 1) + first;
    if (h + count - 1 > rdp_rdram_half_limit) {
        // Near or past the end of RDRAM: each pixel wraps and is checked on its own.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = (h + i) & 0x7FFFFF;
            if (index <= rdp_rdram_half_limit) fill_half(index, fill);
        }
        return;
    }
    // An even pixel and the odd one after it make up one RDRAM word: the fill word itself.
    if (h & 1) {
        fill_half(h++, fill);
        --count;
    }
    const uint8_t hidden_even = hidden_from_bit0(fill >> 16);
    const uint8_t hidden_odd = hidden_from_bit0(fill);
    // Eight pixels (four words) a step, their hidden bits in one 8-byte store.
    const __m128i words = _mm_set1_epi32(static_cast<int32_t>(fill));
    const uint64_t hidden = (hidden_even | uint64_t{hidden_odd} << 8) * 0x0001000100010001ull;
    for (; count >= 8; count -= 8, h += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rdram + (h >> 1)), words);
        std::memcpy(rdp_rdram_extra_bits + h, &hidden, sizeof hidden);
    }
    for (; count >= 2; count -= 2, h += 2) {
        rdram[h >> 1] = fill;
        rdp_rdram_extra_bits[h] = hidden_even;
        rdp_rdram_extra_bits[h + 1] = hidden_odd;
    }
    if (count) fill_half(h, fill);
}

void fill_run32(uint32_t first, uint32_t count, uint32_t fill) {
    const uint32_t start = (rdp_color_image.address >> 2) + first;
    const uint8_t hidden_high = hidden_from_bit0(fill >> 16);
    const uint8_t hidden_low = hidden_from_bit0(fill);
    const bool inside = start + count - 1 <= rdp_rdram_word_limit;
    uint32_t i = 0;
    if (inside) {
        // Four pixels a step, their hidden bits in one 8-byte store.
        const __m128i words = _mm_set1_epi32(static_cast<int32_t>(fill));
        const uint64_t hidden = (hidden_high | uint64_t{hidden_low} << 8) * 0x0001000100010001ull;
        for (; i + 4 <= count; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rdram + start + i), words);
            std::memcpy(rdp_rdram_extra_bits + 2 * (start + i), &hidden, sizeof hidden);
        }
    }
    for (; i < count; ++i) {
        const uint32_t word = (start + i) & 0x3FFFFF;
        if (!inside && word > rdp_rdram_word_limit) continue;
        rdram[word] = fill;
        rdp_rdram_extra_bits[2 * word] = hidden_high;
        rdp_rdram_extra_bits[2 * word + 1] = hidden_low;
    }
}

}  // namespace

void rdp_span_draw_fill(int32_t first_line, int32_t last_line, int32_t, int32_t left_major) {
    const rdp_image_record& image = rdp_color_image;
    const rdp_other_modes_record& modes = rdp_other_modes;
    // A 4-bit image takes no fill. With image reads or depth compare on, the fill stops at its
    // first line that has pixels before drawing any: it draws nothing.
    if (image.size == 0 || modes.image_read_en || modes.z_compare_en) return;
    // With depth update from the pixel's own depth, only the first drawn line is filled.
    const bool one_line = modes.z_update_en && !modes.z_source_sel;
    const int32_t first = first_line > 0 ? first_line : 0;
    const int32_t last = last_line < RDP_SPAN_LINES - 1 ? last_line : RDP_SPAN_LINES - 1;
    for (int32_t line = first; line <= last; ++line) {
        const rdp_span_record& span = rdp_span[line];
        if (!span.valid) continue;
        // The span runs from the major side toward the minor side, both ends drawn.
        const int32_t length =
            left_major ? span.minor_x - span.major_x : span.major_x - span.minor_x;
        if (length < 0) continue;
        const int32_t left = left_major ? span.major_x : span.minor_x;
        const uint32_t first_pixel =
            static_cast<uint32_t>(line) * image.width + static_cast<uint32_t>(left);
        const uint32_t count = static_cast<uint32_t>(length) + 1;
        switch (image.size) {
            case 1:
                fill_run8(first_pixel, count, rdp_fill_color);
                break;
            case 2:
                fill_run16(first_pixel, count, rdp_fill_color);
                break;
            default:
                fill_run32(first_pixel, count, rdp_fill_color);
                break;
        }
        if (one_line) return;
    }
}
