// romrun: runs a cartridge headless for a number of frames and reports the speed and the video
// interface's framebuffer; optionally writes it as a PNG or compares it with a reference PNG.
//
//   romrun --pif FILE --rom FILE [--frames N] [--png OUT] [--expect-png REF] [--save-dir DIR]
//          [--isviewer] [--wav OUT]
//
// The reference is compared with the framebuffer row for row and, when that differs, by the
// relaxed comparison its size fits (stretched, doubled or halved, see fb_convert.h); the closer
// one is printed with its kind, and for stretched the reference rows it took out:
// diff_pixels=K compare=framebuffer|stretched|doubled|halved [rows=R,R,...]. Either matching
// counts as a match.
//
// Every connected controller is held at rest, as the front end shows it with no key held: sticks
// centred, no button.
//
// --wav writes the sound the program's window would play for the frames run: each frame's read
// of the resampler, as 44,100 Hz 16-bit stereo.
//
// Exit status: 0 the run completed (and matched), 1 the framebuffer differs from the reference,
// 2 the machine could not start or a file could not be read.
#include <png.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fb_convert.h"
#include "hooks.h"
#include "resampler.h"
#include "system.h"

namespace {

struct options {
    const char* pif = nullptr;
    const char* rom = nullptr;
    long frames = 300;
    const char* png = nullptr;
    const char* expect_png = nullptr;
    std::string save_dir;
    bool isviewer = false;
    const char* wav = nullptr;
};

std::string save_folder;
const char* runner_settings_dir() {
    return save_folder.c_str();
}

void runner_show_error(const char* heading, const char* text) {
    std::fprintf(stderr, "romrun: %s: %s\n", heading, text);
}

void runner_isviewer(const char* text, size_t length) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

// The front end's input poll with no key held: every connected controller shows its sticks
// centred and no button, where the ports' defaults read as the stick held down and to the left.
void controllers_at_rest() {
    for (port_record& port : port_records) {
        if (port.status == 0) continue;
        port.buttons = 0;
        port.stick_x = 0x80;
        port.stick_y = 0x80;
    }
}

void usage() {
    std::fprintf(stderr,
                 "usage: romrun --pif FILE --rom FILE [--frames N] [--png OUT] [--expect-png REF]"
                 " [--save-dir DIR] [--isviewer] [--wav OUT]\n");
}

bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--isviewer")
            o->isviewer = true;
        else if (!has_value)
            return false;
        else if (a == "--pif")
            o->pif = argv[++i];
        else if (a == "--rom")
            o->rom = argv[++i];
        else if (a == "--png")
            o->png = argv[++i];
        else if (a == "--expect-png")
            o->expect_png = argv[++i];
        else if (a == "--save-dir")
            o->save_dir = argv[++i];
        else if (a == "--wav")
            o->wav = argv[++i];
        else if (a == "--frames") {
            char* end;
            o->frames = std::strtol(argv[++i], &end, 10);
            if (*end || o->frames < 0) return false;
        } else
            return false;
    }
    return o->pif && o->rom;
}

// The framebuffer as the VI shows it: pixel size and displayed size.
struct framebuffer {
    int bpp = 0;  // 0: nothing shown
    uint32_t width = 0, height = 0;
};

framebuffer current_framebuffer() {
    framebuffer fb;
    uint32_t type = rcp_registers.VI_STATUS & 3;
    if (type < 2 || vi_frame_width == 0 || vi_frame_height == 0) return fb;
    fb.bpp = type == 2 ? 16 : 32;
    fb.width = vi_frame_width;
    fb.height = vi_frame_height;
    return fb;
}

// CRC-32 of the displayed pixels in console byte order, row by row (pixels outside RDRAM as 0).
uint32_t framebuffer_crc(const framebuffer& fb) {
    const rcp_register_block& r = rcp_registers;
    uLong crc = crc32(0, nullptr, 0);
    std::vector<uint8_t> row;
    for (uint32_t y = 0; y < fb.height; ++y) {
        row.clear();
        for (uint32_t x = 0; x < fb.width; ++x) {
            uint32_t p = 0;
            fb_read_pixel(r.VI_ORIGIN, r.VI_WIDTH, fb.bpp, x, y, &p);
            if (fb.bpp == 32) row.push_back(uint8_t(p >> 24)), row.push_back(uint8_t(p >> 16));
            row.push_back(uint8_t(p >> 8));
            row.push_back(uint8_t(p));
        }
        crc = crc32(crc, row.data(), static_cast<uInt>(row.size()));
    }
    return static_cast<uint32_t>(crc);
}

bool write_png(const char* path, const framebuffer& fb) {
    std::vector<uint32_t> pixels(size_t(fb.width) * fb.height);
    fb_convert_vi(pixels.data(), fb.width, fb.width, fb.height);
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = fb.width;
    image.height = fb.height;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
}

