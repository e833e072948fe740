// Assembling the console around a cartridge, resetting it to where the boot code starts, taking
// it apart again, and the scan-line loop of one video frame.
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "cpu.h"
#include "hooks.h"
#include "rdp.h"
#include "rsp.h"
#include "system.h"

uint32_t lines_per_frame = 262;
uint32_t cpu_cycles_per_line = 5963;
uint32_t rsp_instructions_per_line = 3975;
double cycles_per_vi_clock = 0.0;

namespace {

// The bytes at PIF RAM 0x24-0x27 that the cartridge's boot code expects from its boot chip.
struct boot_chip {
    uint64_t sum;      // 64-bit total over the boot code (see machine_boot_chip_sum)
    uint8_t seed[4];
    bool writes_size_at_3f0;
};

constexpr uint8_t DEFAULT_SEED[4] = {0x00, 0x00, 0x3F, 0x3F};  // 6102

const boot_chip* find_boot_chip(uint64_t sum);

}  // namespace

uint64_t machine_boot_chip_sum() {
    uint64_t total = 0;
    if (!rom_image) return 0;
    for (uint32_t offset = 0x40; offset < 0x1000; offset += 4) {
        uint32_t word = offset + 4 <= rom_size ? rom_image[offset >> 2] : 0;
        total += static_cast<uint32_t>(word + offset);
    }
    return total;
}

void machine_apply_boot_chip(uint64_t sum) {
    std::memcpy(&pif_ram[0x24], DEFAULT_SEED, 4);
    const boot_chip* chip = find_boot_chip(sum);
    if (!chip) return;
    std::memcpy(&pif_ram[0x24], chip->seed, 4);
    if (chip->writes_size_at_3f0) bus_write32(0x3F0, 0x800000, 0xFFFFFFFF);
}

void rdram_set_size_word(uint32_t value) {
    if (rdram) rdram[0x318 >> 2] = value;
}

void ai_reset_clock() {
    ai_reset();
    double video_clock = refresh_rate == 60 ? 48681812.0 : 49656530.0;
    cycles_per_vi_clock = 93750000.0 / video_clock;
}

// A start begins from the same state whatever ran before in the process: RDRAM, the RSP's
// memories and every register the resets leave as they are start clear (the RDP's scissor as the
// program starts with it).
void machine_power_on() {
    rom_image = nullptr;
    rom_size = 0;
    rdram = static_cast<uint32_t*>(std::calloc(1, RDRAM_SIZE));
    if (!rdram) return;
    std::memset(pif_rom, 0, sizeof pif_rom);
    rcp_registers = rcp_register_block{};
    rsp_power_on();
    rdp_power_on();
    cpu_create();
    rcp_reset();
    mi_reset();
    vi_reset();
    ai_reset();
    pi_reset();
    si_reset();
}

void machine_reset() {
    if (!cpu) return;
    cpu_reset();
    rcp_reset();
    mi_reset();
    vi_reset();
    ai_reset_clock();
    pi_reset();
    si_reset();
    uint64_t sum = machine_boot_chip_sum();
    std::memcpy(&pif_ram[0x24], DEFAULT_SEED, 4);
    rdram_set_size_word(0x800000);
    rcp_register_block& r = rcp_registers;
    r.RI_MODE = 0x0E;
    r.RI_CONFIG = 0x40;
    r.RI_CURRENT_LOAD = 0;
    r.RI_SELECT = 0x14;
    r.RI_REFRESH = 0x63634;
    r.RI_LATENCY = r.RI_RERROR = r.RI_WERROR = 0;
    machine_apply_boot_chip(sum);
    lines_per_frame = refresh_rate == 60 ? 262 : 313;
    cpu_cycles_per_line = 93750000u / refresh_rate / lines_per_frame;
    rsp_instructions_per_line = 62500000u / refresh_rate / lines_per_frame;
}

void machine_close_rom() {
    if (run_state == 2) save_files_write();
    std::free(rom_image);
    rom_image = nullptr;
    rom_size = 0;
    std::free(rdram);
    rdram = nullptr;
    if (cpu) {
        if (cpu->pagemap) pagemap_destroy(cpu->pagemap);
        cpu->pagemap = nullptr;
        std::free(cpu);
        cpu = nullptr;
    }
    std::free(out_buf);
    out_buf = nullptr;
    hooks.audio_close();
}

