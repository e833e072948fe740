// Copy mode: texels straight from TMEM into the colour image, four texels (64 bits) a step,
// stored byte by byte, with an optional alpha test per byte pair. TMEM is read as its four
// 16-bit banks: texels that fall into one bank share that bank's single read.
//
// The walker runs this only after a Set Color Image, so the image's address and size are set.
#include "stages/lod.h"
#include "stages/texcoord.h"
#include "stages/texel_fetch.h"

namespace {

// One step's TMEM reads: per texel its lower-half and upper-half value, the upper-half flag of
// its address and its nibble selector.
struct copy_reads {
    // lower and upper are the halfwords read from the lower and upper halves of TMEM, with upper
    // holding the palette entry when TLUT is on. upper_half is bit 12 of the texel's nibble
    // address, and selector is that address's low two bits.
    uint32_t lower[4], upper[4], upper_half[4], selector[4];
};

// Bit 1 of the selector picks the low byte, otherwise the high byte: for 0x1234, selectors 2 and 3
// give 0x34, while selectors 0 and 1 give 0x12.
uint32_t select_byte(uint32_t v, uint32_t c) {
    return (c & 2) ? (v & 0xFF) : (v >> 8);
}

}  // namespace

// Stores first, second, third or fourth by selector & 3.
void rdp_select4(uint32_t* out, uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                 uint32_t selector) {
    switch (selector & 3) {
        case 0:
            *out = first;
            break;
        case 1:
            *out = second;
            break;
        case 2:
            *out = third;
            break;
        default:
            *out = fourth;
            break;
    }
}

// A texel's palette index: a nibble for 4-bit tiles, else the selected byte.
void rdp_copy_tlut_index(uint32_t* out, uint32_t value, uint32_t selector,
                         const rdp_tile_descriptor& tile) {
    // Size 0 takes the nibble at selector & 3, counted from the top, and puts the tile palette
    // above it. Value 0xABCD, selector 1 and palette 5 give 0x5B. Other sizes use the selected
    // byte alone.
    if (tile.size == 0)
        *out = (tile.palette << 4) | ((value >> (12 - 4 * (selector & 3))) & 0xF);
    else
        *out = select_byte(value, selector);
}

// One texel byte from a TMEM halfword by the effective format and size (size 2 is never
// unpacked).
void rdp_copy_unpack_texel(uint32_t* out, uint32_t value, uint32_t selector,
                           const rdp_tile_descriptor& tile, uint32_t format, uint32_t size) {
    if (size == 0) {
        const uint32_t n = (value >> (12 - 4 * (selector & 3))) & 0xF;
        // Format 2 yields a palette index. Format 3 widens the nibble to a byte and keeps its top
        // three bits repeated down the byte. Other formats widen by 17, so 0xF becomes 0xFF.
        if (format == 2) {
            *out = ((tile.palette << 4) | n) & 0xFF;
        } else if (format == 3) {
            // Example: n 0xA gives x 0xAA, and 0xA0 | 0x14 | 0x02 = 0xB6.
            const uint32_t x = n * 17;
            *out = (x & 0xE0) | ((x & 0xE0) >> 3) | ((x & 0xC0) >> 6);
        } else {
            *out = n * 17;
        }
    } else if (size == 1) {
        // Format 3 keeps only the byte's high nibble, widened: 0x7C gives 0x77.
        const uint32_t byte = select_byte(value, selector);
        *out = format == 3 ? (byte >> 4) * 17 : byte;
    } else {
        *out = (value >> 8) & 0xFF;
    }
}

