// A powered-on machine with a blank 4 KB cartridge, for tests that need the whole core.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "hooks.h"
#include "system.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        hooks_reset_defaults();
        core_random_seed(1);
        refresh_rate = 60;
        save_type = SAVE_EEPROM_4K;
        machine_power_on();
        rom_size = 0x1000;
        rom_image = static_cast<uint32_t*>(std::calloc(1, rom_size));
        machine_reset();
    }
    void TearDown() override {
        run_state = 1;
        machine_close_rom();
        hooks_reset_defaults();
    }
};
