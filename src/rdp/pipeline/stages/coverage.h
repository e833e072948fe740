// Coverage masks of a scan line and the first per-pixel stage: shade and depth corrected for
// partly covered pixels.
#pragma once

#include <cstdint>
#include <cstring>

#include "combiner.h"

// Samples of a sub-line in the 4-bit nibble form (bit 3 = column 0): even sub-lines keep columns
// 0 and 2, odd ones columns 1 and 3; sub-lines 0-1 sit in the mask's high nibble.
inline uint32_t rdp_subline_nibble(uint32_t k) { return (k & 1) ? 0x5u : 0xAu; }
inline uint32_t rdp_subline_shift(uint32_t k) { return k < 2 ? 4u : 0u; }

// Quarter columns of a pixel left of an edge at v (eighths of a pixel).
inline uint32_t rdp_quarters_left_of(int32_t v) { return ((static_cast<uint32_t>(v) & 7) + 1) >> 1; }

// Builds the line's eight-sample masks for pixels lo..hi (0..1023) from the four sub-lines' edge
// positions in eighths of a pixel. Pixels outside lo..hi are never read, so nothing is written
// there.
inline void rdp_build_coverage_line(uint8_t* line, int32_t lo, int32_t hi, bool left_major,
                                    const int32_t* major_x, const int32_t* minor_x,
                                    const int32_t* subline_invalid) {
    std::memset(line + lo, 0xFF, static_cast<size_t>(hi - lo + 1));
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t m = rdp_subline_nibble(k);
        uint32_t shift = rdp_subline_shift(k);
        uint8_t keep = static_cast<uint8_t>(~(m << shift));
        if (subline_invalid[k]) {
            for (int32_t x = lo; x <= hi; ++x) line[x] &= keep;
            continue;
        }
        int32_t left = left_major ? major_x[k] : minor_x[k];
        int32_t right = left_major ? minor_x[k] : major_x[k];
        int32_t lp = left >> 3;
        int32_t rp = right >> 3;
        if (lp >= lo) {
            int32_t end = lp < hi ? lp : hi;
            for (int32_t x = lo; x <= end; ++x) line[x] &= keep;
        }
        if (rp <= hi) {
            for (int32_t x = rp > lo ? rp : lo; x <= hi; ++x) line[x] &= keep;
        }
        uint32_t left_bits = (0xFu >> rdp_quarters_left_of(left)) & m;
        uint32_t right_bits = (0xF0u >> rdp_quarters_left_of(right)) & m;
        if (lp < rp) {
            if (lp >= lo && lp <= hi) line[lp] |= static_cast<uint8_t>(left_bits << shift);
            if (rp >= lo && rp <= hi) line[rp] |= static_cast<uint8_t>(right_bits << shift);
        } else if (lp == rp && lp >= lo && lp <= hi) {
            line[lp] |= static_cast<uint8_t>((left_bits & right_bits) << shift);
        }
    }
}

// One shade channel from its 16.16 accumulator: the plain value for a full pixel, else the value
// at the first covered sample, moved by the coverage steps (13-bit signed) in quarter units.
inline uint32_t rdp_shade_channel(uint32_t acc, uint32_t c, int32_t dx, int32_t dy, uint32_t xo,
                                  uint32_t yo) {
    uint32_t v;
    if (c == 8) {
        v = acc >> 16;
    } else {
        v = (((acc >> 12) & ~3u) + static_cast<uint32_t>(dx) * xo + static_cast<uint32_t>(dy) * yo) >>
            4;
    }
    return rdp_comb_clamp9(v);
}

// Depth bits 18..17: 2 saturates to the largest depth, 3 (a negative depth) to 0.
inline uint32_t rdp_depth_clamp(uint32_t v) {
    switch ((v >> 17) & 3) {
        case 2: return 0x3FFFF;
        case 3: return 0;
        default: return v & 0x3FFFF;
    }
}

// The pixel's 18-bit depth from the 16.16 accumulator; partial pixels are corrected by the
// coverage Z steps (dz/dx >> 10, dz/dy >> 10). The clamp applies to both branches.
inline uint32_t rdp_pixel_depth(uint32_t z, uint32_t c, int32_t zx, int32_t zy, uint32_t xo,
                                uint32_t yo) {
    uint32_t v;
    if (c == 8) {
        v = z >> 13;
    } else {
        // Only bits 18..0 of the arithmetic shift are used, so a logical one gives the same.
        v = (static_cast<uint32_t>(zx) * xo + ((z >> 10) << 2) + static_cast<uint32_t>(zy) * yo) >>
            5;
    }
    return rdp_depth_clamp(v);
}
