// Machine life cycle, boot values and the scan-line loop of a frame.
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "../../src/rdp/rdp_state.h"
#include "cpu_fixture.h"
#include "rsp.h"
#include "temp_dir.h"

namespace {

class MachineLifeTest : public MachineTest {};

// Reads the values straight after the fixture's setup, with no reset call of its own.
TEST_F(MachineLifeTest, ResetValues) {
    const rcp_register_block& r = rcp_registers;
    EXPECT_EQ(r.MI_VERSION, 0x01010101u);
    EXPECT_EQ(r.MI_MODE, 0x80u);
    EXPECT_EQ(r.SP_STATUS, 1u);
    EXPECT_EQ(r.SP_PC, 0x04001000u);
    EXPECT_EQ(r.DPC_STATUS, 0xA8u);
    EXPECT_EQ(r.RI_MODE, 0x0Eu);
    EXPECT_EQ(r.RI_CONFIG, 0x40u);
    EXPECT_EQ(r.RI_SELECT, 0x14u);
    EXPECT_EQ(r.RI_REFRESH, 0x63634u);
    EXPECT_EQ(r.RI_CURRENT_LOAD | r.RI_LATENCY | r.RI_RERROR | r.RI_WERROR, 0u);
    EXPECT_EQ(rdram[0x318 >> 2], 0x800000u);
    EXPECT_EQ(vi_frame_width, 640u);
    EXPECT_EQ(vi_frame_height, 480u);
    ASSERT_NE(out_buf, nullptr);
    // The loop runs OUT_BUF_BYTES / 2 times, one step for each two bytes of the buffer, and every
    // entry must be zero.
    for (size_t i = 0; i < OUT_BUF_BYTES / 2; ++i) ASSERT_EQ(out_buf[i], 0);
    // Unknown boot code keeps the 6102 bytes.
    EXPECT_EQ(pif_ram[0x24], 0x00);
    EXPECT_EQ(pif_ram[0x25], 0x00);
    EXPECT_EQ(pif_ram[0x26], 0x3F);
    EXPECT_EQ(pif_ram[0x27], 0x3F);
}

TEST_F(MachineLifeTest, TimingPerRegion) {
    struct Case {
        uint32_t rate, lines, cpu_cycles, rsp_instructions;
        double cycles_per_vi;
    } cases[] = {
        {60, 262, 5963, 3975, 1.9257705526655418},
        {50, 313, 5990, 3993, 1.8879692157305394},
    };
    // Each case sets refresh_rate before machine_reset, because the reset derives the line count
    // and the per-line budgets from it. At 60 a frame has 262 lines of 5963 CPU cycles, which is
    // 1,562,306 cycles in all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        refresh_rate = c.rate;
        machine_reset();
        EXPECT_EQ(lines_per_frame, c.lines);
        EXPECT_EQ(cpu_cycles_per_line, c.cpu_cycles);
        EXPECT_EQ(rsp_instructions_per_line, c.rsp_instructions);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the ratio must match to
        // about sixteen digits.
        EXPECT_DOUBLE_EQ(cycles_per_vi_clock, c.cycles_per_vi);
    }
}

TEST_F(MachineLifeTest, ResetTwiceIsStableAndKeepsRdram) {
    rdram[0x1000] = 0x12345678;
    // Zeroing the word at 0x318 shows that the reset writes it back. The word at 0x1000 shows that
    // the rest of RDRAM survives a reset.
    rdram[0x318 >> 2] = 0;
    machine_reset();
    // The PIF RAM and the eight RI words after the first reset are the baseline that the second
    // reset must reproduce byte for byte.
    std::vector<uint8_t> pif_first(pif_ram, pif_ram + PIF_RAM_SIZE);
    uint32_t ri_first[8];
    // This copies eight words starting at RI_MODE, so the RI registers must lie next to each other
    // in rcp_register_block from RI_MODE on.
    std::memcpy(ri_first, &rcp_registers.RI_MODE, sizeof ri_first);
    machine_reset();
    EXPECT_EQ(std::vector<uint8_t>(pif_ram, pif_ram + PIF_RAM_SIZE), pif_first);
    EXPECT_EQ(std::memcmp(ri_first, &rcp_registers.RI_MODE, sizeof ri_first), 0);
    EXPECT_EQ(rdram[0x1000], 0x12345678u);
    EXPECT_EQ(rdram[0x318 >> 2], 0x800000u);
}

