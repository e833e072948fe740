// The edge walker: turns an edge record into one span per scan line (x extent, per-sub-line
// edge positions for coverage, attributes at the line's start), computes the per-primitive
// steps, and runs the renderer that the cycle type and the render path choose.
//
// Every fixed-point value is kept in uint32_t so that stepping wraps as the console's adders do;
// sign extension is explicit.
#include "../rdp_state.h"

rdp_renderer_fn rdp_renderer_override;

namespace {

int32_t sign_extend(uint32_t value, int bits) {
    return static_cast<int32_t>(value << (32 - bits)) >> (32 - bits);
}

uint32_t shift_right_arithmetic(uint32_t value, int shift) {
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> shift);
}

// The walker's attributes, in span order.
enum { ATTR_R, ATTR_G, ATTR_B, ATTR_A, ATTR_S, ATTR_T, ATTR_W, ATTR_Z, ATTR_COUNT };

struct attribute_block {
    uint32_t value[ATTR_COUNT];
    uint32_t dxdx[ATTR_COUNT];  // per pixel along x
    uint32_t dxde[ATTR_COUNT];  // per line along the major edge
    uint32_t dxdy[ATTR_COUNT];  // per line in y
};

// An attribute is 16.16 from two words: the first of a pair takes both high halves (integer
// word's, then fraction word's), the second both low halves.
uint32_t pair_first(uint32_t integer, uint32_t fraction) {
    return (integer & 0xFFFF0000u) | (fraction >> 16);
}
uint32_t pair_second(uint32_t integer, uint32_t fraction) {
    return (integer << 16) | (fraction & 0xFFFF);
}

// The integer words of each quantity; its fraction words follow four words later.
void decode_attributes(const uint32_t* w, attribute_block& block) {
    auto shade = [w](uint32_t* out, int word) {
        out[ATTR_R] = pair_first(w[word], w[word + 4]);
        out[ATTR_G] = pair_second(w[word], w[word + 4]);
        out[ATTR_B] = pair_first(w[word + 1], w[word + 5]);
        out[ATTR_A] = pair_second(w[word + 1], w[word + 5]);
    };
    auto texture = [w](uint32_t* out, int word) {
        out[ATTR_S] = pair_first(w[word], w[word + 4]);
        out[ATTR_T] = pair_second(w[word], w[word + 4]);
        out[ATTR_W] = pair_first(w[word + 1], w[word + 5]);  // low halves unused
    };
    shade(block.value, 8);
    shade(block.dxdx, 10);
    shade(block.dxde, 16);
    shade(block.dxdy, 18);
    texture(block.value, 24);
    texture(block.dxdx, 26);
    texture(block.dxde, 32);
    texture(block.dxdy, 34);
    block.value[ATTR_Z] = w[40];
    block.dxdx[ATTR_Z] = w[41];
    block.dxde[ATTR_Z] = w[42];
    block.dxdy[ATTR_Z] = w[43];
}

// The integer half of a depth slope as a magnitude; a negative slope counts in ones' complement
// (-2.0 counts as 1).
uint32_t dz_magnitude(uint32_t slope) {
    const int32_t integer = static_cast<int32_t>(slope) >> 16;
    return integer >= 0 ? static_cast<uint32_t>(integer) : ~static_cast<uint32_t>(integer) & 0x7FFF;
}

// The primitive's depth slope class: a power of two, or 3 for a slope sum of 1.
uint32_t dzpix_of(uint32_t dzdx, uint32_t dzdy) {
    const uint32_t sum = (dz_magnitude(dzdx) + dz_magnitude(dzdy)) & 0xFFFF;
    if (sum & 0xC000) return 0x8000;
    if (sum == 0) return 1;
    if (sum == 1) return 3;
    for (int bit = 13; bit >= 1; --bit)
        if (sum & (1u << bit)) return 2u << bit;
    return 1;  // not reached: sum >= 2
}

