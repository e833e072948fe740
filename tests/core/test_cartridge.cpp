// Loading the PIF ROM and cartridge images: file kinds, byte orders, archives, short and damaged
// files, the region and save-type tables, base names and what the load blanks.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../src/system/zip.h"
#include "hooks.h"
#include "mips_images.h"
#include "system.h"
#include "temp_dir.h"

namespace {

// A big-endian image: the usual header word, a country code, and a pattern after it.
std::vector<uint8_t> make_image(size_t size, uint8_t country = 'E') {
    // Each byte is the low eight bits of i * 7 + (i >> 8), so neighbouring bytes and pages differ;
    // for example i = 0x101 gives 0x707 + 1 = 0x708, byte 0x08. The four header bytes and the
    // country byte then overwrite it, each only if the image is long enough to hold it.
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    const uint8_t head[4] = {0x80, 0x37, 0x12, 0x40};
    for (size_t i = 0; i < 4 && i < size; ++i) b[i] = head[i];
    if (size > 0x3E) b[0x3E] = country;
    return b;
}

// Swaps each byte pair, so 80 37 12 40 becomes 37 80 40 12; an odd last byte stays where it is.
std::vector<uint8_t> pair_swap(std::vector<uint8_t> b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

// zlib CRC-32 of the whole file as it lies on disk, used to write SaveTypes.txt lines that match
// an image.
uint32_t crc_of(const std::vector<uint8_t>& b) {
    return static_cast<uint32_t>(crc32_z(0, b.data(), b.size()));
}

// The hook is a plain function pointer and cannot capture the fixture, so the temp folder lives in
// this global and the returned pointer is valid only while the string is unchanged.
std::string settings_folder;
const char* test_settings_dir() {
    return settings_folder.c_str();
}

// Each show_error call is kept as "heading|text", so tests can check both how many messages there
// were and how each one begins.
std::vector<std::string> errors;
void record_error(const char* heading, const char* text) {
    errors.push_back(std::string(heading) + "|" + text);
}

// Writes a .7z archive; entries with an empty name are skipped, names ending in '/' are folders.
bool write_7z(const std::string& path,
              const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
              const char* compression = "lzma2") {
    archive* writer = archive_write_new();
    archive_write_set_format_7zip(writer);
    archive_write_set_format_option(writer, "7zip", "compression", compression);
    if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) return false;
    for (const auto& [name, data] : entries) {
        archive_entry* entry = archive_entry_new();
        // A trailing '/' marks a folder: the slash is dropped from the stored path, and the entry
        // is written as a directory with size 0 and no data.
        bool folder = !name.empty() && name.back() == '/';
        archive_entry_set_pathname(entry,
                                   folder ? name.substr(0, name.size() - 1).c_str() : name.c_str());
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(data.size()));
        archive_write_header(writer, entry);
        // Writing no data for an empty regular file gives the zero-length entries that the refusal
        // tests need.
        if (!folder && !data.empty()) archive_write_data(writer, data.data(), data.size());
        archive_entry_free(entry);
    }
    // Only opening and closing decide the result; header and data writes are not checked.
    bool ok = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return ok;
}

bool write_zip(const std::string& path,
               const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    zip_archive* zip = zip_archive_open(path.c_str(), 6, 'w');
    // Like write_7z, the result reflects only opening and closing; entries are written in the
    // order given, which the archive tests rely on.
    if (!zip) return false;
    for (const auto& [name, data] : entries) {
        zip_archive_entry_open(zip, name.c_str());
        zip_archive_entry_write(zip, data.data(), data.size());
        zip_archive_entry_close(zip);
    }
    return zip_archive_close(zip) == 0;
}

class CartridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts from default hooks, with settings (and so SaveTypes.txt) read from its
        // own temp folder and each error message recorded.
        hooks_reset_defaults();
        settings_folder = dir.path();
        hooks.settings_dir = test_settings_dir;
        hooks.show_error = record_error;
        errors.clear();
        // cart_load refuses a cartridge when the PIF ROM cannot be loaded, so every test gets a
        // valid PIF ROM whose byte i is i mod 256.
        std::vector<uint8_t> pif(PIF_ROM_SIZE);
        for (size_t i = 0; i < pif.size(); ++i) pif[i] = static_cast<uint8_t>(i);
        ASSERT_TRUE(write_file(dir.file("pif.bin"), pif));
        std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", dir.file("pif.bin").c_str());
    }
    void TearDown() override {
        // Frees the image and restores the hooks, so the recording hook and the temp paths do not
        // leak into later tests.
        unload();
        pif_rom_path[0] = '\0';
        hooks_reset_defaults();
    }
    void unload() {
        // rom_image is released with free; the null pointer and zero size let a failed load be
        // seen as leaving no image.
        std::free(rom_image);
        rom_image = nullptr;
        rom_size = 0;
    }
    int64_t load(const std::string& name) {
        // Unloading first means that after a refused load rom_image is null rather than the
        // previous image; the result is the loaded size in bytes, or -1.
        unload();
        return cart_load(dir.file(name).c_str());
    }
    // The console's big-endian words of the loaded image.
    std::vector<uint8_t> loaded_bytes() const {
        // Each 32-bit word holds four file bytes, most significant first; for i = 6 this is word 1
        // shifted right by 24 - 16 = 8, its third byte. Comparing with the file proves the byte
        // order.
        std::vector<uint8_t> b(rom_size);
        for (uint32_t i = 0; i < rom_size; ++i)
            b[i] = static_cast<uint8_t>(rom_image[i >> 2] >> (24 - 8 * (i & 3)));
        return b;
    }
    TempDir dir;
};

TEST(CartridgePaths, Extensions) {
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"game.Z64", "Z64"},
        {"game.zip", "zip"},
        {"a/b/game.7Z", "7Z"},
        {"game", ""},
        {"game.rom", "rom"},
        {"\\dir.x\\name", ""},
        {"/roms/.zip", ""},
        {".7z", ""},
        {"D:\\roms\\Kart.z64", "z64"},
        {"a.b/c.tar.zip", "zip"},
        {"trailing.", ""},
    };
    // The extension is the text after the last dot of the final path component, with case kept; it
    // is empty with no dot, when the name starts with its only dot, or when the dot is last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(path_extension(c.path), c.extension);
    }
    struct Separator {
        const char* path;
        long position;
    } separators[] = {{"abc", 0}, {"/abc", 0},     {"a/b\\c", 3},
                      {"D:x", 1}, {"a\\b/c:d", 5}, {"\xC3\xA9/x", 2}};
    for (const Separator& s : separators) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(path_last_separator(s.path) - s.path, s.position);
    }
}

TEST(CartridgeRegions, RateTable) {
    for (int c = 0; c < 256; ++c) {
        // c != 0 is needed because strchr also finds the terminating NUL, which would count byte 0
        // as a 50 Hz region.
        bool pal = std::strchr("BCDFHILPSUWXY", c) && c != 0;
        EXPECT_EQ(cart_region_rate(static_cast<uint8_t>(c)), pal ? 50u : 60u) << c;
    }
}

