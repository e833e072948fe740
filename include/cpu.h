// VR4300 main processor: its register record, page map and TLB, and the interpreter entry.
#pragma once

#include <cstddef>
#include <cstdint>

struct tlb_entry {
    uint64_t PageMask;
    uint64_t EntryHi;  // page-mask bits 13-24 cleared
    uint64_t EntryLo0;
    uint64_t EntryLo1;
};
static_assert(sizeof(tlb_entry) == 32, "tlb_entry is four doublewords");

// Flat map of the 32-bit virtual space in 4 KB pages. Slots 2i/2i+1 are TLB entry i's even and
// odd page; slot 64 is kseg0, slot 65 kseg1. Every page holds the entry of the highest live slot
// whose run covers it (0 if none), whatever order the runs were mapped and released in.
struct pagemap {
    int32_t first_slot;
    int32_t slot_count;
    int32_t page_shift;
    int32_t address_bits;
    uint64_t* slot_run_start;  // first page of the slot's run plus 1; 0 = never mapped
    uint32_t* slot_run_pages;
    uint32_t* slot_run_value;  // the entry of the run's first page
    uint32_t* page_entry;      // physical page | flags, indexed by virtual page
};

constexpr uint32_t PAGE_VALID = 0x01;
constexpr uint32_t PAGE_WRITABLE = 0x02;
constexpr uint32_t PAGE_MAPPED = 0x80;
constexpr int PAGEMAP_SLOTS = 66;
constexpr uint32_t PAGEMAP_PAGES = 1u << 20;
constexpr int PAGEMAP_SLOT_KSEG0 = 64;
constexpr int PAGEMAP_SLOT_KSEG1 = 65;

// Coprocessor 0 register numbers.
enum cop0_register {
    COP0_INDEX = 0,
    COP0_RANDOM = 1,
    COP0_ENTRYLO0 = 2,
    COP0_ENTRYLO1 = 3,
    COP0_CONTEXT = 4,
    COP0_PAGEMASK = 5,
    COP0_WIRED = 6,
    COP0_BADVADDR = 8,
    COP0_COUNT = 9,
    COP0_ENTRYHI = 10,
    COP0_COMPARE = 11,
    COP0_STATUS = 12,
    COP0_CAUSE = 13,
    COP0_EPC = 14,
    COP0_PRID = 15,
    COP0_CONFIG = 16,
    COP0_LLADDR = 17,
    COP0_WATCHLO = 18,
    COP0_WATCHHI = 19,
    COP0_XCONTEXT = 20,
    COP0_PERR = 26,
    COP0_CACHEERR = 27,
    COP0_TAGLO = 28,
    COP0_TAGHI = 29,
    COP0_ERROREPC = 30,
};

// The CPU record. Its 3968 bytes are the CPU part of the save-state file, so the layout is fixed.
struct cpu_state {
    int32_t cycles_left;
    int32_t cycle_debt;
    uint64_t cycle_counter;  // Count is cycle_counter >> 1
    uint32_t compare_latch;
    int32_t timer_armed;
    uint32_t pc;
    uint32_t reserved_1c;
    int64_t gpr[32];
    uint64_t lo;
    uint64_t hi;
    uint64_t reserved_130;
    uint64_t cop0[32];
    uint64_t fpr[32];
    uint64_t cop2_data[32];
    uint64_t cop0_control[32];
    uint64_t cop1_control[32];
    uint64_t cop2_control[32];
    int32_t ll_bit;
    float cop2_vectors[32][4];
    int32_t cop_unusable_ce;
    uint32_t branch_target;  // 0xFFFFFFFF = none pending
    uint32_t insn_addr;
    int32_t in_delay_slot;
    uint32_t reserved_94c;
    struct pagemap* pagemap;
    tlb_entry tlb[48];  // 0-31 used
    uint32_t random_latch;
    uint8_t cop_condition[4][8];  // coprocessor 1's cc0-cc7 are cop_condition[1]
    uint32_t reserved_f7c;
};

