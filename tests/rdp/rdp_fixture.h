// A powered-on machine whose RDP runs small command lists from RDRAM, with encoders for the
// commands the drawing tests use. The RDP's registers outlive a reset, so every list sets the
// colour image, scissor and modes it depends on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "../../src/rdp/rdp_state.h"
#include "core/machine_fixture.h"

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
    static constexpr uint32_t LIST_ADDRESS = 0x700000;  // command lists are placed here
    static constexpr uint32_t IMAGE_ADDRESS = 0x100000;

    void SetUp() override {
        MachineTest::SetUp();
        for (uint32_t i = 0; i < RDRAM_SIZE / 4; ++i) rdram[i] = 0;
        for (rdp_span_record& span : rdp_span) span = {};
        rdp_renderer_override = nullptr;
    }

    void TearDown() override {
        rdp_renderer_override = nullptr;
        MachineTest::TearDown();
    }

    // Runs the commands, given as lists of words, through the intake in one list.
    void run(std::initializer_list<std::vector<uint32_t>> commands) {
        std::vector<uint32_t> words;
        for (const std::vector<uint32_t>& c : commands) words.insert(words.end(), c.begin(), c.end());
        for (size_t i = 0; i < words.size(); ++i) rdram[(LIST_ADDRESS >> 2) + i] = words[i];
        rcp_registers.DPC_STATUS = 0;
        rcp_registers.DPC_CURRENT = LIST_ADDRESS;
        rcp_registers.DPC_END = LIST_ADDRESS + static_cast<uint32_t>(words.size()) * 4;
        rdp_run_command_list();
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
