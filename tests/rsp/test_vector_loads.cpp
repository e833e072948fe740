// Vector loads and stores by address shape: straight runs, blocks, windows and the transposing
// pair. Each row runs through the unit's tables and through the reference from the same fixture,
// and both must leave the whole register file (spill bytes included) and the whole of DMEM as the
// row says. The rows follow the console's recorded results; "wrap rule" marks a load or store
// past 0xFFF that no recorded result covers (every byte address wraps at 4 KiB on its own), and
// "unrecorded" an LTV lane landing in v31, done by the same rule as the rest of the group.
#include <sstream>
#include <string>

#include "rsp/vector_fixture.h"

namespace vector_test {
namespace {

// The values follow rd order 0-11, because check indexes rsp_lwc2_table and rsp_swc2_table by rd.
// Rd 12-31 are the reserved members tested at the end.
enum : uint32_t { LBV, LSV, LLV, LDV, LQV, LRV, LPV, LUV, LHV, LFV, LWV, LTV };
enum : uint32_t { SBV, SSV, SLV, SDV, SQV, SRV, SPV, SUV, SHV, SFV, SWV, STV };

constexpr uint32_t BASE = 5;  // the scalar register that holds the base address

// The record's members, without its tail padding.
constexpr size_t STATE_BYTES = offsetof(rsp_state, branch_target) + sizeof(uint32_t);

// DMEM bytes are below 0x80 and differ over any 128 bytes; register bytes are 0x80 and up and
// differ within any 8 registers. A byte copied either way therefore always changes.
uint8_t dmem_pattern(uint32_t x) {
    // The factor 7 is odd, so 128 consecutive addresses give 128 different low seven bits. For
    // example, 0x100 gives (0x700 + 3) & 0x7F = 0x03.
    return static_cast<uint8_t>((x * 7 + 3) & 0x7F);
}
uint8_t register_pattern(uint32_t r, uint32_t k) {
    // This gives byte k of register r, spill bytes 16-31 included. For example, v1 byte 2 is 0x80
    // | 0x12 = 0x92. Since 16 * 8 = 128, v0 and v8 share a pattern, which is why the distinct
    // range is any 8 registers.
    return static_cast<uint8_t>(0x80 | ((r * 16 + k) & 0x7F));
}

// One LWC2 or SWC2: the member, vt, the element, the base register's value and the offset field.
struct member_call {
    // store picks SWC2 over LWC2 and rd picks the member. base_value goes into scalar register
    // BASE, and offset is the raw signed field, which the member scales.
    bool store;
    uint32_t rd, vt, e, base_value;
    int32_t offset;
};

// The class holds the expectation (want and want_dmem) from start until check. A row calls start,
// edits the expectation byte by byte, and then check runs the member twice, comparing the whole
// state after each run.
class VectorMemory : public VectorUnit {
protected:
    // Loads the fixture and takes it as the expectation, which the row then writes into.
    void start(const member_call& call) {
        // The fixture is loaded once here only to seed the expectation. check reloads it before
        // each of its two runs.
        load_fixture(call);
        want = rsp;
        std::memcpy(want_dmem, dmem, sizeof dmem);
    }

    // Register byte k of the expectation: byte k of the register's big-endian value.
    uint8_t& want_register(uint32_t r, uint32_t k) {
        // Flipping bit 0 swaps the two bytes of each 16-bit lane as stored, so big-endian byte 0
        // (lane 0's high byte) is storage byte 1. k runs to 31, reaching the spill bytes stored
        // after the lanes.
        return reinterpret_cast<uint8_t*>(&want.vr[r])[k ^ 1];
    }
    uint8_t& want_memory(uint32_t x) {
        // DMEM is kept as 32-bit words, so XOR 3 picks byte x of the big-endian byte stream. The
        // mask makes address 0x1000 the same byte as 0x000, which is how every wrapping row
        // reaches its bytes.
        return reinterpret_cast<uint8_t*>(want_dmem)[(x & 0xFFF) ^ 3];
    }
    // A byte the row writes must change, or the fixture could not show whether it was written.
    static void write(uint8_t& target, uint8_t value, const std::string& where) {
        // This check fails when a row expects a value the fixture already holds, since the
        // comparison could not show whether such a write happened.
        EXPECT_NE(target, value) << "the fixture hides the write to " << where;
        target = value;
    }
    void expect_register(uint32_t r, uint32_t k, uint8_t value) {
        write(want_register(r, k), value, "v" + std::to_string(r) + " byte " + std::to_string(k));
    }
    void expect_memory(uint32_t x, uint8_t value) {
        write(want_memory(x), value, "dmem byte " + std::to_string(x & 0xFFF));
    }

    // The call through the production table, then from the fixture again through the reference.
    void check(const member_call& call) {
        // Both runs start from a fresh fixture and are held to the same want. Production and
        // reference are checked against the row, never against each other.
        for (bool reference : {false, true}) {
            SCOPED_TRACE(reference ? "reference" : "production");
            load_fixture(call);
            // The member receives BASE, the register number, and reads its address from sr[BASE],
            // which load_fixture set to base_value.
            if (reference)
                vector_oracle::run_load_store(rsp, dmem, call.store, call.rd, call.vt, call.e,
                                              call.offset, BASE);
            else
                (call.store ? rsp_swc2_table : rsp_lwc2_table)[call.rd](call.vt, call.e,
                                                                        call.offset, BASE);
            compare();
        }
    }

private:
    void load_fixture(const member_call& call) {
        // SetUp runs again so each call starts from the unit's reset state before the patterns are
        // written over it.
        VectorUnit::SetUp();
        for (uint32_t x = 0; x < 0x1000; x++) dmem_byte(x) = dmem_pattern(x);
        for (uint32_t r = 0; r < 32; r++)
            for (uint32_t k = 0; k < 32; k++) element(r, k) = register_pattern(r, k);
        rsp.sr[BASE] = call.base_value;
    }

