// The PIF's joybus: the walk over the command block in PIF RAM and the devices that answer it
// (controllers with their Controller Pak or Rumble Pak, the cartridge EEPROM and clock).
#include <cstring>
#include <initializer_list>

#include "hooks.h"
#include "system.h"

uint8_t eeprom[EEPROM_SIZE];
uint8_t controller_pak[4][CONTROLLER_PAK_SIZE];

namespace {

constexpr uint32_t EEPROM_CHANNEL = 4;

// One command as the walk found it. Transmit bytes past the command's own count read as 0, and
// every reply byte a command does not set stays 0.
struct joybus_command {
    uint32_t channel;
    uint8_t transmit[64];
    uint32_t transmit_count;
    uint8_t reply[64];
    uint32_t reply_count;
};

uint32_t pak_address(const joybus_command& cmd) {
    // The low five bits are the address CRC, which is not checked.
    return ((uint32_t(cmd.transmit[1]) << 8) | cmd.transmit[2]) & ~0x1Fu;
}

bool eeprom_answer(joybus_command& cmd) {
    cmd.reply[0] = 0x00;
    cmd.reply[1] = save_type == SAVE_EEPROM_16K ? 0xC0 : 0x80;
    cmd.reply[2] = 0x00;
    return true;
}

bool status(joybus_command& cmd) {
    if (cmd.channel == EEPROM_CHANNEL) return eeprom_answer(cmd);
    if (cmd.channel > EEPROM_CHANNEL) return false;
    const port_record& port = port_records[cmd.channel & 3];
    if (port.status == 0 || port.status == 3) return false;
    if (port.status != 1) return eeprom_answer(cmd);
    cmd.reply[0] = 0x05;
    cmd.reply[1] = 0x00;
    cmd.reply[2] = port.pak != PAK_NONE ? 0x01 : 0x00;
    return true;
}

bool read_buttons(joybus_command& cmd) {
    const port_record& port = port_records[cmd.channel & 3];
    if (port.status != 1) return false;
    cmd.reply[0] = uint8_t(port.buttons >> 8);
    cmd.reply[1] = uint8_t(port.buttons);
    cmd.reply[2] = uint8_t(port.stick_x + 0x80);
    cmd.reply[3] = uint8_t(port.stick_y + 0x80);
    return true;
}

// Reply: receive count - 1 data bytes and their CRC. A receive count of 0 leaves no room for
// either, so nothing is replied.
bool pak_read(joybus_command& cmd) {
    uint32_t port_index = cmd.channel & 3;
    const port_record& port = port_records[port_index];
    if (port.status != 1) return false;
    if (cmd.reply_count == 0) return true;
    uint32_t address = pak_address(cmd);
    uint32_t data_count = cmd.reply_count - 1;
    uint8_t* data = cmd.reply;
    if (port.pak == PAK_CONTROLLER) {
        if (address < CONTROLLER_PAK_SIZE) {
            // The pak's own 32 KB only; bytes past its end read as 0.
            uint32_t available = CONTROLLER_PAK_SIZE - address;
            uint32_t count = data_count < available ? data_count : available;
            std::memcpy(data, &controller_pak[port_index][address], count);
        } else if (address != CONTROLLER_PAK_SIZE) {
            return false;
        }
    } else if (port.pak == PAK_RUMBLE) {
        if (address >= 0x8000 && address <= 0x8FFF) std::memset(data, 0x80, data_count);
    } else {
        return false;
    }
    data[data_count] = pak_data_crc(data, static_cast<int32_t>(data_count));
    return true;
}

bool pak_write(joybus_command& cmd) {
    uint32_t port_index = cmd.channel & 3;
    port_record& port = port_records[port_index];
    uint32_t address = pak_address(cmd);
    const uint8_t* data = &cmd.transmit[3];
    uint32_t data_count = cmd.transmit_count > 3 ? cmd.transmit_count - 3 : 0;
    if (port.pak == PAK_CONTROLLER && address < CONTROLLER_PAK_SIZE) {
        uint32_t available = CONTROLLER_PAK_SIZE - address;
        uint32_t count = data_count < available ? data_count : available;
        std::memcpy(&controller_pak[port_index][address], data, count);
    } else if (port.pak == PAK_RUMBLE && address == 0xC000 && data_count > 0) {
        port.rumble = data[0];
    }
    cmd.reply[0] = pak_data_crc(data, static_cast<int32_t>(data_count));
    return true;
}

bool eeprom_read(joybus_command& cmd) {
    if (cmd.channel != EEPROM_CHANNEL) return false;
    std::memcpy(cmd.reply, &eeprom[cmd.transmit[1] * 8u], 8);
    return true;
}

bool eeprom_write(joybus_command& cmd) {
    if (cmd.channel != EEPROM_CHANNEL) return false;
    // Only the data bytes the command carries are stored.
    uint32_t count = cmd.transmit_count > 2 ? cmd.transmit_count - 2 : 0;
    if (count > 8) count = 8;
    std::memcpy(&eeprom[cmd.transmit[1] * 8u], &cmd.transmit[2], count);
    return true;
}

bool rtc_status(joybus_command& cmd) {
    cmd.reply[0] = 0x00;
    cmd.reply[1] = 0x10;
    cmd.reply[2] = 0x00;
    return true;
}

// The clock is stopped at 2019-02-11 (a Monday), 15:13:00.
bool rtc_read(joybus_command& cmd) {
    switch (cmd.transmit[1]) {
        case 0:  // control block
            cmd.reply[1] = 0x02;
            return true;
        case 1:
            return true;  // the clock's battery-backed memory: nothing kept
        case 2: {
            const uint8_t time[9] = {
                uint8_t(pif_bcd_encode(0)),          // seconds
                uint8_t(pif_bcd_encode(13)),         // minutes
                uint8_t(pif_bcd_encode(15) | 0x80),  // hours, 24-hour flag in bit 7
                uint8_t(pif_bcd_encode(11)),         // day of the month
                uint8_t(pif_bcd_encode(2)),          // day of the week
                uint8_t(pif_bcd_encode(2)),          // month
                uint8_t(pif_bcd_encode(19)),         // year in the century
                uint8_t(pif_bcd_encode(20)),         // century
                0x00,
            };
            std::memcpy(cmd.reply, time, sizeof time);
            return true;
        }
        default:
            return false;
    }
}

bool run_command(joybus_command& cmd) {
    switch (cmd.transmit[0]) {
        case 0x00:
        case 0xFF:
            return status(cmd);
        case 0x01:
            return read_buttons(cmd);
        case 0x02:
            return pak_read(cmd);
        case 0x03:
            return pak_write(cmd);
        case 0x04:
            return eeprom_read(cmd);
        case 0x05:
            return eeprom_write(cmd);
        case 0x06:
            return rtc_status(cmd);
        case 0x07:
            return rtc_read(cmd);
        default:
            return false;
    }
}

}  // namespace

