// The main processor's interpreter: the slice loop, fetch, decode, the integer instructions,
// branches, the hot loads and stores, and the time step after every instruction.
#include <climits>
#include <cstring>

#include "cpu.h"
#include "cpu_private.h"
#include "fpu_fast.h"
#include "rdp.h"
#include "system.h"

namespace {

// One cycle of emulated time: the same steps as sched_advance(1), written out for the loop.
inline void time_step(cpu_state* c) {
    if (c->timer_armed && static_cast<uint32_t>(c->cycle_counter >> 1) == c->compare_latch) {
        c->timer_armed = 0;
        cop0_raise_timer_interrupt();
    }
    c->cycle_counter += 1;
    rcp_register_block& r = rcp_registers;
    r.cycles_total += 1;
    if (r.dp_countdown > 0 && --r.dp_countdown <= 0) rdp_sync_full_done();
    if (r.ai_countdown > 0 && --r.ai_countdown <= 0) ai_dma_done();
    if (r.pi_countdown > 0 && --r.pi_countdown <= 0) pi_dma_done();
    if (r.si_countdown > 0 && --r.si_countdown <= 0) si_dma_done();
    c->cycles_left -= 1;
}

constexpr uint64_t NO_PAGE = 1ull << 32;  // above every address, so no fetch falls in it

// The lowest budget a slice starts with. Once the budget is spent, at most the instruction that
// spent it and one delay slot run; even two reads of RI_SELECT (46,875,000 cycles each) then
// stay far from the bottom of the 32-bit counter.
constexpr int64_t BUDGET_FLOOR = INT32_MIN / 2;

// Whether the slice, its budget spent, ends now. Not between a branch and its delay slot; but
// once that slot has run, whatever it did: a branch in a delay slot (undefined on the console)
// leaves another branch pending, and a chain of them would never let the slice end. Its target
// then stays pending in the record, and the next slice starts with its delay slot (or takes an
// interrupt in it). Out of line and with its flag outside the loop's state, so that the loop
// keeps nothing more in registers.
bool slot_past_budget = false;  // the slot of the branch pending when the budget ran out runs

[[gnu::noinline]] bool slice_may_end(uint32_t branch_target) {
    if (branch_target == BRANCH_NONE || slot_past_budget) return true;
    slot_past_budget = true;
    return false;
}

// What the loop keeps between instructions of one slice.
//
// Time steps taken in advance: the loop works out how many steps from now fire nothing (the
// quiet stretch: none fires the timer, ends a countdown or ends the slice), applies them to
// the clock, the countdowns and the budget in one go, and then only counts its instructions
// down the `credit` they left. Before code outside this file runs, the unused credit is given
// back, so nothing else ever sees the time ahead. The step that finds no credit is taken in
// full, with the checks of `time_step`.
//
// The page of the last fetch from RDRAM: its first virtual address and its words. Forgotten
// whenever a call may have changed the page map, and never kept for a PC that is not a
// multiple of 4, so that a fetch from it reads whole words. The common fetch only tests the PC
// against `page_end`: every PC that is not the last one plus 4 (a branch target, a PC a call
// set) is checked against the start of the page as it is set, and `page_end` is 0 when the page
// is not to be used (none kept, or a PC below it), so that such a fetch goes round the general
// one. The last page of the address space is kept like the others, but its end wraps to 0, so
// the common fetch never uses it: each of its fetches goes round the general one, which reads
// the word from the kept page.
//
// The record's pc, branch_target, insn_addr and in_delay_slot, kept here while the loop runs
// and handed over to the record around every call that may raise an exception or branch.
struct loop_state {
    uint32_t pc;
    uint32_t branch_target;
    uint32_t insn_addr;
    int32_t in_delay_slot;
    int32_t credit;  // 0: the quiet stretch is to be worked out again
    uint64_t fetch_page;
    uint32_t page_end;     // the page's end, or 0
    uintptr_t fetch_base;  // the host address of the page's words less its virtual address
    const uint32_t* page_entry;  // the page map's entries
};

// A PC that is not a multiple of 4, now or after the pending branch, is fetched word by word
// from the page map: its page is not kept. Only a jump to a register's address and a call's
// change of the PC or the pending branch make such a PC; every other target keeps the PC's
// alignment.
inline bool fetch_may_keep_page(uint32_t pc, uint32_t branch_target) {
    return !(pc & 3) && (branch_target == BRANCH_NONE || !(branch_target & 3));
}

[[gnu::always_inline]] inline void forget_page(loop_state& loop) {
    loop.fetch_page = NO_PAGE;
    loop.page_end = 0;
}

// The PC has been set to something other than the last PC plus 4.
[[gnu::always_inline]] inline void check_page_start(loop_state& loop) {
    if (loop.pc < loop.fetch_page) loop.page_end = 0;
}

[[gnu::always_inline]] inline void jump_register(loop_state& loop, uint32_t target) {
    loop.branch_target = target;
    if (target & 3) forget_page(loop);
}

[[gnu::always_inline]] inline void hand_over_pending(cpu_state* c, const loop_state& loop) {
    c->pc = loop.pc;
    c->branch_target = loop.branch_target;
    c->insn_addr = loop.insn_addr;
    c->in_delay_slot = loop.in_delay_slot;
}

// Inside a handler no branch is pending: every handler starts with none (a delay slot's has been
// taken over into the PC), and one that sets a branch makes no call after it. So the handlers
// do not carry the pending branch from one to the next.
[[gnu::always_inline]] inline void hand_over(cpu_state* c, const loop_state& loop) {
    c->pc = loop.pc;
    c->branch_target = BRANCH_NONE;
    c->insn_addr = loop.insn_addr;
    c->in_delay_slot = loop.in_delay_slot;
}

[[gnu::always_inline]] inline void take_back(const cpu_state* c, loop_state& loop) {
    loop.pc = c->pc;
    loop.branch_target = c->branch_target;
    loop.in_delay_slot = c->in_delay_slot;
    if (!fetch_may_keep_page(loop.pc, loop.branch_target)) forget_page(loop);
    else check_page_start(loop);
}

// How many time steps from now fire nothing (0: the next step is taken in full): the timer
// test does not match, every running countdown stays above 0 and the slice budget stays
// above 0.
int32_t look_ahead(const cpu_state* c) {
    if (c->cycles_left <= 1) return 0;
    uint64_t quiet = static_cast<uint64_t>(c->cycles_left) - 1;
    const rcp_register_block& r = rcp_registers;
    const int32_t countdowns[4] = {r.dp_countdown, r.ai_countdown, r.pi_countdown, r.si_countdown};
    for (int32_t countdown : countdowns) {
        if (countdown <= 0) continue;
        if (static_cast<uint64_t>(countdown) - 1 < quiet) quiet = countdown - 1;
    }
    if (c->timer_armed) {
        // The step that tests Count + d first is 2d steps away, one less on an odd counter.
        const uint32_t d = c->compare_latch - static_cast<uint32_t>(c->cycle_counter >> 1);
        const uint64_t first = d == 0 ? 0 : 2 * uint64_t(d) - (c->cycle_counter & 1);
        if (first < quiet) quiet = first;
    }
    return static_cast<int32_t>(quiet);
}

// The running countdowns' part of n steps taken in advance (or given back, n < 0); none of
// them reaches 0 (by the quiet stretch).
void count_down(int32_t n) {
    rcp_register_block& r = rcp_registers;
    if (r.dp_countdown > 0) r.dp_countdown -= n;
    if (r.ai_countdown > 0) r.ai_countdown -= n;
    if (r.pi_countdown > 0) r.pi_countdown -= n;
    if (r.si_countdown > 0) r.si_countdown -= n;
}

// Applies n steps in advance, none of which fires anything (by the quiet stretch), or gives
// back -n of them.
void apply_steps(cpu_state* c, int32_t n) {
    const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(n));
    c->cycle_counter += wide;
    rcp_registers.cycles_total += wide;
    count_down(n);
    c->cycles_left -= n;
}

