// The RDP's power-on, reset and lookup tables. The tables are built once when the program starts
// and never change; the power-on and the reset only put the state back.
#include <cstring>

#include "../rdp_state.h"

uint8_t rdp_rdram_extra_bits[RDP_EXTRA_BITS_SIZE];

namespace {

// Index of the highest set bit; -1 for 0.
int highest_bit(uint32_t v) {
    int bit = -1;
    while (v) {
        v >>= 1;
        ++bit;
    }
    return bit;
}

// A stored depth keeps an exponent k (the leading ones of bits 17..11) and 11 mantissa bits,
// above the two bits that the 16-bit depth word leaves for the delta-Z code.
std::array<uint16_t, 0x40000> build_zcompress() {
    std::array<uint16_t, 0x40000> table{};
    for (uint32_t z = 0; z < table.size(); ++z) {
        uint32_t k = 0;
        while (k < 7 && (z & (0x20000u >> k))) ++k;
        uint32_t mantissa = (k <= 6 ? z >> (6 - k) : z) & 0x7FF;
        table[z] = static_cast<uint16_t>((k << 13) | (mantissa << 2));
    }
    return table;
}

std::array<uint32_t, 0x4000> build_zdecompress() {
    // (shift, add) by exponent; add = 0x40000 - (0x40000 >> e).
    static const uint32_t shift[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    static const uint32_t add[8] = {0,       0x20000, 0x30000, 0x38000,
                                    0x3C000, 0x3E000, 0x3F000, 0x3F800};
    std::array<uint32_t, 0x4000> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        uint32_t e = i >> 11;
        table[i] = (((i & 0x7FF) << shift[e]) + add[e]) & 0x3FFFF;
    }
    return table;
}

// The eight coverage samples on a 4 x 4 grid of sub-lines (rows) and columns.
std::array<std::array<uint8_t, 4>, 256> build_coverage() {
    // Sample of mask bit 7 - i: row, column.
    static const uint8_t place[8][2] = {
        {0, 0},  // bit 7
        {1, 1},  // bit 6
        {0, 2},  // bit 5
        {1, 3},  // bit 4
        {2, 0},  // bit 3
        {3, 1},  // bit 2
        {2, 2},  // bit 1
        {3, 3},  // bit 0
    };
    std::array<std::array<uint8_t, 4>, 256> table{};
    for (uint32_t mask = 0; mask < 256; ++mask) {
        uint32_t count = 0, top_row = 4, left_column = 4;
        for (int i = 0; i < 8; ++i) {
            if (!(mask & (0x80u >> i))) continue;
            ++count;
            uint32_t row = place[i][0], column = place[i][1];
            if (row < top_row || (row == top_row && column < left_column)) {
                top_row = row;
                left_column = column;
            }
        }
        table[mask] = {static_cast<uint8_t>(count), static_cast<uint8_t>(mask >> 7),
                       static_cast<uint8_t>(count ? left_column : 0),
                       static_cast<uint8_t>(count ? top_row : 0)};
    }
    return table;
}

std::array<uint32_t, 256> build_log2() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 2; i < 256; ++i) table[i] = static_cast<uint32_t>(highest_bit(i));
    return table;
}

std::array<uint8_t, 32> build_expand5() {
    std::array<uint8_t, 32> table{};
    for (uint32_t v = 0; v < 32; ++v) table[v] = static_cast<uint8_t>((v << 3) | (v >> 2));
    return table;
}

std::array<uint32_t, 16> build_texmask() {
    std::array<uint32_t, 16> table{};
    for (uint32_t k = 0; k < 16; ++k) table[k] = (k >= 1 && k <= 9) ? (1u << k) - 1 : 0x3FF;
    return table;
}

// 0x100-0x17F are overflows above 255, 0x180-0x1FF negative values.
std::array<uint32_t, 512> build_clamp9() {
    std::array<uint32_t, 512> table{};
    for (uint32_t v = 0; v < 512; ++v) table[v] = v < 0x100 ? v : v < 0x180 ? 255 : 0;
    return table;
}

