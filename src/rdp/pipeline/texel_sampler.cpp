// The texel samplers' instances and the choice of one per tile and modes.
#include "stages/texel_sampler.h"

rdp_rgba rdp_sample_rgba16_point(const rdp_filter_modes&, const rdp_tile_prep& tile, int32_t s,
                                 int32_t t) {
    return rdp_sample_point<2>(tile, s, t);
}

rdp_rgba rdp_sample_rgba16_filtered(const rdp_filter_modes& m, const rdp_tile_prep& tile, int32_t s,
                                    int32_t t) {
    return rdp_sample_filtered<2>(m, tile, s, t);
}

rdp_rgba rdp_sample_constant(const rdp_filter_modes&, const rdp_tile_prep& tile, int32_t, int32_t) {
    return tile.constant;
}

namespace {

rdp_rgba sample_general(const rdp_filter_modes& m, const rdp_tile_prep& tile, int32_t s,
                        int32_t t) {
    return rdp_texel_filter(m, *tile.tile, s, t);
}

template <uint32_t Fetch>
rdp_rgba sample_point(const rdp_filter_modes&, const rdp_tile_prep& tile, int32_t s, int32_t t) {
    return rdp_sample_point<Fetch>(tile, s, t);
}

template <uint32_t Fetch>
rdp_rgba sample_filtered(const rdp_filter_modes& m, const rdp_tile_prep& tile, int32_t s,
                         int32_t t) {
    return rdp_sample_filtered<Fetch>(m, tile, s, t);
}

template <rdp_tlut_index_kind Kind, bool IaEntries>
rdp_rgba sample_tlut_filtered(const rdp_filter_modes& m, const rdp_tile_prep& tile, int32_t s,
                              int32_t t) {
    return rdp_sample_tlut_filtered<Kind, IaEntries>(m, tile, s, t);
}

// By fetch index (format x 4 + size); the YUV rows take the general path.
constexpr uint32_t FETCH_INDEXES = 20;
// clang-format off
constexpr rdp_texel_sampler POINT_SAMPLERS[FETCH_INDEXES] = {
    sample_point<0>,  sample_point<1>,  rdp_sample_rgba16_point, sample_point<3>,   // RGBA 4-32
    sample_general,   sample_general,   sample_general,          sample_general,    // YUV
    sample_point<8>,  sample_point<9>,  sample_point<10>,        sample_point<11>,  // CI
    sample_point<12>, sample_point<13>, sample_point<14>,        sample_point<15>,  // IA
    sample_point<16>, sample_point<17>, sample_point<18>,        sample_point<19>,  // I
};
constexpr rdp_texel_sampler FILTERED_SAMPLERS[FETCH_INDEXES] = {
    sample_filtered<0>,  sample_filtered<1>,  rdp_sample_rgba16_filtered, sample_filtered<3>,
    sample_general,      sample_general,      sample_general,             sample_general,
    sample_filtered<8>,  sample_filtered<9>,  sample_filtered<10>,        sample_filtered<11>,
    sample_filtered<12>, sample_filtered<13>, sample_filtered<14>,        sample_filtered<15>,
    sample_filtered<16>, sample_filtered<17>, sample_filtered<18>,        sample_filtered<19>,
};
// clang-format on

// By TLUT fetch index (size x 4 + format kind), for RGBA 16 or IA 16 entries.
template <bool IaEntries>
constexpr rdp_texel_sampler TLUT_SAMPLERS[16] = {
    sample_tlut_filtered<rdp_tlut_index_kind::nibble, IaEntries>,  // 4-bit CI
    sample_tlut_filtered<rdp_tlut_index_kind::nibble, IaEntries>,  // 4-bit IA
    sample_tlut_filtered<rdp_tlut_index_kind::nibble, IaEntries>,  // 4-bit RGBA, I
    sample_general,                                                // 4-bit YUV
    sample_tlut_filtered<rdp_tlut_index_kind::byte, IaEntries>,    // 8 bits
    sample_tlut_filtered<rdp_tlut_index_kind::byte, IaEntries>,
    sample_tlut_filtered<rdp_tlut_index_kind::byte, IaEntries>,
    sample_tlut_filtered<rdp_tlut_index_kind::byte, IaEntries>,
    sample_tlut_filtered<rdp_tlut_index_kind::high, IaEntries>,  // 16-bit CI, IA, RGBA and I
    sample_tlut_filtered<rdp_tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<rdp_tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<rdp_tlut_index_kind::byte, IaEntries>,  // 16-bit YUV: the byte
    sample_tlut_filtered<rdp_tlut_index_kind::high, IaEntries>,  // 32-bit CI, IA, RGBA and I
    sample_tlut_filtered<rdp_tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<rdp_tlut_index_kind::high, IaEntries>,
    sample_tlut_filtered<rdp_tlut_index_kind::byte, IaEntries>,  // 32-bit YUV: the byte
};

}  // namespace

rdp_texel_sampler rdp_texel_sampler_for(const rdp_filter_modes& m,
                                        const rdp_tile_descriptor& tile) {
    // YUV tiles filter chroma and luma apart, convert requests read two texels: general.
    if (tile.format == 1 || !m.bi_lerp) return sample_general;
    if (!m.en_tlut) {
        if (tile.fetch_index >= FETCH_INDEXES) return sample_general;
        return m.sample_type ? FILTERED_SAMPLERS[tile.fetch_index]
                             : POINT_SAMPLERS[tile.fetch_index];
    }
    if (!m.sample_type) return sample_general;  // palette point: one entry's four copies
    return m.tlut_type ? TLUT_SAMPLERS<true>[tile.tlut_fetch_index & 0xF]
                       : TLUT_SAMPLERS<false>[tile.tlut_fetch_index & 0xF];
}
