// Save states: the whole machine as one fixed image (CPU record, RSP registers, the interface
// registers, save memories, PIF RAM, DMEM, IMEM and RDRAM), stored in slot files as the one entry
// of a zip archive.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu.h"
#include "hooks.h"
#include "rsp.h"
#include "system.h"
#include "zip.h"

namespace {

// Where an image member lives in the machine.
enum member_home : uint8_t {
    HOME_CPU,        // cpu_state_save / cpu_state_load
    HOME_RSP,        // rsp_state_save / rsp_state_load
    HOME_REGISTERS,  // a field of rcp_registers
    HOME_EEPROM,
    HOME_PAKS,
    HOME_FLASHRAM,
    HOME_PIF_RAM,
    HOME_DMEM,
    HOME_IMEM,
    HOME_SRAM,
    HOME_RDRAM,
};

struct image_member {
    uint32_t at;    // offset in the image
    uint32_t size;  // bytes
    member_home home;
    uint32_t field;  // offset in rcp_registers for HOME_REGISTERS, else 0
};

#define REG(at, name) \
    { at, sizeof(rcp_register_block::name), HOME_REGISTERS, offsetof(rcp_register_block, name) }

// The image, member by member in file order. Bytes between members are reserved: written as 0,
// ignored on load.
constexpr image_member MEMBERS[] = {
    {0x000000, sizeof(cpu_state), HOME_CPU, 0},
    {0x000F80, RSP_STATE_IMAGE_SIZE, HOME_RSP, 0},
    REG(0x1480, SP_MEM_ADDR),
    REG(0x1484, SP_DRAM_ADDR),
    REG(0x1488, sp_dma_fields),  // length, count, skip
    REG(0x1494, SP_SEMAPHORE),
    REG(0x1498, SP_STATUS),
    REG(0x149C, SP_PC),
    REG(0x14A0, SP_RD_LEN),
    REG(0x14A4, SP_WR_LEN),
    REG(0x14A8, SP_DMA_FULL),
    REG(0x14AC, SP_DMA_BUSY),
    REG(0x14B0, DPC_START),
    REG(0x14B4, DPC_CURRENT),
    REG(0x14B8, DPC_END),
    REG(0x14BC, DPC_STATUS),
    REG(0x14C0, DPC_CLOCK),
    REG(0x14C4, dp_countdown),
    REG(0x14C8, ai_ended_on_8k),
    REG(0x14CC, AI_DRAM_ADDR),
    REG(0x14D0, AI_LEN),
    REG(0x14D4, AI_CONTROL),
    REG(0x14D8, AI_DACRATE),
    REG(0x14DC, AI_BITRATE),
    REG(0x14E0, AI_STATUS),  // 0x14E4 reserved
    REG(0x14E8, ai_frequency),
    REG(0x14F0, ai_countdown),
    REG(0x14F4, ai_fifo),  // two {dram_addr, length}
    REG(0x1504, ai_fifo_write_index),
    REG(0x1508, ai_fifo_read_index),
    REG(0x150C, ai_fifo_count),
    REG(0x1510, MI_VERSION),
    REG(0x1514, MI_INTR),
    REG(0x1518, MI_INTR_MASK),
    REG(0x151C, MI_MODE),
    REG(0x1520, PI_DRAM_ADDR),
    REG(0x1524, PI_CART_ADDR),
    REG(0x1528, PI_RD_LEN),
    REG(0x152C, PI_WR_LEN),
    REG(0x1530, PI_STATUS),
    REG(0x1534, PI_BSD_DOM1_LAT),
    REG(0x1538, PI_BSD_DOM1_PWD),
    REG(0x153C, PI_BSD_DOM1_PGS),
    REG(0x1540, PI_BSD_DOM1_RLS),
    REG(0x1544, PI_BSD_DOM2_LAT),
    REG(0x1548, PI_BSD_DOM2_PWD),
    REG(0x154C, PI_BSD_DOM2_PGS),
    REG(0x1550, PI_BSD_DOM2_RLS),
    REG(0x1554, pi_dma_direction),
    REG(0x1558, pi_countdown),  // 0x155C reserved
    REG(0x1560, flash_status),
    REG(0x1568, flash_mode),  // 0x156C reserved
    REG(0x1570, flash_offset),
    REG(0x1578, flash_write_source),
    REG(0x1580, pif_command_snapshot),
    REG(0x15C0, SI_DRAM_ADDR),
    REG(0x15C4, si_last_pif_addr),
    REG(0x15C8, SI_PIF_ADDR_RD64B),
    REG(0x15CC, SI_PIF_ADDR_WR64B),
    REG(0x15D0, SI_STATUS),
    REG(0x15D4, si_dma_direction),
    REG(0x15D8, pif_status_word),
    REG(0x15DC, si_countdown),
    REG(0x15E0, VI_WIDTH),
    REG(0x15E4, VI_ORIGIN),
    REG(0x15E8, VI_STATUS),
    REG(0x15EC, vi_blank),
    REG(0x15F0, VI_H_VIDEO),
    REG(0x15F4, VI_V_VIDEO),
    REG(0x15F8, VI_X_SCALE),
    REG(0x15FC, VI_Y_SCALE),
    REG(0x1600, VI_BURST),
    REG(0x1604, VI_V_SYNC),
    REG(0x1608, VI_H_SYNC),
    REG(0x160C, VI_LEAP),
    REG(0x1610, VI_V_INTR),
    REG(0x1614, VI_V_BURST),
    REG(0x1618, vi_field),  // 0x1619-0x161B reserved
    REG(0x161C, VI_V_CURRENT),
    {0x001620, EEPROM_SIZE, HOME_EEPROM, 0},
    {0x001E20, 4 * CONTROLLER_PAK_SIZE, HOME_PAKS, 0},  // ports 0-3
    {0x021E20, FLASHRAM_SIZE, HOME_FLASHRAM, 0},
    {0x041E20, PIF_RAM_SIZE, HOME_PIF_RAM, 0},
    {0x041E60, sizeof dmem, HOME_DMEM, 0},
    {0x042E60, sizeof imem, HOME_IMEM, 0},
    {0x043E60, SRAM_SIZE, HOME_SRAM, 0},
    REG(0x63E60, RDRAM_CONFIG),
    REG(0x63E64, RDRAM_DEVICE_ID),
    REG(0x63E68, RDRAM_DELAY),
    REG(0x63E6C, RDRAM_MODE),
    REG(0x63E70, RDRAM_REF_INTERVAL),
    REG(0x63E74, RDRAM_REF_ROW),
    REG(0x63E78, RDRAM_RAS_INTERVAL),
    REG(0x63E7C, RDRAM_MIN_INTERVAL),
    REG(0x63E80, RDRAM_ADDR_SELECT),
    REG(0x63E84, RDRAM_DEVICE_MANUF),
    REG(0x63E88, RI_MODE),
    REG(0x63E8C, RI_CONFIG),
    REG(0x63E90, RI_CURRENT_LOAD),
    REG(0x63E94, RI_SELECT),
    REG(0x63E98, RI_REFRESH),
    REG(0x63E9C, RI_LATENCY),
    REG(0x63EA0, RI_RERROR),
    REG(0x63EA4, RI_WERROR),
    REG(0x63EA8, cycles_total),
    {0x063EB0, RDRAM_SIZE, HOME_RDRAM, 0},
};

#undef REG

// The members are in file order, never overlap, end exactly at the image size, and leave only
// the 15 reserved bytes (0x14E4, 0x155C, 0x156C: 4 each; 0x1619: 3) uncovered.
constexpr bool members_fit_image() {
    uint64_t end = 0;
    uint64_t gaps = 0;
    for (const image_member& m : MEMBERS) {
        if (m.at < end) return false;
        gaps += m.at - end;
        end = uint64_t(m.at) + m.size;
    }
    return end == STATE_IMAGE_SIZE && gaps == 15;
}
static_assert(members_fit_image(), "the state image layout is fixed");
static_assert(sizeof(cpu_state) == 0xF80 && RSP_STATE_IMAGE_SIZE == 0x500);
static_assert(sizeof(double) == 8, "ai_frequency is an IEEE double");

constexpr uint32_t AI_DACRATE_AT = 0x14D8;
constexpr uint32_t AI_FREQUENCY_AT = 0x14E8;
constexpr uint32_t AI_FIFO_AT = 0x14F4;  // two {dram_addr, length}
constexpr uint32_t AI_FIFO_WRITE_INDEX_AT = 0x1504;
constexpr uint32_t AI_FIFO_READ_INDEX_AT = 0x1508;

// The widths the AI's register writes give its rate divider and buffer lengths (14 and 18 bits).
constexpr uint32_t AI_DACRATE_MAX = 0x3FFF;
constexpr uint32_t AI_LENGTH_MAX = 0x3FFFF;

// The fastest sample rate the AI can be set to: the 50 Hz VI clock with AI_DACRATE 0.
constexpr double AI_FREQUENCY_MAX = 49656530.0;

uint8_t* member_home_address(const image_member& m) {
    switch (m.home) {
        case HOME_REGISTERS:
            return reinterpret_cast<uint8_t*>(&rcp_registers) + m.field;
        case HOME_EEPROM:
            return eeprom;
        case HOME_PAKS:
            return &controller_pak[0][0];
        case HOME_FLASHRAM:
            return reinterpret_cast<uint8_t*>(flashram);
        case HOME_PIF_RAM:
            return pif_ram;
        case HOME_DMEM:
            return reinterpret_cast<uint8_t*>(dmem);
        case HOME_IMEM:
            return reinterpret_cast<uint8_t*>(imem);
        case HOME_SRAM:
            return reinterpret_cast<uint8_t*>(sram);
        case HOME_RDRAM:
            return reinterpret_cast<uint8_t*>(rdram);
        case HOME_CPU:
        case HOME_RSP:
            break;
    }
    return nullptr;
}

template <typename T>
T image_value(const uint8_t* image, uint32_t at) {
    T value;
    std::memcpy(&value, image + at, sizeof value);
    return value;
}

// Values that the machine uses as array indexes, converts to integers or counts down must be in
// the range the machine itself gives them: the AI queue has two entries, its rate becomes an
// integer number of Hz, and a buffer's play time (length x rate divider) a 32-bit countdown.
bool image_values_usable(const uint8_t* image) {
    // The running program never owes cycles; a negative debt would stretch every CPU slice by up
    // to two billion cycles.
    if (image_value<int32_t>(image, offsetof(cpu_state, cycle_debt)) < 0) return false;
    if (image_value<uint32_t>(image, AI_FIFO_WRITE_INDEX_AT) > 1) return false;
    if (image_value<uint32_t>(image, AI_FIFO_READ_INDEX_AT) > 1) return false;
    if (image_value<uint32_t>(image, AI_DACRATE_AT) > AI_DACRATE_MAX) return false;
    for (uint32_t entry = 0; entry < 2; ++entry)
        if (image_value<uint32_t>(image, AI_FIFO_AT + 8 * entry + 4) > AI_LENGTH_MAX) return false;
    double frequency = image_value<double>(image, AI_FREQUENCY_AT);
    return std::isfinite(frequency) && frequency >= 0.0 && frequency <= AI_FREQUENCY_MAX;
}

// Re-tunes the resampler to the loaded sample rate, as the AI does when the rate changes.
void refresh_audio_rate() {
    double frequency = rcp_registers.ai_frequency;
    if (frequency == 0.0 || host_rate == 0 || refresh_rate == 0) return;
    ai_set_frequency(frequency, host_rate);
}

// The slot's file name, "<settings>/States/<rom>.st<slot>". A name that does not fit the
// program's 1,024-character paths is refused rather than cut, since a cut name is another file.
bool slot_path(int32_t slot, std::string* path) {
    char number[16];
    std::snprintf(number, sizeof number, ".st%d", slot);
    *path = std::string(hooks.settings_dir()) + "/States/" + rom_base_name + number;
    return path->size() < 1024;
}

void report(const char* heading, const std::string& text) {
    hooks.show_error(heading, text.c_str());
}

// Writes the image as the one deflated entry "save.bin" of a new archive at path.
bool write_state_archive(const std::string& path, const uint8_t* image, uint64_t size) {
    zip_archive* zip = zip_archive_open(path.c_str(), 6, 'w');
    if (!zip) return false;
    bool written = zip_archive_entry_open(zip, "save.bin") == 0 &&
                   zip_archive_entry_write(zip, image, size) == 0 &&
                   zip_archive_entry_close(zip) == 0;
    return zip_archive_close(zip) == 0 && written;
}

// Reads the "save.bin" entry of the archive at path into a new buffer. Returns null and sets
// *why when the file is not a state file.
uint8_t* read_state_archive(const std::string& path, size_t* size, const char** why) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *why = "the file is missing or cannot be read";
        return nullptr;
    }
    std::fclose(file);
    zip_archive* zip = zip_archive_open(path.c_str(), 0, 'r');
    if (!zip) {
        *why = "it is not a zip archive, or it is damaged";
        return nullptr;
    }
    void* buffer = nullptr;
    if (zip_archive_entry_open(zip, "save.bin") != 0) {
        *why = "it holds no save.bin";
    } else {
        int64_t recorded = zip_archive_entry_size(zip);
        // A state's entry is at least the image; one larger than the save buffer is no state.
        if (recorded < static_cast<int64_t>(STATE_IMAGE_SIZE))
            *why = "its save.bin is too short for a state";
        else if (recorded > static_cast<int64_t>(STATE_BUFFER_SIZE))
            *why = "its save.bin is too large for a state";
        else if (zip_archive_entry_read(zip, &buffer, size) <= 0 || !buffer)
            *why = "its save.bin is damaged";
        else if (*size < STATE_IMAGE_SIZE)
            *why = "its save.bin is too short for a state";
        zip_archive_entry_close(zip);
    }
    zip_archive_close(zip);
    if (*why) {
        std::free(buffer);
        return nullptr;
    }
    return static_cast<uint8_t*>(buffer);
}

}  // namespace

