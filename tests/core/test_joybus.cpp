// The joybus walk over PIF RAM and the devices behind it: controllers, paks, EEPROM and clock.
#include <cstring>
#include <vector>

#include "machine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes repeat(uint8_t value, size_t count) {
    return bytes(count, value);
}

bytes join(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Fixture that gives each of the four ports a different state and fills EEPROM and every pak with
// an index pattern, so expected reply bytes can be worked out from addresses alone.
class JoybusTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The third field is the button word, and the two 0x80 fields are stick values. Here
        // 0x8000 goes out as the reply bytes 0x80 0x00, and the centred stick goes out as 0x00
        // 0x00.
        port_records[0] = {1, PAK_CONTROLLER, 0x8000, 0x80, 0x80, 0};  // A pressed, centred
        port_records[1] = {0, PAK_NONE, 0, 0x80, 0x80, 0};             // nothing plugged in
        // Worked example for the stick offset case: buttons 0x1234 go out as 0x12 0x34, stick 0x90
        // goes out as 0x10, and stick 0x70 goes out as 0xF0 (0x70 - 0x80, wrapped to a byte). The
        // last field is the rumble state that PakWrites checks.
        port_records[2] = {1, PAK_RUMBLE, 0x1234, 0x90, 0x70, 0};
        // In the status case this port answers 0x00 0x80 0x00, the same as the 4 Kbit EEPROM on
        // channel 4, and in PakReads it gives no pak answer.
        port_records[3] = {2, PAK_NONE, 0, 0x80, 0x80, 0};  // an unusual device status
        // With byte i holding i, an 8-byte block b reads back as 8b through 8b+7. For example,
        // block 5 reads 40 to 47.
        for (uint32_t i = 0; i < EEPROM_SIZE; ++i) eeprom[i] = uint8_t(i);
        // Byte i of port p's pak holds i*3+p truncated to a byte, so the ports differ and a stray
        // write into the wrong pak shows up.
        for (int port = 0; port < 4; ++port)
            for (uint32_t i = 0; i < CONTROLLER_PAK_SIZE; ++i)
                controller_pak[port][i] = uint8_t(i * 3 + port);
    }
    // Clears every port, including rumble and the odd status on port 3, then leaves port 0 as a
    // controller with nothing pressed for the tests that follow.
    void TearDown() override {
        for (port_record& port : port_records) port = {0, 0, 0, 0x80, 0x80, 0};
        port_records[0] = {1, PAK_CONTROLLER, 0, 0x80, 0x80, 0};
        MachineTest::TearDown();
    }

    // Places a command block as an SI write would (run flag in byte 63) and walks it.
    bytes walk(const bytes& block, uint8_t run_flag = 1) {
        // Zero padding beyond the block ends up in the image, so the expected side must be built
        // with padded() to match.
        bytes padded = block;
        padded.resize(PIF_RAM_SIZE, 0);
        padded[63] = run_flag;
        // The snapshot and PIF RAM get identical bytes, so the walk sees one consistent block
        // whichever copy it reads.
        std::memcpy(rcp_registers.pif_command_snapshot, padded.data(), PIF_RAM_SIZE);
        std::memcpy(pif_ram, padded.data(), PIF_RAM_SIZE);
        pif_process_commands();
        // Returns the whole of PIF RAM, so each comparison also covers the bytes past the block
        // and the run-flag byte.
        return bytes(pif_ram, pif_ram + PIF_RAM_SIZE);
    }

    // Builds the expected image in the same shape walk() writes, with zero fill and the run flag
    // at byte 63.
    static bytes padded(const bytes& block, uint8_t run_flag = 1) {
        bytes out = block;
        out.resize(PIF_RAM_SIZE, 0);
        out[63] = run_flag;
        return out;
    }
};

