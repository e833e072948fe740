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

// What the loop keeps between instructions of one slice.
//
// Time steps owed to the machine: between two events the loop only counts its instructions
// (`steps`) and applies their time in one go before code outside this file runs, so nothing
// else ever sees the clock, the countdowns or the slice budget behind. `quiet` is how many
// steps can be owed before one of them could fire the timer, end a countdown or end the
// slice; that step is taken in full, with the checks of `time_step`.
//
// The page of the last fetch from RDRAM: its first virtual address and its words. Forgotten
// whenever a call may have changed the page map.
//
// The record's pc, branch_target, insn_addr and in_delay_slot, kept here while the loop runs
// and handed over to the record around every call that may raise an exception or branch.
struct loop_state {
    uint32_t pc;
    uint32_t branch_target;
    uint32_t insn_addr;
    int32_t in_delay_slot;
    uint32_t steps;
    uint32_t quiet;       // 0: to be worked out again
    uint32_t countdowns;  // some countdown was running when `quiet` was worked out
    uint64_t fetch_page;
    uintptr_t fetch_base;  // the host address of the page's words less its virtual address
    const uint32_t* page_entry;  // the page map's entries
};

[[gnu::always_inline]] inline void hand_over(cpu_state* c, const loop_state& loop) {
    c->pc = loop.pc;
    c->branch_target = loop.branch_target;
    c->insn_addr = loop.insn_addr;
    c->in_delay_slot = loop.in_delay_slot;
}

[[gnu::always_inline]] inline void take_back(const cpu_state* c, loop_state& loop) {
    loop.pc = c->pc;
    loop.branch_target = c->branch_target;
    loop.in_delay_slot = c->in_delay_slot;
}

// How many time steps from now fire nothing: the timer test does not match, every running
// countdown stays above 0 and the slice budget stays above 0.
struct quiet_stretch {
    uint32_t quiet;       // 0: the next step is taken in full
    uint32_t countdowns;  // some countdown is running
};

quiet_stretch look_ahead(const cpu_state* c) {
    quiet_stretch q{0, 0};
    if (c->cycles_left <= 1) return q;
    uint64_t quiet = static_cast<uint64_t>(c->cycles_left) - 1;
    const rcp_register_block& r = rcp_registers;
    const int32_t countdowns[4] = {r.dp_countdown, r.ai_countdown, r.pi_countdown, r.si_countdown};
    for (int32_t countdown : countdowns) {
        if (countdown <= 0) continue;
        q.countdowns = 1;
        if (static_cast<uint64_t>(countdown) - 1 < quiet) quiet = countdown - 1;
    }
    if (c->timer_armed) {
        // The step that tests Count + d first is 2d steps away, one less on an odd counter.
        const uint32_t d = c->compare_latch - static_cast<uint32_t>(c->cycle_counter >> 1);
        const uint64_t first = d == 0 ? 0 : 2 * uint64_t(d) - (c->cycle_counter & 1);
        if (first < quiet) quiet = first;
    }
    q.quiet = static_cast<uint32_t>(quiet);
    return q;
}

// The running countdowns' part of owed steps; none of them reaches 0 (by `quiet`).
void count_down(int32_t n) {
    rcp_register_block& r = rcp_registers;
    if (r.dp_countdown > 0) r.dp_countdown -= n;
    if (r.ai_countdown > 0) r.ai_countdown -= n;
    if (r.pi_countdown > 0) r.pi_countdown -= n;
    if (r.si_countdown > 0) r.si_countdown -= n;
}

// Applies the owed steps, none of which fires anything (by `quiet`).
[[gnu::always_inline]] inline void apply_steps(cpu_state* c, const loop_state& loop) {
    const uint32_t n = loop.steps;
    c->cycle_counter += n;
    rcp_registers.cycles_total += n;
    if (loop.countdowns) count_down(static_cast<int32_t>(n));
    c->cycles_left -= static_cast<int32_t>(n);
}