// Fills the boot code so that its sum is `target` (words chosen to add up exactly).
void make_boot_code_with_sum(uint64_t target) {
    // The offsets from 0x40 to 0xFFC are 1008 values that sum to 2,094,624. The words themselves
    // then only need to make up the target minus that amount.
    uint64_t offsets = 0;
    for (uint32_t o = 0x40; o < 0x1000; o += 4) offsets += o;
    uint64_t words = target - offsets;
    for (uint32_t o = 0x40; o < 0x1000; o += 4) {
        // Spreads the remainder evenly over the slots still to fill. There are 1008 slots at 0x40
        // and just one at 0xFFC, and that last slot takes whatever is left.
        uint32_t word = static_cast<uint32_t>(words / ((0x1000 - o) / 4));
        // Caps each word so that the word plus its offset stays within 32 bits. A capped word
        // leaves more for the slots after it.
        word = std::min<uint64_t>(word, 0xFFFFFFFFull - o);
        rom_image[o >> 2] = word;
        words -= word;
    }
}

TEST_F(MachineLifeTest, BootChipTable) {
    struct Case {
        const char* name;
        uint64_t sum;
        uint8_t seed[4];
        bool size_at_3f0;
    } cases[] = {
        {"6101", 0x000000CFFB830843ull, {0, 4, 0x3F, 0x3F}, false},
        {"6102", 0x000000D057E84864ull, {0, 0, 0x3F, 0x3F}, false},
        {"7102", 0x000000D0029FD551ull, {0, 4, 0x3F, 0x3F}, false},
        {"6103", 0x000000D6499E376Bull, {0, 0, 0x78, 0x78}, false},
        {"6105", 0x0000011A4A1604B6ull, {0, 0, 0x91, 0x91}, true},
        {"6106", 0x000000D6D5DE4BA0ull, {0, 0, 0x85, 0x85}, false},
        {"unknown", 0x000000D057E84865ull, {0, 0, 0x3F, 0x3F}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_boot_code_with_sum(c.sum);
        // Checks the helper itself: if the words could not reach the sum, the seed checks below
        // would be testing the wrong case.
        ASSERT_EQ(machine_boot_chip_sum(), c.sum);
        // Cleared on each pass because a reset keeps RDRAM. Without this, the 0x800000 written in
        // the 6105 case would leak into the 6106 and unknown cases.
        rdram[0x3F0 >> 2] = 0;
        machine_reset();
        // The unknown case's sum is one above the 6102 sum, and it still gets the 6102 seed.
        EXPECT_EQ(std::memcmp(&pif_ram[0x24], c.seed, 4), 0);
        EXPECT_EQ(rdram[0x3F0 >> 2], c.size_at_3f0 ? 0x800000u : 0u);
    }
}

TEST_F(MachineLifeTest, FrameRaisesViInterruptOnEvenLineMatch) {
    rcp_registers.MI_INTR_MASK = MI_INTR_VI;
    // 0x200 (512) is even and below 522, the last VI_V_CURRENT value of a 262-line frame, so the
    // frame passes it.
    rcp_registers.VI_V_INTR = 0x200;
    machine_run_frame();
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_VI, MI_INTR_VI);
    // The frame ends on twice the last line index, 522 for 262 lines. This is why an odd VI_V_INTR
    // is never reached exactly.
    EXPECT_EQ(rcp_registers.VI_V_CURRENT, 2u * (lines_per_frame - 1));

    // MI_INTR is cleared by hand so that the bit set by the first frame does not hide the second
    // frame's result.
    rcp_registers.MI_INTR = 0;
    rcp_registers.VI_V_INTR = 0x201;  // odd values never match
    machine_run_frame();
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_VI, 0u);
}

