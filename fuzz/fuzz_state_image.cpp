// A state image whose CPU record, RSP registers, interface registers and PIF RAM come from the
// input, the rest from a freshly reset machine. An accepted image then runs a few scan lines, so
// that every loaded value meets the code that uses it.
#include <vector>

#include "fuzz_machine.h"

namespace {

// The bytes of the image the input covers: everything before the save memories.
constexpr size_t REGISTERS_END = 0x1620;
constexpr size_t PIF_RAM_AT = 0x41E20;

std::vector<uint8_t> base_image, work_image;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_machine();
    uint8_t* image = nullptr;
    if (state_serialize(&image) != STATE_IMAGE_SIZE) std::abort();
    base_image.assign(image, image + STATE_IMAGE_SIZE);
    work_image = base_image;
    std::free(image);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t registers = size < REGISTERS_END ? size : REGISTERS_END;
    std::memcpy(work_image.data(), data, registers);
    size_t pif = size > REGISTERS_END ? size - REGISTERS_END : 0;
    if (pif > PIF_RAM_SIZE) pif = PIF_RAM_SIZE;
    if (pif) std::memcpy(work_image.data() + PIF_RAM_AT, data + REGISTERS_END, pif);

    if (state_deserialize(work_image.data(), work_image.size()) == STATE_IMAGE_SIZE)
        machine_run_frame();

    std::memcpy(work_image.data(), base_image.data(), REGISTERS_END);
    std::memcpy(work_image.data() + PIF_RAM_AT, base_image.data() + PIF_RAM_AT, PIF_RAM_SIZE);
    return 0;
}
