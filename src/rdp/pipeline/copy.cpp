// Copy mode: texels straight from texture memory into the colour image.
//
// Placeholder until copy mode lands: it draws nothing.
#include "../rdp_state.h"

void rdp_span_draw_copy(int32_t, int32_t, int32_t, int32_t) {}
