// Zip archives over zlib: the reader walks the central directory and inflates one entry into
// memory; the writer streams an entry after a placeholder local header, fills the header in when
// the entry closes, and writes the central directory at the end. No zip64, no encryption.
#include "zip.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t END_RECORD_SIZE = 22;
constexpr uint16_t VERSION_NEEDED = 20;
constexpr size_t CHUNK = 0x10000;

// Reads a little-endian 16-bit field; zip stores every multi-byte number least significant byte
// first.
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// Builds the 32-bit value from two little-endian halves, low half first.
uint32_t get32(const uint8_t* p) {
    return uint32_t(get16(p)) | (uint32_t(get16(p + 2)) << 16);
}
// Takes a 32-bit value so callers can pass sizes and counts directly; only the low 16 bits are
// stored.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// One central-directory record of an archive being read.
struct zip_entry_info {
    // Filled only by load_directory from one central-directory record; the sizes and offset are
    // the 32-bit fields widened.
    std::string name;  // as stored
    uint16_t flags;
    uint16_t method;
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint64_t local_offset;
    uint32_t external_attributes;
};

// An entry counts as a directory if its name ends in '/' or its external attributes carry 0x10,
// the DOS directory attribute.
bool is_directory(const zip_entry_info& info) {
    return (!info.name.empty() && info.name.back() == '/') || (info.external_attributes & 0x10);
}

}  // namespace

// One instance serves either reading or writing, chosen by the open mode. The entry fields below
// describe at most one open entry at a time. The name is malloc'd and owned here until clear_entry
// frees it.
struct zip_archive {
    FILE* file = nullptr;
    bool writing = false;
    int32_t level = 0;
    uint64_t archive_size = 0;  // reading: the file's size; writing: where the next entry goes
    std::vector<zip_entry_info> entries;  // reading
    std::vector<uint8_t> central;         // writing: the central-directory records so far
    uint32_t file_count = 0;              // writing
    bool damaged = false;                 // writing: a write to the file failed

    // The open entry.
    bool entry_is_open = false;
    // Reading: the entry's position in entries. Writing: the value of file_count when the entry
    // opened.
    int32_t index = 0;
    char* name = nullptr;
    uint64_t uncompressed_size = 0;
    uint64_t compressed_size = 0;
    uint32_t crc = 0;
    // Writing: the file position just past everything written for this entry so far. Reading: set
    // to 0.
    uint64_t offset = 0;
    // Written as 30 zero bytes when an entry opens, then filled in and rewritten in place when it
    // closes.
    uint8_t local_header[LOCAL_HEADER_SIZE] = {};
    uint64_t local_header_offset = 0;
    uint16_t method = 0;
    uint32_t external_attributes = 0;
    time_t time_stamp = 0;
    // True only after deflateInit2 succeeded, so clear_entry knows whether deflateEnd is owed.
    bool deflating = false;
    z_stream stream = {};
};

namespace {

// Seeks to an absolute offset and succeeds only if all count bytes were read.
bool read_at(FILE* file, uint64_t offset, void* buffer, size_t count) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, count, file) == count;
}

// A zero count skips fwrite. A failed write sets damaged, which stays set; later entry opens and
// the final close then fail.
bool write_bytes(zip_archive* zip, const void* bytes, size_t count) {
    if (count && std::fwrite(bytes, 1, count, zip->file) != count) {
        zip->damaged = true;
        return false;
    }
    return true;
}

