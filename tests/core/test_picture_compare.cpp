// Reference pictures against ours on small synthetic pictures: row for row, with rows and columns
// doubled, and stretched by a few repeated rows.
#include <gtest/gtest.h>

#include <vector>

#include "picture_compare.h"

namespace {

// Row width used by every picture built here unless a case passes another width.
constexpr uint32_t WIDTH = 4;

// A picture whose row y is the row called labels[y]: equal labels give equal rows.
picture rows(const std::vector<uint32_t>& labels, uint32_t width = WIDTH) {
    picture p;
    p.width = width;
    p.height = static_cast<uint32_t>(labels.size());
    // Each pixel is label << 8 | x. Equal labels therefore give equal rows, and x keeps every
    // column of a row distinct, so a shifted column shows up as a difference. For example, label 2
    // at x 3 stores 0x203.
    for (uint32_t label : labels)
        for (uint32_t x = 0; x < width; ++x) p.pixels.push_back(label << 8 | x);
    return p;
}

// Inclusive range, so count(0, 9) gives ten labels and count(1, 10) gives labels 1 to 10.
std::vector<uint32_t> count(uint32_t first, uint32_t last) {
    std::vector<uint32_t> labels;
    for (uint32_t label = first; label <= last; ++label) labels.push_back(label);
    return labels;
}

// Takes the picture by value, so the caller's picture is unchanged. The pixel is addressed
// row-major, at y * width + x.
picture with_pixel(picture p, uint32_t x, uint32_t y, uint32_t value) {
    p.pixels[y * p.width + x] = value;
    return p;
}

TEST(PictureCompare, RowForRowAndEnlargedByWholeFactors) {
    // Three distinct rows of four pixels each, 12 pixels in all.
    const picture ours = rows({0, 1, 2});
    // Every row doubled, and every column too.
    picture doubled_both;
    doubled_both.width = 2 * WIDTH;
    doubled_both.height = 6;
    // Pixel (x, y) copies ours at (x / 2, y / 2). For example, (5, 2) reads row 1, column 2.
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 2 * WIDTH; ++x)
            doubled_both.pixels.push_back(ours.pixels[(y / 2) * WIDTH + x / 2]);
    // The larger picture comes first and the smaller second, and differing is the expected count
    // of mismatched pixels.
    struct Case {
        const char* name;
        picture larger, smaller;
        uint64_t differing;
    };
    // A row pair that differs counts one whole row, WIDTH pixels: in 0 0 1 2 2 2 the row at index
    // 3 is label 2 where label 1 is expected. Four rows against three is no whole multiple, and
    // all 4 * WIDTH pixels of the larger picture count. PICTURE_NO_PIXEL at the same place in both
    // pictures still counts as one difference.
    const Case cases[] = {
        {"the same picture", ours, ours, 0},
        {"one pixel off", ours, with_pixel(ours, 3, 1, 7), 1},
        {"every row doubled", rows({0, 0, 1, 1, 2, 2}), ours, 0},
        {"every row and column doubled", doubled_both, ours, 0},
        {"a doubled row whose pair differs", rows({0, 0, 1, 2, 2, 2}), ours, WIDTH},
        {"one pixel off in a doubled row", with_pixel(doubled_both, 5, 2, 9), ours, 1},
        {"not a whole multiple", rows({0, 0, 1, 1}), ours, 4 * WIDTH},
        {"no pixel equals nothing, not even itself", with_pixel(ours, 0, 0, PICTURE_NO_PIXEL),
         with_pixel(ours, 0, 0, PICTURE_NO_PIXEL), 1},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message from this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture_differing_pixels(c.larger, c.smaller), c.differing);
    }
}

TEST(PictureCompare, StretchedByRepeatedRows) {
    // Ten distinct rows, labels 0 to 9.
    const picture ten = rows(count(0, 9));
    std::vector<uint32_t> eight_pairs;  // 0 0 1 1 ... 7 7 8 9: eight extra rows
    // Eight labels twice each give 16 rows; with 8 and 9 that is 18 rows, eight more than ten.
    for (uint32_t label = 0; label < 8; ++label) eight_pairs.insert(eight_pairs.end(), 2, label);
    eight_pairs.insert(eight_pairs.end(), {8, 9});
    std::vector<uint32_t> nine_extra = eight_pairs;
    // One more 9 makes 19 rows, nine extra, which the cases below expect to be impossible.
    nine_extra.push_back(9);
    // The reference is the taller picture. The shown picture must match it once the rows listed in
    // removed, given as reference indices in ascending order, are dropped.
    struct Case {
        const char* name;
        picture reference, shown;
        bool possible;
        uint64_t differing;
        std::vector<uint32_t> removed;
    };
    // Only a row equal to the row directly above it may be removed, and of a run it is the last
    // that goes: in 0 5 5 5 5 6 that is index 4, and in each pair of eight_pairs it is the odd
    // index. With reference 0 1 2 3 3 4 … 9 against 1 … 10, removing index 4 leaves 0 … 9, and
    // every one of its ten rows differs. A "repeat" with one wrong pixel, a row copied from
    // further up, equal row counts, or a different width gives no stretch.
    const Case cases[] = {
        {"one row repeated", rows({0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9}), ten, true, 0, {3}},
        {"repeats at the top and the bottom",
         rows({0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9}),
         ten,
         true,
         0,
         {2, 11, 12}},
        {"a run of equal rows gives up its last",
         rows({0, 5, 5, 5, 5, 6}),
         rows({0, 5, 5, 5, 6}),
         true,
         0,
         {4}},
        {"eight extra rows", rows(eight_pairs), ten, true, 0, {1, 3, 5, 7, 9, 11, 13, 15}},
        {"one wrong pixel in a kept row",
         with_pixel(rows({0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9}), 1, 6, 0),
         ten,
         true,
         1,
         {3}},
        {"off by one row where no row repeats",
         rows(count(0, 10)),
         rows(count(1, 10)),
         false,
         0,
         {}},
        {"off by one row with a row repeated",
         rows({0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}),
         rows(count(1, 10)),
         true,
         10 * WIDTH,
         {4}},
        {"an extra row that repeats another than the one above",
         rows({0, 1, 2, 1, 3, 4, 5, 6, 7, 8, 9}),
         ten,
         false,
         0,
         {}},
        {"a repeat with one wrong pixel is no repeat",
         with_pixel(rows({0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9}), 2, 3, 0),
         ten,
         false,
         0,
         {}},
        {"nine extra rows", rows(nine_extra), ten, false, 0, {}},
        {"as many rows", ten, ten, false, 0, {}},
        {"another width", rows({0, 1, 1}, WIDTH + 1), rows({0, 1}), false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picture_stretch s = picture_compare_stretched(c.reference, c.shown);
        EXPECT_EQ(s.possible, c.possible);
        // differing and removed_rows are checked only when a stretch is possible.
        if (!c.possible) continue;
        EXPECT_EQ(s.differing, c.differing);
        // Compared as vectors, so both the order and the count of the removed rows must match.
        EXPECT_EQ(s.removed_rows, c.removed);
    }
}

}  // namespace
