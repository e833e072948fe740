// The joybus walk over PIF RAM: 64 bytes of commands, then how the four ports are fitted (status
// and pak byte each) and the cartridge's save type.
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t input[PIF_RAM_SIZE + 9] = {};
    std::memcpy(input, data, size < sizeof input ? size : sizeof input);
    std::memcpy(pif_ram, input, PIF_RAM_SIZE);
    std::memcpy(rcp_registers.pif_command_snapshot, input, PIF_RAM_SIZE);
    for (int port = 0; port < 4; ++port) {
        port_records[port].status = input[PIF_RAM_SIZE + 2 * port] & 3;
        port_records[port].pak = input[PIF_RAM_SIZE + 2 * port + 1] & 3;
    }
    save_type = input[PIF_RAM_SIZE + 8] & 3;
    pif_process_commands();
    return 0;
}
