// Reference texture unit (see reference_texture.h).
#include "rdp/reference_texture.h"

#include "../../src/rdp/rdp_state.h"

namespace {

// Floor division by 2^k of a wide value.
int64_t floor_shift(int64_t v, int k) {
    const int64_t d = int64_t{1} << k;
    // Rounds toward negative infinity for either sign, so -5 shifted by 1 gives -3, not the -2
    // plain division would give.
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// Reduces v into 0..2^bits-1 and reads the upper half of that range as negative: with bits 16,
// 0xFFFF gives -1 and 0x18000 gives -32768.
int32_t sign_extend(int64_t v, int bits) {
    const int64_t m = int64_t{1} << bits;
    int64_t x = v % m;
    if (x < 0) x += m;
    return static_cast<int32_t>(x >= m / 2 ? x - m : x);
}

int32_t high_half(uint32_t accumulator) {
    // The top 16 bits of the accumulator, read as a signed value.
    return sign_extend(accumulator >> 16, 16);
}

}  // namespace

void reference_divide(uint32_t s_acc, uint32_t t_acc, uint32_t w_acc, int32_t out[2]) {
    const int32_t v[2] = {high_half(s_acc), high_half(t_acc)};
    // Without perspective the high halves pass through as their low 17 bits, so a negative half
    // keeps its two's complement form and no overflow flag is set.
    if (!rdp_other_modes.persp_tex_en) {
        for (int i = 0; i < 2; ++i)
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(v[i]) & 0x1FFFF);
        return;
    }
    const int32_t w = high_half(w_acc);
    // The reciprocal table is indexed by the low 15 bits of w's high half; each entry packs a
    // shift in its low 4 bits and the reciprocal above them.
    const uint32_t entry = rdp_recip_table[static_cast<uint32_t>(w) & 0x7FFF];
    const int shift = static_cast<int>(entry & 15);
    const int64_t rcp = entry >> 4;
    for (int i = 0; i < 2; ++i) {
        const int64_t product = v[i] * rcp;
        // A shift of 14 would need a right shift by -1, so the product is doubled instead;
        // otherwise it is floored down by 13 - shift bits.
        const int64_t scaled = shift == 14 ? product * 2 : floor_shift(product, 13 - shift);
        const uint32_t p32 = static_cast<uint32_t>(product);
        // ones has shift + 1 low bits set, and top takes bits 29 - shift through 29 of the
        // product; mixed bits there mean the quotient does not fit the 17 value bits.
        const uint32_t ones = (1u << (shift + 1)) - 1;
        const uint32_t top = (p32 >> (29 - shift)) & ones;
        uint32_t result = static_cast<uint32_t>(scaled) & 0x1FFFF;
        if (top != 0 && top != ones) {
            const uint32_t sign_source = shift == 14 ? p32 : static_cast<uint32_t>(scaled);
            // On overflow, bit 29 of the sign source picks the flag: set gives bit 17, clear gives
            // bit 18.
            result |= ((sign_source >> 29) & 1) ? 0x20000 : 0x40000;
        }
        // A zero or negative w always sets bit 18, whatever the product.
        if (w <= 0) result |= 0x40000;
        out[i] = static_cast<int32_t>(result);
    }
}

int32_t reference_clamp16(int32_t v) {
    // The overflow flags decide first; bits 16 and 15 then catch values past the 16-bit range,
    // e.g. 0x08000 gives top 1 and clamps to 32767, while 0x18000 gives top 3 and sign-extends to
    // -32768.
    if (v & 0x40000) return 32767;
    if (v & 0x20000) return -32768;
    const int top = (v >> 15) & 3;
    if (top == 1) return 32767;
    if (top == 2) return -32768;
    return sign_extend(v, 16);
}

int32_t reference_lod(const int32_t near[2], const int32_t far[2]) {
    for (int i = 0; i < 2; ++i)
        if ((near[i] | far[i]) & 0x60000) return -1;
    int32_t m = 0;
    for (int i = 0; i < 2; ++i) {
        const int32_t diff = sign_extend(far[i], 17) - sign_extend(near[i], 17);
        // A negative difference counts one less, so -5 gives 4 and -1 gives 0.
        const int32_t magnitude = diff < 0 ? -diff - 1 : diff;
        if (magnitude > m) m = magnitude;
    }
    int32_t lod = m & 0x7FFF;
    // Only 15 bits are kept, and bit 14 is forced from 0x4000 on, so every large magnitude still
    // lands in select_tile's lod >= 0x4000 branch.
    if (m >= 0x4000) lod |= 0x4000;
    return lod;
}

