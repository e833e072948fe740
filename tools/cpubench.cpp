// cpubench: the interpreter's cost per instruction. Fills RDRAM with a loop of one instruction
// kind (1024 copies, closed by a jump back and its delay slot), runs it through cpu_run in slices
// and prints one line a kind:
//
//   kind=NAME insns=N seconds=S insns_per_s=P
//
// N counts the emulated instructions (every kind here takes one cycle); S is the process's CPU
// time. Under callgrind, cpu_run's instruction count over N is the host instructions per
// emulated instruction.
//
//   cpubench [--insns N] [--kind NAME]
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bench_common.h"
#include "cpu.h"
#include "system.h"

namespace {

constexpr uint32_t CODE = 0x80001000;  // kseg0
constexpr uint32_t DATA = 0x80100000;
constexpr int COPIES = 1024;

constexpr uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd) {
    return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t fpu(uint32_t fmt, uint32_t funct, uint32_t ft, uint32_t fs, uint32_t fd) {
    return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}

// One kind: the repeated instruction and, for a branch, the delay slot after each copy.
struct kind {
    const char* name;
    uint32_t insn;
    bool with_delay_slot;
};

// Operands: r1 = 5, r2 = 7, r4 = DATA; f2, f4, f8, f10 hold small numbers.
const kind KINDS[] = {
    {"addu", rtype(33, 1, 2, 3), false},            // addu r3, r1, r2
    {"or", rtype(37, 1, 2, 3), false},              // or r3, r1, r2
    {"addiu", itype(9, 1, 3, 12), false},           // addiu r3, r1, 12
    {"nop", 0, false},                              // sll r0, r0, 0
    {"bne_taken", itype(5, 1, 0, 1), true},         // bne r1, r0, +1 (to after its delay slot)
    {"bne_not_taken", itype(5, 1, 1, 1), true},     // bne r1, r1, +1
    {"lw", itype(35, 4, 3, 8), false},              // lw r3, 8(r4)
    {"sw", itype(43, 4, 2, 8), false},              // sw r2, 8(r4)
    {"add_s", fpu(16, 0, 4, 2, 6), false},          // add.s f6, f2, f4
    {"mul_d", fpu(17, 2, 10, 8, 12), false},        // mul.d f12, f8, f10
};

void load_loop(const kind& k) {
    uint32_t pa = CODE & 0x1FFFFFFF;
    for (int i = 0; i < COPIES; ++i) {
        rdram[pa >> 2] = k.insn;
        pa += 4;
        if (k.with_delay_slot) {
            rdram[pa >> 2] = 0;
            pa += 4;
        }
    }
    rdram[pa >> 2] = (2u << 26) | ((CODE >> 2) & 0x3FFFFFF);  // j CODE
    rdram[(pa + 4) >> 2] = 0;
}

void set_up(const kind& k) {
    std::memset(rdram, 0, RDRAM_SIZE);
    load_loop(k);
    cpu->cop0[COP0_STATUS] = (1u << 29) | (1u << 26);  // kernel, CU1, FR = 1, interrupts off
    cpu->pc = CODE;
    cpu->branch_target = 0xFFFFFFFF;
    cpu->gpr[1] = 5;
    cpu->gpr[2] = 7;
    cpu->gpr[4] = static_cast<int32_t>(DATA);
    const double f = 1.25;
    for (int n : {2, 4, 8, 10}) std::memcpy(&cpu->fpr[n], &f, sizeof f);
    const float s = 1.5f;
    for (int n : {2, 4}) std::memcpy(&cpu->fpr[n], &s, sizeof s);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t insns = 20000000;
    const char* only = nullptr;
    if (!bench_parse_options(argc, argv, "cpubench", insns, only)) return 2;
    bench_power_on();
    int found = 0;
    for (const kind& k : KINDS) {
        if (only && std::strcmp(only, k.name) != 0) continue;
        ++found;
        set_up(k);
        int64_t done = 0;
        const double start = bench_cpu_seconds();
        while (done < insns) done += cpu_run(100000);
        const double seconds = bench_cpu_seconds() - start;
        std::printf("kind=%s insns=%lld seconds=%.3f insns_per_s=%.0f\n", k.name,
                    static_cast<long long>(done), seconds, seconds > 0 ? done / seconds : 0.0);
    }
    machine_close_rom();
    if (!found) {
        std::fprintf(stderr, "cpubench: no kind named %s\n", only);
        return 2;
    }
    return 0;
}
