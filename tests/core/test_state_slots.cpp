// State slot files: the archive around the image, saving and loading through it, files that are
// refused, and a failed save that keeps the slot's old file.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "rsp.h"
#include "state_fixture.h"
#include "temp_dir.h"

namespace {

std::string settings_folder;
std::vector<std::string> errors;

// A random machine that a load accepts (RDRAM random only in its first 64 KB so that saves stay
// quick to compress).
void scramble_machine(uint32_t seed) {
    scramble_machine_but_rdram(seed);
    rcp_registers.ai_frequency = 0;
    rcp_registers.VI_STATUS &= ~3u;  // blank, as a load derives it
    rcp_registers.vi_blank = 1;
    std::memset(rdram, 0, RDRAM_SIZE);
    scramble(rdram, 0x10000);
}

std::vector<uint8_t> serialize_machine() {
    uint8_t* image = nullptr;
    EXPECT_EQ(state_serialize(&image), STATE_IMAGE_SIZE);
    if (!image) return {};
    std::vector<uint8_t> out(image, image + STATE_IMAGE_SIZE);
    std::free(image);
    return out;
}

// An archive written by another tool (libarchive), entries deflated.
struct archive_entry_data {
    std::string name;
    std::vector<uint8_t> bytes;
};
bool write_other_zip(const std::string& path, const std::vector<archive_entry_data>& entries) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_set_options(writer, "zip:compression=deflate");
    bool ok = archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
    for (const archive_entry_data& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        ok = ok && archive_write_header(writer, entry) == ARCHIVE_OK;
        ok = ok && archive_write_data(writer, e.bytes.data(), e.bytes.size()) ==
                       static_cast<la_ssize_t>(e.bytes.size());
        archive_entry_free(entry);
    }
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// A state file with the DOS time and date of its local header and directory record cleared.
std::vector<uint8_t> without_times(std::vector<uint8_t> file) {
    if (file.size() < 30 + 8 + 46) return file;
    size_t central = 30 + 8 + le32(file, 18);
    if (central + 46 > file.size()) return file;
    std::memset(file.data() + 10, 0, 4);
    std::memset(file.data() + central + 12, 0, 4);
    return file;
}

class StateSlotTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_FALSE(temp.path().empty());
        settings_folder = temp.path();
        ASSERT_EQ(mkdir(temp.file("States").c_str(), 0755), 0);
        hooks.settings_dir = [] { return settings_folder.c_str(); };
        errors.clear();
        hooks.show_error = [](const char* heading, const char* text) {
            errors.push_back(std::string(heading) + ": " + text);
        };
        std::snprintf(rom_base_name, sizeof rom_base_name, "Game");
    }
    std::string slot_file(int slot) const {
        return temp.file("States/Game.st" + std::to_string(slot));
    }
    TempDir temp;
};

TEST_F(StateSlotTest, SaveAndLoadRestoreTheMachine) {
    scramble_machine(1);
    std::vector<uint8_t> saved = serialize_machine();
    state_save_slot(3);
    EXPECT_TRUE(errors.empty());
    struct stat info;
    ASSERT_EQ(stat(slot_file(3).c_str(), &info), 0);
    EXPECT_NE(stat((slot_file(3) + ".tmp").c_str(), &info), 0);

    scramble_machine(2);
    state_load_slot(3);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(serialize_machine() == saved);

    // Saving the loaded machine again gives the same file, apart from the time stamps.
    state_save_slot(4);
    EXPECT_TRUE(without_times(read_file(slot_file(4))) == without_times(read_file(slot_file(3))));
}