bool read_png(const char* path, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = image.width;
    *height = image.height;
    return true;
}

// A WAV file of 44,100 Hz 16-bit stereo, written as the frames run; the sizes in its header are
// filled in when it is closed.
struct wav_writer {
    FILE* file = nullptr;
    uint32_t data_bytes = 0;
    bool failed = false;

    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    bool open(const char* path) {
        file = std::fopen(path, "wb");
        if (!file) return false;
        uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                              'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};  // PCM, two channels
        put32(header + 24, 44100);
        put32(header + 28, 44100 * 4);
        header[32] = 4;   // bytes a frame
        header[34] = 16;  // bits a sample
        std::memcpy(header + 36, "data", 4);
        failed = std::fwrite(header, 1, sizeof header, file) != sizeof header;
        return true;
    }
    // Samples in host order, which is the file's little-endian order.
    void write(const int16_t* samples, int32_t count) {
        if (!file || count <= 0) return;
        const size_t n = static_cast<size_t>(count);
        failed |= std::fwrite(samples, 2, n, file) != n;
        data_bytes += 2 * static_cast<uint32_t>(count);
    }
    // False when anything could not be written.
    bool close() {
        uint8_t size[4];
        put32(size, 36 + data_bytes);
        failed |= std::fseek(file, 4, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file) != 4;
        put32(size, data_bytes);
        failed |= std::fseek(file, 40, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file) != 4;
        failed |= std::fclose(file) != 0;
        file = nullptr;
        return !failed;
    }
};

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, &o)) {
        usage();
        return 2;
    }
    bool temporary_saves = o.save_dir.empty();
    if (temporary_saves) {
        char pattern[] = "/tmp/romrun-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("romrun: cannot make a temporary folder");
            return 2;
        }
        save_folder = pattern;
    } else {
        save_folder = o.save_dir;
    }

    hooks_reset_defaults();
    hooks.settings_dir = runner_settings_dir;
    hooks.show_error = runner_show_error;
    if (o.isviewer) isviewer_sink = runner_isviewer;
    wav_writer wav;
    if (o.wav) {
        if (!wav.open(o.wav)) {
            std::fprintf(stderr, "romrun: cannot write %s\n", o.wav);
            return 2;
        }
        resampler_install_hooks();
    }
    core_random_seed(1);
    std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", o.pif);

    int status = 0;
    machine_load_rom_and_start(o.rom);
    if (run_state != 2) {
        std::fprintf(stderr, "romrun: the machine did not start with %s\n", o.rom);
        status = 2;
    } else {
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < o.frames; ++i) {
            controllers_at_rest();
            machine_run_frame();
            wav.write(out_buf, out_count);
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fflush(stdout);
        std::printf("frames=%ld seconds=%.3f vi_per_s=%.1f\n", o.frames, seconds,
                    seconds > 0 ? double(o.frames) / seconds : 0.0);

        framebuffer fb = current_framebuffer();
        if (fb.bpp) {
            std::printf("framebuffer=%ux%u bpp=%d crc32=0x%08x\n", fb.width, fb.height, fb.bpp,
                        framebuffer_crc(fb));
        } else {
            std::printf("framebuffer=none\n");
        }
        if (o.png && !fb.bpp)
            std::fprintf(stderr, "romrun: nothing shown, %s not written\n", o.png);
        if (o.png && fb.bpp && !write_png(o.png, fb)) {
            std::fprintf(stderr, "romrun: cannot write %s\n", o.png);
            status = 2;
        }
        if (o.expect_png) {
            std::vector<uint8_t> rgba;
            uint32_t width = 0, height = 0;
            if (!read_png(o.expect_png, &rgba, &width, &height)) {
                std::fprintf(stderr, "romrun: cannot read the reference %s\n", o.expect_png);
                status = 2;
            } else {
                fb_comparison c =
                    fb_compare_reference(rgba.data(), width, height, fb.width, fb.height);
                std::printf("diff_pixels=%llu compare=%s",
                            static_cast<unsigned long long>(c.differing), c.kind);
                for (size_t k = 0; k < c.removed_rows.size(); ++k)
                    std::printf("%s%u", k ? "," : " rows=", c.removed_rows[k]);
                std::printf("\n");
                if (c.differing && status == 0) status = 1;
            }
        }
    }
    if (o.wav && !wav.close()) {
        std::fprintf(stderr, "romrun: cannot write %s\n", o.wav);
        status = 2;
    }
    std::fflush(stdout);
    machine_close_rom();
    run_state = 1;
    if (temporary_saves) {
        std::error_code ignored;
        std::filesystem::remove_all(save_folder, ignored);
    }
    return status;
}
