// Zip archives: writing entries piece by piece, reading them back by name and by index, the
// archive's layout, and damaged archives.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../src/system/zip.h"
#include "temp_dir.h"

namespace {

// Reads a little-endian 32-bit value at byte offset at, as zip headers store them; the caller
// keeps at + 4 within the buffer.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// Tries every byte offset, not just record starts, so any four matching bytes count, including
// ones inside compressed data.
size_t count_signature(const std::vector<uint8_t>& b, uint32_t signature) {
    size_t n = 0;
    for (size_t i = 0; i + 4 <= b.size(); ++i) n += le32(b, i) == signature;
    return n;
}

// Every seventh byte comes from the high bits of a linear congruential step and the rest are the
// index's low byte. The output is fixed for a given seed and compresses without being uniform.
std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] =
            static_cast<uint8_t>((i % 7 == 0) ? seed >> 16 : i);  // compressible, not trivial
    }
    return bytes;
}

struct Entry {
    std::string name;
    std::vector<uint8_t> data;
};

// The && chain skips the remaining calls after the first failure, but the archive is always
// closed. The result is false if any entry or the close failed.
bool write_archive(const std::string& path, int32_t level, const std::vector<Entry>& entries) {
    zip_archive* zip = zip_archive_open(path.c_str(), level, 'w');
    if (!zip) return false;
    bool ok = true;
    for (const Entry& e : entries) {
        ok = ok && zip_archive_entry_open(zip, e.name.c_str()) == 0 &&
             zip_archive_entry_write(zip, e.data.data(), e.data.size()) == 0 &&
             zip_archive_entry_close(zip) == 0;
    }
    return zip_archive_close(zip) == 0 && ok;
}

// Returns an empty vector when the archive or entry cannot be opened. When given, result receives
// the read's return value. The caller owns the buffer the read hands back and frees it with
// std::free.
std::vector<uint8_t> read_by_index(const std::string& path, int32_t index,
                                   int64_t* result = nullptr) {
    std::vector<uint8_t> out;
    zip_archive* zip = zip_archive_open(path.c_str(), 0, 'r');
    if (!zip) return out;
    if (zip_archive_entry_open_index(zip, index) == 0) {
        void* buffer = nullptr;
        size_t size = 0;
        int64_t n = zip_archive_entry_read(zip, &buffer, &size);
        if (result) *result = n;
        if (buffer) out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        std::free(buffer);
        zip_archive_entry_close(zip);
    }
    zip_archive_close(zip);
    return out;
}

// Only a positive read count is copied, so an empty entry, a missing name and a failed read all
// give an empty vector.
std::vector<uint8_t> read_by_name(const std::string& path, const char* name) {
    std::vector<uint8_t> out;
    zip_archive* zip = zip_archive_open(path.c_str(), 0, 'r');
    if (!zip) return out;
    if (zip_archive_entry_open(zip, name) == 0) {
        void* buffer = nullptr;
        size_t size = 0;
        if (zip_archive_entry_read(zip, &buffer, &size) > 0)
            out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        std::free(buffer);
        zip_archive_entry_close(zip);
    }
    zip_archive_close(zip);
    return out;
}

TEST(ZipArchive, RefusedOpensCreateNothing) {
    TempDir dir;
    struct Case {
        int32_t level;
        char mode;
    } cases[] = {{11, 'w'}, {15, 'w'}, {6, 'x'}, {6, 'W'}, {6, 0}};
    // Levels 11 and 15 are refused, while 10 is accepted in LevelsAndNames. Modes 'x', 'W' and 0
    // are refused too, and a refused open must not leave a file behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::string(1, c.mode));
        EXPECT_EQ(zip_archive_open(dir.file("a.zip").c_str(), c.level, c.mode), nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir.file("a.zip")));
    }
    EXPECT_EQ(zip_archive_open("", 6, 'w'), nullptr);
    EXPECT_EQ(zip_archive_open(nullptr, 6, 'w'), nullptr);
    EXPECT_EQ(zip_archive_open(dir.file("missing.zip").c_str(), 0, 'r'), nullptr);
}

TEST(ZipArchive, NullHandleFails) {
    void* buffer = nullptr;
    EXPECT_EQ(zip_archive_entry_open(nullptr, "a"), -1);
    EXPECT_EQ(zip_archive_entry_open_index(nullptr, 0), -1);
    EXPECT_EQ(zip_archive_entry_write(nullptr, "a", 1), -1);
    EXPECT_EQ(zip_archive_entry_read(nullptr, &buffer, nullptr), -1);
    EXPECT_EQ(zip_archive_entry_close(nullptr), -1);
    // Closing a null handle returns 0, while every entry call on it returns -1.
    EXPECT_EQ(zip_archive_close(nullptr), 0);
}

