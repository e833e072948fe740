// The audio interface: a two-entry queue of sample buffers in RDRAM. A buffer's samples go to
// the resampler when it starts; a countdown marks when the console would have played it.
#include <algorithm>

#include "hooks.h"
#include "system.h"

int32_t resampler_frame_samples = 0;

namespace {

constexpr uint32_t AI_STATUS_FULL = 0x80000001;  // bits 31 and 0 move together
constexpr uint32_t AI_STATUS_BUSY = 0x40000000;
constexpr uint32_t AI_BOUNDARY = 0x2000;
// The queue holds two buffers; one more may be pushed while two are queued, into the slot of the
// buffer that is playing (its samples are already gone). Further pushes are dropped so a queued
// buffer is never overwritten.
constexpr uint32_t AI_QUEUE_LIMIT = 3;

double vi_clock_hz() {
    return refresh_rate == 60 ? 48681812.0 : 49656530.0;
}

// The console's halfword at byte offset a of RDRAM; outside the 8 MB it reads as silence.
int16_t rdram_sample(uint32_t a) {
    if (a >= RDRAM_SIZE) return 0;
    uint32_t word = rdram[a >> 2];
    return static_cast<int16_t>((a & 2) ? word : word >> 16);
}

// Each console word is one stereo frame with the left sample in its high half; the resampler
// takes left then right.
void copy_samples(uint32_t dram_addr, uint32_t length) {
    uint32_t start = dram_addr & ~1u;
    // Whole frames only: a trailing half frame (a length of 2 mod 4) is dropped.
    uint32_t frames = (length & ~1u) / 4;
    int16_t pairs[512];
    for (uint32_t done = 0; done < frames;) {
        uint32_t chunk = std::min<uint32_t>(frames - done, sizeof pairs / sizeof pairs[0] / 2);
        for (uint32_t i = 0; i < chunk; ++i) {
            uint32_t a = start + 4 * (done + i);
            pairs[2 * i] = rdram_sample(a);
            pairs[2 * i + 1] = rdram_sample(a + 2);
        }
        hooks.audio_append(pairs, chunk);
        done += chunk;
    }
}

// `late`: cycles by which the step that ended the previous buffer ran past its end. The console
// plays its buffers back to back, so they come off this buffer's time.
void start_buffer(int32_t late) {
    rcp_register_block& r = rcp_registers;
    ai_fifo_entry& e = r.ai_fifo[r.ai_fifo_read_index];
    // When the last buffer ended on an 8 KB boundary the next one is read 8 KB further on.
    if (r.ai_ended_on_8k) e.dram_addr += AI_BOUNDARY;
    copy_samples(e.dram_addr, e.length);
    r.AI_STATUS |= AI_STATUS_BUSY;
    // One stereo frame per (AI_DACRATE + 1) VI clocks. At least one cycle, so that even a tiny
    // buffer ends and raises its interrupt.
    float frames = static_cast<float>(e.length) * 0.25f;
    double cycles = (r.AI_DACRATE + 1) * cycles_per_vi_clock * static_cast<double>(frames);
    int32_t countdown = static_cast<int32_t>(cycles) - late;
    r.ai_countdown = countdown < 1 ? 1 : countdown;
    r.ai_ended_on_8k = (e.dram_addr + e.length) % AI_BOUNDARY == 0 ? 1 : 0;
}

}  // namespace

void ai_push_buffer(uint32_t dram_addr, uint32_t length) {
    rcp_register_block& r = rcp_registers;
    if (r.ai_fifo_count >= AI_QUEUE_LIMIT) return;
    r.ai_fifo[r.ai_fifo_write_index] = ai_fifo_entry{dram_addr, length};
    r.ai_fifo_write_index ^= 1;
    r.ai_fifo_count += 1;
    if (r.ai_fifo_count >= 2) r.AI_STATUS |= AI_STATUS_FULL;
    if (!(r.AI_STATUS & AI_STATUS_BUSY)) ai_start_dma();
}

void ai_start_dma() {
    if (rcp_registers.ai_fifo_count == 0) return;
    start_buffer(0);
}

void ai_dma_done() {
    rcp_register_block& r = rcp_registers;
    if (r.ai_fifo_count == 0) return;
    // A step of many cycles at once (an idle loop's rest of the slice) ends the buffer late by
    // what it ran past the end: the countdown's value below 0.
    const int32_t late = r.ai_countdown < 0 ? -r.ai_countdown : 0;
    r.ai_fifo_read_index ^= 1;
    r.ai_fifo_count -= 1;
    if (r.ai_fifo_count < 2) r.AI_STATUS &= ~AI_STATUS_FULL;
    mi_raise_interrupt(MI_INTR_AI);
    if (r.ai_fifo_count > 0) {
        start_buffer(late);
    } else {
        r.AI_STATUS &= ~AI_STATUS_BUSY;
        r.ai_ended_on_8k = 0;
    }
}

int ai_set_frequency(double frequency_hz, int32_t output_rate) {
    if (!hooks.audio_set_rate_ratio(frequency_hz, output_rate)) return 0;
    resampler_frame_samples = output_rate / static_cast<int32_t>(refresh_rate);
    return 1;
}

void ai_reg_write(uint32_t address, uint32_t value) {
    rcp_register_block& r = rcp_registers;
    switch ((address - 0x04500000) >> 2) {
        case 0:
            r.AI_DRAM_ADDR = value & 0xFFFFF8;
            break;
        case 1:
            r.AI_LEN = value & 0x3FFFF;
            if (r.AI_LEN != 0) ai_push_buffer(r.AI_DRAM_ADDR, r.AI_LEN);
            break;
        case 2:
            r.AI_CONTROL = value;
            break;
        case 3:
            mi_clear_interrupt(MI_INTR_AI);
            break;  // AI_STATUS itself is read-only
        case 4: {
            r.AI_DACRATE = value & 0x3FFF;
            // The exact rate, not its whole hertz: the resampler plays at the game's pitch.
            double frequency = vi_clock_hz() / (r.AI_DACRATE + 1);
            if (frequency == r.ai_frequency) break;
            // The rate is recorded before the re-tune, so a rate the resampler refused is not
            // tried again until a different one is written.
            r.ai_frequency = frequency;
            ai_set_frequency(frequency, host_rate);
            break;
        }
        case 5:
            r.AI_BITRATE = value & 0xF;
            break;
        default:
            break;
    }
}
