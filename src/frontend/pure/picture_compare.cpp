// Picture comparisons for the headless runner's reference pictures.
#include "picture_compare.h"

#include <cstddef>

namespace {

bool same_pixel(uint32_t a, uint32_t b) {
    return a == b && a != PICTURE_NO_PIXEL;
}

const uint32_t* row_of(const picture& p, uint32_t y) {
    return p.pixels.data() + size_t(y) * p.width;
}

uint64_t row_differing(const uint32_t* a, const uint32_t* b, uint32_t width) {
    uint64_t differing = 0;
    for (uint32_t x = 0; x < width; ++x) differing += !same_pixel(a[x], b[x]);
    return differing;
}

}  // namespace

uint64_t picture_differing_pixels(const picture& larger, const picture& smaller) {
    const uint64_t all = uint64_t(larger.width) * larger.height;
    // The zero sizes are ruled out before they become divisors; any size that is not a whole
    // multiple counts every pixel of the larger picture.
    if (smaller.width == 0 || smaller.height == 0 || larger.width % smaller.width ||
        larger.height % smaller.height)
        return all;
    const uint32_t x_factor = larger.width / smaller.width;
    const uint32_t y_factor = larger.height / smaller.height;
    uint64_t differing = 0;
    for (uint32_t y = 0; y < larger.height; ++y) {
        const uint32_t* big = row_of(larger, y);
        // Each larger pixel compares with the smaller pixel it enlarges: at factors 2 x 2, larger
        // pixel (5, 3) meets smaller pixel (2, 1).
        const uint32_t* small = row_of(smaller, y / y_factor);
        for (uint32_t x = 0; x < larger.width; ++x)
            differing += !same_pixel(big[x], small[x / x_factor]);
    }
    return differing;
}

picture_stretch picture_compare_stretched(const picture& reference, const picture& shown) {
    picture_stretch result;
    // The widths must match, and the reference must be 1 to PICTURE_MAX_EXTRA_ROWS rows taller.
    if (reference.width != shown.width || reference.height <= shown.height ||
        reference.height - shown.height > PICTURE_MAX_EXTRA_ROWS)
        return result;
    const uint32_t rows = reference.height, width = reference.width;
    const uint32_t extra = rows - shown.height;

    // best[i][d]: the fewest differing pixels over the first i reference rows with d of them
    // removed, so that they show our first i - d rows; dropped[i][d]: whether row i - 1 went.
    constexpr uint64_t NONE = UINT64_MAX;
    const uint32_t stride = extra + 1;
    std::vector<uint64_t> best(size_t(rows + 1) * stride, NONE);
    std::vector<uint8_t> dropped(best.size(), 0);
    best[0] = 0;
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t* row = row_of(reference, i);
        // Only a row equal to the one above it may be dropped, so row 0 always stays.
        const bool repeats = i > 0 && row_differing(row, row_of(reference, i - 1), width) == 0;
        for (uint32_t d = 0; d <= extra && d <= i + 1; ++d) {
            uint64_t keep = NONE, drop = NONE;
            // Keeping reference row i shows it as picture row i - d, which must exist and be
            // reachable.
            if (d <= i && i - d < shown.height && best[size_t(i) * stride + d] != NONE)
                keep =
                    best[size_t(i) * stride + d] + row_differing(row, row_of(shown, i - d), width);
            if (d > 0 && repeats) drop = best[size_t(i) * stride + d - 1];
            size_t at = size_t(i + 1) * stride + d;
            // On a tie, dropping wins, so within a run of equal rows the latest row is removed;
            // when both are NONE the cell stays NONE.
            best[at] = drop <= keep ? drop : keep;
            dropped[at] = drop <= keep && drop != NONE;
        }
    }
    // NONE here means fewer than `extra` repeated rows could be removed while every picture row
    // got a reference row.
    if (best[size_t(rows) * stride + extra] == NONE) return result;

    result.possible = true;
    result.differing = best[size_t(rows) * stride + extra];
    // The walk back goes from (rows, extra) and lowers d at each dropped row; inserting at the
    // front keeps removed_rows ascending.
    for (uint32_t i = rows, d = extra; i > 0; --i) {
        if (dropped[size_t(i) * stride + d]) {
            result.removed_rows.insert(result.removed_rows.begin(), i - 1);
            --d;
        }
    }
    return result;
}