// Finds the end record and loads the central directory. Archives that need zip64 or span several
// disks are refused.
bool load_directory(zip_archive* zip) {
    // Only a regular file qualifies, since its size is needed to locate the end record.
    struct stat st;
    if (fstat(fileno(zip->file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    uint64_t file_size = static_cast<uint64_t>(st.st_size);
    zip->archive_size = file_size;
    if (file_size < END_RECORD_SIZE) return false;
    // The end record may be followed by a comment of up to 0xFFFF bytes, so only the last 22 +
    // 65535 bytes of the file are searched.
    size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size, END_RECORD_SIZE + 0xFFFF));
    std::vector<uint8_t> tail(tail_size);
    uint64_t tail_start = file_size - tail_size;
    if (!read_at(zip->file, tail_start, tail.data(), tail_size)) return false;
    size_t end = tail_size;  // not found
    // Scans backward from the last offset where a whole 22-byte record fits. The first signature
    // whose comment length (offset 20) still fits in the tail wins. For example, a 100-byte file
    // gives a tail of 100 and a first candidate of 78.
    for (size_t i = tail_size - END_RECORD_SIZE + 1; i-- > 0;) {
        if (get32(&tail[i]) == END_SIGNATURE &&
            i + END_RECORD_SIZE + get16(&tail[i + 20]) <= tail_size) {
            end = i;
            break;
        }
    }
    if (end == tail_size) return false;
    const uint8_t* record = &tail[end];
    // End-record fields: 4 this disk, 6 the disk holding the directory, 8 entries on this disk, 10
    // total entries, 12 directory size, 16 directory offset. Nonzero disk numbers or differing
    // counts mean a multi-disk archive.
    uint32_t count = get16(record + 10);
    uint64_t central_size = get32(record + 12);
    uint64_t central_offset = get32(record + 16);
    if (get16(record + 4) != 0 || get16(record + 6) != 0 || get16(record + 8) != count)
        return false;
    // All-ones values are the markers that defer to zip64 records, which are not supported.
    if (count == 0xFFFF || central_size == 0xFFFFFFFF || central_offset == 0xFFFFFFFF) return false;
    // The directory must end at or before the end record's position in the file.
    if (central_offset + central_size > tail_start + end) return false;
    std::vector<uint8_t> central(central_size);
    if (central_size && !read_at(zip->file, central_offset, central.data(), central_size))
        return false;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + CENTRAL_HEADER_SIZE > central.size()) return false;
        const uint8_t* h = &central[at];
        if (get32(h) != CENTRAL_SIGNATURE) return false;
        size_t name_length = get16(h + 28);
        // Each record is 46 fixed bytes followed by the name, extra and comment, whose lengths sit
        // at offsets 28, 30 and 32.
        size_t record_size = CENTRAL_HEADER_SIZE + name_length + get16(h + 30) + get16(h + 32);
        if (at + record_size > central.size()) return false;
        zip_entry_info info;
        info.name.assign(reinterpret_cast<const char*>(h + CENTRAL_HEADER_SIZE), name_length);
        info.flags = get16(h + 8);
        info.method = get16(h + 10);
        info.crc = get32(h + 16);
        info.compressed_size = get32(h + 20);
        info.uncompressed_size = get32(h + 24);
        info.external_attributes = get32(h + 38);
        info.local_offset = get32(h + 42);
        zip->entries.push_back(std::move(info));
        at += record_size;
    }
    // In append mode the old directory is kept so new records follow it. archive_size moves back
    // to the directory's offset, so new entries overwrite it and close rewrites it after them.
    if (zip->writing) {
        zip->central = std::move(central);
        zip->file_count = count;
        zip->archive_size = central_offset;
    }
    return true;
}

// Used both after each entry and at archive close. In write mode it discards an unfinished entry
// without recording it.
void clear_entry(zip_archive* zip) {
    if (zip->deflating) deflateEnd(&zip->stream);
    zip->deflating = false;
    std::free(zip->name);
    zip->name = nullptr;
    zip->time_stamp = 0;
    zip->entry_is_open = false;
}

// Reading: takes the statistics of entry index for the open entry.
int open_for_reading(zip_archive* zip, int32_t index, char* name) {
    // The index must already be in range; both callers check. The caller's name buffer becomes
    // owned by the archive.
    const zip_entry_info& info = zip->entries[static_cast<size_t>(index)];
    zip->entry_is_open = true;
    zip->index = index;
    zip->name = name;
    zip->uncompressed_size = info.uncompressed_size;
    zip->compressed_size = info.compressed_size;
    zip->crc = info.crc;
    zip->local_header_offset = info.local_offset;
    zip->method = info.method;
    zip->external_attributes = info.external_attributes;
    zip->offset = 0;
    return 0;
}

