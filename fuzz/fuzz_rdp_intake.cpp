// The RDP command intake: random command words in RDRAM (or in DMEM with XBUS set), taken in as
// up to four lists that split the words anywhere, with DPC_END's upper byte set at random.
// Input: flags (bit 0 XBUS, bits 2..1 lists - 1), three split points, a tail of zero words in
// 8-byte units (two bytes), DPC_END's upper byte, then the command words, most significant
// byte first.
#include "../src/rdp/rdp_state.h"
#include "fuzz_machine.h"

namespace {
constexpr uint32_t LIST_ADDRESS = 0x100000;
constexpr size_t HEADER = 7;
constexpr size_t MAX_WORDS = 0x20000;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEADER) return 0;
    size_t words = (size - HEADER) / 4;
    if (words > MAX_WORDS) words = MAX_WORDS;
    words &= ~size_t(1);
    const uint8_t* body = data + HEADER;
    for (size_t i = 0; i < words; ++i) {
        uint32_t w = uint32_t(body[4 * i]) << 24 | uint32_t(body[4 * i + 1]) << 16 |
                     uint32_t(body[4 * i + 2]) << 8 | body[4 * i + 3];
        rdram[(LIST_ADDRESS >> 2) + i] = w;
        if (i < 1024) dmem[i] = w;
    }

    rdp_cmd_read_index = rdp_cmd_write_index = 0;
    rcp_register_block& r = rcp_registers;
    bool xbus = data[0] & 1;
    uint32_t lists = ((data[0] >> 1) & 3) + 1;
    uint32_t tail = (uint32_t(data[4]) << 8 | data[5]) * 8;
    uint32_t start = xbus ? 0 : LIST_ADDRESS;
    uint32_t length = static_cast<uint32_t>(words * 4) + tail;
    r.DPC_CURRENT = start;
    for (uint32_t list = 1; list <= lists; ++list) {
        uint32_t end = list == lists ? length : (length * data[list] / 256) & ~7u;
        r.DPC_STATUS = xbus ? DPC_STATUS_XBUS : 0;
        r.DPC_END = (start + end) | uint32_t(data[6]) << 24;
        rdp_run_command_list();
    }

    std::memset(rdram + (LIST_ADDRESS >> 2), 0, words * 4);
    std::memset(dmem, 0, sizeof dmem);
    return 0;
}
