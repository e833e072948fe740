// Placeholder s/t functions of the texture unit: coordinates pass through undivided until the
// texture unit lands.
#include "../rdp_state.h"

void rdp_texcoord_plain(int32_t s, int32_t t, int32_t, int32_t* s_out, int32_t* t_out) {
    *s_out = s & 0x1FFFF;
    *t_out = t & 0x1FFFF;
}

void rdp_texcoord_persp(int32_t s, int32_t t, int32_t w, int32_t* s_out, int32_t* t_out) {
    rdp_texcoord_plain(s, t, w, s_out, t_out);
}
