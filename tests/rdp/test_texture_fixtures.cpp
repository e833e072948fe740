// Command-list fixtures for textures: a textured one-cycle rectangle (the odd TMEM row), a
// palette and a YUV texture, and copy mode (16-bit copies, alpha compare, the bank reads, the
// 8-bit raw-word behaviour, right-to-left copies).
#include "rdp_command_fixture.h"

namespace {

constexpr uint32_t COLOR = 0x100000;
constexpr uint32_t TEXTURE = 0x200000;
constexpr uint32_t PALETTE = 0x210000;
constexpr uint32_t WIDTH = 320;

// Set Combine: cycle 0 PRIM, cycle 1 (the one-cycle slots) D = TEXEL0 for colour and alpha.
constexpr uint32_t COMBINE_TEXEL0_W0 = 0x3CFFFFFF;
constexpr uint32_t COMBINE_TEXEL0_W1 = 0xFFFDF679;

// An 8 x 2 RGBA 16 texture; row 1 lands in TMEM with its 32-bit halves swapped.
constexpr uint16_t TEXELS[16] = {0xF801, 0x07C0, 0x003F, 0xFFFF, 0x1234, 0x5679, 0x9ABC, 0xDEF1,
                                 0x0001, 0x1110, 0x2223, 0x3332, 0x4445, 0x5554, 0x6667, 0x7776};

class TextureFixture : public RdpCommandTest {
protected:
    void put_texture() {
        for (uint32_t i = 0; i < 16; ++i) rdp_rdram_write16(TEXTURE / 2 + i, TEXELS[i]);
    }
    // Set Texture Image RGBA16 width 8, Set Tile 0 (line 2), Load Tile of 8 x 2 texels.
    static std::vector<uint32_t> load_texture() {
        return {0x3D100007, TEXTURE, 0x35100400, 0x00000000, 0x34000000, 0x0001C004};
    }
    static std::vector<uint32_t> cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static uint32_t byte_at(uint32_t address) { return rdp_rdram_read8(address); }
};

// F3: point-sampled RGBA 16 texels through TEXEL0 onto pixels (10..17, 10..11).
TEST_F(TextureFixture, TexturedRectangleReadsTheSwappedRow) {
    put_texture();
    run(cat(load_texture(), {0x3F10013F, COLOR, 0x2D000000, 0x005003C0, 0x2F000CF0,
                             0x00000000,  // one cycle, no dither, point sampling, no conversion
                             COMBINE_TEXEL0_W0, COMBINE_TEXEL0_W1, 0x24048030, 0x00028028,
                             0x00000000, 0x04000400}));  // (10,10)-(18,12), 1 texel a pixel
    EXPECT_EQ(rdp_render_path.path_1cycle, 1u);
    for (uint32_t y = 10; y < 12; ++y) {
        for (uint32_t x = 9; x < 19; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const bool inside = x >= 10 && x < 18;
            const uint32_t texel = TEXELS[(y - 10) * 8 + (x - 10) % 8];
            EXPECT_EQ(half(COLOR, WIDTH, x, y), inside ? (texel & 0xFFFE) | 1 : 0u);
        }
    }
}

// The complete one-cycle renderer draws the same TEXEL0 picture as the one-texel renderer.
TEST_F(TextureFixture, FullRendererAgreesOnTexel0) {
    put_texture();
    const std::vector<uint32_t> list =
        cat(load_texture(), {0x3F10013F, COLOR, 0x2D000000, 0x005003C0, 0x2F0028F0, 0x00000000,
                             COMBINE_TEXEL0_W0, COMBINE_TEXEL0_W1, 0x24048030, 0x00028028,
                             0x00100010, 0x02000200});  // filtered, half steps
    run(list);
    std::vector<uint32_t> one_texel(rdram + COLOR / 4, rdram + COLOR / 4 + WIDTH * 16 / 2);
    fresh_rdp();
    put_texture();
    rdp_renderer_override = rdp_span_draw_1cycle_full;
    run(list);
    std::vector<uint32_t> full(rdram + COLOR / 4, rdram + COLOR / 4 + WIDTH * 16 / 2);
    EXPECT_EQ(one_texel, full);
    EXPECT_NE(half(COLOR, WIDTH, 11, 10), 0u);
}

// F8: a CI 4 texture through a palette in the upper half, point sampled and filtered at texel
// corners (fractions 0): each pixel is its palette entry.
TEST_F(TextureFixture, PaletteTexture) {
    static constexpr uint16_t entries[16] = {0x0001, 0xF801, 0x07C1, 0x003F, 0xFFFF, 0x8421,
                                             0x4211, 0x2109, 0x1085, 0x0843, 0xA5A5, 0x5A5B,
                                             0xC631, 0x39CF, 0x7BDF, 0xE739};
    for (uint32_t i = 0; i < 16; ++i) rdp_rdram_write16(PALETTE / 2 + i, entries[i]);
    // Eight CI 4 texels a row, two rows: nibbles 0..15.
    static constexpr uint8_t indexes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (uint32_t i = 0; i < 8; ++i) rdp_rdram_write8(TEXTURE + i, indexes[i]);
    const std::vector<uint32_t> setup = {
        0x3D100000 | 15, PALETTE,     // palette image: RGBA16, 16 wide
        0x35000100,      0x07000000,  // tile 7 at TMEM word 256
        0x30000000,      0x0703C000,  // Load TLUT: entries 0..15
        0x3D080003,      TEXTURE,     // the indexes as an 8-bit image, 4 bytes a row
        0x35080200,      0x00000000,  // tile 0: 8-bit, line 1, TMEM 0
        0x34000000,      0x0000C004,  // Load Tile: 4 x 2 bytes
        0x35400200,      0x00000000,  // tile 0 as CI 4, line 1
        0x32000000,      0x0001C004,  // 8 x 2 texels
        0x3F10013F,      COLOR,      0x2D000000, 0x005003C0, COMBINE_TEXEL0_W0, COMBINE_TEXEL0_W1};
    for (uint32_t filtered = 0; filtered < 2; ++filtered) {
        SCOPED_TRACE(filtered ? "filtered" : "point");
        fresh_rdp();
        for (uint32_t i = 0; i < 16; ++i) rdp_rdram_write16(PALETTE / 2 + i, entries[i]);
        for (uint32_t i = 0; i < 8; ++i) rdp_rdram_write8(TEXTURE + i, indexes[i]);
        std::vector<uint32_t> list = setup;
        const uint32_t modes_w0 = 0x2F0088F0 | (filtered ? 0x2000u : 0u);  // en_tlut, bi_lerp_0
        list.insert(list.end(),
                    {modes_w0, 0x00000000, 0x24048030, 0x00028028, 0x00000000, 0x04000400});
        run(list);
        for (uint32_t y = 10; y < 12; ++y) {
            for (uint32_t x = 10; x < 18; ++x) {
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
                const uint32_t entry = entries[((y - 10) * 8 + (x - 10)) & 15];
                EXPECT_EQ(half(COLOR, WIDTH, x, y), (entry & 0xFFFE) | 1);
            }
        }
    }
}

// F9: a uniform YUV 16 texture converted by the standard factors (filter switch 0).
TEST_F(TextureFixture, YuvTextureConverted) {
    for (uint32_t sampled = 0; sampled < 2; ++sampled) {
        SCOPED_TRACE(sampled ? "filtered" : "point");
        fresh_rdp();
        // K0 175, K1 -43, K2 -89, K3 222, K4 114, K5 42.
        const uint32_t k[6] = {175, 0x200 - 43, 0x200 - 89, 222, 114, 42};
        const uint32_t convert_w0 = 0x2C000000 | (k[0] << 13) | (k[1] << 4) | (k[2] >> 5);
        const uint32_t convert_w1 = ((k[2] & 0x1F) << 27) | (k[3] << 18) | (k[4] << 9) | k[5];
        run({convert_w0, convert_w1, 0x35300400, 0x00000000,  // tile 0: YUV 16
             0x32000000, 0x0001C01C});                        // 8 x 8
        // Chroma pairs (U 0x90, V 0x60) in the lower half, luma 0x70 in the upper half.
        for (uint32_t i = 0; i < 1024; ++i) rdp_tmem[i] = 0x9060;
        for (uint32_t i = 1024; i < 2048; ++i) rdp_tmem[i] = 0x7070;
        run({0x3F10013F, COLOR, 0x2D000000, 0x005003C0, 0x2F0000F0 | (sampled << 13),
             0x00000000,  // bi_lerp_0 clear
             COMBINE_TEXEL0_W0, COMBINE_TEXEL0_W1, 0x24048030, 0x00028028, 0x00000000, 0x04000400});
        // U = 16, V = -32, Y = 112: R = 112 + ((351 x -32 + 128) >> 8) = 68,
        // G = 112 + ((-85 x 16 - 177 x -32 + 128) >> 8) = 129, B = 112 + ((445 x 16 + 128) >> 8) =
        // 140.
        const uint32_t expected = ((68u >> 3) << 11) | ((129u >> 3) << 6) | ((140u >> 3) << 1) | 1;
        for (uint32_t x = 10; x < 18; ++x) EXPECT_EQ(half(COLOR, WIDTH, x, 11), expected) << x;
    }
}

// F4: copy mode writes the eight texels of row 0 exactly, with hidden bits from bit 0.
TEST_F(TextureFixture, CopyRectangle) {
    for (uint32_t alpha_compare = 0; alpha_compare < 2; ++alpha_compare) {
        SCOPED_TRACE(alpha_compare ? "alpha compare" : "plain");
        fresh_rdp();
        put_texture();
        for (uint32_t x = 0; x < 24; ++x) rdp_rdram_write16(COLOR / 2 + 10 * WIDTH + x, 0xAAAA);
        run(cat(load_texture(),
                {0x3F10013F, COLOR, 0x2D000000, 0x005003C0, 0x2F200000, alpha_compare, 0x24044028,
                 0x00028028, 0x00000000, 0x10000400}));  // (10,10)-(17,10), DsDx 4.0
        for (uint32_t x = 8; x < 20; ++x) {
            SCOPED_TRACE(x);
            const bool inside = x >= 10 && x <= 17;
            const uint32_t texel = inside ? TEXELS[x - 10] : 0;
            const bool written = inside && (!alpha_compare || (texel & 1));
            EXPECT_EQ(half(COLOR, WIDTH, x, 10), written ? texel : 0xAAAAu);
            if (written) {
                EXPECT_EQ(hidden(COLOR, WIDTH, x, 10), 3 * (texel & 1));
            }
        }
        EXPECT_EQ(half(COLOR, WIDTH, 10, 11), 0u);  // one line only
    }
}

// Image sizes: a 32-bit image is left alone, a 4-bit one gets zero bytes (none with alpha
// compare); a 5-pixel span of a 16-bit image takes two steps, 8 bytes then 2.
TEST_F(TextureFixture, CopyImageSizes) {
    struct Case {
        uint32_t size, alpha_compare, xl;
        uint32_t expected_bytes[12];
    };
    const uint32_t t0 = TEXELS[0], t1 = TEXELS[1], t2 = TEXELS[2], t3 = TEXELS[3], t4 = TEXELS[4];
    const Case cases[] = {
        {3, 0, 17, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
        {0, 0, 17, {0, 0, 0, 0, 0, 0, 0, 0, 0x55, 0x55, 0x55, 0x55}},
        {0, 1, 17, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
        {2,
         0,
         14,
         {t0 >> 8, t0 & 0xFF, t1 >> 8, t1 & 0xFF, t2 >> 8, t2 & 0xFF, t3 >> 8, t3 & 0xFF, t4 >> 8,
          t4 & 0xFF, 0x55, 0x55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "size " << c.size << " alpha compare " << c.alpha_compare);
        fresh_rdp();
        put_texture();
        const uint32_t bytes_per_pixel = c.size == 2 ? 2 : c.size == 3 ? 4 : 1;
        const uint32_t start = COLOR + (10 * WIDTH + 10) * (c.size == 0 ? 1 : bytes_per_pixel);
        for (uint32_t i = 0; i < 16; ++i) rdp_rdram_write8(start + i, 0x55);
        run(cat(load_texture(), {0x3F00013F | (c.size << 19), COLOR, 0x2D000000, 0x005003C0,
                                 0x2F200000, c.alpha_compare, 0x24000028 | ((c.xl * 4) << 12),
                                 0x00028028, 0x00000000, 0x10000400}));
        for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(byte_at(start + i), c.expected_bytes[i]) << i;
    }
}

// The bank model: four 16-bit texels at words 5, 6, 9 and 8 fall into banks 1, 2, 1 and 0, so
// texel 2 reads texel 0's word.
TEST_F(TextureFixture, CopyBankReads) {
    rdp_tile_descriptor tile{};
    tile.format = 0;
    tile.size = 2;
    tile.line = 4;
    rdp_tile_derive(tile);
    for (uint32_t w = 0; w < 16; ++w) rdp_tmem[w ^ 1] = static_cast<uint16_t>(0x100 + w);
    const int32_t columns[4] = {5, 6, 9, 8};
    uint32_t lower[4], upper[4], half_flag[4], selector[4];
    rdp_copy_read_tmem(columns, 0, tile, lower, upper, half_flag, selector);
    EXPECT_EQ(lower[0], 0x105u);
    EXPECT_EQ(lower[1], 0x106u);
    EXPECT_EQ(lower[2], 0x105u);
    EXPECT_EQ(lower[3], 0x108u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(half_flag[k], 0u);
}

// Kept as the hardware model has it: in an 8-bit image, bytes 4-7 of each group are the raw
// TMEM words of texels 2 and 3, and the alpha test reads those raw bytes.
TEST_F(TextureFixture, CopyEightBitRawWords) {
    // An 8-bit tile: bytes 0-3 are texels 0-3, bytes 4-7 texels 2 and 3's word twice.
    for (uint32_t i = 0; i < 16; ++i) rdp_rdram_write8(TEXTURE + i, 0x10 + i);
    const std::vector<uint32_t> load8 = {0x3D080007, TEXTURE,    0x35080200,
                                         0x00000000, 0x34000000, 0x0001C004};
    run(cat(load8, {0x3F08013F, COLOR, 0x2D000000, 0x005003C0, 0x2F200000, 0x00000000, 0x24044028,
                    0x00028028, 0x00000000, 0x20000400}));  // 8 pixels, DsDx 8.0
    const uint32_t start = COLOR + 10 * WIDTH + 10;
    const uint32_t expected[8] = {0x10, 0x11, 0x12, 0x13, 0x12, 0x13, 0x12, 0x13};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(byte_at(start + i), expected[i]) << i;

    // A 16-bit tile in an 8-bit image with blend alpha 0x80: raw bytes 4-7 = 90 10 80 7F enable
    // the byte pairs 0-1 and 4-5 only.
    fresh_rdp();
    const uint16_t texels[4] = {0x1111, 0x2222, 0x9010, 0x807F};
    for (uint32_t i = 0; i < 4; ++i) rdp_rdram_write16(TEXTURE / 2 + i, texels[i]);
    for (uint32_t i = 0; i < 8; ++i) rdp_rdram_write8(start + i, 0x55);
    run(cat(load_texture(),
            {0x3F08013F, COLOR, 0x2D000000, 0x005003C0, 0x39000000, 0x00000080, 0x2F200000,
             0x00000001, 0x24044028, 0x00028028, 0x00000000, 0x10000400}));
    const uint32_t masked[8] = {0x11, 0x11, 0x55, 0x55, 0x90, 0x10, 0x55, 0x55};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(byte_at(start + i), masked[i]) << i;
}

// With dither_alpha_en the thresholds are one random byte N rotated right by 0, 2, 4 and 6 bits.
TEST_F(TextureFixture, CopyDitheredAlphaThresholds) {
    // A seed whose next value has N = 0x1B: thresholds 1B, C6, B1, 6C.
    const uint32_t next = 0x001B0000;
    uint32_t inverse = 1;  // 214013^-1 mod 2^32 by Newton's iteration
    for (int i = 0; i < 5; ++i) inverse *= 2 - 214013u * inverse;
    const uint32_t seed = (next - 2531011u) * inverse;
    ASSERT_EQ(seed * 214013u + 2531011u, next);

    const uint16_t texels[4] = {0x1111, 0x2222, 0x1BC5, 0xB16B};
    for (uint32_t i = 0; i < 4; ++i) rdp_rdram_write16(TEXTURE / 2 + i, texels[i]);
    const uint32_t start = COLOR + 10 * WIDTH + 10;
    for (uint32_t i = 0; i < 8; ++i) rdp_rdram_write8(start + i, 0x55);
    rdp_noise_seed = seed;
    run(cat(load_texture(), {0x3F08013F, COLOR, 0x2D000000, 0x005003C0, 0x2F200000, 0x00000003,
                             0x24044028, 0x00028028, 0x00000000, 0x10000400}));
    const uint32_t expected[8] = {0x11, 0x11, 0x55, 0x55, 0x1B, 0xC5, 0x55, 0x55};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(byte_at(start + i), expected[i]) << i;
    EXPECT_EQ(rdp_noise_seed, next);
}

// Right to left (left-major flag clear): the bytes of each group go to decreasing addresses from
// the start pixel's, and s steps backwards.
TEST_F(TextureFixture, CopyRightToLeft) {
    put_texture();
    run(cat(load_texture(), {0x3F10013F, COLOR, 0x2D000000, 0x005003C0, 0x2F200000, 0x00000000}));
    rdp_update_render_path();
    rdp_span_record& span = rdp_span[10];
    span = {};
    span.valid = 1;
    span.major_x = 17;
    span.minor_x = 10;
    span.s = 4 << 21;  // texel 4 in S10.5
    rdp_prim_steps = {};
    rdp_prim_steps.dsdx = 4 << 21;  // 4 texels a step; negated right to left
    rdp_span_draw_copy(10, 10, 0, 0);
    const uint32_t start = COLOR + (10 * WIDTH + 17) * 2;
    // First group: texels 4-7 at start, start - 1, ...; the second: texels 0-3.
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t texel = TEXELS[(k < 8 ? 4 : 0) + (k % 8) / 2];
        const uint32_t byte = (k & 1) ? texel & 0xFF : texel >> 8;
        EXPECT_EQ(byte_at(start - k), byte) << k;
    }
    EXPECT_EQ(byte_at(start + 1), 0u);  // pixel 17's low byte is not part of the span
}

}  // namespace