void state_save_slot(int32_t slot) {
    if (slot < 0 || slot >= STATE_SLOT_COUNT || !cpu || !rdram) return;
    std::string path;
    if (!slot_path(slot, &path)) {
        report("Save state", "The state file name is too long: " + path);
        return;
    }
    uint8_t* image = nullptr;
    uint64_t size = state_serialize(&image);
    if (size == 0) {
        report("Save state", "There is not enough memory to save the state.");
        return;
    }
    // The slot's file is replaced only by a completely written archive.
    std::string temporary = path + ".tmp";
    bool saved = write_state_archive(temporary, image, size) &&
                 std::rename(temporary.c_str(), path.c_str()) == 0;
    std::free(image);
    if (!saved) {
        std::remove(temporary.c_str());
        report("Save state", "The state could not be written to " + path +
                                 "; the slot keeps its previous state.");
    }
}

void state_load_slot(int32_t slot) {
    if (slot < 0 || slot >= STATE_SLOT_COUNT || !cpu || !rdram) return;
    std::string path;
    if (!slot_path(slot, &path)) {
        report("Load state", "The state file name is too long: " + path);
        return;
    }
    size_t size = 0;
    const char* why = nullptr;
    uint8_t* image = read_state_archive(path, &size, &why);
    if (image && state_deserialize(image, size) == 0) why = "it holds values out of range";
    std::free(image);
    if (why) report("Load state", path + " cannot be loaded: " + why + ".");
}