// Gives back the unused credit before a call that may read or change the clock, the
// countdowns or the budget; the quiet stretch is worked out again afterwards.
[[gnu::always_inline]] inline void settle(cpu_state* c, loop_state& loop) {
    if (loop.credit) apply_steps(c, -loop.credit);
    loop.credit = 0;
}

// Settles and forgets the fetch page, before a call that may change the page map.
[[gnu::always_inline]] inline void settle_and_remap(cpu_state* c, loop_state& loop) {
    settle(c, loop);
    forget_page(loop);
}

// Gives back the unused credit before a call that may read the time but changes it, if at
// all, only through sched_advance (register reads). The quiet stretch stands unless the call
// moved the budget; the caller passes the returned budget to `keep_quiet` after the call,
// which takes the credit again.
[[gnu::always_inline]] inline int32_t settle_for_read(cpu_state* c, const loop_state& loop) {
    if (loop.credit) apply_steps(c, -loop.credit);
    return c->cycles_left;
}

[[gnu::always_inline]] inline void keep_quiet(cpu_state* c, loop_state& loop, int32_t left) {
    if (c->cycles_left != left) loop.credit = 0;
    else if (loop.credit) apply_steps(c, loop.credit);
}

// An instruction's extra cycles: taken from the credit when they stay well inside the quiet
// stretch, otherwise through sched_advance.
[[gnu::always_inline]] inline void advance(cpu_state* c, loop_state& loop, int32_t n) {
    if (loop.credit > n + 2) {
        loop.credit -= n;  // taken in advance already
        return;
    }
    settle(c, loop);
    sched_advance(static_cast<uint32_t>(n));
}

// A J or taken BEQ to its own address spends the rest of the slice at once. A slice already
// spent has nothing left to skip.
[[gnu::always_inline]] inline void idle_skip(cpu_state* c, loop_state& loop) {
    settle(c, loop);
    if (c->cycles_left > 0) sched_advance(static_cast<uint32_t>(c->cycles_left));
}

// A poll: a taken BEQ or BNE back to the LW just before it, with a NOP in its delay slot. While
// the LW reads what its register already holds, a pass (NOP, LW, branch) leaves every register
// as it was and only takes three steps; between two events nothing can change what it reads.
// The passes that the credit covers are taken from it at once, the last ones run one by one,
// so every event lands on the same step as without the skip.
// It takes the loop's fields by value and returns the credit left, so that the loop state
// never has its address taken and stays in registers.
[[gnu::noinline]] int32_t poll_skip_credit(const cpu_state* c, int32_t credit, uint32_t insn_addr,
                                           uint64_t fetch_page, uintptr_t fetch_base,
                                           const uint32_t* page_entry) {
    if (credit < 3) return credit;
    const uint32_t load_addr = insn_addr - 4;
    if (uint64_t(load_addr) - fetch_page > 0xFF4) return credit;  // the three words in the page
    const uint32_t* words = reinterpret_cast<const uint32_t*>(fetch_base + load_addr);
    const uint32_t load = words[0];
    if ((load >> 26) != 35 || words[2] != 0) return credit;
    const uint64_t address = load_store_address(c, load);
    const uint32_t va = static_cast<uint32_t>(address);
    if (va & 3) return credit;  // the LW itself would raise an address error
    uint32_t pa = va;
    if (!in_unmapped_window(address)) {
        const uint32_t entry = page_entry[va >> 12];
        if (!(entry & PAGE_VALID)) return credit;
        pa = (entry & 0xFFFFF000) | (va & 0xFFF);
    }
    uint32_t value;
    if (pa < RDRAM_SIZE) value = rdram[pa >> 2];
    else if (bus_read_is_steady(pa)) value = bus_read32(pa, 0xFFFFFFFF);
    else return credit;
    const int rt = insn_rt(load);
    if (rt != 0 && c->gpr[rt] != sign_extend32(value)) return credit;
    return credit - credit / 3 * 3;
}

[[gnu::always_inline]] inline void poll_skip(const cpu_state* c, loop_state& loop) {
    loop.credit = poll_skip_credit(c, loop.credit, loop.insn_addr, loop.fetch_page,
                                   loop.fetch_base, loop.page_entry);
}

inline uint32_t branch_offset(uint32_t insn) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(insn))) << 2;
}

[[gnu::always_inline]] inline void branch(loop_state& loop, bool taken, uint32_t insn) {
    loop.branch_target = taken ? loop.pc + branch_offset(insn) : BRANCH_NONE;
}

// Not taken, a likely branch skips its delay slot.
[[gnu::always_inline]] inline void branch_likely(loop_state& loop, bool taken, uint32_t insn) {
    loop.branch_target = taken ? loop.pc + branch_offset(insn) : BRANCH_NONE;
    if (!taken) loop.pc += 4;
}

[[gnu::always_inline]] inline void link(cpu_state* c, const loop_state& loop, uint32_t r) {
    set_gpr(c, r, sign_extend32(loop.insn_addr + 8));
}

// An exception of the current instruction, raised outside this file.
[[gnu::always_inline]] inline void raise(cpu_state* c, loop_state& loop, uint32_t code) {
    settle(c, loop);
    hand_over(c, loop);
    cop0_exception(code, 1);
    take_back(c, loop);
}

[[gnu::always_inline]] inline void trap(cpu_state* c, loop_state& loop, bool condition) {
    if (condition) raise(c, loop, EXC_TR);
}

void set_hi_lo32(cpu_state* c, uint32_t lo, uint32_t hi) {
    c->lo = static_cast<uint64_t>(sign_extend32(lo));
    c->hi = static_cast<uint64_t>(sign_extend32(hi));
}

