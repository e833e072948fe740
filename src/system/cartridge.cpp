// Loading the PIF boot ROM and the cartridge image (raw, .zip or .7z, big-endian or swapped in
// pairs), and what the rest of the machine derives from the cartridge: frame rate, save type and
// the base name of its save files.
#include <archive.h>
#include <archive_entry.h>
#include <strings.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hooks.h"
#include "system.h"
#include "zip.h"

// Set by cart_load to the loaded image. It is converted in place to console words held as host
// integers and padded with zeros to a whole word.
uint32_t* rom_image = nullptr;
// Byte count of the image as read, before it is padded to a whole word.
uint32_t rom_size = 0;
uint32_t refresh_rate = 60;
uint32_t save_type = SAVE_EEPROM_4K;
char rom_base_name[1024] = "";

namespace {

// Cause of the most recent failure, returned by cart_error. A success leaves it unchanged.
std::string last_error;

void fail(const std::string& cause) {
    last_error = cause;
}

std::string errno_text() {
    return std::strerror(errno);
}

// Start of the file name inside a path.
const char* name_start(const char* path) {
    const char* separator = path_last_separator(path);
    // path_last_separator returns path itself both when there is no separator and when the only
    // one is the first character, so the first character decides: "rom.z64" starts at path,
    // "/rom.z64" at path + 1.
    return separator == path && !(*path == '/' || *path == ':' || *path == '\\') ? path
                                                                                 : separator + 1;
}

// Reads a whole regular file into a zero-filled buffer one byte longer than the file; *size is
// written only on success. The extra byte keeps the request above zero, so an empty file still
// gets a buffer and is later rejected by cart_load's minimum size rather than reported as out of
// memory.
uint8_t* read_raw(const char* path, uint32_t* size) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        fail("cannot open the file (" + errno_text() + ")");
        return nullptr;
    }
    struct stat st;
    uint8_t* buffer = nullptr;
    long length = -1;
    // Directories, pipes and devices are refused before ftell is asked for a size.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail("not a regular file");
    } else if (std::fseek(file, 0, SEEK_END) != 0 || (length = std::ftell(file)) < 0 ||
               std::fseek(file, 0, SEEK_SET) != 0) {
        fail("cannot find the file's size (" + errno_text() + ")");
    } else if (static_cast<unsigned long>(length) > CART_MAX_SIZE) {
        fail("the image is larger than 64 MiB");
    } else if (!(buffer = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(length) + 1)))) {
        fail("out of memory");
    } else if (std::fread(buffer, 1, static_cast<size_t>(length), file) !=
               static_cast<size_t>(length)) {
        fail("cannot read the file (" + errno_text() + ")");
        std::free(buffer);
        buffer = nullptr;
    }
    std::fclose(file);
    if (buffer) *size = static_cast<uint32_t>(length);
    return buffer;
}

// Only the first entry (index 0) is extracted, and its reported size is checked against
// CART_MAX_SIZE before it is read.
uint8_t* read_zip(const char* path, uint32_t* size) {
    zip_archive* zip = zip_archive_open(path, 0, 'r');
    if (!zip) {
        fail("not a readable zip archive");
        return nullptr;
    }
    void* buffer = nullptr;
    size_t length = 0;
    if (zip_archive_entry_open_index(zip, 0) != 0) {
        fail("the archive is empty");
    } else if (zip_archive_entry_size(zip) > CART_MAX_SIZE) {
        fail("the image is larger than 64 MiB");
    } else if (zip_archive_entry_read(zip, &buffer, &length) <= 0) {
        fail("the archive's first entry cannot be extracted");
    }
    zip_archive_entry_close(zip);
    zip_archive_close(zip);
    if (buffer) *size = static_cast<uint32_t>(length);
    return static_cast<uint8_t*>(buffer);
}

