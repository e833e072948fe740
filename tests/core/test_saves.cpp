// Save files: round trips through a temporary settings folder, short files, and failed writes.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// The temporary settings folder for the current test. It is global because hooks.settings_dir is
// set to a plain function that returns it. Reassigning it redirects every later save path.
std::string settings_folder;
// One entry of the form "heading: text" for each show_error call. SetUp clears it.
std::vector<std::string> reported_errors;

// The returned pointer is valid only until settings_folder is next assigned.
const char* test_settings_dir() {
    return settings_folder.c_str();
}

void record_error(const char* heading, const char* text) {
    reported_errors.push_back(std::string(heading) + ": " + text);
}

// Reads the whole file. A missing file yields an empty vector.
std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or truncates an existing one.
void write_file(const fs::path& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// Byte i is i * 13 + seed + (i >> 9), taken mod 256. The i >> 9 term shifts the pattern every 512
// bytes, so a block landing at the wrong 512-byte offset is caught. With seed 1, byte 0 is 1 and
// byte 512 is 2. Distinct seeds tell the memories apart.
void fill(void* memory, size_t size, uint8_t seed) {
    uint8_t* bytes = static_cast<uint8_t*>(memory);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 13 + seed + (i >> 9));
}

// Rebuilds the expected pattern and compares it byte for byte.
bool filled(const void* memory, size_t size, uint8_t seed) {
    std::vector<uint8_t> expected(size);
    fill(expected.data(), size, seed);
    return std::memcmp(memory, expected.data(), size) == 0;
}

class SaveFilesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/ostrel64-saves-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        settings_folder = pattern;
        saves = fs::path(settings_folder) / "Saves";
        reported_errors.clear();
        hooks.settings_dir = test_settings_dir;
        hooks.show_error = record_error;
        std::strcpy(rom_base_name, "Game");
        // Ports 0 and 2 hold Controller Paks, port 1 a Rumble Pak, and port 3 PAK_NONE, so writes
        // produce Game.mp0 and Game.mp2 only.
        port_records[0] = {1, PAK_CONTROLLER, 0, 0x80, 0x80, 0};
        port_records[1] = {1, PAK_RUMBLE, 0, 0x80, 0x80, 0};
        port_records[2] = {1, PAK_CONTROLLER, 0, 0x80, 0x80, 0};
        port_records[3] = {0, PAK_NONE, 0, 0x80, 0x80, 0};
    }
    void TearDown() override {
        // The error_code overload keeps cleanup from throwing.
        std::error_code ignored;
        fs::remove_all(settings_folder, ignored);
        // Puts every port back to empty, then only port 0 back to a Controller Pak.
        for (port_record& port : port_records) port = {0, 0, 0, 0, 0, 0};
        port_records[0] = {1, PAK_CONTROLLER, 0, 0, 0, 0};
        rom_base_name[0] = '\0';
        MachineTest::TearDown();
    }
    fs::path saves;
};

struct SaveMemory {
    const char* name;
    uint32_t type;
    const char* file;
    void* memory;
    size_t size;
};

// Both EEPROM types share Game.erm and EEPROM_SIZE.
const SaveMemory SAVE_MEMORIES[] = {
    {"4 Kbit EEPROM", SAVE_EEPROM_4K, "Game.erm", eeprom, EEPROM_SIZE},
    {"16 Kbit EEPROM", SAVE_EEPROM_16K, "Game.erm", eeprom, EEPROM_SIZE},
    {"FlashRAM", SAVE_FLASHRAM, "Game.frm", flashram, FLASHRAM_SIZE},
    {"SRAM", SAVE_SRAM, "Game.srm", sram, SRAM_SIZE},
};

