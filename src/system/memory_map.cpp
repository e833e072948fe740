// The physical address space as the main processor sees it: the read dispatcher, the write
// router and the resets of the interface register block.
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "hooks.h"
#include "rdp.h"
#include "rsp.h"
#include "system.h"

// Routes the main processor's 32-bit physical accesses. bus_read32 serves RDRAM directly and
// otherwise indexes a 4096-entry table of region readers by address bits 31-20, while bus_write32
// switches on bits 31-24 and passes the 0x04xxxxxx interface block to write_rcp. Both read and
// change the shared rcp_registers block, some registers through other units' readers and writers.
// RDRAM, RI and RDRAM-register writes merge the value under the mask, keeping the unmasked bits.
// The reset functions each clear their unit's part of that block.
rcp_register_block rcp_registers;
uint32_t* rdram = nullptr;
uint32_t pif_rom[PIF_ROM_SIZE / 4];
uint8_t pif_ram[PIF_RAM_SIZE];

namespace {

constexpr uint32_t UNMAPPED = 0xFFFFFFFF;

// Treats the fields from RI_MODE on as eight consecutive words; an index of 8 or more gives null,
// which read_ri turns into 0 and write_rcp ignores.
uint32_t* ri_register(uint32_t index) {
    uint32_t* ri = &rcp_registers.RI_MODE;
    return index < 8 ? ri + index : nullptr;
}

// Ten consecutive words from RDRAM_CONFIG; callers check the range 0x03F00000-0x03F00027 first,
// which only yields indexes 0-9, so they never see null.
uint32_t* rdram_register(uint32_t index) {
    uint32_t* regs = &rcp_registers.RDRAM_CONFIG;
    return index < 10 ? regs + index : nullptr;
}

// The SP register block: SP_PC alone in its own page, the DP registers repeated after the SP
// ones.
uint32_t read_sp(uint32_t paddr) {
    // SP_PC sits at 0x04080000, word 0x10000. Words 0-7 are SP registers and the rest go to the DP
    // reader shifted down by 8, so 0x04040020 (word 8) reads DP register 0.
    const uint32_t w = (paddr - 0x04040000) >> 2;
    if (w == 0x10000) return rcp_registers.SP_PC & 0xFFF;
    if (w < 8) return sp_reg_read(w);
    return dpc_reg_read(w - 8);
}

uint32_t read_dp(uint32_t paddr) { return dpc_reg_read((paddr - 0x04100000) >> 2); }

uint32_t read_mi(uint32_t paddr) {
    switch ((paddr - 0x04300000) >> 2) {
        case 0: return rcp_registers.MI_MODE;
        case 1: return rcp_registers.MI_VERSION;
        case 2: return rcp_registers.MI_INTR;
        case 3: return rcp_registers.MI_INTR_MASK;
        default: return 0;
    }
}

uint32_t read_vi(uint32_t paddr) {
    const rcp_register_block& r = rcp_registers;
    switch ((paddr - 0x04400000) >> 2) {
        case 0: return r.VI_STATUS;
        case 1: return r.VI_ORIGIN;
        case 2: return r.VI_WIDTH;
        case 3: return r.VI_V_INTR;
        case 4: return r.VI_V_CURRENT;
        case 5: return r.VI_BURST;
        case 6: return r.VI_V_SYNC;
        case 7: return r.VI_H_SYNC;
        case 8: return r.VI_LEAP;
        case 9: return r.VI_H_VIDEO;
        case 10: return r.VI_V_VIDEO;
        case 11: return r.VI_V_BURST;
        case 12: return r.VI_X_SCALE;
        case 13: return r.VI_Y_SCALE;
        default: return 0;
    }
}

uint32_t read_ai(uint32_t paddr) {
    const rcp_register_block& r = rcp_registers;
    switch ((paddr - 0x04500000) >> 2) {
        case 1:
            // Bit 30 set: the length is estimated as 2 * countdown / DACRATE, e.g. a countdown of
            // 1000 at rate 50 reads 40. Otherwise AI_LEN shows only while bit 31 or bit 0 is set.
            if (r.AI_STATUS & 0x40000000) {
                // Remaining length estimated from the countdown; a zero rate reads 0.
                if (r.AI_DACRATE == 0) return 0;
                return (2u * static_cast<uint32_t>(r.ai_countdown)) / r.AI_DACRATE;
            }
            return (r.AI_STATUS & 0x80000001) ? r.AI_LEN : 0;
        case 2: return r.AI_CONTROL;
        case 3: return r.AI_STATUS;
        default: return 0;
    }
}

uint32_t read_pi(uint32_t paddr) {
    const rcp_register_block& r = rcp_registers;
    switch ((paddr - 0x04600000) >> 2) {
        case 0: return r.PI_DRAM_ADDR & 0x00FFFFFE;  // the physical address, as the PI holds it
        case 1: return r.PI_CART_ADDR;
        case 4: return r.PI_STATUS;
        case 5: return r.PI_BSD_DOM1_LAT;
        case 6: return r.PI_BSD_DOM1_PWD;
        case 7: return r.PI_BSD_DOM1_PGS;
        case 8: return r.PI_BSD_DOM1_RLS;
        case 9: return r.PI_BSD_DOM2_LAT;
        case 10: return r.PI_BSD_DOM2_PWD;
        case 11: return r.PI_BSD_DOM2_PGS;
        case 12: return r.PI_BSD_DOM2_RLS;
        default: return 0;
    }
}

uint32_t read_ri(uint32_t paddr) {
    uint32_t index = (paddr - 0x04700000) >> 2;
    if (index == 3) sched_advance(46875000);  // RI_SELECT: the boot code's long wait
    const uint32_t* reg = ri_register(index);
    return reg ? *reg : 0;
}

uint32_t read_sp_memory(uint32_t paddr, uint32_t) {
    // Both memories are 4 KB and indexed with the low 12 bits; 0x04002000-0x0403FFFF reads as
    // unmapped.
    if (paddr < 0x04001000) return dmem[(paddr & 0xFFF) >> 2];
    if (paddr < 0x04002000) return imem[(paddr & 0xFFF) >> 2];
    if (paddr < 0x04040000) return UNMAPPED;
    return read_sp(paddr);
}

uint32_t read_dp_block(uint32_t paddr, uint32_t) { return read_dp(paddr); }
uint32_t read_mi_block(uint32_t paddr, uint32_t) { return read_mi(paddr); }
uint32_t read_vi_block(uint32_t paddr, uint32_t) { return read_vi(paddr); }
uint32_t read_ai_block(uint32_t paddr, uint32_t) { return read_ai(paddr); }
uint32_t read_pi_block(uint32_t paddr, uint32_t) { return read_pi(paddr); }
uint32_t read_ri_block(uint32_t paddr, uint32_t) { return read_ri(paddr); }

uint32_t read_si(uint32_t paddr, uint32_t) {
    // Only offsets 0-3 of the 0x048xxxxx region read SI_DRAM_ADDR; every other address there
    // returns SI_STATUS.
    return (paddr & 0xFFFFC) == 0 ? rcp_registers.SI_DRAM_ADDR : rcp_registers.SI_STATUS;
}

uint32_t read_unmapped_region(uint32_t, uint32_t) { return UNMAPPED; }

uint32_t read_rdram_registers(uint32_t paddr, uint32_t) {
    if (paddr < 0x03F00000 || paddr > 0x03F00027) return UNMAPPED;
    return *rdram_register((paddr - 0x03F00000) >> 2);
}

uint32_t read_cart_domain2(uint32_t paddr, uint32_t) {
    // With FlashRAM every address in the region reads the upper status word; otherwise the 128 KB
    // SRAM window repeats through the region.
    if (save_type == SAVE_FLASHRAM) return flash_status_high();
    return sram[(paddr & 0x1FFFC) >> 2];
}

uint32_t read_cart_rom(uint32_t paddr, uint32_t) {
    if (isviewer_range(paddr)) return isviewer_read32(paddr);
    uint32_t offset = (paddr - 0x10000000) & ~3u;
    // The 64-bit sum keeps offset + 4 from wrapping near the top of the region.
    if (rom_image && static_cast<uint64_t>(offset) + 4 <= rom_size) return rom_image[offset >> 2];
    // Past the image the read returns the address's upper half in both halves, e.g. 0x10400004
    // reads 0x10401040.
    return (paddr & 0xFFFF0000) | (paddr >> 16);
}

uint32_t read_pif(uint32_t paddr, uint32_t mask) {
    if (paddr < 0x1FC00000 || paddr > 0x1FC007FF) return UNMAPPED;
    // The first 0x7C0 bytes are boot ROM, returned unmasked; the last 64 bytes are PIF RAM as 16
    // words.
    if (paddr < 0x1FC007C0) return pif_rom[(paddr & 0x7FC) >> 2];
    uint32_t w = (paddr - 0x1FC007C0) >> 2;
    // Word 15 returns the status word rather than RAM, and reading word 9 sets that status word to
    // 0x80 before returning word 9's bytes.
    if (w == 15) return rcp_registers.pif_status_word;
    if (w == 9) rcp_registers.pif_status_word = 0x80;
    const uint8_t* b = &pif_ram[w * 4];
    // PIF RAM is a byte array, so byte 0 becomes the most significant byte of the word.
    uint32_t word = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return word & mask;
}

using region_reader = uint32_t (*)(uint32_t paddr, uint32_t mask);

// The readers of the physical space by address bits 31-20: one lookup reaches the region, or
// inside 0x04xxxxxx the interface block.
struct read_table {
    region_reader entry[4096];
};

// Built at compile time. Every slot starts unmapped and 0x042 stays so. The 0x030-0x03F range
// reaches a reader that accepts only its first 40 bytes.
constexpr read_table make_read_table() {
    read_table t{};
    for (region_reader& e : t.entry) e = read_unmapped_region;
    for (int i = 0x030; i <= 0x03F; ++i) t.entry[i] = read_rdram_registers;
    t.entry[0x040] = read_sp_memory;
    t.entry[0x041] = read_dp_block;
    t.entry[0x043] = read_mi_block;
    t.entry[0x044] = read_vi_block;
    t.entry[0x045] = read_ai_block;
    t.entry[0x046] = read_pi_block;
    t.entry[0x047] = read_ri_block;
    t.entry[0x048] = read_si;
    for (int i = 0x080; i <= 0x08F; ++i) t.entry[i] = read_cart_domain2;
    for (int i = 0x100; i <= 0x13F; ++i) t.entry[i] = read_cart_rom;
    for (int i = 0x1F0; i <= 0x1FF; ++i) t.entry[i] = read_pif;
    return t;
}

constexpr read_table READ_MAP = make_read_table();

}  // namespace