// Reads the current 7z entry whole; null when any read reports an error.
uint8_t* read_7z_entry(archive* reader, uint32_t* size, bool* too_large) {
    // The buffer starts at 64 KiB and doubles each time it fills. Growth is refused only once a
    // full buffer is already larger than CART_MAX_SIZE, so the buffer can reach twice the limit;
    // the check at the end of the data rejects any length between the limit and that. *size is set
    // only when a buffer is returned.
    size_t capacity = 0x10000, length = 0;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(capacity));
    while (buffer) {
        if (length == capacity) {
            if (capacity > CART_MAX_SIZE) {
                *too_large = true;
                break;
            }
            uint8_t* bigger = static_cast<uint8_t*>(std::realloc(buffer, capacity * 2));
            if (!bigger) break;
            buffer = bigger;
            capacity *= 2;
        }
        // archive_read_data returns the count of bytes read, 0 at the end of the entry, and a
        // negative value on error.
        la_ssize_t n = archive_read_data(reader, buffer + length, capacity - length);
        if (n < 0) break;
        if (n == 0) {
            if (length > CART_MAX_SIZE) {
                *too_large = true;
                break;
            }
            *size = static_cast<uint32_t>(length);
            return buffer;
        }
        length += static_cast<size_t>(n);
    }
    std::free(buffer);
    return nullptr;
}

// Skips leading whitespace and an optional 0x or 0X prefix, then reads hex digits. The prefix is
// taken only when a hex digit follows it, so "0xg" reads as 0 and stops at the x. p advances past
// the digits only on success: "  1A2B ;x" gives 0x1A2B with p at " ;x".
bool parse_hex32(const char*& p, uint32_t* value) {
    const char* q = p;
    while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n' || *q == '\v' || *q == '\f') ++q;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(q[2])))
        q += 2;
    uint64_t v = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*q)); ++q, ++digits) {
        int d = *q <= '9' ? *q - '0' : (*q | 0x20) - 'a' + 10;
        v = (v << 4) | static_cast<uint64_t>(d);
        // Checked after every digit, so v never grows past 36 bits and a ninth significant digit
        // fails the parse.
        if (v > 0xFFFFFFFF) return false;
    }
    if (!digits) return false;
    *value = static_cast<uint32_t>(v);
    p = q;
    return true;
}

// Reads an optional sign and decimal digits after leading whitespace. p is taken by value, so the
// caller's pointer does not move. The magnitude may reach 0x80000000 only when negative:
// "-2147483648" is accepted, "2147483648" fails, and on failure *value is left untouched.
bool parse_int32(const char* p, int32_t* value) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        v = v * 10 + (*p - '0');
        if (v > 0x80000000ll) return false;
    }
    if (!digits || (!negative && v > 0x7FFFFFFF)) return false;
    *value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

}  // namespace

const char* cart_error() {
    return last_error.c_str();
}

// '/', ':' and '\\' all count as separators. With none in the text the result is text itself,
// which looks the same as a separator in the first character.
const char* path_last_separator(const char* text) {
    const char* last = text;
    for (const char* p = text; *p; ++p)
        if (*p == '/' || *p == ':' || *p == '\\') last = p;
    return last;
}

// The text after the last '.' of the file name; a leading '.' of the name is not a separator.
const char* path_extension(const char* text) {
    const char* name = name_start(text);
    const char* dot = std::strrchr(name, '.');
    // The dot is searched for in the file name only, so "dir.v2/rom" has no extension. With no
    // dot, or only a leading one as in ".rom", the result points at the terminating null, never at
    // a null pointer.
    if (!dot || dot == name) return text + std::strlen(text);
    return dot + 1;
}

// Maps the header's country code byte to a frame rate: the thirteen listed codes give 50, and any
// other byte gives 60.
uint32_t cart_region_rate(uint8_t country_code) {
    switch (country_code) {
        case 'B':
        case 'C':
        case 'D':
        case 'F':
        case 'H':
        case 'I':
        case 'L':
        case 'P':
        case 'S':
        case 'U':
        case 'W':
        case 'X':
        case 'Y':
            return 50;
        default:
            return 60;
    }
}