// A state file's shape: one local header with the final sizes and CRC, no extra field, raw deflate,
// one central record, one end record, no data descriptor.
TEST(ZipArchive, EntryWrittenInPiecesReadsBackEverywhere) {
    TempDir dir;
    std::string path = dir.file("state.zip");
    std::vector<uint8_t> data = pattern(100000, 7);
    zip_archive* zip = zip_archive_open(path.c_str(), 6, 'w');
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zip_archive_entry_open(zip, "save.bin"), 0);
    void* buffer = nullptr;
    EXPECT_EQ(zip_archive_entry_read(zip, &buffer, nullptr), -1);  // writing, not reading
    EXPECT_EQ(zip_archive_entry_write(zip, data.data(), 10), 0);
    // A null pointer with size 5 adds nothing: 10 + 50000 + 49990 bytes make up the 100000 of
    // data, which the reads below expect exactly.
    EXPECT_EQ(zip_archive_entry_write(zip, nullptr, 5), 0);
    EXPECT_EQ(zip_archive_entry_write(zip, data.data() + 10, 0), 0);
    EXPECT_EQ(zip_archive_entry_write(zip, data.data() + 10, 50000), 0);
    EXPECT_EQ(zip_archive_entry_write(zip, data.data() + 50010, data.size() - 50010), 0);
    EXPECT_EQ(zip_archive_entry_close(zip), 0);
    EXPECT_EQ(zip_archive_close(zip), 0);

    EXPECT_EQ(read_by_name(path, "save.bin"), data);
    // Name lookup ignores case.
    EXPECT_EQ(read_by_name(path, "SAVE.BIN"), data);
    EXPECT_EQ(read_by_index(path, 0), data);

    std::vector<uint8_t> file = read_file(path);
    ASSERT_GE(file.size(), 30u);
    // Local file header offsets: signature at 0, flags at 6, method at 8, CRC at 14, compressed
    // size at 18, size at 22, name length at 26, extra length at 28, and the name from 30.
    EXPECT_EQ(le32(file, 0), 0x04034B50u);
    EXPECT_EQ(le16(file, 6), 0u);  // flags: no data descriptor
    EXPECT_EQ(le16(file, 8), 8u);  // deflated
    EXPECT_EQ(le32(file, 14), static_cast<uint32_t>(crc32_z(0, data.data(), data.size())));
    EXPECT_LT(le32(file, 18), data.size());
    EXPECT_EQ(le32(file, 22), data.size());
    EXPECT_EQ(le16(file, 26), 8u);
    EXPECT_EQ(le16(file, 28), 0u);  // no extra field
    EXPECT_EQ(std::string(file.begin() + 30, file.begin() + 38), "save.bin");
    EXPECT_EQ(count_signature(file, 0x02014B50), 1u);
    EXPECT_EQ(count_signature(file, 0x08074B50), 0u);
    ASSERT_EQ(count_signature(file, 0x06054B50), 1u);
    // With no archive comment the end record is the last 22 bytes, and its entry count at offset
    // 10 must be 1.
    EXPECT_EQ(le16(file, file.size() - 22 + 10), 1u);

    // Another reader agrees.
    archive* reader = archive_read_new();
    archive_read_support_format_zip_seekable(reader);
    ASSERT_EQ(archive_read_open_filename(reader, path.c_str(), 0x10000), ARCHIVE_OK);
    archive_entry* entry;
    ASSERT_EQ(archive_read_next_header(reader, &entry), ARCHIVE_OK);
    EXPECT_STREQ(archive_entry_pathname(entry), "save.bin");
    // One spare byte would let a longer entry show up as a read past data.size().
    std::vector<uint8_t> other(data.size() + 1);
    EXPECT_EQ(archive_read_data(reader, other.data(), other.size()),
              static_cast<la_ssize_t>(data.size()));
    other.resize(data.size());
    EXPECT_EQ(other, data);
    EXPECT_EQ(archive_read_next_header(reader, &entry), ARCHIVE_EOF);
    archive_read_free(reader);
}