void machine_load_rom_and_start(const char* path) {
    if (pif_rom_path[0] == '\0') {
        hooks.show_error("PIF ROM", "You have not set the PIF ROM path yet. Set it before loading ROMs");
        return;
    }
    sample_rate = 44100;
    host_rate = 44100;
    machine_power_on();
    if (!rdram || cart_load(path) == -1) {
        run_state = 1;
        machine_close_rom();
        return;
    }
    machine_reset();
    save_files_load();
    hooks.audio_open(sample_rate, static_cast<int>(refresh_rate));
    hooks.audio_push(out_buf, out_count / 2);
    run_state = 2;
}

namespace {

// All emulation runs in round-to-nearest-even with denormal results flushed to zero and denormal
// operands read as zero. Set on every frame, so that it holds on whichever thread a front end
// steps the machine.
void set_float_mode() {
#if defined(__x86_64__) || defined(__SSE2__)
    constexpr unsigned ROUNDING = 0x6000, FLUSH_TO_ZERO = 0x8000, DENORMALS_ARE_ZERO = 0x40;
    _mm_setcsr((_mm_getcsr() & ~ROUNDING) | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO);
#elif defined(__aarch64__)
    constexpr uint64_t ROUNDING = 3ull << 22, FLUSH_TO_ZERO = 1ull << 24;
    uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    __asm__ volatile("msr fpcr, %0" : : "r"((fpcr & ~ROUNDING) | FLUSH_TO_ZERO));
#endif
}

}  // namespace

int machine_run_frame() {
    set_float_mode();
    rcp_register_block& r = rcp_registers;
    vi_frame_size_changed = 0;
    uint32_t serrate = r.VI_STATUS & 0x40;
    r.vi_field = serrate ? (r.vi_field ^ 1) : 0;
    // The RSP's status and the interrupt register are reached through the RSP's context.
    uint32_t& sp_status = *rsp_ctx.SP_STATUS;
    const uint32_t& mi_intr = *rsp_ctx.MI_INTR;
    for (uint32_t line = 0; line < lines_per_frame; ++line) {
        cpu_run(static_cast<int32_t>(cpu_cycles_per_line));
        // The RSP runs whenever halt is clear: broke only records that a BREAK happened (BREAK
        // sets halt as well), and a program may restart the RSP by clearing halt alone.
        if ((sp_status & SP_STATUS_HALT) == 0) {
            rsp_run(rsp_instructions_per_line);
            if ((sp_status & SP_STATUS_BROKE) == 0) {
                if (mi_intr & MI_INTR_SP) rsp_ctx.interrupt_update();
                sp_status &= ~SP_STATUS_HALT;
            }
        }
        r.VI_V_CURRENT = 2 * line + r.vi_field;
        if (2 * line == r.VI_V_INTR) mi_raise_interrupt(MI_INTR_VI);
    }
    int frames = out_buf ? hooks.audio_read(out_buf, resampler_frame_samples) : 0;
    out_count = 2 * frames;
    return vi_frame_size_changed == 0 && r.vi_blank == 0 && (!serrate || r.vi_field == 1);
}

namespace {

// Known boot-chip sums over the cartridge's boot code, one row per console boot chip.
constexpr boot_chip BOOT_CHIPS[] = {
    {0x000000CFFB830843ull, {0x00, 0x04, 0x3F, 0x3F}, false},  // 6101
    {0x000000D057E84864ull, {0x00, 0x00, 0x3F, 0x3F}, false},  // 6102 / 7101
    {0x000000D0029FD551ull, {0x00, 0x04, 0x3F, 0x3F}, false},  // 7102, same bytes as 6101
    {0x000000D6499E376Bull, {0x00, 0x00, 0x78, 0x78}, false},  // 6103 / 7103
    {0x0000011A4A1604B6ull, {0x00, 0x00, 0x91, 0x91}, true},   // 6105 / 7105
    {0x000000D6D5DE4BA0ull, {0x00, 0x00, 0x85, 0x85}, false},  // 6106 / 7106
};

const boot_chip* find_boot_chip(uint64_t sum) {
    for (const boot_chip& chip : BOOT_CHIPS)
        if (chip.sum == sum) return &chip;
    return nullptr;
}

}  // namespace
