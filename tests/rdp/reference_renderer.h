// A plain reference renderer for the differential tests: one function for every cycle type and
// texture path, a selector switch per pixel instead of the wired pointers, and a full record per
// pixel. It shares nothing with the production stages but the lookup tables and the
// framebuffer access routines, so that a fault in a stage shows as a difference.
#pragma once

#include <cstdint>

// The renderer call of the edge walker; draws the valid spans of lines first..last.
void reference_draw_spans(int32_t first_line, int32_t last_line, int32_t tile,
                          int32_t left_major);

// Routes the walker's one-cycle, two-cycle and copy spans to the reference renderer until the
// guard goes out of scope.
struct reference_renderer_scope {
    reference_renderer_scope();
    ~reference_renderer_scope();
    reference_renderer_scope(const reference_renderer_scope&) = delete;
    reference_renderer_scope& operator=(const reference_renderer_scope&) = delete;
};
