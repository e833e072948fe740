// Placeholder framebuffer access: the table Set Color Image chooses from, with routines that
// read a zero pixel and write nothing until the pixel formats land.
#include "../rdp_state.h"


namespace {
void read_nothing(rdp_rgba& set, uint32_t* memory_coverage) {
    set = {0, 0, 0, 0xE0};
    *memory_coverage = 7;
}
}  // namespace

void rdp_fb_read4_a(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_a, cvg); }
void rdp_fb_read8_a(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_a, cvg); }
void rdp_fb_read16_a(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_a, cvg); }
void rdp_fb_read32_a(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_a, cvg); }
void rdp_fb_read4_b(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_b, cvg); }
void rdp_fb_read8_b(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_b, cvg); }
void rdp_fb_read16_b(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_b, cvg); }
void rdp_fb_read32_b(uint32_t, uint32_t* cvg) { read_nothing(rdp_memory_color_b, cvg); }
void rdp_fb_write4(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void rdp_fb_write8(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void rdp_fb_write16(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void rdp_fb_write32(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

const rdp_pixel_access_entries rdp_pixel_access_table = {
    {rdp_texcoord_plain, rdp_texcoord_persp},
    {rdp_fb_read4_a, rdp_fb_read8_a, rdp_fb_read16_a, rdp_fb_read32_a},
    {rdp_fb_read4_b, rdp_fb_read8_b, rdp_fb_read16_b, rdp_fb_read32_b},
    {rdp_fb_write4, rdp_fb_write8, rdp_fb_write16, rdp_fb_write32},
};