void pif_process_commands() {
    const uint8_t* snapshot = rcp_registers.pif_command_snapshot;
    if (snapshot[63] != 1) return;
    uint32_t channel = 0;
    uint32_t p = 0;
    while (p < 63) {
        uint8_t t = snapshot[p++];
        if (t == 0xFE) break;
        if (t & 0x80) continue;  // filler
        if (t == 0x00 || t >= 0x40) {
            ++channel;  // nothing for this channel
            continue;
        }
        uint8_t r = snapshot[p++];
        if (r == 0xFE) break;
        uint32_t reply_at = p + t;
        // A command or reply that would run past the end of PIF RAM ends the walk.
        if (reply_at + r > PIF_RAM_SIZE) break;
        joybus_command cmd = {};
        cmd.channel = channel;
        cmd.transmit_count = t;
        std::memcpy(cmd.transmit, &snapshot[p], t);
        cmd.reply_count = r;
        if (run_command(cmd)) {
            std::memcpy(&pif_ram[reply_at], cmd.reply, r);
            p = reply_at + r;
        } else {
            // No answer: flag the receive count and go on from the start of the reply area.
            pif_ram[reply_at - t - 1] |= 0x80;
            p = reply_at;
        }
        ++channel;
    }
    pif_ram[0x3C] &= ~0x80;
}

uint8_t pak_data_crc(const uint8_t* bytes, int32_t count) {
    if (count <= 0) return 0;
    // CRC-8, polynomial 0x85, most significant bit first, in its augmented form: the message
    // followed by eight zero bits.
    uint32_t crc = 0;
    for (int32_t i = 0; i <= count; ++i) {
        uint8_t byte = i < count ? bytes[i] : 0;
        for (int bit = 7; bit >= 0; --bit) {
            uint32_t out = crc & 0x80;
            crc = ((crc << 1) | ((byte >> bit) & 1)) & 0xFF;
            if (out) crc ^= 0x85;
        }
    }
    return static_cast<uint8_t>(crc);
}

int32_t pif_bcd_encode(int32_t n) {
    return (n / 10) * 16 | (n % 10);
}

void pak_format(int port) {
    if (port < 0 || port > 3) return;
    uint8_t* pak = controller_pak[port];
    std::memset(pak, 0, CONTROLLER_PAK_SIZE);
    // The identifier block: 24 random bytes, the pak's bank count and version, and two checksums.
    uint8_t id[32];
    for (int i = 0; i < 24; ++i) id[i] = uint8_t(core_random());
    id[24] = 0x00;
    id[25] = 0x01;
    id[26] = 0x01;
    id[27] = 0x00;
    uint32_t sum = 0;
    for (int i = 0; i < 28; i += 2) sum += (uint32_t(id[i]) << 8) | id[i + 1];
    uint32_t check = 0xFFF2 - sum;
    id[28] = uint8_t(sum >> 8);
    id[29] = uint8_t(sum);
    id[30] = uint8_t(check >> 8);
    id[31] = uint8_t(check);
    for (uint32_t at : {0x20u, 0x60u, 0x80u, 0xC0u}) std::memcpy(&pak[at], id, sizeof id);
    // Two copies of the page index: pages 0-4 hold the file system, 5-127 are free (0x0003).
    // Entry 0's low byte is the checksum of the free entries' low bytes (123 x 3 = 0x171).
    for (uint32_t table : {0x100u, 0x200u}) {
        for (uint32_t page = 5; page < 128; ++page) pak[table + 2 * page + 1] = 0x03;
        pak[table + 1] = 0x71;
    }
}