// Pays what is owed before a call that may read or change the clock, the countdowns or the
// budget; the quiet stretch is worked out again afterwards.
[[gnu::always_inline]] inline void settle(cpu_state* c, loop_state& loop) {
    if (loop.steps) apply_steps(c, loop);
    loop.steps = 0;
    loop.quiet = 0;
}

// Settles and forgets the fetch page, before a call that may change the page map.
[[gnu::always_inline]] inline void settle_and_remap(cpu_state* c, loop_state& loop) {
    settle(c, loop);
    loop.fetch_page = NO_PAGE;
}

// Pays what is owed before a call that may read the time but changes it, if at all, only
// through sched_advance (register reads, the FPU). The quiet stretch stands unless the call
// moved the budget; the caller passes the returned budget to `keep_quiet` after the call.
[[gnu::always_inline]] inline int32_t settle_for_read(cpu_state* c, loop_state& loop) {
    if (loop.steps) {
        apply_steps(c, loop);
        loop.quiet -= loop.steps;
        loop.steps = 0;
    }
    return c->cycles_left;
}

[[gnu::always_inline]] inline void keep_quiet(const cpu_state* c, loop_state& loop, int32_t left) {
    if (c->cycles_left != left) loop.quiet = 0;
}

// An instruction's extra cycles: owed like steps when they stay well inside the quiet
// stretch, otherwise through sched_advance.
[[gnu::always_inline]] inline void advance(cpu_state* c, loop_state& loop, uint32_t n) {
    if (loop.quiet - loop.steps > n + 2) {
        loop.steps += n;
        return;
    }
    settle(c, loop);
    sched_advance(n);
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
// The passes that fit in the quiet stretch are counted at once, the last ones run one by one,
// so every event lands on the same step as without the skip.
[[gnu::noinline]] void poll_skip(cpu_state* c, loop_state& loop) {
    if (loop.steps >= loop.quiet) return;
    const uint32_t load_addr = loop.insn_addr - 4;
    if (uint64_t(load_addr) - loop.fetch_page > 0xFF4) return;  // the three words in the page
    const uint32_t* words = reinterpret_cast<const uint32_t*>(loop.fetch_base + load_addr);
    const uint32_t load = words[0];
    if ((load >> 26) != 35 || words[2] != 0) return;
    const uint32_t va = static_cast<uint32_t>(c->gpr[insn_rs(load)]) +
                        static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(load)));
    const uint32_t entry = loop.page_entry[va >> 12];
    if (!(entry & PAGE_VALID)) return;
    const uint32_t pa = (entry & 0xFFFFF000) | (va & 0xFFF);
    uint32_t value;
    if (pa < RDRAM_SIZE) value = rdram[pa >> 2];
    else if (bus_read_is_steady(pa)) value = bus_read32(pa, 0xFFFFFFFF);
    else return;
    const int rt = insn_rt(load);
    if (rt != 0 && c->gpr[rt] != sign_extend32(value)) return;
    loop.steps += (loop.quiet - loop.steps) / 3 * 3;
}

inline uint32_t branch_offset(uint32_t insn) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(insn))) << 2;
}

[[gnu::always_inline]] inline void branch(loop_state& loop, bool taken, uint32_t insn) {
    if (taken) loop.branch_target = loop.pc + branch_offset(insn);
}

// Not taken, a likely branch skips its delay slot.
[[gnu::always_inline]] inline void branch_likely(loop_state& loop, bool taken, uint32_t insn) {
    if (taken) loop.branch_target = loop.pc + branch_offset(insn);
    else loop.pc += 4;
}

