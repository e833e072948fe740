// The MIPS interface: six interrupt bits, their mask, the CPU's IP2 line and the repeated write.
#include "cpu.h"
#include "system.h"

namespace {

constexpr uint64_t CAUSE_IP2 = 0x400;

// Applies a (clear, set) bit pair to `flag` in `reg`; the clear comes first, so set wins.
void apply_pair(uint32_t& reg, uint32_t value, uint32_t clear_bit, uint32_t set_bit,
                uint32_t flag) {
    if (value & clear_bit) reg &= ~flag;
    if (value & set_bit) reg |= flag;
}

}  // namespace

void mi_update_cause() {
    if (!cpu) return;
    uint64_t& cause = cpu->cop0[COP0_CAUSE];
    if (rcp_registers.MI_INTR & rcp_registers.MI_INTR_MASK) cause |= CAUSE_IP2;
    else cause &= ~CAUSE_IP2;
}

void mi_raise_interrupt(uint32_t bits) {
    rcp_registers.MI_INTR |= bits;
    mi_update_cause();
}

void mi_clear_interrupt(uint32_t bits) {
    rcp_registers.MI_INTR &= ~bits;
    mi_update_cause();
}

uint32_t mi_direct_store_limit = RDRAM_SIZE;

void mi_repeat_write(uint32_t start, uint64_t value, uint32_t bytes) {
    rcp_register_block& r = rcp_registers;
    const uint32_t length = (r.MI_MODE & 0x7F) + 1;
    uint8_t* bytes_of_rdram = reinterpret_cast<uint8_t*>(rdram);
    for (uint32_t i = 0; i < length && start + i < RDRAM_SIZE; ++i) {
        const uint32_t lane = bytes - 1 - i % bytes;  // most significant byte first
        bytes_of_rdram[(start + i) ^ 3] = static_cast<uint8_t>(value >> (8 * lane));
    }
    r.MI_MODE &= ~0x80u;
    mi_direct_store_limit = RDRAM_SIZE;
}

void mi_reg_write(uint32_t address, uint32_t value) {
    rcp_register_block& r = rcp_registers;
    switch ((address - 0x04300000) >> 2) {
        case 0: {
            apply_pair(r.MI_MODE, value, 0x80, 0x100, 0x80);     // init mode: the repeated write
            if (value & 0x100) mi_direct_store_limit = 0;
            else if (value & 0x80) mi_direct_store_limit = RDRAM_SIZE;
            apply_pair(r.MI_MODE, value, 0x200, 0x400, 0x100);   // ebus test mode
            apply_pair(r.MI_MODE, value, 0x1000, 0x2000, 0x200); // RDRAM register mode
            if (value & 0x800) mi_clear_interrupt(MI_INTR_DP);
            r.MI_MODE = (r.MI_MODE & ~0x7Fu) | (value & 0x7F);
            break;
        }
        case 1: r.MI_VERSION = value; break;
        case 3: {
            static constexpr uint32_t FLAGS[6] = {MI_INTR_SP, MI_INTR_SI, MI_INTR_AI,
                                                  MI_INTR_VI, MI_INTR_PI, MI_INTR_DP};
            for (int i = 0; i < 6; ++i)
                apply_pair(r.MI_INTR_MASK, value, 1u << (2 * i), 2u << (2 * i), FLAGS[i]);
            mi_update_cause();
            break;
        }
        default: break;  // MI_INTR is read-only
    }
}
