// The reference renderer's entry: the walker's spans to the one-cycle, two-cycle or copy order.
#include "rdp/reference_renderer.h"

#include "../../src/rdp/rdp_state.h"
#include "rdp/reference_1cycle.h"
#include "rdp/reference_2cycle.h"
#include "rdp/reference_copy.h"

// Cycle type 0 goes to the one-cycle order and 1 to the two-cycle order. Every other value goes to
// the copy order, so types 2 and 3 both end up there.
void reference_draw_spans(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    switch (rdp_other_modes.cycle_type) {
        case 0:
            reference_draw_1cycle(first_line, last_line, tile, left_major);
            break;
        case 1:
            reference_draw_2cycle(first_line, last_line, tile, left_major);
            break;
        default:
            reference_draw_copy(first_line, last_line, tile, left_major);
            break;
    }
}

// While the guard lives, the walker's spans go to reference_draw_spans instead of the production
// stages.
reference_renderer_scope::reference_renderer_scope() {
    rdp_renderer_override = reference_draw_spans;
}

// This clears the override to nullptr rather than putting back any earlier value.
reference_renderer_scope::~reference_renderer_scope() {
    rdp_renderer_override = nullptr;
}
