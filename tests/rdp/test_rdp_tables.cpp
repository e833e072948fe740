// The RDP's lookup tables: known entries and the properties the pipeline relies on.
#include <gtest/gtest.h>

#include "../../src/rdp/rdp_state.h"

namespace {

// A named index into a table and the entry expected there, compared as int64_t.
struct value_case {
    const char* name;
    uint32_t index;
    int64_t expected;
};

// Casting each entry to int64_t lets tables of any integer width or signedness use the same case
// list.
template <typename Table>
void check_cases(const Table& table, std::initializer_list<value_case> cases) {
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int64_t>(table[c.index]), c.expected);
    }
}

// The compression table maps an 18-bit depth to an entry whose low two bits are 0 (0x3FFFF gives
// 0xFFFC), and the decompression table is indexed by that entry shifted right by two. For example,
// 0x20000 becomes 0x2000, which gives index 0x800 and decompresses to 0x20000 again.
TEST(RdpTables, DepthCompression) {
    check_cases(rdp_zcompress_table, {{"zero", 0, 0},
                                      {"largest", 0x3FFFF, 0xFFFC},
                                      {"one leading one", 0x20000, 0x2000},
                                      {"just below", 0x1FFFF, 0x1FFC},
                                      {"two leading ones", 0x30000, 0x4000},
                                      {"seven leading ones", 0x3F800, 0xE000},
                                      {"exponent 0", 0x12345, 0x1234}});
    check_cases(rdp_zdecompress_table, {{"largest", 0x3FFF, 0x3FFFF},
                                        {"exponent 1", 0x0800, 0x20000},
                                        {"exponent 2", 0x1000, 0x30000},
                                        {"zero", 0, 0}});
    // A depth never grows through compression.
    for (uint32_t z = 0; z < 0x40000; ++z)
        ASSERT_LE(rdp_zdecompress_table[rdp_zcompress_table[z] >> 2], z) << std::hex << z;
}

// Each entry of the 256-entry coverage table holds the set-bit count, bit 7, and an x and y. In
// these rows x and y match the highest set bit: 0x20 gives 2,0, and both 0xA0 and 0xFF give 0,0.
// An empty mask is all zeros.
TEST(RdpTables, Coverage) {
    struct coverage_case {
        uint32_t mask;
        uint8_t count, bit7, x, y;
    };
    static constexpr coverage_case cases[] = {
        {0xFF, 8, 1, 0, 0}, {0x10, 1, 0, 3, 1}, {0x01, 1, 0, 3, 3},
        {0xA0, 2, 1, 0, 0}, {0x20, 1, 0, 2, 0}, {0x00, 0, 0, 0, 0},
    };
    for (const coverage_case& c : cases) {
        SCOPED_TRACE(c.mask);
        const std::array<uint8_t, 4>& e = rdp_coverage_table[c.mask];
        EXPECT_EQ(e[0], c.count);
        EXPECT_EQ(e[1], c.bit7);
        EXPECT_EQ(e[2], c.x);
        EXPECT_EQ(e[3], c.y);
    }
}

// Indexes 0 and 1 share an entry, so an index of 0 still yields a finite value.
TEST(RdpTables, Reciprocal) {
    check_cases(rdp_recip_table, {{"zero", 0, 0x4000E},
                                  {"one", 1, 0x4000E},
                                  {"two", 2, 0x4000D},
                                  {"three", 3, 0x2AABD},
                                  {"0x4000", 0x4000, 0x40000},
                                  {"largest", 0x7FFF, 0x20000}});
}

// The index packs the divisor above bit 11 and the numerator in bits 10..0; for example, (8 << 11)
// | 0x7FF is 2047 / 8 = 255.
TEST(RdpTables, BlendDivide) {
    check_cases(rdp_blend_divide_table, {{"8 into 0x7FF", (8u << 11) | 0x7FF, 255},
                                         {"4 into 0x80", (4u << 11) | 0x80, 32}});
    // Every divisor from 1 to 8 is checked for every numerator that gives a quotient of 0..255.
    for (uint32_t d = 1; d <= 8; ++d)
        for (uint32_t n = 0; n < 256 * d; ++n)
            ASSERT_EQ(rdp_blend_divide_table[(d << 11) | n], n / d) << "d " << d << " n " << n;
}

TEST(RdpTables, SmallTables) {
    // Indexes 0x100 to 0x17F read as positive and 0x180 upward as negative; clamp9 over the same
    // indexes gives 255 for the first range and 0 for the second.
    check_cases(rdp_sext9_table, {{"sext 0x17F", 0x17F, 383},
                                  {"sext 0x180", 0x180, -128},
                                  {"sext 0x1FF", 0x1FF, -1},
                                  {"sext 0xFF", 0xFF, 255}});
    check_cases(rdp_clamp9_table, {{"clamp 0x17F", 0x17F, 255},
                                   {"clamp 0x180", 0x180, 0},
                                   {"clamp 0x100", 0x100, 255},
                                   {"clamp 0xFF", 0xFF, 255}});
    // highbit keeps only the top set bit, and log2 rounds down; both give 0 for input 0.
    check_cases(rdp_highbit_table, {{"highbit 0x1234", 0x1234, 0x1000},
                                    {"highbit 0", 0, 0},
                                    {"highbit 0xFFFF", 0xFFFF, 0x8000}});
    check_cases(rdp_log2_table,
                {{"log2 255", 255, 7}, {"log2 2", 2, 1}, {"log2 1", 1, 0}, {"log2 0", 0, 0}});
    // Five-bit values are spread over eight bits: 1 becomes 8 and 31 becomes 255.
    check_cases(rdp_expand5_table,
                {{"expand 0", 0, 0}, {"expand 1", 1, 8}, {"expand 31", 31, 255}});
    // Masks 1 to 10 give (1 << n) - 1, while 0 and anything above 10 give the full 0x3FF.
    check_cases(rdp_texmask_table, {{"mask 0", 0, 0x3FF},
                                    {"mask 1", 1, 1},
                                    {"mask 9", 9, 0x1FF},
                                    {"mask 10", 10, 0x3FF},
                                    {"mask 15", 15, 0x3FF}});
    // The dither matrices each hold every value of 0-7 twice.
    for (const std::array<uint8_t, 16>* matrix :
         {&rdp_dither_magic_table, &rdp_dither_bayer_table}) {
        // Only the low three bits of each entry are counted, so each array of 16 entries must
        // spread its values over exactly eight bins.
        int seen[8] = {};
        for (uint8_t v : *matrix) ++seen[v & 7];
        for (int count : seen) EXPECT_EQ(count, 2);
    }
    // Entry 5 of the magic matrix and entry 9 of the Bayer matrix are fixed here, so a reordering
    // that keeps the counts correct is still caught.
    EXPECT_EQ(rdp_dither_magic_table[5], 2);
    EXPECT_EQ(rdp_dither_bayer_table[9], 7);
}

}  // namespace
