// The one-cycle span renderers the edge walker dispatches to: each is one instantiation of the
// span loop, chosen by the render-path word. The two-cycle ones are in renderers_2cycle.cpp, so
// that the two sets build side by side.
#include "span_loop.h"

// The combiner cycles' fixed slot values and broadcast vectors, filled by each call's setup in
// either cycle type.
rdp_comb_cycle_lanes rdp_comb_lanes_store[2];

void rdp_span_draw_1cycle_full(int32_t first, int32_t last, int32_t tile, int32_t left_major) {
    rdp_span_draw<false, rdp_tex_mode::full>(first, last, tile, left_major);
}
void rdp_span_draw_1cycle_one_texel(int32_t first, int32_t last, int32_t tile, int32_t left_major) {
    rdp_span_draw<false, rdp_tex_mode::one_texel>(first, last, tile, left_major);
}
void rdp_span_draw_1cycle_untextured(int32_t first, int32_t last, int32_t tile,
                                     int32_t left_major) {
    rdp_span_draw<false, rdp_tex_mode::none>(first, last, tile, left_major);
}

// Indexed by path_1cycle (values past the end take the last entry).
const rdp_renderer_fn rdp_renderers_1cycle[3] = {
    rdp_span_draw_1cycle_full,        // 0: texel 1 is read
    rdp_span_draw_1cycle_one_texel,   // 1: texel 0 or the LOD fraction
    rdp_span_draw_1cycle_untextured,  // 2: no texture input
};
