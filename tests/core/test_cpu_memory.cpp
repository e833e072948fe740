// Loads and stores: byte lanes, partial words, load-linked pairs, the coprocessor forms and the
// word write path.
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "rsp.h"

namespace {

using namespace mips;

// Fixture for single-instruction memory tests: each case places one instruction at CODE, runs it
// with one step, and then reads registers, memory and COP0 to judge it.
class CpuMemoryTest : public CpuTest {
protected:
    // The console's byte at physical address a (big-endian words held in host order).
    static uint8_t& byte_at(uint32_t a) { return reinterpret_cast<uint8_t*>(rdram)[a ^ 3]; }

    // Runs one instruction with r1 = base address, r2 = the data register.
    static void run_one(uint32_t insn, uint32_t base, int64_t data) {
        // Every case starts from the same point: pc at CODE, Cause cleared, and Status bit 1 (EXL)
        // cleared. Without the EXL clear, a fault left by an earlier case would change the vector
        // and the EPC that a later faulting case reports.
        cpu->pc = CODE;
        cpu->cop0[COP0_CAUSE] = 0;
        cpu->cop0[COP0_STATUS] &= ~2ull;
        // The 32-bit base is sign-extended, as the CPU forms addresses: 0x80000100 becomes
        // 0xFFFFFFFF80000100.
        cpu->gpr[1] = static_cast<int32_t>(base);
        cpu->gpr[2] = data;
        load({insn});
        step();
    }
    // A non-branching instruction that completes leaves pc at CODE + 4. Any exception sends pc to
    // a vector, so this also reports true when pc lands anywhere else.
    static bool faulted() { return cpu->pc != CODE + 4; }
};

TEST_F(CpuMemoryTest, ByteAndHalfwordLanes) {
    // Big-endian bytes 11 22 33 84 sit at offsets 0 to 3. LB at +3 reads 0x84, which sign-extends
    // to -124, and LBU reads 132.
    rdram[0x100 >> 2] = 0x11223384;
    struct Case {
        const char* name;
        uint32_t op;
        uint32_t va;
        int64_t expected;
    } cases[] = {
        {"LB 0", 32, 0x80000100, 0x11},
        {"LB 3 sign-extends", 32, 0x80000103, int8_t(0x84)},
        {"LBU 3", 36, 0x80000103, 0x84},
        {"LH 0", 33, 0x80000100, 0x1122},
        {"LH 2 sign-extends", 33, 0x80000102, int16_t(0x3384)},
        {"LHU 2", 37, 0x80000102, 0x3384},
        {"LB past 8 MB", 32, 0xA0800000, -1},
        {"LBU past 8 MB", 36, 0xA0800000, 255},
        {"LH past 8 MB", 33, 0xA0800000, -1},
        {"LHU past 8 MB", 37, 0xA0800000, 0xFFFF},
        {"LW", 35, 0x80000100, 0x11223384},
        {"LWU", 39, 0xA0000100, 0x11223384},
    };
    // A known DMEM word, so that the byte and halfword stores to 0xA4000000 below can be shown to
    // leave it alone.
    dmem[0] = 0x12345678;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mem(op, rt, base, offset) loads into r3 from r1 + 0, with r1 holding the case's address.
        run_one(mem(c.op, 3, 1, 0), c.va, 0);
        EXPECT_EQ(cpu->gpr[3], c.expected);
    }
    // Bit 31 is set: LW must sign-extend it to 0xFFFFFFFF80000000, while LWU zero-extends it.
    rdram[0x300 >> 2] = 0x80000000;
    run_one(mem(35, 3, 1, 0), 0x80000300, 0);
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[3]), 0xFFFFFFFF80000000ull);
    run_one(mem(39, 3, 1, 0), 0x80000300, 0);
    EXPECT_EQ(cpu->gpr[3], 0x80000000);
    // Stores.
    rdram[0x100 >> 2] = 0;
    // Only the low byte 0xAA of 0x1AA is stored, into byte 1 of the word (offset 1), which gives
    // 0x00AA0000.
    run_one(mem(40, 2, 1, 1), 0x80000100, 0x1AA);  // SB
    EXPECT_EQ(rdram[0x100 >> 2], 0x00AA0000u);
    // The low half 0xBEEF of 0x1BEEF goes into bytes 2 to 3. The byte written by the SB above
    // stays.
    run_one(mem(41, 2, 1, 2), 0x80000100, 0x1BEEF);  // SH
    EXPECT_EQ(rdram[0x100 >> 2], 0x00AABEEFu);
    // Byte and halfword stores outside RDRAM are dropped; a word store lands.
    run_one(mem(40, 2, 1, 0), 0xA4000000, 0x55);
    // A halfword store to DMEM, also dropped.
    run_one(mem(41, 2, 1, 0), 0xA4000004, 0x55);
    // Both DMEM stores were dropped, so the word still holds its seeded value.
    EXPECT_EQ(dmem[0], 0x12345678u);
    run_one(sw(2, 1, 0), 0xA4000000, 0x55);
    EXPECT_EQ(dmem[0], 0x55u);
    // A byte store to a register is not dropped like the DMEM ones: writing 0x2 leaves SP_STATUS
    // bit 0 set.
    run_one(mem(40, 2, 1, 0), 0xA4040010, 0x2);  // SB to SP_STATUS
    EXPECT_EQ(rcp_registers.SP_STATUS & 1, 1u);
    run_one(sw(2, 1, 0), 0xA4040010, 0x1);  // SW clears the halt bit
    EXPECT_EQ(rcp_registers.SP_STATUS & 1, 0u);
}

