// Comparing our picture with a reference picture of a test program, pixel for pixel, also when
// the reference frames it differently: with a few rows repeated, as a screen capture stretches
// the displayed lines to its own height, or with every row doubled or halved.
#pragma once

#include <cstdint>
#include <vector>

// A picture to compare: one value a pixel, r << 16 | g << 8 | b at the framebuffer's precision
// (five bits a channel for 16-bit framebuffers, eight for 32-bit), rows one after another.
// PICTURE_NO_PIXEL stands where our framebuffer has no pixel (past RDRAM, past the row length or
// nothing shown); it equals nothing, not even itself.
constexpr uint32_t PICTURE_NO_PIXEL = 0xFFFFFFFF;

struct picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The most rows a stretched reference may have beyond the picture it shows.
constexpr uint32_t PICTURE_MAX_EXTRA_ROWS = 8;

// Pixels of the larger picture that differ from the pixel of the smaller one they enlarge: the
// larger one's size is the smaller's times a whole factor in each direction (1 compares row for
// row). Pictures of any other sizes differ in every pixel of the larger one.
uint64_t picture_differing_pixels(const picture& larger, const picture& smaller);

// A reference of the shown picture's width and up to PICTURE_MAX_EXTRA_ROWS more rows, compared
// with it once exactly as many reference rows as it has extra are removed, each equal to the row
// above it. The removal chosen leaves the fewest differing pixels; among equal ones, rows are
// removed as late as possible (the last of a run of equal rows). possible is false when the
// sizes do not fit or too few rows repeat the row above.
struct picture_stretch {
    bool possible = false;
    uint64_t differing = 0;              // pixels of the kept rows that differ from the picture
    std::vector<uint32_t> removed_rows;  // reference rows, ascending
};
picture_stretch picture_compare_stretched(const picture& reference, const picture& shown);
