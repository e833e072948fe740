// The display processor's shared state: the command intake, the state registers that the
// commands set, tiles and texture memory, the span records the edge walker fills, the mode
// records and the input wiring of the pixel pipeline, its input and result registers, and the
// lookup tables. Every file of src/rdp reaches the RDP's globals through this header only.
//
// Which file owns what:
//   commands/intake.cpp          command buffer, handler and size tables, Sync Full
//   commands/state_commands.cpp  colours, key, convert, scissor, prim depth, the three images
//   commands/tables.cpp          rdp_reset and every lookup table
//   commands/tmem_loads.cpp      tiles, TMEM, Set Tile (Size), Load Tile / Block / TLUT
//   commands/primitives.cpp      the eleven primitive commands
//   commands/edge_walker.cpp     spans, per-primitive steps, the dispatch to a renderer
//   commands/fill.cpp            the fill loop
//   pipeline/modes.cpp           Set Other Modes / Set Combine, the input wiring, the render path
//   pipeline/framebuffer.cpp     the framebuffer access routines and their table
//   pipeline/render_path.cpp     the render-path selection
//   pipeline/span_loop.h         the one- and two-cycle span loops, templates over the texture
//                                work; renderers_1cycle.cpp and renderers_2cycle.cpp
//                                instantiate them, stages/ holds the stages
//   pipeline/copy.cpp            copy mode
#pragma once

#include <array>
#include <cstdint>

#include "rdp.h"
#include "system.h"

// ---------------------------------------------------------------------------------------------
// Command intake

// DPC_STATUS bits.
constexpr uint32_t DPC_STATUS_XBUS = 0x001;  // commands come from DMEM
constexpr uint32_t DPC_STATUS_FREEZE = 0x002;
constexpr uint32_t DPC_STATUS_FLUSH = 0x004;
constexpr uint32_t DPC_STATUS_BUFFER_READY = 0x080;
constexpr uint32_t DPC_STATUS_START_PENDING = 0x400;

// CPU cycles from a Sync Full to the DP interrupt.
constexpr int32_t RDP_SYNC_FULL_CYCLES = 100;

constexpr uint32_t RDP_COMMAND_BUFFER_WORDS = 0x10000;

// Command words as the console's 32-bit values; w0 of a command holds its byte in bits 29..24.
// Between intakes the buffer holds at most one incomplete command, from the read index on.
extern uint32_t rdp_command_buffer[RDP_COMMAND_BUFFER_WORDS];
extern uint32_t rdp_cmd_write_index;  // words held
extern uint32_t rdp_cmd_read_index;   // first word of the command being executed or waiting

// A handler gets the first two words of its command; longer commands read the rest from
// rdp_command_buffer[rdp_cmd_read_index + 2] on.
using rdp_command_fn = void (*)(uint32_t w0, uint32_t w1);
extern const rdp_command_fn rdp_command_handlers[64];
extern const uint32_t rdp_command_sizes[64];  // bytes

void rdp_cmd_nop(uint32_t w0, uint32_t w1);
void rdp_cmd_sync_full(uint32_t w0, uint32_t w1);

// ---------------------------------------------------------------------------------------------
// State registers (state_commands.cpp)

// One colour: each channel its own 32-bit variable, so that the combiner and blender inputs can
// point at single channels. Colour registers hold 0..255; texel records 9-bit values.
struct rdp_rgba {
    int32_t r, g, b, a;
};

struct rdp_prim_color_record {
    int32_t r, g, b, a;
    int32_t lod_min;       // 0..31
    int32_t lod_fraction;  // 0..255, a combiner input
};

struct rdp_key_record {
    int32_t width_r, width_g, width_b;     // 12 bits
    int32_t center_r, center_g, center_b;  // combiner inputs
    int32_t scale_r, scale_g, scale_b;     // combiner inputs
};

// K0-K3 as 2K + 1 of the signed 9-bit factor (the YUV conversion's form); K4 and K5 raw 0..511
// (combiner inputs).
struct rdp_convert_record {
    int32_t k0, k1, k2, k3, k4, k5;
};