TEST(ZipArchive, LevelsAndNames) {
    TempDir dir;
    std::vector<uint8_t> data = pattern(5000, 3);
    struct Case {
        int32_t level;
        uint16_t method;
    } cases[] = {{0, 0}, {-1, 8}, {1, 8}, {10, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        std::string path = dir.file("l" + std::to_string(c.level) + ".zip");
        ASSERT_TRUE(write_archive(path, c.level, {{"dir\\sub\\file.bin", data}}));
        std::vector<uint8_t> file = read_file(path);
        EXPECT_EQ(le16(file, 8), c.method);
        // Backslashes in the name are written as forward slashes: the 16 bytes at offset 30 read
        // "dir/sub/file.bin".
        EXPECT_EQ(std::string(file.begin() + 30, file.begin() + 46), "dir/sub/file.bin");
        EXPECT_EQ(read_by_name(path, "dir/sub/file.bin"), data);
        EXPECT_EQ(read_by_name(path, "DIR\\SUB\\FILE.BIN"), data);
        // Lookup matches the whole path, so the bare file name is not found.
        EXPECT_TRUE(read_by_name(path, "file.bin").empty());
    }
    // The given length 10 runs past the embedded NUL, yet the result stops there. A length of 3
    // takes only the first three characters and converts the backslash among them.
    char* normalized = zip_archive_normalize_name("a\\b\\c\0d", 10);
    EXPECT_STREQ(normalized, "a/b/c");
    std::free(normalized);
    normalized = zip_archive_normalize_name("a\\bcdef", 3);
    EXPECT_STREQ(normalized, "a/b");
    std::free(normalized);
}

TEST(ZipArchive, SeveralEntriesByIndexAndAppend) {
    TempDir dir;
    std::string path = dir.file("many.zip");
    std::vector<Entry> entries = {{"first.txt", pattern(300, 1)},
                                  {"second.bin", pattern(9000, 2)},
                                  {"third.bin", pattern(1, 3)}};
    ASSERT_TRUE(write_archive(path, 6, entries));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(read_by_index(path, i), entries[size_t(i)].data) << i;

    zip_archive* zip = zip_archive_open(path.c_str(), 0, 'r');
    ASSERT_NE(zip, nullptr);
    // With three entries, indices 3 and -1 are out of range. An unknown or empty name fails, and a
    // handle opened for reading refuses writes.
    EXPECT_EQ(zip_archive_entry_open_index(zip, 3), -1);
    EXPECT_EQ(zip_archive_entry_open_index(zip, -1), -1);
    EXPECT_EQ(zip_archive_entry_open(zip, "fourth.bin"), -1);
    EXPECT_EQ(zip_archive_entry_open(zip, ""), -1);
    EXPECT_EQ(zip_archive_entry_write(zip, "x", 1), -1);
    zip_archive_close(zip);

    // Mode 'a' adds an entry while the earlier three stay readable at their indices.
    zip = zip_archive_open(path.c_str(), 0, 'a');
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zip_archive_entry_open(zip, "fourth.bin"), 0);
    ASSERT_EQ(zip_archive_entry_write(zip, "appended", 8), 0);
    ASSERT_EQ(zip_archive_entry_close(zip), 0);
    ASSERT_EQ(zip_archive_close(zip), 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(read_by_index(path, i), entries[size_t(i)].data) << i;
    EXPECT_EQ(read_by_name(path, "fourth.bin"),
              std::vector<uint8_t>({'a', 'p', 'p', 'e', 'n', 'd', 'e', 'd'}));

    // With ZIP_LEVEL_NO_ADD OR'd into the level, the open succeeds but new entries are refused,
    // and closing still returns 0.
    zip = zip_archive_open(path.c_str(), 6 | ZIP_LEVEL_NO_ADD, 'a');
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip_archive_entry_open(zip, "fifth.bin"), -1);
    EXPECT_EQ(zip_archive_close(zip), 0);
}

// Damage never crashes: a CRC mismatch or bad data extracts nothing, a cut archive does not open
// or extracts nothing.
TEST(ZipArchive, DamagedArchives) {
    TempDir dir;
    std::string path = dir.file("good.zip");
    std::vector<uint8_t> data = pattern(20000, 9);
    for (int32_t level : {0, 6}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(write_archive(path, level, {{"rom.z64", data}}));
        std::vector<uint8_t> good = read_file(path);
        // Data starts after the 30-byte local header and the 7-byte name "rom.z64", since no extra
        // field is written.
        size_t data_at = 30 + 7;

        std::vector<uint8_t> bad = good;
        // Flipping a byte 100 into the data breaks the stored bytes at level 0 or the deflate
        // stream at level 6. Either way the read should return 0 and extract nothing. result
        // starts at -2 so a read that never ran would show.
        bad[data_at + 100] ^= 0x55;
        ASSERT_TRUE(write_file(dir.file("bad.zip"), bad));
        int64_t result = -2;
        EXPECT_TRUE(read_by_index(dir.file("bad.zip"), 0, &result).empty());
        EXPECT_EQ(result, 0);

        bad = good;
        bad[14] ^= 1;  // local header's CRC is not the one checked; the directory's is
        // Counting back from the end, 22 bytes of end record, 7 of name and 46 of central header
        // reach the central header's start. Its CRC sits at offset 16.
        bad[good.size() - 22 - 7 - 46 + 16] ^= 1;
        ASSERT_TRUE(write_file(dir.file("bad.zip"), bad));
        EXPECT_TRUE(read_by_index(dir.file("bad.zip"), 0).empty());

        // The cuts cover an empty file, a partial header, the header alone, cut data, and archives
        // missing part or all of the directory and end record.
        for (size_t cut : {size_t(0), size_t(10), size_t(30), data_at + 50, good.size() / 2,
                           good.size() - 30, good.size() - 1}) {
            SCOPED_TRACE(cut);
            std::vector<uint8_t> truncated(good.begin(), good.begin() + long(cut));
            ASSERT_TRUE(write_file(dir.file("cut.zip"), truncated));
            EXPECT_TRUE(read_by_index(dir.file("cut.zip"), 0).empty());
        }
        // The end record points the directory past the end of the file.
        bad = good;
        // Only the low byte of the directory offset, at end-record offset 16, is overwritten. The
        // open itself must fail, before any entry is read.
        bad[good.size() - 22 + 16] = 0xF0;
        ASSERT_TRUE(write_file(dir.file("bad.zip"), bad));
        EXPECT_EQ(zip_archive_open(dir.file("bad.zip").c_str(), 0, 'r'), nullptr);
    }
}

}  // namespace