uint32_t bus_read32(uint32_t paddr, uint32_t mask) {
    // The mask is ignored for RDRAM reads, and rdram must already be allocated.
    if (paddr < RDRAM_SIZE) return rdram[(paddr & 0x7FFFFC) >> 2];
    return READ_MAP.entry[paddr >> 20](paddr, mask);
}

namespace {

void write_rcp(uint32_t paddr, uint32_t value, uint32_t mask) {
    // Picks the unit by bits 27-20. DMEM and IMEM writes store the whole value regardless of mask,
    // and only the RI registers merge under it.
    switch ((paddr >> 20) & 0xFF) {
        case 0x40:
            if (paddr < 0x04001000) dmem[(paddr & 0xFFF) >> 2] = value;
            else if (paddr < 0x04002000) imem[(paddr & 0xFFF) >> 2] = value;
            else if (paddr >= 0x04040000) sp_reg_write(paddr, value);
            return;
        case 0x41: dpc_reg_write(paddr, value); return;
        case 0x43: mi_reg_write(paddr, value); return;
        case 0x44: vi_reg_write(paddr, value); return;
        case 0x45: ai_reg_write(paddr, value); return;
        case 0x46: pi_reg_write(paddr, value); return;
        case 0x47: {
            uint32_t* reg = ri_register((paddr - 0x04700000) >> 2);
            if (reg) *reg = (value & mask) | (*reg & ~mask);
            return;
        }
        case 0x48: si_reg_write(paddr, value); return;
        default: return;
    }
}

}  // namespace