TEST_F(SaveFilesTest, RoundTripPerSaveType) {
    // Each round writes, checks the file sizes, zeroes the memories, loads, and checks the
    // patterns. The distinct seeds 1, 2 and 3 would catch a file loaded into the wrong memory.
    for (const SaveMemory& m : SAVE_MEMORIES) {
        SCOPED_TRACE(m.name);
        save_type = m.type;
        fill(m.memory, m.size, 1);
        fill(controller_pak[0], CONTROLLER_PAK_SIZE, 2);
        fill(controller_pak[2], CONTROLLER_PAK_SIZE, 3);
        EXPECT_EQ(save_files_write(), 1);
        EXPECT_EQ(fs::file_size(saves / m.file), m.size);
        EXPECT_EQ(fs::file_size(saves / "Game.mp0"), CONTROLLER_PAK_SIZE);
        EXPECT_EQ(fs::file_size(saves / "Game.mp2"), CONTROLLER_PAK_SIZE);
        EXPECT_FALSE(fs::exists(saves / "Game.mp1")) << "a Rumble Pak has no file";
        EXPECT_FALSE(fs::exists(saves / "Game.mp3"));

        std::memset(m.memory, 0, m.size);
        std::memset(controller_pak[0], 0, CONTROLLER_PAK_SIZE);
        std::memset(controller_pak[2], 0, CONTROLLER_PAK_SIZE);
        EXPECT_EQ(save_files_load(), 1);
        EXPECT_TRUE(filled(m.memory, m.size, 1));
        EXPECT_TRUE(filled(controller_pak[0], CONTROLLER_PAK_SIZE, 2));
        EXPECT_TRUE(filled(controller_pak[2], CONTROLLER_PAK_SIZE, 3));
        // Removing Saves makes the next save type start with no files.
        fs::remove_all(saves);
    }
    EXPECT_TRUE(reported_errors.empty());
    // Only the final files remain, no temporaries.
    save_type = SAVE_SRAM;
    // After this write, Game.srm, Game.mp0 and Game.mp2 should be the only entries.
    save_files_write();
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(saves)) {
        // rfind with position 0 tests whether the extension starts with ".tmp".
        EXPECT_EQ(entry.path().extension().string().rfind(".tmp", 0), std::string::npos);
        ++files;
    }
    EXPECT_EQ(files, 3u);
}

TEST_F(SaveFilesTest, ByteOrderOfTheFiles) {
    save_type = SAVE_SRAM;
    // The test expects the file to start with this word's lowest byte, 0x44.
    sram[0] = 0x11223344;  // console bytes 0x11 0x22 0x33 0x44
    eeprom[0] = 0xAB;
    ASSERT_EQ(save_files_write(), 1);
    std::vector<uint8_t> srm = file_bytes(saves / "Game.srm");
    EXPECT_EQ(srm[0], 0x44);
    EXPECT_EQ(srm[1], 0x33);
    EXPECT_EQ(srm[2], 0x22);
    EXPECT_EQ(srm[3], 0x11);
    // Pak bytes are expected in the file exactly in memory order.
    controller_pak[0][0] = 0x5C;
    controller_pak[0][1] = 0x5D;
    save_files_write();
    std::vector<uint8_t> mp0 = file_bytes(saves / "Game.mp0");
    EXPECT_EQ(mp0[0], 0x5C);
    EXPECT_EQ(mp0[1], 0x5D);
}

TEST_F(SaveFilesTest, MissingFiles) {
    // SRAM: the previous cartridge's data is not inherited.
    save_type = SAVE_SRAM;
    fill(sram, SRAM_SIZE, 9);
    fill(controller_pak[0], CONTROLLER_PAK_SIZE, 4);
    // A missing SRAM file makes the load return 0 and clears all of SRAM, while the pak memory
    // keeps its contents.
    EXPECT_EQ(save_files_load(), 0);
    for (uint32_t word : sram) ASSERT_EQ(word, 0u);
    EXPECT_TRUE(filled(controller_pak[0], CONTROLLER_PAK_SIZE, 4)) << "the formatted pak stays";

    // Other save types keep what the cartridge load set.
    save_type = SAVE_FLASHRAM;
    // FlashRAM preset to 0xFF must survive a load that finds no file.
    std::memset(flashram, 0xFF, sizeof flashram);
    EXPECT_EQ(save_files_load(), 0);
    EXPECT_EQ(flashram[0], 0xFFFFFFFFu);
    EXPECT_TRUE(reported_errors.empty()) << "a first run is not an error";
}

TEST_F(SaveFilesTest, ShortFileFillsOnlyItsLength) {
    save_type = SAVE_EEPROM_4K;
    fs::create_directories(saves);
    // 512 bytes, shorter than EEPROM_SIZE.
    std::vector<uint8_t> small(512);
    fill(small.data(), small.size(), 5);
    write_file(saves / "Game.erm", small);
    std::memset(eeprom, 0, sizeof eeprom);
    EXPECT_EQ(save_files_load(), 1);
    EXPECT_TRUE(filled(eeprom, 512, 5));
    // Bytes past the file's length keep the zero from the memset.
    for (uint32_t i = 512; i < EEPROM_SIZE; ++i) ASSERT_EQ(eeprom[i], 0) << i;
    save_files_write();
    // The next write stores the full EEPROM_SIZE, not the short file's length.
    EXPECT_EQ(fs::file_size(saves / "Game.erm"), EEPROM_SIZE);
}