// The bank reads of four texel columns on row t. Addresses are in nibbles of TMEM.
void rdp_copy_read_tmem(const int32_t* columns, int32_t t, const rdp_tile_descriptor& tile,
                        uint32_t* lower, uint32_t* upper, uint32_t* upper_half,
                        uint32_t* selector) {
    const uint32_t row = (tile.tmem_address + tile.line * static_cast<uint32_t>(t)) * 16;
    // Nibbles per texel are 1 for 4-bit, 2 for 8-bit and for YUV of any size, and 4 otherwise. In
    // an 8-bit tile, column 5 of the row above starts at 0x16A.
    const uint32_t per_texel = (tile.format == 1 || tile.size == 1) ? 2 : tile.size == 0 ? 1 : 4;
    uint32_t a[4], lower_a[4];
    for (int k = 0; k < 4; ++k) a[k] = row + static_cast<uint32_t>(columns[k]) * per_texel;
    lower_a[0] = a[0];
    lower_a[2] = a[2];
    if (tile.format == 1) {  // YUV: the lower-half reads of texels 1 and 3 skip a chroma pair
        // Example: texels at 0x100 and 0x102 give a spread of 4, so texel 1 reads 0x104 and texel
        // 3 reads its own address plus 4. This is computed before the odd-row swap.
        const uint32_t spread = 2 * (a[1] - a[0]);
        lower_a[1] = a[0] + spread;
        lower_a[3] = a[3] + spread;
    } else {
        lower_a[1] = a[1];
        lower_a[3] = a[3];
    }
    // 8 nibbles are two halfwords, so the XOR exchanges the 32-bit halves of a 64-bit TMEM word.
    const uint32_t swap = (static_cast<uint32_t>(t) & 1) ? 8 : 0;  // odd rows: 32-bit halves swap
    for (int k = 0; k < 4; ++k) {
        a[k] ^= swap;
        lower_a[k] ^= swap;
    }

    // Each bank reads the word of the first texel that falls into it, or word 0.
    auto bank_words = [](const uint32_t* addresses, uint32_t* words) {
        bool taken[4] = {false, false, false, false};
        for (int j = 0; j < 4; ++j) words[j] = 0;
        for (int k = 0; k < 4; ++k) {
            // addresses >> 2 is the halfword index; its low two bits name the bank. The kept word
            // drops bit 12 of the nibble address, which chooses the TMEM half.
            const uint32_t bank = (addresses[k] >> 2) & 3;
            if (!taken[bank]) {
                taken[bank] = true;
                words[bank] = (addresses[k] >> 2) & 0x3FF;
            }
        }
    };
    uint32_t lower_words[4];
    bank_words(lower_a, lower_words);
    for (int k = 0; k < 4; ++k) {
        // A texel reads the word its bank took, not necessarily its own. Texels at halfwords 4 and
        // 8 both fall in bank 0, so both get halfword 4.
        lower[k] = rdp_tmem_half(lower_words[(lower_a[k] >> 2) & 3]);
        upper_half[k] = (lower_a[k] >> 12) & 1;
        selector[k] = lower_a[k] & 3;
    }
    // With TLUT, the lower-half value gives a palette index, and each entry is stored as four
    // copies in the upper half. The highest index, 0xFF, reads 0x7FC to 0x7FF, so reads stay below
    // 0x800.
    if (rdp_other_modes.en_tlut) {
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t index;
            rdp_copy_tlut_index(&index, lower[k], selector[k], tile);
            uint32_t read[4];
            for (uint32_t copy = 0; copy < 4; ++copy)
                read[copy] = rdp_tmem_half(0x400 | (4 * index + copy));
            // Texel k keeps copy k of its entry.
            rdp_select4(&upper[k], read[0], read[1], read[2], read[3], k);
        }
    } else {
        uint32_t upper_words[4];
        bank_words(a, upper_words);
        // Without TLUT, the upper half is read at the same halfword indices, with the same bank
        // sharing.
        for (int k = 0; k < 4; ++k) upper[k] = rdp_tmem_half(upper_words[(a[k] >> 2) & 3] | 0x400);
    }
}