namespace {

// The level's tile; the fraction into *fraction.
uint32_t select_tile(int32_t lod, uint32_t base, int32_t* fraction) {
    const rdp_other_modes_record& om = rdp_other_modes;
    const uint32_t min = static_cast<uint32_t>(rdp_prim_color.lod_min);
    const uint32_t max = static_cast<uint32_t>(rdp_prim_steps.max_lod);
    const bool ds = om.detail_tex_en || om.sharpen_tex_en;
    uint32_t level = 0;
    bool magnified = false;
    // Flagged or too large LOD values take the last level with the full fraction.
    if (lod < 0 || lod >= 0x4000) {
        *fraction = 255;
        level = max;
    } else if (lod < 32 || static_cast<uint32_t>(lod) < min) {
        // Below 32, or below lod_min, counts as magnified; the level stays 0 here.
        magnified = true;
        if (ds) {
            // With detail or sharpen the fraction comes from the larger of lod and lod_min: lod 10
            // and lod_min 20 give 160, or 416 with sharpen.
            const int32_t larger =
                lod > static_cast<int32_t>(min) ? lod : static_cast<int32_t>(min);
            *fraction = larger * 8 + (om.sharpen_tex_en ? 256 : 0);
        } else {
            *fraction = max == 0 ? 255 : 0;
        }
    } else {
        uint32_t l2 = 0;
        // l2 is the floor of log2(lod / 32), with lod / 32 taken mod 256: lod 100 gives 3, so l2
        // is 1.
        for (uint32_t x = (static_cast<uint32_t>(lod) / 32) % 256; x > 1; x /= 2) ++l2;
        // Distant when no levels exist, lod has bit 13 set, or the computed level reaches max_lod.
        const bool distant = max == 0 || lod >= 0x2000 || l2 >= max;
        *fraction =
            (distant && !ds)
                ? 255
                : static_cast<int32_t>((static_cast<int64_t>(lod) * 8 / (int64_t{1} << l2)) % 256);
        level = distant ? max : l2;
    }
    // Without tex_lod_en the base tile is used, but *fraction has still been written above.
    if (!om.tex_lod_en) return base;
    // Tile numbers wrap within 0..7; detail texturing adds one level except when magnified.
    return (base + level + (om.detail_tex_en && !magnified ? 1 : 0)) % 8;
}

struct axis {
    // c0 is the first texel, frac the 5-bit fraction toward the second, d the offset from c0 to
    // that second texel; wrapped marks a wrap from the mask's last texel to 0.
    int32_t c0, frac, d;
    bool wrapped;
};

axis tile_axis(int32_t coord, uint32_t shift, uint32_t low, uint32_t high, uint32_t size,
               uint32_t clamp, uint32_t mask, uint32_t mirror) {
    // Shifts below 11 divide by 2^shift with flooring; larger ones multiply by 2^(16 - shift) and
    // wrap to signed 16 bits, so shift 15 doubles.
    int32_t shifted =
        shift < 11 ? static_cast<int32_t>(floor_shift(coord, static_cast<int>(shift)))
                   : sign_extend(static_cast<int64_t>(coord) * (int64_t{1} << (16 - shift)), 16);
    // high is compared against the shifted coordinate floored by 3 bits, while low is scaled by 8
    // before being subtracted.
    const bool hi = floor_shift(shifted, 3) >= static_cast<int64_t>(high);
    const int32_t v = shifted - static_cast<int32_t>(low) * 8;
    // Floored split, so the fraction stays in 0..31 for negative v: v = -3 gives c0 -1, frac 29.
    axis a{static_cast<int32_t>(floor_shift(v, 5)),
           static_cast<int32_t>(v - floor_shift(v, 5) * 32), 1, false};
    // Clamping applies when the clamp bit is set or no mask is given; past high c0 becomes size,
    // below low it becomes 0, and the fraction drops.
    if (clamp || mask == 0) {
        if (hi) {
            a.c0 = static_cast<int32_t>(size);
            a.frac = 0;
        } else if (v < 0) {
            a.c0 = 0;
            a.frac = 0;
        }
    }
    if (mask) {
        // Masks of 10 or more all give 10 bits.
        const int32_t m = mask >= 10 ? 1023 : (1 << mask) - 1;
        const uint32_t capped = mask < 10 ? mask : 10;
        if (mirror) {
            // Mirroring flips on odd repeats of the masked range, reading it backward with a step
            // of -1.
            const bool flip = ((a.c0 >> capped) & 1) != 0;
            a.c0 = (flip ? ~a.c0 : a.c0) & m;
            a.d = flip ? -1 : 1;
            // d becomes 0 at the edge the step would cross: mask 2 (m 3) with c0 3 unflipped, or
            // c0 0 flipped.
            if (((a.c0 - (flip ? 1 : 0)) & m) == m) a.d = 0;
        } else {
            a.c0 &= m;
            // At the last masked texel the neighbour wraps to texel 0, since c0 + d is 0.
            if (a.c0 == m) {
                a.d = -a.c0;
                a.wrapped = true;
            }
        }
    }
    return a;
}

// TMEM as console bytes.
uint32_t tmem_byte(uint32_t a) {
    // The address wraps at 4096, and the XOR with 3 reverses byte order within each 4-byte group.
    return reinterpret_cast<const uint8_t*>(rdp_tmem)[(a & 0xFFF) ^ 3];
}
uint32_t tmem_word(uint32_t byte_address) {
    // A big-endian 16-bit value from two consecutive bytes.
    return (tmem_byte(byte_address) << 8) | tmem_byte(byte_address + 1);
}

struct row_address {
    uint32_t base;  // 64-bit words
    uint32_t swap;  // 4 on odd rows
};
row_address row_of(const rdp_tile_descriptor& tile, int32_t t) {
    // line counts 64-bit words per row; odd rows XOR byte addresses with 4, swapping the 32-bit
    // halves of each 64-bit word.
    return {tile.tmem_address + tile.line * static_cast<uint32_t>(t),
            (static_cast<uint32_t>(t) & 1) * 4};
}

rdp_rgba gray(int32_t v) {
    return {v, v, v, v};
}
rdp_rgba rgba16(uint32_t c) {
    // Widens 5 bits to 8 by repeating the top bits: 31 gives 255, 16 gives 132.
    auto e = [](uint32_t v) { return static_cast<int32_t>((v << 3) | (v >> 2)); };
    return {e((c >> 11) & 31), e((c >> 6) & 31), e((c >> 1) & 31), (c & 1) ? 255 : 0};
}
rdp_rgba ia16(uint32_t c) {
    const int32_t i = static_cast<int32_t>(c >> 8);
    return {i, i, i, static_cast<int32_t>(c & 0xFF)};
}

// A texel at column s of a row, the luma of YUV at column s_luma.
rdp_rgba texel(const rdp_tile_descriptor& tile, row_address row, int32_t s, int32_t s_luma) {
    const uint32_t us = static_cast<uint32_t>(s);
    const uint32_t b8 = row.base * 8 + us;
    const uint32_t h = row.base * 4 + us;
    // Nibble address: base * 16 nibbles plus s, halved to a byte; even s takes the high nibble.
    const uint32_t nibble_byte = tmem_byte(((row.base * 16 + us) >> 1) ^ row.swap);
    const uint32_t n = (us & 1) ? nibble_byte & 15 : nibble_byte >> 4;
    const uint32_t byte = tmem_byte(b8 ^ row.swap);
    const uint32_t word = tmem_word(((h & 0x7FF) * 2) ^ row.swap);
    // Formats above 4 decode as format 4.
    const uint32_t format = tile.format > 4 ? 4 : tile.format;
    // The key is format * 4 + size, e.g. 13 for format 3 with size 1.
    switch (format * 4 + tile.size) {
        case 0:
        case 16:
            // A 4-bit value times 17 spans 0..255: 15 gives 255.
            return gray(static_cast<int32_t>(n * 17));
        case 1:
        case 9:
        case 17:
            return gray(static_cast<int32_t>(byte));
        case 2:
            return rgba16(word);
        case 3: {
            // For this key the low TMEM half holds red and green and the half from byte 2048 holds
            // blue and alpha, at the same offset.
            const uint32_t lower = tmem_word(((h & 0x3FF) * 2) ^ row.swap);
            const uint32_t upper = tmem_word((2048 + (h & 0x3FF) * 2) ^ row.swap);
            return {static_cast<int32_t>(lower >> 8), static_cast<int32_t>(lower & 0xFF),
                    static_cast<int32_t>(upper >> 8), static_cast<int32_t>(upper & 0xFF)};
        }
        case 4:
        case 5: {
            const uint32_t v = tmem_byte((b8 & 0x7FF) ^ row.swap);
            // For size 0 the byte's high nibble is repeated into both nibbles: 0xAB gives 0xAA.
            const int32_t y = static_cast<int32_t>(tile.size == 0 ? (v & 0xF0) | (v >> 4) : v);
            return {y - 128, y - 128, y, y};
        }
        case 6:
        case 7: {
            // One chroma pair serves two texels, so the chroma word is indexed by the byte address
            // halved.
            const uint32_t c = tmem_word((((b8 >> 1) & 0x3FF) * 2) ^ row.swap);
            const uint32_t luma8 = row.base * 8 + static_cast<uint32_t>(s_luma);
            rdp_rgba out{static_cast<int32_t>(c >> 8) - 128, static_cast<int32_t>(c & 0xFF) - 128,
                         0, 0};
            // Size 3 on an even luma column reads a whole word from the upper half: blue from its
            // high byte, alpha from that word's mixed nibbles.
            if (tile.size == 3 && (s_luma & 1) == 0) {
                const uint32_t e = tmem_word((2048 + ((luma8 >> 1) & 0x3FF) * 2) ^ row.swap);
                out.b = static_cast<int32_t>(e >> 8);
                out.a = static_cast<int32_t>((e & 0xF0) | ((e >> 8) & 0xF));
            } else {
                out.b = out.a =
                    static_cast<int32_t>(tmem_byte((2048 + (luma8 & 0x7FF)) ^ row.swap));
            }
            return out;
        }
        case 8:
            // The palette number goes above the nibble, kept to 8 bits.
            return gray(static_cast<int32_t>(((tile.palette << 4) | n) & 0xFF));
        case 12: {
            const int32_t i = static_cast<int32_t>((n >> 1) & 7);
            // Widens 3 bits to 8: 7 gives 224 | 28 | 3 = 255.
            const int32_t v = (i << 5) | (i << 2) | (i >> 1);
            return {v, v, v, (n & 1) ? 255 : 0};
        }
        case 13: {
            const int32_t i = static_cast<int32_t>((byte >> 4) * 17);
            return {i, i, i, static_cast<int32_t>((byte & 15) * 17)};
        }
        case 14:
            return ia16(word);
        // Every other key puts the word's high byte in red and blue and its low byte in green and
        // alpha.
        default:
            return {static_cast<int32_t>(word >> 8), static_cast<int32_t>(word & 0xFF),
                    static_cast<int32_t>(word >> 8), static_cast<int32_t>(word & 0xFF)};
    }
}

uint32_t palette_index(const rdp_tile_descriptor& tile, row_address row, int32_t s) {
    const uint32_t us = static_cast<uint32_t>(s);
    const uint32_t byte = tmem_byte(((row.base * 8 + us) & 0x7FF) ^ row.swap);
    if (tile.size == 0) {
        // Format 1 with size 0 takes the byte's high nibble whatever the column's parity.
        if (tile.format == 1) return (tile.palette << 4) | (byte >> 4);
        const uint32_t v = tmem_byte((((row.base * 16 + us) >> 1) & 0x7FF) ^ row.swap);
        return (tile.palette << 4) | ((us & 1) ? v & 15 : v >> 4);
    }
    if (tile.size == 1 || tile.format == 1) return byte;
    // Other sizes index by the high byte of the 16-bit texel.
    return tmem_word((((row.base * 4 + us) & 0x3FF) * 2) ^ row.swap) >> 8;
}

rdp_rgba palette_entry(uint32_t index, uint32_t copy) {
    // Each palette index owns four 16-bit copies from byte 2048 on, and copy picks one of them.
    const uint32_t e = tmem_word(2048 + (index * 4 + copy) * 2);
    return rdp_other_modes.tlut_type ? ia16(e) : rgba16(e);
}

rdp_rgba convert(int32_t u, int32_t v, int32_t y) {
    const rdp_convert_record& k = rdp_convert;
    // Each term is rounded to the nearest 1/256 with a floor, and every channel wraps to 9 bits;
    // alpha carries y.
    auto term = [](int64_t x) { return floor_shift(x + 0x80, 8); };
    return {static_cast<int32_t>((y + term(int64_t{k.k0} * v)) & 0x1FF),
            static_cast<int32_t>((y + term(int64_t{k.k1} * u + int64_t{k.k2} * v)) & 0x1FF),
            static_cast<int32_t>((y + term(int64_t{k.k3} * u)) & 0x1FF), y & 0x1FF};
}

int32_t lerp3(const int32_t x[4], int32_t fs, int32_t ft, bool upper, bool mid) {
    int64_t v;
    if (mid)
        v = x[3] + floor_shift(64 * (int64_t{x[0]} + x[1] + x[2] - 3 * int64_t{x[3]}) + 128, 8);
    else if (!upper)
        v = x[0] + floor_shift(int64_t{x[1] - x[0]} * fs + int64_t{x[2] - x[0]} * ft + 16, 5);
    else
        v = x[3] + floor_shift(
                       int64_t{x[1] - x[3]} * (32 - ft) + int64_t{x[2] - x[3]} * (32 - fs) + 16, 5);
    return static_cast<int32_t>(v & 0x1FF);
}

// The three-texel filter with texel 0's red, green and blue (weights, sign-extended from 9 bits)
// in place of the fractions' weights and of the base texel: texel 1 under convert_one.
int32_t weighted3(const int32_t x[4], const int32_t w[3], bool upper, bool mid) {
    int64_t sum;
    if (mid)
        sum = 64 * int64_t{x[0] - x[3]} + int64_t{x[2] - x[3]} * w[0] + int64_t{x[1] - x[3]} * w[1];
    else if (!upper)
        sum = int64_t{x[1] - x[0]} * w[0] + int64_t{x[2] - x[0]} * w[1];
    else
        sum = int64_t{x[2] - x[3]} * w[0] + int64_t{x[1] - x[3]} * w[1];
    // w[2] serves as the base value, and the weighted sum is rounded by 8 bits.
    return static_cast<int32_t>((w[2] + floor_shift(sum + 0x80, 8)) & 0x1FF);
}

}  // namespace