std::array<int32_t, 512> build_sext9() {
    std::array<int32_t, 512> table{};
    for (int32_t v = 0; v < 512; ++v) table[v] = v >= 0x180 ? v - 512 : v;
    return table;
}

// Seeds of the reciprocal of 1 + h / 64, 0x4000 standing for 1.0.
const int32_t recip_seed[65] = {
    0x4000, 0x3F04, 0x3E10, 0x3D22, 0x3C3C, 0x3B5D, 0x3A83, 0x39B1,  // 0-7
    0x38E4, 0x381C, 0x375A, 0x369D, 0x35E5, 0x3532, 0x3483, 0x33D9,  // 8-15
    0x3333, 0x3291, 0x31F4, 0x3159, 0x30C3, 0x3030, 0x2FA1, 0x2F15,  // 16-23
    0x2E8C, 0x2E06, 0x2D83, 0x2D03, 0x2C86, 0x2C0B, 0x2B93, 0x2B1E,  // 24-31
    0x2AAB, 0x2A3A, 0x29CC, 0x2960, 0x28F6, 0x288E, 0x2828, 0x27C4,  // 32-39
    0x2762, 0x2702, 0x26A4, 0x2648, 0x25ED, 0x2594, 0x253D, 0x24E7,  // 40-47
    0x2492, 0x243F, 0x23EE, 0x239E, 0x234F, 0x2302, 0x22B6, 0x226C,  // 48-55
    0x2222, 0x21DA, 0x2193, 0x214D, 0x2108, 0x20C5, 0x2082, 0x2041,  // 56-63
    0x2000,                                                          // 64, the end point
};

// Arithmetic shift right of a possibly negative value, rounding down.
int32_t shift_right_floor(int32_t v, int n) { return v >= 0 ? v >> n : ~((~v) >> n); }

// Normalising shift in bits 3..0, a 15-bit reciprocal of the normalised value in bits 18..4,
// interpolated between two seeds.
std::array<uint32_t, 0x8000> build_recip() {
    std::array<uint32_t, 0x8000> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        uint32_t shift = i <= 1 ? 14 : 14 - static_cast<uint32_t>(highest_bit(i));
        uint32_t normalised = (i << shift) & 0x3FFF;
        uint32_t h = normalised >> 8, l = normalised & 0xFF;
        int32_t step = recip_seed[h + 1] - recip_seed[h];
        int32_t value = recip_seed[h] + shift_right_floor(static_cast<int32_t>(l << 2) * step, 10);
        table[i] = ((static_cast<uint32_t>(value) & 0x7FFF) << 4) | shift;
    }
    return table;
}

// The blender's divide: n by d in 4-bit arithmetic, eight quotient bits, most significant first.
std::array<uint8_t, 0x8000> build_blend_divide() {
    std::array<uint8_t, 0x8000> table{};
    for (uint32_t index = 0; index < table.size(); ++index) {
        uint32_t d = index >> 11, n = index & 0x7FF;
        uint32_t t = n >> 7;
        uint32_t r = 2 * (((t >> 1) - d) & 7) + (t & 1) + d;
        uint32_t quotient = (r >> 4) & 1;
        for (int bit = 6; bit >= 0; --bit) {
            r = (((r & 7) << 1) | ((n >> bit) & 1)) + ((r & 0x10) ? 16 - d : d);
            quotient = (quotient << 1) | ((r >> 4) & 1);
        }
        table[index] = static_cast<uint8_t>(quotient);
    }
    return table;
}

std::array<uint16_t, 0x10000> build_highbit() {
    std::array<uint16_t, 0x10000> table{};
    for (uint32_t v = 1; v < table.size(); ++v)
        table[v] = static_cast<uint16_t>(1u << highest_bit(v));
    return table;
}

}  // namespace

