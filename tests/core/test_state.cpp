// Save-state images: the byte layout, round trips, refused images and what a load brings in line.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "machine_fixture.h"
#include "rsp.h"
#include "state_fixture.h"

namespace {

// Puts the whole machine into a random state that a load accepts.
void scramble_machine(uint32_t seed) {
    // The general scramble is followed by a sample rate that a load accepts, since NaN, infinite,
    // negative and 1e12 rates are refused (see RefusedImagesChangeNothing); seed 1, for example,
    // gives 22051 Hz. RDRAM, the image's last and largest group, is scrambled here as well.
    scramble_machine_but_rdram(seed);
    rcp_registers.ai_frequency = 22050.0 + seed;
    scramble(rdram, RDRAM_SIZE);
}

// Holds the buffer that state_serialize hands back and frees it with std::free on every way out of
// serialize_machine, including the early return; freeing nullptr does nothing.
struct image_buffer {
    uint8_t* data = nullptr;
    ~image_buffer() { std::free(data); }
};

// Returns an empty vector when no image was produced, so a caller's size assertion fails instead
// of reading through a null pointer.
std::vector<uint8_t> serialize_machine() {
    image_buffer image;
    // data starts as nullptr because state_serialize refuses a non-null target (see
    // SerializeNeedsAnEmptyBufferPointer).
    EXPECT_EQ(state_serialize(&image.data), STATE_IMAGE_SIZE);
    if (!image.data) return {};
    return std::vector<uint8_t>(image.data, image.data + STATE_IMAGE_SIZE);
}

class StateTest : public MachineTest {};

// Every group of the image, checked at the offsets of the file format against the live fields.
TEST_F(StateTest, ImageLayout) {
    // A scrambled machine makes a chance match at a wrong offset unlikely, as it would not be with
    // a freshly reset, mostly zero machine.
    scramble_machine(7);
    std::vector<uint8_t> image = serialize_machine();
    ASSERT_EQ(image.size(), STATE_IMAGE_SIZE);
    const rcp_register_block& r = rcp_registers;
    // Each case pairs an image offset with the live field's address and byte count, and memcmp
    // checks the image holds the field's in-memory bytes. For example, the RSP block at 0xF80 has
    // 128 bytes of scalar registers, then 32 vector registers of 32 bytes each (16 lane bytes,
    // then 16 spill bytes), so vr[31] sits at 0xF80 + 0x80 + 0x3E0 and acc_high follows at 0xF80 +
    // 0x480.
    struct Case {
        const char* name;
        size_t at;
        const void* field;
        size_t size;
    } cases[] = {
        {"cpu pc", 0x18, &cpu->pc, 4},
        {"cpu tlb", 0x958, &cpu->tlb[0], 32 * 32},
        {"cpu condition bits", 0xF5C, &cpu->cop_condition, 32},
        {"rsp sr", 0xF80, &rsp.sr, 128},
        {"rsp vr 31 lanes", 0xF80 + 0x80 + 31 * 32, &rsp.vr[31].lane, 16},
        {"rsp vr 31 spill", 0xF80 + 0x80 + 31 * 32 + 16, &rsp.vr[31].spill, 16},
        {"rsp acc_high", 0xF80 + 0x480, &rsp.acc_high, 16},
        {"rsp acc_low", 0xF80 + 0x4A0, &rsp.acc_low, 16},
        {"rsp vco_carry", 0xF80 + 0x4C0, &rsp.vco_carry, 16},
        {"rsp vcc_compare", 0xF80 + 0x4E0, &rsp.vcc_compare, 16},
        {"rsp vce", 0xF80 + 0x4F0, &rsp.vce, 16},
        {"SP_MEM_ADDR", 0x1480, &r.SP_MEM_ADDR, 4},
        {"sp_dma_fields", 0x1488, &r.sp_dma_fields, 12},
        {"SP_PC", 0x149C, &r.SP_PC, 4},
        {"SP_DMA_BUSY", 0x14AC, &r.SP_DMA_BUSY, 4},
        {"DPC_START", 0x14B0, &r.DPC_START, 4},
        {"dp_countdown", 0x14C4, &r.dp_countdown, 4},
        {"ai_ended_on_8k", 0x14C8, &r.ai_ended_on_8k, 4},
        {"AI_STATUS", 0x14E0, &r.AI_STATUS, 4},
        {"ai_frequency", 0x14E8, &r.ai_frequency, 8},
        {"ai_countdown", 0x14F0, &r.ai_countdown, 4},
        {"ai_fifo[1].length", 0x1500, &r.ai_fifo[1].length, 4},
        {"ai_fifo_count", 0x150C, &r.ai_fifo_count, 4},
        {"MI_VERSION", 0x1510, &r.MI_VERSION, 4},
        {"MI_MODE", 0x151C, &r.MI_MODE, 4},
        {"PI_DRAM_ADDR", 0x1520, &r.PI_DRAM_ADDR, 4},
        {"PI_BSD_DOM2_RLS", 0x1550, &r.PI_BSD_DOM2_RLS, 4},
        {"pi_countdown", 0x1558, &r.pi_countdown, 4},
        {"flash_status", 0x1560, &r.flash_status, 8},
        {"flash_mode", 0x1568, &r.flash_mode, 4},
        {"flash_offset", 0x1570, &r.flash_offset, 8},
        {"flash_write_source", 0x1578, &r.flash_write_source, 8},
        {"pif_command_snapshot", 0x1580, &r.pif_command_snapshot, 64},
        {"SI_DRAM_ADDR", 0x15C0, &r.SI_DRAM_ADDR, 4},
        {"pif_status_word", 0x15D8, &r.pif_status_word, 4},
        {"si_countdown", 0x15DC, &r.si_countdown, 4},
        {"VI_WIDTH", 0x15E0, &r.VI_WIDTH, 4},
        {"vi_blank", 0x15EC, &r.vi_blank, 4},
        {"VI_V_BURST", 0x1614, &r.VI_V_BURST, 4},
        {"vi_field", 0x1618, &r.vi_field, 1},
        {"VI_V_CURRENT", 0x161C, &r.VI_V_CURRENT, 4},
        {"eeprom", 0x1620, eeprom, EEPROM_SIZE},
        {"pak 0", 0x1E20, controller_pak[0], CONTROLLER_PAK_SIZE},
        {"pak 1", 0x9E20, controller_pak[1], CONTROLLER_PAK_SIZE},
        {"pak 2", 0x11E20, controller_pak[2], CONTROLLER_PAK_SIZE},
        {"pak 3", 0x19E20, controller_pak[3], CONTROLLER_PAK_SIZE},
        {"flashram", 0x21E20, flashram, FLASHRAM_SIZE},
        {"pif_ram", 0x41E20, pif_ram, PIF_RAM_SIZE},
        {"dmem", 0x41E60, dmem, 4096},
        {"imem", 0x42E60, imem, 4096},
        {"sram", 0x43E60, sram, SRAM_SIZE},
        {"RDRAM_CONFIG", 0x63E60, &r.RDRAM_CONFIG, 4},
        {"RDRAM_DEVICE_MANUF", 0x63E84, &r.RDRAM_DEVICE_MANUF, 4},
        {"RI_MODE", 0x63E88, &r.RI_MODE, 4},
        {"RI_WERROR", 0x63EA4, &r.RI_WERROR, 4},
        {"cycles_total", 0x63EA8, &r.cycles_total, 8},
        {"rdram", 0x63EB0, rdram, RDRAM_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops before memcmp would read past the image's end if an offset or size were wrong.
        ASSERT_LE(c.at + c.size, image.size());
        EXPECT_EQ(std::memcmp(image.data() + c.at, c.field, c.size), 0);
    }
    // The page-map pointer is written as 0; reserved bytes are 0.
    struct Zero {
        // 0x950 is the 8 bytes just before the TLB at 0x958; 0x14E4 lies between AI_STATUS and the
        // 8-byte ai_frequency at 0x14E8; 0x1619 covers the 3 bytes between the one-byte vi_field
        // and VI_V_CURRENT at 0x161C.
        size_t at, size;
    } zeros[] = {{0x950, 8}, {0x14E4, 4}, {0x155C, 4}, {0x156C, 4}, {0x1619, 3}};
    for (const Zero& z : zeros) {
        SCOPED_TRACE(z.at);
        for (size_t i = 0; i < z.size; ++i) EXPECT_EQ(image[z.at + i], 0);
    }
}

TEST_F(StateTest, SerializeNeedsAnEmptyBufferPointer) {
    // A non-null *buffer is refused with 0 and left pointing where it did; a null argument is
    // refused too.
    uint8_t marker = 0;
    uint8_t* buffer = &marker;
    EXPECT_EQ(state_serialize(&buffer), 0u);
    EXPECT_EQ(buffer, &marker);
    EXPECT_EQ(state_serialize(nullptr), 0u);
}

// Save, change everything, load: the saved machine is back, and saving it again gives the same
// bytes. The live page map survives the load.
TEST_F(StateTest, LoadRestoresTheSavedMachine) {
    scramble_machine(1);
    std::vector<uint8_t> saved = serialize_machine();
    // RDRAM and the registers are copied now because scramble_machine(2) overwrites them before
    // the load.
    std::vector<uint8_t> saved_rdram(reinterpret_cast<uint8_t*>(rdram),
                                     reinterpret_cast<uint8_t*>(rdram) + RDRAM_SIZE);
    rcp_register_block saved_registers = rcp_registers;
    // The image holds 0 where the page-map pointer goes, so the load must keep the current map
    // rather than take one from the image.
    pagemap* live_map = cpu->pagemap;

    scramble_machine(2);
    // A successful load returns the number of bytes it used, which is the whole image.
    ASSERT_EQ(state_deserialize(saved.data(), saved.size()), STATE_IMAGE_SIZE);
    EXPECT_EQ(cpu->pagemap, live_map);
    EXPECT_EQ(std::memcmp(rdram, saved_rdram.data(), RDRAM_SIZE), 0);
    EXPECT_EQ(rcp_registers.cycles_total, saved_registers.cycles_total);
    EXPECT_EQ(rcp_registers.MI_INTR, saved_registers.MI_INTR);
    EXPECT_EQ(rcp_registers.pif_command_snapshot[63], saved_registers.pif_command_snapshot[63]);

    std::vector<uint8_t> again = serialize_machine();
    ASSERT_EQ(again.size(), saved.size());
    // vi_blank is re-derived from the loaded VI registers; everything else is byte for byte.
    std::memcpy(again.data() + 0x15EC, saved.data() + 0x15EC, 4);
    EXPECT_TRUE(again == saved);
}

// An image the machine cannot take is refused before anything changes.
TEST_F(StateTest, RefusedImagesChangeNothing) {
    // The image to spoil comes from seed 3; the machine that every refusal must leave untouched
    // comes from seed 4.
    scramble_machine(3);
    std::vector<uint8_t> good = serialize_machine();
    scramble_machine(4);
    std::vector<uint8_t> before = serialize_machine();

    // Values go in host byte order, which is how the image stores its fields (ImageLayout compares
    // raw memory).
    auto put_u32 = [](std::vector<uint8_t>& image, size_t at, uint32_t value) {
        std::memcpy(image.data() + at, &value, 4);
    };
    auto put_double = [](std::vector<uint8_t>& image, size_t at, double value) {
        std::memcpy(image.data() + at, &value, 8);
    };
    // spoil changes a fresh copy of the good image; size is the length passed to
    // state_deserialize, so the first two cases keep the bytes intact but claim too few of them.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        uint64_t size;
    } cases[] = {
        {"one byte short", [](std::vector<uint8_t>&) {}, STATE_IMAGE_SIZE - 1},
        {"100 bytes", [](std::vector<uint8_t>&) {}, 100},
        {"negative cycle debt",
         [&](std::vector<uint8_t>& i) { put_u32(i, offsetof(cpu_state, cycle_debt), 0x80000000); },
         STATE_IMAGE_SIZE},
        {"write index 2", [&](std::vector<uint8_t>& i) { put_u32(i, 0x1504, 2); },
         STATE_IMAGE_SIZE},
        {"read index 0x80000000", [&](std::vector<uint8_t>& i) { put_u32(i, 0x1508, 1u << 31); },
         STATE_IMAGE_SIZE},
        {"rate divider past 14 bits", [&](std::vector<uint8_t>& i) { put_u32(i, 0x14D8, 0x4000); },
         STATE_IMAGE_SIZE},
        {"queued length past 18 bits",
         [&](std::vector<uint8_t>& i) { put_u32(i, 0x1500, 0x40000); }, STATE_IMAGE_SIZE},
        {"rate NaN", [&](std::vector<uint8_t>& i) { put_double(i, 0x14E8, std::nan("")); },
         STATE_IMAGE_SIZE},
        {"rate infinite", [&](std::vector<uint8_t>& i) { put_double(i, 0x14E8, HUGE_VAL); },
         STATE_IMAGE_SIZE},
        {"rate negative", [&](std::vector<uint8_t>& i) { put_double(i, 0x14E8, -44100.0); },
         STATE_IMAGE_SIZE},
        {"rate 1e12", [&](std::vector<uint8_t>& i) { put_double(i, 0x14E8, 1e12); },
         STATE_IMAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an unspoiled copy so that one spoil does not carry into the next.
        std::vector<uint8_t> image = good;
        c.spoil(image);
        EXPECT_EQ(state_deserialize(image.data(), c.size), 0u);
        EXPECT_TRUE(serialize_machine() == before);
    }
    // A null pointer is refused even with a full length.
    EXPECT_EQ(state_deserialize(nullptr, STATE_IMAGE_SIZE), 0u);
    EXPECT_TRUE(serialize_machine() == before);
}

// A longer buffer is read only as far as the image goes.
TEST_F(StateTest, LongerBufferUsesTheImageOnly) {
    scramble_machine(5);
    std::vector<uint8_t> image = serialize_machine();
    // The 4096 extra bytes of 0xAB must be ignored: the load still reports STATE_IMAGE_SIZE, and
    // the trimmed image is what a new save must match.
    image.resize(STATE_IMAGE_SIZE + 4096, 0xAB);
    scramble_machine(6);
    EXPECT_EQ(state_deserialize(image.data(), image.size()), STATE_IMAGE_SIZE);
    image.resize(STATE_IMAGE_SIZE);
    std::vector<uint8_t> again = serialize_machine();
    std::memcpy(again.data() + 0x15EC, image.data() + 0x15EC, 4);
    EXPECT_TRUE(again == image);
}

// After a load the picture size follows the loaded VI geometry and the resampler the loaded
// sample rate.
TEST_F(StateTest, LoadBringsOutputSizeAndSoundRateInLine) {
    rcp_register_block& r = rcp_registers;
    // A shown picture: 0x2EC - 0x6C = 640 active pixels scaled by 0x200/0x400 gives a width of
    // 320, and (0x1FF - 0x25) / 2 = 237 lines at a scale of 0x400/0x400 gives 237. The rate is the
    // clock over divider 1520 + 1.
    r.VI_STATUS = 0x3;
    r.VI_H_VIDEO = 0x006C02EC;
    r.VI_X_SCALE = 0x200;
    r.VI_V_VIDEO = 0x002501FF;
    r.VI_Y_SCALE = 0x400;
    r.ai_frequency = 48681812.0 / 1521.0;
    std::vector<uint8_t> image = serialize_machine();

    // static so the captureless lambda below can reach it.
    static std::vector<std::pair<double, double>> retunes;
    retunes.clear();
    hooks.audio_set_rate_ratio = [](double in, double out) {
        retunes.emplace_back(in, out);
        return 1;
    };
    // The live state is set to values the load must replace: no VI geometry, no rate, a 640x480
    // size, a frame sample count of 0 and a 50 Hz refresh.
    r.VI_H_VIDEO = r.VI_V_VIDEO = 0;
    r.ai_frequency = 0;
    vi_frame_width = 640;
    vi_frame_height = 480;
    vi_frame_size_changed = 0;
    resampler_frame_samples = 0;
    host_rate = 44100;
    refresh_rate = 50;

    ASSERT_EQ(state_deserialize(image.data(), image.size()), STATE_IMAGE_SIZE);
    EXPECT_EQ(vi_frame_width, 320u);
    EXPECT_EQ(vi_frame_height, 237u);
    EXPECT_EQ(vi_frame_size_changed, 1u);
    EXPECT_EQ(r.vi_blank, 0u);
    ASSERT_EQ(retunes.size(), 1u);
    EXPECT_EQ(retunes[0].first, 48681812.0 / 1521.0);
    EXPECT_EQ(retunes[0].second, 44100.0);
    // 44100 Hz output at a 50 Hz refresh gives 44100 / 50 = 882 samples a frame.
    EXPECT_EQ(resampler_frame_samples, 882);

    // A failing re-tune keeps the old frame sample count; a blank picture keeps the old size;
    // a machine that never set a rate does not re-tune.
    hooks.audio_set_rate_ratio = [](double, double) { return 0; };
    resampler_frame_samples = 735;
    // 0x15E8 is VI_STATUS in the image; clearing it blanks the loaded picture.
    std::memset(image.data() + 0x15E8, 0, 4);  // VI_STATUS blank
    vi_frame_size_changed = 0;
    ASSERT_EQ(state_deserialize(image.data(), image.size()), STATE_IMAGE_SIZE);
    EXPECT_EQ(resampler_frame_samples, 735);
    EXPECT_EQ(r.vi_blank, 1u);
    EXPECT_EQ(vi_frame_size_changed, 0u);

    retunes.clear();
    hooks.audio_set_rate_ratio = [](double in, double out) {
        retunes.emplace_back(in, out);
        return 1;
    };
    // A zero rate at 0x14E8 counts as never set: the load accepts it, unlike a negative rate, and
    // calls no re-tune.
    std::memset(image.data() + 0x14E8, 0, 8);
    ASSERT_EQ(state_deserialize(image.data(), image.size()), STATE_IMAGE_SIZE);
    EXPECT_TRUE(retunes.empty());
}

TEST(StateNoMachineTest, NothingToSaveOrLoad) {
    // With no machine, neither direction does anything: the buffer stays null and even a full-size
    // image is refused.
    ASSERT_EQ(cpu, nullptr);
    uint8_t* buffer = nullptr;
    EXPECT_EQ(state_serialize(&buffer), 0u);
    EXPECT_EQ(buffer, nullptr);
    std::vector<uint8_t> image(STATE_IMAGE_SIZE);
    EXPECT_EQ(state_deserialize(image.data(), image.size()), 0u);
}

}  // namespace
