// Random machines for the save-state tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu.h"
#include "rsp.h"
#include "system.h"

// Fills every byte of the given memory from the core's random source.
inline void scramble(void* data, size_t size) {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(core_random());
}

// Puts the CPU record, the RSP, the register block and every memory but RDRAM into a random
// state that a load accepts (values the registers cannot hold are masked). The caller sets
// ai_frequency and RDRAM.
inline void scramble_machine_but_rdram(uint32_t seed) {
    core_random_seed(seed);
    pagemap* live_map = cpu->pagemap;
    scramble(cpu, sizeof(cpu_state));
    cpu->pagemap = live_map;
    cpu->cycle_debt &= 0x7FFFFFFF;
    scramble(&rsp, sizeof rsp);
    rsp.sr[0] = 0;
    for (int i = 0; i < 8; ++i) {
        rsp.vco_ne[i] &= 1;
        rsp.vco_carry[i] &= 1;
        rsp.vcc_clip[i] &= 1;
        rsp.vcc_compare[i] &= 1;
        rsp.vce[i] &= 1;
    }
    scramble(&rcp_registers, sizeof rcp_registers);
    rcp_registers.ai_fifo_write_index &= 1;
    rcp_registers.ai_fifo_read_index &= 1;
    rcp_registers.AI_DACRATE &= 0x3FFF;
    rcp_registers.ai_fifo[0].length &= 0x3FFFF;
    rcp_registers.ai_fifo[1].length &= 0x3FFFF;
    scramble(eeprom, sizeof eeprom);
    scramble(controller_pak, sizeof controller_pak);
    scramble(flashram, sizeof flashram);
    scramble(pif_ram, sizeof pif_ram);
    scramble(dmem, sizeof dmem);
    scramble(imem, sizeof imem);
    scramble(sram, sizeof sram);
}
