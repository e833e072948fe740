// Tiles and texture memory: Set Tile, Set Tile Size, and the loads that copy texture-image rows
// from RDRAM into TMEM. A load is walked like a primitive with vertical edges, one span per
// texel row, and each row is copied in 64-bit steps by TMEM's layout rules: odd rows have the
// 32-bit halves of every 64-bit word swapped, palette entries are stored four times, and 32-bit
// and YUV texels are split over the two halves of TMEM.
#include "../rdp_state.h"

uint16_t rdp_tmem[RDP_TMEM_HALVES];
rdp_tile_descriptor rdp_tile[8];

namespace {

constexpr uint32_t CMD_LOAD_TLUT = 0x30;
constexpr uint32_t CMD_LOAD_BLOCK = 0x33;

uint32_t bits(uint32_t word, int high, int low) {
    return (word >> low) & ((2u << (high - low)) - 1);
}

int32_t sign_extend(uint32_t value, int width) {
    uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>(((value & ((sign << 1) - 1)) ^ sign) - sign);
}

// The 16.16 accumulators are signed; their high half is the texel coordinate.
int32_t high_half(uint32_t accumulator) { return static_cast<int32_t>(accumulator) >> 16; }

void store_extents(rdp_tile_descriptor& tile, uint32_t w0, uint32_t w1) {
    tile.sl = static_cast<uint16_t>(bits(w0, 23, 12));
    tile.tl = static_cast<uint16_t>(bits(w0, 11, 0));
    tile.sh = static_cast<uint16_t>(bits(w1, 23, 12));
    tile.th = static_cast<uint16_t>(bits(w1, 11, 0));
    tile.width = ((tile.sh >> 2) - (tile.sl >> 2)) & 0x3FF;
    tile.height = ((tile.th >> 2) - (tile.tl >> 2)) & 0x3FF;
}

// The load record's common part; XH is the left edge (left-major).
rdp_load_record load_record(uint32_t w0, uint32_t tile, uint32_t yl, uint32_t ym, uint32_t yh) {
    rdp_load_record load{};
    load.w0 = (w0 & 0xFF000000) | 0x800000 | (tile << 16) | (yl & 0x3FFF);
    load.w1 = ((ym & 0x3FFF) << 16) | (yh & 0x3FFF);
    load.t_step = 32;
    return load;
}

// The 8 bytes of RDRAM from byte address a on, in the console's order (most significant first),
// read from the 64-bit aligned words at and after it; words past 8 MB read as 0.
uint64_t read_source(uint32_t a) {
    uint32_t first = (a >> 2) & 0x3FFFFE;
    uint32_t words[4];
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t index = first + i;
        words[i] = (rdram && index <= rdp_rdram_word_limit) ? rdram[index] : 0;
    }
    uint64_t high = (uint64_t(words[0]) << 32) | words[1];
    uint64_t low = (uint64_t(words[2]) << 32) | words[3];
    uint32_t offset = a & 7;
    return offset ? (high << (offset * 8)) | (low >> (64 - offset * 8)) : high;
}

void tmem_put(uint32_t position, uint32_t value) {
    rdp_tmem[position ^ 1] = static_cast<uint16_t>(value);
}

enum layout_kind { LAYOUT_PLAIN, LAYOUT_SPLIT_32, LAYOUT_SPLIT_YUV };

}  // namespace

void rdp_tile_derive(rdp_tile_descriptor& tile) {
    tile.effective_clamp_s = tile.clamp_s || tile.mask_s == 0;
    tile.effective_clamp_t = tile.clamp_t || tile.mask_t == 0;
    tile.capped_mask_s = tile.mask_s < 10 ? tile.mask_s : 10;
    tile.capped_mask_t = tile.mask_t < 10 ? tile.mask_t : 10;
    if (tile.format < 5) {
        tile.fetch_index = (tile.format << 2) | tile.size;
        tile.tlut_fetch_index = (tile.size << 2) | ((tile.format + 2) & 3);
    } else {
        tile.fetch_index = 0x10 | tile.size;
        tile.tlut_fetch_index = (tile.size << 2) + 2;
    }
}

void rdp_cmd_set_tile(uint32_t w0, uint32_t w1) {
    rdp_tile_descriptor& tile = rdp_tile[bits(w1, 26, 24)];
    tile.format = bits(w0, 23, 21);
    tile.size = bits(w0, 20, 19);
    tile.line = bits(w0, 17, 9);
    tile.tmem_address = bits(w0, 8, 0);
    tile.palette = bits(w1, 23, 20);
    tile.clamp_t = bits(w1, 19, 19);
    tile.mirror_t = bits(w1, 18, 18);
    tile.mask_t = bits(w1, 17, 14);
    tile.shift_t = bits(w1, 13, 10);
    tile.clamp_s = bits(w1, 9, 9);
    tile.mirror_s = bits(w1, 8, 8);
    tile.mask_s = bits(w1, 7, 4);
    tile.shift_s = bits(w1, 3, 0);
    rdp_tile_derive(tile);
}