TEST_F(MachineLifeTest, FrameCpuTimeAndSerrateField) {
    uint64_t before = rcp_registers.cycles_total;
    machine_run_frame();
    // A frame advances cycles_total by exactly lines_per_frame × cpu_cycles_per_line, which is
    // 1,562,306 at 60 Hz.
    EXPECT_EQ(rcp_registers.cycles_total - before, uint64_t(lines_per_frame) * cpu_cycles_per_line);

    // With 0x40 set in VI_STATUS, vi_field alternates from frame to frame starting at 1, and
    // machine_run_frame returns the field it just ran.
    rcp_registers.VI_STATUS = 0x40;
    std::vector<int> fields, shown;
    for (int i = 0; i < 4; ++i) {
        int show = machine_run_frame();
        fields.push_back(rcp_registers.vi_field);
        shown.push_back(show);
    }
    EXPECT_EQ(fields, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(shown, (std::vector<int>{1, 0, 1, 0}));
    // With the bit cleared again, the field is back at 0 after one frame.
    rcp_registers.VI_STATUS = 0;
    machine_run_frame();
    EXPECT_EQ(rcp_registers.vi_field, 0);
}

TEST_F(MachineLifeTest, FrameTakesTheResamplerReadIntoOutBuf) {
    // This is static so that the lambda can set it without a capture.
    static int asked;
    // The hook writes six samples, 1 to 6, and returns 3 frames. The frame step copies two samples
    // per returned frame, so out_count is 6.
    hooks.audio_read = [](int16_t* out, int frames) {
        asked = frames;
        for (int i = 0; i < 2 * 3; ++i) out[i] = static_cast<int16_t>(i + 1);
        return 3;
    };
    // The frame asks the hook for resampler_frame_samples frames, here 735.
    resampler_frame_samples = 735;
    machine_run_frame();
    EXPECT_EQ(asked, 735);
    EXPECT_EQ(out_count, 6);
    EXPECT_EQ(out_buf[5], 6);
}

class FrameFloatModeTest : public CpuTest {};

// A front end that never touched the thread's floating-point mode (the headless runner, the
// benchmark) still gets denormals flushed: the frame step sets the mode itself.
TEST_F(FrameFloatModeTest, FrameStepFlushesDenormals) {
    using namespace mips;
    // 0x8040 covers MXCSR bits 15 (flush to zero) and 6 (denormals are zero). They are cleared
    // first so that only the frame step can set them.
    constexpr unsigned FTZ_DAZ = 0x8040;
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved & ~FTZ_DAZ);
    // Builds a COP1 word: opcode 17 in the top six bits, then fmt, ft, fs, fd and the function
    // code.
    auto cop1 = [](uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
        return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
    };
    // A fmt of 16 selects single precision, while 0 and 4 in that field give MFC1 and MTC1.
    const uint32_t S = 16, MFC1 = 0, MTC1 = 4;
    // The program ends in a jump to its own address, CODE + 44 being the twelfth word, so the CPU
    // spins there for the rest of the frame.
    load({ori(1, 0, 1),               // the smallest denormal
          cop1(MTC1, 1, 0, 0, 0),     // f0
          cop1(MTC1, 0, 2, 0, 0),     // f2 = +0
          cop1(S, 2, 0, 4, 0),        // ADD.S f4 = f0 + f2: a denormal operand is 0
          cop1(MFC1, 3, 4, 0, 0),     // r3
          lui(1, 0x0080),             // the smallest normal
          cop1(MTC1, 1, 6, 0, 0),     // f6
          lui(1, 0x3F00),             // 0.5
          cop1(MTC1, 1, 8, 0, 0),     // f8
          cop1(S, 8, 6, 10, 2),       // MUL.S f10 = f6 * f8: a denormal result is 0
          cop1(MFC1, 4, 10, 0, 0),    // r4
          j(CODE + 44), NOP});
    // The COP1 instructions above need this bit set in Status.
    cpu->cop0[COP0_STATUS] = 1u << 29;  // CU1
    // Setting both result registers to -1 means a 0 there can only come from the MFC1 moves.
    cpu->gpr[3] = cpu->gpr[4] = -1;
    machine_run_frame();
    const unsigned mode = _mm_getcsr() & FTZ_DAZ;
    // The saved MXCSR is restored before the checks, so a failing check does not leave the mode
    // changed for later tests.
    _mm_setcsr(saved);
    EXPECT_EQ(mode, FTZ_DAZ);
    EXPECT_EQ(cpu->gpr[3], 0);
    EXPECT_EQ(cpu->gpr[4], 0);
}

TEST(MachineStartTest, NoPifPathRefusesWithMessage) {
    static std::string heading;
    hooks_reset_defaults();
    hooks.show_error = [](const char* h, const char*) { heading = h; };
    // An empty PIF ROM path makes the start refuse before anything is allocated, so run_state
    // stays 1 and rdram stays null.
    pif_rom_path[0] = '\0';
    run_state = 1;
    machine_load_rom_and_start("whatever.z64");
    EXPECT_EQ(heading, "PIF ROM");
    EXPECT_EQ(run_state, 1);
    EXPECT_EQ(rdram, nullptr);
    // Hooks are restored so that the show_error capture does not reach later tests.
    hooks_reset_defaults();
}

TEST(MachineStartTest, FailedStartAfterRunningRomLeavesIdle) {
    hooks_reset_defaults();
    // Both files are missing. Even after a running ROM, the failed start must leave run_state at 1
    // and rdram, cpu and out_buf null.
    std::snprintf(pif_rom_path, sizeof pif_rom_path, "/nonexistent/pif.bin");
    run_state = 2;  // the menu closed a running ROM just before
    machine_load_rom_and_start("/nonexistent/rom.z64");
    EXPECT_EQ(run_state, 1);
    EXPECT_EQ(rdram, nullptr);
    EXPECT_EQ(cpu, nullptr);
    EXPECT_EQ(out_buf, nullptr);
    pif_rom_path[0] = '\0';
}

