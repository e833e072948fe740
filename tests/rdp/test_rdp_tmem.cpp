// Tiles and texture loads: Set Tile's derived fields and the TMEM layout that each load leaves.
#include <vector>

#include "rdp/rdp_fixture.h"

namespace {

constexpr uint32_t IMAGE = 0x200000;

class RdpTmem : public RdpTest {
protected:
    void SetUp() override {
        RdpTest::SetUp();
        rdp_reset();
    }

    // A texture image of `width` texels of `size`, at IMAGE.
    static void set_texture_image(uint32_t size, uint32_t width) {
        rdp_cmd_set_texture_image(0x3D000000 | (size << 19) | (width - 1), IMAGE);
    }
    // A 16-bit image whose texel (row, column) reads 0xR0CC.
    static void fill_image16(uint32_t width, uint32_t rows) {
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t column = 0; column < width; ++column)
                rdp_rdram_write16((IMAGE >> 1) + row * width + column, (row << 12) | column);
    }
    static void set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line,
                         uint32_t tmem_address) {
        rdp_cmd_set_tile(0x35000000 | (format << 21) | (size << 19) | (line << 9) | tmem_address,
                         tile << 24);
    }
    // The command's coordinates in 10.2 (DxT for Load Block).
    static void load(uint32_t command, uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh,
                     uint32_t th) {
        rdp_command_handlers[command](command << 24 | sl << 12 | tl, tile << 24 | sh << 12 | th);
    }
    // Console halfwords [first, first + count) of TMEM.
    static std::vector<uint32_t> tmem_halves(uint32_t first, uint32_t count) {
        std::vector<uint32_t> halves;
        for (uint32_t k = first; k < first + count; ++k) halves.push_back(rdp_tmem[k ^ 1]);
        return halves;
    }
};

TEST_F(RdpTmem, SetTileDerivedFields) {
    struct tile_case {
        const char* name;
        uint32_t w0, w1;
        uint32_t capped_mask_s, effective_clamp_t, fetch_index, tlut_fetch_index;
    };
    static constexpr tile_case cases[] = {
        {"all zero", 0x35000000, 0x00000000, 0, 1, 0x00, 2},
        {"mask S 12", 0x35000000, 0x000000C0, 10, 1, 0x00, 2},
        {"mask T 0 clamps whatever clamp T says", 0x35000000, 0x00000000, 0, 1, 0x00, 2},
        {"mask T 5 no clamp", 0x35000000, 0x00014000, 0, 0, 0x00, 2},
        {"mask T 5 clamped", 0x35000000, 0x00094000, 0, 1, 0x00, 2},
        {"format 5 size 2", 0x35000000 | (5u << 21) | (2u << 19), 0, 0, 1, 0x12, 10},
        {"CI 8-bit", 0x35000000 | (2u << 21) | (1u << 19), 0, 0, 1, 0x09, 4},
        {"IA 16-bit", 0x35000000 | (3u << 21) | (2u << 19), 0, 0, 1, 0x0E, 9},
    };
    for (const tile_case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp_cmd_set_tile(c.w0, c.w1 | 0x03000000);
        const rdp_tile_descriptor& tile = rdp_tile[3];
        EXPECT_EQ(tile.capped_mask_s, c.capped_mask_s);
        EXPECT_EQ(tile.effective_clamp_t, c.effective_clamp_t);
        EXPECT_EQ(tile.fetch_index, c.fetch_index);
        EXPECT_EQ(tile.tlut_fetch_index, c.tlut_fetch_index);
    }
    rdp_cmd_set_tile_size(0x32000000 | (8u << 12) | 4, 0x03000000 | (64u << 12) | 40);
    EXPECT_EQ(rdp_tile[3].width, 14u);
    EXPECT_EQ(rdp_tile[3].height, 9u);
    EXPECT_EQ(rdp_tile[3].sl, 8);
}

// Even rows land as they are; odd rows (counted from TL) have their 32-bit halves swapped.
TEST_F(RdpTmem, LoadTileSwapsOddRows) {
    set_texture_image(2, 8);
    fill_image16(8, 2);
    set_tile(0, 0, 2, 2, 0);
    load(0x34, 0, 0, 0, 28, 4);  // 8 texels, rows 0 and 1
    EXPECT_EQ(tmem_halves(0, 8),
              (std::vector<uint32_t>{0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007}));
    EXPECT_EQ(tmem_halves(8, 8), (std::vector<uint32_t>{0x1002, 0x1003, 0x1000, 0x1001, 0x1006,
                                                        0x1007, 0x1004, 0x1005}));
    EXPECT_EQ(rdp_tile[0].width, 7u);
    EXPECT_EQ(rdp_tile[0].height, 1u);

    rdp_reset();
    set_tile(0, 0, 2, 2, 0);
    load(0x34, 0, 0, 4, 28, 4);  // row 1 alone is the load's row 0
    EXPECT_EQ(tmem_halves(0, 8), (std::vector<uint32_t>{0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                                                        0x1005, 0x1006, 0x1007}));
}