[[gnu::always_inline]] inline void link(cpu_state* c, const loop_state& loop, int r) {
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

// Inlined into the loop so that the owed time stays in registers.
[[gnu::always_inline]] inline void execute_special(cpu_state* c, loop_state& loop, uint32_t insn) {
    // Fields are decoded where a case uses them, so that each case pays only for its own.
    const auto rs = [insn] { return insn_rs(insn); };
    const auto rt = [insn] { return insn_rt(insn); };
    const auto rd = [insn] { return insn_rd(insn); };
    const auto sa = [insn] { return (insn >> 6) & 31; };
    const auto s = [c, insn] { return static_cast<uint64_t>(c->gpr[insn_rs(insn)]); };
    const auto t = [c, insn] { return static_cast<uint64_t>(c->gpr[insn_rt(insn)]); };
    const auto s32 = [c, insn] { return static_cast<uint32_t>(c->gpr[insn_rs(insn)]); };
    const auto t32 = [c, insn] { return static_cast<uint32_t>(c->gpr[insn_rt(insn)]); };
    switch (insn & 63) {
        case 0: set_gpr(c, rd(), sign_extend32(t32() << sa())); break;                      // SLL
        case 1:                                                                       // MOVF, MOVT
            if ((c->cop_condition[1][(insn >> 18) & 7] != 0) == ((insn >> 16) & 1))
                set_gpr(c, rd(), c->gpr[rs()]);
            break;
        case 2: set_gpr(c, rd(), sign_extend32(t32() >> sa())); break;                      // SRL
        case 3: set_gpr(c, rd(), static_cast<int32_t>(t32()) >> sa()); break;               // SRA
        case 4: set_gpr(c, rd(), sign_extend32(t32() << (s() & 31))); break;                // SLLV
        case 6: set_gpr(c, rd(), sign_extend32(t32() >> (s() & 31))); break;                // SRLV
        case 7: set_gpr(c, rd(), static_cast<int32_t>(t32()) >> (s() & 31)); break;        // SRAV
        case 8: loop.branch_target = s32(); break;                                        // JR
        case 9:                                                                       // JALR
        {
            const uint32_t target = s32();  // read before the link, which may overwrite rs
            link(c, loop, rd());
            loop.branch_target = target;
            break;
        }
        case 10: if (t() == 0) set_gpr(c, rd(), c->gpr[rs()]); break;                       // MOVZ
        case 11: if (t() != 0) set_gpr(c, rd(), c->gpr[rs()]); break;                       // MOVN
        case 12:                                                                      // SYSCALL
            raise(c, loop, EXC_SYS);
            break;
        case 13:                                                                      // BREAK
            raise(c, loop, EXC_BP);
            break;
        case 15:                                                                      // SYNC
            advance(c, loop, 5);
            break;
        case 16: set_gpr(c, rd(), static_cast<int64_t>(c->hi)); break;                  // MFHI
        case 17: c->hi = s(); break;                                                    // MTHI
        case 18: set_gpr(c, rd(), static_cast<int64_t>(c->lo)); break;                  // MFLO
        case 19: c->lo = s(); break;                                                    // MTLO
        case 20: set_gpr(c, rd(), static_cast<int64_t>(t() << (s() & 63))); break;          // DSLLV
        case 22: set_gpr(c, rd(), static_cast<int64_t>(t() >> (s() & 63))); break;          // DSRLV
        case 23: set_gpr(c, rd(), c->gpr[rt()] >> (s() & 63)); break;                       // DSRAV
        case 24: {                                                                    // MULT
            int64_t p = int64_t(static_cast<int32_t>(s32())) * static_cast<int32_t>(t32());
            uint64_t u = static_cast<uint64_t>(p);
            set_hi_lo32(c, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32));
            advance(c, loop, 3);
            break;
        }
        case 25: {                                                                    // MULTU
            uint64_t p = uint64_t(s32()) * t32();
            set_hi_lo32(c, static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32));
            advance(c, loop, 3);
            break;
        }
        case 26:                                                                      // DIV
            divide32(c, static_cast<int32_t>(s32()), static_cast<int32_t>(t32()));
            advance(c, loop, 35);
            break;
        case 27:                                                                      // DIVU
            divide32_unsigned(c, s32(), t32());
            advance(c, loop, 35);
            break;
        case 28: {                                                                    // DMULT
            __int128 p = static_cast<__int128>(c->gpr[rs()]) * c->gpr[rt()];
            c->lo = static_cast<uint64_t>(p);
            c->hi = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
            advance(c, loop, 7);
            break;
        }
        case 29: {                                                                    // DMULTU
            unsigned __int128 p = static_cast<unsigned __int128>(s()) * t();
            c->lo = static_cast<uint64_t>(p);
            c->hi = static_cast<uint64_t>(p >> 64);
            advance(c, loop, 7);
            break;
        }
        case 30:                                                                      // DDIV
            divide64(c, c->gpr[rs()], c->gpr[rt()]);
            advance(c, loop, 67);
            break;
        case 31:                                                                      // DDIVU
            divide64_unsigned(c, s(), t());
            advance(c, loop, 67);
            break;
        case 32: case 33: set_gpr(c, rd(), sign_extend32(s32() + t32())); break;        // ADD, ADDU
        case 34: case 35: set_gpr(c, rd(), sign_extend32(s32() - t32())); break;        // SUB, SUBU
        case 36: set_gpr(c, rd(), static_cast<int64_t>(s() & t())); break;                  // AND
        case 37: set_gpr(c, rd(), static_cast<int64_t>(s() | t())); break;                  // OR
        case 38: set_gpr(c, rd(), static_cast<int64_t>(s() ^ t())); break;                  // XOR
        case 39: set_gpr(c, rd(), static_cast<int64_t>(~(s() | t()))); break;               // NOR
        case 42: set_gpr(c, rd(), c->gpr[rs()] < c->gpr[rt()]); break;                      // SLT
        case 43: set_gpr(c, rd(), s() < t()); break;                                        // SLTU
        case 44: case 45: set_gpr(c, rd(), static_cast<int64_t>(s() + t())); break;   // DADD, DADDU
        case 46: case 47: set_gpr(c, rd(), static_cast<int64_t>(s() - t())); break;   // DSUB, DSUBU
        case 48: trap(c, loop, c->gpr[rs()] >= c->gpr[rt()]); break;                          // TGE
        case 49: trap(c, loop, s() >= t()); break;                                           // TGEU
        case 50: trap(c, loop, c->gpr[rs()] < c->gpr[rt()]); break;                           // TLT
        case 51: trap(c, loop, s() < t()); break;                                            // TLTU
        case 52: trap(c, loop, s() == t()); break;                                            // TEQ
        case 54: trap(c, loop, s() != t()); break;                                            // TNE
        case 56: set_gpr(c, rd(), static_cast<int64_t>(t() << sa())); break;                // DSLL
        case 58: set_gpr(c, rd(), static_cast<int64_t>(t() >> sa())); break;                // DSRL
        case 59: set_gpr(c, rd(), c->gpr[rt()] >> sa()); break;                             // DSRA
        case 60: set_gpr(c, rd(), static_cast<int64_t>(t() << (sa() + 32))); break;        // DSLL32
        case 62: set_gpr(c, rd(), static_cast<int64_t>(t() >> (sa() + 32))); break;        // DSRL32
        case 63: set_gpr(c, rd(), c->gpr[rt()] >> (sa() + 32)); break;                     // DSRA32
        default:
            raise(c, loop, EXC_RI);
            break;
    }
}