rdp_rgba reference_texel_filter(const rdp_tile_descriptor& tile, int32_t s, int32_t t, bool bi_lerp,
                                const rdp_rgba* weights) {
    const rdp_other_modes_record& om = rdp_other_modes;
    // Point sampling is the case with neither sample_type nor the palette enabled.
    const bool point = !om.sample_type && !om.en_tlut;
    int32_t w[3] = {0, 0, 0};
    if (weights) {
        w[0] = sign_extend(weights->r, 9);
        w[1] = sign_extend(weights->g, 9);
        w[2] = sign_extend(weights->b, 9);
        // No texel of the tile is read: texel 0's blue, or texel 0 converted.
        if (point && bi_lerp) return {weights->b, weights->b, weights->b, weights->b};
        if (!bi_lerp) return convert(w[0], w[1], w[2]);
    }
    const axis sa = tile_axis(s, tile.shift_s, tile.sl, tile.sh, tile.width, tile.clamp_s,
                              tile.mask_s, tile.mirror_s);
    const axis ta = tile_axis(t, tile.shift_t, tile.tl, tile.th, tile.height, tile.clamp_t,
                              tile.mask_t, tile.mirror_t);
    const bool yuv = tile.format == 1;
    // The first row is kept to 8 bits.
    const int32_t t0 = ta.c0 & 0xFF;
    if (point) {
        rdp_rgba c = texel(tile, row_of(tile, t0), sa.c0, sa.c0);
        if (!bi_lerp) return convert(c.r, c.g, c.b);
        // Chroma can be negative after decoding, so red and green are kept to 9 bits.
        c.r &= 0x1FF;
        c.g &= 0x1FF;
        return c;
    }
    const int32_t sf = sa.frac, tf = ta.frac;
    // Chroma spans two texels, so its fraction halves sf and adds 16 on odd columns: c0 3, sf 10
    // gives 21.
    const int32_t uf = yuv ? ((sa.c0 & 1) * 16 + sf / 2) : sf;
    // A fraction sum of 32 or more selects the upper triangle, separately for luma and chroma.
    const bool hy = sf + tf >= 32;
    const bool hc = uf + tf >= 32;
    const int32_t t1 = ta.wrapped ? 0 : t0 + ta.d;
    // For YUV the chroma neighbour is two texels over; sizes 2 and 3 keep luma one texel over.
    const int32_t right = yuv ? sa.c0 + 2 * sa.d : sa.c0 + sa.d;
    const int32_t right_luma = (yuv && tile.size >= 2) ? sa.c0 + sa.d : right;
    const int32_t col[4] = {sa.c0, right, sa.c0, right};
    const int32_t luma_col[4] = {sa.c0, right_luma, sa.c0, right_luma};
    // Positions 0 and 1 form the first row, 2 and 3 the second, left then right.
    const int32_t rows[4] = {t0, t0, t1, t1};
    // The palette copy is XORed with 2 when chroma falls in the upper triangle.
    const uint32_t copy_flip = hc ? 2 : 0;
    // With the palette on and sample_type off, all four reads take the single texel at c0.
    const bool palette_point = !om.sample_type;
    rdp_rgba reads[4];
    const bool palette_read = om.en_tlut != 0;
    // Without bi_lerp only corners 0 and 3 are read.
    const bool need[4] = {true, bi_lerp, bi_lerp, true};
    for (uint32_t k = 0; k < 4; ++k) {
        if (!need[k]) continue;
        if (palette_point) {
            reads[k] =
                palette_entry(palette_index(tile, row_of(tile, ta.c0), sa.c0), k ^ copy_flip);
        } else if (om.en_tlut) {
            reads[k] =
                palette_entry(palette_index(tile, row_of(tile, rows[k]), col[k]), k ^ copy_flip);
        } else {
            reads[k] = texel(tile, row_of(tile, rows[k]), col[k], luma_col[k]);
        }
    }
    // When luma and chroma pick different triangles, palette and 4- or 8-bit YUV reads take blue
    // and alpha from the diagonally opposite corner.
    const bool swap = hy != hc && (palette_read || (yuv && tile.size < 2));
    if (!bi_lerp) {
        const rdp_rgba& chroma = hc ? reads[3] : reads[0];
        const rdp_rgba& blue0 = swap ? reads[3] : reads[0];
        const rdp_rgba& blue3 = swap ? reads[0] : reads[3];
        // Without bi_lerp the chroma corner follows hc and the blue corner follows hy, then both
        // are converted.
        return convert(chroma.r, chroma.g, hy ? blue3.b : blue0.b);
    }
    int32_t r[4], g[4], b[4], a[4];
    for (int k = 0; k < 4; ++k) {
        r[k] = reads[k].r;
        g[k] = reads[k].g;
        b[k] = reads[swap ? 3 - k : k].b;
        a[k] = reads[swap ? 3 - k : k].a;
    }
    // Mid-texel filtering applies only at the exact centre, both fractions 16.
    const bool mid_c = om.mid_texel && uf == 16 && tf == 16;
    const bool mid_y = om.mid_texel && sf == 16 && tf == 16;
    if (weights)
        return {weighted3(r, w, hc, mid_c), weighted3(g, w, hc, mid_c), weighted3(b, w, hy, mid_y),
                weighted3(a, w, hy, mid_y)};
    return {lerp3(r, uf, tf, hc, mid_c), lerp3(g, uf, tf, hc, mid_c), lerp3(b, sf, tf, hy, mid_y),
            lerp3(a, sf, tf, hy, mid_y)};
}

