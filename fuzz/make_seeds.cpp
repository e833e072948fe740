// Writes the seed corpus of the fuzz targets into <folder>/<target>/: small, valid examples of
// each input, made from a reset machine and from files built here.
#include <sys/stat.h>

#include <functional>
#include <vector>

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
    static const uint8_t commands[] = {0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x04,
                                       0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x08,
                                       0x04, 0x10, 0,    0,    0,    0,    0,    0,    0,
                                       0,    0xFE};
    std::memcpy(pif_ram, commands, sizeof commands);
    std::memcpy(r.pif_command_snapshot, commands, sizeof commands);
    put_seed("fuzz_state_image", "joybus", state_image_seed());
    fuzz::start_machine();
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
    return 0;
}