// Outside RDRAM a byte or halfword load reads the containing word through the read map and
// takes its addressed lane: the cartridge ROM, the RSP's memories and PIF RAM alike.
TEST_F(CpuMemoryTest, ByteAndHalfwordLoadsOutsideRdram) {
    // One word is seeded in each region so that every byte and halfword lane can be checked
    // against it.
    rom_image[0x40 >> 2] = 0x8192A3B4;
    dmem[0x10 >> 2] = 0xC1D2E3F4;
    imem[0x20 >> 2] = 0x01020304;
    // PIF RAM is filled byte by byte in address order, so its word at 0x10 reads as 0xA5A6A7A8.
    for (uint32_t i = 0; i < 4; ++i) pif_ram[0x10 + i] = uint8_t(0xA5 + i);  // 0xA5A6A7A8
    struct Region {
        const char* name;
        uint32_t va;
        uint32_t word;
    } regions[] = {
        {"cartridge ROM", 0xB0000040, 0x8192A3B4},
        {"DMEM", 0xA4000010, 0xC1D2E3F4},
        {"IMEM", 0xA4001020, 0x01020304},
        {"PIF RAM", 0xBFC007D0, 0xA5A6A7A8},
    };
    // The inner loop covers all four lane offsets and all four load kinds for each region.
    for (const Region& r : regions) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(std::string(r.name) + " byte " + std::to_string(lane));
            // Lane 0 is the top byte. For example, lane 1 of 0x8192A3B4 gives 0x92.
            const uint8_t byte = uint8_t(r.word >> (24 - 8 * lane));
            // Address bit 1 picks the half. Lanes 0 and 1 expect the high half and lanes 2 and 3
            // the low half, so an odd address reads the halfword at the even address below it.
            const uint16_t half = uint16_t(r.word >> ((lane & 2) ? 0 : 16));
            run_one(mem(32, 3, 1, 0), r.va + lane, 0);  // LB
            // The expected value is sign-extended through int8_t: 0x81 from the ROM word becomes
            // -127.
            EXPECT_EQ(cpu->gpr[3], int8_t(byte));
            run_one(mem(36, 3, 1, 0), r.va + lane, 0);  // LBU
            EXPECT_EQ(cpu->gpr[3], byte);
            run_one(mem(33, 3, 1, 0), r.va + lane, 0);  // LH, taken at the even address
            EXPECT_EQ(cpu->gpr[3], int16_t(half));
            run_one(mem(37, 3, 1, 0), r.va + lane, 0);  // LHU
            EXPECT_EQ(cpu->gpr[3], half);
        }
    }
    // The word is read once, with its side effects: a byte of DPC_CLOCK ticks the clock once.
    rcp_registers.DPC_STATUS = 0;
    // Byte 3 of the word at 0x04100010 is its lowest byte. After the single read the register
    // holds 0x10D, and the byte loaded is 0x0D, the low byte of the value after that read's own
    // update.
    rcp_registers.DPC_CLOCK = 0x100;
    run_one(mem(36, 3, 1, 0), 0xA4100013, 0);
    EXPECT_EQ(rcp_registers.DPC_CLOCK, 0x10Du);
    EXPECT_EQ(cpu->gpr[3], 0x0D);
}

TEST_F(CpuMemoryTest, MisalignedAccessesStayInsideRdram) {
    // 0x7FFFFF is the last byte of the 8 MB RDRAM. The expected bytes at 0x7FFFFE and 0x7FFFFF
    // show that the halfword is placed at the even address below, so nothing is written past the
    // end.
    run_one(mem(41, 2, 1, 0), 0x807FFFFF, 0xBEEF);  // SH at the last byte
    EXPECT_EQ(byte_at(0x7FFFFE), 0xBE);
    EXPECT_EQ(byte_at(0x7FFFFF), 0xEF);
    run_one(mem(37, 3, 1, 0), 0x807FFFFF, 0);  // LHU
    EXPECT_EQ(cpu->gpr[3], 0xBEEF);
    // A word store at ...FFFD lands on the aligned word 0x7FFFFC.
    run_one(sw(2, 1, 0), 0x807FFFFD, 0x01020304);
    EXPECT_EQ(rdram[0x7FFFFC >> 2], 0x01020304u);
    run_one(mem(35, 3, 1, 0), 0x807FFFFE, 0);  // LW
    EXPECT_EQ(cpu->gpr[3], 0x01020304);
    // The high word comes from the last RDRAM word, and the low word, read past the end, comes
    // back as 0xFFFFFFFF, like the "past 8 MB" byte loads above.
    run_one(mem(55, 3, 1, 0), 0x807FFFFC, 0);  // LD: the low word lies past RDRAM
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[3]), 0x01020304FFFFFFFFull);
    // The high word lands in the last RDRAM word. The low word would fall past RDRAM and is not
    // written.
    run_one(mem(63, 2, 1, 0), 0x807FFFFC, 0x1111111122222222ll);  // SD
    EXPECT_EQ(rdram[0x7FFFFC >> 2], 0x11111111u);
    // Offset 0xFFD aligns down to 0xFFC, which is word 1023, the last word of the 4 KB DMEM.
    run_one(sw(2, 1, 0), 0xA4000FFD, 0x0A0B0C0D);  // the last word of DMEM
    EXPECT_EQ(dmem[1023], 0x0A0B0C0Du);
}

TEST_F(CpuMemoryTest, DoublewordOrder) {
    // In a doubleword, the high 32 bits go to the lower address: 0x00112233 at 0x400 and
    // 0x44556677 at 0x404.
    run_one(mem(63, 2, 1, 0), 0x80000400, static_cast<int64_t>(0x0011223344556677ull));
    EXPECT_EQ(rdram[0x400 >> 2], 0x00112233u);
    EXPECT_EQ(rdram[0x404 >> 2], 0x44556677u);
    rom_image[0x40 >> 2] = 0xCAFEBABE;
    rom_image[0x44 >> 2] = 0x01234567;
    // An LD from cartridge ROM joins two ROM words in the same order, the lower address giving the
    // high word.
    run_one(mem(55, 3, 1, 0), 0xB0000040, 0);
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[3]), 0xCAFEBABE01234567ull);
}

