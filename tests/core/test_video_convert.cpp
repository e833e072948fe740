// The framebuffer conversion into texels: sizes from the VI registers, both pixel formats, both
// row directions, and RDRAM's end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "system.h"
#include "video_convert.h"

namespace {

constexpr uint32_t HALF_WORD_SWAP = 1;  // console halfword n sits at host halfword n ^ 1

// Swaps in a zeroed RDRAM and zeroed registers for each test and restores the globals afterwards.
// Texels start as 0xDEADBEEF so any texel the conversion leaves alone stays visible.
class VideoConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_rdram = rdram;
        rdram = static_cast<uint32_t*>(std::calloc(1, RDRAM_SIZE));
        saved_registers = rcp_registers;
        std::memset(&rcp_registers, 0, sizeof rcp_registers);
        texels.assign(VIDEO_MAX_WIDTH * VIDEO_MAX_LINES, 0xDEADBEEF);
    }
    void TearDown() override {
        std::free(rdram);
        rdram = saved_rdram;
        rcp_registers = saved_registers;
        // The texture pointer is cleared so nothing can write through it into the freed texels
        // after the test.
        texture_pixels = nullptr;
        texture_pitch = 0;
    }
    // 16-bit or 32-bit video of the given size at scale 1.0.
    void video(uint32_t type, uint32_t origin, uint32_t row_length, int width, int lines) {
        rcp_register_block& r = rcp_registers;
        r.VI_STATUS = type;
        r.VI_ORIGIN = origin;
        r.VI_WIDTH = row_length;
        // The horizontal span equals width at scale 0x400, and the vertical span is 2 x lines
        // half-lines, so video(..., 4, 3) yields a 4 x 3 picture.
        r.VI_H_VIDEO = (0x6C << 16) | (0x6C + width);
        r.VI_V_VIDEO = (0x20 << 16) | (0x20 + 2 * lines);
        r.VI_X_SCALE = 0x400;
        r.VI_Y_SCALE = 0x400;
    }
    // Texture rows top-down (pitch > 0) or bottom-up as OpenGL locks them (pitch < 0).
    void lock(bool bottom_up) {
        const int64_t row_bytes = VIDEO_MAX_WIDTH * 4;
        uint8_t* base = reinterpret_cast<uint8_t*>(texels.data());
        // Bottom-up, the base points at the last row and the pitch is negative. Picture row y
        // lands at texel row VIDEO_MAX_LINES - 1 - y, which is what texel() reads.
        texture_pitch = bottom_up ? -row_bytes : row_bytes;
        texture_pixels = bottom_up ? base + (VIDEO_MAX_LINES - 1) * row_bytes : base;
    }
    uint32_t texel(int x, int y, bool bottom_up) const {
        int row = bottom_up ? VIDEO_MAX_LINES - 1 - y : y;
        return texels[row * VIDEO_MAX_WIDTH + x];
    }
    void put16(uint32_t byte_address, uint16_t value) {
        auto* halves = reinterpret_cast<uint16_t*>(rdram);
        halves[(byte_address / 2) ^ HALF_WORD_SWAP] = value;
    }
    uint32_t* saved_rdram = nullptr;
    rcp_register_block saved_registers;
    std::vector<uint32_t> texels;
};

TEST_F(VideoConvertTest, SizeFromTheRegisters) {
    // Both dimensions drop to 0 when either span is empty or the pixel type is 0 or 1. "vd zero"
    // spans one half-line, which makes 0 lines. Over-long spans and an end below the start are cut
    // to 640 x 480.
    struct Case {
        const char* name;
        uint32_t status, h_video, v_video, x_scale, y_scale;
        int32_t width, lines;
    } cases[] = {
        {"320x237", 2, (0x6C << 16) | 0x2EC, (0x25 << 16) | 0x1FF, 0x200, 0x400, 320, 237},
        {"width cut to 640", 3, (0 << 16) | 700, (0 << 16) | 200, 0x400, 0x400, 640, 100},
        {"lines cut to 480", 3, (0 << 16) | 100, (0 << 16) | 1000, 0x400, 0x400, 100, 480},
        {"V_END below V_START", 2, (0 << 16) | 100, (0x200 << 16) | 0x100, 0x400, 0x400, 100, 480},
        {"hd zero", 2, (0x100 << 16) | 0x100, (0 << 16) | 200, 0x400, 0x400, 0, 0},
        {"hd negative", 2, (0x200 << 16) | 0x100, (0 << 16) | 200, 0x400, 0x400, 0, 0},
        {"vd zero", 2, (0 << 16) | 100, (0x20 << 16) | 0x21, 0x400, 0x400, 0, 0},
        {"pixel type 0", 0, (0 << 16) | 100, (0 << 16) | 200, 0x400, 0x400, 0, 0},
        {"pixel type 1", 1, (0 << 16) | 100, (0 << 16) | 200, 0x400, 0x400, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rcp_registers.VI_STATUS = c.status;
        rcp_registers.VI_H_VIDEO = c.h_video;
        rcp_registers.VI_V_VIDEO = c.v_video;
        rcp_registers.VI_X_SCALE = c.x_scale;
        rcp_registers.VI_Y_SCALE = c.y_scale;
        video_convert_size size = video_framebuffer_size();
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.lines, c.lines);
    }
}