// Looks the image's CRC up in SaveTypes.txt under the settings directory. Each line holds a hex
// CRC followed by a decimal save type, and a line starting with ';' is skipped. The first matching
// line decides; a missing file or no match gives SAVE_EEPROM_4K.
uint32_t cart_lookup_save_type(uint32_t crc) {
    std::string path = std::string(hooks.settings_dir()) + "/SaveTypes.txt";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return SAVE_EEPROM_4K;
    bool have_crc = false;
    uint32_t parsed_crc = 0;
    int32_t parsed_type = 0;
    char line[1024];
    bool continuation = false;  // the piece continues a line longer than the buffer
    while (std::fgets(line, sizeof line, file)) {
        bool whole = std::strchr(line, '\n') != nullptr;
        // Only the first piece of an over-long line is parsed. The rest arrives in later fgets
        // calls and is skipped, so its text is not read as a CRC.
        bool skip = continuation || line[0] == ';';
        continuation = !whole;
        if (skip) continue;
        const char* p = line;
        if (!parse_hex32(p, &parsed_crc)) continue;
        have_crc = true;
        parse_int32(p, &parsed_type);
        if (have_crc && parsed_crc == crc) {
            std::fclose(file);
            return static_cast<uint32_t>(parsed_type);
        }
    }
    std::fclose(file);
    return SAVE_EEPROM_4K;
}

// Reads the first PIF_ROM_SIZE bytes of the file into pif_rom and reverses the byte order of each
// 32-bit word; any further bytes in the file are ignored. Returns 1 on success, or 0 with
// last_error set.
int pif_load_rom(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        fail("cannot open the file (" + errno_text() + ")");
        return 0;
    }
    uint8_t bytes[PIF_ROM_SIZE];
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    std::memcpy(pif_rom, bytes, got);
    if (got != sizeof bytes) {
        fail("the file is shorter than 2048 bytes");
        return 0;
    }
    for (uint32_t& word : pif_rom) word = __builtin_bswap32(word);
    return 1;
}

// Returns the first entry that is not a directory, read whole. A header declaring a size above
// CART_MAX_SIZE stops the search at once; when no size is declared, the limit is enforced while
// reading. The reader is freed on every path.
uint8_t* cart_extract_7z(const char* path, uint32_t* size) {
    archive* reader = archive_read_new();
    if (!reader) {
        fail("out of memory");
        return nullptr;
    }
    archive_read_support_format_7zip(reader);
    uint8_t* image = nullptr;
    bool too_large = false;
    // The archive file is read in blocks of 0x100000 bytes (1 MiB).
    if (archive_read_open_filename(reader, path, 0x100000) != ARCHIVE_OK) {
        fail(std::string("not a readable 7z archive (") +
             (archive_error_string(reader) ? archive_error_string(reader) : "unknown error") + ")");
    } else {
        archive_entry* entry;
        int status;
        while (!image && !too_large &&
               ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK ||
                status == ARCHIVE_WARN)) {
            // A warning on the header is no failure: libarchive gives one for a name it cannot
            // convert to the locale's character set (a non-ASCII name under the "C" locale).
            // Only an entry that does not extract is passed over.
            if (archive_entry_filetype(entry) == AE_IFDIR) continue;
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > CART_MAX_SIZE) {
                too_large = true;
                break;
            }
            image = read_7z_entry(reader, size, &too_large);
        }
        if (too_large)
            fail("the image is larger than 64 MiB");
        else if (!image)
            fail("the archive holds no image that can be extracted");
    }
    archive_read_free(reader);
    return image;
}

