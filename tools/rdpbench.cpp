// rdpbench: the display processor's pixel rate. Builds fixed command lists (a mesh of shaded,
// depth-buffered triangles covering a 320 x 240 16-bit image, untextured, with a perspective,
// bilinear-filtered 32 x 32 RGBA 16 texture, or in two cycles from four mip-map tiles; a grid of
// texture rectangles in copy mode; a grid of fill rectangles), runs each many times through the
// command intake and prints one line a list:
//
//   list=NAME pixels=N seconds=S pixels_per_s=P
//
// N counts the pixels the span renderers visit (every pixel of every drawn span; for the fill
// list the rectangles' pixels); S is the process's CPU time (one thread, so one core's time,
// whatever else the machine runs), which also covers each mesh run's Z-buffer clear in fill mode
// and the edge walking.
//
//   rdpbench [--seconds S] [--list NAME]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "../src/rdp/rdp_state.h"
#include "rdp.h"
#include "system.h"

namespace {

constexpr uint32_t COLOR_IMAGE = 0x100000;
constexpr uint32_t DEPTH_IMAGE = 0x200000;
constexpr uint32_t LIST_ADDRESS = 0x400000;
constexpr uint32_t TEXTURE_IMAGE = 0x300000;
constexpr uint32_t WIDTH = 320, HEIGHT = 240;

struct vertex {
    double x, y;        // pixels; y on whole scan lines
    double r, g, b, a;  // 0..255
    double z;           // 16.16 depth value (the 18-bit depth is z >> 13 of its fixed point)
    double s, t, w;     // texture: s/w and t/w in S10.5 texel units, w up to 0x7FFF (1.0)
};

uint32_t fixed(double v) {
    return static_cast<uint32_t>(static_cast<int64_t>(std::lround(v * 65536.0)));
}

// Two attributes in the triangle command's layout: the integer halves in one word, the fraction
// halves in the word four later.
void put_pair(std::vector<uint32_t>& t, int word, double first, double second) {
    const uint32_t a = fixed(first), b = fixed(second);
    t[word] = (a & 0xFFFF0000u) | (b >> 16);
    t[word + 4] = (a << 16) | (b & 0xFFFF);
}

// A shaded, depth-buffered triangle (command 0x0D, or 0x0F with the texture) from three vertices.
std::vector<uint32_t> triangle(vertex v0, vertex v1, vertex v2, bool textured) {
    if (v1.y < v0.y) std::swap(v0, v1);
    if (v2.y < v1.y) std::swap(v1, v2);
    if (v1.y < v0.y) std::swap(v0, v1);
    const double height = v2.y - v0.y;
    const double dxhdy = height > 0 ? (v2.x - v0.x) / height : 0;
    const double dxmdy = v1.y > v0.y ? (v1.x - v0.x) / (v1.y - v0.y) : 0;
    const double dxldy = v2.y > v1.y ? (v2.x - v1.x) / (v2.y - v1.y) : 0;
    const double cross = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    const uint32_t left_major = cross > 0 ? 1 : 0;

    // Plane gradients of every attribute.
    const double det = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    auto gradients = [&](double a0, double a1, double a2, double& dx, double& dy) {
        dx = det != 0 ? ((a1 - a0) * (v2.y - v0.y) - (a2 - a0) * (v1.y - v0.y)) / det : 0;
        dy = det != 0 ? ((a2 - a0) * (v1.x - v0.x) - (a1 - a0) * (v2.x - v0.x)) / det : 0;
    };
    double value[8] = {v0.r, v0.g, v0.b, v0.a, v0.z, v0.s, v0.t, v0.w};
    double dx[8], dy[8], de[8];
    gradients(v0.r, v1.r, v2.r, dx[0], dy[0]);
    gradients(v0.g, v1.g, v2.g, dx[1], dy[1]);
    gradients(v0.b, v1.b, v2.b, dx[2], dy[2]);
    gradients(v0.a, v1.a, v2.a, dx[3], dy[3]);
    gradients(v0.z, v1.z, v2.z, dx[4], dy[4]);
    gradients(v0.s, v1.s, v2.s, dx[5], dy[5]);
    gradients(v0.t, v1.t, v2.t, dx[6], dy[6]);
    gradients(v0.w, v1.w, v2.w, dx[7], dy[7]);
    for (int i = 0; i < 8; ++i) de[i] = dy[i] + dx[i] * dxhdy;

    const int z_word = textured ? 40 : 24;
    std::vector<uint32_t> t(static_cast<size_t>(z_word + 4), 0);
    const uint32_t yh = static_cast<uint32_t>(v0.y * 4), ym = static_cast<uint32_t>(v1.y * 4);
    const uint32_t yl = static_cast<uint32_t>(v2.y * 4);
    t[0] = ((textured ? 0x0Fu : 0x0Du) << 24) | (left_major << 23) | (yl & 0x3FFF);
    t[1] = ((ym & 0x3FFF) << 16) | (yh & 0x3FFF);
    t[2] = fixed(v1.x);
    t[3] = fixed(dxldy);
    t[4] = fixed(v0.x);
    t[5] = fixed(dxhdy);
    t[6] = fixed(v0.x);
    t[7] = fixed(dxmdy);
    put_pair(t, 8, value[0], value[1]);
    put_pair(t, 9, value[2], value[3]);
    put_pair(t, 10, dx[0], dx[1]);
    put_pair(t, 11, dx[2], dx[3]);
    put_pair(t, 16, de[0], de[1]);
    put_pair(t, 17, de[2], de[3]);
    put_pair(t, 18, dy[0], dy[1]);
    put_pair(t, 19, dy[2], dy[3]);
    if (textured) {
        put_pair(t, 24, value[5], value[6]);
        put_pair(t, 25, value[7], 0);
        put_pair(t, 26, dx[5], dx[6]);
        put_pair(t, 27, dx[7], 0);
        put_pair(t, 32, de[5], de[6]);
        put_pair(t, 33, de[7], 0);
        put_pair(t, 34, dy[5], dy[6]);
        put_pair(t, 35, dy[7], 0);
    }
    t[z_word] = static_cast<uint32_t>(std::lround(value[4]));
    t[z_word + 1] = static_cast<uint32_t>(static_cast<int64_t>(std::lround(dx[4])));
    t[z_word + 2] = static_cast<uint32_t>(static_cast<int64_t>(std::lround(de[4])));
    t[z_word + 3] = static_cast<uint32_t>(static_cast<int64_t>(std::lround(dy[4])));
    return t;
}

// A fixed pseudo-random sequence so that every run draws the same list.
uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Textured one cycle: Set Combine, then the texture (32 x 32, wrapping) loaded into tile 0.
const std::vector<uint32_t> TEXEL0_TIMES_SHADE = {
    0x3C127E24,      0xFFFFF3F9,  // Set Combine: TEXEL0 x SHADE, alpha TEXEL0, both cycles
    0x3D100000 | 31, TEXTURE_IMAGE,
    0x35101000,      0x00014050,  // tile 0: RGBA 16, line 8, mask 5 on both axes
    0x34000000,      0x0007C07C,  // Load Tile 32 x 32
};

// Two cycles, two textures: (TEXEL1 - TEXEL0) x LOD + TEXEL0 in cycle 0 (alpha TEXEL0), times
// SHADE in cycle 1; tiles 0-3 RGBA 16 16 x 16 at TMEM words 0, 64, 128, 192 (whatever TMEM
// holds), wrapping.
std::vector<uint32_t> trilinear_times_shade() {
    std::vector<uint32_t> setup = {0x3C26FE04, 0x1FFCF3F8};
    for (uint32_t tile = 0; tile < 4; ++tile) {
        setup.push_back(0x35100000 | (4u << 9) | (tile * 64));   // line 4
        setup.push_back((tile << 24) | (4u << 14) | (4u << 4));  // mask 4 on both axes
    }
    return setup;
}

// Set Color Image (16-bit, WIDTH wide) at image, the whole-image scissor, and Set Other Modes
// with the cycle type of its first word and nothing else set.
constexpr uint32_t FILL_MODE = 0x300000, COPY_MODE = 0x200000;
std::vector<uint32_t> image_and_cycle_type(uint32_t image, uint32_t cycle_type) {
    return {0x3F100000 | (WIDTH - 1), image,     0x2D000000, ((WIDTH * 4) << 12) | (HEIGHT * 4),
            0x2F000000 | cycle_type,  0x00000000};
}

// Clears the Z buffer in fill mode, then sets the modes and draws the mesh: cells of 40 x 40
// pixels, two triangles each, random vertex colours and depths. Textured (a texture setup
// given): the setup follows the modes, texels_per_cell texels a cell with random perspective w,
// and in two cycles random vertex alphas (the fog amount).
std::vector<uint32_t> mesh_list(uint32_t other_modes_w0, uint32_t other_modes_w1,
                                const std::vector<uint32_t>& texture_setup = {},
                                double texels_per_cell = 20) {
    const bool textured = !texture_setup.empty();
    const bool two_cycle = ((other_modes_w0 >> 20) & 3) == 1;
    // The Z buffer cleared as a 16-bit colour image.
    std::vector<uint32_t> list = image_and_cycle_type(DEPTH_IMAGE, FILL_MODE);
    // clang-format off
    list.insert(list.end(), {
        0x37000000,                 0xFFFCFFFC,  // fill colour: the largest depth
        0x36000000 | (((WIDTH - 1) * 4) << 12) | ((HEIGHT - 1) * 4), 0x00000000,
        0x3F100000 | (WIDTH - 1),   COLOR_IMAGE,
        0x3E000000,                 DEPTH_IMAGE,
        0x2F000000 | other_modes_w0, other_modes_w1,
        0x38000000,                 0x5080A0FF,  // fog colour
    });
    // clang-format on
    if (textured) {
        list.insert(list.end(), texture_setup.begin(), texture_setup.end());
    } else {
        list.insert(list.end(), {0x3CFFFFFF, 0xFFFE793C});  // Set Combine: SHADE in both cycles
    }
    uint32_t seed = 12345;
    const int cell = 40;
    std::vector<vertex> grid;
    for (int gy = 0; gy <= static_cast<int>(HEIGHT) / cell; ++gy) {
        for (int gx = 0; gx <= static_cast<int>(WIDTH) / cell; ++gx) {
            vertex v;
            v.x = gx * cell;
            v.y = gy * cell;
            v.r = next_random(seed) % 256;
            v.g = next_random(seed) % 256;
            v.b = next_random(seed) % 256;
            v.a = two_cycle ? next_random(seed) % 256 : 255;
            v.z = static_cast<double>(0x08000000 + next_random(seed) % 0x30000000);
            const double w = 0.5 + (next_random(seed) % 512) / 1024.0;
            v.w = 0x7FFF * w;
            v.s = gx * texels_per_cell * 32 * w;
            v.t = gy * texels_per_cell * 32 * w;
            grid.push_back(v);
        }
    }
    const int columns = static_cast<int>(WIDTH) / cell + 1;
    for (int gy = 0; gy < static_cast<int>(HEIGHT) / cell; ++gy) {
        for (int gx = 0; gx < static_cast<int>(WIDTH) / cell; ++gx) {
            const vertex& a = grid[gy * columns + gx];
            const vertex& b = grid[gy * columns + gx + 1];
            const vertex& c = grid[(gy + 1) * columns + gx];
            const vertex& d = grid[(gy + 1) * columns + gx + 1];
            for (const std::vector<uint32_t>& t :
                 {triangle(a, b, d, textured), triangle(a, d, c, textured)})
                list.insert(list.end(), t.begin(), t.end());
        }
    }
    return list;
}

// Copy mode: the 32 x 32 RGBA 16 texture of tile 0 drawn 1:1 by 32 x 32 texture rectangles
// over the whole image, four pixels a step.
std::vector<uint32_t> copy_list() {
    std::vector<uint32_t> list = image_and_cycle_type(COLOR_IMAGE, COPY_MODE);
    // clang-format off
    list.insert(list.end(), {
        0x3D100000 | 31, TEXTURE_IMAGE,
        0x35101000,      0x00014050,  // tile 0: RGBA 16, line 8, mask 5 on both axes
        0x34000000,      0x0007C07C,  // Load Tile 32 x 32
    });
    // clang-format on
    for (uint32_t y = 0; y < HEIGHT; y += 32) {
        for (uint32_t x = 0; x < WIDTH; x += 32) {
            const uint32_t xl = x + 31, yl = (y + 31 < HEIGHT ? y + 31 : HEIGHT - 1);
            list.push_back(0x24000000 | ((xl * 4) << 12) | (yl * 4));
            list.push_back(((x * 4) << 12) | (y * 4));
            list.push_back(0);                        // s, t
            list.push_back((0x1000u << 16) | 0x400);  // 4 texels a step, one a line
        }
    }
    return list;
}

// Fill mode: four passes of 40 x 40 fill rectangles over the whole image, each pass another
// colour. The pixel count is the rectangles' area.
std::vector<uint32_t> fill_list(uint64_t& pixels) {
    std::vector<uint32_t> list = image_and_cycle_type(COLOR_IMAGE, FILL_MODE);
    pixels = 0;
    const uint32_t colors[4] = {0x00010001, 0xF801F801, 0x07C107C1, 0x003F003F};
    for (uint32_t color : colors) {
        list.push_back(0x37000000);
        list.push_back(color);
        for (uint32_t y = 0; y < HEIGHT; y += 40) {
            for (uint32_t x = 0; x < WIDTH; x += 40) {
                const uint32_t xl = x + 39, yl = y + 39;
                list.push_back(0x36000000 | ((xl * 4) << 12) | (yl * 4));
                list.push_back(((x * 4) << 12) | (y * 4));
                pixels += 40 * 40;
            }
        }
    }
    return list;
}

uint64_t visited_pixels;
void count_spans(int32_t first_line, int32_t last_line, int32_t tile, int32_t left_major) {
    const int32_t direction = left_major ? 1 : -1;
    for (int32_t line = first_line < 0 ? 0 : first_line; line <= last_line && line < 1024; ++line) {
        const rdp_span_record& span = rdp_span[line];
        const int32_t count = (span.minor_x - span.major_x) * direction + 1;
        if (span.valid && count > 0) visited_pixels += static_cast<uint64_t>(count);
    }
    if (rdp_other_modes.cycle_type == 2)
        rdp_span_draw_copy(first_line, last_line, tile, left_major);
    else if (rdp_other_modes.cycle_type == 1)
        rdp_renderers_2cycle[rdp_render_path.path_2cycle < 3 ? rdp_render_path.path_2cycle : 3](
            first_line, last_line, tile, left_major);
    else
        rdp_renderers_1cycle[rdp_render_path.path_1cycle < 2 ? rdp_render_path.path_1cycle : 2](
            first_line, last_line, tile, left_major);
}

void run_list(const std::vector<uint32_t>& list) {
    rcp_registers.DPC_STATUS = 0;
    rcp_registers.DPC_START = rcp_registers.DPC_CURRENT = LIST_ADDRESS;
    rcp_registers.DPC_END = LIST_ADDRESS + static_cast<uint32_t>(list.size()) * 4;
    rdp_run_command_list();
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char* only_list = nullptr;

// fill_pixels: the pixels of a fill list (fill mode draws without the renderer override).
void bench(const char* name, const std::vector<uint32_t>& list, double min_seconds,
           uint64_t fill_pixels = 0) {
    if (only_list && std::strcmp(only_list, name) != 0) return;
    std::memcpy(rdram + LIST_ADDRESS / 4, list.data(), list.size() * 4);
    visited_pixels = 0;
    rdp_renderer_override = count_spans;
    run_list(list);
    rdp_renderer_override = nullptr;
    const uint64_t per_run = fill_pixels ? fill_pixels : visited_pixels;

    uint64_t runs = 0;
    const double start = cpu_seconds();
    double seconds = 0;
    do {
        for (int i = 0; i < 16; ++i) run_list(list);
        runs += 16;
        seconds = cpu_seconds() - start;
    } while (seconds < min_seconds);
    const uint64_t pixels = per_run * runs;
    std::printf("list=%s pixels=%llu seconds=%.3f pixels_per_s=%.0f\n", name,
                static_cast<unsigned long long>(pixels), seconds,
                static_cast<double>(pixels) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    double min_seconds = 2.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            min_seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
            only_list = argv[++i];
        } else {
            std::fprintf(stderr, "usage: rdpbench [--seconds S] [--list NAME]\n");
            return 2;
        }
    }
    std::vector<uint32_t> memory(0x800000 / 4, 0);
    rdram = memory.data();
    rdp_reset();
    rdp_pipeline_statics_reset();

    // Opaque z-buffered surfaces: compare and update, magic-square colour dither.
    bench("shade_z_1cycle", mesh_list(0x000030, 0x00000030), min_seconds);
    // The same with antialiasing: memory read, coverage clamp, alpha from coverage, the blender
    // mixing with the memory colour on edges.
    bench("shade_z_aa_1cycle", mesh_list(0x000030, 0x00552078), min_seconds);
    // Textured: perspective, bilinear (three-texel) filtering of an RGBA 16 texture, modulated
    // by the shade; z-buffered, magic-square dither.
    uint32_t seed = 777;
    for (uint32_t i = 0; i < 32 * 32; ++i)
        rdp_rdram_write16(TEXTURE_IMAGE / 2 + i, next_random(seed) & 0xFFFF);
    bench("tex_persp_bilerp_z_1cycle", mesh_list(0x082C30, 0x00000030, TEXEL0_TIMES_SHADE),
          min_seconds);
    // Two cycles, two textures: trilinear between two mip-map levels (perspective, bilinear,
    // 1.6 texels a pixel) in cycle 0 times the shade in cycle 1; fog blended by shade alpha in
    // blender cycle 0, then the memory colour by pixel alpha; z compare and update, magic-square
    // dither. Then the same point-sampled.
    for (uint16_t& h : rdp_tmem) h = static_cast<uint16_t>(next_random(seed));
    bench("tex2_fog_z_2cycle", mesh_list(0x192C00, 0xC8100030, trilinear_times_shade(), 64),
          min_seconds);
    bench("tex2_point_fog_z_2cycle", mesh_list(0x190C00, 0xC8100030, trilinear_times_shade(), 64),
          min_seconds);
    // Two cycles untextured: the shade in both combiner cycles, the same fog and blend.
    bench("shade_fog_z_2cycle", mesh_list(0x100000, 0xC8100030), min_seconds);
    // Copy mode: the RGBA 16 texture drawn 1:1 over the image by texture rectangles.
    bench("copy_rect_16", copy_list(), min_seconds);
    // Fill mode: 16-bit fill rectangles.
    uint64_t fill_pixels = 0;
    const std::vector<uint32_t> fill = fill_list(fill_pixels);
    bench("fill_rect_16", fill, min_seconds, fill_pixels);
    rdram = nullptr;
    return 0;
}
