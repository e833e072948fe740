// The user-editable save-type database "SaveTypes.txt", looked up for a few CRCs.
#include "fuzz_machine.h"

namespace {
std::string database_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::make_scratch_dir();
    // The lookup finds SaveTypes.txt through settings_dir, so this points it at the scratch
    // folder.
    hooks.settings_dir = [] { return fuzz::scratch_dir().c_str(); };
    database_file = fuzz::scratch_dir() + "/SaveTypes.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input replaces the whole file ("wb" truncates); a failed write aborts rather than parse
    // a stale file.
    if (!fuzz::write_file(database_file, data, size)) std::abort();
    // Results are discarded: the lookups only drive the parser, at both extreme CRCs and one
    // between.
    for (uint32_t crc : {0x00000000u, 0x12345678u, 0xFFFFFFFFu}) cart_lookup_save_type(crc);
    return 0;
}