    // Every register byte (16-31 are the spill bytes) and every DMEM byte, naming the first few
    // wrong; then the scalar registers, the accumulator and the flags.
    void compare() {
        auto hex = [](uint32_t v) {
            std::ostringstream text;
            text << "0x" << std::hex << v;
            return text.str();
        };
        std::string wrong;
        int count = 0;
        auto note = [&](const std::string& where, uint8_t got, uint8_t expected) {
            // Every difference is counted, but only the first 12 are spelled out in the failure
            // message.
            if (++count <= 12)
                wrong += "\n  " + where + ": " + hex(got) + ", want " + hex(expected);
        };
        for (uint32_t r = 0; r < 32; r++)
            for (uint32_t k = 0; k < 32; k++)
                if (element(r, k) != want_register(r, k))
                    note("v" + std::to_string(r) + (k < 16 ? " byte " : " spill byte ") +
                             std::to_string(k),
                         element(r, k), want_register(r, k));
        for (uint32_t x = 0; x < 0x1000; x++)
            if (dmem_byte(x) != want_memory(x))
                note("dmem " + hex(x), dmem_byte(x), want_memory(x));
        EXPECT_EQ(0, count) << "bytes wrong:" << wrong;
        // The scalar registers are compared whole, so a member that changes any of them, its base
        // register included, fails.
        EXPECT_EQ(0, std::memcmp(rsp.sr, want.sr, sizeof rsp.sr));
        // The comparison runs from acc_high to the end of branch_target and stops at STATE_BYTES,
        // so the record's tail padding is never compared.
        EXPECT_EQ(0, std::memcmp(rsp.acc_high, want.acc_high,
                                 STATE_BYTES - offsetof(rsp_state, acc_high)))
            << "accumulator, flags or insn";
    }

