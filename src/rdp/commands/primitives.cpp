// Placeholder primitive commands: they consume their words and draw nothing until the edge
// walker lands.
#include "../rdp_state.h"

rdp_span_record rdp_span[RDP_SPAN_LINES];
rdp_prim_steps_record rdp_prim_steps;

void rdp_cmd_triangle(uint32_t, uint32_t) {}
void rdp_cmd_triangle_z(uint32_t, uint32_t) {}
void rdp_cmd_triangle_tex(uint32_t, uint32_t) {}
void rdp_cmd_triangle_tex_z(uint32_t, uint32_t) {}
void rdp_cmd_triangle_shade(uint32_t, uint32_t) {}
void rdp_cmd_triangle_shade_z(uint32_t, uint32_t) {}
void rdp_cmd_triangle_shade_tex(uint32_t, uint32_t) {}
void rdp_cmd_triangle_shade_tex_z(uint32_t, uint32_t) {}
void rdp_cmd_texture_rect(uint32_t, uint32_t) {}
void rdp_cmd_texture_rect_flip(uint32_t, uint32_t) {}
void rdp_cmd_fill_rect(uint32_t, uint32_t) {}