// The divider's results by zero: LO = -1 (or +1 for a negative signed dividend), HI = the
// dividend. The one overflowing quotient gives the dividend back with no remainder.
void divide32(cpu_state* c, int32_t a, int32_t b) {
    if (b == 0) set_hi_lo32(c, a < 0 ? 1 : 0xFFFFFFFF, static_cast<uint32_t>(a));
    else if (a == INT32_MIN && b == -1) set_hi_lo32(c, static_cast<uint32_t>(a), 0);
    else set_hi_lo32(c, static_cast<uint32_t>(a / b), static_cast<uint32_t>(a % b));
}

void divide32_unsigned(cpu_state* c, uint32_t a, uint32_t b) {
    if (b == 0) set_hi_lo32(c, 0xFFFFFFFF, a);
    else set_hi_lo32(c, a / b, a % b);
}

void divide64(cpu_state* c, int64_t a, int64_t b) {
    if (b == 0) {
        c->lo = a < 0 ? 1 : ~0ull;
        c->hi = static_cast<uint64_t>(a);
    } else if (a == INT64_MIN && b == -1) {
        c->lo = static_cast<uint64_t>(a);
        c->hi = 0;
    } else {
        c->lo = static_cast<uint64_t>(a / b);
        c->hi = static_cast<uint64_t>(a % b);
    }
}

void divide64_unsigned(cpu_state* c, uint64_t a, uint64_t b) {
    if (b == 0) {
        c->lo = ~0ull;
        c->hi = a;
    } else {
        c->lo = a / b;
        c->hi = a % b;
    }
}

// Inlined into the loop so that the credit stays in a register.
[[gnu::always_inline]] inline void execute_regimm(cpu_state* c, loop_state& loop, uint32_t insn) {
    loop.branch_target = BRANCH_NONE;
    const auto rs = [insn] { return insn_rs(insn); };
    const int64_t imm = static_cast<int16_t>(insn);
    switch (insn_rt(insn)) {
        case 0: branch(loop, c->gpr[rs()] < 0, insn); break;                               // BLTZ
        case 1: branch(loop, c->gpr[rs()] >= 0, insn); break;                              // BGEZ
        case 2: branch_likely(loop, c->gpr[rs()] < 0, insn); break;                        // BLTZL
        case 3: branch_likely(loop, c->gpr[rs()] >= 0, insn); break;                       // BGEZL
        case 8: trap(c, loop, c->gpr[rs()] >= imm); break;                                   // TGEI
        case 9:                                                                       // TGEIU
            trap(c, loop, static_cast<uint64_t>(c->gpr[rs()]) >= static_cast<uint64_t>(imm));
            break;
        case 10: trap(c, loop, c->gpr[rs()] < imm); break;                                   // TLTI
        case 11:                                                                      // TLTIU
            trap(c, loop, static_cast<uint64_t>(c->gpr[rs()]) < static_cast<uint64_t>(imm));
            break;
        case 12: trap(c, loop, c->gpr[rs()] == imm); break;                                  // TEQI
        case 14: trap(c, loop, c->gpr[rs()] != imm); break;                                  // TNEI
        // The linking forms write r31 first, so rs = 31 tests the link.
        case 16: link(c, loop, 31); branch(loop, c->gpr[rs()] < 0, insn); break;           // BLTZAL
        case 17: link(c, loop, 31); branch(loop, c->gpr[rs()] >= 0, insn); break;          // BGEZAL
        case 18: link(c, loop, 31); branch_likely(loop, c->gpr[rs()] < 0, insn); break;   // BLTZALL
        case 19: link(c, loop, 31); branch_likely(loop, c->gpr[rs()] >= 0, insn); break;  // BGEZALL
        default:
            raise(c, loop, EXC_RI);
            break;
    }
}

[[gnu::always_inline]] inline bool cop1_usable(cpu_state* c, loop_state& loop) {
    if (c->cop0[COP0_STATUS] & STATUS_CU1) return true;
    c->cop_unusable_ce = 1;
    raise(c, loop, EXC_CPU);
    return false;
}

// Byte and halfword accesses in RDRAM go straight to it. A halfword is taken at its even
// address, so an odd one at the end of RDRAM stays inside it.
inline uint8_t* rdram_byte(uint32_t pa) { return reinterpret_cast<uint8_t*>(rdram) + (pa ^ 3); }
inline uint8_t* rdram_half(uint32_t pa) {
    return reinterpret_cast<uint8_t*>(rdram) + ((pa & ~1u) ^ 2);
}

// The page-map entry of a load's or store's address; in the unmapped window an entry made up on
// the spot that maps the address's page onto itself for every access.
[[gnu::always_inline]] inline uint32_t page_entry_of(const loop_state& loop, uint64_t address) {
    const uint32_t page = static_cast<uint32_t>(address) >> 12;
    if (__builtin_expect(in_unmapped_window(address), 0))
        return (page << 12) | PAGE_MAPPED | PAGE_WRITABLE | PAGE_VALID;
    return loop.page_entry[page];
}

// The translations and word accesses of the loop. The TLB exceptions and the writes outside
// RDRAM leave this file with the time settled (the unused credit given back); so do the reads
// that can see the time, while the other reads outside RDRAM go out with the time ahead.

[[gnu::always_inline]] inline bool translate_load(cpu_state* c, loop_state& loop,
                                                  uint64_t address, uint32_t& pa) {
    const uint32_t va = static_cast<uint32_t>(address);
    const uint32_t entry = page_entry_of(loop, address);
    if (entry & PAGE_VALID) {
        pa = (entry & 0xFFFFF000) | (va & 0xFFF);
        return true;
    }
    settle(c, loop);
    hand_over(c, loop);
    uint32_t refused;
    translate_load(c, address, refused);  // raises the exception
    take_back(c, loop);
    return false;
}

[[gnu::always_inline]] inline bool translate_store(cpu_state* c, loop_state& loop,
                                                   uint64_t address, uint32_t& pa) {
    const uint32_t va = static_cast<uint32_t>(address);
    const uint32_t entry = page_entry_of(loop, address);
    if (entry & PAGE_WRITABLE) {
        pa = (entry & 0xFFFFF000) | (va & 0xFFF);
        return true;
    }
    settle(c, loop);
    hand_over(c, loop);
    uint32_t refused;
    translate_store(c, address, refused);  // raises the exception
    take_back(c, loop);
    return false;
}

[[gnu::always_inline]] inline uint32_t read_word(cpu_state* c, loop_state& loop, uint32_t pa) {
    if (pa < RDRAM_SIZE) return rdram[pa >> 2];
    if (!bus_read_sees_time(pa)) return bus_read32(pa, 0xFFFFFFFF);
    const int32_t left = settle_for_read(c, loop);
    const uint32_t w = bus_read32(pa, 0xFFFFFFFF);
    keep_quiet(c, loop, left);
    return w;
}