// Each block is read as follows: 0x00 skips a channel, 0xFF is padding, then come a send count, a
// receive count, the command and room for the reply, and 0xFE ends the walk.
TEST_F(JoybusTest, CommandWalks) {
    // Four bytes of reply room fit the button read's four-byte answer.
    const bytes filler4 = repeat(0xFF, 4);
    // Nine bytes of reply room fit the clock block reads.
    const bytes filler9 = repeat(0xFF, 9);
    // Worked example for the empty-port case: the 0x00 skips channel 0, so the read goes to port
    // 1, which is empty. The receive count 0x04 becomes 0x84, and the reply room keeps its 0xFF
    // bytes.
    struct Case {
        const char* name;
        uint32_t save;
        bytes in;
        bytes out;
    } cases[] = {
        {"read buttons: A pressed, stick centred",
         SAVE_EEPROM_4K,
         join({{0xFF, 0x01, 0x04, 0x01}, filler4, {0xFE}}),
         {0xFF, 0x01, 0x04, 0x01, 0x80, 0x00, 0x00, 0x00, 0xFE}},
        {"read buttons on an empty port flags the count", SAVE_EEPROM_4K,
         join({{0x00, 0xFF, 0x01, 0x04, 0x01}, filler4, {0xFE}}),
         join({{0x00, 0xFF, 0x01, 0x84, 0x01}, filler4, {0xFE}})},
        {"stick values are sent offset by 0x80",
         SAVE_EEPROM_4K,
         join({{0x00, 0x00, 0x01, 0x04, 0x01}, filler4, {0xFE}}),
         {0x00, 0x00, 0x01, 0x04, 0x01, 0x12, 0x34, 0x10, 0xF0, 0xFE}},
        {"status of a controller with a pak",
         SAVE_EEPROM_4K,
         {0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0xFE}},
        {"reset command answers like status",
         SAVE_EEPROM_4K,
         {0x00, 0x00, 0x01, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x00, 0x00, 0x01, 0x03, 0xFF, 0x05, 0x00, 0x01, 0xFE}},
        {"status of an unusual device is the EEPROM's answer",
         SAVE_EEPROM_4K,
         {0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x80, 0x00, 0xFE}},
        {"status on channel 4, 16 Kbit",
         SAVE_EEPROM_16K,
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0xC0, 0x00, 0xFE}},
        {"status on channel 4, SRAM cartridge",
         SAVE_SRAM,
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x80, 0x00, 0xFE}},
        {"status on channel 5 has no answer",
         SAVE_EEPROM_4K,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x83, 0x00, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"bytes past a command's answer are 0",
         SAVE_EEPROM_4K,
         {0x01, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x01, 0x05, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0xFE}},
        {"bytes 0x40-0x7F skip a channel",
         SAVE_EEPROM_16K,
         {0x40, 0x7F, 0x00, 0x00, 0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x40, 0x7F, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0xC0, 0x00, 0xFE}},
        {"the end byte stops the walk", SAVE_EEPROM_4K, join({{0xFE, 0x01, 0x04, 0x01}, filler4}),
         join({{0xFE, 0x01, 0x04, 0x01}, filler4})},
        {"a receive count of 0xFE stops the walk", SAVE_EEPROM_4K,
         join({{0x01, 0xFE, 0x01}, filler4}), join({{0x01, 0xFE, 0x01}, filler4})},
        {"a reply past the end of PIF RAM stops the walk", SAVE_EEPROM_4K,
         join({repeat(0xFF, 56), {0x01, 0x08, 0x01}}),
         join({repeat(0xFF, 56), {0x01, 0x08, 0x01}})},
        {"a receive count with bit 7 set stops the walk", SAVE_EEPROM_4K,
         join({{0x01, 0x84, 0x01}, filler4}), join({{0x01, 0x84, 0x01}, filler4})},
        {"after an error the reply area is walked as commands",
         SAVE_EEPROM_4K,
         join({{0x01, 0x01, 0x08, 0x00, 0x01, 0x04, 0x01}, filler4, {0xFE}}),
         {0x01, 0x81, 0x08, 0x00, 0x01, 0x04, 0x01, 0x12, 0x34, 0x10, 0xF0, 0xFE}},
        {"EEPROM read on channel 4",
         SAVE_EEPROM_4K,
         join({{0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x04, 0x05}, repeat(0xFF, 8), {0xFE}}),
         {0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x04, 0x05, 40, 41, 42, 43, 44, 45, 46, 47, 0xFE}},
        {"EEPROM read of the last block",
         SAVE_EEPROM_16K,
         join({{0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x04, 0xFF}, repeat(0xFF, 8), {0xFE}}),
         {0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x04, 0xFF, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,
          0xFF, 0xFE}},
        {"EEPROM read on a controller channel", SAVE_EEPROM_4K,
         join({{0x02, 0x08, 0x04, 0x05}, repeat(0xFF, 8), {0xFE}}),
         join({{0x02, 0x88, 0x04, 0x05}, repeat(0xFF, 8), {0xFE}})},
        {"clock status on any channel",
         SAVE_EEPROM_4K,
         {0x00, 0x01, 0x03, 0x06, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x00, 0x01, 0x03, 0x06, 0x00, 0x10, 0x00, 0xFE}},
        {"clock time",
         SAVE_EEPROM_4K,
         join({{0x00, 0x02, 0x09, 0x07, 0x02}, filler9, {0xFE}}),
         {0x00, 0x02, 0x09, 0x07, 0x02, 0x00, 0x13, 0x95, 0x11, 0x02, 0x02, 0x19, 0x20, 0x00,
          0xFE}},
        {"clock control block", SAVE_EEPROM_4K, join({{0x02, 0x09, 0x07, 0x00}, filler9, {0xFE}}),
         join({{0x02, 0x09, 0x07, 0x00, 0x00, 0x02}, repeat(0x00, 7), {0xFE}})},
        {"clock memory block", SAVE_EEPROM_4K, join({{0x02, 0x09, 0x07, 0x01}, filler9, {0xFE}}),
         join({{0x02, 0x09, 0x07, 0x01}, repeat(0x00, 9), {0xFE}})},
        {"clock block 3 has no answer", SAVE_EEPROM_4K,
         join({{0x02, 0x09, 0x07, 0x03}, filler9, {0xFE}}),
         join({{0x02, 0x89, 0x07, 0x03}, filler9, {0xFE}})},
    };
    // Worked example for the reply-past-the-end case: 56 filler bytes put the command header at 56
    // to 58. An 8-byte reply would then run to byte 66, past the 64-byte RAM, so the block must
    // come back unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // save_type is global and stays set between cases, so each case sets it. The channel 4
        // status depends on it: 0x80 for 4 Kbit and SRAM, 0xC0 for 16 Kbit.
        save_type = c.save;
        EXPECT_EQ(walk(c.in), padded(c.out));
    }
}

