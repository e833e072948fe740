// Reference copy mode (see reference_copy.h).
#include "rdp/reference_copy.h"

#include "../../src/rdp/rdp_state.h"
#include "rdp/reference_texture.h"

namespace {

// Floor division by 2^k.
int32_t floor_shift(int32_t v, uint32_t k) {
    const int64_t d = int64_t{1} << k;
    return static_cast<int32_t>(v >= 0 ? v / d : -((-int64_t{v} + d - 1) / d));
}

// TMEM's console 16-bit word `index` (0-2047).
uint32_t tmem_word(uint32_t index) {
    return rdp_tmem[(index & 0x7FF) ^ 1];
}

// A texture coordinate (S10.5) as whole texels from the tile's low corner: the tile's shift
// (right by 0-10, left by 16 - shift for 11-15 with the 16-bit result), less the corner << 3,
// without the five fraction bits.
int32_t first_texel(int32_t coordinate, uint32_t shift, uint32_t low) {
    int32_t shifted = floor_shift(coordinate, shift);
    if (shift >= 11) {
        const uint32_t wide = static_cast<uint32_t>(coordinate) << (16 - shift);
        shifted = static_cast<int16_t>(static_cast<uint16_t>(wide));
    }
    return floor_shift(shifted - static_cast<int32_t>(low) * 8, 5);
}

// Mask and mirror of one texel column or row: mirrored, a coordinate whose bit at the mask
// (capped at 10) is set counts backwards; then the mask keeps its low bits.
int32_t wrapped(int32_t c, uint32_t mask, uint32_t mirror) {
    if (mask == 0) return c;
    const uint32_t capped = mask > 10 ? 10 : mask;
    if (mirror && ((static_cast<uint32_t>(c) >> capped) & 1)) c = ~c;
    return static_cast<int32_t>(static_cast<uint32_t>(c) & rdp_texmask_table[mask]);
}

// The byte a texel of value v (a TMEM word) and selector c (nibble address & 3) stands for.
uint32_t unpack(uint32_t v, uint32_t c, const rdp_tile_descriptor& tile, uint32_t format,
                uint32_t size) {
    const uint32_t nibble = (v >> (12 - 4 * c)) & 0xF;
    const uint32_t byte = c < 2 ? v >> 8 : v & 0xFF;
    switch (size) {
        case 0:
            if (format == 2) return ((tile.palette << 4) | nibble) & 0xFF;
            if (format == 3) {
                const uint32_t x = nibble * 17;
                return (x & 0xE0) | ((x & 0xE0) >> 3) | ((x & 0xC0) >> 6);
            }
            return nibble * 17;
        case 1:
            return format == 3 ? (byte >> 4) * 17 : byte;
        default:
            return (v >> 8) & 0xFF;
    }
}

uint32_t palette_index(uint32_t v, uint32_t c, const rdp_tile_descriptor& tile) {
    if (tile.size == 0) return ((tile.palette << 4) | ((v >> (12 - 4 * c)) & 0xF)) & 0xFF;
    return c < 2 ? v >> 8 : v & 0xFF;
}

// One step's four texels as the 64-bit group: texel columns s0..s0 + 3 of row t.
uint64_t fetch_group(int32_t s, int32_t t, const rdp_tile_descriptor& tile) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const bool yuv = tile.format == 1;
    const int32_t s0 = first_texel(s, tile.shift_s, tile.sl);
    const int32_t row = wrapped(first_texel(t, tile.shift_t, tile.tl), tile.mask_t, tile.mirror_t);