// DxT advances the row once per 64-bit step (0x800) or never (0).
TEST_F(RdpTmem, LoadBlockStepsRowsByDxt) {
    set_texture_image(2, 16);
    fill_image16(16, 1);
    set_tile(1, 0, 2, 0, 0);
    load(0x33, 1, 0, 0, 15, 0x800);
    EXPECT_EQ(tmem_halves(0, 16), (std::vector<uint32_t>{0, 1, 2, 3, 6, 7, 4, 5,  //
                                                         8, 9, 10, 11, 14, 15, 12, 13}));
    EXPECT_EQ(rdp_prim_steps.dtdx, 0x80000);

    rdp_reset();
    set_tile(1, 0, 2, 0, 0);
    load(0x33, 1, 0, 0, 15, 0);
    EXPECT_EQ(tmem_halves(0, 16), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7,  //
                                                         8, 9, 10, 11, 12, 13, 14, 15}));
}

// A palette of 16 entries for a 4-bit tile at TMEM word 256: each entry four times.
TEST_F(RdpTmem, LoadTlutStoresEachEntryFourTimes) {
    set_texture_image(2, 16);
    fill_image16(16, 1);
    set_tile(2, 0, 0, 0, 256);
    load(0x30, 2, 0, 0, 60, 0);
    std::vector<uint32_t> expected;
    for (uint32_t entry = 0; entry < 16; ++entry) expected.insert(expected.end(), 4, entry);
    EXPECT_EQ(tmem_halves(1024, 64), expected);
    EXPECT_EQ(tmem_halves(1088, 4), (std::vector<uint32_t>{0, 0, 0, 0}));

    rdp_reset();
    set_tile(2, 0, 0, 0, 256);
    load(0x30, 2, 0, 0, 60, 4);  // two rows: nothing is copied
    for (uint16_t h : rdp_tmem) ASSERT_EQ(h, 0);
    EXPECT_EQ(rdp_tile[2].th, 4);
}

// 32-bit RGBA texels: red/green in the lower half, blue/alpha at the same place in the upper.
TEST_F(RdpTmem, LoadTileSplitsRgba32) {
    set_texture_image(3, 4);
    for (uint32_t texel = 0; texel < 4; ++texel)
        rdram[(IMAGE >> 2) + texel] = 0x11223344 + texel * 0x01010101;
    set_tile(0, 0, 3, 2, 0);
    load(0x34, 0, 0, 0, 12, 0);
    EXPECT_EQ(tmem_halves(0, 4), (std::vector<uint32_t>{0x1122, 0x1223, 0x1324, 0x1425}));
    EXPECT_EQ(tmem_halves(1024, 4), (std::vector<uint32_t>{0x3344, 0x3445, 0x3546, 0x3647}));
}

TEST_F(RdpTmem, FourBitImageStoresOnlyTheExtents) {
    set_texture_image(0, 16);
    rdram[IMAGE >> 2] = 0xFFFFFFFF;
    set_tile(0, 0, 0, 1, 0);
    load(0x34, 0, 0, 0, 60, 0);
    for (uint16_t h : rdp_tmem) ASSERT_EQ(h, 0);
    EXPECT_EQ(rdp_tile[0].sh, 60);
    EXPECT_EQ(rdp_tile[0].width, 15u);
}

// Words past 8 MB read as 0.
TEST_F(RdpTmem, SourceAtTheEndOfRdram) {
    rdp_cmd_set_texture_image(0x3D100007, 0x7FFFF8);
    rdram[0x1FFFFE] = 0xAAAABBBB;
    rdram[0x1FFFFF] = 0xCCCCDDDD;
    rdp_tmem[4 ^ 1] = 0x1234;
    set_tile(0, 0, 2, 2, 0);
    load(0x34, 0, 0, 0, 28, 0);
    EXPECT_EQ(tmem_halves(0, 8),
              (std::vector<uint32_t>{0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0, 0, 0, 0}));
}

// The walk's t passes 2^31 and the source address passes 24 bits: both wrap (no signed
// overflow under UBSan) and every write stays inside TMEM.
TEST_F(RdpTmem, LoadCoordinatesAndAddressesWrap) {
    rdp_cmd_set_texture_image(0x3D100000, 0xFFFFF0 - 2046);  // row 1023 starts at 0xFFFFF0
    rdram[0] = 0x12345678;
    set_tile(0, 0, 2, 0, 0);
    load(0x33, 0, 0, 0xFFF, 0x7FF, 0xFFF);  // 2048 texels, one row per step
    EXPECT_EQ(tmem_halves(0, 4), (std::vector<uint32_t>{0, 0, 0, 0}));  // past 8 MB
    EXPECT_EQ(rdp_tile[0].th, 0xFFF);
    bool copied_word_zero = false;
    for (uint16_t h : rdp_tmem) copied_word_zero |= h == 0x1234;
    EXPECT_TRUE(copied_word_zero);  // the address wrapped to RDRAM's first word
}

}  // namespace