// Repeats while deflate fills the whole 64 KiB buffer. With Z_FINISH it also repeats until
// Z_STREAM_END. Every produced byte is written and counted in both offset and compressed_size.
// Z_BUF_ERROR is not treated as failure.
bool flush_deflate(zip_archive* zip, int flush) {
    uint8_t out[CHUNK];
    int status;
    do {
        zip->stream.next_out = out;
        zip->stream.avail_out = sizeof out;
        status = deflate(&zip->stream, flush);
        if (status == Z_STREAM_ERROR) return false;
        size_t produced = sizeof out - zip->stream.avail_out;
        if (!write_bytes(zip, out, produced)) return false;
        zip->offset += produced;
        zip->compressed_size += produced;
    } while (zip->stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
}

// Packs local time into the DOS fields at 2-second resolution. For example, 14:30:45 gives (14 <<
// 11) | (30 << 5) | 22 = 29654. Years before 1980 do not fit and get the fixed earliest date.
void dos_time(time_t stamp, uint16_t* time_field, uint16_t* date_field) {
    struct tm t;
    if (!localtime_r(&stamp, &t) || t.tm_year < 80) {
        *time_field = 0;
        *date_field = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    *time_field = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec >> 1));
    *date_field = uint16_t(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

// Inflates or copies the entry's data into out (exactly size bytes).
bool extract(zip_archive* zip, uint64_t data_offset, uint8_t* out, uint64_t size) {
    // A stored entry must have equal compressed and given sizes and is read in one call.
    if (fseeko(zip->file, static_cast<off_t>(data_offset), SEEK_SET) != 0) return false;
    if (zip->method == 0) {
        return zip->compressed_size == size && std::fread(out, 1, size, zip->file) == size;
    }
    z_stream stream = {};
    // A window of -15 selects raw deflate with no zlib header or trailer, which is how zip stores
    // method 8 data.
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    std::vector<uint8_t> in(CHUNK);
    uint64_t remaining_in = zip->compressed_size;
    uint64_t produced = 0;
    bool good = false;
    for (;;) {
        // Input is refilled in chunks of at most 64 KiB, only after the previous chunk is fully
        // consumed.
        if (stream.avail_in == 0 && remaining_in > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_in, CHUNK));
            if (std::fread(in.data(), 1, n, zip->file) != n) break;
            remaining_in -= n;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(n);
        }
        uint64_t room = size - produced;
        uint8_t overflow;  // catches data beyond the size the directory gives
        // avail_out is a uInt, so a large output is produced in windows of at most 1 GiB.
        uInt window = static_cast<uInt>(std::min<uint64_t>(room, 0x40000000));
        // Once the expected size is reached, output goes to a one-byte overflow slot. If inflate
        // fills it, the stream holds more data than the directory says and extraction fails.
        stream.next_out = room ? out + produced : &overflow;
        stream.avail_out = room ? window : 1;
        int status = inflate(&stream, Z_NO_FLUSH);
        if (room == 0 && stream.avail_out == 0) break;
        if (room) produced += window - stream.avail_out;
        // Reaching the end of the stream succeeds only if exactly size bytes came out.
        if (status == Z_STREAM_END) {
            good = produced == size;
            break;
        }
        // No progress with no input left means the compressed data is truncated.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && remaining_in == 0) break;
        if (status != Z_OK && status != Z_BUF_ERROR) break;
    }
    inflateEnd(&stream);
    return good;
}

}  // namespace

// Copies up to length bytes or up to the first NUL, whichever comes first, turning backslashes
// into forward slashes. The result is malloc'd and freed by the caller; null input or allocation
// failure gives null.
char* zip_archive_normalize_name(const char* text, size_t length) {
    if (!text) return nullptr;
    size_t n = 0;
    while (n < length && text[n]) ++n;
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) return nullptr;
    for (size_t i = 0; i < n; ++i) copy[i] = text[i] == '\\' ? '/' : text[i];
    copy[n] = '\0';
    return copy;
}

