// A plain per-lane model of the vector unit, the reference for the SIMD operations and the
// loads and stores. It works on a copy of the state record and of the divide state.
#pragma once

#include <cstdint>

#include "rsp.h"

namespace vector_oracle {

struct divide_state {
    int32_t in, out, high;
};

// The divide unit's 1024-entry table, built here from the console's rules: reciprocals in
// entries 0-511, inverse square roots in 512-1023.
const uint16_t* reciprocal_table();

// Lane i of the selected vt takes lane element_source(e, i) of vr[vt].
uint32_t element_source(uint32_t e, uint32_t i);
void select_elements(const rsp_vector& vt, uint32_t e, uint16_t out[8]);

// Runs the operation of funct (taken from state.insn with vs, vt, vd and e) on the state copy and
// returns the eight lanes for vd. vs and the selected vt come from state.vr as the interpreter
// builds them.
void run_op(rsp_state& state, divide_state& divide, uint16_t result[8]);

// The LWC2 (store = false) or SWC2 member rd, byte by byte on the state copy and a dmem copy:
// every member acts at every element and address, LWV and rd 12-31 do nothing, and no member
// touches the record's spill bytes.
void run_load_store(rsp_state& state, uint32_t* dmem_copy, bool store, uint32_t rd, uint32_t vt,
                    uint32_t e, int32_t offset, uint32_t base);

}  // namespace vector_oracle