// A coverage colour step: the slope's bits 26..14 as a signed 13-bit value.
int32_t coverage_step(uint32_t slope) { return sign_extend((slope >> 14) & 0x1FFF, 13); }

void store_prim_steps(const attribute_block& block) {
    rdp_prim_steps_record& steps = rdp_prim_steps;
    auto x_step = [&](int attr) { return static_cast<int32_t>(block.dxdx[attr] & ~0x1Fu); };
    auto y_step = [&](int attr) { return static_cast<int32_t>(block.dxdy[attr] & ~0x7FFFu); };
    steps.drdx = x_step(ATTR_R);
    steps.dgdx = x_step(ATTR_G);
    steps.dbdx = x_step(ATTR_B);
    steps.dadx = x_step(ATTR_A);
    steps.dsdx = x_step(ATTR_S);
    steps.dtdx = x_step(ATTR_T);
    steps.dwdx = x_step(ATTR_W);
    steps.dsdy = y_step(ATTR_S);
    steps.dtdy = y_step(ATTR_T);
    steps.dwdy = y_step(ATTR_W);
    steps.dzdx = static_cast<int32_t>(block.dxdx[ATTR_Z]);
    steps.cvg_drdx = coverage_step(block.dxdx[ATTR_R]);
    steps.cvg_dgdx = coverage_step(block.dxdx[ATTR_G]);
    steps.cvg_dbdx = coverage_step(block.dxdx[ATTR_B]);
    steps.cvg_dadx = coverage_step(block.dxdx[ATTR_A]);
    steps.cvg_drdy = coverage_step(block.dxdy[ATTR_R]);
    steps.cvg_dgdy = coverage_step(block.dxdy[ATTR_G]);
    steps.cvg_dbdy = coverage_step(block.dxdy[ATTR_B]);
    steps.cvg_dady = coverage_step(block.dxdy[ATTR_A]);
    steps.dzpix = static_cast<int32_t>(dzpix_of(block.dxdx[ATTR_Z], block.dxdy[ATTR_Z]));
}

// One edge at one sub-line, clipped to the scissor in eighths of a pixel.
struct clipped_edge {
    uint32_t position;  // 13 bits
    bool under, over;
};

// x is 16.16 (bit 27 the sign of the record's 28-bit value); xh2 and xl2 are the scissor's
// corners in eighths of a pixel. A position left of the box is "under", right of it "over".
clipped_edge clip_edge(uint32_t x, uint32_t xh2, uint32_t xl2) {
    const uint32_t sticky = (x & 0x3FFE) != 0 ? 1 : 0;  // any fraction below an eighth
    const bool under =
        (x & 0x8000000) != 0 || ((x & 0x4000000) == 0 && ((((x >> 13) & 0x1FFE) | sticky) < xh2));
    uint32_t value = under ? xh2 : (((x >> 13) & 0x3FFE) | sticky);
    const bool over = (value & 0x2000) != 0 || (value & 0x1FFF) >= xl2;
    if (over) value = xl2;
    return {value & 0x1FFF, under, over};
}

// The line being gathered from its four sub-lines.
struct line_accumulator {
    uint32_t minor_extent, major_extent;
    bool all_invalid, all_under, all_over;
};

}  // namespace