// Each partial-word form is checked against a byte-by-byte model built here: for each offset
// within its unit, the model works out which memory bytes and which register bytes the instruction
// must exchange.
TEST_F(CpuMemoryTest, PartialWordsAgainstByteOracle) {
    const uint32_t base = 0x500;
    const uint64_t reg = 0xFEDCBA9876543210ull;
    struct Form {
        const char* name;
        uint32_t op;
        int size;  // 4 or 8
        bool left, store;
        bool in_dmem = false;  // at the same offset in DMEM: through the bus, outside RDRAM
    } forms[] = {
        {"LWL", 34, 4, true, false},  {"LWR", 38, 4, false, false}, {"LDL", 26, 8, true, false},
        {"LDR", 27, 8, false, false}, {"SWL", 42, 4, true, true},   {"SWR", 46, 4, false, true},
        {"SDL", 44, 8, true, true},   {"SDR", 45, 8, false, true},
        {"SDL into DMEM", 44, 8, true, true, true}, {"SDR into DMEM", 45, 8, false, true, true},
    };
    for (const Form& f : forms) {
        // DMEM words are held in host order like RDRAM, so the same a ^ 3 flip finds the console
        // byte there.
        const auto byte_in = [&f](uint32_t a) -> uint8_t& {
            return f.in_dmem ? reinterpret_cast<uint8_t*>(dmem)[a ^ 3] : byte_at(a);
        };
        // kseg0 reaches RDRAM at base 0x500. kseg1 reaches DMEM at the same offset, through the
        // bus path.
        const uint32_t segment = f.in_dmem ? 0xA4000000 : 0x80000000;
        for (int k = 0; k < f.size; ++k) {
            SCOPED_TRACE(std::string(f.name) + " k=" + std::to_string(k));
            // The 16 bytes 0x00, 0x11, ..., 0xFF are all distinct, so any byte moved to the wrong
            // place shows up.
            for (uint32_t i = 0; i < 16; ++i) byte_in(base + i) = uint8_t(i * 0x11);
            // va runs from 0x508 to 0x50F. For a word form with k = 5, va is 0x50D and aligned is
            // 0x50C.
            const uint32_t va = base + 8 + k;  // inside the second doubleword
            const uint32_t aligned = va & ~uint32_t(f.size - 1);
            // The register's bytes in big-endian order, from its low word or whole value.
            uint8_t r[8];
            // Word forms use only the register's low 32 bits.
            uint64_t value = f.size == 4 ? (reg & 0xFFFFFFFF) : reg;
            // r[0] is the most significant byte. For the word forms, r holds 76 54 32 10.
            for (int i = 0; i < f.size; ++i) r[i] = uint8_t(value >> (8 * (f.size - 1 - i)));
            uint8_t expected_mem[16];
            for (uint32_t i = 0; i < 16; ++i) expected_mem[i] = byte_in(base + i);
            uint8_t expected_reg[8];
            std::memcpy(expected_reg, r, 8);
            // Left forms cover va to the end of the unit, right forms its start to va.
            for (int i = 0; i < f.size; ++i) {
                uint32_t a = aligned + i;
                // Left forms cover the bytes from va to the end of the unit, right forms the bytes
                // from the start of the unit up to va.
                bool covered = f.left ? a >= va : a <= va;
                if (!covered) continue;
                // A worked case for the word forms with va = 0x50D. LWL covers 0x50D to 0x50F,
                // which map to register bytes 0 to 2, so the lowest register byte keeps its value.
                // LWR covers 0x50C to 0x50D, which map to register bytes 2 to 3.
                int reg_byte = f.left ? int(a - va) : f.size - 1 - int(va - a);
                if (f.store)
                    expected_mem[a - base] = r[reg_byte];
                else
                    expected_reg[reg_byte] = byte_in(a);
            }
            // The full 64-bit register goes in, so the word forms are also checked to ignore its
            // upper half.
            run_one(mem(f.op, 2, 1, 0), segment + va, static_cast<int64_t>(reg));
            // Every unit lies inside its aligned block, so no form may raise an exception here.
            ASSERT_FALSE(faulted());
            if (f.store) {
                for (uint32_t i = 0; i < 16; ++i)
                    EXPECT_EQ(byte_in(base + i), expected_mem[i]) << i;
                // A store must leave its source register as it was.
                EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[2]), reg);
            } else {
                uint64_t assembled = 0;
                for (int i = 0; i < f.size; ++i) assembled = (assembled << 8) | expected_reg[i];
                // Word loads sign-extend the merged 32-bit value into the whole register. Bytes
                // the load does not cover keep the register's old bytes within that word.
                int64_t result = f.size == 4 ? int64_t(int32_t(uint32_t(assembled)))
                                             : static_cast<int64_t>(assembled);
                EXPECT_EQ(cpu->gpr[2], result);
            }
        }
    }
}

