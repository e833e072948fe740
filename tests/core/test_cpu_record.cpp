// The CPU record's reset values, the page map and the TLB.
#include <vector>

#include "cpu_fixture.h"

namespace {

using namespace mips;

// Adds one helper, access, which executes a single load or store and reports whether it trapped,
// with what exception code and where the pc went.
class CpuRecordTest : public CpuTest {
protected:
    // faulted is set when the pc did not reach CODE + 4; code is exc_code() for a fault and 0
    // otherwise; vector is the pc after the step.
    struct Access {
        bool faulted;
        uint32_t code;
        uint32_t vector;
    };

    // Runs one LW (store = false) or SW of 0x5A5A5A5A at va from kseg0 code.
    static Access access(uint32_t va, bool store) {
        // Status and Cause are zeroed on every call, so the exception code read after a fault
        // belongs to this access alone.
        cpu->cop0[COP0_STATUS] = 0;
        cpu->cop0[COP0_CAUSE] = 0;
        cpu->pc = CODE;
        // The address becomes the base register with offset 0; a kseg address such as 0x80001234
        // goes in as a negative int32 and comes back out unchanged.
        cpu->gpr[1] = static_cast<int32_t>(va);
        // Register 2 is the load target, so zeroing it keeps a value left by an earlier case from
        // passing the load check.
        cpu->gpr[2] = 0;
        cpu->gpr[3] = 0x5A5A5A5A;
        load({store ? sw(3, 1, 0) : lw(2, 1, 0)});
        step();
        // An access that completes leaves the pc at the next word; any trap sends it to an
        // exception vector instead, so any other pc counts as a fault.
        bool faulted = cpu->pc != CODE + 4;
        return {faulted, faulted ? exc_code() : 0, cpu->pc};
    }
};

// Registers are set to nonzero values first, so each expectation shows whether cpu_reset
// overwrites a field or leaves it alone.
TEST_F(CpuRecordTest, ResetValues) {
    cpu->gpr[5] = 55;
    cpu->cop0[COP0_CAUSE] = 0x400;
    cpu->cop0[COP0_EPC] = 0x1234;
    cpu->cop0[COP0_STATUS] = 0x12345;
    cpu->ll_bit = 1;
    cpu->branch_target = 0x80000000;
    cpu->cop_condition[1][3] = 1;
    cpu_reset();
    EXPECT_EQ(cpu->branch_target, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->pc, 0xBFC00000u);
    EXPECT_EQ(cpu->cop_condition[1][3], 0);
    EXPECT_EQ(cpu->ll_bit, 0);
    EXPECT_EQ(cpu->compare_latch, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->timer_armed, 0);
    EXPECT_EQ(cpu->cycle_counter, 0u);
    EXPECT_EQ(cpu->cop2_vectors[0][3], 1.0f);
    // The Cause and EPC rows expect the values written before the reset, so those two registers
    // keep their contents through cpu_reset.
    struct Reg {
        int index;
        uint64_t value;
    } regs[] = {
        {COP0_WIRED, 0},          {COP0_COUNT, 0},        {COP0_COMPARE, 0xFFFFFFFF},
        {COP0_STATUS, 0x400004},  {COP0_PRID, 0xB00},     {COP0_CONFIG, 0xE460},
        {COP0_LLADDR, 0},         {COP0_CAUSE, 0x400},    {COP0_EPC, 0x1234},
    };
    for (const Reg& r : regs) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(cpu->cop0[r.index], r.value);
    }
    EXPECT_EQ(cpu->gpr[5], 55);  // general registers survive a reset
    // Every one of the 32 TLB entries must hold the same reset pattern.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(cpu->tlb[i].EntryHi, 0xFFFFFFFFu);
        EXPECT_EQ(cpu->tlb[i].EntryLo0, 0xFFFFFFF8u);
        EXPECT_EQ(cpu->tlb[i].EntryLo1, 0xFFFFFFF8u);
        EXPECT_EQ(cpu->tlb[i].PageMask, 0u);
    }
    // Direct segments: 0x80000000 gives 0x8F and 0xA0001000 gives 0x108F, so kseg0 and kseg1 share
    // one low byte and take the frame from the address below the segment bits; 0x9FFFF000 is the
    // last kseg0 page; useg and kseg2 start with no entry (0).
    EXPECT_EQ(page(0x80000000), 0x8Fu);
    EXPECT_EQ(page(0xA0001000), 0x108Fu);
    EXPECT_EQ(page(0x9FFFF000), 0x1FFFF08Fu);
    EXPECT_EQ(page(0x00000000), 0u);
    EXPECT_EQ(page(0xC0000000), 0u);
}