TEST_F(VideoConvertTest, PixelsInBothRowDirections) {
    // The 16-bit cases take 5 bits each of red, green and blue from bits 15-11, 10-6 and 5-1,
    // ignoring bit 0. They fit v << 3 | v >> 2, so 1 gives 0x08 and 31 gives 0xFF. The 32-bit case
    // keeps the top three bytes and zeroes the low one.
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t pixel;
        uint32_t texel;
    } cases[] = {
        {"16-bit red", 2, 0xF801, 0x00FF0000},  {"16-bit green", 2, 0x07C0, 0x0000FF00},
        {"16-bit blue", 2, 0x003E, 0x000000FF}, {"16-bit ones", 2, 0x0842, 0x00080808},
        {"32-bit", 3, 0x11223344, 0x00112233},
    };
    for (bool bottom_up : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bottom_up ? " bottom-up" : " top-down"));
            // Each pass rebuilds RDRAM and the texels so a previous case's pixel or texel cannot
            // satisfy this one.
            std::memset(rdram, 0, RDRAM_SIZE);
            texels.assign(texels.size(), 0xDEADBEEF);
            const uint32_t origin = 0x100000, row_length = 8;
            video(c.type, origin, row_length, 4, 3);
            // Pixel (2, 1) of an 8-pixel-wide framebuffer; every other pixel is black.
            uint32_t index = 1 * row_length + 2;
            if (c.type == 2) {
                put16(origin + 2 * index, static_cast<uint16_t>(c.pixel));
            } else {
                rdram[(origin >> 2) + index] = c.pixel;
            }
            lock(bottom_up);
            video_blit_framebuffer();
            EXPECT_EQ(texel(2, 1, bottom_up), c.texel);
            EXPECT_EQ(texel(1, 1, bottom_up), 0u);
            EXPECT_EQ(texel(2, 0, bottom_up), 0u);
            EXPECT_EQ(texel(4, 1, bottom_up), 0xDEADBEEFu) << "outside the converted width";
            EXPECT_EQ(texel(0, 3, bottom_up), 0xDEADBEEFu) << "outside the converted lines";
        }
    }
}

TEST_F(VideoConvertTest, RowsStayTheirLengthApartWhenCut) {
    // 700 is cut to 640, yet rows stay 1000 words apart: row 1, pixel 639 is word 1000 + 639 at
    // origin 0, not 640 + 639.
    video(3, 0, 1000, 700, 2);
    rdram[1000 + 639] = 0xAABBCC00;
    lock(false);
    video_blit_framebuffer();
    EXPECT_EQ(texel(639, 1, false), 0x00AABBCCu);
}

TEST_F(VideoConvertTest, NothingIsReadPastRdram) {
    struct Case {
        uint32_t type;
        uint32_t origin;
    } cases[] = {{2, 0x7FFF00}, {3, 0x7FFF00}, {3, 0xFFFFFC}, {2, 0x7FFFFC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        texels.assign(texels.size(), 0xDEADBEEF);
        rdram[(RDRAM_SIZE >> 2) - 1] = 0x12345678;
        // A 640 x 480 picture at these origins runs past RDRAM. The last texel must read 0, not
        // any RDRAM word such as the 0x12345678 placed at its end.
        video(c.type, c.origin, 640, 640, 480);
        lock(true);
        video_blit_framebuffer();
        EXPECT_EQ(texel(639, 479, true), 0u);
    }
    // The last word of RDRAM is still shown when the row ends on it.
    video(3, 0x7FFFFC, 640, 1, 1);
    lock(false);
    video_blit_framebuffer();
    EXPECT_EQ(texel(0, 0, false), 0x00123456u);
}

}  // namespace