// The four texels of one step from (s, t) as two words, the high word first in the group.
void rdp_copy_fetch_texels(uint32_t* high, uint32_t* low, int32_t s, int32_t t,
                           uint32_t tile_index) {
    // Only eight tile descriptors exist, so the index wraps.
    const rdp_tile_descriptor& tile = rdp_tile[tile_index & 7];
    const bool tlut = rdp_other_modes.en_tlut != 0;
    // With TLUT, the texels are 16-bit palette entries and are passed on as size 2.
    const uint32_t format = tlut ? (rdp_other_modes.tlut_type ? 3u : 0u) : tile.format;
    const uint32_t size = tlut ? 2u : tile.size;

    int32_t columns[4];
    // sl << 3 brings the tile's left edge to the scale of the shifted coordinate, and >> 5 drops
    // the fraction bits: s 0x140 with sl 8 gives (320 - 64) >> 5 = 8.
    const int32_t s0 = (rdp_tile_shift(s, tile.shift_s) - static_cast<int32_t>(tile.sl << 3)) >> 5;
    int32_t row = (rdp_tile_shift(t, tile.shift_t) - static_cast<int32_t>(tile.tl << 3)) >> 5;
    // The four texels are consecutive columns on one row; t does not change within a group.
    for (int k = 0; k < 4; ++k) columns[k] = s0 + k;
    if (tile.mask_s) {
        const int32_t m = static_cast<int32_t>(rdp_texmask_table[tile.mask_s]);
        for (int k = 0; k < 4; ++k) {
            // Mirroring complements a column whose bit capped_mask_s is set, before masking. With
            // capped_mask_s 3 and a mask of 7, column 9 becomes ~9 & 7 = 6.
            if (tile.mirror_s && ((columns[k] >> tile.capped_mask_s) & 1)) columns[k] = ~columns[k];
            columns[k] &= m;
        }
    }
    if (tile.mask_t) {
        if (tile.mirror_t && ((row >> tile.capped_mask_t) & 1)) row = ~row;
        row &= static_cast<int32_t>(rdp_texmask_table[tile.mask_t]);
    }

    copy_reads r;
    rdp_copy_read_tmem(columns, row, tile, r.lower, r.upper, r.upper_half, r.selector);
    uint32_t value[4];
    for (int k = 0; k < 4; ++k) {
        // TLUT takes the palette entry. YUV and format 0 size 3 always take the lower half. Other
        // tiles take the half named by bit 12 of the address.
        if (tlut)
            value[k] = r.upper[k];
        else if (tile.format == 1 || (tile.format == 0 && tile.size == 3))
            value[k] = r.lower[k];
        else
            value[k] = r.upper_half[k] ? r.upper[k] : r.lower[k];
    }
    *low = (value[2] << 16) | value[3];
    if (size == 2) {
        *high = (value[0] << 16) | value[1];
    } else {
        // Below 16 bits, each texel is reduced to one byte, with texel 0 in the top byte of high.
        uint32_t u[4];
        for (int k = 0; k < 4; ++k)
            rdp_copy_unpack_texel(&u[k], value[k], r.selector[k], tile, format, size);
        *high = (u[0] << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
    }
}

void rdp_span_draw_copy(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    const uint32_t size = rdp_color_image.size;
    // 32-bit images are not drawn in copy mode.
    if (size == 3) return;
    const rdp_other_modes_record& om = rdp_other_modes;
    const int32_t direction = left_major ? 1 : -1;
    const uint32_t sign = left_major ? 0u : ~0u;
    // Negates a step for right-to-left spans: with sign ~0, 5 becomes ~5 + 1 = -5; with sign 0 it
    // is unchanged.
    auto directed = [sign](int32_t step) { return (static_cast<uint32_t>(step) ^ sign) - sign; };
    const uint32_t dsdx = directed(rdp_prim_steps.dsdx);
    const uint32_t dtdx = directed(rdp_prim_steps.dtdx);
    const uint32_t dwdx = directed(rdp_prim_steps.dwdx);
    // A step covers 8 bytes: four 16-bit pixels, or eight 8- or 4-bit pixels.
    const int32_t per_step = size == 2 ? 4 : 8;
    const uint32_t bytes_per_pixel = size == 2 ? 2 : 1;
    const rdp_texcoord_kind kind = rdp_texcoord_kind_of(rdp_texcoord_fn);
    const rdp_lod_modes lod_modes = rdp_lod_modes_now();
    const uint32_t base_tile = static_cast<uint32_t>(tile) & 7;
    // This is the 8-bit alpha-test threshold when dithering is off.
    const uint32_t threshold = static_cast<uint32_t>(rdp_blend_color.a) & 0xFF;

    const int32_t first = first_line > 0 ? first_line : 0;
    for (int32_t line = first; line <= last_line && line < RDP_SPAN_LINES; ++line) {
        const rdp_span_record& span = rdp_span[line];
        if (!span.valid) continue;
        // count is the pixel distance from the major to the minor edge along the drawing
        // direction. A negative count means the edges cross, and the line is skipped.
        const int32_t count = (span.minor_x - span.major_x) * direction;
        if (count < 0) continue;
        // Both edges are included, so count + 1 pixels are covered in whole steps: count 9 with 4
        // per step gives 13 / 4 = 3 steps, or 12 pixels.
        const int32_t steps = (count + per_step) / per_step;
        auto address_of = [&](int32_t x) {
            const uint32_t pixel =
                static_cast<uint32_t>(line) * rdp_color_image.width + static_cast<uint32_t>(x);
            return rdp_color_image.address + pixel * bytes_per_pixel;
        };
        uint32_t current = address_of(span.major_x);
        // end is the first byte of the last pixel; the byte budget below adds one pixel's bytes to
        // it.
        const uint32_t end = address_of(span.minor_x);
        uint32_t s = static_cast<uint32_t>(span.s), t = static_cast<uint32_t>(span.t);
        uint32_t w = static_cast<uint32_t>(span.w);

        for (int32_t step = 0; step < steps; ++step) {
            int32_t ds, dt;
            rdp_texcoord_divide(kind, s, t, w, &ds, &dt);
            uint32_t texel_tile = base_tile;
            // The LOD tile comes from the coordinates one and two steps ahead, using the same
            // per-step increments applied at the loop's end.
            if (om.tex_lod_en) {
                int32_t s1, t1, s2, t2;
                rdp_texcoord_divide(kind, s + dsdx, t + dtdx, w + dwdx, &s1, &t1);
                rdp_texcoord_divide(kind, s + 2 * dsdx, t + 2 * dtdx, w + 2 * dwdx, &s2, &t2);
                texel_tile =
                    rdp_lod_copy_tile(lod_modes, rdp_lod_from_coords(s1, t1, s2, t2), base_tile);
            }
            uint32_t high = 0, low = 0;
            rdp_copy_fetch_texels(&high, &low, rdp_texcoord_clamp16(ds), rdp_texcoord_clamp16(dt),
                                  texel_tile);
            // 4-bit images are written with zero bytes.
            const uint64_t group = size == 0 ? 0 : (uint64_t(high) << 32) | low;

            // There is one mask bit per byte, bit 7 for the byte at current; without the alpha
            // test all eight bytes are written.
            uint32_t mask = 0xFF;
            if (om.alpha_compare_en) {
                // While the test is on, any image size other than 16 or 8 bits writes nothing.
                mask = 0;
                // A 16-bit pixel is written only if bit 0 of its texel halfword is set, and both
                // of its bytes go together.
                if (size == 2) {
                    for (uint32_t q = 0; q < 4; ++q)
                        if ((group >> (48 - 16 * q)) & 1) mask |= 0xC0u >> (2 * q);
                } else if (size == 1) {
                    // For 8-bit images, byte q of low decides group bytes 2q and 2q + 1, passing
                    // when it is at least its threshold.
                    uint32_t thresholds[4] = {threshold, threshold, threshold, threshold};
                    if (om.dither_alpha_en) {
                        // Each dithered step advances the shared noise seed, so the thresholds
                        // depend on how many steps were drawn before.
                        rdp_noise_seed = rdp_noise_seed * 214013u + 2531011u;
                        const uint32_t n = (rdp_noise_seed >> 16) & 0xFF;
                        for (uint32_t q = 0; q < 4; ++q) {
                            const uint32_t r = 2 * q;
                            // Threshold q is the noise byte rotated right by 2q bits: n 0x81 gives
                            // 0x81, 0x60, 0x18 and 0x06.
                            thresholds[q] = ((n >> r) | (n << ((8 - r) & 7))) & 0xFF;
                        }
                    }
                    for (uint32_t q = 0; q < 4; ++q)
                        if (((low >> (24 - 8 * q)) & 0xFF) >= thresholds[q])
                            mask |= 0xC0u >> (2 * q);
                }
            }

            // This counts the bytes left, up to and including the last pixel. Drawing left to
            // right from 0x1000 to an end at 0x1004 in a 16-bit image leaves 6, so only six of the
            // eight bytes are written.
            const int32_t left = left_major ? static_cast<int32_t>(end + bytes_per_pixel - current)
                                            : static_cast<int32_t>(current - end + bytes_per_pixel);
            const int32_t n = left < 8 ? left : 8;
            for (int32_t k = 0; k < n; ++k) {
                if (!((mask >> (7 - k)) & 1)) continue;
                const uint32_t byte = static_cast<uint32_t>(group >> (56 - 8 * k)) & 0xFF;
                // Bytes go forward or backward from current; the address wraps to 24 bits, and
                // bytes past the RDRAM limit are dropped.
                const uint32_t a = (current + static_cast<uint32_t>(k * direction)) & 0xFFFFFF;
                if (a > rdp_rdram_byte_limit) continue;
                rdp_rdram_write8(a, byte);
                // Writing the odd byte of a halfword sets that halfword's hidden bits to 3 or 0
                // from the byte's bit 0.
                if (a & 1) rdp_rdram_extra_bits[a >> 1] = (byte & 1) ? 3 : 0;
            }
            s += dsdx;
            t += dtdx;
            w += dwdx;
            // current moves eight bytes a step, matching the group size.
            current += static_cast<uint32_t>(8 * direction);
        }
    }
}
