// The texture unit's s/t functions, reached through rdp_texcoord_fn: plain coordinates, or the
// perspective divide by w through the reciprocal table.
#include "stages/texcoord.h"

void rdp_texcoord_plain(int32_t s, int32_t t, int32_t, int32_t* s_out, int32_t* t_out) {
    rdp_texcoord_plain_inline(s, t, s_out, t_out);
}

void rdp_texcoord_persp(int32_t s, int32_t t, int32_t w, int32_t* s_out, int32_t* t_out) {
    rdp_texcoord_persp_inline(s, t, w, s_out, t_out);
}
