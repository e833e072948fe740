// Framebuffer access: what the readers make of a stored pixel per size and format, and what the
// writers store, hidden bits and the cvg_dest coverage rules included.
#include "rdp/rdp_fixture.h"

namespace {

constexpr uint32_t BEYOND_RDRAM = 0x800000;  // every index from here is above its limit

// Calls the Set Color Image handler directly, with the format at bit 21 and the size code at bit
// 19. The cases use size codes 0 for 4-bit, 1 for 8-bit, 2 for 16-bit and 3 for 32-bit, and format
// 4 for intensity.
void use_image(uint32_t format, uint32_t size, uint32_t address) {
    rdp_cmd_set_color_image(0x3F000000u | (format << 21) | (size << 19) | 63, address);
}

// Each call replaces the whole second mode word, so an image_read_en or cvg_dest bit from an
// earlier case does not carry over.
void set_modes_w1(uint32_t w1) { rdp_cmd_set_other_modes(0x2F000000, w1); }

constexpr uint32_t IMAGE_READ_EN = 0x40;

}  // namespace

class RdpFramebufferTest : public RdpTest {};

TEST_F(RdpFramebufferTest, ReadersBySizeAndFormat) {
    struct Case {
        const char* name;
        uint32_t size, format, address, image_read_en;
        uint32_t word;   // the RDRAM word at the address (pixel 0 is its first element)
        uint8_t hidden;  // hidden bits of halfword 0
        int32_t r, g, b, a;
        uint32_t coverage;
    } cases[] = {
        {"16-bit white, hidden 3", 2, 0, IMAGE_ADDRESS, 1, 0xFFFF0000, 3, 0xF8, 0xF8, 0xF8, 0xE0, 7},
        {"16-bit white, hidden 0", 2, 0, IMAGE_ADDRESS, 1, 0xFFFF0000, 0, 0xF8, 0xF8, 0xF8, 0x80, 4},
        {"16-bit without image_read_en", 2, 0, IMAGE_ADDRESS, 0, 0xFFFF0000, 0, 0xF8, 0xF8, 0xF8,
         0xE0, 7},
        {"16-bit green, coverage 6", 2, 0, IMAGE_ADDRESS, 1, 0x07C10000, 2, 0, 0xF8, 0, 0xC0, 6},
        {"16-bit channels kept apart", 2, 0, IMAGE_ADDRESS, 1, 0x8B5C0000, 1, 0x88, 0x68, 0x70,
         0x20, 1},
        {"16-bit channels without image_read_en", 2, 0, IMAGE_ADDRESS, 0, 0x8B5D0000, 1, 0x88,
         0x68, 0x70, 0xE0, 7},
        {"16-bit intensity", 2, 4, IMAGE_ADDRESS, 1, 0xAB600000, 3, 0xAB, 0xAB, 0xAB, 0x60, 3},
        {"32-bit", 3, 0, IMAGE_ADDRESS, 1, 0x11223344, 3, 0x11, 0x22, 0x33, 0x40, 2},
        {"32-bit without image_read_en", 3, 0, IMAGE_ADDRESS, 0, 0x11223344, 3, 0x11, 0x22, 0x33,
         0xE0, 7},
        {"8-bit ignores image_read_en", 1, 0, IMAGE_ADDRESS, 1, 0x5A000000, 0, 0x5A, 0x5A, 0x5A,
         0xE0, 7},
        {"4-bit reads nothing", 0, 0, IMAGE_ADDRESS, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0xE0, 7},
        {"16-bit past RDRAM", 2, 0, BEYOND_RDRAM, 1, 0, 0, 0, 0, 0, 0, 0},
        {"32-bit past RDRAM", 3, 0, BEYOND_RDRAM, 1, 0, 0, 0, 0, 0, 0, 0},
        {"8-bit past RDRAM", 1, 0, BEYOND_RDRAM, 1, 0, 0, 0, 0, 0, 0xE0, 7},
    };
    // Worked 16-bit case: 0xFFFF gives 5-bit channels of 0x1F, read as 0xF8. Coverage is bit 0 (1)
    // shifted left 2, OR the hidden bits (3), which gives 7, and alpha is 7 << 5 = 0xE0. With
    // hidden 0, coverage is 4 and alpha 0x80.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_image(c.format, c.size, c.address);
        set_modes_w1(c.image_read_en ? IMAGE_READ_EN : 0);
        // The word is indexed by address >> 2 and the hidden bits by the halfword index, address
        // >> 1.
        if (c.address < RDRAM_SIZE) {
            rdram[c.address >> 2] = c.word;
            rdp_rdram_extra_bits[c.address >> 1] = c.hidden;
        }
        // Both reader slots must give the same result. Each channel is preset to -1 and the
        // coverage to 99, so a reader that leaves a value unwritten fails even where zero is
        // expected.
        for (int set = 0; set < 2; ++set) {
            rdp_rgba& target = set == 0 ? rdp_memory_color_a : rdp_memory_color_b;
            target = {-1, -1, -1, -1};
            uint32_t coverage = 99;
            (set == 0 ? rdp_fb_read_a_fn : rdp_fb_read_b_fn)(0, &coverage);
            EXPECT_EQ(target.r, c.r);
            EXPECT_EQ(target.g, c.g);
            EXPECT_EQ(target.b, c.b);
            EXPECT_EQ(target.a, c.a);
            EXPECT_EQ(coverage, c.coverage);
        }
    }
}

