// Placeholder vector unit until the loads, stores and operations land: every entry does nothing
// (an operation hands back vd unchanged).
#include "rsp.h"

namespace {
void no_load_store(uint32_t, uint32_t, int32_t, uint32_t) {}
__m128i no_op(__m128i, __m128i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(rsp.vr[(rsp.insn >> 6) & 31].lane));
}
}  // namespace

#define EIGHT(f) f, f, f, f, f, f, f, f
const rsp_load_store_fn rsp_lwc2_table[32] = {EIGHT(no_load_store), EIGHT(no_load_store),
                                              EIGHT(no_load_store), EIGHT(no_load_store)};
const rsp_load_store_fn rsp_swc2_table[32] = {EIGHT(no_load_store), EIGHT(no_load_store),
                                              EIGHT(no_load_store), EIGHT(no_load_store)};
const rsp_vector_op_fn rsp_vector_op_table[64] = {EIGHT(no_op), EIGHT(no_op), EIGHT(no_op),
                                                  EIGHT(no_op), EIGHT(no_op), EIGHT(no_op),
                                                  EIGHT(no_op), EIGHT(no_op)};
#undef EIGHT