void rdp_cmd_set_tile_size(uint32_t w0, uint32_t w1) {
    store_extents(rdp_tile[bits(w1, 26, 24)], w0, w1);
}

// Load Tile (0x34) and Load TLUT (0x30): a rectangle of texels, one span per texel row.
void rdp_cmd_load_tile(uint32_t w0, uint32_t w1) {
    uint32_t tile_index = bits(w1, 26, 24);
    rdp_tile_descriptor& tile = rdp_tile[tile_index];
    store_extents(tile, w0, w1);
    rdp_load_record load = load_record(w0, tile_index, tile.th | 3, tile.th | 3, tile.tl);
    load.xl = load.xm = uint32_t(tile.sh) << 14;  // 10.2 to 16.16
    load.xh = uint32_t(tile.sl) << 14;
    load.s = uint32_t(tile.sl) << 3;  // 10.2 to 10.5
    load.t = uint32_t(tile.tl) << 3;
    load.dsdx = (512u >> rdp_texture_image.size) << 16;  // a step covers 16 >> size texels
    load.dtdx = 0;
    rdp_setup_load(load);
}

// Load Block: one line of texels; DxT (1.11 rows per 64-bit step) advances the row.
void rdp_cmd_load_block(uint32_t w0, uint32_t w1) {
    uint32_t tile_index = bits(w1, 26, 24);
    rdp_tile_descriptor& tile = rdp_tile[tile_index];
    store_extents(tile, w0, w1);
    uint32_t y = (tile.tl & 0x3FFu) * 4;
    rdp_load_record load = load_record(w0, tile_index, y + 3, y + 3, y);
    load.xl = load.xm = uint32_t(tile.sh) << 16;  // whole texels here
    load.xh = uint32_t(tile.sl) << 16;
    load.s = uint32_t(tile.sl) << 3;
    load.t = uint32_t(tile.tl) << 3;
    load.dsdx = (128u >> rdp_texture_image.size) << 16;
    load.dtdx = uint32_t(tile.th) << 8;
    rdp_setup_load(load);
}

void rdp_setup_load(const rdp_load_record& load) {
    uint32_t command = bits(load.w0, 29, 24);
    uint32_t tlut = command == CMD_LOAD_TLUT;
    uint32_t tlut_or_block = tlut || command == CMD_LOAD_BLOCK;
    rdp_prim_steps.dsdx = static_cast<int32_t>(load.dsdx & ~0x1Fu);
    rdp_prim_steps.dtdx = static_cast<int32_t>(load.dtdx & ~0x1Fu);
    rdp_prim_steps.dwdx = 0;
    rdp_prim_steps.max_lod = 0;

    int32_t yl = sign_extend(load.w0, 14);
    int32_t ym = sign_extend(load.w1 >> 16, 14);
    int32_t yh = sign_extend(load.w1, 14);
    uint32_t major_edge = (load.xh >> 16) & 0xFFF;
    uint32_t minor = load.xm;
    uint32_t t = load.t << 16;
    int32_t minor_side = 0, major_side = 0xFFF;
    for (int32_t y = yh & ~3; y <= (yl | 3); ++y) {
        if (y == ym) minor = load.xl;
        int32_t k = y & 3;
        if (y >= 0 && y < 4096) {
            rdp_span_record& span = rdp_span[y >> 2];
            if (k == 0) {
                minor_side = 0;
                major_side = 0xFFF;
                span.unscissored_major_x = high_half(load.xh);
                span.s = static_cast<int32_t>(load.s << 16);
                span.t = static_cast<int32_t>(t);
            }
            if (y >= yh && y < yl) {
                int32_t minor_x = static_cast<int32_t>((minor >> 16) & 0xFFF);
                if (minor_x > minor_side) minor_side = minor_x;
                if (static_cast<int32_t>(major_edge) < major_side) major_side = major_edge;
            }
            if (k == 3) {
                span.minor_x = minor_side;
                span.major_x = major_side;
            }
        }
        if (k == 3) t += load.t_step << 16;
    }
    rdp_write_tmem(yh >> 2, yl >> 2, bits(load.w0, 18, 16), tlut_or_block, tlut);
}

