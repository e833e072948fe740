// Tiles and texture memory.
#include <cstring>

#include "../rdp_state.h"

uint16_t rdp_tmem[RDP_TMEM_HALVES];
rdp_tile_descriptor rdp_tile[8];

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

void rdp_cmd_set_tile(uint32_t, uint32_t) {}
void rdp_cmd_set_tile_size(uint32_t, uint32_t) {}
void rdp_cmd_load_tile(uint32_t, uint32_t) {}
void rdp_cmd_load_block(uint32_t, uint32_t) {}
void rdp_setup_load(const rdp_load_record&) {}
void rdp_write_tmem(int32_t, int32_t, uint32_t, uint32_t, uint32_t) {}