size_t cpu_state_save(uint8_t* destination) {
    std::memcpy(destination, cpu, sizeof(cpu_state));
    std::memset(destination + offsetof(cpu_state, pagemap), 0, sizeof(cpu_state::pagemap));
    return sizeof(cpu_state);
}

size_t cpu_state_load(const uint8_t* source) {
    pagemap* live_map = cpu->pagemap;
    std::memcpy(cpu, source, sizeof(cpu_state));
    cpu->pagemap = live_map;
    for (int i = 0; i < 32; ++i) tlb_remap_entry(i);
    return sizeof(cpu_state);
}

uint64_t state_serialize(uint8_t** buffer) {
    if (!buffer || *buffer || !cpu || !rdram) return 0;
    // calloc leaves the reserved bytes zero.
    uint8_t* image = static_cast<uint8_t*>(std::calloc(1, STATE_BUFFER_SIZE));
    if (!image) return 0;
    for (const image_member& m : MEMBERS) {
        if (m.home == HOME_CPU)
            cpu_state_save(image + m.at);
        else if (m.home == HOME_RSP)
            rsp_state_save(image + m.at);
        else
            std::memcpy(image + m.at, member_home_address(m), m.size);
    }
    *buffer = image;
    return STATE_IMAGE_SIZE;
}

uint64_t state_deserialize(const uint8_t* image, uint64_t size) {
    if (!image || size < STATE_IMAGE_SIZE || !cpu || !rdram) return 0;
    if (!image_values_usable(image)) return 0;
    for (const image_member& m : MEMBERS) {
        if (m.home == HOME_CPU)
            cpu_state_load(image + m.at);
        else if (m.home == HOME_RSP)
            rsp_state_load(image + m.at);
        else
            std::memcpy(member_home_address(m), image + m.at, m.size);
    }
    vi_update_frame_size();
    refresh_audio_rate();
    mi_direct_store_limit = RDRAM_SIZE;  // an armed repeat is not part of the image
    return STATE_IMAGE_SIZE;
}
