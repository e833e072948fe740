// System core: the machine's life cycle, memory map, register block, time base, interfaces,
// joybus, cartridge and save memories.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t RDRAM_SIZE = 0x800000;
constexpr uint32_t PIF_ROM_SIZE = 0x800;
constexpr uint32_t PIF_RAM_SIZE = 64;
constexpr uint32_t EEPROM_SIZE = 0x800;
constexpr uint32_t SRAM_SIZE = 0x20000;
constexpr uint32_t FLASHRAM_SIZE = 0x20000;
constexpr uint32_t CONTROLLER_PAK_SIZE = 0x8000;

// Save types, shared by the joybus, the PI, the save files and the save-type database.
enum save_type_id {
    SAVE_EEPROM_4K = 0,
    SAVE_EEPROM_16K = 1,
    SAVE_FLASHRAM = 2,
    SAVE_SRAM = 3,
};

// MI interrupt bits (MI_INTR and MI_INTR_MASK).
constexpr uint32_t MI_INTR_SP = 0x01;
constexpr uint32_t MI_INTR_SI = 0x02;
constexpr uint32_t MI_INTR_AI = 0x04;
constexpr uint32_t MI_INTR_VI = 0x08;
constexpr uint32_t MI_INTR_PI = 0x10;
constexpr uint32_t MI_INTR_DP = 0x20;

struct ai_fifo_entry {
    uint32_t dram_addr;
    uint32_t length;
};

// Every interface register of the RCP with the emulator's own countdowns, queues and flags.
// The declaration order is fixed: save states copy these fields in groups.
struct rcp_register_block {
    uint32_t RDRAM_CONFIG, RDRAM_DEVICE_ID, RDRAM_DELAY, RDRAM_MODE, RDRAM_REF_INTERVAL,
        RDRAM_REF_ROW, RDRAM_RAS_INTERVAL, RDRAM_MIN_INTERVAL, RDRAM_ADDR_SELECT,
        RDRAM_DEVICE_MANUF;
    uint32_t RI_MODE, RI_CONFIG, RI_CURRENT_LOAD, RI_SELECT, RI_REFRESH, RI_LATENCY, RI_RERROR,
        RI_WERROR;
    uint64_t cycles_total;
    uint32_t ai_ended_on_8k;
    uint32_t AI_DRAM_ADDR, AI_LEN, AI_CONTROL, AI_DACRATE, AI_BITRATE, AI_STATUS;
    double ai_frequency;
    int32_t ai_countdown;
    ai_fifo_entry ai_fifo[2];
    uint32_t ai_fifo_write_index, ai_fifo_read_index, ai_fifo_count;
    uint32_t MI_VERSION, MI_INTR, MI_INTR_MASK, MI_MODE;
    uint32_t PI_DRAM_ADDR, PI_CART_ADDR;
    uint32_t PI_RD_LEN, PI_WR_LEN, PI_STATUS, PI_BSD_DOM1_LAT, PI_BSD_DOM1_PWD, PI_BSD_DOM1_PGS,
        PI_BSD_DOM1_RLS, PI_BSD_DOM2_LAT, PI_BSD_DOM2_PWD, PI_BSD_DOM2_PGS, PI_BSD_DOM2_RLS;
    uint32_t pi_dma_direction;  // 0 RDRAM to cartridge, 1 cartridge to RDRAM
    int32_t pi_countdown;
    uint64_t flash_status;
    uint32_t flash_mode;
    uint64_t flash_offset;
    uint64_t flash_write_source;
    uint32_t SP_MEM_ADDR, SP_DRAM_ADDR;
    uint32_t sp_dma_fields[3];  // length, count, skip
    uint32_t SP_SEMAPHORE, SP_STATUS, SP_PC, SP_RD_LEN, SP_WR_LEN, SP_DMA_FULL, SP_DMA_BUSY;
    uint32_t DPC_START, DPC_CURRENT, DPC_END, DPC_STATUS, DPC_CLOCK;
    int32_t dp_countdown;
    uint8_t pif_command_snapshot[64];
    uint32_t SI_DRAM_ADDR, si_last_pif_addr, SI_PIF_ADDR_RD64B, SI_PIF_ADDR_WR64B, SI_STATUS,
        si_dma_direction, pif_status_word;
    int32_t si_countdown;
    uint32_t VI_WIDTH, VI_ORIGIN, VI_STATUS, vi_blank, VI_H_VIDEO, VI_V_VIDEO, VI_X_SCALE,
        VI_Y_SCALE, VI_BURST, VI_V_SYNC, VI_H_SYNC, VI_LEAP, VI_V_INTR, VI_V_BURST;
    uint8_t vi_field;
    uint32_t VI_V_CURRENT;
};

