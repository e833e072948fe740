// The two-cycle span renderers the edge walker dispatches to: each is one instantiation of the
// span loop, chosen by the render-path word.
#include "span_loop.h"

void rdp_span_draw_2cycle_full(int32_t first, int32_t last, int32_t tile, int32_t left_major) {
    rdp_span_draw<true, rdp_tex_mode::full>(first, last, tile, left_major);
}
void rdp_span_draw_2cycle_two_texels(int32_t first, int32_t last, int32_t tile,
                                     int32_t left_major) {
    rdp_span_draw<true, rdp_tex_mode::two_texels>(first, last, tile, left_major);
}
void rdp_span_draw_2cycle_one_texel(int32_t first, int32_t last, int32_t tile, int32_t left_major) {
    rdp_span_draw<true, rdp_tex_mode::one_texel>(first, last, tile, left_major);
}

namespace {
// The two-cycle loop for modes that read no texel: the walker's own loop, the two-cycle order
// without the texture steps (the texel hand-over still runs).
void span_draw_2cycle_untextured(int32_t first, int32_t last, int32_t tile, int32_t left_major) {
    rdp_span_draw<true, rdp_tex_mode::none>(first, last, tile, left_major);
}
}  // namespace

// Indexed by path_2cycle (values past the end take the last entry).
const rdp_renderer_fn rdp_renderers_2cycle[4] = {
    rdp_span_draw_2cycle_full,        // 0: cycle 1 reads texel 1, or the alpha-compare rule
    rdp_span_draw_2cycle_two_texels,  // 1: texel 0 in cycle 1 or texel 1 in cycle 0
    rdp_span_draw_2cycle_one_texel,   // 2: texel 0 or the LOD fraction in cycle 0 only
    span_draw_2cycle_untextured,      // 3: no texture input
};