[[gnu::always_inline]] inline uint64_t read_doubleword(cpu_state* c, loop_state& loop,
                                                       uint32_t pa) {
    uint64_t high = read_word(c, loop, pa);
    return (high << 32) | read_word(c, loop, pa + 4);
}

// Stores go straight into RDRAM below `mi_direct_store_limit`, which is the end of RDRAM unless
// the MI has armed a repeated write.
[[gnu::always_inline]] inline void write_word(cpu_state* c, loop_state& loop,
                                              uint32_t pa, uint32_t value) {
    if (pa < mi_direct_store_limit) {
        rdram[pa >> 2] = value;
        return;
    }
    settle(c, loop);
    ::write_word(pa, value);
}

[[gnu::always_inline]] inline void write_doubleword(cpu_state* c, loop_state& loop,
                                                    uint32_t pa, uint64_t value) {
    if (pa < mi_direct_store_limit) {
        rdram[pa >> 2] = static_cast<uint32_t>(value >> 32);
    } else {
        settle(c, loop);
        if (pa < RDRAM_SIZE) {
            mi_repeat_write(pa & ~3u, value, 8);  // from its word, as the two word stores
            return;
        }
        bus_write32(pa, static_cast<uint32_t>(value >> 32), 0xFFFFFFFF);
    }
    write_word(c, loop, pa + 4, static_cast<uint32_t>(value));
}

// The repeated write of a partial store at `k` bytes into its word or doubleword (at `pa`) takes
// only the bytes the store writes: SWL and SDL the high size - k bytes of rt from the address,
// SWR and SDR the low k + 1 bytes of rt ending at it.
[[gnu::noinline]] void repeat_partial_store(uint32_t pa, uint32_t k, uint64_t r, bool left,
                                            uint32_t size) {
    if (left) mi_repeat_write(pa + k, r >> (8 * k), size - k);
    else mi_repeat_write(pa, r, k + 1);
}

// Byte and halfword loads outside RDRAM read the containing word through the read map, once and
// with its side effects, and take the addressed byte or halfword of it (big-endian lanes).
[[gnu::always_inline]] inline uint32_t load_byte(cpu_state* c, loop_state& loop, uint32_t pa) {
    if (pa < RDRAM_SIZE) return *rdram_byte(pa);
    return static_cast<uint8_t>(read_word(c, loop, pa & ~3u) >> (24 - 8 * (pa & 3)));
}

[[gnu::always_inline]] inline uint32_t load_half(cpu_state* c, loop_state& loop, uint32_t pa) {
    if (pa < RDRAM_SIZE) {
        uint16_t h;
        std::memcpy(&h, rdram_half(pa), 2);
        return h;
    }
    return static_cast<uint16_t>(read_word(c, loop, pa & ~3u) >> ((pa & 2) ? 0 : 16));
}

}  // namespace

// The end of a handler: its step is counted, and on the common path (credit left, the page in
// use) the next instruction is fetched and dispatched at once; a quiet step leaves the
// delay-slot flag to the fetch, which sets it anyway. A fetch from another page goes round the
// general fetch. NEXT ends a handler that leaves no branch pending; NEXT_BRANCH one that may
// (branches, jumps and the coprocessor instructions, which have set `branch_target` either way),
// whose next instruction is then a delay slot.
#define NEXT_WITH(pending_branch)                                                        \
    do {                                                                                 \
        if (!(pending_branch)) loop.branch_target = BRANCH_NONE;                         \
        if (__builtin_expect(--loop.credit < 0, 0)) goto out_of_credit;                 \
        const uint32_t next_pc = loop.pc;                                                \
        if (__builtin_expect(next_pc >= loop.page_end, 0)) goto fetch;                   \
        loop.insn_addr = next_pc;                                                        \
        insn = *reinterpret_cast<const uint32_t*>(loop.fetch_base + next_pc);            \
        if ((pending_branch) && __builtin_expect(loop.branch_target != BRANCH_NONE, 0))  \
            goto delay_slot;                                                             \
        loop.in_delay_slot = 0;                                                          \
        loop.pc = next_pc + 4;                                                           \
        goto *HANDLERS[insn >> 26];                                                      \
    } while (0)
#define NEXT NEXT_WITH(false)
#define NEXT_BRANCH NEXT_WITH(true)

