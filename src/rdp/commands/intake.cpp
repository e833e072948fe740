// The RDP's front door: command words between DPC_CURRENT and DPC_END are copied into the
// command buffer and every complete command runs at once, inside the store that wrote DPC_END.
#include <cstring>

#include "../rdp_state.h"
#include "rsp.h"

uint32_t rdp_command_buffer[RDP_COMMAND_BUFFER_WORDS];
uint32_t rdp_cmd_write_index;
uint32_t rdp_cmd_read_index;

void rdp_cmd_nop(uint32_t, uint32_t) {}

void rdp_cmd_sync_full(uint32_t, uint32_t) {
    rcp_registers.dp_countdown = RDP_SYNC_FULL_CYCLES;
}

void rdp_sync_full_done() {
    rcp_registers.dp_countdown = 0;
    mi_raise_interrupt(MI_INTR_DP);
}

// Indexed by the command byte, bits 29..24 of w0.
const rdp_command_fn rdp_command_handlers[64] = {
    /* 0x00 */ rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop,
    /* 0x04 */ rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop,
    /* 0x08 */ rdp_cmd_triangle, rdp_cmd_triangle_z, rdp_cmd_triangle_tex, rdp_cmd_triangle_tex_z,
    /* 0x0C */ rdp_cmd_triangle_shade, rdp_cmd_triangle_shade_z, rdp_cmd_triangle_shade_tex,
    /* 0x0F */ rdp_cmd_triangle_shade_tex_z,
    /* 0x10 */ rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop,
    /* 0x14 */ rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop,
    /* 0x18 */ rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop,
    /* 0x1C */ rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop,
    /* 0x20 */ rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop, rdp_cmd_nop,
    /* 0x24 */ rdp_cmd_texture_rect, rdp_cmd_texture_rect_flip,
    /* 0x26 */ rdp_cmd_nop,  // Sync Load
    /* 0x27 */ rdp_cmd_nop,  // Sync Pipe
    /* 0x28 */ rdp_cmd_nop,  // Sync Tile
    /* 0x29 */ rdp_cmd_sync_full,
    /* 0x2A */ rdp_cmd_set_key_gb, rdp_cmd_set_key_r, rdp_cmd_set_convert, rdp_cmd_set_scissor,
    /* 0x2E */ rdp_cmd_set_prim_depth, rdp_cmd_set_other_modes,
    /* 0x30 */ rdp_cmd_load_tile,  // Load TLUT
    /* 0x31 */ rdp_cmd_nop,
    /* 0x32 */ rdp_cmd_set_tile_size, rdp_cmd_load_block, rdp_cmd_load_tile, rdp_cmd_set_tile,
    /* 0x36 */ rdp_cmd_fill_rect, rdp_cmd_set_fill_color,
    /* 0x38 */ rdp_cmd_set_fog_color, rdp_cmd_set_blend_color, rdp_cmd_set_prim_color,
    /* 0x3B */ rdp_cmd_set_env_color, rdp_cmd_set_combine,
    /* 0x3D */ rdp_cmd_set_texture_image, rdp_cmd_set_mask_image, rdp_cmd_set_color_image,
};
static_assert(sizeof rdp_command_handlers / sizeof rdp_command_handlers[0] == 64);

// Command lengths in bytes, by command byte.
const uint32_t rdp_command_sizes[64] = {
    /* 0x00 */ 8,  8,   8,  8,   8,  8,   8,   8,
    /* 0x08 */ 32, 48,  96, 112, 96, 112, 160, 176,  // the eight triangles
    /* 0x10 */ 8,  8,   8,  8,   8,  8,   8,   8,
    /* 0x18 */ 8,  8,   8,  8,   8,  8,   8,   8,
    /* 0x20 */ 8,  8,   8,  8,   16, 16,  8,   8,  // 0x24, 0x25 texture rectangles
    /* 0x28 */ 8,  8,   8,  8,   8,  8,   8,   8,
    /* 0x30 */ 8,  8,   8,  8,   8,  8,   8,   8,
    /* 0x38 */ 8,  8,   8,  8,   8,  8,   8,   8,
};
static_assert(sizeof rdp_command_sizes / sizeof rdp_command_sizes[0] == 64);

namespace {

// Appends `count` words fetched from word address `address` on: from DMEM (wrapping inside its
// 1024 words) when XBUS is set, else from RDRAM, where words past 8 MB read as 0.
void fetch_words(uint32_t address, uint32_t count, bool xbus) {
    uint32_t* out = rdp_command_buffer + rdp_cmd_write_index;
    rdp_cmd_write_index += count;
    if (xbus) {
        for (uint32_t i = 0; i < count; ++i) out[i] = dmem[(address + i) & 0x3FF];
        return;
    }
    uint32_t first = address & 0x3FFFFF;
    if (rdram && first + count - 1 <= rdp_rdram_word_limit) {
        std::memcpy(out, rdram + first, count * sizeof(uint32_t));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = (address + i) & 0x3FFFFF;
        out[i] = (rdram && index <= rdp_rdram_word_limit) ? rdram[index] : 0;
    }
}

// Runs every complete command held from the read index on; an incomplete one stays.
void execute_held_commands() {
    while (rdp_cmd_read_index < rdp_cmd_write_index) {
        uint32_t w0 = rdp_command_buffer[rdp_cmd_read_index];
        uint32_t command = (w0 >> 24) & 0x3F;
        uint32_t length = rdp_command_sizes[command] / 4;
        if (rdp_cmd_write_index - rdp_cmd_read_index < length) return;
        rdp_command_handlers[command](w0, rdp_command_buffer[rdp_cmd_read_index + 1]);
        rdp_cmd_read_index += length;
    }
    rdp_cmd_read_index = rdp_cmd_write_index = 0;
}

// Moves the words of a held incomplete command to the front of the buffer, so that it is
// completed from the words that follow it and never fetched again.
void compact_buffer() {
    uint32_t held = rdp_cmd_write_index - rdp_cmd_read_index;
    if (rdp_cmd_read_index == 0) return;
    std::memmove(rdp_command_buffer, rdp_command_buffer + rdp_cmd_read_index,
                 held * sizeof(uint32_t));
    rdp_cmd_read_index = 0;
    rdp_cmd_write_index = held;
}

}  // namespace

void rdp_run_command_list() {
    rcp_register_block& r = rcp_registers;
    r.DPC_STATUS &= ~DPC_STATUS_FREEZE;
    // The registers are 24 bits wide: a list written with a virtual address runs as its
    // physical one.
    uint32_t end = r.DPC_END & 0xFFFFF8;
    uint32_t current = r.DPC_CURRENT & 0xFFFFF8;
    if (end <= current) return;

    uint32_t remaining = (end - current) / 4;
    uint32_t address = current / 4;
    bool xbus = (r.DPC_STATUS & DPC_STATUS_XBUS) != 0;
    while (remaining > 0) {
        compact_buffer();
        uint32_t count = RDP_COMMAND_BUFFER_WORDS - rdp_cmd_write_index;
        if (count > remaining) count = remaining;
        fetch_words(address, count, xbus);
        address += count;
        remaining -= count;
        execute_held_commands();
    }

    r.DPC_START &= 0xFFFFFF;
    r.DPC_END &= 0xFFFFFF;
    r.DPC_CURRENT = r.DPC_END;
    // A list that ended inside a command leaves the status alone: its words wait for the next.
    if (rdp_cmd_read_index == rdp_cmd_write_index) r.DPC_STATUS = DPC_STATUS_BUFFER_READY;
}
