// Writes the seed corpus of the fuzz targets into <folder>/<target>/: small, valid examples of
// each input, made from a reset machine and from files built here.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <functional>
#include <vector>

#include "../src/system/zip.h"
#include "fuzz_machine.h"

namespace {

using bytes = std::vector<uint8_t>;

std::string corpus_root;

void put_seed(const char* target, const char* name, const bytes& data) {
    std::string dir = corpus_root + "/" + target;
    mkdir(dir.c_str(), 0755);
    if (!fuzz::write_file(dir + "/" + name, data.data(), data.size())) {
        std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
        std::exit(1);
    }
}

bytes serialize_machine() {
    uint8_t* image = nullptr;
    if (state_serialize(&image) != STATE_IMAGE_SIZE) std::abort();
    bytes out(image, image + STATE_IMAGE_SIZE);
    std::free(image);
    return out;
}

// The part of an image that fuzz_state_image takes from its input.
bytes state_image_seed() {
    bytes image = serialize_machine();
    bytes seed(image.begin(), image.begin() + 0x1620);
    seed.insert(seed.end(), image.begin() + 0x41E20, image.begin() + 0x41E20 + PIF_RAM_SIZE);
    return seed;
}

void state_image_seeds() {
    put_seed("fuzz_state_image", "reset", state_image_seed());

    // A picture on screen, sound queued and every countdown about to expire.
    rcp_register_block& r = rcp_registers;
    r.VI_STATUS = 0x3;
    r.VI_H_VIDEO = 0x006C02EC;
    r.VI_X_SCALE = 0x200;
    r.VI_V_VIDEO = 0x002501FF;
    r.VI_Y_SCALE = 0x400;
    r.VI_V_INTR = 2;
    r.ai_frequency = 32006.0;
    r.AI_DACRATE = 1520;
    r.ai_fifo[0] = {0x100000, 0x2000};
    r.ai_fifo[1] = {0x7FFFF8, 0x3FFF8};
    r.ai_fifo_count = 2;
    r.ai_fifo_write_index = 0;
    r.ai_fifo_read_index = 1;
    r.AI_STATUS = 0xC0000001;
    r.ai_countdown = 100;
    r.PI_STATUS = 1;
    r.PI_DRAM_ADDR = 0x7FFFF0;
    r.PI_CART_ADDR = 0x10000000;
    r.PI_WR_LEN = 0x3F;
    r.pi_dma_direction = 1;
    r.pi_countdown = 200;
    r.SI_STATUS = 1;
    r.si_dma_direction = 0;
    r.si_countdown = 300;
    r.dp_countdown = 400;
    r.MI_INTR_MASK = 0x3F;
    put_seed("fuzz_state_image", "busy", state_image_seed());

    // Controller reads on the four channels and an EEPROM read on the fifth.
    static const uint8_t commands[] = {0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0x01,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x08, 0x04, 0x10,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0xFE};
    std::memcpy(pif_ram, commands, sizeof commands);
    std::memcpy(r.pif_command_snapshot, commands, sizeof commands);
    put_seed("fuzz_state_image", "joybus", state_image_seed());
    fuzz::start_machine();
}

bytes read_whole_file(const std::string& path) {
    bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
}

struct named_bytes {
    const char* name;
    bytes data;
};

// An archive written with the program's zip layer (level 0 stores, 6 deflates).
bytes own_zip(const std::vector<named_bytes>& entries, int level) {
    std::string path = fuzz::scratch_dir() + "/seed.zip";
    zip_archive* zip = zip_archive_open(path.c_str(), level, 'w');
    if (!zip) std::abort();
    for (const named_bytes& e : entries) {
        if (zip_archive_entry_open(zip, e.name) != 0 ||
            zip_archive_entry_write(zip, e.data.data(), e.data.size()) != 0 ||
            zip_archive_entry_close(zip) != 0)
            std::abort();
    }
    if (zip_archive_close(zip) != 0) std::abort();
    return read_whole_file(path);
}

// An archive written by libarchive in the given format ("zip" with data descriptors, or "7zip").
bytes other_archive(const char* format, const std::vector<named_bytes>& entries) {
    std::string path = fuzz::scratch_dir() + "/seed.archive";
    archive* writer = archive_write_new();
    if (archive_write_set_format_by_name(writer, format) != ARCHIVE_OK ||
        archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK)
        std::abort();
    for (const named_bytes& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        if (archive_write_header(writer, entry) != ARCHIVE_OK ||
            archive_write_data(writer, e.data.data(), e.data.size()) !=
                static_cast<la_ssize_t>(e.data.size()))
            std::abort();
        archive_entry_free(entry);
    }
    if (archive_write_close(writer) != ARCHIVE_OK) std::abort();
    archive_write_free(writer);
    return read_whole_file(path);
}

bytes state_file_of_machine() {
    state_save_slot(0);
    return read_whole_file(fuzz::scratch_dir() + "/States/fuzz.st0");
}

void state_file_seeds() {
    bytes reset = state_file_of_machine();
    put_seed("fuzz_state_file", "reset", reset);
    put_seed("fuzz_zip_reader", "state", reset);
    rcp_registers.VI_STATUS = 0x3;
    rcp_registers.VI_H_VIDEO = 0x006C02EC;
    rcp_registers.VI_X_SCALE = 0x200;
    rcp_registers.VI_V_VIDEO = 0x002501FF;
    rcp_registers.VI_Y_SCALE = 0x400;
    rcp_registers.ai_frequency = 32006.0;
    rcp_registers.si_countdown = 10;
    rcp_registers.SI_STATUS = 1;
    put_seed("fuzz_state_file", "picture", state_file_of_machine());
    fuzz::start_machine();
}

void zip_seeds() {
    bytes text = {'c', 'o', 'n', 's', 'o', 'l', 'e', '\n'};
    bytes words(600);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint8_t>(i * 7 / 5);
    put_seed("fuzz_zip_reader", "stored",
             own_zip({{"first.bin", words}, {"dir\\second.txt", text}}, 0));
    put_seed("fuzz_zip_reader", "deflated", own_zip({{"save.bin", words}, {"b.txt", text}}, 6));
    put_seed("fuzz_zip_reader", "descriptor",
             other_archive("zip", {{"SAVE.BIN", words}, {"folder/", {}}}));
    put_seed("fuzz_zip_reader", "empty", own_zip({}, 6));
}

void save_type_seeds() {
    static const char database[] =
        "; CRC-32 of the cartridge file, then the save type\n"
        "; 0 EEPROM 4 Kbit, 1 EEPROM 16 Kbit, 2 FlashRAM, 3 SRAM\n"
        "12345678 3\n"
        "0xDEADBEEF 1\n"
        "ffffffff\n"
        "00000000 -2\n"
        "\n"
        "ABCDEF01 2 trailing words\n";
    put_seed("fuzz_save_types", "database", bytes(database, database + sizeof database - 1));
    static const char overlong[] = "1234567";
    bytes longline(overlong, overlong + 7);
    longline.resize(1500, '9');
    longline.push_back('\n');
    put_seed("fuzz_save_types", "long-line", longline);
}

// A 4 KB image with the console's header, big-endian, country code 'E'.
bytes cartridge_image() {
    bytes image(0x1000);
    static const uint8_t header[] = {0x80, 0x37, 0x12, 0x40, 0x00, 0x00,
                                     0x00, 0x0F, 0x80, 0x00, 0x04, 0x00};
    std::memcpy(image.data(), header, sizeof header);
    std::memcpy(&image[0x20], "OSTREL64 SEED", 13);
    image[0x3E] = 'E';
    for (size_t i = 0x40; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i >> 4);
    return image;
}

void cartridge_seeds() {
    bytes image = cartridge_image();
    bytes swapped = image;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    auto with_kind = [](uint8_t kind, const bytes& file) {
        bytes out{kind};
        out.insert(out.end(), file.begin(), file.end());
        return out;
    };
    put_seed("fuzz_cart_load", "raw", with_kind(0, image));
    put_seed("fuzz_cart_load", "raw-swapped", with_kind(0, swapped));
    put_seed("fuzz_cart_load", "zip", with_kind(1, own_zip({{"game.z64", image}}, 6)));
    put_seed("fuzz_cart_load", "7z",
             with_kind(2, other_archive("7zip", {{"game.z64", image}, {"notes.txt", {'x'}}})));
}

void joybus_seeds() {
    // Each seed: 64 bytes of PIF RAM, then status and pak of ports 0-3, then the save type.
    auto seed = [](std::initializer_list<uint8_t> commands, std::initializer_list<uint8_t> ports) {
        bytes out(PIF_RAM_SIZE + 9, 0);
        std::copy(commands.begin(), commands.end(), out.begin());
        out[63] = 1;
        std::copy(ports.begin(), ports.end(), out.begin() + PIF_RAM_SIZE);
        return out;
    };
    // Status of every port, then controller reads on ports 0 and 1.
    put_seed("fuzz_joybus", "status",
             seed({0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x03, 0xFF, 0xFF, 0xFF,
                   0xFF, 0x00, 0x00, 0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
                  {1, 1, 1, 2, 0, 0, 0, 0, 0}));
    // EEPROM status, write and read on channel 4.
    put_seed("fuzz_joybus", "eeprom",
             seed({0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x0A, 0x01,
                   0x05, 0x07, 1,    2,    3,    4,    5,    6,    7,    8,    0xFF, 0x02,
                   0x08, 0x04, 0x07, 0,    0,    0,    0,    0,    0,    0,    0,    0xFE},
                  {1, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Pak write of 32 bytes and a pak read near the end of the pak.
    {
        bytes s = seed({}, {1, 1, 1, 2, 0, 0, 0, 0, 0});
        uint8_t* p = s.data();
        *p++ = 0x23;  // 35 transmit bytes
        *p++ = 0x01;  // 1 reply byte
        *p++ = 0x03;
        *p++ = 0x7F;
        *p++ = 0xE0;
        for (int i = 0; i < 32; ++i) *p++ = static_cast<uint8_t>(i);
        *p++ = 0;     // reply
        *p++ = 0x03;  // port 1: pak read
        *p++ = 0x21;
        *p++ = 0x02;
        *p++ = 0x7F;
        *p++ = 0xE0;
        *p++ = 0xFE;
        put_seed("fuzz_joybus", "pak", s);
    }
    // Clock status and the three clock blocks.
    put_seed(
        "fuzz_joybus", "clock",
        seed({0x01, 0x03, 0x06, 0,    0,    0,    0x02, 0x09, 0x07, 0x02, 0, 0, 0, 0, 0, 0,   0,
              0,    0,    0x02, 0x09, 0x07, 0x00, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0xFE},
             {1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Command lists for the RDP intake: a header (flags, split points, tail, DPC_END's upper byte)
// and the words, most significant byte first.
void rdp_intake_seeds() {
    auto list = [](std::vector<uint8_t> header, std::initializer_list<uint32_t> words) {
        bytes s = header;
        for (uint32_t w : words)
            for (int shift = 24; shift >= 0; shift -= 8) s.push_back(uint8_t(w >> shift));
        return s;
    };
    // Colour image, scissor, modes, fill colour, a fill rectangle, Sync Full.
    put_seed("fuzz_rdp_intake", "fill",
             list({0, 0, 0, 0, 0, 0, 0},
                  {0x3F10013F, 0x00200000, 0x2D000000, 0x005003C0, 0x2F300000, 0x00000000,
                   0x37000000, 0xF80007C1, 0x36034054, 0x00028050, 0x29000000, 0x00000000}));
    // A texture image, a tile and Load Tile, Load Block and Load TLUT from it.
    put_seed("fuzz_rdp_intake", "loads",
             list({0, 0, 0, 0, 0, 0, 0},
                  {0x3D100007, 0x00100000, 0x35100400, 0x00000000, 0x34000000, 0x0001C004,
                   0x35180000, 0x01000000, 0x33000000, 0x0100F800, 0x35000100, 0x02000000,
                   0x30000000, 0x0203C000, 0x35200000, 0x03000000, 0x34000000, 0x0300C000}));
    // A triangle split over three lists, with a virtual-address DPC_END.
    put_seed("fuzz_rdp_intake", "split",
             list({4, 40, 150, 0, 0, 0, 0xA0},
                  {0x08800010, 0x00080000, 0x000E0000, 0xFFFE0000, 0x000A0000, 0x00000000,
                   0x000A0000, 0x00020000, 0x3C000000, 0x00000000, 0x3A000000, 0x11223344}));
    // Fill triangles of both major sides into 32- and 8-bit images under an interlaced
    // scissor, then a triangle whose bottom runs past line 1023 under a scissor ending there.
    put_seed("fuzz_rdp_intake", "walker_fill",
             list({0, 0, 0, 0, 0, 0, 0},
                  {0x3F18013F, 0x00200000, 0x2D000000, 0x035003C0, 0x2F300000, 0x00000000,
                   0x37000000, 0x00010001, 0x08800010, 0x00080000, 0x000E0000, 0xFFFE0000,
                   0x000A0000, 0x00000000, 0x000A0000, 0x00020000, 0x3F08013F, 0x007FF000,
                   0x08000010, 0x00080000, 0x00100000, 0x00020000, 0x00140000, 0x00000000,
                   0x00140000, 0xFFFE0000, 0x3F10003F, 0x00100000, 0x2D000000, 0x00100FFC,
                   0x08801010, 0x10100FF0, 0x00080000, 0x00000000, 0x00000000, 0x00000000,
                   0x00080000, 0x00000000}));
    // A shaded, textured, Z-buffered triangle and texture rectangles in one-cycle, two-cycle
    // and copy modes: the walker's attributes and steps, and each renderer's dispatch.
    {
        std::initializer_list<uint32_t> words = {
            0x3F10013F, 0x00200000, 0x2D000000, 0x005003C0, 0x3C121824, 0xFF33FFFF,
            0x2F000000, 0x00000030, 0x0F800010, 0x00080000, 0x000E0000, 0xFFFE0000,
            0x000A8000, 0xFFFF0000, 0x000A0000, 0x00020000, 0x00FF0080, 0x004000FF,
            0x00010002, 0xFFFF0001, 0x12345678, 0x9ABCDEF0, 0x00020003, 0x00040005,
            0x00060007, 0x00080009, 0xFFFEFFFD, 0x00010000, 0x11112222, 0x33334444,
            0x00200040, 0x00010000, 0x00100020, 0x00000000, 0x00200000, 0x00000000,
            0x00100010, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
            0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
            0x12340000, 0x00030000, 0xFFFE0000, 0xFFFE0000, 0x2F100000, 0x00000000,
            0x24050050, 0x03028029, 0x00200040, 0x04000400, 0x2F200000, 0x00000000,
            0x25050050, 0x03028029, 0x00200040, 0x10000400};
        put_seed("fuzz_rdp_intake", "walker_modes", list({0, 0, 0, 0, 0, 0, 0}, words));
    }
    // From DMEM, with a long tail of zero words.
    put_seed("fuzz_rdp_intake", "xbus",
             list({1, 0, 0, 0, 0x10, 0, 0},
                  {0x2C000000, 0x00000000, 0x2A000000, 0xFFFFFFFF, 0x24000000, 0x00000000,
                   0x00000000, 0x04000400}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    corpus_root = argv[1];
    mkdir(corpus_root.c_str(), 0755);
    fuzz::start_machine();
    state_image_seeds();
    state_file_seeds();
    zip_seeds();
    save_type_seeds();
    cartridge_seeds();
    joybus_seeds();
    rdp_intake_seeds();
    return 0;
}