TEST_F(CpuMemoryTest, PartialWordFaultsReportTheAlignedAddress) {
    // As the cases use it, the page at 0x00400000 can be read but not written, the page at
    // 0x00401000 is invalid, and 0x00600000 has no entry at all.
    tlb_set(0, 0, 0x00400000, entry_lo(0x4000, true, false), entry_lo(0x5000, false, false));
    struct Case {
        const char* name;
        uint32_t op;
        uint32_t va;
        uint32_t code;
        uint32_t vector;
        uint32_t bad;
    } cases[] = {
        {"LWL unmapped", 34, 0x00600003, 2, 0x80000000, 0x00600000},
        {"LDR unmapped", 27, 0x00600005, 2, 0x80000000, 0x00600000},
        {"SWL unmapped is a store miss", 42, 0x00600001, 3, 0x80000000, 0x00600000},
        {"SDR unmapped is a store miss", 45, 0x00600006, 3, 0x80000000, 0x00600000},
        {"SWR read-only is modified", 46, 0x00400102, 1, 0x80000180, 0x00400100},
        {"SDL read-only, whole", 44, 0x00400108, 1, 0x80000180, 0x00400108},
        {"SWL invalid is a store fault", 42, 0x00401001, 3, 0x80000180, 0x00401000},
        {"SC read-only is modified", 56, 0x00400100, 1, 0x80000180, 0x00400100},
        {"SCD unmapped is a store miss", 60, 0x00600000, 3, 0x80000000, 0x00600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases expect codes 2 (TLB load miss), 3 (TLB store miss) and 1 (TLB modified).
        // Missing entries go to the refill vector 0x80000000, and the other faults go to
        // 0x80000180.
        run_one(mem(c.op, 2, 1, 0), c.va, 0x77);
        EXPECT_EQ(exc_code(), c.code);
        EXPECT_EQ(cpu->pc, c.vector);
        // BadVAddr is va rounded down to the access unit. For example, LDR at 0x00600005 reports
        // 0x00600000, and SWR at 0x00400102 reports 0x00400100.
        EXPECT_EQ(cop0(COP0_BADVADDR), c.bad);
        // The instruction is not in a delay slot, so EPC points at the instruction itself.
        EXPECT_EQ(cop0(COP0_EPC), CODE);
    }
}

TEST_F(CpuMemoryTest, LoadLinkedAndStoreConditional) {
    const uint32_t a = 0x80000600;
    rdram[0x600 >> 2] = 0x11111111;
    // LL, then SC to the same address: stores, rt = 1.
    cpu->gpr[1] = static_cast<int32_t>(a);
    cpu->gpr[2] = 0x22222222;
    // The LL loads into r3 and sets the link. The SC then stores r2 through the same base.
    load({mem(48, 3, 1, 0), mem(56, 2, 1, 0)});
    // One call runs the LL and the SC together.
    cpu_run(2);
    EXPECT_EQ(cpu->gpr[3], 0x11111111);
    EXPECT_EQ(cop0(COP0_LLADDR), a);
    EXPECT_EQ(rdram[0x600 >> 2], 0x22222222u);
    // A successful SC replaces rt with 1, and the test expects the link bit to remain set
    // afterwards.
    EXPECT_EQ(cpu->gpr[2], 1);
    EXPECT_EQ(cpu->ll_bit, 1);
    // An ERET in between breaks the link.
    cpu->pc = CODE;
    cpu->gpr[2] = 0x33333333;
    // ERET returns to CODE + 8, the SC, so the SC runs right after the link was broken.
    cpu->cop0[COP0_EPC] = CODE + 8;
    load({mem(48, 3, 1, 0), ERET, mem(56, 2, 1, 0)});
    cpu_run(3);
    // The failed SC writes 0 into rt, and memory keeps the value stored by the first SC.
    EXPECT_EQ(cpu->gpr[2], 0);
    EXPECT_EQ(rdram[0x600 >> 2], 0x22222222u);
    // SC to another address fails.
    cpu->pc = CODE;
    cpu->gpr[2] = 0x44444444;
    // The SC at offset 4 targets 0x604, while the LL linked 0x600.
    load({mem(48, 3, 1, 0), mem(56, 2, 1, 4)});
    cpu_run(2);
    EXPECT_EQ(cpu->gpr[2], 0);
    EXPECT_EQ(rdram[0x604 >> 2], 0u);
    // A store that faults leaves rt as it was, with the link held: the instruction restarts
    // from its own registers, even where rt is also the base (sc t0, 0(t0)).
    tlb_set(0, 0, 0x00400000, entry_lo(0x4000, true, false), 0);
    struct Fault {
        const char* name;
        uint32_t op, rt;
    } faults[] = {{"SC", 56, 2}, {"SC rt = base", 56, 1}, {"SCD rt = base", 60, 1}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // Status is cleared so that no EXL left by the previous case changes this case's EPC.
        cpu->cop0[COP0_STATUS] = 0;
        cpu->pc = CODE;
        cpu->gpr[1] = 0x00400010;
        cpu->gpr[2] = 0x55;
        load({mem(48, 3, 1, 0), mem(f.op, f.rt, 1, 0)});
        cpu_run(2);
        EXPECT_EQ(exc_code(), 1u);
        EXPECT_EQ(cpu->ll_bit, 1);
        // The base register is unchanged, including in the cases where it is also rt.
        EXPECT_EQ(cpu->gpr[1], 0x00400010);
        EXPECT_EQ(cpu->gpr[2], 0x55);
        // EPC is CODE + 4, the SC itself, so returning from the handler re-runs it with the same
        // registers.
        EXPECT_EQ(cop0(COP0_EPC), CODE + 4);
    }
    // LLD and SCD move doublewords.
    cpu->cop0[COP0_STATUS] = 0;
    cpu->pc = CODE;
    cpu->gpr[1] = static_cast<int32_t>(a);
    cpu->gpr[2] = static_cast<int64_t>(0x0102030405060708ull);
    load({mem(52, 3, 1, 0), mem(60, 2, 1, 0)});
    cpu_run(2);
    // The doubleword at 0x600 holds 0x22222222 from the first SC and a still-zero word at 0x604,
    // giving 0x2222222200000000.
    EXPECT_EQ(static_cast<uint64_t>(cpu->gpr[3]), 0x2222222200000000ull);
    EXPECT_EQ(rdram[0x600 >> 2], 0x01020304u);
    EXPECT_EQ(rdram[0x604 >> 2], 0x05060708u);
    EXPECT_EQ(cpu->gpr[2], 1);
    // LLD with rt = 0 changes no register and sets no link.
    cpu->pc = CODE;
    // The link is cleared first, so a link set by the LLD would show.
    cpu->ll_bit = 0;
    int64_t before[32];
    std::memcpy(before, cpu->gpr, sizeof before);
    // The FPRs are saved too, so a load that went into a coprocessor register instead would also
    // be caught.
    uint64_t fpr_before[32];
    std::memcpy(fpr_before, cpu->fpr, sizeof fpr_before);
    load({mem(52, 0, 1, 0)});
    step();
    EXPECT_EQ(std::memcmp(before, cpu->gpr, sizeof before), 0);
    EXPECT_EQ(std::memcmp(fpr_before, cpu->fpr, sizeof fpr_before), 0);
    EXPECT_EQ(cpu->ll_bit, 0);
}

// A 64-bit address whose bits 63-62 are binary 10 is the physical address in its low 32 bits,
// whatever the cache bits say, without the TLB; every other address is its low 32 bits through
// the page map. Virtual page 0 maps to physical 0x5000 here, so the two roads read apart.
TEST_F(CpuMemoryTest, SixtyFourBitAddresses) {
    // Virtual page 0 maps to physical 0x5000, so user address 0x100 reads rdram[0x5100]
    // (0x22222222), while the window reads physical 0x100 (0x11111111).
    tlb_set(0, 0, 0, entry_lo(0x5000, true, true), 0);
    rdram[0x100 >> 2] = 0x11111111;
    rdram[0x5100 >> 2] = 0x22222222;
    // Physical 0x10000000 is cartridge ROM, which the case "no TLB for the low bits" reads through
    // the window.
    rom_image[0] = 0x80371240;
    // Status bit 7. The "KX clear" case shows the window reads the same either way.
    constexpr uint64_t KX = 0x80;
    struct Case {
        const char* name;
        uint64_t base;
        int16_t offset;
        uint64_t status;
        int64_t expected;
    } cases[] = {
        {"window", 0x9000000000000100, 0, KX, 0x11111111},
        {"window, cached attribute", 0x9800000000000100, 0, KX, 0x11111111},
        {"window, every cache bit", 0xB800000000000100, 0, KX, 0x11111111},
        {"window, Status.KX clear", 0x9000000000000100, 0, 0, 0x11111111},
        {"window, no TLB for the low bits", 0x9000000010000000, 0, KX, int32_t(0x80371240)},
        {"window above what kseg1 reaches", 0x9000000080000100, 0, KX, -1},
        {"into the window by a carry", 0x8FFFFFFFFFFFFF00, 0x200, KX, 0x11111111},
        {"into the window by a borrow", 0x9000000000000200, -0x100, KX, 0x11111111},
        {"out of the window by a carry", 0xBFFFFFFFFFFFFFF0, 0x110, KX, 0x22222222},
        {"sign-extended user address", 0x0000000000000100, 0, KX, 0x22222222},
        {"bits 63-62 00, not sign-extended", 0x0000000100000100, 0, KX, 0x22222222},
        {"bits 63-62 01", 0x4000000000000100, 0, KX, 0x22222222},
        {"bits 63-62 11, not sign-extended", 0xC000000000000100, 0, KX, 0x22222222},
    };
    // In each case, LW r3 runs at base + offset and is expected to finish without an exception.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = c.status;
        // The whole 64-bit base is used, not a sign-extended 32-bit one.
        cpu->gpr[1] = static_cast<int64_t>(c.base);
        // The address is summed in 64 bits before it is classified. For example,
        // 0x8FFFFFFFFFFFFF00 + 0x200 gives 0x9000000000000100, inside the window, and
        // 0xBFFFFFFFFFFFFFF0 + 0x110 gives 0xC000000000000100, whose low bits 0x100 go through the
        // page map to 0x5100.
        load({lw(3, 1, c.offset)});
        step();
        ASSERT_EQ(cpu->pc, CODE + 4) << "no exception";
        EXPECT_EQ(cpu->gpr[3], c.expected);
    }
    // A store through the window lands at the physical address; above RDRAM and the
    // registers it is dropped.
    cpu->gpr[1] = static_cast<int64_t>(0x9000000000000100ull);
    cpu->gpr[2] = 0x33333333;
    cpu->pc = CODE;
    load({sw(2, 1, 4)});
    step();
    EXPECT_EQ(rdram[0x104 >> 2], 0x33333333u);
    EXPECT_EQ(rdram[0x5104 >> 2], 0u);
    // Physical 0x80000100 lies beyond RDRAM and the registers. The same SW runs again, with no
    // exception.
    cpu->gpr[1] = static_cast<int64_t>(0x9000000080000100ull);
    cpu->pc = CODE;
    step();
    // The dropped store did not wrap around into low memory.
    EXPECT_EQ(rdram[0x104 >> 2], 0x33333333u);
    EXPECT_EQ(cpu->pc, CODE + 4);
}

