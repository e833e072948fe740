// The reference renderer's copy mode: four texels a step (eight bytes of the colour image) read
// through the TMEM bank model, the alpha test by byte pairs, the bytes stored one by one. Shares
// nothing with the production copy loop; the divide and the LOD value are the reference texture
// unit's.
#pragma once

#include <cstdint>

void reference_draw_copy(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major);