// With the run flag 0, no command runs and the button reply area keeps its 0xFF bytes.
TEST_F(JoybusTest, RunFlagAndLastByteOfTheStatusWord) {
    bytes block = join({{0xFF, 0x01, 0x04, 0x01}, repeat(0xFF, 4), {0xFE}});
    EXPECT_EQ(walk(block, 0x00), padded(block, 0x00)) << "commands ran without the run flag";

    // Byte 0x3C is set to 0xFF and comes back as 0x7F, so only its top bit is cleared. The 0x80 at
    // byte 4 shows the button read still ran.
    bytes with_status = block;
    with_status.resize(0x3D, 0);
    with_status[0x3C] = 0xFF;
    bytes out = walk(with_status);
    EXPECT_EQ(out[0x3C], 0x7F);
    EXPECT_EQ(out[4], 0x80);
}

TEST_F(JoybusTest, EepromWriteStoresOneBlock) {
    // Layout: four channel skips, send count 0x0A (command, block number and eight data bytes),
    // receive count 1, command 0x05, then block 7, which covers EEPROM bytes 56 to 63.
    bytes block = {0x00, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x05, 0x07, 0xB0,
                   0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xFF, 0xFE};
    bytes out = walk(block);
    // Bytes 55 and 64 keep their index values, so the write touched exactly one 8-byte block.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(eeprom[7 * 8 + i], 0xB0 + i);
    EXPECT_EQ(eeprom[7 * 8 - 1], uint8_t(7 * 8 - 1));
    EXPECT_EQ(eeprom[8 * 8], uint8_t(8 * 8));
    // The reply byte sits after the four skips, the two counts, the command, the block number and
    // the eight data bytes, at index 16. It changes from 0xFF to 0x00.
    EXPECT_EQ(out[16], 0x00) << "the write's one reply byte";

    // A write that carries fewer than eight data bytes stores only those it has.
    bytes short_block = {0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x05, 0x09, 0xC0, 0xC1, 0xFF, 0xFE};
    // A send count of 4 carries only two data bytes for block 9. Bytes 72 and 73 change, and byte
    // 74 keeps 74.
    walk(short_block);
    EXPECT_EQ(eeprom[9 * 8], 0xC0);
    EXPECT_EQ(eeprom[9 * 8 + 1], 0xC1);
    EXPECT_EQ(eeprom[9 * 8 + 2], uint8_t(9 * 8 + 2));
}