void rdp_walk_edges(const rdp_edge_record& record) {
    if (rdp_modes_dirty) {
        rdp_update_render_path();
        rdp_modes_dirty = 0;
    }
    const uint32_t* w = record.w;
    const uint32_t left_major = (w[0] >> 23) & 1;
    const int32_t tile = static_cast<int32_t>((w[0] >> 16) & 7);
    rdp_prim_steps.max_lod = static_cast<int32_t>((w[0] >> 19) & 7);

    // Y in quarter lines (14-bit signed); x in 16.16 (28-bit signed, bit 0 cleared); slopes per
    // line (30-bit signed) turned into steps per sub-line.
    const int32_t yl = sign_extend(w[0] & 0x3FFF, 14);
    const int32_t ym = sign_extend((w[1] >> 16) & 0x3FFF, 14);
    const int32_t yh = sign_extend(w[1] & 0x3FFF, 14);
    auto edge_x = [](uint32_t word) { return static_cast<uint32_t>(sign_extend(word, 28)) & ~1u; };
    auto edge_step = [](uint32_t word) {
        return static_cast<uint32_t>(sign_extend(word, 30) >> 2) & ~1u;
    };
    const uint32_t xl = edge_x(w[2]), dxldy = edge_step(w[3]);
    const uint32_t xh = edge_x(w[4]), dxhdy = edge_step(w[5]);
    const uint32_t xm = edge_x(w[6]), dxmdy = edge_step(w[7]);

    attribute_block attributes;
    decode_attributes(w, attributes);
    store_prim_steps(attributes);

    // Attributes are sampled at the last sub-line of a line when the major edge leans away from
    // the minor side (its slope's sign equals the left-major flag), else at the first; sampling
    // late adds three quarters of a line's DxDe and takes back three quarters of its DxDy.
    const bool sample_late = ((w[5] >> 31) & 1) == left_major;
    const int sample_subline = sample_late ? 3 : 0;
    const bool copy_mode = rdp_other_modes.cycle_type == 2;
    uint32_t offset[ATTR_COUNT], correction[ATTR_COUNT];
    for (int i = 0; i < ATTR_COUNT; ++i) {
        offset[i] = 0;
        if (sample_late) {
            const uint32_t e = attributes.dxde[i] & ~0x1FFu;
            const uint32_t y = attributes.dxdy[i] & ~0x1FFu;
            offset[i] = (e - shift_right_arithmetic(e, 2)) - (y - shift_right_arithmetic(y, 2));
        }
        correction[i] = copy_mode ? 0 : shift_right_arithmetic(attributes.dxdx[i], 8) & ~1u;
    }

    // Vertical limits in sub-lines.
    const rdp_scissor_record& scissor = rdp_scissor;
    const int32_t scissor_yh = scissor.yh, scissor_yl = scissor.yl;
    const int32_t upper =
        (yh >= 0 && ((yh & 0x1000) != 0 || yh >= scissor_yh)) ? yh : scissor_yh;
    const int32_t lower =
        (yl < 0 || ((yl & 0x1000) == 0 && (yl & 0xFFF) < scissor_yl)) ? yl : scissor_yl;
    const bool extended = (yl >> 2) > (lower >> 2);
    const int32_t far_end = (lower | 3) + (extended ? 4 : 0);
    if (!extended) {
        // The line after the last one drawn must read as empty (the LOD look-ahead reads it).
        const int32_t next_line = (lower >> 2) + 1;
        if (next_line >= 1 && next_line < RDP_SPAN_LINES) rdp_span[next_line].valid = 0;
    }

    const uint32_t xh2 = scissor.xh * 2u, xl2 = scissor.xl * 2u;
    const int32_t first_kept = upper & ~3;
    uint32_t major_x = xh, minor_x = xm, minor_step = dxmdy;
    uint32_t attribute[ATTR_COUNT];
    for (int i = 0; i < ATTR_COUNT; ++i) attribute[i] = attributes.value[i];
    line_accumulator acc{};

    for (int32_t y = yh & ~3; y <= far_end; ++y) {
        // Span records exist for lines 0-1023 only; nothing past them is walked.
        if ((y >> 2) >= RDP_SPAN_LINES) break;
        if (y == ym) {
            minor_x = xl;
            minor_step = dxldy;
        }
        const int k = y & 3;
        if (y >= first_kept) {
            rdp_span_record& span = rdp_span[y >> 2];
            if (k == 0) {
                acc.minor_extent = left_major ? 0 : 0xFFF;
                acc.major_extent = left_major ? 0xFFF : 0;
                acc.all_invalid = acc.all_under = acc.all_over = true;
            }
            bool invalid = y < upper || y >= lower;
            const clipped_edge major = clip_edge(major_x, xh2, xl2);
            const clipped_edge minor = clip_edge(minor_x, xh2, xl2);
            // Crossed edges, compared at quarter-pixel resolution.
            const uint32_t major_q = (major_x ^ 0x8000000) & 0xFFFC000;
            const uint32_t minor_q = (minor_x ^ 0x8000000) & 0xFFFC000;
            if (left_major ? minor_q < major_q : major_q < minor_q) invalid = true;
            span.subline_major_x[k] = static_cast<int32_t>(major.position);
            span.subline_minor_x[k] = static_cast<int32_t>(minor.position);
            span.subline_invalid[k] = invalid ? 1 : 0;
            acc.all_invalid = acc.all_invalid && invalid;
            acc.all_under = acc.all_under && major.under && minor.under;
            acc.all_over = acc.all_over && major.over && minor.over;
            if (!invalid) {
                const uint32_t major_pixel = (major.position >> 3) & 0xFFF;
                const uint32_t minor_pixel = (minor.position >> 3) & 0xFFF;
                if (left_major) {
                    if (minor_pixel > acc.minor_extent) acc.minor_extent = minor_pixel;
                    if (major_pixel < acc.major_extent) acc.major_extent = major_pixel;
                } else {
                    if (minor_pixel < acc.minor_extent) acc.minor_extent = minor_pixel;
                    if (major_pixel > acc.major_extent) acc.major_extent = major_pixel;
                }
            }
            if (k == sample_subline) {
                span.unscissored_major_x = sign_extend((major_x >> 16) & 0xFFF, 12);
                const uint32_t xfrac = (major_x >> 8) & 0xFF;
                int32_t* fields[ATTR_COUNT] = {&span.r, &span.g, &span.b, &span.a,
                                               &span.s, &span.t, &span.w, &span.z};
                for (int i = 0; i < ATTR_COUNT; ++i)
                    *fields[i] = static_cast<int32_t>(
                        ((attribute[i] & ~0x1FFu) + offset[i] - xfrac * correction[i]) & ~0x3FFu);
            }
            if (k == 3) {
                span.minor_x = static_cast<int32_t>(acc.minor_extent);
                span.major_x = static_cast<int32_t>(acc.major_extent);
                const bool wrong_field =
                    scissor.field != 0 && static_cast<uint32_t>((y >> 2) & 1) != scissor.keep_odd;
                span.valid =
                    (acc.all_invalid || acc.all_over || acc.all_under || wrong_field) ? 0 : 1;
            }
        }
        if (k == 3)
            for (int i = 0; i < ATTR_COUNT; ++i) attribute[i] += attributes.dxde[i];
        minor_x += minor_step;
        major_x += dxhdy;
    }

    rdp_prim_steps.cvg_dzdx = static_cast<int32_t>(attributes.dxdx[ATTR_Z]) >> 10;
    rdp_prim_steps.cvg_dzdy = static_cast<int32_t>(attributes.dxdy[ATTR_Z]) >> 10;
    rdp_draw_spans(upper >> 2, lower >> 2, tile, static_cast<int32_t>(left_major));
}

void rdp_draw_spans(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    const uint32_t cycle_type = rdp_other_modes.cycle_type;
    if (cycle_type == 3) {
        rdp_span_draw_fill(first_line, last_line, tile, left_major);
        return;
    }
    // The pixel pipeline draws through the access routines that Set Color Image chooses.
    if (!rdp_color_image_set) return;
    if (rdp_renderer_override) {
        rdp_renderer_override(first_line, last_line, tile, left_major);
        return;
    }
    rdp_renderer_fn renderer;
    if (cycle_type == 0) {
        const uint32_t path = rdp_render_path.path_1cycle;
        renderer = rdp_renderers_1cycle[path < 2 ? path : 2];
    } else if (cycle_type == 1) {
        const uint32_t path = rdp_render_path.path_2cycle;
        renderer = rdp_renderers_2cycle[path < 3 ? path : 3];
    } else {
        renderer = rdp_span_draw_copy;
    }
    renderer(first_line, last_line, tile, left_major);
}
