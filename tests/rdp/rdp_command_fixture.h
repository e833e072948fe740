// A display processor with its own 8 MB of RDRAM, fed command words through the DP registers.
// The pipeline's persistent registers start at their process-start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "../../src/rdp/rdp_state.h"
#include "rdp.h"
#include "system.h"

class RdpCommandTest : public ::testing::Test {
protected:
    static constexpr uint32_t LIST_ADDRESS = 0x700000;

    void SetUp() override {
        saved_rdram_ = rdram;
        fresh_rdp();
    }
    // Zero RDRAM, a reset RDP and the pipeline's process-start registers.
    void fresh_rdp() {
        ram_.assign(0x800000 / 4, 0);
        rdram = ram_.data();
        rdp_reset();
        rdp_pipeline_statics_reset();
    }
    void TearDown() override {
        rdp_renderer_override = nullptr;
        rdram = saved_rdram_;
    }

    // Runs command words (each command's words in order) as one list from RDRAM.
    void run(std::initializer_list<uint32_t> words) { run(std::vector<uint32_t>(words)); }
    void run(const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) rdram[LIST_ADDRESS / 4 + i] = words[i];
        rcp_registers.DPC_STATUS = 0;
        rcp_registers.DPC_START = rcp_registers.DPC_CURRENT = LIST_ADDRESS;
        rcp_registers.DPC_END = LIST_ADDRESS + static_cast<uint32_t>(words.size()) * 4;
        rdp_run_command_list();
    }

    // A 16-bit pixel of an image at byte address base with the given width, and its hidden bits.
    static uint32_t half(uint32_t base, uint32_t width, uint32_t x, uint32_t y) {
        return rdp_rdram_read16((base >> 1) + y * width + x);
    }
    static uint32_t hidden(uint32_t base, uint32_t width, uint32_t x, uint32_t y) {
        return rdp_rdram_extra_bits[(base >> 1) + y * width + x];
    }

private:
    std::vector<uint32_t> ram_;
    uint32_t* saved_rdram_ = nullptr;
};