namespace {

uint32_t plus_steps(uint32_t start, int64_t step, int32_t k) {
    // start + step * k in 64 bits, truncated to 32; k may be negative.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(start) + step * k));
}

struct source {
    // next selects the following line's accumulators; k is the number of steps taken from them.
    bool next;
    int32_t k;
};

uint32_t lod_tile(const reference_texture_line& line, const reference_texture_call& call,
                  uint32_t s, uint32_t t, uint32_t w, source near, source far, int32_t* fraction) {
    int32_t coords[2][2];
    const source sources[2] = {near, far};
    for (int n = 0; n < 2; ++n) {
        const uint32_t bs = sources[n].next ? line.next_s : s;
        const uint32_t bt = sources[n].next ? line.next_t : t;
        const uint32_t bw = sources[n].next ? line.next_w : w;
        reference_divide(plus_steps(bs, line.step_s, sources[n].k),
                         plus_steps(bt, line.step_t, sources[n].k),
                         plus_steps(bw, line.step_w, sources[n].k), coords[n]);
    }
    // The first pair is near, the second far; their LOD picks the tile relative to base_tile.
    return select_tile(reference_lod(coords[0], coords[1]), call.base_tile, fraction);
}

}  // namespace

void reference_texture_pixel(bool full, const reference_texture_line& line,
                             reference_texture_call& call, int32_t i, uint32_t s, uint32_t t,
                             uint32_t w) {
    const int32_t c = line.count, len = line.length;
    const bool lod_used = rdp_render_path.lod_used != 0;
    auto own = [&]() {
        int32_t st[2];
        reference_divide(s, t, w, st);
        if (lod_used) {
            // By default the LOD pair lies one and two steps ahead of this pixel.
            source near{false, 1}, far{false, 2};
            if (line.next_valid) {
                // Near the line's end the pair shifts onto the next line's values, or the far
                // sample moves one step behind.
                if (i == c && len > 7) {
                    near = {true, 0};
                    far = {true, 1};
                } else if ((i == c - 1 && len > 7) || (i == c && len == 7)) {
                    far = {false, -1};
                }
            }
            // This writes rdp_lod_fraction directly.
            call.tile = lod_tile(line, call, s, t, w, near, far, &rdp_lod_fraction);
        }
        rdp_texel0_color =
            reference_texel_filter(rdp_tile[call.tile], reference_clamp16(st[0]),
                                   reference_clamp16(st[1]), rdp_other_modes.bi_lerp_0 != 0);
    };
    if (!full) {
        own();
        return;
    }
    // The full renderer computes texel 0 only at pixel 0; later pixels take the previous pixel's
    // look-ahead, so calls must run with i = 0, 1, ... against the same call record.
    if (i == 0) {
        own();
    } else {
        rdp_texel0_color = rdp_texel1_color;
        if (lod_used) rdp_lod_fraction = call.held_fraction;
    }
    int32_t st[2];
    // The look-ahead texel is one step ahead; at the last pixel of a long line it uses the next
    // line's start.
    if (i == c && len > 7 && line.next_valid)
        reference_divide(line.next_s, line.next_t, line.next_w, st);
    else
        reference_divide(plus_steps(s, line.step_s, 1), plus_steps(t, line.step_t, 1),
                         plus_steps(w, line.step_w, 1), st);
    if (lod_used) {
        // The look-ahead's LOD pair lies two and three steps ahead, adjusted near the line's end
        // like the pair above.
        source near{false, 2}, far{false, 3};
        if (line.next_valid) {
            if (i == c) {
                if (len > 7) {
                    near = {true, 1};
                    far = {true, 2};
                } else if (len == 7) {
                    near = {true, 0};
                    far = {true, 1};
                } else if (len == 6) {
                    far = {false, 0};
                }
            } else if (i == c - 1 && len > 7) {
                near = {true, 0};
                far = {true, 1};
            } else if ((i == c - 2 && len > 7) || (i == c - 1 && len == 7)) {
                far = {false, 0};
            }
        }
        // The fraction is held in the call record and becomes rdp_lod_fraction at the next pixel.
        call.next_tile = lod_tile(line, call, s, t, w, near, far, &call.held_fraction);
    }
    rdp_texel1_color =
        reference_texel_filter(rdp_tile[call.next_tile], reference_clamp16(st[0]),
                               reference_clamp16(st[1]), rdp_other_modes.bi_lerp_0 != 0);
}
