// The RSP's memories, register file and context: power-on and reset values, and its part of a
// save state.
#include <cstring>

#include "rdp.h"
#include "rsp_private.h"
#include "system.h"

uint32_t dmem[1024];
uint32_t imem[1024];
rsp_state rsp;
rsp_context rsp_ctx;

namespace {
// Three DP counters the RSP keeps for the fake DPC_CLOCK; nothing but the reset writes them.
uint32_t dpc_bufbusy, dpc_pipebusy, dpc_tmem;
}  // namespace

void rsp_setup_context() {
    rcp_register_block& r = rcp_registers;
    rsp_context c{};
    c.rdram = rdram;
    c.dmem = dmem;
    c.imem = imem;
    c.MI_INTR = &r.MI_INTR;
    c.SP_MEM_ADDR = &r.SP_MEM_ADDR;
    c.SP_DRAM_ADDR = &r.SP_DRAM_ADDR;
    c.SP_RD_LEN = &r.SP_RD_LEN;
    c.SP_WR_LEN = &r.SP_WR_LEN;
    c.SP_STATUS = &r.SP_STATUS;
    c.SP_DMA_FULL = &r.SP_DMA_FULL;
    c.SP_DMA_BUSY = &r.SP_DMA_BUSY;
    c.SP_PC = &r.SP_PC;
    c.SP_SEMAPHORE = &r.SP_SEMAPHORE;
    c.DPC_START = &r.DPC_START;
    c.DPC_END = &r.DPC_END;
    c.DPC_CURRENT = &r.DPC_CURRENT;
    c.DPC_STATUS = &r.DPC_STATUS;
    c.DPC_CLOCK = &r.DPC_CLOCK;
    c.DPC_BUFBUSY = &dpc_bufbusy;
    c.DPC_PIPEBUSY = &dpc_pipebusy;
    c.DPC_TMEM = &dpc_tmem;
    c.interrupt_update = mi_update_cause;
    c.rdp_list = rdp_run_command_list;
    rsp_reset(c);
}

// Power-on: the memories, the registers with their spill bytes and the divide unit start clear,
// whatever a cartridge run before left; the reset then gives the registers their values.
void rsp_power_on() {
    std::memset(dmem, 0, sizeof dmem);
    std::memset(imem, 0, sizeof imem);
    rsp = rsp_state{};
    rsp_divide_in = rsp_divide_out = rsp_divide_high = 0;
}

// The registers come up holding random values 0..32767 from the core's seedable source; the
// accumulator and flags are clear; imem, dmem and the spill bytes keep what they hold.
void rsp_reset(const rsp_context& context) {
    rsp_ctx = context;
    const rsp_context& c = rsp_ctx;
    if (c.dmem == c.imem) return;
    std::memset(rsp.acc_high, 0, sizeof rsp.acc_high);
    std::memset(rsp.acc_mid, 0, sizeof rsp.acc_mid);
    std::memset(rsp.acc_low, 0, sizeof rsp.acc_low);
    std::memset(rsp.vco_ne, 0, sizeof rsp.vco_ne);
    std::memset(rsp.vco_carry, 0, sizeof rsp.vco_carry);
    std::memset(rsp.vcc_clip, 0, sizeof rsp.vcc_clip);
    std::memset(rsp.vcc_compare, 0, sizeof rsp.vcc_compare);
    std::memset(rsp.vce, 0, sizeof rsp.vce);
    for (uint32_t& r : rsp.sr) r = core_random();
    rsp.sr[0] = 0;
    for (rsp_vector& v : rsp.vr)
        for (uint16_t& lane : v.lane) lane = static_cast<uint16_t>(core_random());

    *c.SP_PC = 0x04001000;
    *c.SP_MEM_ADDR = *c.SP_DRAM_ADDR = *c.SP_RD_LEN = *c.SP_WR_LEN = 0;
    *c.SP_DMA_FULL = *c.SP_DMA_BUSY = *c.SP_SEMAPHORE = 0;
    *c.SP_STATUS = SP_STATUS_HALT;

    *c.DPC_START = core_random();
    *c.DPC_END = core_random();
    *c.DPC_CURRENT = 0;
    *c.DPC_STATUS = (*c.DPC_STATUS & 0x100) | 0xA8;
    *c.DPC_TMEM = core_random();
    *c.DPC_CLOCK = 0xFFFF + *c.DPC_BUFBUSY + *c.DPC_PIPEBUSY + *c.DPC_TMEM;
}

uint32_t rsp_pack_vce() {
    return lane_bits(rsp.vce);
}

// The image is the record's first 1280 bytes (the offsets are pinned beside its declaration).
size_t rsp_state_save(uint8_t* destination) {
    std::memcpy(destination, &rsp, RSP_STATE_IMAGE_SIZE);
    return RSP_STATE_IMAGE_SIZE;
}

// Register 0 and the flag lanes are forced to what the registers can hold, so that a damaged
// image cannot upset the interpreter; any image this program wrote loads unchanged.
size_t rsp_state_load(const uint8_t* source) {
    std::memcpy(&rsp, source, RSP_STATE_IMAGE_SIZE);
    rsp.sr[0] = 0;
    for (int i = 0; i < 8; ++i) {
        rsp.vco_ne[i] &= 1;
        rsp.vco_carry[i] &= 1;
        rsp.vcc_clip[i] &= 1;
        rsp.vcc_compare[i] &= 1;
        rsp.vce[i] &= 1;
    }
    return RSP_STATE_IMAGE_SIZE;
}