extern rcp_register_block rcp_registers;

// Memories. Word arrays hold 32-bit words in host order (a byte is addressed with XOR 3);
// PIF RAM, the EEPROM and the paks are byte arrays in the console's order.
extern uint32_t* rdram;  // 8 MB, null while no machine exists
extern uint32_t pif_rom[PIF_ROM_SIZE / 4];
extern uint8_t pif_ram[PIF_RAM_SIZE];
extern uint8_t eeprom[EEPROM_SIZE];
extern uint32_t sram[SRAM_SIZE / 4];
extern uint32_t flashram[FLASHRAM_SIZE / 4];
extern uint8_t controller_pak[4][CONTROLLER_PAK_SIZE];

// The cartridge (filled by the loader).
extern uint32_t* rom_image;
extern uint32_t rom_size;
extern uint32_t refresh_rate;  // 60 or 50
extern uint32_t save_type;     // save_type_id
extern char rom_base_name[1024];

// Timing, set by machine_reset and ai_reset_clock.
extern uint32_t lines_per_frame;
extern uint32_t cpu_cycles_per_line;
extern uint32_t rsp_instructions_per_line;
extern double cycles_per_vi_clock;

// Video output size kept by the VI.
extern uint32_t vi_frame_width;
extern uint32_t vi_frame_height;
extern uint32_t vi_frame_size_changed;

// Host samples the frame driver takes from the resampler each frame (set by the AI).
extern int32_t resampler_frame_samples;

// Machine life cycle.
void machine_load_rom_and_start(const char* path);
void machine_power_on();
void machine_reset();
void machine_close_rom();
void ai_reset_clock();
void rdram_set_size_word(uint32_t value);
uint64_t machine_boot_chip_sum();
void machine_apply_boot_chip(uint64_t sum);

// The emulation half of one video frame: the scan-line loop and the resampler read.
// Returns 1 when the frame is to be shown (no size change, not blank, right field).
int machine_run_frame();

// Physical memory map.
uint32_t bus_read32(uint32_t paddr, uint32_t mask);
// Whether a read at paddr (outside RDRAM) depends on the time or moves it: AI_LEN follows the
// AI countdown and RI_SELECT advances the clock. No other read looks at the clock, the
// countdowns or the slice budget, so the CPU may make those reads with its time steps still owed.
inline bool bus_read_sees_time(uint32_t paddr) {
    const uint32_t block = paddr >> 20;
    return block == 0x045 || block == 0x047;
}
// Whether a word read at paddr (outside RDRAM) reads the same word again when nothing else has
// run in between, leaving nothing changed but what the first read set, and without looking at
// the time: the RSP memories and registers but for the semaphore and DPC_CLOCK, and the DP, MI,
// VI, PI and SI registers but for DPC_CLOCK. What changes them (the RSP, the VI's line, the DMA
// completions) runs between the CPU's slices or at an event.
inline bool bus_read_is_steady(uint32_t paddr) {
    switch (paddr >> 20) {
        case 0x040: {
            const uint32_t word = paddr & ~3u;
            return word != 0x0404001C && word != 0x04040030;
        }
        case 0x041: return (paddr & 0xFFFFC) != 0x10;
        case 0x043: case 0x044: case 0x046: case 0x048: return true;
        default: return false;
    }
}
void bus_write32(uint32_t paddr, uint32_t value, uint32_t mask);
uint32_t flash_status_high();
void rcp_reset();
void mi_reset();
void vi_reset();
void ai_reset();
void pi_reset();
void si_reset();

// Time base and MI.
void sched_advance(uint32_t n);
void sched_tick(int32_t n);
void mi_raise_interrupt(uint32_t bits);
void mi_clear_interrupt(uint32_t bits);
void mi_update_cause();
void mi_reg_write(uint32_t address, uint32_t value);
// The MI's repeated write: after a program writes MI_MODE with 0x100, the CPU's next store into
// RDRAM is repeated, the bytes it writes in order filling (MI_MODE bits 0-6) + 1 bytes from its
// first byte, and then the mode (MI_MODE bit 7) clears. The reset value of bit 7 arms nothing.
// The CPU's stores below `mi_direct_store_limit` go straight to RDRAM: it is RDRAM_SIZE, and 0
// while a repeat is armed, so that the next store into RDRAM comes to `mi_repeat_write`: the
// physical address of the store's first byte, and its `bytes` bytes (1 to 8) in the low bytes of
// `value`, the first in the most significant of them.
extern uint32_t mi_direct_store_limit;
void mi_repeat_write(uint32_t start, uint64_t value, uint32_t bytes);