// Everything the loop calls in this file is inlined into it, so that its state stays in
// registers.
[[gnu::flatten]] int cpu_run(int32_t cycles) {
    // clang-format off
    // The handlers by bits 31-26 of the instruction (the reserved ones raise RI), then those of
    // op 0 by bits 5-0: one table, so that both dispatches use one base address.
    static const void* const HANDLERS[128] = {
        &&op_0, &&op_1, &&op_2, &&op_3,  // SPECIAL REGIMM J JAL
        &&op_4, &&op_5, &&op_6, &&op_7,  // BEQ BNE BLEZ BGTZ
        &&op_8, &&op_9, &&op_10, &&op_11,  // ADDI ADDIU SLTI SLTIU
        &&op_12, &&op_13, &&op_14, &&op_15,  // ANDI ORI XORI LUI
        &&op_16, &&op_17, &&op_18, &&op_reserved,  // COP0 COP1 COP2 -
        &&op_20, &&op_21, &&op_22, &&op_23,  // BEQL BNEL BLEZL BGTZL
        &&op_24, &&op_25, &&op_26, &&op_27,  // DADDI DADDIU LDL LDR
        &&op_reserved, &&op_reserved, &&op_reserved, &&op_reserved,  // - - - -
        &&op_32, &&op_33, &&op_34, &&op_35,  // LB LH LWL LW
        &&op_36, &&op_37, &&op_38, &&op_39,  // LBU LHU LWR LWU
        &&op_40, &&op_41, &&op_42, &&op_43,  // SB SH SWL SW
        &&op_44, &&op_45, &&op_46, &&op_47,  // SDL SDR SWR CACHE
        &&op_48, &&op_49, &&op_50, &&op_51,  // LL LWC1 LWC2 LWC3
        &&op_52, &&op_53, &&op_54, &&op_55,  // LLD LDC1 LDC2 LD
        &&op_56, &&op_57, &&op_58, &&op_reserved,  // SC SWC1 SWC2 -
        &&op_60, &&op_61, &&op_62, &&op_63,  // SCD SDC1 SDC2 SD
        // op 0 (SPECIAL), by bits 5-0
        &&special_0, &&special_1, &&special_2, &&special_3,  // SLL MOVF/MOVT SRL SRA
        &&special_4, &&special_reserved, &&special_6, &&special_7,  // SLLV - SRLV SRAV
        &&special_8, &&special_9, &&special_10, &&special_11,  // JR JALR MOVZ MOVN
        &&special_12, &&special_13, &&special_reserved, &&special_15,  // SYSCALL BREAK - SYNC
        &&special_16, &&special_17, &&special_18, &&special_19,  // MFHI MTHI MFLO MTLO
        &&special_20, &&special_reserved, &&special_22, &&special_23,  // DSLLV - DSRLV DSRAV
        &&special_24, &&special_25, &&special_26, &&special_27,  // MULT MULTU DIV DIVU
        &&special_28, &&special_29, &&special_30, &&special_31,  // DMULT DMULTU DDIV DDIVU
        &&special_32, &&special_33, &&special_34, &&special_35,  // ADD ADDU SUB SUBU
        &&special_36, &&special_37, &&special_38, &&special_39,  // AND OR XOR NOR
        &&special_reserved, &&special_reserved, &&special_42, &&special_43,  // - - SLT SLTU
        &&special_44, &&special_45, &&special_46, &&special_47,  // DADD DADDU DSUB DSUBU
        &&special_48, &&special_49, &&special_50, &&special_51,  // TGE TGEU TLT TLTU
        &&special_52, &&special_reserved, &&special_54, &&special_reserved,  // TEQ - TNE -
        &&special_56, &&special_reserved, &&special_58, &&special_59,  // DSLL - DSRL DSRA
        &&special_60, &&special_reserved, &&special_62, &&special_63,  // DSLL32 - DSRL32 DSRA32
    };
    // clang-format on
    cpu_state* const c = cpu;
    const uint32_t* const page_entry = c->pagemap->page_entry;
    // A debt (only a state image brings one) can empty the slice, and no more.
    int64_t budget = int64_t(cycles) - c->cycle_debt;
    if (budget < BUDGET_FLOOR) budget = BUDGET_FLOOR;
    if (budget > INT32_MAX) budget = INT32_MAX;
    c->cycles_left = static_cast<int32_t>(budget);
    c->cycle_debt = 0;
    // With a branch pending (the slice before ended after a branch in a delay slot), the
    // interrupt is taken in that branch's delay slot.
    if (cop0_interrupt_enabled(c)) cop0_interrupt_exception();
    slot_past_budget = false;
    loop_state loop{c->pc, c->branch_target, c->insn_addr, c->in_delay_slot, 0, NO_PAGE, 0, 0,
                    page_entry};
    // The instruction and its fields, decoded where a handler uses them so that each pays only
    // for its own.
    uint32_t insn;
    uint32_t pa;
    const auto rs = [&insn] { return insn_rs(insn); };
    const auto rt = [&insn] { return insn_rt(insn); };
    const auto rd = [&insn] { return insn_rd(insn); };
    const auto sa = [&insn] { return (insn >> 6) & 31; };
    const auto s = [c, &insn] { return static_cast<uint64_t>(c->gpr[insn_rs(insn)]); };
    const auto t = [c, &insn] { return static_cast<uint64_t>(c->gpr[insn_rt(insn)]); };
    const auto s32 = [c, &insn] { return static_cast<uint32_t>(c->gpr[insn_rs(insn)]); };
    const auto t32 = [c, &insn] { return static_cast<uint32_t>(c->gpr[insn_rt(insn)]); };
    const auto imm64 = [&insn] {
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(insn)));
    };
    const auto imm = [&insn] { return static_cast<uint32_t>(static_cast<int16_t>(insn)); };

// The general fetch: the first of the slice, a new page, a pending branch, a fetch fault. The
// common one is at the end of each handler (NEXT).
fetch:
    {
        const uint32_t pc = loop.pc;
        loop.insn_addr = pc;
        if (uint64_t(pc) - loop.fetch_page < 0x1000) {
            insn = *reinterpret_cast<const uint32_t*>(loop.fetch_base + pc);
            loop.page_end = static_cast<uint32_t>(loop.fetch_page) + 0x1000;
        } else {
            const uint32_t entry = page_entry[pc >> 12];
            if (!(entry & PAGE_VALID)) {
                // The failed fetch costs no time; the next one is at the vector. The step
                // before it has cleared the delay-slot flag.
                loop.in_delay_slot = 0;
                settle(c, loop);
                hand_over_pending(c, loop);
                cop0_tlb_exception((entry & PAGE_MAPPED) ? EXC_TLBL : EXC_REFILL_LOAD, pc);
                take_back(c, loop);
                if (c->cycles_left > 0 || loop.branch_target != BRANCH_NONE) goto fetch;
                goto done;
            }
            const uint32_t fetch_pa = (entry & 0xFFFFF000) | (pc & 0xFFF);
            if (fetch_pa < RDRAM_SIZE) {
                insn = rdram[fetch_pa >> 2];
                if (fetch_may_keep_page(pc, loop.branch_target)) {
                    loop.fetch_page = pc & 0xFFFFF000;
                    loop.page_end = (pc & 0xFFFFF000) + 0x1000;
                    loop.fetch_base =
                        reinterpret_cast<uintptr_t>(rdram + ((entry & 0xFFFFF000) >> 2)) -
                        (pc & 0xFFFFF000);
                }
            } else {
                insn = read_word(c, loop, fetch_pa);
            }
        }
        if (loop.branch_target != BRANCH_NONE) goto delay_slot;
        loop.in_delay_slot = 0;
        loop.pc = pc + 4;
        goto *HANDLERS[insn >> 26];
    }