// A length of 0 or below gives 0. The value 0xB8 for 32 bytes of 0x80 is also the CRC of the
// Rumble Pak probe reply checked in PakReads.
TEST_F(JoybusTest, DataCrc) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    const bytes zeros = repeat(0x00, 32);
    const bytes rumble = repeat(0x80, 32);
    EXPECT_EQ(pak_data_crc(abc, 3), 0xE8);
    EXPECT_EQ(pak_data_crc(zeros.data(), 32), 0x00);
    EXPECT_EQ(pak_data_crc(rumble.data(), 32), 0xB8);
    EXPECT_EQ(pak_data_crc(abc, 0), 0x00);
    EXPECT_EQ(pak_data_crc(abc, -1), 0x00);
    // The decimal digits become hex nibbles: 59 becomes 0x59, and 7 becomes 0x07.
    EXPECT_EQ(pif_bcd_encode(59), 0x59);
    EXPECT_EQ(pif_bcd_encode(7), 0x07);
}

// A pak read block: channel skips, 0x02 with the address, and room for the reply.
bytes pak_read_block(int channel, uint16_t address, uint8_t receive) {
    // Worked example: channel 2, address 0x8001 and receive 33 give 00 00 03 21 02 80 01, then 33
    // bytes of 0xFF, then 0xFE. The send count 3 covers the command and the two address bytes.
    bytes block = repeat(0x00, channel);
    bytes command = {0x03, receive, 0x02, uint8_t(address >> 8), uint8_t(address)};
    block.insert(block.end(), command.begin(), command.end());
    block.resize(block.size() + receive, 0xFF);
    block.push_back(0xFE);
    return block;
}

