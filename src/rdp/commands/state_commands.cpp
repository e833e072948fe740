// The commands that only store state: colours, chroma key, YUV conversion, scissor, primitive
// depth and the three image descriptors. None of them draws or checks its values.
#include "../rdp_state.h"

uint32_t rdp_fill_color;
rdp_rgba rdp_fog_color;
rdp_rgba rdp_blend_color;
rdp_prim_color_record rdp_prim_color;
rdp_rgba rdp_env_color;
rdp_key_record rdp_key;
rdp_convert_record rdp_convert;
rdp_scissor_record rdp_scissor = RDP_SCISSOR_AT_POWER_ON;
rdp_prim_depth_record rdp_prim_depth;
rdp_image_record rdp_texture_image;
rdp_mask_image_record rdp_mask_image;
rdp_image_record rdp_color_image;
uint32_t rdp_color_image_set;
rdp_fb_reader rdp_fb_read_a_fn;
rdp_fb_reader rdp_fb_read_b_fn;
rdp_fb_writer rdp_fb_write_fn;

namespace {

int32_t field(uint32_t word, int high, int low) {
    return static_cast<int32_t>((word >> low) & ((2u << (high - low)) - 1));
}

// r 31..24, g 23..16, b 15..8, a 7..0.
void set_rgba(rdp_rgba& color, uint32_t w1) {
    color.r = field(w1, 31, 24);
    color.g = field(w1, 23, 16);
    color.b = field(w1, 15, 8);
    color.a = field(w1, 7, 0);
}

// A conversion factor is a signed 9-bit value, kept as 2K + 1.
int32_t convert_factor(uint32_t nine_bits) {
    int32_t k = static_cast<int32_t>(nine_bits & 0x1FF) - ((nine_bits & 0x100) ? 0x200 : 0);
    return 2 * k + 1;
}

void set_image(rdp_image_record& image, uint32_t w0, uint32_t w1) {
    image.format = field(w0, 23, 21);
    image.size = field(w0, 20, 19);
    image.width = field(w0, 9, 0) + 1;
    image.address = w1 & 0xFFFFFF;
}

}  // namespace

void rdp_cmd_set_key_gb(uint32_t w0, uint32_t w1) {
    rdp_key.width_g = field(w0, 23, 12);
    rdp_key.width_b = field(w0, 11, 0);
    rdp_key.center_g = field(w1, 31, 24);
    rdp_key.scale_g = field(w1, 23, 16);
    rdp_key.center_b = field(w1, 15, 8);
    rdp_key.scale_b = field(w1, 7, 0);
}

void rdp_cmd_set_key_r(uint32_t, uint32_t w1) {
    rdp_key.width_r = field(w1, 27, 16);
    rdp_key.center_r = field(w1, 15, 8);
    rdp_key.scale_r = field(w1, 7, 0);
}

// K2 straddles the two words: w0's low four bits on top of w1's top five.
void rdp_cmd_set_convert(uint32_t w0, uint32_t w1) {
    rdp_convert.k0 = convert_factor(w0 >> 13);
    rdp_convert.k1 = convert_factor(w0 >> 4);
    rdp_convert.k2 = convert_factor(((w0 & 0xF) << 5) | (w1 >> 27));
    rdp_convert.k3 = convert_factor(w1 >> 18);
    rdp_convert.k4 = field(w1, 17, 9);
    rdp_convert.k5 = field(w1, 8, 0);
}

void rdp_cmd_set_scissor(uint32_t w0, uint32_t w1) {
    rdp_scissor.xh = static_cast<uint16_t>(field(w0, 23, 12));
    rdp_scissor.yh = static_cast<uint16_t>(field(w0, 11, 0));
    rdp_scissor.xl = static_cast<uint16_t>(field(w1, 23, 12));
    rdp_scissor.yl = static_cast<uint16_t>(field(w1, 11, 0));
    rdp_scissor.field = (w1 >> 25) & 1;
    rdp_scissor.keep_odd = (w1 >> 24) & 1;
}

// Z stays in bits 30..16 so that it can stand in for a span's 16.16 depth.
void rdp_cmd_set_prim_depth(uint32_t, uint32_t w1) {
    rdp_prim_depth.z = w1 & 0x7FFF0000;
    rdp_prim_depth.delta_z = static_cast<uint16_t>(w1);
}

void rdp_cmd_set_fill_color(uint32_t, uint32_t w1) { rdp_fill_color = w1; }

void rdp_cmd_set_fog_color(uint32_t, uint32_t w1) { set_rgba(rdp_fog_color, w1); }

void rdp_cmd_set_blend_color(uint32_t, uint32_t w1) { set_rgba(rdp_blend_color, w1); }

void rdp_cmd_set_prim_color(uint32_t w0, uint32_t w1) {
    rdp_rgba color;
    set_rgba(color, w1);
    rdp_prim_color.r = color.r;
    rdp_prim_color.g = color.g;
    rdp_prim_color.b = color.b;
    rdp_prim_color.a = color.a;
    rdp_prim_color.lod_min = field(w0, 12, 8);
    rdp_prim_color.lod_fraction = field(w0, 7, 0);
}

void rdp_cmd_set_env_color(uint32_t, uint32_t w1) { set_rgba(rdp_env_color, w1); }

void rdp_cmd_set_texture_image(uint32_t w0, uint32_t w1) { set_image(rdp_texture_image, w0, w1); }

void rdp_cmd_set_mask_image(uint32_t, uint32_t w1) { rdp_mask_image.address = w1 & 0xFFFFFF; }

// Also picks the framebuffer routines for the new pixel size.
void rdp_cmd_set_color_image(uint32_t w0, uint32_t w1) {
    set_image(rdp_color_image, w0, w1);
    uint32_t size = rdp_color_image.size;
    rdp_fb_read_a_fn = rdp_pixel_access_table.read_a[size];
    rdp_fb_read_b_fn = rdp_pixel_access_table.read_b[size];
    rdp_fb_write_fn = rdp_pixel_access_table.write[size];
    rdp_color_image_set = 1;
}