// Corners in unsigned 10.2 pixels: H the upper left, L the lower right.
struct rdp_scissor_record {
    uint16_t xl, yl, xh, yh;
    uint32_t field;     // draw only the lines of one field
    uint32_t keep_odd;  // which field: 1 the odd lines
};
// Until the first Set Scissor: the empty box (0,0)-(0x2000,0x2000).
constexpr rdp_scissor_record RDP_SCISSOR_AT_POWER_ON = {0, 0, 0x2000, 0x2000, 0, 0};

struct rdp_prim_depth_record {
    uint32_t z;  // bits 30..16 in place, a 16.16 depth
    uint16_t delta_z;
};

// A texture or colour image: 24-bit byte address, format, pixel size (0 4-bit, 1 8-bit,
// 2 16-bit, 3 32-bit), width in pixels (1..1024).
struct rdp_image_record {
    uint32_t address, format, size, width;
};

struct rdp_mask_image_record {
    uint32_t address;  // the Z buffer's byte address
};

extern uint32_t rdp_fill_color;
extern rdp_rgba rdp_fog_color;
extern rdp_rgba rdp_blend_color;  // a is also the alpha-compare threshold
extern rdp_prim_color_record rdp_prim_color;
extern rdp_rgba rdp_env_color;
extern rdp_key_record rdp_key;
extern rdp_convert_record rdp_convert;
extern rdp_scissor_record rdp_scissor;
extern rdp_prim_depth_record rdp_prim_depth;
extern rdp_image_record rdp_texture_image;
extern rdp_mask_image_record rdp_mask_image;
extern rdp_image_record rdp_color_image;
// 1 once any Set Color Image has run in this process. Until then the access routines below are
// unset and the one-cycle, two-cycle and copy renderers must not be called.
extern uint32_t rdp_color_image_set;

void rdp_cmd_set_key_gb(uint32_t w0, uint32_t w1);
void rdp_cmd_set_key_r(uint32_t w0, uint32_t w1);
void rdp_cmd_set_convert(uint32_t w0, uint32_t w1);
void rdp_cmd_set_scissor(uint32_t w0, uint32_t w1);
void rdp_cmd_set_prim_depth(uint32_t w0, uint32_t w1);
void rdp_cmd_set_fill_color(uint32_t w0, uint32_t w1);
void rdp_cmd_set_fog_color(uint32_t w0, uint32_t w1);
void rdp_cmd_set_blend_color(uint32_t w0, uint32_t w1);
void rdp_cmd_set_prim_color(uint32_t w0, uint32_t w1);
void rdp_cmd_set_env_color(uint32_t w0, uint32_t w1);
void rdp_cmd_set_texture_image(uint32_t w0, uint32_t w1);
void rdp_cmd_set_mask_image(uint32_t w0, uint32_t w1);
void rdp_cmd_set_color_image(uint32_t w0, uint32_t w1);

// ---------------------------------------------------------------------------------------------
// Framebuffer access (pipeline/framebuffer.cpp)

// A reader fills its memory-colour set (A or B) from the colour-image pixel with this index
// (line x width + x) and returns the memory coverage (0..7) through the pointer.
using rdp_fb_reader = void (*)(uint32_t pixel, uint32_t* memory_coverage);
// A writer stores the final colour (8 bits a channel) and the coverage by the cvg_dest rule.
using rdp_fb_writer = void (*)(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b,
                               uint32_t blend_enable, uint32_t coverage, uint32_t memory_coverage);
// The s/t function of the texture unit: s, t, w are the high halves of the accumulators (signed
// 16-bit values); the divided s and t (flag bits 18..17 and 17 value bits) come back.
using rdp_texcoord_function = void (*)(int32_t s, int32_t t, int32_t w, int32_t* s_out,
                                       int32_t* t_out);

// The 14-entry access table: entry 0-1 the s/t functions, 2-5 the set-A readers by pixel size,
// 6-9 the set-B readers, 10-13 the writers.
struct rdp_pixel_access_entries {
    rdp_texcoord_function texcoord[2];  // plain, perspective
    rdp_fb_reader read_a[4];
    rdp_fb_reader read_b[4];
    rdp_fb_writer write[4];
};
static_assert(sizeof(rdp_pixel_access_entries) == 14 * sizeof(void*));
extern const rdp_pixel_access_entries rdp_pixel_access_table;