    // Nibble addresses: the whole row (not its low eight bits), odd rows with their 32-bit halves
    // swapped. YUV texels 1 and 3 read their lower halves at twice the distance from texel 0.
    const uint32_t per_texel = (yuv || tile.size == 1) ? 2 : tile.size == 0 ? 1 : 4;
    const uint32_t row_base = (tile.tmem_address + tile.line * static_cast<uint32_t>(row)) * 16;
    const uint32_t swap = (static_cast<uint32_t>(row) & 1) ? 8 : 0;
    uint32_t upper_address[4], lower_address[4];
    for (int k = 0; k < 4; ++k) {
        const int32_t column = wrapped(s0 + k, tile.mask_s, tile.mirror_s);
        upper_address[k] = row_base + static_cast<uint32_t>(column) * per_texel;
    }
    const uint32_t step = upper_address[1] - upper_address[0];
    for (int k = 0; k < 4; ++k) lower_address[k] = upper_address[k];
    if (yuv) {
        lower_address[1] = upper_address[0] + 2 * step;
        lower_address[3] = upper_address[3] + 2 * step;
    }
    for (int k = 0; k < 4; ++k) {
        upper_address[k] ^= swap;
        lower_address[k] ^= swap;
    }
    auto bank = [](uint32_t a) { return (a >> 2) & 3; };
    auto word = [](uint32_t a) { return (a >> 2) & 0x3FF; };

    // Each bank reads one word: that of the first texel falling into it, word 0 when none does.
    auto bank_reads = [&](const uint32_t* address, uint32_t half, uint32_t* out) {
        uint32_t read[4];
        for (uint32_t j = 0; j < 4; ++j) {
            uint32_t index = 0;
            for (int k = 3; k >= 0; --k)
                if (bank(address[k]) == j) index = word(address[k]);
            read[j] = tmem_word(half | index);
        }
        for (int k = 0; k < 4; ++k) out[k] = read[bank(address[k])];
    };
    uint32_t lower[4], upper[4];
    bank_reads(lower_address, 0, lower);
    if (om.en_tlut) {
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t p = palette_index(lower[k], lower_address[k] & 3, tile);
            upper[k] = tmem_word(0x400 | (4 * p + k));
        }
    } else {
        bank_reads(upper_address, 0x400, upper);
    }

    uint32_t value[4];
    for (int k = 0; k < 4; ++k) {
        const bool upper_half = (lower_address[k] >> 12) & 1;
        if (om.en_tlut)
            value[k] = upper[k];
        else if (yuv || (tile.format == 0 && tile.size == 3))
            value[k] = lower[k];
        else
            value[k] = upper_half ? upper[k] : lower[k];
    }
    // The palette's entries are 16-bit RGBA or IA.
    const uint32_t format = om.en_tlut ? (om.tlut_type ? 3 : 0) : tile.format;
    const uint32_t size = om.en_tlut ? 2 : tile.size;
    const uint64_t low = (uint64_t{value[2]} << 16) | value[3];
    if (size == 2) return (((uint64_t{value[0]} << 16) | value[1]) << 32) | low;
    uint64_t high = 0;
    for (int k = 0; k < 4; ++k)
        high = (high << 8) | unpack(value[k], lower_address[k] & 3, tile, format, size);
    return (high << 32) | low;
}

// The tile of a step with tex_lod_en, from the LOD of the accumulators one and two steps on.
uint32_t lod_tile(uint32_t base, const uint32_t near[3], const uint32_t far[3]) {
    int32_t near_st[2], far_st[2];
    reference_divide(near[0], near[1], near[2], near_st);
    reference_divide(far[0], far[1], far[2], far_st);
    const int32_t lod = reference_lod(near_st, far_st);
    const uint32_t max = static_cast<uint32_t>(rdp_prim_steps.max_lod);
    uint32_t level = max;
    if (lod >= 0 && lod < 0x4000) {
        if (lod < 32) return base;
        uint32_t l2 = 0;
        for (uint32_t v = (static_cast<uint32_t>(lod) >> 5) & 0xFF; v > 1; v >>= 1) ++l2;
        if (max != 0 && (lod & 0x6000) == 0 && l2 < max) level = l2;
    }
    return (base + level + (rdp_other_modes.detail_tex_en ? 1 : 0)) & 7;
}

uint32_t wrap32(int64_t v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

}  // namespace

