// The framebuffer access routines, one reader per memory-colour set and one writer per pixel
// size, and the table that Set Color Image chooses them from.
#include "framebuffer.h"

// The a readers fill rdp_memory_color_a and the b readers fill rdp_memory_color_b; they are
// otherwise alike. 4-bit images are not read, so the pixel goes unused.
void rdp_fb_read4_a(uint32_t, uint32_t* cvg) { rdp_fb_read4_into(rdp_memory_color_a, cvg); }
void rdp_fb_read8_a(uint32_t pixel, uint32_t* cvg) {
    rdp_fb_read8_into(pixel, rdp_memory_color_a, cvg);
}
void rdp_fb_read16_a(uint32_t pixel, uint32_t* cvg) {
    rdp_fb_read16_into(pixel, rdp_memory_color_a, cvg);
}
void rdp_fb_read32_a(uint32_t pixel, uint32_t* cvg) {
    rdp_fb_read32_into(pixel, rdp_memory_color_a, cvg);
}

void rdp_fb_read4_b(uint32_t, uint32_t* cvg) { rdp_fb_read4_into(rdp_memory_color_b, cvg); }
void rdp_fb_read8_b(uint32_t pixel, uint32_t* cvg) {
    rdp_fb_read8_into(pixel, rdp_memory_color_b, cvg);
}
void rdp_fb_read16_b(uint32_t pixel, uint32_t* cvg) {
    rdp_fb_read16_into(pixel, rdp_memory_color_b, cvg);
}
void rdp_fb_read32_b(uint32_t pixel, uint32_t* cvg) {
    rdp_fb_read32_into(pixel, rdp_memory_color_b, cvg);
}

// Each writer takes the same seven arguments so all four fit one table row. The 4- and 8-bit
// writers ignore what their formats cannot store.
void rdp_fb_write4(uint32_t pixel, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    rdp_fb_write4_inline(pixel);
}
void rdp_fb_write8(uint32_t pixel, uint32_t r, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    rdp_fb_write8_inline(pixel, r);
}
void rdp_fb_write16(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t blend_enable,
                    uint32_t coverage, uint32_t memory_coverage) {
    rdp_fb_write16_inline(pixel, r, g, b, blend_enable, coverage, memory_coverage);
}
void rdp_fb_write32(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t blend_enable,
                    uint32_t coverage, uint32_t memory_coverage) {
    rdp_fb_write32_inline(pixel, r, g, b, blend_enable, coverage, memory_coverage);
}

// The reader and writer rows run 4-, 8-, 16- and 32-bit in that order, so each entry is found by
// its position. The first row holds the plain and perspective texture-coordinate routines.
const rdp_pixel_access_entries rdp_pixel_access_table = {
    {rdp_texcoord_plain, rdp_texcoord_persp},
    {rdp_fb_read4_a, rdp_fb_read8_a, rdp_fb_read16_a, rdp_fb_read32_a},
    {rdp_fb_read4_b, rdp_fb_read8_b, rdp_fb_read16_b, rdp_fb_read32_b},
    {rdp_fb_write4, rdp_fb_write8, rdp_fb_write16, rdp_fb_write32},
};
