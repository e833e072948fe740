// Placeholder floating-point unit until it lands: without CU1 the coprocessor-unusable
// exception, otherwise a reserved instruction.
#include "cpu.h"

void cpu_cop1(uint32_t) {
    if (!(cpu->cop0[COP0_STATUS] & (1ull << 29))) {
        cpu->cop_unusable_ce = 1;
        cop0_cop_unusable_exception();
        return;
    }
    cop0_reserved_instruction_exception();
}
