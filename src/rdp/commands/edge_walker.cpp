// The edge walker: turns an edge record into one span per scan line (x extent, per-sub-line
// edge positions for coverage, attributes at the line's start), computes the per-primitive
// steps, and runs the renderer that the cycle type and the render path choose.
//
// Every fixed-point value is kept in uint32_t so that stepping wraps as the console's adders do;
// sign extension is explicit.
#include <emmintrin.h>

#include <cstddef>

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
static_assert(offsetof(rdp_span_record, z) == offsetof(rdp_span_record, r) + 28,
              "a span's attributes stored as two vectors");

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
int32_t coverage_step(uint32_t slope) {
    return sign_extend((slope >> 14) & 0x1FFF, 13);
}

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

// The four sub-lines' edges of one line, clipped to the scissor in eighths of a pixel: the
// 13-bit positions and the masks of the sub-lines whose edge lay left of the box ("under") or
// right of it ("over").
struct clipped_edges {
    __m128i position, under, over;
};

// x is 16.16 (bit 27 the sign of the record's 28-bit value), one sub-line a lane; xh2 and xl2 are
// the scissor's corners in eighths of a pixel (below 0x2000, so every compare may be signed).
inline clipped_edges clip_edges(__m128i x, __m128i xh2, __m128i xl2) {
    const __m128i zero = _mm_setzero_si128();
    auto bit = [&](uint32_t b) {
        const __m128i m = _mm_set1_epi32(static_cast<int32_t>(b));
        return _mm_cmpeq_epi32(_mm_and_si128(x, m), m);
    };
    // Any fraction below an eighth.
    const __m128i sticky = _mm_andnot_si128(
        _mm_cmpeq_epi32(_mm_and_si128(x, _mm_set1_epi32(0x3FFE)), zero), _mm_set1_epi32(1));
    const __m128i eighths = _mm_srli_epi32(x, 13);
    const __m128i below =
        _mm_cmplt_epi32(_mm_or_si128(_mm_and_si128(eighths, _mm_set1_epi32(0x1FFE)), sticky), xh2);
    const __m128i under = _mm_or_si128(bit(0x8000000), _mm_andnot_si128(bit(0x4000000), below));
    const __m128i in_range = _mm_or_si128(_mm_and_si128(eighths, _mm_set1_epi32(0x3FFE)), sticky);
    __m128i value = _mm_or_si128(_mm_and_si128(under, xh2), _mm_andnot_si128(under, in_range));
    const __m128i high = _mm_set1_epi32(0x2000);
    const __m128i over = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(value, high), high),
                                      _mm_cmpgt_epi32(_mm_and_si128(value, _mm_set1_epi32(0x1FFF)),
                                                      _mm_sub_epi32(xl2, _mm_set1_epi32(1))));
    value = _mm_or_si128(_mm_and_si128(over, xl2), _mm_andnot_si128(over, value));
    return {_mm_and_si128(value, _mm_set1_epi32(0x1FFF)), under, over};
}

// The largest and the smallest of four lanes holding 0..0x7FFF.
inline uint32_t lanes_max(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1))));
}
inline uint32_t lanes_min(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1))));
}

// The low 32 bits of each lane times m.
inline __m128i lanes_times(__m128i v, uint32_t m) {
    const __m128i k = _mm_set1_epi32(static_cast<int32_t>(m));
    const __m128i even = _mm_mul_epu32(v, k);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), k);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

