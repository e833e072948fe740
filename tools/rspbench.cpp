// rspbench: the signal processor's interpreter speed. Places one microcode loop in imem (a vertex
// transform of two vertices an iteration built from the multiply-accumulate family with vector
// loads and stores; a scalar loop with branches and dmem traffic; a loop of reciprocals and
// inverse square roots; the other vector loads and stores at every even alignment; the SDK's
// patterns: vertex fields at odd addresses, a packed colour, a transpose and the dequantising
// multiply), runs it through rsp_run in slices of whole iterations and prints one line a loop:
//
//   kind=NAME insns=N seconds=S insns_per_s=P
//
// N counts the instructions the RSP executes, a taken branch's delay slot as one of its own (the
// console runs one a cycle, 62.5 million a second); S is the process's CPU time. Under callgrind,
// rsp_run's instruction count over N is the interpreter's host cost per RSP instruction.
//
//   rspbench [--insns N] [--kind NAME]
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench_common.h"
#include "rsp.h"
#include "system.h"

namespace {

constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t rtype(uint32_t funct, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t j(uint32_t address) { return (2u << 26) | (address >> 2); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) {
    return itype(4, rs, rt, static_cast<uint32_t>(words));
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(9, rs, rt, imm); }
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(12, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(13, rs, rt, imm); }
constexpr uint32_t lw(uint32_t rt, uint32_t base, uint32_t off) { return itype(35, base, rt, off); }
constexpr uint32_t sw(uint32_t rt, uint32_t base, uint32_t off) { return itype(43, base, rt, off); }
constexpr uint32_t lh(uint32_t rt, uint32_t base, uint32_t off) { return itype(33, base, rt, off); }
constexpr uint32_t sh(uint32_t rt, uint32_t base, uint32_t off) { return itype(41, base, rt, off); }
constexpr uint32_t lbu(uint32_t rt, uint32_t base, uint32_t off) { return itype(36, base, rt, off); }
constexpr uint32_t sb(uint32_t rt, uint32_t base, uint32_t off) { return itype(40, base, rt, off); }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return rtype(0, rd, 0, rt, sa); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return rtype(2, rd, 0, rt, sa); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(33, rd, rs, rt); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(35, rd, rs, rt); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(37, rd, rs, rt); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(38, rd, rs, rt); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(42, rd, rs, rt); }

// A vector operation vd = vs op vt[e]; the divide operations name their destination element in
// the vs field.
constexpr uint32_t vop(uint32_t funct, uint32_t vd, uint32_t vs, uint32_t vt, uint32_t e = 0) {
    return (0x12u << 26) | ((16 + e) << 21) | (vt << 16) | (vs << 11) | (vd << 6) | funct;
}
constexpr uint32_t VMULF = 0, VMULQ = 3, VMUDL = 4, VMUDN = 6, VRNDN = 10, VMACQ = 11, VMADM = 13,
                   VMADN = 14, VMADH = 15, VCL = 36, VCH = 37, VRCP = 48, VRCPL = 49, VRCPH = 50,
                   VRSQ = 52, VRSQH = 54;
constexpr uint32_t cfc2(uint32_t rt, uint32_t rd) {
    return (0x12u << 26) | (2u << 21) | (rt << 16) | (rd << 11);
}
// LWC2 and SWC2: member, vt[e], offset in units of the member's size, base register.
constexpr uint32_t lwc2(uint32_t member, uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    return (50u << 26) | (base << 21) | (vt << 16) | (member << 11) | (e << 7) |
           (static_cast<uint32_t>(offset) & 0x7F);
}
constexpr uint32_t swc2(uint32_t member, uint32_t vt, uint32_t e, int32_t offset, uint32_t base) {
    return lwc2(member, vt, e, offset, base) ^ (8u << 26);
}
constexpr uint32_t LSV = 1, LLV = 2, LDV = 3, LQV = 4, LRV = 5, LPV = 6, LUV = 7, LTV = 11;
constexpr uint32_t SSV = 1, SLV = 2, SDV = 3, SQV = 4, SRV = 5, SPV = 6, SUV = 7, STV = 11;

// One loop, from imem offset 0 back to it. Every iteration takes the same number of
// instructions whichever way its branches go: `executed` counting delay slots, `counted` as
// rsp_run counts them (a taken branch and its delay slot as one).
struct kind {
    const char* name;
    std::vector<uint32_t> code;
    int executed, counted;
};

// Two vertices an iteration (x, y, z, w each): transformed by a 4 x 4 matrix of 16.16 values held
// as integer rows v8-v11 and fraction rows v12-v15, clip-tested against w, scaled to the screen
// and stored with their clip flags. r1 walks the vertices (0x000-0x3F0).
kind vector_loop() {
    return {"vector",
            {
                lwc2(LDV, 0, 0, 0, 1),        // ldv v0[0], 0(r1)
                lwc2(LDV, 0, 8, 1, 1),        // ldv v0[8], 8(r1)
                vop(VMUDN, 4, 12, 0, 4),      // vmudn v4, v12, v0[0h]
                vop(VMADH, 4, 8, 0, 4),       // vmadh v4, v8, v0[0h]
                vop(VMADN, 4, 13, 0, 5),      // vmadn v4, v13, v0[1h]
                vop(VMADH, 4, 9, 0, 5),       // vmadh v4, v9, v0[1h]
                vop(VMADN, 4, 14, 0, 6),      // vmadn v4, v14, v0[2h]
                vop(VMADH, 4, 10, 0, 6),      // vmadh v4, v10, v0[2h]
                vop(VMADN, 4, 15, 0, 7),      // vmadn v4, v15, v0[3h]
                vop(VMADH, 5, 11, 0, 7),      // vmadh v5, v11, v0[3h]: v5 the integer parts
                vop(VMADN, 4, 31, 31, 8),     // vmadn v4, v31, v31[0]: v4 the fractions
                vop(VCH, 6, 5, 5, 7),         // vch v6, v5, v5[3h]
                vop(VCL, 6, 4, 4, 7),         // vcl v6, v4, v4[3h]
                cfc2(4, 1),                   // cfc2 r4, vcc
                vop(VMUDL, 7, 4, 30, 0),      // vmudl v7, v4, v30: the viewport scale
                vop(VMADM, 7, 5, 30, 0),      // vmadm v7, v5, v30
                vop(VMADN, 7, 4, 29, 0),      // vmadn v7, v4, v29
                vop(VMADH, 7, 5, 29, 0),      // vmadh v7, v5, v29
                sll(2, 1, 1),                 // sll r2, r1, 1
                addiu(2, 2, 0x800),           // addiu r2, r2, 0x800
                swc2(SQV, 5, 0, 0, 2),        // sqv v5[0], 0(r2)
                swc2(SQV, 4, 0, 1, 2),        // sqv v4[0], 16(r2)
                swc2(SDV, 7, 0, -64, 2),      // sdv v7[0], -512(r2)
                sh(4, 1, 0x400),              // sh r4, 0x400(r1)
                addiu(1, 1, 16),              // addiu r1, r1, 16
                andi(1, 1, 0x3F0),            // andi r1, r1, 0x3f0
                j(0),                         // j loop
                swc2(SDV, 7, 8, -63, 2),      // sdv v7[8], -504(r2)
            },
            28,
            27};
}

// Words of a table (0x000-0x7FF) combined into a second one (0x800-0xFFF), with a branch on each
// word's low bit whose two arms take the same number of instructions.
kind scalar_loop() {
    return {"scalar",
            {
                lw(4, 1, 0),          //  0: lw r4, 0(r1)
                lw(5, 1, 4),          //  1: lw r5, 4(r1)
                addu(6, 4, 5),        //  2: addu r6, r4, r5
                sll(7, 6, 3),         //  3: sll r7, r6, 3
                xor_(8, 7, 4),        //  4: xor r8, r7, r4
                sw(8, 1, 0x800),      //  5: sw r8, 0x800(r1)
                andi(9, 4, 1),        //  6: andi r9, r4, 1
                beq(9, 0, 4),         //  7: beq r9, r0, even
                lh(10, 1, 2),         //  8: lh r10, 2(r1)
                addiu(11, 11, 1),     //  9: addiu r11, r11, 1
                j(15 * 4),            // 10: j join
                sll(12, 11, 1),       // 11: sll r12, r11, 1
                addiu(13, 13, 1),     // 12: even: addiu r13, r13, 1
                subu(12, 13, 11),     // 13: subu r12, r13, r11
                srl(14, 12, 2),       // 14: srl r14, r12, 2
                sh(10, 1, 0x804),     // 15: join: sh r10, 0x804(r1)
                lbu(15, 1, 3),        // 16: lbu r15, 3(r1)
                sb(15, 1, 0x806),     // 17: sb r15, 0x806(r1)
                slt(16, 4, 5),        // 18: slt r16, r4, r5
                addu(17, 17, 16),     // 19: addu r17, r17, r16
                addiu(1, 1, 8),       // 20: addiu r1, r1, 8
                andi(1, 1, 0x7F8),    // 21: andi r1, r1, 0x7f8
                j(0),                 // 22: j loop
                or_(18, 17, 12),      // 23: or r18, r17, r12
            },
            21,
            19};
}

// Four inputs an iteration: a 32-bit reciprocal in two halves, a 16-bit reciprocal, an inverse
// square root and a double-precision reciprocal, the results scaled and stored.
kind divide_loop() {
    return {"divide",
            {
                lwc2(LDV, 1, 0, 0, 1),        // ldv v1[0], 0(r1)
                vop(VRCPH, 2, 0, 1, 8),       // vrcph v2[0], v1[0]
                vop(VRCPL, 3, 0, 1, 9),       // vrcpl v3[0], v1[1]
                vop(VRCPH, 2, 0, 31, 8),      // vrcph v2[0], v31[0]
                vop(VRCP, 3, 1, 1, 10),       // vrcp v3[1], v1[2]
                vop(VRCPH, 2, 1, 31, 8),      // vrcph v2[1], v31[0]
                vop(VRSQ, 3, 2, 1, 11),       // vrsq v3[2], v1[3]
                vop(VRSQH, 2, 2, 31, 8),      // vrsqh v2[2], v31[0]
                vop(VRCPL, 3, 3, 1, 9),       // vrcpl v3[3], v1[1]
                vop(VRCPH, 2, 3, 31, 8),      // vrcph v2[3], v31[0]
                vop(VMUDN, 4, 3, 30, 0),      // vmudn v4, v3, v30
                vop(VMADH, 4, 2, 30, 0),      // vmadh v4, v2, v30
                vop(VMADN, 5, 31, 31, 8),     // vmadn v5, v31, v31[0]
                vop(VMULF, 6, 4, 1, 0),       // vmulf v6, v4, v1
                sll(2, 1, 1),                 // sll r2, r1, 1
                addiu(2, 2, 0x800),           // addiu r2, r2, 0x800
                swc2(SDV, 4, 0, 0, 2),        // sdv v4[0], 0(r2)
                swc2(SDV, 5, 0, 1, 2),        // sdv v5[0], 8(r2)
                addiu(1, 1, 8),               // addiu r1, r1, 8
                andi(1, 1, 0x3F8),            // andi r1, r1, 0x3f8
                j(0),                         // j loop
                swc2(SDV, 6, 0, -64, 2),      // sdv v6[0], -512(r2)
            },
            22,
            21};
}

// The vector loads and stores at every even alignment, as audio and texture microcode use them:
// r1 walks the input 2 bytes an iteration (0x000-0x3FE), the stores go to r1 + 0x800 on.
kind loadstore_loop() {
    return {"loadstore",
            {
                lwc2(LSV, 1, 2, 0, 1),        // lsv v1[2], 0(r1)
                lwc2(LLV, 2, 4, 0, 1),        // llv v2[4], 0(r1)
                lwc2(LDV, 3, 2, 0, 1),        // ldv v3[2], 0(r1)
                lwc2(LQV, 4, 0, 0, 1),        // lqv v4[0], 0(r1)
                lwc2(LRV, 4, 0, 1, 1),        // lrv v4[0], 16(r1)
                lwc2(LPV, 5, 0, 0, 1),        // lpv v5[0], 0(r1)
                lwc2(LUV, 6, 0, 1, 1),        // luv v6[0], 8(r1)
                swc2(SSV, 1, 2, 0, 2),        // ssv v1[2], 0(r2)
                swc2(SLV, 2, 4, 1, 2),        // slv v2[4], 4(r2)
                swc2(SDV, 3, 2, 1, 2),        // sdv v3[2], 8(r2)
                swc2(SQV, 4, 0, 1, 2),        // sqv v4[0], 16(r2)
                swc2(SRV, 4, 0, 2, 2),        // srv v4[0], 32(r2)
                swc2(SPV, 5, 0, 5, 2),        // spv v5[0], 40(r2)
                swc2(SUV, 6, 0, 6, 2),        // suv v6[0], 48(r2)
                addiu(1, 1, 2),               // addiu r1, r1, 2
                andi(1, 1, 0x3FE),            // andi r1, r1, 0x3fe
                j(0),                         // j loop
                addiu(2, 1, 0x800),           // addiu r2, r1, 0x800
            },
            18,
            17};
}

// What the SDK's microcode does with the vector unit's odd cases: vertex fields read with LSV at
// odd addresses (where records of 45 bytes put them), stored with SUV at odd addresses and a
// second vertex's colour packed with SUV at element 4, a matrix turned through a register group
// with LTV and STV, and the MPEG decoder's dequantisation (VMULQ, then VRNDN with the vs field 1,
// the SDK's vrndn16, then VMACQ). r1 walks the input 2 bytes an iteration (0x000-0x3FE) and the
// fields are read from r1 | 1, so that A & 3 takes 1 and 3 in turn; the stores go to r1 + 0x800
// on.
kind sdk_loop() {
    return {"sdk",
            {
                ori(3, 1, 1),                 // ori r3, r1, 1: an odd field address
                lwc2(LSV, 1, 2, 0, 3),        // lsv v1[2], 0(r3)
                lwc2(LSV, 1, 4, 2, 3),        // lsv v1[4], 4(r3)
                vop(VMULQ, 2, 1, 30, 8),      // vmulq v2, v1, v30[0]
                vop(VRNDN, 2, 1, 29, 0),      // vrndn16 v2, v29
                vop(VMACQ, 3, 0, 0, 0),       // vmacq v3
                ori(4, 2, 1),                 // ori r4, r2, 1
                swc2(SUV, 1, 0, 0, 4),        // suv v1[0], 0(r4)
                swc2(SUV, 3, 4, 1, 4),        // suv v3[4], 8(r4)
                andi(5, 1, 0x3F0),            // andi r5, r1, 0x3f0
                lwc2(LTV, 16, 2, 0, 5),       // ltv v16[2], 0(r5)
                andi(6, 2, 0xFF0),            // andi r6, r2, 0xff0
                swc2(STV, 16, 4, 1, 6),       // stv v16[4], 16(r6)
                addiu(1, 1, 2),               // addiu r1, r1, 2
                andi(1, 1, 0x3FE),            // andi r1, r1, 0x3fe
                j(0),                         // j loop
                addiu(2, 1, 0x800),           // addiu r2, r1, 0x800
            },
            17,
            16};
}

// Pseudo-random dmem contents and registers, the same on every run.
uint32_t next_random(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

void set_up(const kind& k) {
    std::memset(imem, 0, sizeof imem);
    for (size_t i = 0; i < k.code.size(); ++i) imem[i] = k.code[i];
    uint32_t seed = 12345;
    for (uint32_t& word : dmem) word = next_random(seed);
    std::memset(&rsp, 0, sizeof rsp);
    for (int v = 8; v < 16; ++v)
        for (int lane = 0; lane < 8; ++lane)
            rsp.vr[v].lane[lane] = static_cast<uint16_t>(next_random(seed) >> (v < 12 ? 22 : 16));
    for (int lane = 0; lane < 8; ++lane) {
        rsp.vr[29].lane[lane] = 0x0200;  // viewport translation
        rsp.vr[30].lane[lane] = 0x0140;  // viewport scale
    }
    rsp.sr[2] = 0x800;
    rcp_registers.SP_STATUS = 0;
    rcp_registers.SP_PC = 0x04001000;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t insns = 50000000;
    const char* only = nullptr;
    if (!bench_parse_options(argc, argv, "rspbench", insns, only)) return 2;
    bench_power_on();
    int found = 0, status = 0;
    for (const kind& k :
         {vector_loop(), scalar_loop(), divide_loop(), loadstore_loop(), sdk_loop()}) {
        if (only && std::strcmp(only, k.name) != 0) continue;
        ++found;
        set_up(k);
        // Slices of whole iterations, about a scan line's worth each.
        const int iterations = static_cast<int>(rsp_instructions_per_line) / k.counted;
        int64_t done = 0;
        const double start = bench_cpu_seconds();
        while (done < insns) {
            rsp_run(iterations * k.counted);
            done += static_cast<int64_t>(iterations) * k.executed;
        }
        const double seconds = bench_cpu_seconds() - start;
        if (rcp_registers.SP_PC != 0x04001000 || rcp_registers.SP_STATUS != 0) {
            std::fprintf(stderr, "rspbench: %s did not end a slice at its start\n", k.name);
            status = 1;
        }
        std::printf("kind=%s insns=%lld seconds=%.3f insns_per_s=%.0f\n", k.name,
                    static_cast<long long>(done), seconds, seconds > 0 ? done / seconds : 0.0);
    }
    machine_close_rom();
    if (!found) {
        std::fprintf(stderr, "rspbench: no kind named %s\n", only);
        return 2;
    }
    return status;
}