    rsp_state want;
    uint32_t want_dmem[1024];
};

// Register bytes first_byte + i against DMEM bytes first_address + i, i < count. A load writes
// the register bytes (never past byte 15); a store writes DMEM from register byte
// (first_byte + i) mod 16.
struct run_case {
    // A count of 0 expects no change at all, as for LRV or SRV at a block start, where first_byte
    // and first_address are unused.
    const char* name;
    member_call call;
    uint32_t first_byte, first_address, count;
};

class VectorRuns : public VectorMemory {
protected:
    // Worked examples: "SSV e 15 at 0x101" stores register byte 15 at 0x101 and byte (15 + 1) & 15
    // = 0 at 0x102. "LSV e 4 at 0xFFF" loads 0xFFF and then 0x000, because want_memory masks the
    // address.
    void check_row(const run_case& c) {
        SCOPED_TRACE(c.name);
        start(c.call);
        for (uint32_t i = 0; i < c.count; i++) {
            if (c.call.store)
                expect_memory(c.first_address + i,
                              register_pattern(c.call.vt, (c.first_byte + i) & 15));
            else
                expect_register(c.call.vt, c.first_byte + i, dmem_pattern(c.first_address + i));
        }
        // check reloads the fixture itself, so only the expectation built here carries over from
        // start.
        check(c.call);
    }
};

// LBV, LSV, LLV, LDV and their stores: n bytes from A.
constexpr run_case STRAIGHT_RUNS[] = {
    {"LBV e 15 at 0xFFF", {false, LBV, 1, 15, 0xFFF, 0}, 15, 0xFFF, 1},
    {"LSV e 2 at 0x68F, the GL vertex load", {false, LSV, 1, 2, 0x68F, 0}, 2, 0x68F, 2},
    {"LSV at 0x103, A & 3 = 3", {false, LSV, 2, 0, 0x103, 0}, 0, 0x103, 2},
    {"LSV with odd e 3", {false, LSV, 2, 3, 0x100, 0}, 3, 0x100, 2},
    {"LSV e 15 drops its second byte", {false, LSV, 3, 15, 0x100, 0}, 15, 0x100, 1},
    {"LSV e 4 at 0xFFF goes on at 0x000", {false, LSV, 3, 4, 0xFFF, 0}, 4, 0xFFF, 2},
    {"LSV offset 1 from 0xFFF is 0x001", {false, LSV, 4, 0, 0xFFF, 1}, 0, 0x001, 2},
    {"LLV e 3 at 0x201", {false, LLV, 9, 3, 0x201, 0}, 3, 0x201, 4},
    {"LLV e 14 at 0xFFE keeps two bytes", {false, LLV, 9, 14, 0xFFE, 0}, 14, 0xFFE, 2},
    {"LDV e 9 at 0x10B keeps seven bytes", {false, LDV, 17, 9, 0x10B, 0}, 9, 0x10B, 7},
    {"LDV e 0 at 0xFFC goes on at 0x000", {false, LDV, 17, 0, 0xFFC, 0}, 0, 0xFFC, 8},
    {"LDV offset -1 from 0x200 is 0x1F8", {false, LDV, 31, 0, 0x200, -1}, 0, 0x1F8, 8},
    {"SBV e 15 at 0xFFF", {true, SBV, 1, 15, 0xFFF, 0}, 15, 0xFFF, 1},
    {"SSV e 15 at 0x101 goes on at byte 0", {true, SSV, 1, 15, 0x101, 0}, 15, 0x101, 2},
    {"SLV e 0 at 0x641, the GL vertex store", {true, SLV, 2, 0, 0x641, 0}, 0, 0x641, 4},
    {"SLV e 14 goes on at byte 0", {true, SLV, 2, 14, 0x100, 0}, 14, 0x100, 4},
    {"SLV e 3 at 0xFFE goes on at 0x000 (wrap rule)", {true, SLV, 2, 3, 0xFFE, 0}, 3, 0xFFE, 4},
    {"SLV offset -3 from 0x100 is 0x0F4", {true, SLV, 30, 4, 0x100, -3}, 4, 0x0F4, 4},
    {"SDV e 2 at 0x103", {true, SDV, 7, 2, 0x103, 0}, 2, 0x103, 8},
    {"SDV e 12 goes on at byte 0", {true, SDV, 7, 12, 0x100, 0}, 12, 0x100, 8},
    {"SDV e 9 at 0xFFC goes on at 0x000 (wrap rule)", {true, SDV, 7, 9, 0xFFC, 0}, 9, 0xFFC, 8},
    {"SDV offset 63 from 0x000 is 0x1F8", {true, SDV, 12, 0, 0x000, 63}, 0, 0x1F8, 8},
};

// The offset is scaled by the access size before it is added. LSV offset 1 from 0xFFF gives 0xFFF
// + 2, which wraps to 0x001. LDV -1 gives -8, SLV -3 gives 0x100 - 12 = 0x0F4, and SDV 63 gives 63
// * 8 = 0x1F8.
TEST_F(VectorRuns, StraightRunsMoveTheirBytesFromA) {
    for (const run_case& c : STRAIGHT_RUNS) check_row(c);
}

// LQV and SQV: from A to the end of its 16-byte block. LRV and SRV: the bytes of the block
// before A, against the last A mod 16 register bytes moved on by e.
constexpr run_case BLOCKS[] = {
    {"LQV e 0 at 0x107 stops at the block end", {false, LQV, 1, 0, 0x107, 0}, 0, 0x107, 9},
    {"LQV e 14 keeps two bytes", {false, LQV, 1, 14, 0x100, 0}, 14, 0x100, 2},
    {"LQV e 3 at 0x10D", {false, LQV, 1, 3, 0x10D, 0}, 3, 0x10D, 3},
    {"LQV e 1 at 0x101", {false, LQV, 1, 1, 0x101, 0}, 1, 0x101, 15},
    {"LQV offset 1 from 0x200 is 0x210", {false, LQV, 1, 0, 0x200, 1}, 0, 0x210, 16},
    {"LQV e 0 at 0xFF9 stops at 0xFFF", {false, LQV, 20, 0, 0xFF9, 0}, 0, 0xFF9, 7},
    {"LRV e 0 at 0x10E", {false, LRV, 1, 0, 0x10E, 0}, 2, 0x100, 14},
    {"LRV e 4 at 0x10E loses four bytes", {false, LRV, 1, 4, 0x10E, 0}, 6, 0x100, 10},
    {"LRV e 0 at 0x101", {false, LRV, 1, 0, 0x101, 0}, 15, 0x100, 1},
    {"LRV e 5 at 0x103 loses every byte", {false, LRV, 1, 5, 0x103, 0}, 0, 0, 0},
    {"LRV at a block start loads nothing", {false, LRV, 1, 0, 0x110, 0}, 0, 0, 0},
    {"LRV e 0 at 0xFFB", {false, LRV, 20, 0, 0xFFB, 0}, 5, 0xFF0, 11},
    {"LRV offset -1 from 0x20E is 0x1FE", {false, LRV, 6, 0, 0x20E, -1}, 2, 0x1F0, 14},
    {"SQV e 0 at 0x108 stores eight bytes", {true, SQV, 1, 0, 0x108, 0}, 0, 0x108, 8},
    {"SQV e 0 at 0x101 stores fifteen bytes", {true, SQV, 1, 0, 0x101, 0}, 0, 0x101, 15},
    {"SQV e 14 goes on at byte 0", {true, SQV, 1, 14, 0x100, 0}, 14, 0x100, 16},
    {"SQV e 5 at 0xFFA stops at 0xFFF", {true, SQV, 20, 5, 0xFFA, 0}, 5, 0xFFA, 6},
    {"SQV offset -2 from 0x300 is 0x2E0", {true, SQV, 4, 0, 0x300, -2}, 0, 0x2E0, 16},
    {"SRV e 0 at 0x10E", {true, SRV, 1, 0, 0x10E, 0}, 2, 0x100, 14},
    {"SRV e 3 at 0x105 goes on at byte 0", {true, SRV, 1, 3, 0x105, 0}, 14, 0x100, 5},
    {"SRV e 0 at 0x101", {true, SRV, 1, 0, 0x101, 0}, 15, 0x100, 1},
    {"SRV at a block start stores nothing", {true, SRV, 1, 7, 0x110, 0}, 0, 0, 0},
    {"SRV e 0 at 0xFFD", {true, SRV, 20, 0, 0xFFD, 0}, 3, 0xFF0, 13},
};

// LQV loads min(16 - A mod 16, 16 - e) bytes: 9 at 0x107, 2 for e 14. SQV stores 16 - A mod 16
// bytes whatever e is. LRV and SRV take the A mod 16 bytes from the block start into register
// bytes from 16 - A mod 16 + e on. LRV e 4 at 0x10E starts at byte 6 and loses four bytes past 15.
// LRV e 5 at 0x103 starts at 18 and loads nothing. SRV e 3 at 0x105 starts at 14 and goes on at
// byte 0.
TEST_F(VectorRuns, BlocksStayInsideTheBlockOfA) {
    for (const run_case& c : BLOCKS) check_row(c);
}

// A window byte against the 16-bit value that starts at register byte k (the next byte is
// (k + 1) mod 16): the byte is bits 15-8 of it (P) or bits 14-7 (U); a load clears the value's
// other bits. Z: a store writes zero.
enum window_bits : uint8_t { Z, P, U };
// The address is a DMEM byte address, and the mask in want_memory places 0x000-0x007 inside
// windows that start at 0xFF8.
struct window_byte {
    uint16_t address;
    uint8_t k;
    window_bits bits;
};
struct window_case {
    const char* name;
    member_call call;
    uint32_t count;
    window_byte bytes[16];
};

// The packed, fourth and wrap members: bytes of the window from A & ~7, positions taken mod 16.
// clang-format off
constexpr window_case WINDOWS[] = {
    {"LPV e 0 at 0x10C, window 0x108-0x117",
     {false, LPV, 1, 0, 0x10C, 0},
     8,
     {{0x10C, 0, P}, {0x10D, 2, P}, {0x10E, 4, P}, {0x10F, 6, P}, {0x110, 8, P}, {0x111, 10, P},
      {0x112, 12, P}, {0x113, 14, P}}},
    {"LPV e 8 at 0x100",
     {false, LPV, 1, 8, 0x100, 0},
     8,
     {{0x108, 0, P}, {0x109, 2, P}, {0x10A, 4, P}, {0x10B, 6, P}, {0x10C, 8, P}, {0x10D, 10, P},
      {0x10E, 12, P}, {0x10F, 14, P}}},
    {"LPV e 5 at 0x102 goes round the window",
     {false, LPV, 1, 5, 0x102, 0},
     8,
     {{0x10D, 0, P}, {0x10E, 2, P}, {0x10F, 4, P}, {0x100, 6, P}, {0x101, 8, P}, {0x102, 10, P},
      {0x103, 12, P}, {0x104, 14, P}}},
    {"LPV e 3 at 0xFFA, window 0xFF8-0x007",
     {false, LPV, 30, 3, 0xFFA, 0},
     8,
     {{0x007, 0, P}, {0xFF8, 2, P}, {0xFF9, 4, P}, {0xFFA, 6, P}, {0xFFB, 8, P}, {0xFFC, 10, P},
      {0xFFD, 12, P}, {0xFFE, 14, P}}},
    {"LPV offset -1 from 0x108 is 0x100",
     {false, LPV, 2, 0, 0x108, -1},
     8,
     {{0x100, 0, P}, {0x101, 2, P}, {0x102, 4, P}, {0x103, 6, P}, {0x104, 8, P}, {0x105, 10, P},
      {0x106, 12, P}, {0x107, 14, P}}},
    {"LUV e 1 at 0x103 reads the window, not 0x112",
     {false, LUV, 1, 1, 0x103, 0},
     8,
     {{0x102, 0, U}, {0x103, 2, U}, {0x104, 4, U}, {0x105, 6, U}, {0x106, 8, U}, {0x107, 10, U},
      {0x108, 12, U}, {0x109, 14, U}}},
    {"LUV e 0 at 0xFFD goes on at 0x000",
     {false, LUV, 30, 0, 0xFFD, 0},
     8,
     {{0xFFD, 0, U}, {0xFFE, 2, U}, {0xFFF, 4, U}, {0x000, 6, U}, {0x001, 8, U}, {0x002, 10, U},
      {0x003, 12, U}, {0x004, 14, U}}},
    {"LHV e 0 at 0x101",
     {false, LHV, 1, 0, 0x101, 0},
     8,
     {{0x101, 0, U}, {0x103, 2, U}, {0x105, 4, U}, {0x107, 6, U}, {0x109, 8, U}, {0x10B, 10, U},
      {0x10D, 12, U}, {0x10F, 14, U}}},
    {"LHV e 0 at 0x104 goes round the window",
     {false, LHV, 1, 0, 0x104, 0},
     8,
     {{0x104, 0, U}, {0x106, 2, U}, {0x108, 4, U}, {0x10A, 6, U}, {0x10C, 8, U}, {0x10E, 10, U},
      {0x100, 12, U}, {0x102, 14, U}}},
    {"LHV e 1 at 0x100",
     {false, LHV, 1, 1, 0x100, 0},
     8,
     {{0x10F, 0, U}, {0x101, 2, U}, {0x103, 4, U}, {0x105, 6, U}, {0x107, 8, U}, {0x109, 10, U},
      {0x10B, 12, U}, {0x10D, 14, U}}},
    {"LHV e 0 at 0xFFC, window 0xFF8-0x007",
     {false, LHV, 30, 0, 0xFFC, 0},
     8,
     {{0xFFC, 0, U}, {0xFFE, 2, U}, {0x000, 4, U}, {0x002, 6, U}, {0x004, 8, U}, {0x006, 10, U},
      {0xFF8, 12, U}, {0xFFA, 14, U}}},
    {"LHV offset 1 from 0x100 is 0x110",
     {false, LHV, 2, 0, 0x100, 1},
     8,
     {{0x110, 0, U}, {0x112, 2, U}, {0x114, 4, U}, {0x116, 6, U}, {0x118, 8, U}, {0x11A, 10, U},
      {0x11C, 12, U}, {0x11E, 14, U}}},
    {"LFV e 0 at 0x100 fills lanes 0-3",
     {false, LFV, 1, 0, 0x100, 0},
     4,
     {{0x100, 0, U}, {0x104, 2, U}, {0x108, 4, U}, {0x10C, 6, U}}},
    {"LFV e 8 at 0x100 fills lanes 4-7",
     {false, LFV, 1, 8, 0x100, 0},
     4,
     {{0x100, 8, U}, {0x104, 10, U}, {0x108, 12, U}, {0x10C, 14, U}}},
    {"LFV e 0 at 0x106 goes round the window",
     {false, LFV, 1, 0, 0x106, 0},
     4,
     {{0x106, 0, U}, {0x10A, 2, U}, {0x10E, 4, U}, {0x102, 6, U}}},
    {"LFV e 4 at 0x100 fills lanes 2-5",
     {false, LFV, 1, 4, 0x100, 0},
     4,
     {{0x104, 4, U}, {0x108, 6, U}, {0x104, 8, U}, {0x108, 10, U}}},
    {"LFV e 8 at 0xFFE, window 0xFF8-0x007 (wrap rule)",
     {false, LFV, 30, 8, 0xFFE, 0},
     4,
     {{0xFFE, 8, U}, {0x002, 10, U}, {0x006, 12, U}, {0xFFA, 14, U}}},
    {"SPV e 0 at 0x103",
     {true, SPV, 1, 0, 0x103, 0},
     8,
     {{0x103, 0, P}, {0x104, 2, P}, {0x105, 4, P}, {0x106, 6, P}, {0x107, 8, P}, {0x108, 10, P},
      {0x109, 12, P}, {0x10A, 14, P}}},
    {"SPV e 4 at 0x200 turns to bits 14-7 at lane 0",
     {true, SPV, 1, 4, 0x200, 0},
     8,
     {{0x200, 8, P}, {0x201, 10, P}, {0x202, 12, P}, {0x203, 14, P}, {0x204, 0, U}, {0x205, 2, U},
      {0x206, 4, U}, {0x207, 6, U}}},
    {"SPV e 2 at 0xFFC goes on at 0x000 (wrap rule)",
     {true, SPV, 30, 2, 0xFFC, 0},
     8,
     {{0xFFC, 4, P}, {0xFFD, 6, P}, {0xFFE, 8, P}, {0xFFF, 10, P}, {0x000, 12, P}, {0x001, 14, P},
      {0x002, 0, U}, {0x003, 2, U}}},
    {"SPV offset -33 from 0x500 is 0x3F8",
     {true, SPV, 9, 0, 0x500, -33},
     8,
     {{0x3F8, 0, P}, {0x3F9, 2, P}, {0x3FA, 4, P}, {0x3FB, 6, P}, {0x3FC, 8, P}, {0x3FD, 10, P},
      {0x3FE, 12, P}, {0x3FF, 14, P}}},
    {"SUV e 0 at 0x63D, the GL vertex store",
     {true, SUV, 1, 0, 0x63D, 0},
     8,
     {{0x63D, 0, U}, {0x63E, 2, U}, {0x63F, 4, U}, {0x640, 6, U}, {0x641, 8, U}, {0x642, 10, U},
      {0x643, 12, U}, {0x644, 14, U}}},
    {"SUV e 4 at 0x200, the tiny3d store",
     {true, SUV, 1, 4, 0x200, 0},
     8,
     {{0x200, 8, U}, {0x201, 10, U}, {0x202, 12, U}, {0x203, 14, U}, {0x204, 0, P}, {0x205, 2, P},
      {0x206, 4, P}, {0x207, 6, P}}},
    {"SUV e 12 at 0x107",
     {true, SUV, 1, 12, 0x107, 0},
     8,
     {{0x107, 8, P}, {0x108, 10, P}, {0x109, 12, P}, {0x10A, 14, P}, {0x10B, 0, U}, {0x10C, 2, U},
      {0x10D, 4, U}, {0x10E, 6, U}}},
    {"SHV e 0 at 0x103 goes round the window",
     {true, SHV, 1, 0, 0x103, 0},
     8,
     {{0x103, 0, U}, {0x105, 2, U}, {0x107, 4, U}, {0x109, 6, U}, {0x10B, 8, U}, {0x10D, 10, U},
      {0x10F, 12, U}, {0x101, 14, U}}},
    {"SHV e 1 at 0x100 pairs odd and even bytes",
     {true, SHV, 1, 1, 0x100, 0},
     8,
     {{0x100, 1, U}, {0x102, 3, U}, {0x104, 5, U}, {0x106, 7, U}, {0x108, 9, U}, {0x10A, 11, U},
      {0x10C, 13, U}, {0x10E, 15, U}}},
    {"SHV e 0 at 0xFFA, window 0xFF8-0x007 (wrap rule)",
     {true, SHV, 30, 0, 0xFFA, 0},
     8,
     {{0xFFA, 0, U}, {0xFFC, 2, U}, {0xFFE, 4, U}, {0x000, 6, U}, {0x002, 8, U}, {0x004, 10, U},
      {0x006, 12, U}, {0xFF8, 14, U}}},
    {"SFV e 0 at 0x100",
     {true, SFV, 1, 0, 0x100, 0},
     4,
     {{0x100, 0, U}, {0x104, 2, U}, {0x108, 4, U}, {0x10C, 6, U}}},
    {"SFV e 8 at 0x10F, window 0x108-0x117",
     {true, SFV, 1, 8, 0x10F, 0},
     4,
     {{0x10F, 8, U}, {0x113, 10, U}, {0x117, 12, U}, {0x10B, 14, U}}},
    {"SFV e 4 at 0x100 rotates lanes 0-3",
     {true, SFV, 1, 4, 0x100, 0},
     4,
     {{0x100, 2, U}, {0x104, 4, U}, {0x108, 6, U}, {0x10C, 0, U}}},
    {"SFV e 11 at 0x204",
     {true, SFV, 1, 11, 0x204, 0},
     4,
     {{0x204, 6, U}, {0x208, 0, U}, {0x20C, 2, U}, {0x200, 4, U}}},
    {"SFV e 2 writes zeros",
     {true, SFV, 1, 2, 0x100, 0},
     4,
     {{0x100, 0, Z}, {0x104, 0, Z}, {0x108, 0, Z}, {0x10C, 0, Z}}},
    {"SFV e 8 at 0xFFF, window 0xFF8-0x007 (wrap rule)",
     {true, SFV, 30, 8, 0xFFF, 0},
     4,
     {{0xFFF, 8, U}, {0x003, 10, U}, {0x007, 12, U}, {0xFFB, 14, U}}},
    {"SWV e 0 at 0x100",
     {true, SWV, 1, 0, 0x100, 0},
     16,
     {{0x100, 0, P}, {0x101, 1, P}, {0x102, 2, P}, {0x103, 3, P}, {0x104, 4, P}, {0x105, 5, P},
      {0x106, 6, P}, {0x107, 7, P}, {0x108, 8, P}, {0x109, 9, P}, {0x10A, 10, P}, {0x10B, 11, P},
      {0x10C, 12, P}, {0x10D, 13, P}, {0x10E, 14, P}, {0x10F, 15, P}}},
    {"SWV e 0 at 0x104 goes round the window",
     {true, SWV, 1, 0, 0x104, 0},
     16,
     {{0x104, 0, P}, {0x105, 1, P}, {0x106, 2, P}, {0x107, 3, P}, {0x108, 4, P}, {0x109, 5, P},
      {0x10A, 6, P}, {0x10B, 7, P}, {0x10C, 8, P}, {0x10D, 9, P}, {0x10E, 10, P}, {0x10F, 11, P},
      {0x100, 12, P}, {0x101, 13, P}, {0x102, 14, P}, {0x103, 15, P}}},
    {"SWV e 2 at 0x10A, window 0x108-0x117",
     {true, SWV, 1, 2, 0x10A, 0},
     16,
     {{0x10A, 2, P}, {0x10B, 3, P}, {0x10C, 4, P}, {0x10D, 5, P}, {0x10E, 6, P}, {0x10F, 7, P},
      {0x110, 8, P}, {0x111, 9, P}, {0x112, 10, P}, {0x113, 11, P}, {0x114, 12, P}, {0x115, 13, P},
      {0x116, 14, P}, {0x117, 15, P}, {0x108, 0, P}, {0x109, 1, P}}},
    {"SWV e 0 at 0xFFC, window 0xFF8-0x007 (wrap rule)",
     {true, SWV, 30, 0, 0xFFC, 0},
     16,
     {{0xFFC, 0, P}, {0xFFD, 1, P}, {0xFFE, 2, P}, {0xFFF, 3, P}, {0x000, 4, P}, {0x001, 5, P},
      {0x002, 6, P}, {0x003, 7, P}, {0x004, 8, P}, {0x005, 9, P}, {0x006, 10, P}, {0x007, 11, P},
      {0xFF8, 12, P}, {0xFF9, 13, P}, {0xFFA, 14, P}, {0xFFB, 15, P}}},
};
// clang-format on

TEST_F(VectorMemory, WindowsMoveBytesRoundTheWindowOfA) {
    // Only the first count entries of bytes are read; the rest of the array stays zero-initialised
    // and is ignored.
    for (const window_case& c : WINDOWS) {
        SCOPED_TRACE(c.name);
        start(c.call);
        const uint32_t vt = c.call.vt;
        for (uint32_t i = 0; i < c.count; i++) {
            const window_byte& b = c.bytes[i];
            if (c.call.store) {
                // For a store, bytes k and (k + 1) & 15 of vt form one 16-bit value. P writes its
                // top byte, which is byte k itself, U writes bits 14-7 and Z writes 0. For v1
                // bytes 0x90 and 0x91, U gives (0x9091 >> 7) & 0xFF = 0x21.
                const uint32_t value =
                    uint32_t{register_pattern(vt, b.k)} << 8 | register_pattern(vt, (b.k + 1) & 15);
                expect_memory(b.address, static_cast<uint8_t>(b.bits == Z   ? 0
                                                              : b.bits == P ? value >> 8
                                                                            : value >> 7));
            } else {
                // For a load, the memory byte is placed at bits 15-8 (P) or bits 14-7 (U) with the
                // other bits cleared, then split over register bytes k and k + 1. A dmem byte 0x03
                // under U becomes 0x180, giving bytes 0x01 and 0x80.
                const uint32_t value = uint32_t{dmem_pattern(b.address)} << (b.bits == P ? 8 : 7);
                expect_register(vt, b.k, static_cast<uint8_t>(value >> 8));
                // Load rows use only even k up to 14, so k + 1 stays inside the 16 lane bytes.
                expect_register(vt, b.k + 1u, static_cast<uint8_t>(value));
            }
        }
        check(c.call);
    }
}

// Lane `lane` of register `reg` against the DMEM bytes of its high and low halves.
struct transposed_lane {
    // high and low are the DMEM addresses of the lane's big-endian bytes. They may lie apart when
    // the run goes round the window, as 0x31F and 0x310 do.
    uint8_t reg, lane;
    uint16_t high, low;
};
struct transpose_case {
    const char* name;
    member_call call;
    transposed_lane lanes[8];
};

// LTV and STV: one lane in each of the 8 registers of vt's group.
constexpr transpose_case TRANSPOSES[] = {
    {"LTV vt 8 e 0 at 0x200",
     {false, LTV, 8, 0, 0x200, 0},
     {{8, 0, 0x200, 0x201},
      {9, 1, 0x202, 0x203},
      {10, 2, 0x204, 0x205},
      {11, 3, 0x206, 0x207},
      {12, 4, 0x208, 0x209},
      {13, 5, 0x20A, 0x20B},
      {14, 6, 0x20C, 0x20D},
      {15, 7, 0x20E, 0x20F}}},
    {"LTV vt 3 e 2 at 0x205: group 0, A mod 8 takes no part",
     {false, LTV, 3, 2, 0x205, 0},
     {{1, 0, 0x202, 0x203},
      {2, 1, 0x204, 0x205},
      {3, 2, 0x206, 0x207},
      {4, 3, 0x208, 0x209},
      {5, 4, 0x20A, 0x20B},
      {6, 5, 0x20C, 0x20D},
      {7, 6, 0x20E, 0x20F},
      {0, 7, 0x200, 0x201}}},
    {"LTV vt 16 odd e 1 at 0x310",
     {false, LTV, 16, 1, 0x310, 0},
     {{16, 0, 0x311, 0x312},
      {17, 1, 0x313, 0x314},
      {18, 2, 0x315, 0x316},
      {19, 3, 0x317, 0x318},
      {20, 4, 0x319, 0x31A},
      {21, 5, 0x31B, 0x31C},
      {22, 6, 0x31D, 0x31E},
      {23, 7, 0x31F, 0x310}}},
    {"LTV vt 0 e 0 at 0x308 starts its first lane at 0x310",
     {false, LTV, 0, 0, 0x308, 0},
     {{0, 0, 0x310, 0x311},
      {1, 1, 0x312, 0x313},
      {2, 2, 0x314, 0x315},
      {3, 3, 0x316, 0x317},
      {4, 4, 0x308, 0x309},
      {5, 5, 0x30A, 0x30B},
      {6, 6, 0x30C, 0x30D},
      {7, 7, 0x30E, 0x30F}}},
    {"LTV vt 29 odd e 5 at 0x40C reaches v31 (unrecorded)",
     {false, LTV, 29, 5, 0x40C, 0},
     {{26, 0, 0x415, 0x416},
      {27, 1, 0x417, 0x408},
      {28, 2, 0x409, 0x40A},
      {29, 3, 0x40B, 0x40C},
      {30, 4, 0x40D, 0x40E},
      {31, 5, 0x40F, 0x410},
      {24, 6, 0x411, 0x412},
      {25, 7, 0x413, 0x414}}},
    {"LTV vt 8 e 0 at 0xFF8, window 0xFF8-0x007 (wrap rule)",
     {false, LTV, 8, 0, 0xFF8, 0},
     {{8, 0, 0x000, 0x001},
      {9, 1, 0x002, 0x003},
      {10, 2, 0x004, 0x005},
      {11, 3, 0x006, 0x007},
      {12, 4, 0xFF8, 0xFF9},
      {13, 5, 0xFFA, 0xFFB},
      {14, 6, 0xFFC, 0xFFD},
      {15, 7, 0xFFE, 0xFFF}}},
    {"LTV offset -2 from 0x300 is 0x2E0",
     {false, LTV, 8, 2, 0x300, -2},
     {{9, 0, 0x2E2, 0x2E3},
      {10, 1, 0x2E4, 0x2E5},
      {11, 2, 0x2E6, 0x2E7},
      {12, 3, 0x2E8, 0x2E9},
      {13, 4, 0x2EA, 0x2EB},
      {14, 5, 0x2EC, 0x2ED},
      {15, 6, 0x2EE, 0x2EF},
      {8, 7, 0x2E0, 0x2E1}}},
    {"STV vt 8 e 0 at 0x200",
     {true, STV, 8, 0, 0x200, 0},
     {{8, 0, 0x200, 0x201},
      {9, 1, 0x202, 0x203},
      {10, 2, 0x204, 0x205},
      {11, 3, 0x206, 0x207},
      {12, 4, 0x208, 0x209},
      {13, 5, 0x20A, 0x20B},
      {14, 6, 0x20C, 0x20D},
      {15, 7, 0x20E, 0x20F}}},
    {"STV vt 8 e 2 at 0x200",
     {true, STV, 8, 2, 0x200, 0},
     {{9, 0, 0x200, 0x201},
      {10, 1, 0x202, 0x203},
      {11, 2, 0x204, 0x205},
      {12, 3, 0x206, 0x207},
      {13, 4, 0x208, 0x209},
      {14, 5, 0x20A, 0x20B},
      {15, 6, 0x20C, 0x20D},
      {8, 7, 0x20E, 0x20F}}},
    {"STV vt 13 odd e 3 at 0x200, as vt 8 e 2",
     {true, STV, 13, 3, 0x200, 0},
     {{9, 0, 0x200, 0x201},
      {10, 1, 0x202, 0x203},
      {11, 2, 0x204, 0x205},
      {12, 3, 0x206, 0x207},
      {13, 4, 0x208, 0x209},
      {14, 5, 0x20A, 0x20B},
      {15, 6, 0x20C, 0x20D},
      {8, 7, 0x20E, 0x20F}}},
    {"STV vt 0 e 0 at 0x201 goes round the window",
     {true, STV, 0, 0, 0x201, 0},
     {{0, 0, 0x201, 0x202},
      {1, 1, 0x203, 0x204},
      {2, 2, 0x205, 0x206},
      {3, 3, 0x207, 0x208},
      {4, 4, 0x209, 0x20A},
      {5, 5, 0x20B, 0x20C},
      {6, 6, 0x20D, 0x20E},
      {7, 7, 0x20F, 0x200}}},
    {"STV vt 0 e 0 at 0x308 writes straight from A",
     {true, STV, 0, 0, 0x308, 0},
     {{0, 0, 0x308, 0x309},
      {1, 1, 0x30A, 0x30B},
      {2, 2, 0x30C, 0x30D},
      {3, 3, 0x30E, 0x30F},
      {4, 4, 0x310, 0x311},
      {5, 5, 0x312, 0x313},
      {6, 6, 0x314, 0x315},
      {7, 7, 0x316, 0x317}}},
    {"STV vt 29 odd e 5 at 0xFFD reaches v31 (wrap rule)",
     {true, STV, 29, 5, 0xFFD, 0},
     {{26, 0, 0xFFD, 0xFFE},
      {27, 1, 0xFFF, 0x000},
      {28, 2, 0x001, 0x002},
      {29, 3, 0x003, 0x004},
      {30, 4, 0x005, 0x006},
      {31, 5, 0x007, 0xFF8},
      {24, 6, 0xFF9, 0xFFA},
      {25, 7, 0xFFB, 0xFFC}}},
};

// The rows fit register (vt & ~7) + (lane + e / 2) mod 8. For vt 29 e 5, lane 0 goes to 24 + 2 =
// v26 and lane 5 to 24 + 7 = v31. Stores write the lane's bytes 2·lane and 2·lane + 1 to high and
// low; loads move them the other way.
TEST_F(VectorMemory, TransposingPairMovesOneLaneOfEachRegisterInTheGroup) {
    for (const transpose_case& c : TRANSPOSES) {
        SCOPED_TRACE(c.name);
        start(c.call);
        for (const transposed_lane& l : c.lanes) {
            if (c.call.store) {
                expect_memory(l.high, register_pattern(l.reg, 2u * l.lane));
                expect_memory(l.low, register_pattern(l.reg, 2u * l.lane + 1));
            } else {
                expect_register(l.reg, 2u * l.lane, dmem_pattern(l.high));
                expect_register(l.reg, 2u * l.lane + 1, dmem_pattern(l.low));
            }
        }
        check(c.call);
    }
}

// LWV and the reserved rd 12-31 change no register and no DMEM byte.
TEST_F(VectorMemory, LwvAndReservedMembersDoNothing) {
    // No row edits the expectation, so want stays the fixture. Both runs must leave every
    // register, spill and DMEM byte unchanged, even with offsets up to 63 and the top address
    // 0xFFF.
    static constexpr struct {
        const char* name;
        member_call call;
    } CASES[] = {
        {"LWV e 0 at 0x100", {false, LWV, 8, 0, 0x100, 0}},
        {"LWV e 3 at 0x10C", {false, LWV, 13, 3, 0x10C, 0}},
        {"LWV e 15 at 0xFFC", {false, LWV, 31, 15, 0xFFC, 0}},
        {"reserved load 12", {false, 12, 1, 0, 0x100, 0}},
        {"reserved load 31", {false, 31, 31, 7, 0xFFC, 0}},
        {"reserved store 12", {true, 12, 1, 0, 0x100, 0}},
        {"reserved store 20", {true, 20, 8, 3, 0x10B, -1}},
        {"reserved store 31", {true, 31, 31, 15, 0xFFF, 63}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        start(c.call);
        check(c.call);
    }
}

}  // namespace
}  // namespace vector_test