void rdp_write_tmem(int32_t first_line, int32_t last_line, uint32_t tile_index,
                    uint32_t tlut_or_block, uint32_t tlut) {
    if (tlut && first_line < last_line) return;  // a palette is one row
    const rdp_tile_descriptor& tile = rdp_tile[tile_index];
    layout_kind layout = tile.format == 1                     ? LAYOUT_SPLIT_YUV
                         : (tile.format == 0 && tile.size == 3) ? LAYOUT_SPLIT_32
                                                               : LAYOUT_PLAIN;
    uint32_t image_size = rdp_texture_image.size;
    uint32_t texels_per_step, bytes_per_step;
    switch (image_size) {
        case 1: texels_per_step = 8, bytes_per_step = 8; break;
        case 2: texels_per_step = tlut ? 1 : 4, bytes_per_step = tlut ? 2 : 8; break;
        case 3: texels_per_step = 2, bytes_per_step = 8; break;
        default: return;  // nothing is loaded from a 4-bit image
    }
    int coordinate_shift = tlut_or_block ? 3 : 5;
    uint32_t dsdx = static_cast<uint32_t>(rdp_prim_steps.dsdx);
    uint32_t dtdx = static_cast<uint32_t>(rdp_prim_steps.dtdx);

    for (int32_t line = first_line; line <= last_line; ++line) {
        if (line < 0 || line >= RDP_SPAN_LINES) continue;
        const rdp_span_record& span = rdp_span[line];
        uint32_t major_x = static_cast<uint32_t>(span.unscissored_major_x);
        uint32_t count = (static_cast<uint32_t>(span.minor_x) - major_x + 1) & 0xFFF;
        uint32_t pixel = rdp_texture_image.width * static_cast<uint32_t>(line) + major_x;
        uint32_t a = rdp_texture_image.address + ((pixel << image_size) >> 1);
        uint32_t s = static_cast<uint32_t>(span.s), t = static_cast<uint32_t>(span.t);
        for (uint32_t done = 0; done < count; done += texels_per_step) {
            int32_t column = (high_half(s) - tile.sl * 8) >> coordinate_shift;
            int32_t row = (high_half(t) - tile.tl * 8) >> coordinate_shift;
            uint32_t odd_row = row & 1;
            int32_t g = (tile.size == 1 || tile.format == 1) ? column >> 1
                        : tile.size == 0                     ? column >> 2
                                                             : column;
            uint32_t h = ((tile.tmem_address + tile.line * static_cast<uint32_t>(row)) * 4 +
                          static_cast<uint32_t>(g)) &
                         ~2u;
            uint32_t p[4];
            for (uint32_t j = 0; j < 4; ++j) {
                uint32_t position = (h + j) ^ (odd_row << 1);
                p[position & 3] = position & 0x3FF;
            }

            uint64_t m = read_source(a);
            if (tlut && !(a & 1)) {
                uint64_t entry = m >> 48;
                m = entry * 0x0001000100010001ull;
            }
            uint32_t hw[4], b[8];
            for (int i = 0; i < 4; ++i) hw[i] = static_cast<uint32_t>(m >> (48 - 16 * i)) & 0xFFFF;
            for (int i = 0; i < 8; ++i) b[i] = static_cast<uint32_t>(m >> (56 - 8 * i)) & 0xFF;

            // Split layouts fill p0/p1 when bit 1 of the column matches the row's parity.
            uint32_t first_pair = ((static_cast<uint32_t>(g) >> 1) & 1) == odd_row;
            uint32_t q0 = first_pair ? p[0] : p[2], q1 = first_pair ? p[1] : p[3];
            switch (layout) {
                case LAYOUT_PLAIN: {
                    uint32_t half = (h & 0x400) ? 1024 : 0;
                    uint32_t swap = odd_row << 1;  // odd rows swap the 32-bit halves
                    for (uint32_t k = 0; k < 4; ++k) tmem_put(half + p[k], hw[k ^ swap]);
                    break;
                }
                case LAYOUT_SPLIT_32:  // R,G halves below, B,A halves above
                    tmem_put(q0, hw[0]);
                    tmem_put(q1, hw[2]);
                    tmem_put(1024 + q0, hw[1]);
                    tmem_put(1024 + q1, hw[3]);
                    break;
                case LAYOUT_SPLIT_YUV:
                    tmem_put(q0, (b[0] << 8) | b[2]);
                    tmem_put(q1, (b[4] << 8) | b[6]);
                    tmem_put(1024 + q0, (b[1] << 8) | b[3]);
                    tmem_put(1024 + q1, (b[5] << 8) | b[7]);
                    break;
            }
            a += bytes_per_step;
            t = (t + dtdx) & ~0x1Fu;
            s = (s + dsdx) & ~0x1Fu;
        }
    }
}
