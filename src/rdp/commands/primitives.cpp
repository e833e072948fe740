// The eleven primitive commands. Each turns its words into the edge record (the layout of the
// triangle command) and hands it to the edge walker; rectangles become degenerate triangles
// whose edges are vertical.
#include "../rdp_state.h"

rdp_span_record rdp_span[RDP_SPAN_LINES];
rdp_prim_steps_record rdp_prim_steps;

namespace {

// Record blocks, by first word.
constexpr int EDGE_WORDS = 8;
constexpr int SHADE_BLOCK = 8;
constexpr int SHADE_WORDS = 16;
constexpr int TEXTURE_BLOCK = 24;
constexpr int TEXTURE_WORDS = 16;
constexpr int Z_BLOCK = 40;
constexpr int Z_WORDS = 4;

// Copies `count` words of the command, starting at its word `from`, into the record at `to`.
void copy_command_words(rdp_edge_record& record, int to, int from, int count) {
    const uint32_t* words = &rdp_command_buffer[rdp_cmd_read_index];
    for (int i = 0; i < count; ++i) record.w[to + i] = words[from + i];
}

// The triangle commands: the edge block always, then the blocks the command carries in the
// order shade, texture, Z; a block it does not carry stays zero.
void triangle(bool shade, bool texture, bool z) {
    rdp_edge_record record{};
    int from = 0;
    copy_command_words(record, 0, from, EDGE_WORDS);
    from += EDGE_WORDS;
    if (shade) {
        copy_command_words(record, SHADE_BLOCK, from, SHADE_WORDS);
        from += SHADE_WORDS;
    }
    if (texture) {
        copy_command_words(record, TEXTURE_BLOCK, from, TEXTURE_WORDS);
        from += TEXTURE_WORDS;
    }
    if (z) copy_command_words(record, Z_BLOCK, from, Z_WORDS);
    rdp_walk_edges(record);
}

// Copy and fill modes draw the bottom line of a rectangle too: its YL takes the last sub-line.
uint32_t rectangle_yl(uint32_t yl) {
    return rdp_other_modes.cycle_type >= 2 ? (yl | 3) : yl;
}

// The edge block of a rectangle from its corners in unsigned 10.2 pixels: left-major, all
// three edges vertical (x in 16.16), YM = YL.
void rectangle_edges(rdp_edge_record& record, uint32_t command, uint32_t tile, uint32_t xl,
                     uint32_t yl, uint32_t xh, uint32_t yh) {
    yl = rectangle_yl(yl);
    record.w[0] = (command << 24) | (1u << 23) | (tile << 16) | yl;
    record.w[1] = (yl << 16) | yh;
    record.w[2] = xl << 14;  // XL
    record.w[4] = xh << 14;  // XH
    record.w[6] = xl << 14;  // XM
}

// Texture Rectangle and its flip: S and T (signed 10.5) in the high halves of their 16.16
// attributes, the two steps (signed 5.10) shifted to 16.16 per pixel or per line.
void texture_rectangle(uint32_t command, uint32_t w0, uint32_t w1, bool flip) {
    const uint32_t w2 = rdp_command_buffer[rdp_cmd_read_index + 2];
    const uint32_t w3 = rdp_command_buffer[rdp_cmd_read_index + 3];
    rdp_edge_record record{};
    rectangle_edges(record, command, (w1 >> 24) & 7, (w0 >> 12) & 0xFFF, w0 & 0xFFF,
                    (w1 >> 12) & 0xFFF, w1 & 0xFFF);
    // S and T are the pair w24 (integer halves, S high) and w28 (fraction halves, zero here).
    record.w[24] = w2;
    // The steps, sign-extended from 16 bits and shifted left by 11 (modulo 2^32).
    const uint32_t first_step = static_cast<uint32_t>(static_cast<int32_t>(w3) >> 16) << 11;
    const uint32_t second_step =
        static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w3 & 0xFFFF))) << 11;
    uint32_t dsdx = 0, dtdx = 0, dsde = 0, dtde = 0;
    if (flip) {
        dtdx = second_step;
        dsde = first_step;
    } else {
        dsdx = first_step;
        dtde = second_step;
    }
    // Integer halves in w26/w32/w34, fraction halves in w30/w36/w38; S in the high half, T low.
    auto place = [&](int integer_word, uint32_t s_value, uint32_t t_value) {
        record.w[integer_word] = (s_value & 0xFFFF0000u) | (t_value >> 16);
        record.w[integer_word + 4] = (s_value << 16) | (t_value & 0xFFFF);
    };
    place(26, dsdx, dtdx);  // DsDx, DtDx
    place(32, dsde, dtde);  // DsDe, DtDe
    place(34, dsde, dtde);  // DsDy, DtDy equal the DxDe of a vertical edge
    rdp_walk_edges(record);
}

}  // namespace

void rdp_cmd_triangle(uint32_t, uint32_t) { triangle(false, false, false); }
void rdp_cmd_triangle_z(uint32_t, uint32_t) { triangle(false, false, true); }
void rdp_cmd_triangle_tex(uint32_t, uint32_t) { triangle(false, true, false); }
void rdp_cmd_triangle_tex_z(uint32_t, uint32_t) { triangle(false, true, true); }
void rdp_cmd_triangle_shade(uint32_t, uint32_t) { triangle(true, false, false); }
void rdp_cmd_triangle_shade_z(uint32_t, uint32_t) { triangle(true, false, true); }
void rdp_cmd_triangle_shade_tex(uint32_t, uint32_t) { triangle(true, true, false); }
void rdp_cmd_triangle_shade_tex_z(uint32_t, uint32_t) { triangle(true, true, true); }

void rdp_cmd_texture_rect(uint32_t w0, uint32_t w1) { texture_rectangle(0x24, w0, w1, false); }

void rdp_cmd_texture_rect_flip(uint32_t w0, uint32_t w1) {
    texture_rectangle(0x25, w0, w1, true);
}

void rdp_cmd_fill_rect(uint32_t w0, uint32_t w1) {
    rdp_edge_record record{};
    rectangle_edges(record, 0x36, 0, (w0 >> 12) & 0xFFF, w0 & 0xFFF, (w1 >> 12) & 0xFFF,
                    w1 & 0xFFF);
    rdp_walk_edges(record);
}