const std::array<uint16_t, 0x40000> rdp_zcompress_table = build_zcompress();
const std::array<uint32_t, 0x4000> rdp_zdecompress_table = build_zdecompress();
const std::array<std::array<uint8_t, 4>, 256> rdp_coverage_table = build_coverage();
const std::array<uint32_t, 256> rdp_log2_table = build_log2();
const std::array<uint8_t, 32> rdp_expand5_table = build_expand5();
const std::array<uint32_t, 16> rdp_texmask_table = build_texmask();
const std::array<uint32_t, 512> rdp_clamp9_table = build_clamp9();
const std::array<int32_t, 512> rdp_sext9_table = build_sext9();
const std::array<uint32_t, 0x8000> rdp_recip_table = build_recip();
const std::array<uint8_t, 0x8000> rdp_blend_divide_table = build_blend_divide();
const std::array<uint16_t, 0x10000> rdp_highbit_table = build_highbit();
// Ordered dither, by ((y & 3) << 2) | (x & 3).
const std::array<uint8_t, 16> rdp_dither_magic_table = {
    0, 6, 1, 7,  // y 0
    4, 2, 5, 3,  // y 1
    3, 5, 2, 4,  // y 2
    7, 1, 6, 0,  // y 3
};
const std::array<uint8_t, 16> rdp_dither_bayer_table = {
    0, 4, 1, 5,  // y 0
    4, 0, 5, 1,  // y 1
    3, 7, 2, 6,  // y 2
    7, 3, 6, 2,  // y 3
};

// Keeps the command buffer (a half-received command survives), the scissor, the fill, fog and
// blend colours, the key widths, the convert factors, the primitive depth, the images and their
// access routines, the spans, the noise seed and the DP registers.
void rdp_reset() {
    for (const int32_t*& slot : rdp_combiner_inputs) slot = &rdp_const_one;
    rdp_reset_other_modes(0);
    rdp_modes_dirty = 1;
    std::memset(rdp_tmem, 0, sizeof rdp_tmem);
    std::memset(rdp_rdram_extra_bits, 3, sizeof rdp_rdram_extra_bits);
    for (rdp_tile_descriptor& tile : rdp_tile) {
        tile = rdp_tile_descriptor{};
        rdp_tile_derive(tile);
    }
    rdp_combined_color = {};
    rdp_prim_color.r = rdp_prim_color.g = rdp_prim_color.b = rdp_prim_color.a = 0;
    rdp_env_color = {};
    rdp_key.center_r = rdp_key.center_g = rdp_key.center_b = 0;
    rdp_key.scale_r = rdp_key.scale_g = rdp_key.scale_b = 0;
    rcp_registers.dp_countdown = 0;
}

// Power-on: what the reset keeps starts as it is when the program starts, whatever a cartridge
// run before left. The machine's power-on resets the RDP right after.
void rdp_power_on() {
    std::memset(rdp_command_buffer, 0, sizeof rdp_command_buffer);
    rdp_cmd_write_index = rdp_cmd_read_index = 0;
    rdp_fill_color = 0;
    rdp_fog_color = rdp_blend_color = rdp_rgba{};
    rdp_prim_color = rdp_prim_color_record{};
    rdp_key = rdp_key_record{};
    rdp_convert = rdp_convert_record{};
    rdp_scissor = RDP_SCISSOR_AT_POWER_ON;
    rdp_prim_depth = rdp_prim_depth_record{};
    rdp_texture_image = rdp_color_image = rdp_image_record{};
    rdp_mask_image = rdp_mask_image_record{};
    rdp_color_image_set = 0;
    rdp_fb_read_a_fn = rdp_fb_read_b_fn = nullptr;
    rdp_fb_write_fn = nullptr;
    for (rdp_span_record& span : rdp_span) span = rdp_span_record{};
    rdp_prim_steps = rdp_prim_steps_record{};
    rdp_combine = rdp_combine_record{};
    rdp_pipeline_statics_reset();
}