// The instruction fetched is a delay slot: the branch is taken after it.
delay_slot:
    loop.in_delay_slot = 1;
    loop.pc = loop.branch_target;
    loop.branch_target = BRANCH_NONE;
    check_page_start(loop);
    goto *HANDLERS[insn >> 26];
    {
        op_0:  // SPECIAL
            goto *HANDLERS[64 + (insn & 63)];
        op_1:  // REGIMM
            execute_regimm(c, loop, insn);
            NEXT_BRANCH;
        op_2: op_3: {  // J, JAL
            if (insn & (1u << 26)) link(c, loop, 31);
            uint32_t target = (loop.pc & 0xF0000000) | ((insn & 0x3FFFFFF) << 2);
            loop.branch_target = target;
            if (target == loop.insn_addr && !(insn & (1u << 26))) idle_skip(c, loop);
            NEXT_BRANCH;
        }
        op_4:  // BEQ
            branch(loop, s() == t(), insn);
            if (s() == t() && loop.branch_target == loop.insn_addr) idle_skip(c, loop);
            else if (s() == t() && loop.branch_target + 4 == loop.insn_addr) poll_skip(c, loop);
            NEXT_BRANCH;
        op_5:  // BNE
            branch(loop, s() != t(), insn);
            if (s() != t() && loop.branch_target + 4 == loop.insn_addr) poll_skip(c, loop);
            NEXT_BRANCH;
        op_6:  // BLEZ
            branch(loop, c->gpr[rs()] <= 0, insn);
            NEXT_BRANCH;
        op_7:  // BGTZ
            branch(loop, c->gpr[rs()] > 0, insn);
            NEXT_BRANCH;
        op_8: op_9:  // ADDI, ADDIU
            set_gpr(c, rt(), sign_extend32(static_cast<uint32_t>(s()) + imm()));
            NEXT;
        op_10:  // SLTI
            set_gpr(c, rt(), c->gpr[rs()] < static_cast<int64_t>(imm64()));
            NEXT;
        op_11:  // SLTIU
            set_gpr(c, rt(), s() < imm64());
            NEXT;
        op_12:  // ANDI
            set_gpr(c, rt(), static_cast<int64_t>(s() & (insn & 0xFFFF)));
            NEXT;
        op_13:  // ORI
            set_gpr(c, rt(), static_cast<int64_t>(s() | (insn & 0xFFFF)));
            NEXT;
        op_14:  // XORI
            set_gpr(c, rt(), static_cast<int64_t>(s() ^ (insn & 0xFFFF)));
            NEXT;
        op_15:  // LUI
            set_gpr(c, rt(), sign_extend32(insn << 16));
            NEXT;
        op_16: {  // COP0
            // MFC0 of a plain register and an MTC0 of Status that leaves the timer's mask bit
            // run here: they neither read nor move the time, nor change the page map.
            const uint64_t status = c->cop0[COP0_STATUS];
            const bool usable =
                !(status & STATUS_KSU) || (status & (STATUS_CU0 | STATUS_EXL | STATUS_ERL));
            const uint32_t reg = insn_rd(insn);
            if (usable && rs() == 0 && reg != COP0_COUNT && reg != COP0_RANDOM) {  // MFC0
                set_gpr(c, rt(), sign_extend32(static_cast<uint32_t>(c->cop0[reg])));
                NEXT;
            }
            if (usable && rs() == 4 && reg == COP0_STATUS) {  // MTC0 Status
                const uint64_t v = static_cast<uint32_t>(t());
                if (!((status ^ v) & CAUSE_IP7)) {
                    c->cop0[COP0_STATUS] = v;
                    if (cop0_interrupt_enabled(c)) {
                        hand_over(c, loop);
                        cop0_interrupt_exception();
                        take_back(c, loop);
                    }
                    NEXT;
                }
            }
            settle_and_remap(c, loop);
            hand_over(c, loop);
            cpu_cop0(insn);
            take_back(c, loop);
            NEXT_BRANCH;
        }
        // The coprocessor 1 and 2 instructions neither read nor move the time.
        // COP1: the fast instructions by register view (Status CU1 and FR), the rest in cpu_cop1.
        op_17: {
            const uint64_t view = c->cop0[COP0_STATUS] & (STATUS_CU1 | STATUS_FR);
            const uint32_t fmt = (insn >> 21) & 31;
            if (view == (STATUS_CU1 | STATUS_FR)) {
                if (fmt == 17 && fpu_fast_arithmetic<double, 31>(c, insn)) NEXT;
                if (fmt == 16 && fpu_fast_arithmetic<float, 31>(c, insn)) NEXT;
                loop.branch_target = BRANCH_NONE;
                if (fpu_fast_transfer<31>(c, insn, loop.pc, loop.branch_target)) NEXT_BRANCH;
            } else if (view == STATUS_CU1) {
                if (fmt == 17 && fpu_fast_arithmetic<double, 30>(c, insn)) NEXT;
                if (fmt == 16 && fpu_fast_arithmetic<float, 30>(c, insn)) NEXT;
                loop.branch_target = BRANCH_NONE;
                if (fpu_fast_transfer<30>(c, insn, loop.pc, loop.branch_target)) NEXT_BRANCH;
            }
            hand_over(c, loop);
            cpu_cop1(insn);
            take_back(c, loop);
            NEXT_BRANCH;
        }
        op_18:  // COP2
            hand_over(c, loop);
            cpu_cop2(insn);
            take_back(c, loop);
            NEXT_BRANCH;
        op_20:  // BEQL
            branch_likely(loop, s() == t(), insn);
            NEXT_BRANCH;
        op_21:  // BNEL
            branch_likely(loop, s() != t(), insn);
            NEXT_BRANCH;
        op_22:  // BLEZL
            branch_likely(loop, c->gpr[rs()] <= 0, insn);
            NEXT_BRANCH;
        op_23:  // BGTZL
            branch_likely(loop, c->gpr[rs()] > 0, insn);
            NEXT_BRANCH;
        op_24: op_25:  // DADDI(U)
            set_gpr(c, rt(), static_cast<int64_t>(s() + imm64()));
            NEXT;
        op_34: op_38: {  // LWL, LWR
            // A partial access is translated and faults at its aligned address.
            const uint64_t address = load_store_address(c, insn);
            const uint32_t va = static_cast<uint32_t>(address);
            if (!translate_load(c, loop, address & ~3ull, pa)) NEXT;
            const uint32_t m = read_word(c, loop, pa);
            const uint32_t r = static_cast<uint32_t>(c->gpr[rt()]);
            const uint32_t v = (insn >> 26) == 34 ? merge_load_left(va & 3, r, m)
                                                  : merge_load_right(va & 3, r, m);
            set_gpr(c, rt(), sign_extend32(v));
            NEXT;
        }
        op_26: op_27: {  // LDL, LDR
            const uint64_t address = load_store_address(c, insn);
            const uint32_t va = static_cast<uint32_t>(address);
            if (!translate_load(c, loop, address & ~7ull, pa)) NEXT;
            const uint64_t m = read_doubleword(c, loop, pa);
            const uint64_t r = t();
            const uint64_t v = (insn >> 26) == 26 ? merge_load_left(va & 7, r, m)
                                                  : merge_load_right(va & 7, r, m);
            set_gpr(c, rt(), static_cast<int64_t>(v));
            NEXT;
        }
        op_32: {  // LB
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            set_gpr(c, rt(), static_cast<int8_t>(load_byte(c, loop, pa)));
            NEXT;
        }
        op_33: {  // LH
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            set_gpr(c, rt(), static_cast<int16_t>(load_half(c, loop, pa)));
            NEXT;
        }
        op_35: {  // LW
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            // Sign-extended as it is read, so that an RDRAM word takes one host load.
            set_gpr(c, rt(), pa < RDRAM_SIZE ? sign_extend32(rdram[pa >> 2])
                                             : sign_extend32(read_word(c, loop, pa)));
            NEXT;
        }
        op_36: {  // LBU
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            set_gpr(c, rt(), load_byte(c, loop, pa));
            NEXT;
        }
        op_37: {  // LHU
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            set_gpr(c, rt(), load_half(c, loop, pa));
            NEXT;
        }
        op_39: {  // LWU
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            uint32_t w = read_word(c, loop, pa);
            set_gpr(c, rt(), w);
            NEXT;
        }
        op_40: {  // SB
            if (!translate_store(c, loop, load_store_address(c, insn), pa)) NEXT;
            if (pa < mi_direct_store_limit) *rdram_byte(pa) = static_cast<uint8_t>(t());
            else if (pa < RDRAM_SIZE) mi_repeat_write(pa, static_cast<uint8_t>(t()), 1);
            NEXT;
        }
        op_41: {  // SH
            if (!translate_store(c, loop, load_store_address(c, insn), pa)) NEXT;
            const uint16_t h = static_cast<uint16_t>(t());
            if (pa < mi_direct_store_limit) std::memcpy(rdram_half(pa), &h, 2);
            else if (pa < RDRAM_SIZE) mi_repeat_write(pa & ~1u, h, 2);
            NEXT;
        }
        op_42: op_46: {  // SWL, SWR
            // Checked as a store first; the word is read only when the store does not cover it.
            const uint64_t address = load_store_address(c, insn);
            const uint32_t va = static_cast<uint32_t>(address);
            if (!translate_store(c, loop, address & ~3ull, pa)) NEXT;
            const uint32_t k = va & 3, r = static_cast<uint32_t>(t());
            const bool left = (insn >> 26) == 42;
            uint32_t v = r;
            if (left && !store_left_is_whole(k))
                v = merge_store_left(k, r, read_word(c, loop, pa));
            else if (!left && !store_right_is_whole(k, 3))
                v = merge_store_right(k, r, read_word(c, loop, pa));
            if (pa < mi_direct_store_limit) {
                rdram[pa >> 2] = v;
                NEXT;
            }
            settle(c, loop);
            if (pa < RDRAM_SIZE) repeat_partial_store(pa, k, r, left, 4);
            else bus_write32(pa, v, 0xFFFFFFFF);
            NEXT;
        }
        op_44: op_45: {  // SDL, SDR
            const uint64_t address = load_store_address(c, insn);
            const uint32_t va = static_cast<uint32_t>(address);
            if (!translate_store(c, loop, address & ~7ull, pa)) NEXT;
            const uint32_t k = va & 7;
            const uint64_t r = t();
            const bool left = (insn >> 26) == 44;
            uint64_t v = r;
            if (left && !store_left_is_whole(k))
                v = merge_store_left(k, r, read_doubleword(c, loop, pa));
            else if (!left && !store_right_is_whole(k, 7))
                v = merge_store_right(k, r, read_doubleword(c, loop, pa));
            if (pa >= mi_direct_store_limit && pa < RDRAM_SIZE) {
                settle(c, loop);
                repeat_partial_store(pa, k, r, left, 8);
                NEXT;
            }
            write_doubleword(c, loop, pa, v);
            NEXT;
        }
        op_43: {  // SW
            if (!translate_store(c, loop, load_store_address(c, insn), pa)) NEXT;
            write_word(c, loop, pa, t32());
            NEXT;
        }
        op_47: op_51:  // CACHE, LWC3
            NEXT;
        op_48: op_52:  // LL, LLD
            settle(c, loop);
            hand_over(c, loop);
            cpu_load_linked(insn);
            take_back(c, loop);
            NEXT;
        op_49: {  // LWC1
            if (!cop1_usable(c, loop)) NEXT;
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            const uint32_t w = read_word(c, loop, pa);
            const uint32_t mask = fpu_view_mask(c);
            if (mask == 31) c->fpr[rt()] = w;  // with FR = 1 the upper half is cleared
            else *fpu_single_at(c, rt(), mask) = w;
            NEXT;
        }
        op_50: op_54: op_58: op_62:  // LWC2 LDC2 SWC2 SDC2
            settle(c, loop);
            hand_over(c, loop);
            cpu_cop2_memory(insn);
            take_back(c, loop);
            NEXT;
        op_53: {  // LDC1
            if (!cop1_usable(c, loop)) NEXT;
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            *fpu_double_at(c, rt(), fpu_view_mask(c)) = read_doubleword(c, loop, pa);
            NEXT;
        }
        op_55: {  // LD
            if (!translate_load(c, loop, load_store_address(c, insn), pa)) NEXT;
            uint64_t d = read_doubleword(c, loop, pa);
            set_gpr(c, rt(), static_cast<int64_t>(d));
            NEXT;
        }
        op_56: op_60:  // SC, SCD
            settle(c, loop);
            hand_over(c, loop);
            cpu_store_conditional(insn);
            take_back(c, loop);
            NEXT;
        op_57: {  // SWC1
            if (!cop1_usable(c, loop)) NEXT;
            if (!translate_store(c, loop, load_store_address(c, insn), pa)) NEXT;
            write_word(c, loop, pa, *fpu_single_at(c, rt(), fpu_view_mask(c)));
            NEXT;
        }
        op_61: {  // SDC1
            if (!cop1_usable(c, loop)) NEXT;
            if (!translate_store(c, loop, load_store_address(c, insn), pa)) NEXT;
            write_doubleword(c, loop, pa, *fpu_double_at(c, rt(), fpu_view_mask(c)));
            NEXT;
        }
        op_63: {  // SD
            if (!translate_store(c, loop, load_store_address(c, insn), pa)) NEXT;
            write_doubleword(c, loop, pa, t());
            NEXT;
        }
        op_reserved:  // ops 19, 28-31, 59
            raise(c, loop, EXC_RI);
            NEXT;
        special_0:  // SLL, NOP
            if (rd()) set_gpr(c, rd(), sign_extend32(t32() << sa()));
            NEXT;
        special_1:  // MOVF, MOVT
            if ((c->cop_condition[1][(insn >> 18) & 7] != 0) == ((insn >> 16) & 1))
                set_gpr(c, rd(), c->gpr[rs()]);
            NEXT;
        special_2:  // SRL
            set_gpr(c, rd(), sign_extend32(t32() >> sa()));
            NEXT;
        special_3:  // SRA
            set_gpr(c, rd(), static_cast<int32_t>(t32()) >> sa());
            NEXT;
        special_4:  // SLLV
            set_gpr(c, rd(), sign_extend32(t32() << (s() & 31)));
            NEXT;
        special_6:  // SRLV
            set_gpr(c, rd(), sign_extend32(t32() >> (s() & 31)));
            NEXT;
        special_7:  // SRAV
            set_gpr(c, rd(), static_cast<int32_t>(t32()) >> (s() & 31));
            NEXT;
        special_8:  // JR
            jump_register(loop, s32());
            NEXT_BRANCH;
        special_9:  // JALR
        {
            const uint32_t target = s32();  // read before the link, which may overwrite rs
            link(c, loop, rd());
            jump_register(loop, target);
            NEXT_BRANCH;
        }
        special_10:  // MOVZ
            if (t() == 0) set_gpr(c, rd(), c->gpr[rs()]);
            NEXT;
        special_11:  // MOVN
            if (t() != 0) set_gpr(c, rd(), c->gpr[rs()]);
            NEXT;
        special_12:  // SYSCALL
            raise(c, loop, EXC_SYS);
            NEXT;
        special_13:  // BREAK
            raise(c, loop, EXC_BP);
            NEXT;
        special_15:  // SYNC
            advance(c, loop, 5);
            NEXT;
        special_16:  // MFHI
            set_gpr(c, rd(), static_cast<int64_t>(c->hi));
            NEXT;
        special_17:  // MTHI
            c->hi = s();
            NEXT;
        special_18:  // MFLO
            set_gpr(c, rd(), static_cast<int64_t>(c->lo));
            NEXT;
        special_19:  // MTLO
            c->lo = s();
            NEXT;
        special_20:  // DSLLV
            set_gpr(c, rd(), static_cast<int64_t>(t() << (s() & 63)));
            NEXT;
        special_22:  // DSRLV
            set_gpr(c, rd(), static_cast<int64_t>(t() >> (s() & 63)));
            NEXT;
        special_23:  // DSRAV
            set_gpr(c, rd(), c->gpr[rt()] >> (s() & 63));
            NEXT;
        special_24: {  // MULT
            int64_t p = int64_t(static_cast<int32_t>(s32())) * static_cast<int32_t>(t32());
            uint64_t u = static_cast<uint64_t>(p);
            set_hi_lo32(c, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32));
            advance(c, loop, 3);
            NEXT;
        }
        special_25: {  // MULTU
            uint64_t p = uint64_t(s32()) * t32();
            set_hi_lo32(c, static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32));
            advance(c, loop, 3);
            NEXT;
        }
        special_26:  // DIV
            divide32(c, static_cast<int32_t>(s32()), static_cast<int32_t>(t32()));
            advance(c, loop, 35);
            NEXT;
        special_27:  // DIVU
            divide32_unsigned(c, s32(), t32());
            advance(c, loop, 35);
            NEXT;
        special_28: {  // DMULT
            __int128 p = static_cast<__int128>(c->gpr[rs()]) * c->gpr[rt()];
            c->lo = static_cast<uint64_t>(p);
            c->hi = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
            advance(c, loop, 7);
            NEXT;
        }
        special_29: {  // DMULTU
            unsigned __int128 p = static_cast<unsigned __int128>(s()) * t();
            c->lo = static_cast<uint64_t>(p);
            c->hi = static_cast<uint64_t>(p >> 64);
            advance(c, loop, 7);
            NEXT;
        }
        special_30:  // DDIV
            divide64(c, c->gpr[rs()], c->gpr[rt()]);
            advance(c, loop, 67);
            NEXT;
        special_31:  // DDIVU
            divide64_unsigned(c, s(), t());
            advance(c, loop, 67);
            NEXT;
        special_32: special_33:  // ADD, ADDU
            set_gpr(c, rd(), sign_extend32(s32() + t32()));
            NEXT;
        special_34: special_35:  // SUB, SUBU
            set_gpr(c, rd(), sign_extend32(s32() - t32()));
            NEXT;
        special_36:  // AND
            set_gpr(c, rd(), static_cast<int64_t>(s() & t()));
            NEXT;
        special_37:  // OR
            set_gpr(c, rd(), static_cast<int64_t>(s() | t()));
            NEXT;
        special_38:  // XOR
            set_gpr(c, rd(), static_cast<int64_t>(s() ^ t()));
            NEXT;
        special_39:  // NOR
            set_gpr(c, rd(), static_cast<int64_t>(~(s() | t())));
            NEXT;
        special_42:  // SLT
            set_gpr(c, rd(), c->gpr[rs()] < c->gpr[rt()]);
            NEXT;
        special_43:  // SLTU
            set_gpr(c, rd(), s() < t());
            NEXT;
        special_44: special_45:  // DADD, DADDU
            set_gpr(c, rd(), static_cast<int64_t>(s() + t()));
            NEXT;
        special_46: special_47:  // DSUB, DSUBU
            set_gpr(c, rd(), static_cast<int64_t>(s() - t()));
            NEXT;
        special_48:  // TGE
            trap(c, loop, c->gpr[rs()] >= c->gpr[rt()]);
            NEXT;
        special_49:  // TGEU
            trap(c, loop, s() >= t());
            NEXT;
        special_50:  // TLT
            trap(c, loop, c->gpr[rs()] < c->gpr[rt()]);
            NEXT;
        special_51:  // TLTU
            trap(c, loop, s() < t());
            NEXT;
        special_52:  // TEQ
            trap(c, loop, s() == t());
            NEXT;
        special_54:  // TNE
            trap(c, loop, s() != t());
            NEXT;
        special_56:  // DSLL
            set_gpr(c, rd(), static_cast<int64_t>(t() << sa()));
            NEXT;
        special_58:  // DSRL
            set_gpr(c, rd(), static_cast<int64_t>(t() >> sa()));
            NEXT;
        special_59:  // DSRA
            set_gpr(c, rd(), c->gpr[rt()] >> sa());
            NEXT;
        special_60:  // DSLL32
            set_gpr(c, rd(), static_cast<int64_t>(t() << (sa() + 32)));
            NEXT;
        special_62:  // DSRL32
            set_gpr(c, rd(), static_cast<int64_t>(t() >> (sa() + 32)));
            NEXT;
        special_63:  // DSRA32
            set_gpr(c, rd(), c->gpr[rt()] >> (sa() + 32));
            NEXT;
        special_reserved:  // functions 5, 14, 21, 40, 41, 53, 55, 57, 61
            raise(c, loop, EXC_RI);
            NEXT;
    }

// The quiet stretch is used up or a call may have changed the time: the time is exact, so look
// again. With nothing quiet ahead, this step is taken in full.
out_of_credit:
    loop.credit = 0;
    {
        const int32_t quiet = look_ahead(c);
        if (quiet == 0) {
            time_step(c);
            loop.in_delay_slot = 0;
            if (c->cycles_left <= 0 && slice_may_end(loop.branch_target)) goto done;
            goto fetch;
        }
        apply_steps(c, quiet);
        loop.credit = quiet - 1;
    }
    goto fetch;

done:
    hand_over_pending(c, loop);
    return static_cast<int32_t>(int64_t(cycles) - c->cycles_left);
}

#undef NEXT_BRANCH
#undef NEXT
#undef NEXT_WITH