// cvg_dest sits in bits 8-9 of the second word. Worked cases: wrap gives (5 + 6) & 7 = 3; keep
// stores the memory coverage, 4; clamp without blending stores coverage - 1, so 0 wraps to 7.
TEST_F(RdpFramebufferTest, StoredCoverageByCvgDest) {
    // Seen through a 16-bit RGBA write of black: bit 0 holds the stored coverage's top bit, the
    // hidden bits its low two.
    struct Case {
        const char* name;
        uint32_t cvg_dest, blend_enable, coverage, memory_coverage, stored;
    } cases[] = {
        {"clamp without blending: coverage - 1", 0, 0, 8, 0, 7},
        {"clamp without blending: coverage 1", 0, 0, 1, 5, 0},
        {"clamp without blending: coverage 0 wraps to 7", 0, 0, 0, 0, 7},
        {"clamp with blending: 3 + 5 saturates", 0, 1, 3, 5, 7},
        {"clamp with blending: 2 + 1", 0, 1, 2, 1, 3},
        {"wrap", 1, 0, 5, 6, 3},
        {"full", 2, 0, 0, 0, 7},
        {"keep", 3, 1, 8, 4, 4},
    };
    use_image(0, 2, IMAGE_ADDRESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_modes_w1(c.cvg_dest << 8);
        // Arguments as both tests use them: pixel index, r, g, b, blend enable, coverage, memory
        // coverage. Pixel 1 is black, so its halfword holds only the coverage bit.
        rdp_fb_write_fn(1, 0, 0, 0, c.blend_enable, c.coverage, c.memory_coverage);
        const uint32_t h = (IMAGE_ADDRESS >> 1) + 1;
        EXPECT_EQ(rdp_rdram_read16(h), c.stored >> 2);
        EXPECT_EQ(rdp_rdram_extra_bits[h], c.stored & 3);
    }
}

TEST_F(RdpFramebufferTest, WritersBySizeAndFormat) {
    struct Case {
        const char* name;
        uint32_t size, format, pixel;
        uint32_t r, g, b;
        uint32_t word;                   // the RDRAM word of the pixel afterwards
        uint8_t hidden_even, hidden_odd;  // hidden bits of its two halfwords afterwards
    } cases[] = {
        {"16-bit RGBA, pixel 0", 2, 0, 0, 255, 128, 0, 0xFC010000, 3, 0x11},
        {"16-bit RGBA, pixel 1", 2, 0, 1, 8, 8, 8, 0x00000843, 0x11, 3},
        {"16-bit intensity", 2, 4, 0, 0xAB, 0, 0, 0xABE00000, 0, 0x11},
        {"32-bit, green odd", 3, 0, 0, 0x11, 0x23, 0x33, 0x112333E0, 3, 0},
        {"32-bit, green even", 3, 0, 0, 0x11, 0x22, 0x33, 0x112233E0, 0, 0},
        {"8-bit, even byte leaves the hidden bits", 1, 0, 0, 0x5B, 0, 0, 0x5B000000, 0x11, 0x11},
        {"8-bit, odd byte: odd value", 1, 0, 1, 0x5B, 0, 0, 0x005B0000, 3, 0x11},
        {"8-bit, odd byte: even value", 1, 0, 3, 0x5A, 0, 0, 0x0000005A, 0x11, 0},
        {"4-bit clears the pixel's byte", 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFFFF00FF, 0x11, 0x11},
    };
    // Worked 16-bit write: 255, 128, 0 become 0xF800 | 0x400, and coverage 7 adds bit 0, giving
    // 0xFC01 with hidden bits 3. 32-bit writes put 7 << 5 = 0xE0 in the low byte.
    set_modes_w1(2u << 8);  // cvg_dest full: stored coverage 7
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_image(c.format, c.size, IMAGE_ADDRESS);
        const uint32_t word = IMAGE_ADDRESS >> 2;
        // The 4-bit word starts as all ones so the cleared byte shows (pixel 2 gives 0xFFFF00FF).
        // Hidden bits are seeded with 0x11, outside 0..3, so untouched halfwords can be told
        // apart.
        rdram[word] = c.size == 0 ? 0xFFFFFFFF : 0;
        rdp_rdram_extra_bits[2 * word] = rdp_rdram_extra_bits[2 * word + 1] = 0x11;
        rdp_fb_write_fn(c.pixel, c.r, c.g, c.b, 0, 8, 0);
        EXPECT_EQ(rdram[word], c.word);
        EXPECT_EQ(rdp_rdram_extra_bits[2 * word], c.hidden_even);
        EXPECT_EQ(rdp_rdram_extra_bits[2 * word + 1], c.hidden_odd);
    }
}

TEST_F(RdpFramebufferTest, WritesPastRdramAreDropped) {
    set_modes_w1(2u << 8);
    for (uint32_t size = 0; size < 4; ++size) {
        SCOPED_TRACE(size);
        use_image(0, size, BEYOND_RDRAM);
        // Each size tries a white pixel 0. A 16- or 32-bit write that wrapped to index 0 would
        // make rdram[0] nonzero.
        rdp_fb_write_fn(0, 0xFF, 0xFF, 0xFF, 0, 8, 0);
    }
    // The 24-bit byte index wraps to 0 only past 0xFFFFFF: nothing here was written.
    EXPECT_EQ(rdram[0], 0u);
    EXPECT_EQ(rdp_rdram_extra_bits[0], 3u);
}
