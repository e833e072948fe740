// Random primitives through the walker and the fill loop: whatever the words, the spans handed
// to a renderer stay inside the scissor box and the span table, and every access stays inside
// RDRAM (run under the sanitizer build, where an overrun or a signed overflow fails the test).
#include <random>

#include "rdp/rdp_fixture.h"

using namespace rdp_cmd;

namespace {

struct walked_range {
    int32_t first, last;
};
walked_range last_range;

void record_range(int32_t first, int32_t last, int32_t, int32_t) { last_range = {first, last}; }

// Words of each primitive command, by command byte.
uint32_t command_words(uint32_t command) {
    switch (command) {
        case 0x08: return 8;
        case 0x09: return 12;
        case 0x0A: return 24;
        case 0x0B: return 28;
        case 0x0C: return 24;
        case 0x0D: return 28;
        case 0x0E: return 40;
        case 0x0F: return 44;
        default: return 4;  // texture rectangles
    }
}

}  // namespace

class RdpWalkerRandomTest : public RdpTest {};

TEST_F(RdpWalkerRandomTest, SpansStayInsideTheScissorAndRdram) {
    std::mt19937 random(15);
    auto next = [&random] { return static_cast<uint32_t>(random()); };
    const uint32_t commands[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x24, 0x25};
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        // Fill mode into an image of any size and width, sometimes near the end of RDRAM; or
        // one of the pipeline modes with the renderer replaced by a recorder.
        const bool fill = next() & 1;
        // A scissor anywhere in the 12-bit space (within 256 pixels for fills, to keep the
        // test short), sometimes interlaced.
        const uint32_t range = fill ? 0x3FF : 0xFFF;
        const uint32_t xh = next() & range, yh = next() & range;
        const uint32_t xl = next() & range, yl = next() & range;
        const uint32_t field = (next() & 7) == 0;
        const uint32_t address = (next() & 3) == 0 ? 0x7F0000 + (next() & 0xFFFF)
                                                     : next() & 0xFFFFFF;
        std::vector<uint32_t> list_words = {0x2F000000u | ((next() & 3) << 20), next()};
        if (fill) list_words[0] = 0x2F300000;
        const uint32_t command = commands[next() % 10];
        std::vector<uint32_t> primitive(command_words(command));
        for (uint32_t& w : primitive) w = next();
        primitive[0] = (primitive[0] & 0xC0FFFFFF) | (command << 24);
        if (next() & 1) {
            // Keep the edges near the visible area now and then, so that lines get drawn.
            primitive[1] &= 0x0FFF0FFF;
            primitive[0] &= ~0x3000u;
        }

        last_range = {0, -1};
        rdp_renderer_override = record_range;
        run({color_image(next() & 7, next() & 3, (next() & 0x3FF) + 1, address),
             scissor(xh, yh, xl, yl, field, next() & 1), list_words, fill_color(next()),
             primitive});

        const rdp_scissor_record& box = rdp_scissor;
        if (rdp_other_modes.cycle_type == 3) continue;  // the fill loop ran on its own
        const int32_t first = last_range.first > 0 ? last_range.first : 0;
        const int32_t last = last_range.last < 1023 ? last_range.last : 1023;
        for (int32_t line = first; line <= last; ++line) {
            const rdp_span_record& span = rdp_span[line];
            if (!span.valid) continue;
            ASSERT_GE(line, box.yh >> 2);
            ASSERT_LE(line, box.yl >> 2);
            for (int32_t x : {span.major_x, span.minor_x}) {
                ASSERT_GE(x, std::min<int32_t>(box.xh >> 2, box.xl >> 2));
                ASSERT_LE(x, std::max<int32_t>(box.xh >> 2, box.xl >> 2));
            }
        }
    }
}