// Inlined into the loop so that the owed time stays in registers.
[[gnu::always_inline]] inline void execute_regimm(cpu_state* c, loop_state& loop, uint32_t insn) {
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

inline uint32_t effective_address(const cpu_state* c, uint32_t insn) {
    return static_cast<uint32_t>(c->gpr[insn_rs(insn)]) +
           static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(insn)));
}

[[gnu::always_inline]] inline bool cop1_usable(cpu_state* c, loop_state& loop) {
    if (c->cop0[COP0_STATUS] & STATUS_CU1) return true;
    c->cop_unusable_ce = 1;
    raise(c, loop, EXC_CPU);
    return false;
}

// Byte and halfword accesses reach RDRAM alone. A halfword is taken at its even address, so
// an odd one at the end of RDRAM stays inside it.
inline uint8_t* rdram_byte(uint32_t pa) { return reinterpret_cast<uint8_t*>(rdram) + (pa ^ 3); }
inline uint8_t* rdram_half(uint32_t pa) {
    return reinterpret_cast<uint8_t*>(rdram) + ((pa & ~1u) ^ 2);
}

// The translations and word accesses of the loop. The TLB exceptions and the writes outside
// RDRAM leave this file with the owed time settled; so do the reads that can see the time, while
// the other reads outside RDRAM go out with it still owed.
[[gnu::always_inline]] inline bool translate_load(cpu_state* c, loop_state& loop,
                                                  uint32_t va, uint32_t& pa) {
    const uint32_t entry = loop.page_entry[va >> 12];
    if (entry & PAGE_VALID) {
        pa = (entry & 0xFFFFF000) | (va & 0xFFF);
        return true;
    }
    settle(c, loop);
    hand_over(c, loop);
    translate_load(c, va, va, pa);
    take_back(c, loop);
    return false;
}

