// The reference renderer's frame: the loop over lines and pixels with explicit records. The
// stage bodies come with the pipeline stages; until then every pixel ends before it is written,
// as in the production renderers.
#include "rdp/reference_renderer.h"

#include "rdp/reference_1cycle.h"
#include "rdp/reference_2cycle.h"

#include "../../src/rdp/rdp_state.h"

namespace {

// Everything one pixel carries through the stages, kept whole so that a test can inspect it.
struct reference_pixel {
    int32_t line, x;
    uint32_t pixel_index, z_index;
    uint32_t mask, coverage, coverage_bit7, x_offset, y_offset;
    rdp_rgba shade;
    uint32_t depth;
    uint32_t memory_coverage;
    uint32_t blend_enable, overflow;
    uint32_t color_dither, alpha_dither;
    bool drawn;
};

// Which stage order a pixel follows; the stages decide their inputs by selector switches.
enum class reference_path { one_cycle, two_cycle, copy };

reference_path path_of(uint32_t cycle_type) {
    switch (cycle_type) {
        case 0: return reference_path::one_cycle;
        case 1: return reference_path::two_cycle;
        default: return reference_path::copy;
    }
}

// Runs one pixel through the stages of the path; false when it ends unwritten.
bool reference_pixel_stages(reference_path path, reference_pixel& px) {
    switch (path) {
        case reference_path::one_cycle:
        case reference_path::two_cycle:
        case reference_path::copy: break;
    }
    px.drawn = false;
    return false;
}

}  // namespace

void reference_draw_spans(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    if (rdp_other_modes.cycle_type == 0) {
        reference_draw_1cycle(first_line, last_line, tile, left_major);
        return;
    }
    if (rdp_other_modes.cycle_type == 1) {
        reference_draw_2cycle(first_line, last_line, tile, left_major);
        return;
    }
    const reference_path path = path_of(rdp_other_modes.cycle_type);
    const int32_t direction = left_major ? 1 : -1;
    for (int32_t line = first_line < 0 ? 0 : first_line; line <= last_line && line < 1024;
         ++line) {
        const rdp_span_record& span = rdp_span[line];
        if (!span.valid) continue;
        const int32_t count = (span.minor_x - span.major_x) * direction + 1;
        for (int32_t n = 0; n < count; ++n) {
            reference_pixel px{};
            px.line = line;
            px.x = span.major_x + n * direction;
            px.pixel_index =
                static_cast<uint32_t>(line) * rdp_color_image.width + static_cast<uint32_t>(px.x);
            px.z_index = (rdp_mask_image.address >> 1) + px.pixel_index;
            reference_pixel_stages(path, px);
        }
    }
}

reference_renderer_scope::reference_renderer_scope() {
    rdp_renderer_override = reference_draw_spans;
}

reference_renderer_scope::~reference_renderer_scope() { rdp_renderer_override = nullptr; }