// Interface register writers and DMA completions.
void vi_reg_write(uint32_t address, uint32_t value);
void ai_reg_write(uint32_t address, uint32_t value);
void pi_reg_write(uint32_t address, uint32_t value);
void si_reg_write(uint32_t address, uint32_t value);
void pif_ram_write32(uint32_t address, uint32_t value);
void flash_command(uint32_t address, uint32_t value);
void ai_dma_done();
void pi_dma_done();
void si_dma_done();

// Cartridge loading: returns the image size, or -1 when the PIF ROM or the image is unreadable.
int64_t cart_load(const char* path);

// Save files: each returns 1 when the save type's file was read or written.
int save_files_load();
int save_files_write();

// The core's one random source. The program seeds it from the clock; tests and the runner fix it.
void core_random_seed(uint32_t seed);
uint32_t core_random();

// Interface internals reached by the cartridge loader, the save states and the tests.
void vi_update_frame_size();
void ai_push_buffer(uint32_t dram_addr, uint32_t length);
void ai_start_dma();
int ai_set_frequency(double frequency_hz, int32_t output_rate);
void pif_process_commands();
uint8_t pak_data_crc(const uint8_t* bytes, int32_t count);
int32_t pif_bcd_encode(int32_t n);
// Writes a blank, valid Controller Pak file system into port's pak image (random identifier).
void pak_format(int port);

// Cartridge and PIF ROM loading helpers.
constexpr uint32_t CART_MIN_SIZE = 0x1000;     // header and boot code
constexpr uint32_t CART_MAX_SIZE = 0x4000000;  // the cartridge window is 64 MiB
int pif_load_rom(const char* path);
// The file's contents (the image inside it for .zip and .7z), a heap buffer freed with free().
uint8_t* cart_read_file(const char* path, uint32_t* size);
uint8_t* cart_extract_7z(const char* path, uint32_t* size);
const char* path_extension(const char* text);
const char* path_last_separator(const char* text);
uint32_t cart_region_rate(uint8_t country_code);
uint32_t cart_lookup_save_type(uint32_t crc);
// Why the last cart_load, pif_load_rom or cart_read_file failed.
const char* cart_error();

// Test-only debug console (off in the program): with a sink set, cartridge 0x13FF0000-0x13FF021F
// reads back what was written, and a word written to 0x13FF0014 sends that many bytes from
// 0x13FF0020 to the sink.
extern void (*isviewer_sink)(const char* text, size_t length);
bool isviewer_range(uint32_t paddr);
uint32_t isviewer_read32(uint32_t paddr);
void isviewer_write32(uint32_t paddr, uint32_t value, uint32_t mask);

// Reads one port's saved Controller Pak file into its pak image, for a pak put in while a ROM
// runs.
int save_files_load_pak(int port);

// Save states. The image is the machine's records in a fixed layout, in the host's byte order,
// with no header: the layout is the file format.
constexpr uint64_t STATE_IMAGE_SIZE = 0x863EB0;
constexpr uint64_t STATE_BUFFER_SIZE = 0x1000000;
constexpr int STATE_SLOT_COUNT = 10;

// Allocates a 16 MB buffer into *buffer, writes the image and returns its size; returns 0 and
// does nothing when *buffer is already set, the buffer cannot be allocated or no machine exists.
uint64_t state_serialize(uint8_t** buffer);
// Restores the machine from an image of `size` bytes and returns the bytes used. An image that is
// null, shorter than STATE_IMAGE_SIZE or holds values the machine cannot run with is refused
// (returns 0) before anything changes.
uint64_t state_deserialize(const uint8_t* image, uint64_t size);
// The ten slot files "States/<rom>.st<slot>", each a zip archive with the one entry "save.bin".
void state_save_slot(int32_t slot);
void state_load_slot(int32_t slot);
// The CPU record without its page-map pointer (3968 bytes); a load re-maps the TLB.
size_t cpu_state_save(uint8_t* destination);
size_t cpu_state_load(const uint8_t* source);
