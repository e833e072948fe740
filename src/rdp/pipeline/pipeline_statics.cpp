// The pixel pipeline's registers that outlive a primitive: the blender's memory-alpha shifts,
// the last stored depth-slope encoding, and the snapshot record that tests
// use to reset and compare all of the pipeline's persistent registers at once.
#include "../rdp_state.h"

// These shift registers and rdp_prev_dz_enc live only here; the capture and restore below are the
// only code in this file that uses them.
uint32_t rdp_blend_shift_a;
uint32_t rdp_blend_shift_b;
uint32_t rdp_blend_shift_a0;
uint32_t rdp_blend_shift_b0;
uint32_t rdp_prev_dz_enc;

// Copies every persistent pipeline register by value; the mode fields and the slot pointers are
// not part of the record.
rdp_pipeline_statics_record rdp_pipeline_statics_capture() {
    rdp_pipeline_statics_record s;
    s.noise_seed = rdp_noise_seed;
    s.noise = rdp_noise;
    s.blend_shift_a = rdp_blend_shift_a;
    s.blend_shift_b = rdp_blend_shift_b;
    s.blend_shift_a0 = rdp_blend_shift_a0;
    s.blend_shift_b0 = rdp_blend_shift_b0;
    s.prev_dz_enc = rdp_prev_dz_enc;
    s.memory_color_a = rdp_memory_color_a;
    s.memory_color_b = rdp_memory_color_b;
    s.combined_color = rdp_combined_color;
    s.shade_color = rdp_shade_color;
    s.pixel_color = rdp_pixel_color;
    s.blended_color = rdp_blended_color;
    s.texel0_color = rdp_texel0_color;
    s.texel1_color = rdp_texel1_color;
    s.next_texel_color = rdp_next_texel_color;
    s.lod_fraction = rdp_lod_fraction;
    s.inverse_alpha = rdp_inverse_alpha;
    s.blender_shade_alpha = rdp_blender_shade_alpha;
    return s;
}

// Each field must mirror rdp_pipeline_statics_capture: a register added to one and not the other
// would survive a restore unchanged.
void rdp_pipeline_statics_restore(const rdp_pipeline_statics_record& s) {
    rdp_noise_seed = s.noise_seed;
    rdp_noise = s.noise;
    rdp_blend_shift_a = s.blend_shift_a;
    rdp_blend_shift_b = s.blend_shift_b;
    rdp_blend_shift_a0 = s.blend_shift_a0;
    rdp_blend_shift_b0 = s.blend_shift_b0;
    rdp_prev_dz_enc = s.prev_dz_enc;
    rdp_memory_color_a = s.memory_color_a;
    rdp_memory_color_b = s.memory_color_b;
    rdp_combined_color = s.combined_color;
    rdp_shade_color = s.shade_color;
    rdp_pixel_color = s.pixel_color;
    rdp_blended_color = s.blended_color;
    rdp_texel0_color = s.texel0_color;
    rdp_texel1_color = s.texel1_color;
    rdp_next_texel_color = s.next_texel_color;
    rdp_lod_fraction = s.lod_fraction;
    rdp_inverse_alpha = s.inverse_alpha;
    rdp_blender_shade_alpha = s.blender_shade_alpha;
}

void rdp_pipeline_statics_reset() {
    // Value-initialised, so every register restores to zero except the noise seed, which is set to
    // 1 to match its definition.
    rdp_pipeline_statics_record s{};
    s.noise_seed = 1;
    rdp_pipeline_statics_restore(s);
}