// Each case states only the data bytes; the loop derives the rest of the expected image from them.
TEST_F(JoybusTest, PakReads) {
    // A read at 0x7FE5 must return the bytes from 0x7FE0, so the low address bits play no part in
    // the data.
    const uint8_t* last32 = &controller_pak[0][0x7FE0];
    bytes last_bytes(last32, last32 + 32);
    struct Case {
        const char* name;
        int channel;
        uint16_t address;
        uint8_t receive;
        bool error;
        bytes data;  // expected data bytes; the CRC follows
    } cases[] = {
        {"last 32 bytes of a Controller Pak, address CRC ignored", 0, 0x7FE5, 33, false,
         last_bytes},
        {"Controller Pak probe at 0x8000", 0, 0x8001, 33, false, repeat(0x00, 32)},
        {"Controller Pak past 0x8000 has no answer", 0, 0x8020, 33, true, {}},
        {"Rumble Pak probe", 2, 0x8001, 33, false, repeat(0x80, 32)},
        {"Rumble Pak outside its probe range", 2, 0x4000, 33, false, repeat(0x00, 32)},
        {"no controller, no answer", 1, 0x0000, 33, true, {}},
        {"no pak, no answer", 3, 0x0000, 33, true, {}},
        {"a read past the pak's end is padded with 0", 0, 0x7FE0, 57, false,
         join({last_bytes, repeat(0x00, 24)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes in = pak_read_block(c.channel, c.address, c.receive);
        bytes expected = in;
        // The channel skips come first, then the send count, so the receive count sits at
        // channel+1. The reply follows the two counts, the command and two address bytes, at
        // channel+5.
        size_t count_at = c.channel + 1;
        size_t reply_at = c.channel + 5;
        // A failed read sets bit 7 of the receive count and leaves the reply room as 0xFF.
        if (c.error) {
            expected[count_at] |= 0x80;
        } else {
            std::copy(c.data.begin(), c.data.end(), expected.begin() + reply_at);
            // The CRC byte directly follows the data and covers any zero padding. For example, 57
            // received bytes are 32 data bytes, 24 zeros, and the CRC over all 56.
            expected[reply_at + c.data.size()] =
                pak_data_crc(c.data.data(), static_cast<int32_t>(c.data.size()));
        }
        EXPECT_EQ(walk(in), padded(expected));
    }
    // Index 39 is the byte after channel 2's 32 data bytes (2 + 5 + 32).
    uint8_t probe_crc = walk(pak_read_block(2, 0x8001, 33))[2 + 5 + 32];
    EXPECT_EQ(probe_crc, 0xB8);
}

TEST_F(JoybusTest, PakWrites) {
    // 32 bytes to the last block of port 0's pak.
    bytes data(32);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0xA0 + i);
    // Send count 35 is the command, two address bytes and 32 data bytes. The reply byte at 5+32 =
    // 37 must be the CRC of the data written.
    bytes block = join({{35, 0x01, 0x03, 0x7F, 0xE0}, data, {0xFF, 0xFE}});
    bytes out = walk(block);
    EXPECT_EQ(bytes(&controller_pak[0][0x7FE0], &controller_pak[0][0x8000]), data);
    EXPECT_EQ(out[37], pak_data_crc(data.data(), 32));

    // A longer write stops at the pak's end; the next port's pak is untouched.
    bytes before_next(&controller_pak[1][0], &controller_pak[1][64]);
    // Send count 51 carries 48 bytes from 0x7FE0. Only 32 fit before the pak's end, and the 16
    // left over must not reach port 1's pak.
    bytes long_data(48, 0x5A);
    walk(join({{51, 0x01, 0x03, 0x7F, 0xE0}, long_data, {0xFF, 0xFE}}));
    EXPECT_EQ(controller_pak[0][0x7FFF], 0x5A);
    EXPECT_EQ(bytes(&controller_pak[1][0], &controller_pak[1][64]), before_next);

    // Rumble on, then off; the status byte plays no part.
    struct Case {
        const char* name;
        uint16_t address;
        uint8_t value;
        uint8_t rumble;
    } rumble_cases[] = {
        {"motor on", 0xC01B, 0x01, 1},
        {"other addresses do nothing", 0x8000, 0x00, 1},
        {"motor off", 0xC000, 0x00, 0},
    };
    for (const Case& c : rumble_cases) {
        SCOPED_TRACE(c.name);
        bytes rumble_block =
            join({{0x00, 0x00, 35, 0x01, 0x03, uint8_t(c.address >> 8), uint8_t(c.address)},
                  repeat(c.value, 32),
                  {0xFF, 0xFE}});
        bytes result = walk(rumble_block);
        EXPECT_EQ(port_records[2].rumble, c.rumble);
        bytes sent = repeat(c.value, 32);
        EXPECT_EQ(result[39], pak_data_crc(sent.data(), 32));
    }
}

// A receive count of 0 leaves the whole block as it was, both for the read at 0x8001 and for the
// write at 0xC000.
TEST_F(JoybusTest, PakRepliesOfZeroLengthWriteNothing) {
    bytes read_block = {0x03, 0x00, 0x02, 0x80, 0x01, 0xFE};
    EXPECT_EQ(walk(read_block), padded(read_block));
    bytes write_block = {0x03, 0x00, 0x03, 0xC0, 0x00, 0xFE};
    EXPECT_EQ(walk(write_block), padded(write_block));
    // A write without data bytes has the CRC of nothing.
    bytes empty_write = {0x00, 0x00, 0x03, 0x01, 0x03, 0xC0, 0x00, 0xFF, 0xFE};
    // The reply byte at index 7 goes from 0xFF to 0, which matches pak_data_crc over zero bytes.
    EXPECT_EQ(walk(empty_write)[7], 0x00);
    EXPECT_EQ(port_records[2].rumble, 0);
}

TEST_F(JoybusTest, PakFormatLayout) {
    // Filling the pak with 0xAA first makes any byte that the format does not write fail the zero
    // checks below.
    std::memset(controller_pak[1], 0xAA, CONTROLLER_PAK_SIZE);
    core_random_seed(1234);
    pak_format(1);
    const uint8_t* pak = controller_pak[1];
    const uint8_t* id = &pak[0x20];
    // The 32-byte identifier at 0x20 must also appear at 0x60, 0x80 and 0xC0.
    for (uint32_t copy : {0x60u, 0x80u, 0xC0u})
        EXPECT_EQ(std::memcmp(&pak[copy], id, 32), 0) << std::hex << copy;
    EXPECT_EQ(id[24], 0x00);
    EXPECT_EQ(id[25], 0x01);
    EXPECT_EQ(id[26], 0x01);
    EXPECT_EQ(id[27], 0x00);
    uint32_t sum = 0;
    // The checksum is the sum of the fourteen big-endian 16-bit words in identifier bytes 0 to 27,
    // cut to 16 bits. The word after it is 0xFFF2 minus that sum. For example, a sum of 0x1234
    // gives 0xEDBE.
    for (int i = 0; i < 28; i += 2) sum += (id[i] << 8) | id[i + 1];
    uint32_t stored = (id[28] << 8) | id[29];
    uint32_t check = (id[30] << 8) | id[31];
    EXPECT_EQ(stored, sum & 0xFFFF);
    EXPECT_EQ(check, (0xFFF2 - stored) & 0xFFFF);
    // Both index tables are checked the same way: the first entry is 00 71, entries 1 to 4 are
    // zero, and every entry from page 5 to 127 is 00 03.
    for (uint32_t table : {0x100u, 0x200u}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(pak[table], 0x00);
        EXPECT_EQ(pak[table + 1], 0x71);
        for (uint32_t i = 2; i < 10; ++i) EXPECT_EQ(pak[table + i], 0x00) << i;
        for (uint32_t page = 5; page < 128; ++page) {
            EXPECT_EQ(pak[table + 2 * page], 0x00);
            EXPECT_EQ(pak[table + 2 * page + 1], 0x03);
        }
    }
    // Everything outside the identifier blocks and index tables is 0.
    for (uint32_t i = 0x300; i < CONTROLLER_PAK_SIZE; ++i) ASSERT_EQ(pak[i], 0) << i;
    for (uint32_t i = 0; i < 0x20; ++i) ASSERT_EQ(pak[i], 0) << i;

    // The identifier comes from the core's random source: the same seed, the same pak.
    bytes first(pak, pak + CONTROLLER_PAK_SIZE);
    core_random_seed(1234);
    pak_format(1);
    EXPECT_EQ(bytes(pak, pak + CONTROLLER_PAK_SIZE), first);
    core_random_seed(99);
    pak_format(1);
    EXPECT_NE(bytes(pak, pak + CONTROLLER_PAK_SIZE), first);
    // Other ports are untouched; a bad port number does nothing.
    EXPECT_EQ(controller_pak[0][5], uint8_t(5 * 3));
    pak_format(4);
    pak_format(-1);
}

}  // namespace