// Every load and store kind does through the window what it does through kseg1.
TEST_F(CpuMemoryTest, EveryKindThroughTheWindow) {
    struct Kind {
        const char* name;
        uint32_t insn;
    } kinds[] = {
        {"LB", mem(32, 2, 1, 3)},    {"LBU", mem(36, 2, 1, 3)},    {"LH", mem(33, 2, 1, 2)},
        {"LHU", mem(37, 2, 1, 2)},   {"LW", lw(2, 1, 4)},          {"LWU", mem(39, 2, 1, 4)},
        {"LD", mem(55, 2, 1, 8)},    {"LWL", mem(34, 2, 1, 1)},    {"LWR", mem(38, 2, 1, 2)},
        {"LDL", mem(26, 2, 1, 3)},   {"LDR", mem(27, 2, 1, 5)},    {"SB", mem(40, 2, 1, 3)},
        {"SH", mem(41, 2, 1, 2)},    {"SW", sw(2, 1, 4)},          {"SD", mem(63, 2, 1, 8)},
        {"SWL", mem(42, 2, 1, 1)},   {"SWR", mem(46, 2, 1, 2)},    {"SDL", mem(44, 2, 1, 3)},
        {"SDR", mem(45, 2, 1, 5)},   {"LL", mem(48, 2, 1, 4)},     {"LLD", mem(52, 2, 1, 8)},
        {"LWC1", mem(49, 2, 1, 4)},  {"LDC1", mem(53, 2, 1, 8)},   {"SWC1", mem(57, 2, 1, 4)},
        {"SDC1", mem(61, 2, 1, 8)},  {"LWC2", mem(50, 2, 1, 4)},   {"LDC2", mem(54, 2, 1, 8)},
        {"SWC2", mem(58, 2, 1, 4)},  {"SDC2", mem(62, 2, 1, 8)},
    };
    // One run's full effect, compared byte for byte: the GPR, the FPR, the COP2 register, six
    // RDRAM words and pc.
    struct Outcome {
        int64_t gpr2;
        uint64_t fpr2, cop2;
        uint32_t words[6];
        uint64_t pc;
        bool operator==(const Outcome& o) const {
            return std::memcmp(this, &o, sizeof o) == 0;
        }
    };
    const auto run_through = [](uint32_t insn, uint64_t base) {
        // Memory is reseeded with distinct words on each run, so every path starts from the same
        // bytes and any write shows.
        for (uint32_t i = 0; i < 6; ++i) rdram[(0x100 >> 2) + i] = 0x10203040u * (i + 1);
        cpu->pc = CODE;
        // KX is set alongside the coprocessor bits, and FR = 1 gives each FPR its full 64 bits.
        cpu->cop0[COP0_STATUS] = 0x24000080;  // CU1, FR = 1, KX
        cpu->gpr[1] = static_cast<int64_t>(base);
        cpu->gpr[2] = static_cast<int64_t>(0x8899AABBCCDDEEFFull);
        cpu->fpr[2] = 0x0123456789ABCDEFull;
        cpu->cop2_data[2] = 0xFEDCBA9876543210ull;
        load({insn});
        step();
        Outcome o{};
        o.gpr2 = cpu->gpr[2];
        o.fpr2 = cpu->fpr[2];
        o.cop2 = cpu->cop2_data[2];
        for (uint32_t i = 0; i < 6; ++i) o.words[i] = rdram[(0x100 >> 2) + i];
        o.pc = cpu->pc;
        return o;
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // 0xFFFFFFFFA0000100 is the sign-extended kseg1 address of physical 0x100. It serves as
        // the reference that the two window bases must match exactly.
        const Outcome kseg1 = run_through(k.insn, 0xFFFFFFFFA0000100ull);
        ASSERT_EQ(kseg1.pc, CODE + 4u);
        EXPECT_TRUE(run_through(k.insn, 0x9000000000000100ull) == kseg1);
        EXPECT_TRUE(run_through(k.insn, 0x9800000000000100ull) == kseg1);
    }
    // The link and the conditional store through the window.
    cpu->pc = CODE;
    // LL and SC through a window address: the SC must succeed and store there.
    cpu->gpr[1] = static_cast<int64_t>(0x9000000000000100ull);
    cpu->gpr[2] = 0x5555;
    load({mem(48, 3, 1, 0), mem(56, 2, 1, 0)});
    cpu_run(2);
    EXPECT_EQ(cpu->gpr[2], 1);
    EXPECT_EQ(rdram[0x100 >> 2], 0x5555u);
}