// Chosen by Set Color Image by the image's pixel size.
extern rdp_fb_reader rdp_fb_read_a_fn;
extern rdp_fb_reader rdp_fb_read_b_fn;
extern rdp_fb_writer rdp_fb_write_fn;

void rdp_fb_read4_a(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_read8_a(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_read16_a(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_read32_a(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_read4_b(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_read8_b(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_read16_b(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_read32_b(uint32_t pixel, uint32_t* memory_coverage);
void rdp_fb_write4(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t blend_enable,
                   uint32_t coverage, uint32_t memory_coverage);
void rdp_fb_write8(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t blend_enable,
                   uint32_t coverage, uint32_t memory_coverage);
void rdp_fb_write16(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t blend_enable,
                    uint32_t coverage, uint32_t memory_coverage);
void rdp_fb_write32(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t blend_enable,
                    uint32_t coverage, uint32_t memory_coverage);
void rdp_texcoord_plain(int32_t s, int32_t t, int32_t w, int32_t* s_out, int32_t* t_out);
void rdp_texcoord_persp(int32_t s, int32_t t, int32_t w, int32_t* s_out, int32_t* t_out);

// ---------------------------------------------------------------------------------------------
// RDRAM as the RDP sees it. Every access masks its index to the 24-bit space and compares it
// with the limit of its width: above it reads give 0 and writes are dropped. The accessors
// below take an index already checked against its limit.

constexpr uint32_t rdp_rdram_byte_limit = 0x7FFFFF;
constexpr uint32_t rdp_rdram_half_limit = 0x3FFFFF;
constexpr uint32_t rdp_rdram_word_limit = 0x1FFFFF;

// RDRAM is held as host-order words: console byte b is in word b >> 2 at bits (3 - (b & 3)) * 8,
// halfword h in word h >> 1, the high half for an even h.
inline uint32_t rdp_rdram_read8(uint32_t byte_index) {
    return (rdram[byte_index >> 2] >> ((~byte_index & 3) << 3)) & 0xFF;
}
inline uint32_t rdp_rdram_read16(const uint32_t* ram, uint32_t half_index) {
    return (ram[half_index >> 1] >> ((~half_index & 1) << 4)) & 0xFFFF;
}
inline uint32_t rdp_rdram_read16(uint32_t half_index) { return rdp_rdram_read16(rdram, half_index); }
inline void rdp_rdram_write8(uint32_t byte_index, uint32_t value) {
    uint32_t shift = (~byte_index & 3) << 3;
    uint32_t& word = rdram[byte_index >> 2];
    word = (word & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
}
inline void rdp_rdram_write16(uint32_t* ram, uint32_t half_index, uint32_t value) {
    uint32_t shift = (~half_index & 1) << 4;
    uint32_t& word = ram[half_index >> 1];
    word = (word & ~(0xFFFFu << shift)) | ((value & 0xFFFF) << shift);
}
inline void rdp_rdram_write16(uint32_t half_index, uint32_t value) {
    rdp_rdram_write16(rdram, half_index, value);
}

// The two hidden bits beside each RDRAM halfword (coverage or depth slope), one byte per
// halfword index 0..0x3FFFFF.
constexpr uint32_t RDP_EXTRA_BITS_SIZE = 0x400000;
extern uint8_t rdp_rdram_extra_bits[RDP_EXTRA_BITS_SIZE];

// ---------------------------------------------------------------------------------------------
// Tiles and texture memory (tmem_loads.cpp)

// TMEM, 4 KB as 2048 host-order halfwords: the console's halfword k is element k ^ 1. Elements
// 0-1023 are the lower half, 1024-2047 the upper half (palette and the B,A / V halves).
constexpr uint32_t RDP_TMEM_HALVES = 2048;
extern uint16_t rdp_tmem[RDP_TMEM_HALVES];

struct rdp_tile_descriptor {
    uint32_t format;        // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I, 5-7 other
    uint32_t size;          // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint32_t line;          // 64-bit TMEM words per texel row
    uint32_t tmem_address;  // 64-bit TMEM words, 0..511
    uint32_t palette;
    uint32_t clamp_t, mirror_t, clamp_s, mirror_s;
    uint32_t mask_t, shift_t, mask_s, shift_s;
    uint16_t sl, tl, sh, th;  // 10.2 texels; Load Block keeps its DxT in th
    // Derived by Set Tile Size and the loads:
    uint32_t width, height;
    // Derived by Set Tile:
    uint32_t effective_clamp_s, effective_clamp_t;  // clamp set or mask 0
    uint32_t capped_mask_s, capped_mask_t;          // mask, at most 10
    uint32_t fetch_index;                           // texel decoder without the palette
    uint32_t tlut_fetch_index;                      // and with it
};
extern rdp_tile_descriptor rdp_tile[8];

// Derives the Set Tile fields (clamps, masks, fetch indexes) of a descriptor.
void rdp_tile_derive(rdp_tile_descriptor& tile);

void rdp_cmd_set_tile(uint32_t w0, uint32_t w1);
void rdp_cmd_set_tile_size(uint32_t w0, uint32_t w1);
void rdp_cmd_load_tile(uint32_t w0, uint32_t w1);  // Load Tile and Load TLUT
void rdp_cmd_load_block(uint32_t w0, uint32_t w1);

// A texture load walked like a primitive: the edges are vertical, one span per texel row.
struct rdp_load_record {
    uint32_t w0;  // command byte 29..24, left-major 23, tile 18..16, YL 13..0
    uint32_t w1;  // YM 29..16, YH 13..0
    uint32_t xl, xh, xm;  // 16.16 pixels
    uint32_t s, t;        // start, 10.5 texels
    uint32_t dsdx, dtdx;  // per 64-bit TMEM write, 10.5 texels in the high halves
    uint32_t t_step;      // per scan line, 32 (one texel in 10.5)
};
void rdp_setup_load(const rdp_load_record& load);
void rdp_write_tmem(int32_t first_line, int32_t last_line, uint32_t tile, uint32_t tlut_or_block,
                    uint32_t tlut);

// ---------------------------------------------------------------------------------------------
// Spans and per-primitive steps (primitives.cpp writes them, the loads too)

constexpr int32_t RDP_SPAN_LINES = 1024;

struct rdp_span_record {
    int32_t minor_x;              // pixel x where the span ends on the minor edge's side
    int32_t major_x;              // pixel x on the major edge's side; drawing starts here
    int32_t unscissored_major_x;  // major edge at the sampling sub-line, 12-bit signed
    int32_t valid;
    int32_t r, g, b, a, s, t, w, z;  // at the line's start, 16.16 with the low 10 bits clear
    int32_t subline_major_x[4];      // eighths of a pixel after scissoring, 13 bits
    int32_t subline_minor_x[4];
    int32_t subline_invalid[4];
};
extern rdp_span_record rdp_span[RDP_SPAN_LINES];

struct rdp_prim_steps_record {
    int32_t drdx, dgdx, dbdx, dadx, dsdx, dtdx, dwdx;  // low 5 bits clear
    int32_t dsdy, dtdy, dwdy;                          // low 15 bits clear
    int32_t dzdx;
    int32_t dzpix;  // a 16-bit power of two, or 3
    int32_t max_lod;
    // Coverage colour steps: DxDx and DxDy >> 14, sign-extended from 13 bits.
    int32_t cvg_drdx, cvg_dgdx, cvg_dbdx, cvg_dadx;
    int32_t cvg_drdy, cvg_dgdy, cvg_dbdy, cvg_dady;
    // Coverage Z steps, DzDx >> 10 and DzDy >> 10, set just before a renderer runs.
    int32_t cvg_dzdx, cvg_dzdy;
};
extern rdp_prim_steps_record rdp_prim_steps;

// The primitives' common record, in the layout of the triangle command (44 words).
struct rdp_edge_record {
    uint32_t w[44];
};

void rdp_cmd_triangle(uint32_t w0, uint32_t w1);
void rdp_cmd_triangle_z(uint32_t w0, uint32_t w1);
void rdp_cmd_triangle_tex(uint32_t w0, uint32_t w1);
void rdp_cmd_triangle_tex_z(uint32_t w0, uint32_t w1);
void rdp_cmd_triangle_shade(uint32_t w0, uint32_t w1);
void rdp_cmd_triangle_shade_z(uint32_t w0, uint32_t w1);
void rdp_cmd_triangle_shade_tex(uint32_t w0, uint32_t w1);
void rdp_cmd_triangle_shade_tex_z(uint32_t w0, uint32_t w1);
void rdp_cmd_texture_rect(uint32_t w0, uint32_t w1);
void rdp_cmd_texture_rect_flip(uint32_t w0, uint32_t w1);
void rdp_cmd_fill_rect(uint32_t w0, uint32_t w1);

// Renderers draw the valid rdp_span lines first..last (either may be out of 0..1023).
using rdp_renderer_fn = void (*)(int32_t first_line, int32_t last_line, int32_t tile,
                                 int32_t left_major);
void rdp_span_draw_1cycle_full(int32_t first_line, int32_t last_line, int32_t tile,
                               int32_t left_major);
void rdp_span_draw_1cycle_one_texel(int32_t first_line, int32_t last_line, int32_t tile,
                                    int32_t left_major);
void rdp_span_draw_1cycle_untextured(int32_t first_line, int32_t last_line, int32_t tile,
                                     int32_t left_major);
void rdp_span_draw_2cycle_full(int32_t first_line, int32_t last_line, int32_t tile,
                               int32_t left_major);
void rdp_span_draw_2cycle_two_texels(int32_t first_line, int32_t last_line, int32_t tile,
                                     int32_t left_major);
void rdp_span_draw_2cycle_one_texel(int32_t first_line, int32_t last_line, int32_t tile,
                                    int32_t left_major);
void rdp_span_draw_copy(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major);
// Copy mode's TMEM side (copy.cpp): one step's four texels as two words, the bank reads, the
// unpacking of a texel byte, a palette index, and the four-way select.
void rdp_copy_fetch_texels(uint32_t* high, uint32_t* low, int32_t s, int32_t t, uint32_t tile);
void rdp_copy_read_tmem(const int32_t* columns, int32_t t, const rdp_tile_descriptor& tile,
                        uint32_t* lower, uint32_t* upper, uint32_t* upper_half, uint32_t* selector);
void rdp_copy_unpack_texel(uint32_t* out, uint32_t value, uint32_t selector,
                           const rdp_tile_descriptor& tile, uint32_t format, uint32_t size);
void rdp_copy_tlut_index(uint32_t* out, uint32_t value, uint32_t selector,
                         const rdp_tile_descriptor& tile);
void rdp_select4(uint32_t* out, uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                 uint32_t selector);

// The edge walker (edge_walker.cpp): the record's spans into rdp_span and rdp_prim_steps, then
// rdp_draw_spans with the walked lines.
void rdp_walk_edges(const rdp_edge_record& record);
// Runs the renderer of the current cycle type and render path on walked spans.
void rdp_draw_spans(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major);
// The fill loop (fill.cpp), the renderer of fill mode.
void rdp_span_draw_fill(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major);
// The renderers by path_1cycle and path_2cycle (renderers_1cycle.cpp, renderers_2cycle.cpp).
extern const rdp_renderer_fn rdp_renderers_1cycle[3];
extern const rdp_renderer_fn rdp_renderers_2cycle[4];
// Null in the program. When set, one-cycle, two-cycle and copy spans go to it instead: the
// tests install the reference renderer here.
extern rdp_renderer_fn rdp_renderer_override;

// ---------------------------------------------------------------------------------------------
// Modes and the pipeline's input wiring (pipeline/modes.cpp)

// Set Other Modes, one field per mode, each the decoded bit field.
struct rdp_other_modes_record {
    uint32_t cycle_type;  // 0 one cycle, 1 two cycles, 2 copy, 3 fill
    uint32_t persp_tex_en, detail_tex_en, sharpen_tex_en, tex_lod_en, en_tlut, tlut_type,
        sample_type, mid_texel, bi_lerp_0, bi_lerp_1, convert_one, key_en;
    uint32_t rgb_dither_sel, alpha_dither_sel;
    uint32_t force_blend, alpha_cvg_select, cvg_times_alpha, z_mode, cvg_dest, color_on_cvg,
        image_read_en, z_update_en, z_compare_en, antialias_en, z_source_sel, dither_alpha_en,
        alpha_compare_en;
};
extern rdp_other_modes_record rdp_other_modes;

// The selectors as the two mode commands gave them. The wiring below is what the renderers use;
// these serve the tests. The reset wires every combiner slot to rdp_const_one, which no
// selector gives, and leaves rdp_combine as it was: read the slots, not these, to know what
// the combiner computes.
struct rdp_blender_selector_record {
    uint32_t b_m1a_0, b_m1a_1, b_m1b_0, b_m1b_1, b_m2a_0, b_m2a_1, b_m2b_0, b_m2b_1;
};
struct rdp_combine_record {
    uint32_t comb_a_rgb_0, comb_m_rgb_0, comb_a_alpha_0, comb_m_alpha_0, comb_a_rgb_1,
        comb_m_rgb_1, comb_b_rgb_0, comb_b_rgb_1, comb_a_alpha_1, comb_m_alpha_1, comb_d_rgb_0,
        comb_b_alpha_0, comb_d_alpha_0, comb_d_rgb_1, comb_b_alpha_1, comb_d_alpha_1;
};
extern rdp_blender_selector_record rdp_blender_selectors;
extern rdp_combine_record rdp_combine;

// 1 after a mode command or a reset; the edge walker then runs rdp_update_render_path before
// its next primitive and clears it.
extern uint32_t rdp_modes_dirty;

// Combiner input slots for (A - B) x M + D. Each term has a pair of slots per channel, cycle 0
// then cycle 1: slot = base + channel x 2 + cycle for the colour terms (channel 0 red, 1 green,
// 2 blue), base + cycle for the alpha terms.
enum rdp_combiner_slot {
    RDP_COMB_A_RGB = 0,
    RDP_COMB_B_RGB = 6,
    RDP_COMB_M_RGB = 12,
    RDP_COMB_D_RGB = 18,
    RDP_COMB_A_ALPHA = 24,
    RDP_COMB_B_ALPHA = 26,
    RDP_COMB_M_ALPHA = 28,
    RDP_COMB_D_ALPHA = 30,
};
extern const int32_t* rdp_combiner_inputs[32];

// Blender input slots, pairs [cycle 0, cycle 1]: 1a red, green, blue, 1b, 2a red, green, blue,
// 2b. slot = base + channel x 2 + cycle for 1a and 2a, base + cycle for 1b and 2b.
enum rdp_blender_slot {
    RDP_BLEND_1A = 0,
    RDP_BLEND_1B = 6,
    RDP_BLEND_2A = 8,
    RDP_BLEND_2B = 14,
};
extern const int32_t* rdp_blender_inputs[16];

// Derived by rdp_update_render_path from the wiring and the modes.
struct rdp_render_path_record {
    uint32_t lod_used;
    uint32_t plain_alpha_0, plain_alpha_1;
    uint32_t dither_type;  // rgb_dither_sel x 4 + alpha_dither_sel
    uint32_t mem_alpha_shift_last, mem_alpha_shift_0;
    uint32_t noise_level;  // 0 noise every pixel, 1 dither looked up, 2 no dither step
    uint32_t path_1cycle;  // 0 full, 1 one texel, 2 untextured
    uint32_t path_2cycle;  // 0 full, 1 two texels, 2 one texel, 3 untextured
};
extern rdp_render_path_record rdp_render_path;
extern rdp_texcoord_function rdp_texcoord_fn;

void rdp_cmd_set_other_modes(uint32_t w0, uint32_t w1);
void rdp_cmd_set_combine(uint32_t w0, uint32_t w1);
// Set Other Modes with w0 = 0: what the reset runs.
void rdp_reset_other_modes(uint32_t w1);
void rdp_update_render_path();

// ---------------------------------------------------------------------------------------------
// The pipeline's input and result registers, shared by every renderer. The combiner and
// blender slots point at these; they persist across pixels and primitives.

extern rdp_rgba rdp_texel0_color;      // TEXEL0, 9-bit channels
extern rdp_rgba rdp_texel1_color;      // TEXEL1
extern rdp_rgba rdp_next_texel_color;  // the next pixel's texel 0 (two-cycle look-ahead)
extern rdp_rgba rdp_combined_color;    // the previous combiner cycle, 0..511
extern rdp_rgba rdp_shade_color;
extern rdp_rgba rdp_pixel_color;     // the combiner's output as the blender sees it
extern rdp_rgba rdp_blended_color;   // blender cycle 0 (r, g, b)
extern rdp_rgba rdp_memory_color_a;  // the framebuffer pixel; a is the memory alpha
extern rdp_rgba rdp_memory_color_b;  // the two-cycle read buffer, copied to set A a pixel later
extern int32_t rdp_noise;            // ((seed >> 16) & 7) x 64 + 32
extern int32_t rdp_lod_fraction;     // 0..255, 0x100 set with sharpen
extern int32_t rdp_inverse_alpha;    // 255 - the 1b input of the current blend
extern int32_t rdp_blender_shade_alpha;
// The constants: slots are told apart by these addresses, so each is one shared variable.
extern const int32_t rdp_const_one;   // 256
extern const int32_t rdp_const_zero;  // 0
extern const int32_t rdp_const_ff;    // 255

// The one generator of noise, random dither, the random alpha threshold and copy mode:
// seed x 214013 + 2531011, 1 at process start; never reset.
extern uint32_t rdp_noise_seed;

// ---------------------------------------------------------------------------------------------
// Lookup tables (tables.cpp): constant data, built once at start-up.

extern const std::array<uint16_t, 0x40000> rdp_zcompress_table;   // 18-bit depth -> stored word
extern const std::array<uint32_t, 0x4000> rdp_zdecompress_table;   // 14-bit stored -> 18-bit depth
extern const std::array<std::array<uint8_t, 4>, 256> rdp_coverage_table;  // count, bit 7, x, y
extern const std::array<uint32_t, 256> rdp_log2_table;      // highest set bit, 0 for 0 and 1
extern const std::array<uint8_t, 32> rdp_expand5_table;     // 5 -> 8 bits
extern const std::array<uint32_t, 16> rdp_texmask_table;    // tile mask field -> texel mask
extern const std::array<uint32_t, 512> rdp_clamp9_table;    // 9-bit value -> 0..255
extern const std::array<int32_t, 512> rdp_sext9_table;      // 9-bit value -> signed
extern const std::array<uint32_t, 0x8000> rdp_recip_table;  // reciprocal << 4 | shift
extern const std::array<uint8_t, 0x8000> rdp_blend_divide_table;  // (d << 11) | n -> n / d
extern const std::array<uint16_t, 0x10000> rdp_highbit_table;     // highest set bit as a value
extern const std::array<uint8_t, 16> rdp_dither_magic_table;      // ((y & 3) << 2) | (x & 3)
extern const std::array<uint8_t, 16> rdp_dither_bayer_table;

// ---------------------------------------------------------------------------------------------
// Pixel-pipeline registers that outlive a primitive (pipeline/pipeline_statics.cpp)

// The blender's memory-alpha shifts, set by the depth stage: a and b for the last blender cycle,
// a0 and b0 for cycle 0 of two-cycle mode; and the stored depth-slope encoding that the previous
// depth-compared pixel saw. 0 at process start; no reset clears them.
extern uint32_t rdp_blend_shift_a;
extern uint32_t rdp_blend_shift_b;
extern uint32_t rdp_blend_shift_a0;
extern uint32_t rdp_blend_shift_b0;
extern uint32_t rdp_prev_dz_enc;

// Every pipeline register that persists across primitives, copied out and back as one record:
// tests put the pipeline into its process-start state and compare renderers by it.
struct rdp_pipeline_statics_record {
    uint32_t noise_seed;
    int32_t noise;
    uint32_t blend_shift_a, blend_shift_b, blend_shift_a0, blend_shift_b0;
    uint32_t prev_dz_enc;
    rdp_rgba memory_color_a, memory_color_b;
    rdp_rgba combined_color, shade_color, pixel_color, blended_color;
    rdp_rgba texel0_color, texel1_color, next_texel_color;
    int32_t lod_fraction;
    int32_t inverse_alpha;
    int32_t blender_shade_alpha;
};
rdp_pipeline_statics_record rdp_pipeline_statics_capture();
void rdp_pipeline_statics_restore(const rdp_pipeline_statics_record& statics);
// Back to the process-start values: seed 1, everything else 0.
void rdp_pipeline_statics_reset();
