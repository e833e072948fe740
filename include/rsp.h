// Signal processor: its state, context, SP registers, DMA and the interpreter entry.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

// A vector register: eight host-order 16-bit lanes (element byte b at record byte b ^ 1), then
// 16 spill bytes that only MTC2 with element 15 writes and nothing reads; they stay for the
// save-state layout.
struct alignas(16) rsp_vector {
    uint16_t lane[8];
    uint8_t spill[16];
};
static_assert(sizeof(rsp_vector) == 32 && offsetof(rsp_vector, spill) == 16);

// The RSP's registers. The first 1280 bytes are the save-state image, in this order; every flag
// lane holds 0 or 1.
struct rsp_state {
    uint32_t sr[32];
    rsp_vector vr[32];
    uint16_t acc_high[8], acc_mid[8], acc_low[8];  // bits 47-32, 31-16 and 15-0 of each lane
    uint16_t vco_ne[8], vco_carry[8];
    uint16_t vcc_clip[8], vcc_compare[8];
    uint16_t vce[8];
    uint32_t insn;           // the instruction being executed
    uint32_t branch_target;  // 0x04001000 + imem offset of the last taken branch
};
constexpr size_t RSP_STATE_IMAGE_SIZE = 0x500;
static_assert(offsetof(rsp_state, sr) == 0x000);
static_assert(offsetof(rsp_state, vr) == 0x080);
static_assert(offsetof(rsp_state, acc_high) == 0x480);
static_assert(offsetof(rsp_state, acc_mid) == 0x490);
static_assert(offsetof(rsp_state, acc_low) == 0x4A0);
static_assert(offsetof(rsp_state, vco_ne) == 0x4B0);
static_assert(offsetof(rsp_state, vco_carry) == 0x4C0);
static_assert(offsetof(rsp_state, vcc_clip) == 0x4D0);
static_assert(offsetof(rsp_state, vcc_compare) == 0x4E0);
static_assert(offsetof(rsp_state, vce) == 0x4F0);
static_assert(offsetof(rsp_state, insn) == RSP_STATE_IMAGE_SIZE);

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

// SP_STATUS bits.
constexpr uint32_t SP_STATUS_HALT = 0x001;
constexpr uint32_t SP_STATUS_BROKE = 0x002;
constexpr uint32_t SP_STATUS_SSTEP = 0x020;
constexpr uint32_t SP_STATUS_INTR_BREAK = 0x040;

enum sp_dma_direction {
    SP_DMA_TO_SP_MEMORY = 0,  // an SP_RD_LEN write
    SP_DMA_TO_RDRAM = 1,      // an SP_WR_LEN write
};

extern uint32_t dmem[1024];
extern uint32_t imem[1024];
extern rsp_state rsp;
extern rsp_context rsp_ctx;  // the copy kept by rsp_reset

void rsp_setup_context();
void rsp_reset(const rsp_context& context);
// Clears the memories, the registers and the divide unit; machine power-on calls it before the
// reset.
void rsp_power_on();
void sp_reg_write(uint32_t address, uint32_t value);
void sp_dma_transfer(sp_dma_direction direction, uint32_t value);
void sp_status_write(uint32_t value);
// A read of SP register `index` (0-7), from the CPU or the RSP's MFC0 alike: SP_RD_LEN is composed
// from the last transfer's fields, the semaphore is a test-and-set.
uint32_t sp_reg_read(uint32_t index);
// Runs the RSP for up to `instructions` instructions (a taken branch and its delay slot count as
// one; a branch in a delay slot at the slice's end still runs its own slot, one past the count)
// from SP_PC, and leaves SP_PC behind the last one.
void rsp_run(int32_t instructions);
size_t rsp_state_save(uint8_t* destination);
size_t rsp_state_load(const uint8_t* source);

// The flag registers as CFC2 reads them and CTC2 writes them (rd & 3: 0 VCO, 1 VCC, 2-3 VCE).
uint32_t rsp_pack_vce();
uint32_t rsp_cfc2_vco();
uint32_t rsp_cfc2_vcc();
uint32_t rsp_cfc2_vce();
using rsp_cfc2_fn = uint32_t (*)();
extern const rsp_cfc2_fn rsp_cfc2_table[4];
void rsp_ctc2(uint32_t value, uint32_t rd);

// Vector loads and stores by the instruction's rd field: (vt, element, signed offset, base).
using rsp_load_store_fn = void (*)(uint32_t vt, uint32_t element, int32_t offset, uint32_t base);
extern const rsp_load_store_fn rsp_lwc2_table[32];
extern const rsp_load_store_fn rsp_swc2_table[32];

// Vector operations by funct: (vs, selected vt) in, the eight result lanes out. Operations that
// need vd or the element field read them from rsp.insn.
using rsp_vector_op_fn = __m128i (*)(__m128i vs, __m128i vt);
extern const rsp_vector_op_fn rsp_vector_op_table[64];

// The vt operand of a vector operation: lane i takes lane s(i) of the register.
//   e 0-1: the whole register; 2: 0 0 2 2 4 4 6 6; 3: 1 1 3 3 5 5 7 7;
//   e 4-7: lanes 0-3 take lane e - 4, lanes 4-7 lane e; e 8-15: every lane takes lane e - 8.
inline __m128i rsp_select_element(__m128i v, uint32_t e) {
    switch (e) {
        case 2: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xA0), 0xA0);
        case 3: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xF5), 0xF5);
        case 4: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x00), 0x00);
        case 5: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x55), 0x55);
        case 6: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xAA), 0xAA);
        case 7: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
        case 8: v = _mm_shufflelo_epi16(v, 0x00); return _mm_unpacklo_epi64(v, v);
        case 9: v = _mm_shufflelo_epi16(v, 0x55); return _mm_unpacklo_epi64(v, v);
        case 10: v = _mm_shufflelo_epi16(v, 0xAA); return _mm_unpacklo_epi64(v, v);
        case 11: v = _mm_shufflelo_epi16(v, 0xFF); return _mm_unpacklo_epi64(v, v);
        case 12: v = _mm_shufflehi_epi16(v, 0x00); return _mm_unpackhi_epi64(v, v);
        case 13: v = _mm_shufflehi_epi16(v, 0x55); return _mm_unpackhi_epi64(v, v);
        case 14: v = _mm_shufflehi_epi16(v, 0xAA); return _mm_unpackhi_epi64(v, v);
        case 15: v = _mm_shufflehi_epi16(v, 0xFF); return _mm_unpackhi_epi64(v, v);
        default: return v;
    }
}

// The divide unit's state, outside the record: never reset and never saved.
extern int32_t rsp_divide_in;    // the last input, or lane << 16 after VRCPH/VRSQH
extern int32_t rsp_divide_out;   // the last 32-bit result
extern int32_t rsp_divide_high;  // all ones after VRCPH or VRSQH, else 0
// Entries 0-511 the reciprocal table, 512-1023 the inverse-square-root table.
extern const std::array<uint16_t, 1024> rsp_reciprocal_rom;