TEST_F(SaveFilesTest, FailedWriteKeepsTheOldFileAndReports) {
    save_type = SAVE_SRAM;
    fill(sram, SRAM_SIZE, 1);
    ASSERT_EQ(save_files_write(), 1);
    std::vector<uint8_t> old_file = file_bytes(saves / "Game.srm");

    // A directory where the new file would be written makes the write fail, even for root.
    fs::create_directory(saves / "Game.srm.tmp");
    fill(sram, SRAM_SIZE, 2);
    fill(controller_pak[0], CONTROLLER_PAK_SIZE, 7);
    EXPECT_EQ(save_files_write(), 0);
    EXPECT_EQ(file_bytes(saves / "Game.srm"), old_file);
    // Exactly one error, naming the save file. The pak write that follows still succeeds with seed
    // 7.
    ASSERT_EQ(reported_errors.size(), 1u);
    EXPECT_NE(reported_errors[0].find("Game.srm"), std::string::npos);
    // The pak files were still written.
    std::vector<uint8_t> pak = file_bytes(saves / "Game.mp0");
    EXPECT_TRUE(filled(pak.data(), pak.size(), 7));
}

TEST_F(SaveFilesTest, SavesFolderThatCannotExist) {
    // The settings "folder" is a regular file: nothing can be written below it.
    fs::path blocker = fs::path(settings_folder) / "not-a-folder";
    write_file(blocker, {1, 2, 3});
    // Everything below a regular file fails, so each of the three files reports its own error.
    settings_folder = blocker.string();
    save_type = SAVE_EEPROM_4K;
    EXPECT_EQ(save_files_write(), 0);
    EXPECT_EQ(reported_errors.size(), 3u) << "two paks and the EEPROM";
    EXPECT_EQ(file_bytes(blocker), (std::vector<uint8_t>{1, 2, 3}));
    // Restores the real temporary folder so TearDown removes it.
    settings_folder = blocker.parent_path().string();
}

TEST_F(SaveFilesTest, NamesAreNeverTruncated) {
    save_type = SAVE_EEPROM_4K;
    // With both Controller Paks gone, only the EEPROM file is attempted.
    port_records[0].pak = PAK_NONE;
    port_records[2].pak = PAK_NONE;
    // Too long for the file system: reported, and no file under a shortened name.
    std::memset(rom_base_name, 'a', 400);
    rom_base_name[400] = '\0';
    EXPECT_EQ(save_files_write(), 0);
    EXPECT_EQ(reported_errors.size(), 1u);
    // fs::is_empty throws on a missing path, so Saves must exist even though no file was written.
    EXPECT_TRUE(fs::is_empty(saves));
    // A base name that fills its whole buffer without an end is skipped.
    std::memset(rom_base_name, 'b', sizeof rom_base_name);
    EXPECT_EQ(save_files_write(), 0);
    EXPECT_EQ(save_files_load(), 0);
    EXPECT_TRUE(fs::is_empty(saves));
}

}  // namespace

namespace {

// A pak put in while a ROM runs takes that port's saved file, so closing the ROM writes it back.
TEST_F(SaveFilesTest, PakPutInWhileRunningLoadsItsFile) {
    save_type = SAVE_EEPROM_4K;
    // Port 3 gains a Controller Pak before the write, so Game.mp3 is written.
    fill(controller_pak[3], CONTROLLER_PAK_SIZE, 9);
    port_records[3].pak = PAK_CONTROLLER;
    ASSERT_EQ(save_files_write(), 1);
    std::memset(controller_pak[3], 0, CONTROLLER_PAK_SIZE);
    EXPECT_EQ(save_files_load_pak(3), 1);
    EXPECT_TRUE(filled(controller_pak[3], CONTROLLER_PAK_SIZE, 9));
    // Port 1 holds a Rumble Pak and has no file. Ports 4 and -1 are outside the four ports; each
    // of the three returns 0.
    EXPECT_EQ(save_files_load_pak(1), 0) << "no file for this port";
    EXPECT_EQ(save_files_load_pak(4), 0);
    EXPECT_EQ(save_files_load_pak(-1), 0);
}

}  // namespace