// The base name drops only the last extension of the final component: a leading-dot name and the
// dot in a folder name are kept, and archives are named after the archive, not their entry
// "rom.z64".
TEST_F(CartridgeTest, BaseNamesAndReaders) {
    std::vector<uint8_t> image = make_image(0x2000);
    ASSERT_TRUE(write_file(dir.file("Kart.z64"), image));
    ASSERT_TRUE(write_file(dir.file("game"), image));
    ASSERT_TRUE(write_file(dir.file("game.rom"), image));
    ASSERT_TRUE(write_file(dir.file(".hidden"), image));
    ASSERT_TRUE(write_file(dir.file("two.dots.v64"), image));
    ASSERT_TRUE(write_zip(dir.file("Zipped.ZIP"), {{"rom.z64", image}}));
    ASSERT_TRUE(write_7z(dir.file("Seven.7Z"), {{"rom.z64", image}}));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("dir.x")));
    ASSERT_TRUE(write_file(dir.file("dir.x/name"), image));
    struct Case {
        const char* file;
        const char* base;
    } cases[] = {
        {"Kart.z64", "Kart"},         {"game", "game"},
        {"game.rom", "game"},         {".hidden", ".hidden"},
        {"two.dots.v64", "two.dots"}, {"Zipped.ZIP", "Zipped"},
        {"Seven.7Z", "Seven"},        {"dir.x/name", "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(load(c.file), 0x2000);
        EXPECT_STREQ(rom_base_name, c.base);
        EXPECT_EQ(loaded_bytes(), image);
        // The first word must be the header read as one big-endian word, whatever the file kind.
        EXPECT_EQ(rom_image[0], 0x80371240u);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(CartridgeTest, ByteOrdersRegionAndSaveType) {
    std::vector<uint8_t> big = make_image(0x3000, 'P');
    std::vector<uint8_t> swapped = pair_swap(big);
    ASSERT_EQ(swapped[0], 0x37);
    ASSERT_TRUE(write_file(dir.file("big.z64"), big));
    ASSERT_TRUE(write_file(dir.file("swapped.v64"), swapped));
    char line[256];
    // The first line is commented out with ';'. The plain image matches the lower-case line and
    // gets 1; the swapped file gets 2, which shows the lookup uses the CRC of the bytes as read,
    // before swapping.
    std::snprintf(line, sizeof line, ";%08X 3\n%08x 1\n%08X 2\n", crc_of(big), crc_of(big),
                  crc_of(swapped));
    ASSERT_TRUE(write_text(dir.file("SaveTypes.txt"), line));

    ASSERT_EQ(load("big.z64"), 0x3000);
    std::vector<uint32_t> words(rom_image, rom_image + 0x3000 / 4);
    EXPECT_EQ(refresh_rate, 50u);
    EXPECT_EQ(save_type, 1u);
    ASSERT_EQ(load("swapped.v64"), 0x3000);
    // Once swapped back, the pair-swapped file must give exactly the same words as the big-endian
    // one.
    EXPECT_EQ(std::vector<uint32_t>(rom_image, rom_image + 0x3000 / 4), words);
    EXPECT_EQ(refresh_rate, 50u);
    EXPECT_EQ(save_type, 2u);

    // Only big-endian and pair-swapped images are recognised; anything else loads as big-endian.
    std::vector<uint8_t> reversed = big;
    // Reverses each 4-byte word, so 80 37 12 40 becomes 40 12 37 80; the image size must be a
    // multiple of 4 for this loop.
    for (size_t i = 0; i < reversed.size(); i += 4)
        std::swap(reversed[i], reversed[i + 3]), std::swap(reversed[i + 1], reversed[i + 2]);
    ASSERT_TRUE(write_file(dir.file("reversed.n64"), reversed));
    ASSERT_EQ(load("reversed.n64"), 0x3000);
    EXPECT_EQ(rom_image[0], 0x40123780u);
    // After reversal, byte 0x3E holds original byte 0x3D: 0x3D * 7 = 0x1AB, so 0xAB. That is not a
    // 50 Hz letter, so the rate is 60.
    EXPECT_EQ(refresh_rate, 60u);  // the country byte of this order is not 'P'
}

TEST_F(CartridgeTest, SaveTypeDatabase) {
    std::vector<uint8_t> image = make_image(0x1000);
    ASSERT_TRUE(write_file(dir.file("rom.z64"), image));
    uint32_t crc = crc_of(image);
    char hex[16], lower[16];
    std::snprintf(hex, sizeof hex, "%08X", crc);
    std::snprintf(lower, sizeof lower, "%08x", crc);
    std::string long_comment = "; " + std::string(1100, 'x');
    std::string continued =
        "1 0\n" + std::string(1023, ' ') + hex + " 3\n";  // the CRC begins a new piece
    struct Case {
        const char* what;
        std::string text;  // empty: no file
        uint32_t type;
    } cases[] = {
        {"missing file", "", 0},
        {"comment, then lower case", std::string(";") + hex + " 3\n" + lower + " 2\n", 2},
        {"only line has no type", std::string(hex) + "\n", 0},
        {"typeless line takes the last type", std::string("12345678 3\n") + hex + "\n", 3},
        {"other CRCs", "12345678 3\nABCDEF 1\n", 0},
        {"prefix and spaces", std::string("  0x") + hex + "   1\n", 1},
        {"after a long comment", long_comment + "\n" + hex + " 2\n", 2},
        {"long line not re-read from its middle", continued, 0},
        {"more than eight digits", std::string("1") + hex + " 3\n", 0},
        {"hex digits overflow", std::string(40, 'F') + " 3\n" + hex + "\n", 0},
        {"type out of range", std::string(hex) + " 99999999999\n", 0},
        {"type outside 0-3 stored as it is", std::string(hex) + " 7\n", 7},
        {"no final newline", std::string(hex) + " 3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first gives the missing-file case; an earlier case's file must not
        // remain, and removing an absent file is harmless here.
        std::remove(dir.file("SaveTypes.txt").c_str());
        if (!c.text.empty()) {
            ASSERT_TRUE(write_text(dir.file("SaveTypes.txt"), c.text));
        }
        // 99 matches no case, so every case, including the 0 results, proves that the load wrote
        // save_type.
        save_type = 99;
        ASSERT_EQ(load("rom.z64"), 0x1000);
        EXPECT_EQ(save_type, c.type);
    }
}

TEST_F(CartridgeTest, ArchivesPickTheirEntry) {
    std::vector<uint8_t> image = make_image(0x1800);
    std::vector<uint8_t> other = make_image(0x1400, 'J');
    // Besides its size and country, this byte sets the other image apart from the ROM within their
    // shared length.
    other[0x100] = 0xAA;
    // Zip: entry 0 whatever its name, even when a later entry looks like the ROM.
    ASSERT_TRUE(write_zip(dir.file("a.zip"), {{"readme.txt", other}, {"game.z64", image}}));
    // The load takes entry 0 (0x1400 bytes), although entry 1 has a ROM-like name.
    ASSERT_EQ(load("a.zip"), 0x1400);
    EXPECT_EQ(loaded_bytes(), other);
    // 7z: the first file that extracts, folders passed over.
    ASSERT_TRUE(write_7z(dir.file("b.7z"),
                         {{"folder/", {}}, {"folder/game.z64", image}, {"x.z64", other}}));
    // The folder entry is passed over and the first regular file is taken; the later x.z64 is
    // ignored.
    ASSERT_EQ(load("b.7z"), 0x1800);
    EXPECT_EQ(loaded_bytes(), image);
    // "store" covers 7z entries written without compression.
    ASSERT_TRUE(write_7z(dir.file("c.7z"), {{"game.z64", image}}, "store"));
    ASSERT_EQ(load("c.7z"), 0x1800);
    EXPECT_EQ(loaded_bytes(), image);
    EXPECT_TRUE(errors.empty());
}

// An entry name that the "C" locale cannot hold (libarchive warns on its header) still loads.
TEST_F(CartridgeTest, SevenZipEntryWithANonAsciiName) {
    std::vector<uint8_t> image = make_image(0x1800);
    ASSERT_TRUE(write_7z(dir.file("d.7z"), {{"d\xC3\xA9mo.z64", image}}));
    ASSERT_EQ(load("d.7z"), 0x1800);
    EXPECT_EQ(loaded_bytes(), image);
    // The header warning must not turn into a shown error.
    EXPECT_TRUE(errors.empty());
}

// The same archive through the headless runner, started in the "C" locale: the demo cartridge
// inside it boots.
TEST_F(CartridgeTest, RomrunStartsASevenZipEntryWithANonAsciiName) {
    REQUIRE_MIPS_IMAGES();
    ASSERT_TRUE(std::filesystem::exists(ROMRUN)) << ROMRUN;
    std::ifstream demo(DEMO, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(demo)), {});
    // The archive and its entry both have the non-ASCII name, so the runner meets it in both the
    // path and the header.
    ASSERT_TRUE(write_7z(dir.file("d\xC3\xA9mo.7z"), {{"d\xC3\xA9mo.z64", image}}));
    const std::string output = dir.file("out.txt");
    // Paths are single-quoted for the shell, LC_ALL=C forces the "C" locale, and stdout and stderr
    // both go to the file so failures can print it.
    const std::string command = std::string("LC_ALL=C '") + ROMRUN + "' --pif '" + PIFBOOT +
                                "' --rom '" + dir.file("d\xC3\xA9mo.7z") + "' --frames 5 >'" +
                                output + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream printed(output);
    std::string text((std::istreambuf_iterator<char>(printed)), {});
    // On POSIX, std::system returns a wait status, so the exit code is read through WIFEXITED and
    // WEXITSTATUS.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("frames=5 "), std::string::npos) << text;
}

// Every refusal returns -1, says why in a message naming the file, and never reads out of bounds.
TEST_F(CartridgeTest, RefusedImages) {
    std::vector<uint8_t> image = make_image(0x2000);
    ASSERT_TRUE(write_file(dir.file("empty.z64"), {}));
    // 0xFFF bytes is refused while 0x1000 loads elsewhere, so 0x1000 is the smallest image size
    // accepted.
    ASSERT_TRUE(write_file(dir.file("short.z64"), make_image(0xFFF)));
    ASSERT_TRUE(write_zip(dir.file("short.zip"), {{"rom.z64", make_image(0x800)}}));
    ASSERT_TRUE(write_zip(dir.file("empty.zip"), {{"rom.z64", {}}}));
    ASSERT_TRUE(write_7z(dir.file("empty.7z"), {{"rom.z64", {}}}));
    ASSERT_TRUE(write_7z(dir.file("folders.7z"), {{"a/", {}}, {"b/", {}}}));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.z64")));
    {
        FILE* f = std::fopen(dir.file("huge.z64").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // One word past CART_MAX_SIZE checks the upper size limit without writing the bytes.
        ASSERT_EQ(ftruncate(fileno(f), CART_MAX_SIZE + 4), 0);  // sparse: no disk used
        std::fclose(f);
    }
    // A stored 7z whose data no longer matches its CRC.
    ASSERT_TRUE(write_7z(dir.file("good.7z"), {{"rom.z64", image}}, "store"));
    std::vector<uint8_t> bad = read_file(dir.file("good.7z"));
    // A 7z file starts with a 32-byte signature header and stored data follows it, so this flips
    // image byte 0x100 while leaving the recorded CRC unchanged.
    bad[32 + 0x100] ^= 0xFF;
    ASSERT_TRUE(write_file(dir.file("badcrc.7z"), bad));
    std::vector<uint8_t> zipped =
        read_file((write_zip(dir.file("full.zip"), {{"rom.z64", image}}), dir.file("full.zip")));
    std::vector<uint8_t> sevened =
        read_file((write_7z(dir.file("full.7z"), {{"rom.z64", image}}), dir.file("full.7z")));
    ASSERT_FALSE(zipped.empty());
    ASSERT_FALSE(sevened.empty());

    std::vector<std::string> names = {"missing.z64", "empty.z64", "short.z64",  "short.zip",
                                      "empty.zip",   "empty.7z",  "folders.7z", "folder.z64",
                                      "huge.z64",    "badcrc.7z"};
    // Truncations at zero, inside the header, in the middle and just before the end hit different
    // parsing stages.
    for (size_t cut : {size_t(0), size_t(20), zipped.size() / 2, zipped.size() - 10}) {
        std::string name = "cut" + std::to_string(cut) + ".zip";
        ASSERT_TRUE(write_file(dir.file(name),
                               std::vector<uint8_t>(zipped.begin(), zipped.begin() + long(cut))));
        names.push_back(name);
    }
    for (size_t cut :
         {size_t(0), size_t(20), size_t(40), sevened.size() / 2, sevened.size() - 10}) {
        std::string name = "cut" + std::to_string(cut) + ".7z";
        ASSERT_TRUE(write_file(dir.file(name),
                               std::vector<uint8_t>(sevened.begin(), sevened.begin() + long(cut))));
        names.push_back(name);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        errors.clear();
        EXPECT_EQ(load(name), -1);
        EXPECT_EQ(rom_image, nullptr);
        // Every refusal must produce exactly one message, headed "ROM" and beginning "Unable to
        // load <full path>: ".
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("ROM|Unable to load " + dir.file(name) + ": ", 0), 0u)
            << errors[0];
    }
    // The uncut archives load, so each refusal above comes from the damage and not from the image.
    EXPECT_EQ(load("full.zip"), 0x2000);
    EXPECT_EQ(load("full.7z"), 0x2000);
}

TEST_F(CartridgeTest, SizeNotAMultipleOfFour) {
    for (size_t size : {size_t(0x1001), size_t(0x1002), size_t(0x1003)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> image = make_image(size);
        ASSERT_TRUE(write_file(dir.file("odd.z64"), image));
        ASSERT_EQ(load("odd.z64"), static_cast<int64_t>(size));
        EXPECT_EQ(rom_size, size);
        uint32_t last = rom_image[0x1000 / 4];
        uint32_t expected = 0;
        // The tail bytes fill the last word from the top and its low bytes stay zero; for 0x1001
        // only byte 0x1000 = (0x7000 + 0x10) & 0xFF = 0x10 is present, giving 0x10000000.
        for (size_t i = 0x1000; i < size; ++i) expected |= uint32_t(image[i]) << (24 - 8 * (i & 3));
        EXPECT_EQ(last, expected);
        // Past the real size the cartridge domain reads open bus, not the padding.
        EXPECT_EQ(bus_read32(0x10001000, 0xFFFFFFFF), 0x10001000u);
    }
}

TEST_F(CartridgeTest, PifRom) {
    // A file longer than the PIF ROM is accepted, and only its first 2048 bytes are used.
    std::vector<uint8_t> pif(PIF_ROM_SIZE + 100);
    for (size_t i = 0; i < pif.size(); ++i) pif[i] = static_cast<uint8_t>(i * 3);
    ASSERT_TRUE(write_file(dir.file("long.bin"), pif));
    EXPECT_EQ(pif_load_rom(dir.file("long.bin").c_str()), 1);
    // Bytes 0, 3, 6 and 9 packed big-endian give 0x00030609.
    EXPECT_EQ(pif_rom[0], 0x00030609u);
    EXPECT_EQ(pif_rom[511], (uint32_t(pif[2044]) << 24) | (uint32_t(pif[2045]) << 16) |
                                (pif[2046] << 8) | pif[2047]);

    pif.resize(PIF_ROM_SIZE - 1);
    ASSERT_TRUE(write_file(dir.file("short.bin"), pif));
    std::vector<uint8_t> image = make_image(0x1000);
    ASSERT_TRUE(write_file(dir.file("rom.z64"), image));
    struct Case {
        const char* pif;
        const char* cause;
    } cases[] = {{"short.bin", "the file is shorter than 2048 bytes"},
                 {"none.bin", "cannot open the file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pif);
        // A bad PIF ROM makes the cartridge load fail with one message headed "PIF ROM" naming the
        // cause, and no image is kept.
        std::snprintf(pif_rom_path, sizeof pif_rom_path, "%s", dir.file(c.pif).c_str());
        errors.clear();
        EXPECT_EQ(load("rom.z64"), -1);
        EXPECT_EQ(rom_image, nullptr);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("PIF ROM|Unable to load " + dir.file(c.pif) + ": " + c.cause, 0),
                  0u)
            << errors[0];
    }
}

TEST_F(CartridgeTest, LoadBlanksEepromAndFlashButNotSram) {
    // Filling all three with 0x5A shows which ones the load rewrites: EEPROM to zero bytes, flash
    // to all-ones words, SRAM left unchanged.
    std::memset(eeprom, 0x5A, sizeof eeprom);
    std::memset(flashram, 0x5A, sizeof flashram);
    std::memset(sram, 0x5A, sizeof sram);
    ASSERT_TRUE(write_file(dir.file("rom.z64"), make_image(0x1000)));
    ASSERT_EQ(load("rom.z64"), 0x1000);
    for (uint8_t b : eeprom) ASSERT_EQ(b, 0x00);
    for (uint32_t w : flashram) ASSERT_EQ(w, 0xFFFFFFFFu);
    for (uint32_t w : sram) ASSERT_EQ(w, 0x5A5A5A5Au);
}

}  // namespace
