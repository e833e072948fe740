// Reading the VI framebuffer out of RDRAM for the screen, screenshots and the headless runner.
#include "fb_convert.h"

#include <cstring>
#include <utility>

#include "system.h"

// The pixel offset is y * row_pixels + x, taken from the low 24 bits of origin as a byte address.
// Sums are done in 64 bits so large inputs cannot wrap. The result is false with no RDRAM or when
// the pixel would run past RDRAM_SIZE.
bool fb_read_pixel(uint32_t origin, uint32_t row_pixels, int bpp, uint32_t x, uint32_t y,
                   uint32_t* pixel) {
    if (!rdram) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rdram);
    uint64_t index = uint64_t(y) * row_pixels + x;
    uint64_t start = origin & 0xFFFFFF;
    if (bpp == 16) {
        // Host words hold console halfwords swapped in pairs: halfword h is host halfword h ^ 1.
        uint64_t at = start + 2 * (index ^ 1);
        if (at + 2 > RDRAM_SIZE) return false;
        uint16_t half;
        std::memcpy(&half, bytes + at, 2);
        *pixel = half;
        return true;
    }
    // 32-bit pixels are whole host words, so no swap is needed.
    uint64_t at = start + 4 * index;
    if (at + 4 > RDRAM_SIZE) return false;
    std::memcpy(pixel, bytes + at, 4);
    return true;
}

int fb_convert_vi(uint32_t* out, ptrdiff_t pitch, uint32_t width, uint32_t height) {
    const rcp_register_block& r = rcp_registers;
    uint32_t type = r.VI_STATUS & 3;
    // Types 0 and 1 show no picture, so the call returns 0 and leaves out untouched.
    if (type < 2) return 0;
    int bpp = type == 2 ? 16 : 32;
    for (uint32_t y = 0; y < height; ++y) {
        // pitch counts uint32_t elements, not bytes.
        uint32_t* row = out + ptrdiff_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p;
            // A pixel outside RDRAM is drawn as 0.
            if (!fb_read_pixel(r.VI_ORIGIN, r.VI_WIDTH, bpp, x, y, &p))
                row[x] = 0;
            else
                row[x] = bpp == 16 ? fb_convert_rgba5551(uint16_t(p)) : fb_convert_rgba8888(p);
        }
    }
    return bpp;
}

namespace {

int vi_bits_per_pixel() {
    uint32_t type = rcp_registers.VI_STATUS & 3;
    return type == 2 ? 16 : type == 3 ? 32 : 0;
}

bool within_extra_rows(uint32_t rows, uint32_t shown_lines) {
    // This is the absolute difference, so too few rows are judged the same way as too many.
    uint32_t apart = rows > shown_lines ? rows - shown_lines : shown_lines - rows;
    return apart <= PICTURE_MAX_EXTRA_ROWS;
}

}  // namespace

picture fb_read_picture(uint32_t width, uint32_t height) {
    const rcp_register_block& r = rcp_registers;
    const int bpp = vi_bits_per_pixel();
    picture out;
    out.width = width;
    out.height = height;
    // Columns past VI_WIDTH and unreadable pixels keep PICTURE_NO_PIXEL.
    out.pixels.assign(size_t(width) * height, PICTURE_NO_PIXEL);
    if (!bpp) return out;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width && x < r.VI_WIDTH; ++x) {
            uint32_t p;
            if (!fb_read_pixel(r.VI_ORIGIN, r.VI_WIDTH, bpp, x, y, &p)) continue;
            // A 16-bit pixel keeps its 5-bit channels, so 0xF801 becomes 31 << 16. A 32-bit pixel
            // drops its low alpha byte.
            out.pixels[size_t(y) * width + x] =
                bpp == 16 ? ((p >> 11) & 31) << 16 | ((p >> 6) & 31) << 8 | ((p >> 1) & 31)
                          : p >> 8;
        }
    }
    return out;
}

picture fb_reference_picture(const uint8_t* rgba, uint32_t width, uint32_t height) {
    // For 16-bit output the reference is cut to 5 bits per channel, so 255 becomes 31, matching
    // fb_read_picture.
    const int shift = vi_bits_per_pixel() == 16 ? 3 : 0;
    picture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t* p = rgba + 4 * i;
        out.pixels[i] =
            uint32_t(p[0] >> shift) << 16 | uint32_t(p[1] >> shift) << 8 | uint32_t(p[2] >> shift);
    }
    return out;
}

fb_comparison fb_compare_reference(const uint8_t* rgba, uint32_t width, uint32_t height,
                                   uint32_t shown_width, uint32_t shown_lines) {
    const picture reference = fb_reference_picture(rgba, width, height);
    fb_comparison result;
    result.differing = picture_differing_pixels(reference, fb_read_picture(width, height));
    // The strict count stands when it is already zero, when there is no picture, or when no shown
    // size is known.
    if (result.differing == 0 || !vi_bits_per_pixel() || shown_width == 0 || shown_lines == 0)
        return result;

    fb_comparison relaxed;
    // Same width with a few extra rows: only shown_lines rows are read, and
    // picture_compare_stretched chooses which reference rows to drop.
    if (width == shown_width && height > shown_lines && within_extra_rows(height, shown_lines)) {
        picture_stretch s =
            picture_compare_stretched(reference, fb_read_picture(width, shown_lines));
        if (!s.possible) return result;
        relaxed.kind = "stretched";
        relaxed.differing = s.differing;
        relaxed.removed_rows = std::move(s.removed_rows);
    } else if (height % 2 == 0 && within_extra_rows(height / 2, shown_lines) &&
               (width == shown_width || width == 2 * shown_width)) {
        // Every row doubled, and every column too when twice as wide.
        relaxed.kind = "doubled";
        uint32_t columns = width == shown_width ? width : width / 2;
        relaxed.differing =
            picture_differing_pixels(reference, fb_read_picture(columns, height / 2));
    } else if (within_extra_rows(2 * height, shown_lines) &&
               (width == shown_width || 2 * width == shown_width)) {
        relaxed.kind = "halved";
        uint32_t columns = width == shown_width ? width : 2 * width;
        relaxed.differing =
            picture_differing_pixels(fb_read_picture(columns, 2 * height), reference);
    } else {
        return result;
    }
    // The relaxed reading wins only when it differs in fewer pixels; on a tie the strict result is
    // kept.
    return relaxed.differing < result.differing ? relaxed : result;
}