static_assert(sizeof(void*) == 8, "the CPU record layout assumes 64-bit pointers");
static_assert(offsetof(cpu_state, cycle_counter) == 0x008);
static_assert(offsetof(cpu_state, pc) == 0x018);
static_assert(offsetof(cpu_state, gpr) == 0x020);
static_assert(offsetof(cpu_state, lo) == 0x120);
static_assert(offsetof(cpu_state, hi) == 0x128);
static_assert(offsetof(cpu_state, cop0) == 0x138);
static_assert(offsetof(cpu_state, fpr) == 0x238);
static_assert(offsetof(cpu_state, cop2_data) == 0x338);
static_assert(offsetof(cpu_state, cop0_control) == 0x438);
static_assert(offsetof(cpu_state, cop1_control) == 0x538);
static_assert(offsetof(cpu_state, cop2_control) == 0x638);
static_assert(offsetof(cpu_state, ll_bit) == 0x738);
static_assert(offsetof(cpu_state, cop2_vectors) == 0x73C);
static_assert(offsetof(cpu_state, cop_unusable_ce) == 0x93C);
static_assert(offsetof(cpu_state, branch_target) == 0x940);
static_assert(offsetof(cpu_state, insn_addr) == 0x944);
static_assert(offsetof(cpu_state, in_delay_slot) == 0x948);
static_assert(offsetof(cpu_state, pagemap) == 0x950);
static_assert(offsetof(cpu_state, tlb) == 0x958);
static_assert(offsetof(cpu_state, random_latch) == 0xF58);
static_assert(offsetof(cpu_state, cop_condition) == 0xF5C);
static_assert(sizeof(cpu_state) == 0xF80, "the CPU record is 3968 bytes");

constexpr size_t CPU_STATE_IMAGE_SIZE = sizeof(cpu_state);
constexpr int FCR31_INDEX = 31;

// The one CPU record; null while no machine exists.
extern cpu_state* cpu;

// Record and page map (page map and TLB).
void cpu_create();
void cpu_reset();
pagemap* pagemap_create(int32_t first_slot);
void pagemap_destroy(pagemap* map);
void pagemap_map_run(pagemap* map, int slot, uint32_t pages, uint32_t vaddr, uint32_t value);
void pagemap_map_kseg0(pagemap* map);
void pagemap_map_kseg1(pagemap* map);
void tlb_read();
void tlb_write_indexed();
void tlb_write_random();
void tlb_probe();
void tlb_write_entry(uint32_t n);
void tlb_remap_entry(int i);
void tlb_remap_nonglobal();
uint32_t tlb_random_source();
uint64_t tlb_entry_is_global(const tlb_entry& entry);

// Interpreter: runs the CPU for a slice of the given number of cycles.
int cpu_run(int32_t cycles);

// Exceptions and interrupts.
void cop0_exception(uint32_t code, int rewind);
void cop0_tlb_exception(uint32_t code, uint32_t vaddr);
void cop0_cop_unusable_exception();
void cop0_reserved_instruction_exception();
void cop0_interrupt_exception();
void cop0_check_interrupts();
void cop0_raise_timer_interrupt();  // Cause |= IP7
void cop0_set_interrupt_line(int line, int on);

// Floating-point unit: executes one op-17 instruction (usability check included).
void cpu_cop1(uint32_t insn);

// Floating-point register views, chosen by Status.FR (bit 26). With FR = 0 a single register
// n is a half of the even register n & ~1; with FR = 1 every register is whole.
constexpr uint64_t STATUS_FR = 1ull << 26;
inline uint32_t* cpu_fpr_single(cpu_state* c, uint32_t n) {
    if (c->cop0[COP0_STATUS] & STATUS_FR) return reinterpret_cast<uint32_t*>(&c->fpr[n]);
    return reinterpret_cast<uint32_t*>(&c->fpr[n & ~1u]) + (n & 1);
}
inline uint64_t* cpu_fpr_double(cpu_state* c, uint32_t n) {
    if (c->cop0[COP0_STATUS] & STATUS_FR) return &c->fpr[n];
    return &c->fpr[n & ~1u];
}
