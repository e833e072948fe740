// Signal processor: its state, context, SP registers and the interpreter entry.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

// A vector register: eight host-order 16-bit lanes, then 16 spill bytes.
struct alignas(16) rsp_vector {
    uint16_t lane[8];
    uint8_t spill[16];
};
static_assert(sizeof(rsp_vector) == 32);

struct rsp_state {
    uint32_t sr[32];
    rsp_vector vr[32];
    uint16_t acc_high[8], acc_mid[8], acc_low[8];
    uint16_t vco_ne[8], vco_carry[8];
    uint16_t vcc_clip[8], vcc_compare[8];
    uint16_t vce[8];
    uint32_t insn;
    uint32_t branch_target;
};

// The references through which the RSP core reaches what it does not own.
struct rsp_context {
    uint32_t* rdram;
    uint32_t* dmem;
    uint32_t* imem;
    uint32_t* MI_INTR;
    uint32_t *SP_MEM_ADDR, *SP_DRAM_ADDR, *SP_RD_LEN, *SP_WR_LEN, *SP_STATUS, *SP_DMA_FULL,
        *SP_DMA_BUSY, *SP_PC, *SP_SEMAPHORE;
    uint32_t *DPC_START, *DPC_END, *DPC_CURRENT, *DPC_STATUS, *DPC_CLOCK;
    uint32_t *DPC_BUFBUSY, *DPC_PIPEBUSY, *DPC_TMEM;
    void (*interrupt_update)();
    void (*rdp_list)();
};

constexpr size_t RSP_STATE_IMAGE_SIZE = 0x500;

extern uint32_t dmem[1024];
extern uint32_t imem[1024];
extern rsp_state rsp;
extern rsp_context rsp_ctx;  // the copy kept by rsp_reset

void rsp_setup_context();
void rsp_reset(const rsp_context& context);
void sp_reg_write(uint32_t address, uint32_t value);
// Runs the RSP for up to `instructions` instructions.
void rsp_run(uint32_t instructions);
size_t rsp_state_save(uint8_t* destination);
size_t rsp_state_load(const uint8_t* source);

// Vector loads and stores by the instruction's rd field: (vt, element, signed offset, base).
using rsp_load_store_fn = void (*)(uint32_t vt, uint32_t element, int32_t offset, uint32_t base);
extern const rsp_load_store_fn rsp_lwc2_table[32];
extern const rsp_load_store_fn rsp_swc2_table[32];

// Vector operations by funct: (vs, selected vt) in, the eight result lanes out. Operations that
// need vd or the element field read them from rsp.insn.
using rsp_vector_op_fn = __m128i (*)(__m128i vs, __m128i vt);
extern const rsp_vector_op_fn rsp_vector_op_table[64];

// The divide unit's state, outside the record: never reset and never saved.
extern int32_t rsp_divide_in;    // the last input, or lane << 16 after VRCPH/VRSQH
extern int32_t rsp_divide_out;   // the last 32-bit result
extern int32_t rsp_divide_high;  // all ones after VRCPH or VRSQH, else 0
// Entries 0-511 the reciprocal table, 512-1023 the inverse-square-root table.
extern const std::array<uint16_t, 1024> rsp_reciprocal_rom;
