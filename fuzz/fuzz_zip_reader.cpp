// Any file opened as a zip archive: every entry by index, the state entry by name, and an entry
// appended to it. Entries are read only up to the sizes the program's readers accept.
#include "../src/system/zip.h"
#include "fuzz_machine.h"

namespace {

std::string archive_file;

void read_open_entry(zip_archive* zip, int64_t limit) {
    int64_t size = zip_archive_entry_size(zip);
    if (size < 0 || size > limit) return;
    void* buffer = nullptr;
    size_t length = 0;
    int64_t got = zip_archive_entry_read(zip, &buffer, &length);
    if (got > 0 && (!buffer || length != static_cast<size_t>(got))) std::abort();
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::make_scratch_dir();
    archive_file = fuzz::scratch_dir() + "/archive.zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::write_file(archive_file, data, size)) std::abort();
    zip_archive* zip = zip_archive_open(archive_file.c_str(), 0, 'r');
    if (!zip) return 0;
    for (int32_t index = 0; index < 8 && zip_archive_entry_open_index(zip, index) == 0; ++index) {
        read_open_entry(zip, CART_MAX_SIZE);
        zip_archive_entry_close(zip);
    }
    if (zip_archive_entry_open(zip, "save.bin") == 0) {
        read_open_entry(zip, STATE_BUFFER_SIZE);
        zip_archive_entry_close(zip);
    }
    zip_archive_close(zip);

    zip = zip_archive_open(archive_file.c_str(), 6, 'a');
    if (!zip) return 0;
    static const char added[] = "added";
    if (zip_archive_entry_open(zip, "added.txt") == 0) {
        zip_archive_entry_write(zip, added, sizeof added);
        zip_archive_entry_close(zip);
    }
    zip_archive_close(zip);
    return 0;
}