// The low four bits of level are the compression level (0 stored, 1-10 deflate), and the higher
// bits are flags such as ZIP_LEVEL_NO_ADD. A negative level means 6. Mode 'r' reads, 'a' appends
// to an existing archive, and 'w' creates or truncates one.
zip_archive* zip_archive_open(const char* path, int32_t level, char mode) {
    if (!path || !path[0]) return nullptr;
    if (level < 0) level = 6;
    if ((level & 0xF) > 10) return nullptr;
    if (mode != 'r' && mode != 'a' && mode != 'w') return nullptr;
    zip_archive* zip = new zip_archive;
    zip->level = level;
    zip->writing = mode != 'r';
    const char* file_mode = mode == 'r' ? "rb" : mode == 'a' ? "r+b" : "wb";
    zip->file = std::fopen(path, file_mode);
    if (!zip->file || (mode != 'w' && !load_directory(zip))) {
        if (zip->file) std::fclose(zip->file);
        delete zip;
        return nullptr;
    }
    // Writing modes never look entries up by name; any kept old records live in central.
    if (mode != 'r') zip->entries.clear();
    return zip;
}

// When writing, an open entry is dropped. The central directory is then written at archive_size
// and the end record after it. The file is truncated to that total, which cuts off any old
// directory or unfinished entry data. Any failure gives -1, but the file is still closed and the
// archive freed.
int zip_archive_close(zip_archive* zip) {
    if (!zip) return 0;
    int result = 0;
    if (zip->entry_is_open) clear_entry(zip);
    if (zip->writing) {
        uint8_t end[END_RECORD_SIZE] = {};
        put32(end, END_SIGNATURE);
        put16(end + 8, zip->file_count);
        put16(end + 10, zip->file_count);
        put32(end + 12, static_cast<uint32_t>(zip->central.size()));
        put32(end + 16, static_cast<uint32_t>(zip->archive_size));
        uint64_t total = zip->archive_size + zip->central.size() + END_RECORD_SIZE;
        // Without zip64 every offset must fit in 32 bits, so a total above 4 GiB fails.
        if (zip->damaged || total > 0xFFFFFFFF ||
            fseeko(zip->file, static_cast<off_t>(zip->archive_size), SEEK_SET) != 0 ||
            !write_bytes(zip, zip->central.data(), zip->central.size()) ||
            !write_bytes(zip, end, sizeof end) || std::fflush(zip->file) != 0 ||
            ftruncate(fileno(zip->file), static_cast<off_t>(total)) != 0)
            result = -1;
    }
    if (std::fclose(zip->file) != 0) result = -1;
    delete zip;
    return result;
}