TEST_F(CpuRecordTest, TranslationTable) {
    // tlb_set takes (slot, PageMask, EntryHi, EntryLo0, EntryLo1); the case names show entry_lo's
    // second flag marks the page dirty (writable), so slot 0's odd page is readable but takes code
    // 1 on a store.
    tlb_set(0, 0, 0x00010000, entry_lo(0x200000, true, true), entry_lo(0x300000, true, false));
    tlb_set(1, 0, 0x00020000, entry_lo(0x210000, true, true), entry_lo(0x310000, false, true));
    // With mask 0x6000 each half spans 16 KB: the even half is 0x40000–0x43FFF (mapped to
    // 0x100000), the odd half 0x44000–0x47FFF (mapped to 0x180000), and 0x48000 matches no entry.
    tlb_set(2, 0x6000, 0x00040000, entry_lo(0x100000, true, true), entry_lo(0x180000, true, true));
    // With mask 0x1FFE000 each half spans 16 MB: 0x02123454 lies in the even half, so its address
    // is 0 + 0x123454.
    tlb_set(3, 0x1FFE000, 0x02000000, entry_lo(0, true, true), entry_lo(0x1000000, true, true));
    tlb_set(4, 0, 0xC0000000, entry_lo(0x5000, true, true), entry_lo(0x6000, true, true));
    tlb_set(5, 0, 0x80010000, entry_lo(0x7000, true, true), entry_lo(0x8000, true, true));
    struct Case {
        const char* name;
        uint32_t va;
        bool store;
        int64_t pa;  // -1: faults
        uint32_t code;
        uint32_t vector;
    } cases[] = {
        {"kseg0 load", 0x80001234, false, 0x1234, 0, 0},
        {"kseg0 store", 0x80002000, true, 0x2000, 0, 0},
        {"kseg1 load", 0xA0003000, false, 0x3000, 0, 0},
        {"kseg1 store", 0xA0003004, true, 0x3004, 0, 0},
        {"useg unmapped load", 0x00400000, false, -1, 2, 0x80000000},
        {"useg unmapped store", 0x00400000, true, -1, 3, 0x80000000},
        {"kseg2 unmapped", 0xC0100000, false, -1, 2, 0x80000000},
        {"4 KB even load", 0x00010004, false, 0x200004, 0, 0},
        {"4 KB even store", 0x00010008, true, 0x200008, 0, 0},
        {"4 KB odd load", 0x00011000, false, 0x300000, 0, 0},
        {"4 KB odd store, not dirty", 0x00011000, true, -1, 1, 0x80000180},
        {"past the pair", 0x00012000, false, -1, 2, 0x80000000},
        {"invalid half load", 0x00021000, false, -1, 2, 0x80000180},
        {"invalid half store", 0x00021000, true, -1, 3, 0x80000180},
        {"16 KB even end", 0x00043FFC, false, 0x103FFC, 0, 0},
        {"16 KB odd", 0x00044010, false, 0x180010, 0, 0},
        {"16 KB past", 0x00048000, false, -1, 2, 0x80000000},
        {"16 MB even", 0x02123454, false, 0x123454, 0, 0},
        {"16 MB even store", 0x027FFFF0, true, 0x7FFFF0, 0, 0},
        {"kseg2 mapped", 0xC0000010, false, 0x5010, 0, 0},
        {"kseg2 odd store", 0xC0001020, true, 0x6020, 0, 0},
        {"entry in kseg0 leaves kseg0 alone", 0x80010000, false, 0x10000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For a load, the target word gets a marker built from va, e.g. va 0x80001234 puts
        // 0xC0DE1234 at word 0x1234 >> 2; reading the marker back proves which physical word was
        // used. For a store, the word is cleared so the later check can only see SW's data. The &
        // 0x7FFFFF keeps the index inside the 8 MB that rdram is indexed with here.
        if (c.pa >= 0 && !c.store) rdram[(c.pa & 0x7FFFFF) >> 2] = 0xC0DE0000 | (c.va & 0xFFFF);
        if (c.pa >= 0 && c.store) rdram[(c.pa & 0x7FFFFF) >> 2] = 0;
        Access a = access(c.va, c.store);
        EXPECT_EQ(a.faulted, c.pa < 0);
        if (c.pa < 0) {
            // Codes and vectors separate the cases: no matching entry sends code 2 on a load and
            // code 3 on a store to 0x80000000, while a matching but invalid or clean half goes to
            // 0x80000180.
            EXPECT_EQ(a.code, c.code);
            EXPECT_EQ(a.vector, c.vector);
            // On every fault BadVAddr must hold the address that was accessed.
            EXPECT_EQ(cop0(COP0_BADVADDR), c.va);
        } else if (c.store) {
            EXPECT_EQ(rdram[(c.pa & 0x7FFFFF) >> 2], 0x5A5A5A5Au);
        } else {
            EXPECT_EQ(cpu->gpr[2], static_cast<int32_t>(0xC0DE0000 | (c.va & 0xFFFF)));
        }
    }
    // The odd half of the 16 MB page lies past RDRAM: its word reads as unmapped.
    Access a = access(0x03000000, false);
    EXPECT_FALSE(a.faulted);
    // -1 is the all-ones word read from the unbacked frame, sign-extended into the register.
    EXPECT_EQ(cpu->gpr[2], -1);
}

TEST_F(CpuRecordTest, FetchThroughTheTlb) {
    // useg 0x400000 maps to physical 0x4000, so code loaded through the kseg0 alias 0x80004000 is
    // what this fetch reads.
    tlb_set(0, 0, 0x00400000, entry_lo(0x4000, true, false), entry_lo(0x5000, false, false));
    load({addiu(4, 0, 77)}, 0x80004000);
    cpu->pc = 0x00400000;
    step();
    EXPECT_EQ(cpu->gpr[4], 77);
    EXPECT_EQ(cpu->pc, 0x00400004u);
    // The invalid odd page: TLB invalid on fetch, no cycle charged.
    cpu->pc = 0x00401000;
    // The counter is saved so the test can show that the faulting fetch adds no cycles.
    uint64_t before = cpu->cycle_counter;
    cpu_run(0);
    // EPC and BadVAddr both hold the fetch address; the vector is 0x80000180 rather than
    // 0x80000000 because an entry matches but its odd half is invalid.
    EXPECT_EQ(cop0(COP0_EPC), 0x00401000u);
    EXPECT_EQ(cop0(COP0_BADVADDR), 0x00401000u);
    EXPECT_EQ(exc_code(), 2u);
    EXPECT_EQ(cpu->pc, 0x80000180u);
    EXPECT_EQ(cpu->cycle_counter, before);
}

TEST_F(CpuRecordTest, UnmappableRegions) {
    // A pair in 0x80000000-0xBFFFFFFF is not mapped: kseg0 and kseg1 keep their entries.
    tlb_set(0, 0, 0x80000000, entry_lo(0x100000, true, true), entry_lo(0x101000, true, true));
    // The kseg1 pair is ignored too: 0xA0003000 keeps its direct value 0x308F and not frame
    // 0x101000.
    tlb_set(1, 0, 0xA0002000, entry_lo(0x100000, true, true), entry_lo(0x101000, true, true));
    EXPECT_EQ(page(0x80000000), 0x8Fu);
    EXPECT_EQ(page(0x80001000), 0x108Fu);
    EXPECT_EQ(page(0xA0003000), 0x308Fu);
    EXPECT_EQ(cpu->pagemap->slot_run_start[0], 0u);
    // Just below 0x80000000 is mapped, with the user-page copy of the flags.
    tlb_set(2, 0, 0x7FFFE000, entry_lo(0x100000, true, true), entry_lo(0x101000, true, false));
    // The even page is dirty and reads 0x1000FF; the clean odd page reads 0x1010DD, so the copied
    // flags follow the dirty bit.
    EXPECT_EQ(page(0x7FFFE000), 0x1000FFu);
    EXPECT_EQ(page(0x7FFFF000), 0x1010DDu);
    // In kseg2 and kseg3 the flags carry no copy.
    tlb_set(3, 0, 0xFFFFE000, entry_lo(0x100000, true, true), entry_lo(0x101000, false, false));
    // Here the even page gives 0x10008F and the invalid, clean odd page still gives a nonzero
    // 0x101080, only its low byte differing.
    EXPECT_EQ(page(0xFFFFE000), 0x10008Fu);
    EXPECT_EQ(page(0xFFFFF000), 0x101080u);
}

TEST_F(CpuRecordTest, ReleasedRunsUnmapEveryPageIncludingPageZero) {
    // Rewritten elsewhere.
    tlb_set(0, 0, 0x00000000, entry_lo(0x100000, true, true), entry_lo(0x101000, true, true));
    EXPECT_NE(page(0x00000000), 0u);
    // Rewriting slot 0 at another VPN2 releases the old run, so page 0 and page 1 both go back to
    // 0.
    tlb_set(0, 0, 0x00010000, entry_lo(0x100000, true, true), entry_lo(0x101000, true, true));
    EXPECT_EQ(page(0x00000000), 0u);
    EXPECT_EQ(page(0x00001000), 0u);
    EXPECT_EQ(access(0x00000010, false).code, 2u);
    EXPECT_EQ(cpu->pc, 0x80000000u);  // refill, not a stale translation
    // Unmapped by an ASID change.
    tlb_set(1, 0, 0x00000000, entry_lo(0x100000, true, true), entry_lo(0x101000, true, true));
    EXPECT_NE(page(0x00000000), 0u);
    // mtc0 writes ASID 9 to EntryHi; slot 1 was written under ASID 0 and is not global, so its
    // pages are dropped.
    load({ori(5, 0, 9), mtc0(5, COP0_ENTRYHI)});
    cpu->pc = CODE;
    cpu_run(2);
    EXPECT_EQ(page(0x00000000), 0u);
    // Two runs starting on one page: the page stays until the last of them goes.
    cpu->cop0[COP0_ENTRYHI] = 0;
    tlb_set(2, 0, 0x00000000, entry_lo(0x100000, true, true), 0);
    tlb_set(3, 0, 0x00000000, entry_lo(0x200000, true, true), 0);
    // Moving slot 2 away leaves page 0 with slot 3's frame 0x200000 (0x2000FF); only after slot 3
    // also moves does the page read 0.
    tlb_set(2, 0, 0x00100000, 0, 0);
    EXPECT_EQ(page(0x00000000), 0x2000FFu);
    tlb_set(3, 0, 0x00100000, 0, 0);
    EXPECT_EQ(page(0x00000000), 0u);
    // A reset empties every TLB run.
    tlb_set(4, 0, 0x00000000, entry_lo(0x100000, true, true), entry_lo(0x101000, true, true));
    cpu_reset();
    EXPECT_EQ(page(0x00000000), 0u);
    EXPECT_EQ(page(0x00001000), 0u);
}

// Overlapping entries of different page sizes and ASIDs: after every TLB write and ASID switch
// the page map equals the one built from nothing out of the same TLB (no hole where a live
// entry still covers a page, no stale translation from the other address space), and a state
// load rebuilds the same map.
TEST_F(CpuRecordTest, OverlappingEntriesAcrossAsidSwitches) {
    // These are PageMask values; 0x6000 is the 16 KB mask used in the tests above, and each wider
    // mask covers more page bits.
    constexpr uint64_t K4 = 0, K16 = 0x6000, K64 = 0x1E000, M1 = 0x1FE000, M16 = 0x1FFE000;
    struct Write {
        uint32_t n;
        // hi carries VPN2 with the ASID in its low byte; switch_asid reads that byte back before
        // each write.
        uint64_t mask, hi, lo0, lo1;
    };
    struct Probe {
        uint32_t va, entry;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::vector<uint32_t> asids;  // switched to in turn after the writes
        std::vector<Probe> probes;    // after the last switch
    } cases[] = {
        {"a small entry inside a large one of the other ASID",
         {{5, K16, 0x00400001, entry_lo(0x100000, true, true), entry_lo(0x104000, true, true)},
          {2, K4, 0x00404002, entry_lo(0x200000, true, true), entry_lo(0x201000, true, true)}},
         {2, 1, 2},
         {{0x00404000, 0x2000FF}, {0x00405000, 0x2010FF}, {0x00406000, 0}, {0x00400000, 0}}},
        {"a large entry over a small global one, then unmapped",
         {{3, K4, 0x00404001, entry_lo(0x300000, true, true, true),
           entry_lo(0x301000, true, false, true)},
          {7, K64, 0x00400001, entry_lo(0x100000, true, true), entry_lo(0x110000, true, true)}},
         {2},
         {{0x00404000, 0x3000FF}, {0x00405000, 0x3010DD}, {0x00400000, 0}, {0x00410000, 0}}},
        {"same first page, the lower slot written last",
         {{9, K16, 0x00400001, entry_lo(0x100000, true, true), entry_lo(0x104000, true, true)},
          {4, K4, 0x00400002, entry_lo(0x200000, true, true), entry_lo(0x201000, false, false)}},
         {1, 2, 1},
         {{0x00400000, 0x1000FF}, {0x00403000, 0x1030FF}, {0x00404000, 0x1040FF}}},
        {"a 16 MB pair, a 1 MB and a 4 KB entry in three address spaces",
         {{0, M16, 0x00000001, entry_lo(0x000000, true, true), entry_lo(0x000000, true, false)},
          {1, K4, 0x00002002, entry_lo(0x500000, true, true), entry_lo(0x501000, true, true)},
          {31, M1, 0x01200003, entry_lo(0x600000, true, true), entry_lo(0x700000, true, true)}},
         {2, 3, 1, 2},
         {{0x00002000, 0x5000FF}, {0x00004000, 0}, {0x01300000, 0}, {0x00FFF000, 0}}},
        {"kseg2 entries of two sizes",
         {{6, K4, 0xC0002001, entry_lo(0x100000, true, true), entry_lo(0x101000, true, true)},
          {8, K16, 0xC0000002, entry_lo(0x200000, true, true), entry_lo(0x204000, true, true)}},
         {1, 2},
         {{0xC0002000, 0x20208F}, {0xC0004000, 0x20408F}, {0xC0008000, 0}}},
    };
    // Page-number ranges compared: pages 0–0x13FF (VA 0 to 0x01400000) and the 16 pages from VA
    // 0xC0000000.
    const uint32_t ranges[][2] = {{0, 0x1400}, {0xC0000, 0xC0010}};
    // Concatenates the page_entry slices of both ranges, in range order, into one vector.
    auto pages_of = [&](const pagemap* map) {
        std::vector<uint32_t> v;
        for (const auto& r : ranges)
            v.insert(v.end(), map->page_entry + r[0], map->page_entry + r[1]);
        return v;
    };
    // The same TLB and ASID mapped into a new, empty page map.
    auto rebuilt = [&]() {
        // The live map is swapped out, a fresh map is filled by remapping all 32 slots under the
        // current EntryHi, the result is copied, and the live pointer is restored after the fresh
        // map is destroyed, so the live map is never touched.
        pagemap* live = cpu->pagemap;
        cpu->pagemap = pagemap_create(0);
        for (int i = 0; i < 32; ++i) tlb_remap_entry(i);
        std::vector<uint32_t> v = pages_of(cpu->pagemap);
        pagemap_destroy(cpu->pagemap);
        cpu->pagemap = live;
        return v;
    };
    // The first page (as a virtual address) where the live map differs from the rebuilt one.
    auto differs_at = [&]() -> int64_t {
        // k indexes the concatenated vectors while p tracks the page number, so a difference is
        // reported as the page's virtual address p << 12; -1 means the maps match.
        const std::vector<uint32_t> live = pages_of(cpu->pagemap), fresh = rebuilt();
        size_t k = 0;
        for (const auto& r : ranges) {
            for (uint32_t p = r[0]; p < r[1]; ++p, ++k)
                if (live[k] != fresh[k]) return int64_t(p) << 12;
        }
        return -1;
    };
    // The ASID is changed by running ori and mtc0 from CODE, so the change goes through the
    // instruction path that re-maps entries, not through a direct cop0 write.
    auto switch_asid = [](uint32_t asid) {
        cpu->pc = CODE;
        load({ori(5, 0, asid), mtc0(5, COP0_ENTRYHI)});
        cpu_run(2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu_reset();
        cpu->cop0[COP0_STATUS] = 0;
        cpu->cop0[COP0_ENTRYHI] = 0;
        for (const Write& w : c.writes) {
            // Each entry is written while its own ASID is current, so a remap uses the same ASID
            // the entry was written with.
            switch_asid(static_cast<uint32_t>(w.hi & 0xFF));
            tlb_set(w.n, w.mask, w.hi, w.lo0, w.lo1);
            ASSERT_EQ(differs_at(), -1) << "after writing entry " << w.n;
        }
        for (uint32_t asid : c.asids) {
            switch_asid(asid);
            ASSERT_EQ(differs_at(), -1) << "after switching to ASID " << asid;
        }
        for (const Probe& p : c.probes) EXPECT_EQ(page(p.va), p.entry) << std::hex << p.va;
        // A state load into a machine with other entries gives the same map.
        const std::vector<uint32_t> saved_pages = pages_of(cpu->pagemap);
        static uint8_t image[sizeof(cpu_state)];
        cpu_state_save(image);
        // The machine is disturbed with another ASID and two extra entries, so the later state
        // load has to rebuild the map and cannot pass by leaving it unchanged.
        switch_asid(4);
        tlb_set(10, K64, 0x00400004, entry_lo(0x800000, true, true), 0);
        tlb_set(11, K4, 0x00002004, entry_lo(0x900000, true, true), 0);
        cpu_state_load(image);
        EXPECT_EQ(pages_of(cpu->pagemap), saved_pages);
    }
}

TEST_F(CpuRecordTest, RunsPastTheTopOfTheSpaceAreClipped) {
    // An entry as a state file may hold it: a 16 MB pair whose VPN2 is not aligned.
    tlb_entry& e = cpu->tlb[7];
    // A 16 MB pair placed at 0xFFFFE000 would run past the end of the 32-bit space; only two pages
    // remain above it.
    e.PageMask = 0x1FFE000;
    e.EntryHi = 0xFFFFE000;
    e.EntryLo0 = entry_lo(0x100000, true, true);
    e.EntryLo1 = entry_lo(0x200000, true, true);
    cpu->cop0[COP0_ENTRYHI] = 0;
    tlb_remap_entry(7);
    // The first checked slot records a run of only 2 pages and the second records none; both
    // remaining pages take the even frame, 0x100000 and 0x101000.
    EXPECT_EQ(cpu->pagemap->slot_run_pages[14], 2u);
    EXPECT_EQ(cpu->pagemap->slot_run_start[15], 0u);
    EXPECT_EQ(page(0xFFFFE000), 0x10008Fu);
    EXPECT_EQ(page(0xFFFFF000), 0x10108Fu);
    // Releasing clears exactly the clipped run.
    e.EntryHi = 0x00010000;
    e.PageMask = 0;
    tlb_remap_entry(7);
    EXPECT_EQ(page(0xFFFFE000), 0u);
    EXPECT_EQ(page(0xFFFFF000), 0u);
}

TEST_F(CpuRecordTest, TlbWriteRandomAndWired) {
    cpu->cop0[COP0_PAGEMASK] = 0;
    cpu->cop0[COP0_ENTRYLO0] = entry_lo(0x1000, true, true);
    cpu->cop0[COP0_ENTRYLO1] = 0;
    struct Case {
        uint32_t wired;
        uint64_t counter;
        int expected;  // -1: nothing written
    } cases[] = {
        {32, 0, 31},
        {33, 0, -1},
        {5, uint64_t(40) << 17, 5 + 40 % 27},
        {0, uint64_t(63) << 17, 31},
        {31, uint64_t(12) << 17, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wired);
        // Every EntryHi is reset to all ones first, so only the slot written in this case can
        // equal 0x00050000.
        for (int i = 0; i < 32; ++i) cpu->tlb[i].EntryHi = 0xFFFFFFFF;
        cpu->cop0[COP0_WIRED] = c.wired;
        cpu->cop0[COP0_ENTRYHI] = 0x00050000;
        cpu->cycle_counter = c.counter;
        tlb_write_random();
        // random_latch is taken as the cycle counter shifted right by one.
        EXPECT_EQ(cpu->random_latch, static_cast<uint32_t>(c.counter >> 1));
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(cpu->tlb[i].EntryHi == 0x00050000, i == c.expected) << i;
    }
}

TEST_F(CpuRecordTest, TlbProbe) {
    tlb_set(4, 0, 0x00070005, entry_lo(0x1000, true, true), 0);
    tlb_set(9, 0, 0x00070005, entry_lo(0x2000, true, true), 0);
    // Slot 12 is global (third flag) with a 16 KB mask, so any ASID matches anywhere inside the
    // pair.
    tlb_set(12, 0x6000, 0x00080000, entry_lo(0x3000, true, true, true),
            entry_lo(0x4000, true, true, true));
    struct Case {
        const char* name;
        uint64_t entry_hi;
        uint64_t index;
    } cases[] = {
        {"two matches give the lower", 0x00070005, 4},
        {"other ASID, not global", 0x00070006, 0x80000000},
        {"no entry", 0x00090005, 0x80000000},
        {"global, any ASID, inside the mask", 0x000860FF, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->cop0[COP0_ENTRYHI] = c.entry_hi;
        tlb_probe();
        EXPECT_EQ(cop0(COP0_INDEX), c.index);
    }
}

TEST_F(CpuRecordTest, AsidChangesRemapNonGlobalEntries) {
    cpu->cop0[COP0_ENTRYHI] = 1;
    tlb_set(0, 0, 0x00010001, entry_lo(0x100000, true, true), 0);
    cpu->cop0[COP0_ENTRYHI] = 2;
    tlb_set(1, 0, 0x00020002, entry_lo(0x110000, true, true), 0);
    tlb_set(2, 0, 0x00030002, entry_lo(0x120000, true, true, true),
            entry_lo(0x121000, true, true, true));
    load({ori(5, 0, 1), mtc0(5, COP0_ENTRYHI), ori(5, 0, 2), mtc0(5, COP0_ENTRYHI)});
    cpu_run(2);
    EXPECT_NE(page(0x00010000), 0u);
    EXPECT_EQ(page(0x00020000), 0u);
    EXPECT_NE(page(0x00030000), 0u);
    cpu_run(2);
    EXPECT_EQ(page(0x00010000), 0u);
    EXPECT_NE(page(0x00020000), 0u);
    EXPECT_NE(page(0x00030000), 0u);
    // Changing only the VPN2 bits of EntryHi re-maps nothing.
    cpu->tlb[1].EntryLo0 = entry_lo(0x130000, true, true);
    load({lui(5, 0x0123), ori(5, 5, 2), mtc0(5, COP0_ENTRYHI)});
    cpu->pc = CODE;
    cpu_run(3);
    EXPECT_EQ(page(0x00020000), 0x1100FFu);
}

TEST_F(CpuRecordTest, TlbReadAppliesTheReadAsid) {
    cpu->cop0[COP0_ENTRYHI] = 7;
    tlb_set(3, 0x6000, 0x00050007, entry_lo(0x100000, true, true), entry_lo(0x104000, true, true));
    cpu->cop0[COP0_ENTRYHI] = 0;
    // With ASID 0 current, remapping non-global entries drops slot 3, which was written under ASID
    // 7.
    tlb_remap_nonglobal();
    EXPECT_EQ(page(0x00050000), 0u);
    cpu->cop0[COP0_INDEX] = 3;
    load({TLBR});
    step();
    EXPECT_EQ(cop0(COP0_ENTRYHI), 0x00050007u);
    EXPECT_EQ(cop0(COP0_PAGEMASK), 0x6000u);
    EXPECT_EQ(cop0(COP0_ENTRYLO0), entry_lo(0x100000, true, true));
    EXPECT_EQ(cop0(COP0_ENTRYLO1), entry_lo(0x104000, true, true));
    // TLBR loads EntryHi with ASID 7, and the page reappears, so reading the entry also re-maps it
    // under that ASID.
    EXPECT_EQ(page(0x00050000), 0x1000FFu);
    // An index of 32 or more reads nothing.
    cpu->cop0[COP0_INDEX] = 40;
    // PageMask gets a marker value that survives only if tlb_read writes nothing.
    cpu->cop0[COP0_PAGEMASK] = 0x1234;
    tlb_read();
    EXPECT_EQ(cop0(COP0_PAGEMASK), 0x1234u);
}

TEST_F(CpuRecordTest, TlbWriteMasksEntryHiAndIgnoresHighIndexes) {
    tlb_set(6, 0x6000, 0x00057005, entry_lo(0x1000, true, true), 0);
    // With mask 0x6000, EntryHi 0x00057005 is stored as 0x00051005: the mask bits are cleared and
    // bit 0x1000 stays.
    EXPECT_EQ(cpu->tlb[6].EntryHi, 0x00051005u);
    EXPECT_EQ(cpu->tlb[6].PageMask, 0x6000u);
    tlb_entry before = cpu->tlb[31];
    // Index 63 leaves slot 31 unchanged, so a high index is ignored rather than wrapped to its low
    // bits.
    tlb_set(32 + 31, 0, 0x00090000, 0, 0);  // Index low bits 63
    EXPECT_EQ(cpu->tlb[31].EntryHi, before.EntryHi);
}

}  // namespace