[[gnu::always_inline]] inline bool translate_store(cpu_state* c, loop_state& loop,
                                                   uint32_t va, uint32_t& pa) {
    const uint32_t entry = loop.page_entry[va >> 12];
    if (entry & PAGE_WRITABLE) {
        pa = (entry & 0xFFFFF000) | (va & 0xFFF);
        return true;
    }
    settle(c, loop);
    hand_over(c, loop);
    translate_store(c, va, va, pa);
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

[[gnu::always_inline]] inline void write_word(cpu_state* c, loop_state& loop,
                                              uint32_t pa, uint32_t value) {
    if (pa < RDRAM_SIZE) {
        rdram[pa >> 2] = value;
        return;
    }
    settle(c, loop);
    bus_write32(pa, value, 0xFFFFFFFF);
}

[[gnu::always_inline]] inline void write_doubleword(cpu_state* c, loop_state& loop,
                                                    uint32_t pa, uint64_t value) {
    write_word(c, loop, pa, static_cast<uint32_t>(value >> 32));
    write_word(c, loop, pa + 4, static_cast<uint32_t>(value));
}

inline uint32_t load_half(uint32_t pa) {
    if (pa >= RDRAM_SIZE) return 0xFFFF;
    uint16_t h;
    std::memcpy(&h, rdram_half(pa), 2);
    return h;
}

// Inlined into the loop so that the owed time stays in registers.
[[gnu::always_inline]] inline void execute(cpu_state* c, loop_state& loop, uint32_t insn) {
    const auto rs = [insn] { return insn_rs(insn); };
    const auto rt = [insn] { return insn_rt(insn); };
    const auto s = [c, insn] { return static_cast<uint64_t>(c->gpr[insn_rs(insn)]); };
    const auto t = [c, insn] { return static_cast<uint64_t>(c->gpr[insn_rt(insn)]); };
    const auto imm64 = [insn] {
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(insn)));
    };
    const auto imm = [insn] { return static_cast<uint32_t>(static_cast<int16_t>(insn)); };
    uint32_t pa;
    switch (insn >> 26) {
        case 0: execute_special(c, loop, insn); break;
        case 1: execute_regimm(c, loop, insn); break;
        case 2: case 3: {                                                             // J, JAL
            if (insn & (1u << 26)) link(c, loop, 31);
            uint32_t target = (loop.pc & 0xF0000000) | ((insn & 0x3FFFFFF) << 2);
            loop.branch_target = target;
            if (target == loop.insn_addr && !(insn & (1u << 26))) idle_skip(c, loop);
            break;
        }
        case 4:                                                                       // BEQ
            branch(loop, s() == t(), insn);
            if (s() == t() && loop.branch_target == loop.insn_addr) idle_skip(c, loop);
            else if (s() == t() && loop.branch_target + 4 == loop.insn_addr) poll_skip(c, loop);
            break;
        case 5:                                                                       // BNE
            branch(loop, s() != t(), insn);
            if (s() != t() && loop.branch_target + 4 == loop.insn_addr) poll_skip(c, loop);
            break;
        case 6: branch(loop, c->gpr[rs()] <= 0, insn); break;                              // BLEZ
        case 7: branch(loop, c->gpr[rs()] > 0, insn); break;                               // BGTZ
        case 8: case 9: set_gpr(c, rt(), sign_extend32(static_cast<uint32_t>(s()) + imm())); break;
        case 10: set_gpr(c, rt(), c->gpr[rs()] < static_cast<int64_t>(imm64())); break;     // SLTI
        case 11: set_gpr(c, rt(), s() < imm64()); break;                                    // SLTIU
        case 12: set_gpr(c, rt(), static_cast<int64_t>(s() & (insn & 0xFFFF))); break;    // ANDI
        case 13: set_gpr(c, rt(), static_cast<int64_t>(s() | (insn & 0xFFFF))); break;    // ORI
        case 14: set_gpr(c, rt(), static_cast<int64_t>(s() ^ (insn & 0xFFFF))); break;    // XORI
        case 15: set_gpr(c, rt(), sign_extend32(insn << 16)); break;                    // LUI
        case 16: {
            // MFC0 of a plain register and an MTC0 of Status that leaves the timer's mask bit
            // run here: they neither read nor move the time, nor change the page map.
            const uint64_t status = c->cop0[COP0_STATUS];
            const bool usable =
                !(status & STATUS_KSU) || (status & (STATUS_CU0 | STATUS_EXL | STATUS_ERL));
            const int rd = insn_rd(insn);
            if (usable && rs() == 0 && rd != COP0_COUNT && rd != COP0_RANDOM) {  // MFC0
                set_gpr(c, rt(), sign_extend32(static_cast<uint32_t>(c->cop0[rd])));
                break;
            }
            if (usable && rs() == 4 && rd == COP0_STATUS) {  // MTC0 Status
                const uint64_t v = static_cast<uint32_t>(t());
                if (!((status ^ v) & CAUSE_IP7)) {
                    c->cop0[COP0_STATUS] = v;
                    if (cop0_interrupt_enabled(c)) {
                        hand_over(c, loop);
                        cop0_interrupt_exception();
                        take_back(c, loop);
                    }
                    break;
                }
            }
            settle_and_remap(c, loop);
            hand_over(c, loop);
            cpu_cop0(insn);
            take_back(c, loop);
            break;
        }
        // The coprocessor 1 and 2 instructions neither read nor move the time.
        case 17:
            if (!fpu_fast(c, insn, loop.pc, loop.branch_target)) {
                hand_over(c, loop);
                cpu_cop1(insn);
                take_back(c, loop);
            }
            break;
        case 18:
            hand_over(c, loop);
            cpu_cop2(insn);
            take_back(c, loop);
            break;
        case 20: branch_likely(loop, s() == t(), insn); break;                               // BEQL
        case 21: branch_likely(loop, s() != t(), insn); break;                               // BNEL
        case 22: branch_likely(loop, c->gpr[rs()] <= 0, insn); break;                      // BLEZL
        case 23: branch_likely(loop, c->gpr[rs()] > 0, insn); break;                       // BGTZL
        case 24: case 25: set_gpr(c, rt(), static_cast<int64_t>(s() + imm64())); break;  // DADDI(U)
        case 34: case 38: {                                                           // LWL, LWR
            // A partial access is translated and faults at its aligned address.
            const uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va & ~3u, pa)) break;
            const uint32_t m = read_word(c, loop, pa);
            const uint32_t r = static_cast<uint32_t>(c->gpr[rt()]);
            const uint32_t v = (insn >> 26) == 34 ? merge_load_left(va & 3, r, m)
                                                  : merge_load_right(va & 3, r, m);
            set_gpr(c, rt(), sign_extend32(v));
            break;
        }
        case 26: case 27: {                                                           // LDL, LDR
            const uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va & ~7u, pa)) break;
            const uint64_t m = read_doubleword(c, loop, pa);
            const uint64_t r = t();
            const uint64_t v = (insn >> 26) == 26 ? merge_load_left(va & 7, r, m)
                                                  : merge_load_right(va & 7, r, m);
            set_gpr(c, rt(), static_cast<int64_t>(v));
            break;
        }
        case 32: {                                                                    // LB
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            set_gpr(c, rt(), static_cast<int8_t>(pa < RDRAM_SIZE ? *rdram_byte(pa) : 0xFF));
            break;
        }
        case 33: {                                                                    // LH
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            set_gpr(c, rt(), static_cast<int16_t>(load_half(pa)));
            break;
        }
        case 35: {                                                                    // LW
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            uint32_t w = read_word(c, loop, pa);
            set_gpr(c, rt(), sign_extend32(w));
            break;
        }
        case 36: {                                                                    // LBU
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            set_gpr(c, rt(), pa < RDRAM_SIZE ? *rdram_byte(pa) : 0xFF);
            break;
        }
        case 37: {                                                                    // LHU
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            set_gpr(c, rt(), load_half(pa));
            break;
        }
        case 39: {                                                                    // LWU
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            uint32_t w = read_word(c, loop, pa);
            set_gpr(c, rt(), w);
            break;
        }
        case 40: {                                                                    // SB
            uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va, pa)) break;
            if (pa < RDRAM_SIZE) *rdram_byte(pa) = static_cast<uint8_t>(t());
            break;
        }
        case 41: {                                                                    // SH
            uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va, pa)) break;
            if (pa < RDRAM_SIZE) {
                uint16_t h = static_cast<uint16_t>(t());
                std::memcpy(rdram_half(pa), &h, 2);
            }
            break;
        }
        case 42: case 46: {                                                           // SWL, SWR
            // Checked as a store first; the word is read only when the store does not cover it.
            const uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va & ~3u, pa)) break;
            const uint32_t k = va & 3, r = static_cast<uint32_t>(t());
            const bool left = (insn >> 26) == 42;
            uint32_t v = r;
            if (left && !store_left_is_whole(k))
                v = merge_store_left(k, r, read_word(c, loop, pa));
            else if (!left && !store_right_is_whole(k, 3))
                v = merge_store_right(k, r, read_word(c, loop, pa));
            write_word(c, loop, pa, v);
            break;
        }
        case 44: case 45: {                                                           // SDL, SDR
            const uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va & ~7u, pa)) break;
            const uint32_t k = va & 7;
            const uint64_t r = t();
            const bool left = (insn >> 26) == 44;
            uint64_t v = r;
            if (left && !store_left_is_whole(k))
                v = merge_store_left(k, r, read_doubleword(c, loop, pa));
            else if (!left && !store_right_is_whole(k, 7))
                v = merge_store_right(k, r, read_doubleword(c, loop, pa));
            write_doubleword(c, loop, pa, v);
            break;
        }
        case 43: {                                                                    // SW
            uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va, pa)) break;
            write_word(c, loop, pa, static_cast<uint32_t>(t()));
            break;
        }
        case 47: case 51: break;                                                      // CACHE, LWC3
        case 48: case 52:                                                             // LL, LLD
            settle(c, loop);
            hand_over(c, loop);
            cpu_load_linked(insn);
            take_back(c, loop);
            break;
        case 49: {                                                                    // LWC1
            if (!cop1_usable(c, loop)) break;
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            const uint32_t w = read_word(c, loop, pa);
            const uint32_t mask = fpu_view_mask(c);
            if (mask == 31) c->fpr[rt()] = w;  // with FR = 1 the upper half is cleared
            else *fpu_single_at(c, rt(), mask) = w;
            break;
        }
        case 50: case 54: case 58: case 62:                                   // LWC2 LDC2 SWC2 SDC2
            settle(c, loop);
            hand_over(c, loop);
            cpu_cop2_memory(insn);
            take_back(c, loop);
            break;
        case 53: {                                                                    // LDC1
            if (!cop1_usable(c, loop)) break;
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            *fpu_double_at(c, rt(), fpu_view_mask(c)) = read_doubleword(c, loop, pa);
            break;
        }
        case 55: {                                                                    // LD
            uint32_t va = effective_address(c, insn);
            if (!translate_load(c, loop, va, pa)) break;
            uint64_t d = read_doubleword(c, loop, pa);
            set_gpr(c, rt(), static_cast<int64_t>(d));
            break;
        }
        case 56: case 60:                                                             // SC, SCD
            settle(c, loop);
            hand_over(c, loop);
            cpu_store_conditional(insn);
            take_back(c, loop);
            break;
        case 57: {                                                                    // SWC1
            if (!cop1_usable(c, loop)) break;
            uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va, pa)) break;
            write_word(c, loop, pa, *fpu_single_at(c, rt(), fpu_view_mask(c)));
            break;
        }
        case 61: {                                                                    // SDC1
            if (!cop1_usable(c, loop)) break;
            uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va, pa)) break;
            write_doubleword(c, loop, pa, *fpu_double_at(c, rt(), fpu_view_mask(c)));
            break;
        }
        case 63: {                                                                    // SD
            uint32_t va = effective_address(c, insn);
            if (!translate_store(c, loop, va, pa)) break;
            write_doubleword(c, loop, pa, t());
            break;
        }
        default:  // ops 19, 28-31, 59
            raise(c, loop, EXC_RI);
            break;
    }
}

}  // namespace