// The extension is compared without regard to case, so "ROM.7Z" goes to the 7z reader. Any other
// extension, or none, is read as a raw image.
uint8_t* cart_read_file(const char* path, uint32_t* size) {
    const char* ext = path_extension(path);
    if (strcasecmp(ext, "7z") == 0) return cart_extract_7z(path, size);
    if (strcasecmp(ext, "zip") == 0) return read_zip(path, size);
    return read_raw(path, size);
}

// Loads the PIF ROM first, so a missing one fails before the cartridge is read. On success it sets
// the image, the CRC-derived save type, the frame rate and the base name, then clears EEPROM,
// FlashRAM and the Controller Paks and returns the image size in bytes. On failure it shows an
// error through hooks.show_error and returns -1.
int64_t cart_load(const char* path) {
    if (!pif_load_rom(pif_rom_path)) {
        hooks.show_error(
            "PIF ROM", ("Unable to load " + std::string(pif_rom_path) + ": " + last_error).c_str());
        return -1;
    }
    uint32_t size = 0;
    uint8_t* bytes = cart_read_file(path, &size);
    if (bytes && size < CART_MIN_SIZE) {
        fail("the image is shorter than 4 KiB");
        std::free(bytes);
        bytes = nullptr;
    }
    if (bytes && size % 4) {
        // Whole words only: the last one is completed with zeros.
        uint8_t* padded = static_cast<uint8_t*>(std::realloc(bytes, (size + 3) & ~3u));
        if (!padded)
            fail("out of memory");
        else
            std::memset(padded + size, 0, ((size + 3) & ~3u) - size);
        // A failed realloc leaves the old block allocated, so it is freed here before bytes
        // becomes null.
        if (!padded) std::free(bytes);
        bytes = padded;
    }
    if (!bytes) {
        hooks.show_error("ROM",
                         ("Unable to load " + std::string(path) + ": " + last_error).c_str());
        return -1;
    }
    rom_image = reinterpret_cast<uint32_t*>(bytes);
    rom_size = size;

    // The CRC covers the bytes as the file stores them, before word conversion and without
    // padding. A pair-swapped dump and a big-endian dump of the same image therefore give
    // different CRCs.
    uint32_t crc = static_cast<uint32_t>(crc32_z(0, bytes, size));
    // An image starting with 0x37 0x80 is taken as swapped in pairs; any other is treated as
    // big-endian.
    bool pair_swapped = bytes[0] == 0x37 && bytes[1] == 0x80;
    // Swapping in pairs exchanges the two bytes of each halfword, so the country code at 0x3E in
    // big-endian order sits at 0x3F.
    refresh_rate = cart_region_rate(bytes[pair_swapped ? 0x3F : 0x3E]);
    save_type = cart_lookup_save_type(crc);

    const char* name = name_start(path);
    const char* dot = std::strrchr(name, '.');
    // The base name is the file name up to its last dot, or the whole name when there is no dot or
    // the only dot leads. For example, "/games/Mario.v1.z64" gives "Mario.v1", and ".rom" stays
    // ".rom".
    size_t length = dot && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (length > 511) length = 511;
    std::memcpy(rom_base_name, name, length);
    rom_base_name[length] = '\0';

    // Converted in place: word i is read into w before being overwritten, and the count rounds up
    // so the zero-padded tail word is converted too. On a little-endian host the bytes 12 34 56 78
    // load as 0x78563412, and reversal gives 0x12345678. Pair-swapped bytes 34 12 78 56 load as
    // 0x56781234, and exchanging the halves gives the same 0x12345678.
    uint32_t words = (size + 3) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        rom_image[i] = pair_swapped ? (w >> 16) | (w << 16) : __builtin_bswap32(w);
    }

    // Save memories start blank on each load: EEPROM is all 0x00, FlashRAM is all 0xFF (the value
    // a FlashRAM erase writes), and each of the four Controller Paks is freshly formatted.
    std::memset(eeprom, 0x00, sizeof eeprom);
    std::memset(flashram, 0xFF, sizeof flashram);
    for (int port = 0; port < 4; ++port) pak_format(port);
    return size;
}