// In read mode, both names are normalized and compared case-insensitively; the first match is
// opened and takes ownership of the normalized name.
int zip_archive_entry_open(zip_archive* zip, const char* name) {
    if (!zip || !name || !name[0] || zip->entry_is_open) return -1;
    size_t length = std::strlen(name);
    char* normalized = zip_archive_normalize_name(name, length);
    if (!normalized) return -1;
    if (!zip->writing) {
        for (size_t i = 0; i < zip->entries.size(); ++i) {
            char* stored = zip_archive_normalize_name(zip->entries[i].name.c_str(),
                                                      zip->entries[i].name.size());
            bool same = stored && strcasecmp(stored, normalized) == 0;
            std::free(stored);
            if (same) return open_for_reading(zip, static_cast<int32_t>(i), normalized);
        }
        std::free(normalized);
        return -1;
    }
    length = std::strlen(normalized);
    zip->index = static_cast<int32_t>(zip->file_count);
    zip->uncompressed_size = zip->compressed_size = 0;
    zip->crc = 0;
    zip->offset = zip->local_header_offset = zip->archive_size;
    std::memset(zip->local_header, 0, sizeof zip->local_header);
    zip->method = 0;
    zip->external_attributes = 0;
    // The 76 covers this entry's 30-byte local header plus its 46-byte central record. If the
    // partial writes below fail, archive_size does not move, so those bytes are later overwritten.
    if ((zip->level & ZIP_LEVEL_NO_ADD) || zip->file_count >= 0xFFFF || zip->damaged ||
        zip->archive_size + length + 76 > 0xFFFFFFFF ||
        fseeko(zip->file, static_cast<off_t>(zip->archive_size), SEEK_SET) != 0 ||
        !write_bytes(zip, zip->local_header, LOCAL_HEADER_SIZE) ||
        !write_bytes(zip, normalized, length)) {
        std::free(normalized);
        return -1;
    }
    zip->offset += LOCAL_HEADER_SIZE + length;
    zip->name = normalized;
    // A nonzero level deflates; level 10 is clamped to zlib's maximum of 9. Raw deflate (-15)
    // matches what extract expects.
    if (zip->level & 0xF) {
        zip->stream = z_stream{};
        int zlib_level = std::min(zip->level & 0xF, 9);
        if (deflateInit2(&zip->stream, zlib_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            std::free(normalized);
            zip->name = nullptr;
            return -1;
        }
        zip->deflating = true;
    }
    // The time is taken at open and converted to DOS form only when the entry closes.
    zip->time_stamp = std::time(nullptr);
    zip->entry_is_open = true;
    return 0;
}

// Read mode only; opens the entry by its directory position instead of by name.
int zip_archive_entry_open_index(zip_archive* zip, int32_t index) {
    if (!zip || zip->writing || zip->entry_is_open) return -1;
    if (index < 0 || static_cast<size_t>(index) >= zip->entries.size()) return -1;
    const std::string& stored = zip->entries[static_cast<size_t>(index)].name;
    char* name = zip_archive_normalize_name(stored.c_str(), stored.size());
    if (!name) return -1;
    return open_for_reading(zip, index, name);
}

// The CRC runs over the uncompressed bytes. Stored entries go straight to the file. Deflated input
// is fed in pieces of at most 1 GiB because avail_in is a uInt. A null or empty write does nothing
// and reports success.
int zip_archive_entry_write(zip_archive* zip, const void* bytes, uint64_t count) {
    if (!zip || !zip->writing || !zip->entry_is_open) return -1;
    if (!bytes || count == 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    zip->uncompressed_size += count;
    zip->crc = static_cast<uint32_t>(crc32_z(zip->crc, p, static_cast<z_size_t>(count)));
    if (!zip->deflating) {
        if (!write_bytes(zip, p, static_cast<size_t>(count))) return -1;
        zip->offset += count;
        zip->compressed_size += count;
        return 0;
    }
    while (count) {
        uInt piece = static_cast<uInt>(std::min<uint64_t>(count, 0x40000000));
        zip->stream.next_in = const_cast<uint8_t*>(p);
        zip->stream.avail_in = piece;
        if (!flush_deflate(zip, Z_NO_FLUSH)) return -1;
        p += piece;
        count -= piece;
    }
    return 0;
}

// Reading gives the directory's uncompressed size; writing gives the bytes written to the entry so
// far.
int64_t zip_archive_entry_size(zip_archive* zip) {
    if (!zip || !zip->entry_is_open) return -1;
    return static_cast<int64_t>(zip->uncompressed_size);
}

// Returns -1 on misuse, and 0 for entries that are encrypted (flag bit 0), use a method other than
// stored or deflate, are empty, or fail extraction or the CRC check. Otherwise it returns the size
// with a malloc'd buffer the caller frees.
int64_t zip_archive_entry_read(zip_archive* zip, void** buffer, size_t* size) {
    if (buffer) *buffer = nullptr;
    if (!zip || zip->writing || !zip->entry_is_open || !buffer) return -1;
    const zip_entry_info& info = zip->entries[static_cast<size_t>(zip->index)];
    if (is_directory(info)) return -1;
    uint8_t local[LOCAL_HEADER_SIZE];
    if ((info.flags & 1) || (info.method != 0 && info.method != 8)) return 0;  // encrypted, unknown
    if (info.uncompressed_size == 0 || info.uncompressed_size > SIZE_MAX) return 0;
    if (!read_at(zip->file, info.local_offset, local, sizeof local) ||
        get32(local) != LOCAL_SIGNATURE)
        return 0;
    // The data start uses the local header's own name and extra lengths (offsets 26 and 28), which
    // may differ from the central record's.
    uint64_t data_offset =
        info.local_offset + LOCAL_HEADER_SIZE + get16(local + 26) + get16(local + 28);
    if (data_offset + info.compressed_size > zip->archive_size) return 0;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(info.uncompressed_size)));
    if (!out) return 0;
    if (!extract(zip, data_offset, out, info.uncompressed_size) ||
        crc32_z(0, out, static_cast<z_size_t>(info.uncompressed_size)) != info.crc) {
        std::free(out);
        return 0;
    }
    *buffer = out;
    if (size) *size = static_cast<size_t>(info.uncompressed_size);
    return static_cast<int64_t>(info.uncompressed_size);
}