// One local header with the final sizes and CRC (no data descriptor, no extra field), the name
// "save.bin", deflated; another zip reader finds exactly that one entry with the image.
TEST_F(StateSlotTest, ContainerLayout) {
    scramble_machine(4);
    std::vector<uint8_t> saved = serialize_machine();
    state_save_slot(0);
    std::vector<uint8_t> file = read_file(slot_file(0));
    ASSERT_GT(file.size(), 30u + 8u);
    EXPECT_EQ(le32(file, 0), 0x04034B50u);
    EXPECT_EQ(le16(file, 6), 0u);                                   // flags: no data descriptor
    EXPECT_EQ(le16(file, 8), 8u);                                   // deflate
    EXPECT_NE(le32(file, 14), 0u);                                  // CRC-32
    EXPECT_EQ(le32(file, 18), file.size() - 30 - 8 - 46 - 8 - 22);  // compressed size
    EXPECT_EQ(le32(file, 22), STATE_IMAGE_SIZE);
    EXPECT_EQ(le16(file, 26), 8u);
    EXPECT_EQ(le16(file, 28), 0u);
    EXPECT_EQ(std::string(file.begin() + 30, file.begin() + 38), "save.bin");
    // End of central directory: one entry.
    size_t end = file.size() - 22;
    EXPECT_EQ(le32(file, end), 0x06054B50u);
    EXPECT_EQ(le16(file, end + 10), 1u);

    archive* reader = archive_read_new();
    archive_read_support_format_zip_seekable(reader);
    ASSERT_EQ(archive_read_open_filename(reader, slot_file(0).c_str(), 0x10000), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    ASSERT_EQ(archive_read_next_header(reader, &entry), ARCHIVE_OK);
    EXPECT_STREQ(archive_entry_pathname(entry), "save.bin");
    EXPECT_EQ(archive_entry_size(entry), static_cast<la_int64_t>(STATE_IMAGE_SIZE));
    std::vector<uint8_t> content(STATE_IMAGE_SIZE + 1);
    EXPECT_EQ(archive_read_data(reader, content.data(), content.size()),
              static_cast<la_ssize_t>(STATE_IMAGE_SIZE));
    content.resize(STATE_IMAGE_SIZE);
    EXPECT_TRUE(content == saved);
    EXPECT_EQ(archive_read_next_header(reader, &entry), ARCHIVE_EOF);
    archive_read_free(reader);
}

// "SAVE.BIN" written by another tool, with a data descriptor, is found and loaded.
TEST_F(StateSlotTest, EntryNameIgnoresCaseAndOtherWriters) {
    scramble_machine(5);
    std::vector<uint8_t> saved = serialize_machine();
    uint8_t* image = nullptr;
    ASSERT_EQ(state_serialize(&image), STATE_IMAGE_SIZE);
    std::vector<uint8_t> bytes(image, image + STATE_IMAGE_SIZE);
    std::free(image);
    ASSERT_TRUE(write_other_zip(slot_file(7), {{"readme.txt", {'h', 'i'}}, {"SAVE.BIN", bytes}}));
    scramble_machine(6);
    state_load_slot(7);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(serialize_machine() == saved);
}

// Every refused file is reported once and leaves the machine exactly as it was.
TEST_F(StateSlotTest, RefusedFilesChangeNothing) {
    scramble_machine(7);
    uint8_t* image = nullptr;
    ASSERT_EQ(state_serialize(&image), STATE_IMAGE_SIZE);
    std::vector<uint8_t> good(image, image + STATE_IMAGE_SIZE);
    std::free(image);
    state_save_slot(9);
    std::vector<uint8_t> good_file = read_file(slot_file(9));
    ASSERT_FALSE(good_file.empty());

    scramble_machine(8);
    std::vector<uint8_t> before = serialize_machine();
    std::string path = slot_file(2);
    struct Case {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"missing", [] { return true; }},
        {"empty", [&] { return write_file(path, {}); }},
        {"not a zip", [&] { return write_text(path, "this is not an archive\n"); }},
        {"truncated",
         [&] {
             return write_file(
                 path,
                 std::vector<uint8_t>(good_file.begin(), good_file.begin() + good_file.size() / 2));
         }},
        {"damaged data",
         [&] {
             std::vector<uint8_t> bytes = good_file;
             bytes[bytes.size() / 2] ^= 0x55;
             return write_file(path, bytes);
         }},
        {"no save.bin",
         [&] {
             return write_other_zip(path, {{"state.bin", good}});
         }},
        {"save.bin 100 bytes",
         [&] {
             return write_other_zip(
                 path, {{"save.bin", std::vector<uint8_t>(good.begin(), good.begin() + 100)}});
         }},
        {"save.bin one byte short",
         [&] {
             return write_other_zip(
                 path, {{"save.bin", std::vector<uint8_t>(good.begin(), good.end() - 1)}});
         }},
        {"save.bin larger than the save buffer",
         [&] {
             std::vector<uint8_t> bytes = good;
             bytes.resize(STATE_BUFFER_SIZE + 1);
             return write_other_zip(path, {{"save.bin", bytes}});
         }},
        {"save.bin is a folder",
         [&] {
             return write_other_zip(path, {{"save.bin/", {}}});
         }},
        {"queue index out of range",
         [&] {
             std::vector<uint8_t> bytes = good;
             bytes[0x1504] = 2;
             return write_other_zip(path, {{"save.bin", bytes}});
         }},
        {"slot file is a folder", [&] { return mkdir(path.c_str(), 0755) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path.c_str());
        ASSERT_TRUE(c.make());
        errors.clear();
        state_load_slot(2);
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_TRUE(serialize_machine() == before);
    }
    // A longer save.bin is used as far as the image goes.
    std::remove(path.c_str());
    std::vector<uint8_t> longer = good;
    longer.resize(STATE_IMAGE_SIZE + 4096, 0xEE);
    ASSERT_TRUE(write_other_zip(path, {{"save.bin", longer}}));
    errors.clear();
    state_load_slot(2);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(serialize_machine() == good);
}

// A save that cannot be written is reported and leaves the slot's previous file as it was.
TEST_F(StateSlotTest, FailedSaveKeepsTheOldSlot) {
    scramble_machine(9);
    std::vector<uint8_t> saved = serialize_machine();
    state_save_slot(5);
    std::vector<uint8_t> old_file = read_file(slot_file(5));
    ASSERT_FALSE(old_file.empty());

    // A folder where the temporary file would go makes the write fail.
    ASSERT_EQ(mkdir((slot_file(5) + ".tmp").c_str(), 0755), 0);
    scramble_machine(10);
    errors.clear();
    state_save_slot(5);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(read_file(slot_file(5)) == old_file);
    state_load_slot(5);
    EXPECT_TRUE(serialize_machine() == saved);

    // No States folder: reported, nothing written.
    settings_folder = temp.file("nowhere");
    errors.clear();
    state_save_slot(1);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(StateSlotTest, IgnoredCalls) {
    scramble_machine(11);
    std::vector<uint8_t> before = serialize_machine();
    // Slots outside 0-9 do nothing at all.
    for (int slot : {-1, 10, 1000}) {
        SCOPED_TRACE(slot);
        state_save_slot(slot);
        state_load_slot(slot);
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(serialize_machine() == before);
    struct stat info;
    EXPECT_NE(stat(temp.file("States/Game.st10").c_str(), &info), 0);

    // A name too long for the program's paths is refused, not cut.
    std::memset(rom_base_name, 'x', 1020);
    rom_base_name[1020] = '\0';
    state_save_slot(0);
    state_load_slot(0);
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(serialize_machine() == before);
}

TEST(StateSlotNoMachineTest, NothingHappens) {
    ASSERT_EQ(cpu, nullptr);
    errors.clear();
    hooks.show_error = [](const char* heading, const char* text) {
        errors.push_back(std::string(heading) + ": " + text);
    };
    state_save_slot(0);
    state_load_slot(0);
    EXPECT_TRUE(errors.empty());
    hooks_reset_defaults();
}

}  // namespace