void bus_write32(uint32_t paddr, uint32_t value, uint32_t mask) {
    if (paddr < RDRAM_SIZE) {
        uint32_t& word = rdram[(paddr & 0x7FFFFC) >> 2];
        word = (value & mask) | (word & ~mask);
        return;
    }
    // Writes go by the top byte. Cartridge ROM writes outside the ISViewer range are dropped, and
    // in 0x1F only PIF RAM is writable.
    switch (paddr >> 24) {
        case 0x03:
            if (paddr >= 0x03F00000 && paddr <= 0x03F00027) {
                uint32_t* reg = rdram_register((paddr - 0x03F00000) >> 2);
                *reg = (value & mask) | (*reg & ~mask);
            }
            return;
        case 0x04: write_rcp(paddr, value, mask); return;
        case 0x08:
            // FlashRAM takes the write as a command; otherwise SRAM stores the whole word
            // unmasked, at the same wrapping index as read_cart_domain2.
            if (save_type == SAVE_FLASHRAM) flash_command(paddr, value);
            else sram[(paddr & 0x1FFFC) >> 2] = value;
            return;
        case 0x13:
            if (isviewer_range(paddr)) isviewer_write32(paddr, value, mask);
            return;
        case 0x1F:
            if (paddr >= 0x1FC007C0 && paddr <= 0x1FC007FF) pif_ram_write32(paddr, value);
            return;
        default: return;
    }
}

