// A powered-on machine for RDP tests: command lists placed in RDRAM or DMEM and run through the
// intake as a DPC_END store would.
#pragma once

#include <cstring>
#include <initializer_list>

#include "../../src/rdp/rdp_state.h"
#include "core/machine_fixture.h"
#include "rsp.h"

class RdpTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::memset(rdram, 0, RDRAM_SIZE);
        rdp_cmd_read_index = rdp_cmd_write_index = 0;
        rcp_registers.DPC_STATUS = DPC_STATUS_BUFFER_READY;
        clear_state_registers();
    }

    // The registers that survive resets, back to their process-start values.
    static void clear_state_registers() {
        rdp_fill_color = 0;
        rdp_fog_color = rdp_blend_color = rdp_env_color = {};
        rdp_prim_color = {};
        rdp_key = {};
        rdp_convert = {};
        rdp_scissor = {0, 0, 0x2000, 0x2000, 0, 0};
        rdp_prim_depth = {};
        rdp_texture_image = rdp_color_image = {};
        rdp_mask_image = {};
    }

    // Stores console words at a byte address of RDRAM; returns the address after them.
    static uint32_t put_words(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            rdram[address >> 2] = w;
            address += 4;
        }
        return address;
    }

    // Runs the words between current and end as the intake does after a DPC_END store.
    static void run_list(uint32_t current, uint32_t end) {
        rcp_registers.DPC_CURRENT = current;
        rcp_registers.DPC_END = end;
        rdp_run_command_list();
    }

    // Places a list at `address` and runs it.
    static void run_words(uint32_t address, std::initializer_list<uint32_t> words) {
        uint32_t end = put_words(address, words);
        run_list(address, end);
    }
};
