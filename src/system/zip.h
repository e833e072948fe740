// Zip archives one entry at a time: read an entry by name or by index, or write entries piece by
// piece, deflated or stored. Used by the cartridge loader and the save states.
#pragma once

#include <cstddef>
#include <cstdint>

struct zip_archive;

// Bit of the level that forbids adding entries.
constexpr int32_t ZIP_LEVEL_NO_ADD = 0x400;

// Opens path for reading ('r'), appending ('a') or writing ('w', creates or replaces). The level
// (bits 0-3, 0 stores, 1-10 deflate; negative means 6) applies to entries written. Null on failure.
zip_archive* zip_archive_open(const char* path, int32_t level, char mode);
// Finishes a written archive (central directory and end record) and frees everything. Returns 0,
// or -1 when the archive could not be completed on disk (a null handle does nothing and gives 0).
int zip_archive_close(zip_archive* zip);

// Opens an entry: for reading by name (letter case ignored) or by central-directory index, for
// writing by name. 0 or -1.
int zip_archive_entry_open(zip_archive* zip, const char* name);
int zip_archive_entry_open_index(zip_archive* zip, int32_t index);
// Appends bytes to the entry being written. 0 or -1.
int zip_archive_entry_write(zip_archive* zip, const void* bytes, uint64_t count);
// Reads the whole open entry into a new heap buffer (free it with std::free). Returns its size,
// 0 with a null buffer when extraction fails (bad data, CRC mismatch), -1 on other errors.
int64_t zip_archive_entry_read(zip_archive* zip, void** buffer, size_t* size);
// The uncompressed size the archive records for the open entry, or -1.
int64_t zip_archive_entry_size(zip_archive* zip);
// Closes the open entry; for a written entry this writes its header and directory record. 0 or -1.
int zip_archive_entry_close(zip_archive* zip);

// A heap copy of at most length characters of text (stopping at a NUL) with every backslash
// turned into a slash; null when out of memory.
char* zip_archive_normalize_name(const char* text, size_t length);