// Reading only releases the entry. Writing finishes deflate, fills in the placeholder local
// header, seeks back to the data end and appends a central record. archive_size advances only on
// success, so a failed entry is overwritten by the next entry or by the directory. The entry is
// cleared either way.
int zip_archive_entry_close(zip_archive* zip) {
    if (!zip || !zip->entry_is_open) return -1;
    if (!zip->writing) {
        clear_entry(zip);
        return 0;
    }
    int result = -1;
    do {
        if (zip->deflating) {
            zip->stream.next_in = nullptr;
            zip->stream.avail_in = 0;
            if (!flush_deflate(zip, Z_FINISH)) break;
            zip->method = 8;
        }
        if (zip->compressed_size > 0xFFFFFFFF || zip->offset > 0xFFFFFFFF ||
            zip->uncompressed_size > 0xFFFFFFFF)
            break;
        uint16_t time_field, date_field;
        dos_time(zip->time_stamp, &time_field, &date_field);
        size_t name_length = std::strlen(zip->name);
        uint8_t* h = zip->local_header;
        put32(h, LOCAL_SIGNATURE);
        put16(h + 4, VERSION_NEEDED);
        put16(h + 6, 0);
        put16(h + 8, zip->method);
        put16(h + 10, time_field);
        put16(h + 12, date_field);
        put32(h + 14, zip->crc);
        put32(h + 18, static_cast<uint32_t>(zip->compressed_size));
        put32(h + 22, static_cast<uint32_t>(zip->uncompressed_size));
        put16(h + 26, static_cast<uint32_t>(name_length));
        put16(h + 28, 0);
        // The header is rewritten in place at local_header_offset. The seek back to offset makes
        // the next entry or directory start after this entry's data.
        if (fseeko(zip->file, static_cast<off_t>(zip->local_header_offset), SEEK_SET) != 0 ||
            !write_bytes(zip, h, LOCAL_HEADER_SIZE) ||
            fseeko(zip->file, static_cast<off_t>(zip->offset), SEEK_SET) != 0)
            break;
        uint8_t c[CENTRAL_HEADER_SIZE] = {};
        put32(c, CENTRAL_SIGNATURE);
        put16(c + 4, VERSION_NEEDED);
        put16(c + 6, VERSION_NEEDED);
        // Copies local offsets 6 to 29 (flags, method, time, date, CRC, both sizes, name length)
        // to central offsets 8 to 31. The disk, internal attribute and comment fields stay zero.
        std::memcpy(c + 8, h + 6, 24);  // flags to name length, as in the local header
        put16(c + 30, 0);
        put16(c + 32, 0);
        put32(c + 38, zip->external_attributes);
        put32(c + 42, static_cast<uint32_t>(zip->local_header_offset));
        zip->central.insert(zip->central.end(), c, c + sizeof c);
        zip->central.insert(zip->central.end(), zip->name, zip->name + name_length);
        zip->file_count += 1;
        zip->archive_size = zip->offset;
        result = 0;
    } while (false);
    clear_entry(zip);
    return result;
}