__m128i load4(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store4(int32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// What the line loop needs of the primitive.
struct walk_setup {
    int32_t start_y, far_end, first_kept, upper, lower, ym;
    int32_t sample_subline;
    uint32_t major_x, minor_x, minor_step, xl, dxldy, dxhdy;
    uint32_t xh2, xl2;
    uint32_t attribute[ATTR_COUNT], dxde[ATTR_COUNT], offset[ATTR_COUNT];
    uint32_t correction[ATTR_COUNT];
};

// Walks whole lines (four sub-lines each) from start_y to far_end. On the left-major side the
// span runs from the major edge rightwards: its minor extent is the rightmost valid minor
// position and its major extent the leftmost major one; the other way round otherwise. A line's
// four sub-lines are clipped and tested side by side, one a lane.
template <bool LEFT_MAJOR>
void walk_lines(walk_setup& p) {
    const rdp_scissor_record& scissor = rdp_scissor;
    uint32_t major_x = p.major_x, minor_x = p.minor_x, minor_step = p.minor_step;
    const __m128i xh2 = _mm_set1_epi32(static_cast<int32_t>(p.xh2));
    const __m128i xl2 = _mm_set1_epi32(static_cast<int32_t>(p.xl2));
    const __m128i upper = _mm_set1_epi32(p.upper), lower = _mm_set1_epi32(p.lower);
    const __m128i sign28 = _mm_set1_epi32(0x8000000), quarter_mask = _mm_set1_epi32(0xFFFC000);
    const __m128i pixel_mask = _mm_set1_epi32(0xFFF), not_low = _mm_set1_epi32(~0x3FF);
    __m128i attribute[2] = {load4(p.attribute), load4(p.attribute + 4)};
    const __m128i dxde[2] = {load4(p.dxde), load4(p.dxde + 4)};
    const __m128i offset[2] = {load4(p.offset), load4(p.offset + 4)};
    const __m128i correction[2] = {load4(p.correction), load4(p.correction + 4)};
    for (int32_t y0 = p.start_y; y0 <= p.far_end; y0 += 4) {
        // Span records exist for lines 0-1023 only; nothing past them is walked.
        if ((y0 >> 2) >= RDP_SPAN_LINES) break;
        uint32_t major[4], minor[4];
        for (int k = 0; k < 4; ++k) {
            if (y0 + k == p.ym) {
                minor_x = p.xl;
                minor_step = p.dxldy;
            }
            major[k] = major_x;
            minor[k] = minor_x;
            minor_x += minor_step;
            major_x += p.dxhdy;
        }
        if (y0 >= p.first_kept) {
            rdp_span_record& span = rdp_span[y0 >> 2];
            const __m128i major_lanes = load4(major), minor_lanes = load4(minor);
            const clipped_edges mj = clip_edges(major_lanes, xh2, xl2);
            const clipped_edges mn = clip_edges(minor_lanes, xh2, xl2);
            // Crossed edges, compared at quarter-pixel resolution.
            const __m128i major_q = _mm_and_si128(_mm_xor_si128(major_lanes, sign28), quarter_mask);
            const __m128i minor_q = _mm_and_si128(_mm_xor_si128(minor_lanes, sign28), quarter_mask);
            const __m128i crossed =
                LEFT_MAJOR ? _mm_cmplt_epi32(minor_q, major_q) : _mm_cmplt_epi32(major_q, minor_q);
            const __m128i y = _mm_add_epi32(_mm_set1_epi32(y0), _mm_setr_epi32(0, 1, 2, 3));
            const __m128i invalid = _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi32(y, upper),
                             _mm_andnot_si128(_mm_cmplt_epi32(y, lower), _mm_set1_epi32(-1))),
                crossed);
            store4(span.subline_major_x, mj.position);
            store4(span.subline_minor_x, mn.position);
            store4(span.subline_invalid, _mm_srli_epi32(invalid, 31));
            const bool all_invalid = _mm_movemask_epi8(invalid) == 0xFFFF;
            const bool all_under = _mm_movemask_epi8(_mm_and_si128(mj.under, mn.under)) == 0xFFFF;
            const bool all_over = _mm_movemask_epi8(_mm_and_si128(mj.over, mn.over)) == 0xFFFF;
            // The extents over the valid sub-lines; an invalid one gives the starting value
            // (0 for the larger, 0xFFF for the smaller).
            const __m128i major_pixel = _mm_and_si128(_mm_srli_epi32(mj.position, 3), pixel_mask);
            const __m128i minor_pixel = _mm_and_si128(_mm_srli_epi32(mn.position, 3), pixel_mask);
            auto for_max = [&](__m128i v) { return _mm_andnot_si128(invalid, v); };
            auto for_min = [&](__m128i v) {
                return _mm_or_si128(_mm_and_si128(invalid, pixel_mask),
                                    _mm_andnot_si128(invalid, v));
            };
            const uint32_t minor_extent =
                LEFT_MAJOR ? lanes_max(for_max(minor_pixel)) : lanes_min(for_min(minor_pixel));
            const uint32_t major_extent =
                LEFT_MAJOR ? lanes_min(for_min(major_pixel)) : lanes_max(for_max(major_pixel));
            const uint32_t sample_major_x = major[p.sample_subline];
            span.unscissored_major_x = sign_extend((sample_major_x >> 16) & 0xFFF, 12);
            const uint32_t xfrac = (sample_major_x >> 8) & 0xFF;
            for (int h = 0; h < 2; ++h) {
                const __m128i value = _mm_sub_epi32(
                    _mm_add_epi32(_mm_and_si128(attribute[h], _mm_set1_epi32(~0x1FF)), offset[h]),
                    lanes_times(correction[h], xfrac));
                store4(&span.r + 4 * h, _mm_and_si128(value, not_low));
            }
            span.minor_x = static_cast<int32_t>(minor_extent);
            span.major_x = static_cast<int32_t>(major_extent);
            const bool wrong_field =
                scissor.field != 0 && static_cast<uint32_t>((y0 >> 2) & 1) != scissor.keep_odd;
            span.valid = (all_invalid || all_over || all_under || wrong_field) ? 0 : 1;
        }
        for (int h = 0; h < 2; ++h) attribute[h] = _mm_add_epi32(attribute[h], dxde[h]);
    }
}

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
    walk_setup p;
    p.xl = edge_x(w[2]);
    p.dxldy = edge_step(w[3]);
    p.major_x = edge_x(w[4]);
    p.dxhdy = edge_step(w[5]);
    p.minor_x = edge_x(w[6]);
    p.minor_step = edge_step(w[7]);
    p.ym = ym;

    attribute_block attributes;
    decode_attributes(w, attributes);
    store_prim_steps(attributes);

    // Attributes are sampled at the last sub-line of a line when the major edge leans away from
    // the minor side (its slope's sign equals the left-major flag), else at the first; sampling
    // late adds three quarters of a line's DxDe and takes back three quarters of its DxDy.
    const bool sample_late = ((w[5] >> 31) & 1) == left_major;
    p.sample_subline = sample_late ? 3 : 0;
    const bool copy_mode = rdp_other_modes.cycle_type == 2;
    for (int i = 0; i < ATTR_COUNT; ++i) {
        p.offset[i] = 0;
        if (sample_late) {
            const uint32_t e = attributes.dxde[i] & ~0x1FFu;
            const uint32_t y = attributes.dxdy[i] & ~0x1FFu;
            p.offset[i] = (e - shift_right_arithmetic(e, 2)) - (y - shift_right_arithmetic(y, 2));
        }
        p.correction[i] = copy_mode ? 0 : shift_right_arithmetic(attributes.dxdx[i], 8) & ~1u;
        p.attribute[i] = attributes.value[i];
        p.dxde[i] = attributes.dxde[i];
    }

    // Vertical limits in sub-lines.
    const rdp_scissor_record& scissor = rdp_scissor;
    const int32_t scissor_yh = scissor.yh, scissor_yl = scissor.yl;
    p.upper = (yh >= 0 && ((yh & 0x1000) != 0 || yh >= scissor_yh)) ? yh : scissor_yh;
    p.lower = (yl < 0 || ((yl & 0x1000) == 0 && (yl & 0xFFF) < scissor_yl)) ? yl : scissor_yl;
    const bool extended = (yl >> 2) > (p.lower >> 2);
    p.far_end = (p.lower | 3) + (extended ? 4 : 0);
    if (!extended) {
        // The line after the last one drawn must read as empty (the LOD look-ahead reads it).
        const int32_t next_line = (p.lower >> 2) + 1;
        if (next_line >= 1 && next_line < RDP_SPAN_LINES) rdp_span[next_line].valid = 0;
    }

    p.xh2 = scissor.xh * 2u;
    p.xl2 = scissor.xl * 2u;
    p.first_kept = p.upper & ~3;
    p.start_y = yh & ~3;
    if (left_major)
        walk_lines<true>(p);
    else
        walk_lines<false>(p);

    rdp_prim_steps.cvg_dzdx = static_cast<int32_t>(attributes.dxdx[ATTR_Z]) >> 10;
    rdp_prim_steps.cvg_dzdy = static_cast<int32_t>(attributes.dxdy[ATTR_Z]) >> 10;
    rdp_draw_spans(p.upper >> 2, p.lower >> 2, tile, static_cast<int32_t>(left_major));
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
