// A state slot file as the user's folder might hold it: loaded through the zip reader, and when
// accepted the machine runs a few scan lines from it.
#include "fuzz_machine.h"

namespace {
std::string slot_file;
int refusals = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_machine();
    hooks.show_error = [](const char*, const char*) { ++refusals; };
    slot_file = fuzz::scratch_dir() + "/States/fuzz.st0";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::write_file(slot_file, data, size)) std::abort();
    int refused_before = refusals;
    state_load_slot(0);
    if (refusals == refused_before) machine_run_frame();
    return 0;
}