// The MI's repeated write: armed by an MI_MODE write with 0x100, the CPU's next store into
// RDRAM fills (MI_MODE bits 0-6) + 1 bytes from its first byte with the bytes it writes, in
// order, then bit 7 clears.
TEST_F(CpuMemoryTest, RepeatedWrite) {
    // Writes MI_MODE with bit 8 set, which arms the fill, and the given length in bits 0 to 6.
    const auto arm = [](uint32_t length) { mi_reg_write(0x04300000, 0x100 | length); };
    // Bytes 0x200 to 0x3FF are set to 0x55, so bytes outside each fill can be seen unchanged.
    const auto fill = [] {
        for (uint32_t i = 0; i < 0x200; ++i) byte_at(0x200 + i) = 0x55;
    };
    struct Case {
        const char* name;
        uint32_t insn;
        uint32_t va;
        uint32_t length;
        uint32_t start;  // the first byte written
        std::vector<uint8_t> pattern;
        bool reset = false;  // a machine reset between the arming and the store
    } cases[] = {
        {"SW, 7", sw(2, 1, 0), 0x80000210, 7, 0x210, {0xCC, 0xDD, 0xEE, 0xFF}},
        {"SW, 127", sw(2, 1, 0), 0x80000210, 127, 0x210, {0xCC, 0xDD, 0xEE, 0xFF}},
        {"SD, 15", mem(63, 2, 1, 0), 0x80000210, 15, 0x210,
         {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"SD, 3: only the high word", mem(63, 2, 1, 0), 0x80000210, 3, 0x210,
         {0x88, 0x99, 0xAA, 0xBB}},
        {"SB, 5", mem(40, 2, 1, 0), 0x80000213, 5, 0x213, {0xFF}},
        {"SH, 9", mem(41, 2, 1, 0), 0x80000212, 9, 0x212, {0xEE, 0xFF}},
        {"SWC1, 11", mem(57, 2, 1, 0), 0x80000210, 11, 0x210, {0x89, 0xAB, 0xCD, 0xEF}},
        {"SC, 7", mem(56, 2, 1, 0), 0x80000210, 7, 0x210, {0xCC, 0xDD, 0xEE, 0xFF}},
        {"SW through the window, 7", sw(2, 1, 0), 0, 7, 0x210, {0xCC, 0xDD, 0xEE, 0xFF}},
        {"SD at a word that starts no doubleword, 15", mem(63, 2, 1, 0), 0x80000214, 15, 0x214,
         {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"SCD, 15", mem(60, 2, 1, 0), 0x80000210, 15, 0x210,
         {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"SDC2, 15", mem(62, 2, 1, 0), 0x80000210, 15, 0x210,
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88, 0x99}},
        // A partial store repeats only the bytes it writes, from the first of them.
        {"SWL at byte 1, 12: three high bytes", mem(42, 2, 1, 0), 0x80000211, 12, 0x211,
         {0xCC, 0xDD, 0xEE}},
        {"SWR at byte 2, 10: three low bytes", mem(46, 2, 1, 0), 0x80000212, 10, 0x210,
         {0xDD, 0xEE, 0xFF}},
        {"SDL at byte 3, 14: five high bytes", mem(44, 2, 1, 0), 0x80000213, 14, 0x213,
         {0x88, 0x99, 0xAA, 0xBB, 0xCC}},
        {"SDR at byte 5, 13: six low bytes", mem(45, 2, 1, 0), 0x80000215, 13, 0x210,
         {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"reset while armed: the SW is written once", sw(2, 1, 0), 0x80000210, 15, 0x210,
         {0xCC, 0xDD, 0xEE, 0xFF}, true},
    };
    // The loop is fill, arm, optional reset, one store, then a check of the filled bytes, MI_MODE,
    // and a follow-up plain store.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        arm(c.length);
        if (c.reset) machine_reset();
        cpu->pc = CODE;
        cpu->cop0[COP0_STATUS] = 0x24000000;
        // A va of 0 selects the 64-bit window base, which reaches physical 0x210.
        cpu->gpr[1] = c.va ? static_cast<int32_t>(c.va) : static_cast<int64_t>(0x9000000000000210);
        cpu->gpr[2] = static_cast<int64_t>(0x8899AABBCCDDEEFFull);
        cpu->fpr[2] = 0x0123456789ABCDEFull;
        cpu->cop2_data[2] = 0x1122334466778899ull;
        // The link is set to va so that the SC and SCD cases store.
        cpu->ll_bit = 1;
        cpu->cop0[COP0_LLADDR] = c.va;
        load({c.insn});
        step();
        // length + 1 bytes are expected. For example, "SW, 7" writes CC DD EE FF twice, over 0x210
        // to 0x217. "SWR at byte 2" starts at 0x210, its first written byte.
        const uint32_t written = c.reset ? uint32_t(c.pattern.size()) : c.length + 1;
        for (uint32_t i = 0; i < written; ++i)
            ASSERT_EQ(byte_at(c.start + i), c.pattern[i % c.pattern.size()]) << "byte " << i;
        // The bytes just before and just after the fill keep their 0x55.
        EXPECT_EQ(byte_at(c.start + written), 0x55);
        EXPECT_EQ(byte_at(c.start - 1), 0x55);
        if (c.reset) EXPECT_EQ(rcp_registers.MI_MODE, 0x80u) << "as reset leaves it";
        else EXPECT_EQ(rcp_registers.MI_MODE, c.length) << "bit 7 clear";
        // One store only: the next is a plain one (into 0x290-0x293).
        cpu->pc = CODE;
        // "SW, 127" fills 128 bytes, 0x210 to 0x28F, so 0x290 is the first byte past the longest
        // fill. A second repeat would spill into 0x294 and beyond.
        cpu->gpr[1] = static_cast<int32_t>(0x80000290);
        cpu->gpr[2] = 0;
        load({sw(2, 1, 0)});
        step();
        EXPECT_EQ(byte_at(0x293), 0);
        EXPECT_EQ(byte_at(0x294), 0x55);
    }

    // At the end of RDRAM the fill stops there.
    arm(127);
    // 127 would give 128 bytes, but only the two words from 0x7FFFF8 to the end of RDRAM exist,
    // and both take the stored word.
    run_one(sw(2, 1, 0), 0xA07FFFF8, static_cast<int32_t>(0x12345678));
    EXPECT_EQ(rdram[0x7FFFF8 >> 2], 0x12345678u);
    EXPECT_EQ(rdram[0x7FFFFC >> 2], 0x12345678u);
    // Bit 7 is cleared even though the fill was cut short.
    EXPECT_EQ(rcp_registers.MI_MODE & 0x80, 0u);

    // Reset leaves bit 7 set and arms nothing; a write of 0x80 disarms; a store elsewhere, an
    // SP DMA into RDRAM and a state load leave RDRAM alone.
    const auto plain_store_at_200 = [&] {
        fill();
        run_one(sw(2, 1, 0), 0x80000200, 0x01020304);
        return byte_at(0x203) == 0x04 && byte_at(0x204) == 0x55;
    };
    machine_reset();
    EXPECT_EQ(rcp_registers.MI_MODE, 0x80u);
    EXPECT_TRUE(plain_store_at_200()) << "after reset";
    arm(15);
    // 0x80 leaves bit 8 clear and disarms the fill.
    mi_reg_write(0x04300000, 0x80);
    EXPECT_TRUE(plain_store_at_200()) << "disarmed";
    arm(15);
    uint8_t* image = nullptr;
    // The machine is saved and loaded back while armed. The store that follows must be a plain
    // one.
    ASSERT_NE(state_serialize(&image), 0u);
    ASSERT_NE(state_deserialize(image, STATE_IMAGE_SIZE), 0u);
    std::free(image);
    EXPECT_TRUE(plain_store_at_200()) << "after a state load";
    arm(15);
    // A store into DMEM is not repeated, and it does not use up the arming; the RDRAM store at the
    // end shows this.
    run_one(sw(2, 1, 0), 0xA4000000, 0x0A0B0C0D);  // DMEM
    EXPECT_EQ(dmem[0], 0x0A0B0C0Du);
    // Together with the SW above, this gives the eight DMEM bytes the DMA carries.
    dmem[1] = 0x61626364;
    fill();
    sp_reg_write(0x04040000, 0);      // SP_MEM_ADDR
    sp_reg_write(0x04040004, 0x300);  // SP_DRAM_ADDR
    // The length register holds 7, which moves 8 bytes. Byte 0x308 stays 0x55.
    sp_reg_write(0x0404000C, 7);      // SP_WR_LEN: DMEM 0-7 to RDRAM 0x300-0x307
    EXPECT_EQ(rdram[0x300 >> 2], 0x0A0B0C0Du);
    EXPECT_EQ(rdram[0x304 >> 2], 0x61626364u);
    EXPECT_EQ(byte_at(0x308), 0x55) << "the DMA is not repeated";
    // The arming from before the DMEM store and the DMA still holds: 16 bytes fill 0x200 to 0x20F.
    run_one(sw(2, 1, 0), 0x80000200, 0x01020304);
    EXPECT_EQ(byte_at(0x20F), 0x04) << "the CPU's next store into RDRAM is";
    EXPECT_EQ(byte_at(0x210), 0x55);
}

TEST_F(CpuMemoryTest, LoadToRegisterZeroStillReads) {
    rcp_registers.SP_SEMAPHORE = 0;
    // The load targets r0 but must still perform the read, whose side effect sets SP_SEMAPHORE to
    // 1, while r0 stays 0.
    run_one(mem(35, 0, 1, 0), 0xA404001C, 0);
    EXPECT_EQ(rcp_registers.SP_SEMAPHORE, 1u);
    EXPECT_EQ(cpu->gpr[0], 0);
}

TEST_F(CpuMemoryTest, FloatingPointRegisterPlacement) {
    // Status bit 29 (CU1) and bit 26 (FR).
    constexpr uint64_t CU1 = 0x20000000, FR = 0x04000000;
    rdram[0x700 >> 2] = 0xAABBCCDD;
    rdram[0x704 >> 2] = 0x11223344;
    struct Case {
        const char* name;
        uint64_t status;
        uint32_t op;
        uint32_t ft;
        int fpr;
        uint64_t expected;
    } cases[] = {
        {"LWC1 FR0 odd: high half", CU1, 49, 5, 4, 0xAABBCCDD99999999},
        {"LWC1 FR0 even: low half", CU1, 49, 4, 4, 0x99999999AABBCCDD},
        {"LWC1 FR1: whole, upper cleared", CU1 | FR, 49, 5, 5, 0xAABBCCDD},
        {"LDC1 FR0 odd: the even register", CU1, 53, 5, 4, 0xAABBCCDD11223344},
        {"LDC1 FR1", CU1 | FR, 53, 5, 5, 0xAABBCCDD11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every FPR is set to 0x99... first, so half-register writes show which half they
        // replaced.
        for (uint64_t& f : cpu->fpr) f = 0x9999999999999999;
        cpu->cop0[COP0_STATUS] = c.status;
        // With FR = 0, an odd ft is expected in the high half of the even register below it and an
        // even ft in the low half. With FR = 1, each ft is its own 64-bit register.
        run_one(mem(c.op, c.ft, 1, 0), 0x80000700, 0);
        EXPECT_EQ(cpu->fpr[c.fpr], c.expected);
    }
    // Distinct halves in fpr[4] and fpr[5] show which register and half each store reads.
    cpu->fpr[4] = 0x0102030405060708;
    cpu->fpr[5] = 0x1112131415161718;
    struct Store {
        const char* name;
        uint64_t status;
        uint32_t op;
        uint32_t ft;
        uint32_t w0, w1;
    } stores[] = {
        {"SWC1 FR0 odd", CU1, 57, 5, 0x01020304, 0},
        {"SWC1 FR0 even", CU1, 57, 4, 0x05060708, 0},
        {"SWC1 FR1", CU1 | FR, 57, 5, 0x15161718, 0},
        {"SDC1 FR0 odd", CU1, 61, 5, 0x01020304, 0x05060708},
        {"SDC1 FR1", CU1 | FR, 61, 5, 0x11121314, 0x15161718},
    };
    for (const Store& s : stores) {
        SCOPED_TRACE(s.name);
        // Both words are zeroed, so a word store must leave the second one at 0.
        rdram[0x800 >> 2] = rdram[0x804 >> 2] = 0;
        cpu->cop0[COP0_STATUS] = s.status;
        run_one(mem(s.op, s.ft, 1, 0), 0x80000800, 0);
        EXPECT_EQ(rdram[0x800 >> 2], s.w0);
        EXPECT_EQ(rdram[0x804 >> 2], s.w1);
    }
    // Without CU1 every form raises coprocessor unusable before translation.
    for (uint32_t op : {49u, 53u, 57u, 61u}) {
        // The address is an untranslated user address, and Status has CU1 clear. Code 11 rather
        // than a TLB code means the unusable check ran first.
        cpu->cop0[COP0_STATUS] = 0;
        run_one(mem(op, 4, 1, 0), 0x00400000, 0);
        EXPECT_EQ(exc_code(), 11u) << op;
    }
}

TEST_F(CpuMemoryTest, Coprocessor2MemoryForms) {
    rdram[0x900 >> 2] = 0x89ABCDEF;
    rdram[0x904 >> 2] = 0x01234567;
    // run_one does not set CU2, yet the load must still reach cop2_data.
    run_one(mem(50, 3, 1, 0), 0x80000900, 0);  // LWC2, no CU2 needed
    EXPECT_EQ(cpu->cop2_data[3], 0x89ABCDEFu);
    // A 64-bit COP2 load puts the word at the lower address in the high half.
    run_one(mem(54, 4, 1, 0), 0x80000900, 0);  // LDC2
    EXPECT_EQ(cpu->cop2_data[4], 0x89ABCDEF01234567ull);
    // SWC2 stores the low 32 bits of cop2_data[3], at 0x908.
    run_one(mem(58, 3, 1, 8), 0x80000900, 0);  // SWC2
    EXPECT_EQ(rdram[0x908 >> 2], 0x89ABCDEFu);
    // SDC2 stores high then low, at 0x910 and 0x914.
    run_one(mem(62, 4, 1, 0x10), 0x80000900, 0);  // SDC2
    EXPECT_EQ(rdram[0x910 >> 2], 0x89ABCDEFu);
    EXPECT_EQ(rdram[0x914 >> 2], 0x01234567u);
}

// The CPU's in-place write map and bus_write32 leave the same machine behind.
TEST_F(CpuMemoryTest, WordStoresMatchTheBusWritePath) {
    // Physical targets cover RDRAM, the RCP registers and their gaps, cartridge space, PIF and
    // unmapped space.
    struct Write {
        const char* name;
        uint32_t pa;
        uint32_t value;
    } writes[] = {
        {"rdram", 0x00000A00, 0x12345678},
        {"past rdram", 0x00900000, 0x1},
        {"rdram register", 0x03F00004, 0xABCD},
        {"rdram register past end", 0x03F00028, 0xABCD},
        {"dmem last word", 0x04000FFC, 0xCAFE},
        {"imem", 0x04001008, 0xF00D},
        {"sp gap", 0x04002000, 0x1},
        {"sp status", 0x04040010, 0x2 | 0x10},
        {"sp semaphore", 0x0404001C, 0},
        {"sp pc", 0x04080000, 0x123},
        {"dp start", 0x04100000, 0x1000},
        {"mi mode", 0x04300000, 0x800 | 0x7F},
        {"mi mask", 0x0430000C, 0xAAA},
        {"vi origin", 0x04400004, 0x100000},
        {"vi current", 0x04400010, 0},
        {"ai length", 0x04500004, 0x1000},
        {"pi dram", 0x04600000, 0x200000},
        {"ri select", 0x0470000C, 0x14},
        {"ri past end", 0x04700020, 0x14},
        {"si dram", 0x04800000, 0x1000},
        {"sram", 0x08000010, 0x5A5A5A5A},
        {"pif ram", 0x1FC007C4, 0x01020304},
        {"pif rom", 0x1FC00000, 0x01020304},
        {"cartridge", 0x10000000, 0x1},
        {"unmapped", 0x05000000, 0x1},
    };
    // The state a word write can touch: the registers, the RSP memories, SRAM, PIF RAM, Cause and
    // the first 64 KB of RDRAM.
    struct Snapshot {
        rcp_register_block registers;
        uint32_t dmem_copy[1024], imem_copy[1024], sram_copy[SRAM_SIZE / 4];
        uint8_t pif[PIF_RAM_SIZE];
        uint64_t cause;
        std::vector<uint32_t> ram;
        void take() {
            registers = rcp_registers;
            std::memcpy(dmem_copy, dmem, sizeof dmem_copy);
            std::memcpy(imem_copy, imem, sizeof imem_copy);
            std::memcpy(sram_copy, sram, sizeof sram_copy);
            std::memcpy(pif, pif_ram, sizeof pif);
            cause = cpu->cop0[COP0_CAUSE];
            // 0x4000 words cover the first 64 KB of RDRAM, which includes the 0xA00 target.
            ram.assign(rdram, rdram + 0x4000);
        }
        void restore() const {
            rcp_registers = registers;
            std::memcpy(dmem, dmem_copy, sizeof dmem_copy);
            std::memcpy(imem, imem_copy, sizeof imem_copy);
            std::memcpy(sram, sram_copy, sizeof sram_copy);
            std::memcpy(pif_ram, pif, sizeof pif);
            cpu->cop0[COP0_CAUSE] = cause;
            std::memcpy(rdram, ram.data(), ram.size() * 4);
        }
        bool same_as(const Snapshot& o) const {
            return std::memcmp(&registers, &o.registers, sizeof registers) == 0 &&
                   std::memcmp(dmem_copy, o.dmem_copy, sizeof dmem_copy) == 0 &&
                   std::memcmp(imem_copy, o.imem_copy, sizeof imem_copy) == 0 &&
                   std::memcmp(sram_copy, o.sram_copy, sizeof sram_copy) == 0 &&
                   std::memcmp(pif, o.pif, sizeof pif) == 0 && cause == o.cause && ram == o.ram;
        }
    };
    // Static, so the three snapshots persist across the loop. Each take rewrites all their fields.
    static Snapshot start, by_bus, by_cpu;
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        // SW through kseg1, then SD of the same word pair through the bus and the CPU.
        for (bool doubleword : {false, true}) {
            // The instruction is loaded before the snapshot, so the program word that run_one
            // writes is already part of both paths' starting state.
            load({doubleword ? mem(63, 2, 1, 0) : sw(2, 1, 0)});
            start.take();
            // A full byte mask writes the whole word.
            bus_write32(w.pa, w.value, 0xFFFFFFFF);
            // The doubleword's low word goes to pa + 4 and is the complement, so the two halves
            // differ.
            if (doubleword) bus_write32(w.pa + 4, ~w.value, 0xFFFFFFFF);
            by_bus.take();
            start.restore();
            int64_t data =
                doubleword ? static_cast<int64_t>((uint64_t(w.value) << 32) | ~w.value) : w.value;
            // The kseg1 address reaches pa without the TLB.
            run_one(doubleword ? mem(63, 2, 1, 0) : sw(2, 1, 0), 0xA0000000 | w.pa, data);
            // Undo the instruction's own time step, which the bus path does not take.
            rcp_registers.cycles_total -= 1;
            // A positive countdown is put back up by one, undoing the instruction's own time step.
            // Countdowns at zero or below are left as they are.
            for (int32_t* countdown : {&rcp_registers.dp_countdown, &rcp_registers.ai_countdown,
                                       &rcp_registers.pi_countdown, &rcp_registers.si_countdown})
                if (*countdown > 0) *countdown += 1;
            by_cpu.take();
            // Both paths must leave every captured byte identical.
            EXPECT_TRUE(by_bus.same_as(by_cpu)) << (doubleword ? "SD" : "SW");
            start.restore();
        }
    }
}

}  // namespace
