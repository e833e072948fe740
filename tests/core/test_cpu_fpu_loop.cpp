// The interpreter runs the common floating-point instructions inside its loop; they must give
// exactly what cpu_cop1 gives, in both register layouts and with the divide-by-zero trap on or
// off.
#include <cmath>
#include <cstring>

#include "cpu_fixture.h"
#include "fpu_fixture.h"

namespace {

using namespace fpu_test;

class CpuFpuLoopTest : public CpuTest {};

// What the instructions may change.
struct fpu_view {
    uint64_t fpr[32];
    int64_t gpr[32];
    uint8_t cc[8];
    uint64_t fcr31, cause, epc;
    uint32_t pc;
};

fpu_view view() {
    fpu_view v;
    std::memset(&v, 0, sizeof v);
    std::memcpy(v.fpr, cpu->fpr, sizeof v.fpr);
    std::memcpy(v.gpr, cpu->gpr, sizeof v.gpr);
    std::memcpy(v.cc, cpu->cop_condition[1], sizeof v.cc);
    v.fcr31 = cpu->cop1_control[31];
    v.cause = cpu->cop0[COP0_CAUSE];
    v.epc = cpu->cop0[COP0_EPC];
    v.pc = cpu->pc;
    return v;
}

TEST_F(CpuFpuLoopTest, LoopGivesWhatCpuCop1Gives) {
    const uint32_t ops[] = {
        cop1_op(FMT_S, 3, 1, 6, 0),   // ADD.S f6, f1, f3
        cop1_op(FMT_D, 10, 2, 8, 1),  // SUB.D f8, f2, f10
        cop1_op(FMT_S, 11, 9, 7, 2),  // MUL.S f7, f9, f11
        cop1_op(FMT_D, 5, 3, 9, 2),   // MUL.D f9, f3, f5
        cop1_op(FMT_S, 4, 1, 12, 3),  // DIV.S by a zero register
        cop1_op(FMT_D, 4, 2, 12, 3),  // DIV.D by a zero register
        cop1_op(FMT_S, 5, 1, 12, 3),  // DIV.S by the other half of the zero register
        cop1_op(FMT_D, 6, 2, 14, 3),  // DIV.D
        cop1_op(FMT_S, 0, 3, 13, 6),  // MOV.S f13, f3
        cop1_op(FMT_D, 0, 3, 15, 6),  // MOV.D f15, f3
        compare_op(FMT_S, 12, 1, 3, 3),   // C.LT.S cc3
        compare_op(FMT_D, 2, 2, 2, 0),    // C.EQ.D cc0
        compare_op(FMT_S, 1, 1, 17, 5),   // C.UN.S with a NaN
        compare_op(FMT_D, 13, 17, 2, 7),  // C.NGE.D with a NaN
        compare_op(FMT_S, 6, 9, 9, 1),    // C.ULE.S
        cop1_move(RS_MFC1, 5, 3),
        cop1_move(RS_DMFC1, 6, 5),
        cop1_move(RS_MTC1, 7, 9),
        cop1_move(RS_DMTC1, 8, 11),
        cop1_op(FMT_S, 0, 3, 20, 5),   // ABS.S, left to cpu_cop1
        cop1_op(FMT_D, 0, 2, 21, 32),  // CVT.S.D, left to cpu_cop1
    };
    const double doubles[] = {1.5, -2.25, 1e300, 3.0e-5, -0.0, 7.0, std::nan(""), 0.1};
    for (bool fr : {false, true}) {
        for (uint64_t enable : {0ull, 0x400ull}) {
            for (uint32_t insn : ops) {
                SCOPED_TRACE(::testing::Message() << "FR " << fr << " enable " << enable
                                                  << " insn " << std::hex << insn);
                cpu->cop0[COP0_STATUS] = STATUS_CU1 | (fr ? STATUS_FR : 0);
                cpu->cop0[COP0_CAUSE] = 0;
                cpu->cop0[COP0_EPC] = 0;
                cpu->cop1_control[31] = enable;
                for (int i = 0; i < 32; ++i) {
                    cpu->fpr[i] = bits_of(doubles[i % 8]) ^ (uint64_t(i) << 20);
                    cpu->gpr[i] = static_cast<int64_t>(0x0123456789ABCDEFull * (i + 1));
                }
                cpu->fpr[4] = 0;
                cpu->fpr[17] = bits_of(std::nan("")) | 0x7FC00000;  // NaN in either view
                cpu->gpr[0] = 0;
                std::memset(cpu->cop_condition[1], 0, 8);
                static cpu_state start;
                std::memcpy(&start, cpu, sizeof start);

                load({insn});
                cpu->pc = CODE;
                cpu_run(1);
                const fpu_view looped = view();

                std::memcpy(cpu, &start, sizeof start);
                cpu->insn_addr = CODE;
                cpu->pc = CODE + 4;
                cpu->branch_target = 0xFFFFFFFF;
                cpu->in_delay_slot = 0;
                cpu_cop1(insn);
                const fpu_view direct = view();

                EXPECT_EQ(std::memcmp(looped.fpr, direct.fpr, sizeof looped.fpr), 0);
                EXPECT_EQ(std::memcmp(looped.gpr, direct.gpr, sizeof looped.gpr), 0);
                EXPECT_EQ(std::memcmp(looped.cc, direct.cc, sizeof looped.cc), 0);
                EXPECT_EQ(looped.fcr31, direct.fcr31);
                EXPECT_EQ(looped.cause, direct.cause);
                EXPECT_EQ(looped.epc, direct.epc);
                EXPECT_EQ(looped.pc, direct.pc);
            }
        }
    }
}

}  // namespace
