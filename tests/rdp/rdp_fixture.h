// A powered-on machine for RDP tests: command lists placed in RDRAM or DMEM and run through the
// intake as a DPC_END store would, with encoders for the commands the drawing tests use. The
// RDP's registers outlive resets, so the fixture puts them back to their process-start values.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../../src/rdp/rdp_state.h"
#include "core/machine_fixture.h"
#include "rsp.h"

namespace rdp_cmd {

// Coordinates in 10.2 pixels (quarters).
inline std::vector<uint32_t> color_image(uint32_t format, uint32_t size, uint32_t width,
                                         uint32_t address) {
    return {0x3F000000u | (format << 21) | (size << 19) | (width - 1), address};
}
inline std::vector<uint32_t> scissor(uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl,
                                     uint32_t field = 0, uint32_t keep_odd = 0) {
    return {0x2D000000u | (xh << 12) | yh, (field << 25) | (keep_odd << 24) | (xl << 12) | yl};
}
inline std::vector<uint32_t> other_modes(uint32_t w0, uint32_t w1) {
    return {0x2F000000u | (w0 & 0x00FFFFFF), w1};
}
inline std::vector<uint32_t> fill_mode(uint32_t w1 = 0) { return other_modes(0x300000, w1); }
inline std::vector<uint32_t> one_cycle_mode(uint32_t w1 = 0) { return other_modes(0, w1); }
inline std::vector<uint32_t> fill_color(uint32_t value) { return {0x37000000u, value}; }
inline std::vector<uint32_t> fill_rect(uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl) {
    return {0x36000000u | (xl << 12) | yl, (xh << 12) | yh};
}
inline std::vector<uint32_t> combine(uint32_t w0, uint32_t w1) {
    return {0x3C000000u | (w0 & 0x00FFFFFF), w1};
}

}  // namespace rdp_cmd

class RdpTest : public MachineTest {
protected:
    static constexpr uint32_t LIST_ADDRESS = 0x700000;  // where run() places its lists
    static constexpr uint32_t IMAGE_ADDRESS = 0x100000;

    void SetUp() override {
        MachineTest::SetUp();
        std::memset(rdram, 0, RDRAM_SIZE);
        rdp_cmd_read_index = rdp_cmd_write_index = 0;
        rcp_registers.DPC_STATUS = DPC_STATUS_BUFFER_READY;
        clear_state_registers();
        for (rdp_span_record& span : rdp_span) span = {};
        rdp_renderer_override = nullptr;
    }

    void TearDown() override {
        rdp_renderer_override = nullptr;
        MachineTest::TearDown();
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

    // Runs the commands, each a list of words, as one list at LIST_ADDRESS.
    static void run(std::initializer_list<std::vector<uint32_t>> commands) {
        uint32_t address = LIST_ADDRESS;
        for (const std::vector<uint32_t>& command : commands)
            for (uint32_t w : command) {
                rdram[address >> 2] = w;
                address += 4;
            }
        run_list(LIST_ADDRESS, address);
    }

    // Pixel (x, y) of a 16-bit image of the given width at IMAGE_ADDRESS.
    static uint32_t half_index(uint32_t width, uint32_t x, uint32_t y) {
        return (IMAGE_ADDRESS >> 1) + y * width + x;
    }
    static uint32_t pixel16(uint32_t width, uint32_t x, uint32_t y) {
        return rdp_rdram_read16(half_index(width, x, y));
    }
    static uint32_t hidden16(uint32_t width, uint32_t x, uint32_t y) {
        return rdp_rdram_extra_bits[half_index(width, x, y)];
    }
};