uint32_t flash_status_high() { return static_cast<uint32_t>(rcp_registers.flash_status >> 32); }

// SP and DP registers are set before rsp_setup_context and rdp_reset run, so both start from the
// cleared values.
void rcp_reset() {
    rcp_register_block& r = rcp_registers;
    r.SP_MEM_ADDR = r.SP_DRAM_ADDR = 0;
    r.sp_dma_fields[0] = r.sp_dma_fields[1] = r.sp_dma_fields[2] = 0;
    r.SP_SEMAPHORE = r.SP_PC = r.SP_RD_LEN = r.SP_WR_LEN = r.SP_DMA_FULL = r.SP_DMA_BUSY = 0;
    r.SP_STATUS = 1;
    r.DPC_START = r.DPC_CURRENT = r.DPC_END = r.DPC_CLOCK = 0;
    r.DPC_STATUS = 0x88;
    r.dp_countdown = 0;
    rsp_setup_context();
    rdp_reset();
}

void mi_reset() {
    rcp_registers.MI_VERSION = 0x01010101;
    rcp_registers.MI_INTR = 0;
    rcp_registers.MI_INTR_MASK = 0;
    rcp_registers.MI_MODE = 0x80;
    mi_direct_store_limit = RDRAM_SIZE;  // bit 7 after reset arms no repeat
    // A stale IP2 must not survive a reset.
    if (cpu) mi_update_cause();
}

void vi_reset() {
    rcp_register_block& r = rcp_registers;
    r.VI_WIDTH = r.VI_ORIGIN = r.VI_STATUS = r.vi_blank = r.VI_H_VIDEO = r.VI_V_VIDEO = 0;
    r.VI_X_SCALE = r.VI_Y_SCALE = r.VI_BURST = r.VI_V_SYNC = r.VI_H_SYNC = r.VI_LEAP = 0;
    r.VI_V_INTR = r.VI_V_BURST = 0;
    r.vi_field = 0;
    r.VI_V_CURRENT = 0;
    // Frame size returns to 640x480 until VI writes change it.
    vi_frame_width = 640;
    vi_frame_height = 480;
    vi_frame_size_changed = 1;
}

void ai_reset() {
    rcp_register_block& r = rcp_registers;
    // out_buf is allocated only when absent, so later resets keep the same buffer;
    // machine_close_rom frees it.
    r.ai_ended_on_8k = 0;
    r.AI_DRAM_ADDR = r.AI_LEN = r.AI_CONTROL = r.AI_DACRATE = r.AI_BITRATE = r.AI_STATUS = 0;
    r.ai_frequency = 0.0;
    r.ai_countdown = 0;
    r.ai_fifo[0] = r.ai_fifo[1] = ai_fifo_entry{0, 0};
    r.ai_fifo_write_index = r.ai_fifo_read_index = r.ai_fifo_count = 0;
    // The output buffer is pushed before anything fills it, so it starts silent.
    if (!out_buf) out_buf = static_cast<int16_t*>(calloc(1, OUT_BUF_BYTES));
}

void pi_reset() {
    rcp_register_block& r = rcp_registers;
    // PI_DRAM_ADDR and PI_CART_ADDR are left as they are; only lengths, status, domain timings and
    // the pending transfer are cleared.
    r.PI_RD_LEN = r.PI_WR_LEN = r.PI_STATUS = 0;
    r.PI_BSD_DOM1_LAT = r.PI_BSD_DOM1_PWD = r.PI_BSD_DOM1_PGS = r.PI_BSD_DOM1_RLS = 0;
    r.PI_BSD_DOM2_LAT = r.PI_BSD_DOM2_PWD = r.PI_BSD_DOM2_PGS = r.PI_BSD_DOM2_RLS = 0;
    r.pi_dma_direction = 0;
    r.pi_countdown = 0;
}

void si_reset() {
    rcp_register_block& r = rcp_registers;
    // All of PIF RAM is zeroed, including the boot-chip bytes at 0x24-0x27, so machine_reset
    // writes the seed only after calling this.
    std::memset(pif_ram, 0, sizeof pif_ram);
    std::memset(r.pif_command_snapshot, 0, sizeof r.pif_command_snapshot);
    r.SI_DRAM_ADDR = r.si_last_pif_addr = r.SI_STATUS = r.si_dma_direction = 0;
    r.pif_status_word = 0;
    r.si_countdown = 0;
}