void reference_draw_copy(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const rdp_image_record& image = rdp_color_image;
    if (image.size == 3) return;
    const int32_t d = left_major ? 1 : -1;
    const int64_t texels_per_step = image.size == 2 ? 4 : 8;
    const int64_t bytes_per_pixel = image.size == 2 ? 2 : 1;
    const int64_t step[3] = {int64_t{rdp_prim_steps.dsdx} * d, int64_t{rdp_prim_steps.dtdx} * d,
                             int64_t{rdp_prim_steps.dwdx} * d};
    const uint32_t base = static_cast<uint32_t>(tile) & 7;
    auto address_of = [&](int32_t line, int32_t x) {
        return int64_t{image.address} + (int64_t{line} * image.width + x) * bytes_per_pixel;
    };

    for (int32_t line = first_line < 0 ? 0 : first_line; line <= last_line && line < 1024; ++line) {
        const rdp_span_record& span = rdp_span[line];
        if (!span.valid) continue;
        const int64_t count = int64_t{span.minor_x - span.major_x} * d;
        if (count < 0) continue;
        const int64_t steps = (count + texels_per_step) / texels_per_step;
        int64_t current = address_of(line, span.major_x);
        const int64_t end = address_of(line, span.minor_x);
        uint32_t acc[3] = {static_cast<uint32_t>(span.s), static_cast<uint32_t>(span.t),
                           static_cast<uint32_t>(span.w)};
        for (int64_t n = 0; n < steps; ++n) {
            int32_t divided[2];
            reference_divide(acc[0], acc[1], acc[2], divided);
            uint32_t tile_index = base;
            if (om.tex_lod_en) {
                uint32_t near[3], far[3];
                for (int i = 0; i < 3; ++i) {
                    near[i] = wrap32(int64_t{acc[i]} + step[i]);
                    far[i] = wrap32(int64_t{acc[i]} + 2 * step[i]);
                }
                tile_index = lod_tile(base, near, far);
            }
            const uint64_t group =
                image.size == 0 ? 0
                                : fetch_group(reference_clamp16(divided[0]),
                                              reference_clamp16(divided[1]), rdp_tile[tile_index]);

            // Which bytes the alpha test lets through: bit 7 - k for byte k of the group.
            uint32_t mask = 0xFF;
            if (om.alpha_compare_en) {
                mask = 0;
                if (image.size == 2) {
                    for (uint32_t q = 0; q < 4; ++q)
                        if ((group >> (48 - 16 * q)) & 1) mask |= 0xC0u >> (2 * q);
                } else if (image.size == 1) {
                    uint32_t threshold[4];
                    for (uint32_t i = 0; i < 4; ++i)
                        threshold[i] = static_cast<uint32_t>(rdp_blend_color.a) & 0xFF;
                    if (om.dither_alpha_en) {
                        rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
                        const uint32_t random = (rdp_noise_seed >> 16) & 0xFF;
                        for (uint32_t i = 0; i < 4; ++i)
                            threshold[i] = ((random >> (2 * i)) | (random << (8 - 2 * i))) & 0xFF;
                    }
                    for (uint32_t i = 0; i < 4; ++i)
                        if (((group >> (24 - 8 * i)) & 0xFF) >= threshold[i])
                            mask |= 0xC0u >> (2 * i);
                }
            }

            const int64_t left =
                d > 0 ? end + bytes_per_pixel - current : current - end + bytes_per_pixel;
            const int64_t bytes = left < 8 ? left : 8;
            for (int64_t k = 0; k < bytes; ++k) {
                if (!((mask >> (7 - k)) & 1)) continue;
                const uint32_t byte = static_cast<uint32_t>(group >> (56 - 8 * k)) & 0xFF;
                const uint32_t a = wrap32(current + k * d) & 0xFFFFFF;
                if (a > rdp_rdram_byte_limit) continue;
                rdp_rdram_write8(a, byte);
                if (a & 1) rdp_rdram_extra_bits[a >> 1] = (byte & 1) ? 3 : 0;
            }
            for (int i = 0; i < 3; ++i) acc[i] = wrap32(int64_t{acc[i]} + step[i]);
            current += 8 * d;
        }
    }
}