// A start begins from the same state whatever the cartridge before left: RDRAM, the RSP's
// memories, TMEM and SRAM clear, and the registers the resets keep as the program starts with
// them, when the boot code has not yet run.
TEST(MachineStartTest, EveryStartBeginsFromTheSameState) {
    // This is static so that the settings_dir lambda can return its path without a capture.
    static TempDir dir;
    hooks_reset_defaults();
    hooks.settings_dir = [] { return dir.path().c_str(); };
    // An all-zero PIF ROM is enough, because no instruction runs in this test.
    ASSERT_TRUE(write_file(dir.file("pif.bin"), std::vector<uint8_t>(PIF_ROM_SIZE, 0)));
    std::vector<uint8_t> image(0x2000, 0);
    image[0] = 0x80, image[1] = 0x37, image[2] = 0x12, image[3] = 0x40, image[0x3E] = 'E';
    ASSERT_TRUE(write_file(dir.file("rom.z64"), image));
    std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", dir.file("pif.bin").c_str());
    run_state = 1;
    machine_load_rom_and_start(dir.file("rom.z64").c_str());
    ASSERT_EQ(run_state, 2);

    // What a cartridge leaves behind.
    std::memset(rdram, 0xA5, RDRAM_SIZE);
    // Every memory gets 0xA5 and each state field gets a non-reset value, so any field the next
    // start leaves alone fails its check below.
    std::memset(dmem, 0xA5, sizeof dmem);
    std::memset(imem, 0xA5, sizeof imem);
    std::memset(rdp_tmem, 0xA5, sizeof rdp_tmem);
    std::memset(sram, 0xA5, sizeof sram);
    // The extra bits are set to 0, unlike the 3 that a start must write.
    std::memset(rdp_rdram_extra_bits, 0, RDP_EXTRA_BITS_SIZE);
    rsp.vr[3].spill[0] = 0xA5;
    rsp_divide_in = rsp_divide_out = 0xA5;
    rdp_fill_color = 0xA5A5A5A5;
    rdp_scissor = rdp_scissor_record{1, 2, 3, 4, 1, 1};
    rdp_color_image.address = 0xA5A5;
    rdp_color_image_set = 1;
    rdp_noise_seed = 0xA5;
    rdp_cmd_write_index = 2;
    rcp_registers.RDRAM_CONFIG = 0xA5;
    machine_close_rom();
    run_state = 1;

    machine_load_rom_and_start(dir.file("rom.z64").c_str());
    ASSERT_EQ(run_state, 2);
    // A pc still at 0xBFC00000 shows that no instruction has run since the start.
    ASSERT_EQ(cpu->pc, 0xBFC00000u) << "the boot code has not run";
    for (uint32_t i = 0; i < RDRAM_SIZE / 4; ++i)
        ASSERT_EQ(rdram[i], i == 0x318 / 4 ? 0x800000u : 0u) << "RDRAM word " << i;
    for (uint32_t w : dmem) ASSERT_EQ(w, 0u);
    for (uint32_t w : imem) ASSERT_EQ(w, 0u);
    for (uint16_t h : rdp_tmem) ASSERT_EQ(h, 0u);
    for (uint32_t w : sram) ASSERT_EQ(w, 0u);
    for (uint32_t i = 0; i < RDP_EXTRA_BITS_SIZE; ++i)
        ASSERT_EQ(rdp_rdram_extra_bits[i], 3) << "the reset's hidden bits";
    EXPECT_EQ(rsp.vr[3].spill[0], 0);
    EXPECT_EQ(rsp_divide_in | rsp_divide_out, 0);
    EXPECT_EQ(rdp_fill_color, 0u);
    // The scissor is compared as raw bytes against RDP_SCISSOR_AT_POWER_ON.
    EXPECT_EQ(std::memcmp(&rdp_scissor, &RDP_SCISSOR_AT_POWER_ON, sizeof rdp_scissor), 0);
    EXPECT_EQ(rdp_color_image.address, 0u);
    EXPECT_EQ(rdp_color_image_set, 0u);
    // The noise seed restarts at 1, not 0.
    EXPECT_EQ(rdp_noise_seed, 1u);
    EXPECT_EQ(rdp_cmd_write_index, 0u);
    EXPECT_EQ(rcp_registers.RDRAM_CONFIG, 0u);
    machine_close_rom();
    run_state = 1;
    pif_rom_path[0] = '\0';
    hooks_reset_defaults();
}

}  // namespace