int cpu_run(int32_t cycles) {
    cpu_state* const c = cpu;
    const uint32_t* const page_entry = c->pagemap->page_entry;
    int64_t budget = int64_t(cycles) - c->cycle_debt;
    if (budget < INT32_MIN) budget = INT32_MIN;
    if (budget > INT32_MAX) budget = INT32_MAX;
    c->cycles_left = static_cast<int32_t>(budget);
    c->cycle_debt = 0;
    if (cop0_interrupt_enabled(c)) cop0_interrupt_exception();
    loop_state loop{c->pc, c->branch_target, c->insn_addr, c->in_delay_slot, 0, 0, 0, NO_PAGE, 0,
                    page_entry};
    for (;;) {
        const uint32_t pc = loop.pc;
        loop.insn_addr = pc;
        uint32_t insn;
        const uint64_t offset = pc - loop.fetch_page;
        if (offset < 0x1000) {
            // A jump to an address that is not a multiple of 4 fetches the word holding it, as
            // the slow path below does.
            insn = *reinterpret_cast<const uint32_t*>(loop.fetch_base + (pc & ~3u));
        } else {
            const uint32_t entry = page_entry[pc >> 12];
            if (!(entry & PAGE_VALID)) {
                // The failed fetch costs no time; the next one is at the vector. The step
                // before it has cleared the delay-slot flag.
                loop.in_delay_slot = 0;
                settle(c, loop);
                hand_over(c, loop);
                cop0_tlb_exception((entry & PAGE_MAPPED) ? EXC_TLBL : EXC_REFILL_LOAD, pc);
                take_back(c, loop);
                if (c->cycles_left > 0 || loop.branch_target != BRANCH_NONE) continue;
                break;
            }
            const uint32_t pa = (entry & 0xFFFFF000) | (pc & 0xFFF);
            if (pa < RDRAM_SIZE) {
                insn = rdram[pa >> 2];
                loop.fetch_page = pc & 0xFFFFF000;
                loop.fetch_base = reinterpret_cast<uintptr_t>(rdram + ((entry & 0xFFFFF000) >> 2)) -
                                  (pc & 0xFFFFF000);
            } else {
                insn = read_word(c, loop, pa);
            }
        }
        if (__builtin_expect(loop.branch_target != BRANCH_NONE, 0)) {
            loop.in_delay_slot = 1;
            loop.pc = loop.branch_target;
            loop.branch_target = BRANCH_NONE;
        } else {
            loop.in_delay_slot = 0;
            loop.pc = pc + 4;
        }
        execute(c, loop, insn);
        if (loop.steps >= loop.quiet) {
            // The quiet stretch is used up or a call may have changed the time: pay what is
            // owed and look again. With nothing quiet ahead, this step is taken in full.
            settle(c, loop);
            const quiet_stretch q = look_ahead(c);
            loop.quiet = q.quiet;
            loop.countdowns = q.countdowns;
            if (loop.quiet == 0) {
                time_step(c);
                loop.in_delay_slot = 0;
                if (c->cycles_left <= 0 && loop.branch_target == BRANCH_NONE) break;
                continue;
            }
        }
        // A quiet step: nothing fires and the slice goes on, so it is only counted. It leaves
        // the delay-slot flag to the next fetch, which sets it anyway.
        ++loop.steps;
    }
    hand_over(c, loop);
    return static_cast<int32_t>(int64_t(cycles) - c->cycles_left);
}
