// The video interface's registers and picture size, and the audio interface's buffer queue.
#include <vector>

#include "machine_fixture.h"

namespace {

constexpr uint32_t VI_STATUS_REG = 0x04400000;
constexpr uint32_t VI_ORIGIN_REG = 0x04400004;
constexpr uint32_t VI_WIDTH_REG = 0x04400008;
constexpr uint32_t VI_V_CURRENT_REG = 0x04400010;
constexpr uint32_t VI_H_VIDEO_REG = 0x04400024;
constexpr uint32_t VI_V_VIDEO_REG = 0x04400028;
constexpr uint32_t VI_X_SCALE_REG = 0x04400030;
constexpr uint32_t VI_Y_SCALE_REG = 0x04400034;

class ViTest : public MachineTest {
protected:
    // Writes the four geometry registers through the bus and VI_STATUS last, so the final write
    // sees the whole geometry. Each write can re-derive the frame size, as the zero X scale write
    // in BlankKeepsTheSize shows.
    void geometry(uint32_t status, uint32_t h_video, uint32_t v_video, uint32_t x_scale,
                  uint32_t y_scale) {
        bus_write32(VI_H_VIDEO_REG, h_video, ~0u);
        bus_write32(VI_V_VIDEO_REG, v_video, ~0u);
        bus_write32(VI_X_SCALE_REG, x_scale, ~0u);
        bus_write32(VI_Y_SCALE_REG, y_scale, ~0u);
        bus_write32(VI_STATUS_REG, status, ~0u);
    }
};

TEST_F(ViTest, FrameSizes) {
    // The cases fit width = (H end - H start) x x_scale / 0x400 and height = half of (V end - V
    // start) x y_scale / 0x400, clamped to 640 x 480. For example, 0x2EC - 0x6C = 640 at 0x200
    // gives 320, and 0x1FF - 0x25 = 474 half-lines gives 237. A start past the end wraps to a huge
    // span that clamps, and 0xF200 keeps only 0x200.
    struct Case {
        const char* name;
        uint32_t status, h_video, v_video, x_scale, y_scale;
        uint32_t blank, width, height;
    } cases[] = {
        {"320 x 237", 0x3, 0x006C02EC, 0x002501FF, 0x200, 0x400, 0, 320, 237},
        {"doubled scales", 0x2, 0x006C02EC, 0x002501FF, 0x400, 0x800, 0, 640, 474},
        {"720 x 576 is clamped", 0x2, 0x000002D0, 0x00000240, 0x400, 0x800, 0, 640, 480},
        {"start past the end wraps and clamps", 0x2, 0x02EC006C, 0x01FF0025, 0x200, 0x400, 0, 640,
         480},
        {"scales use 12 bits", 0x3, 0x006C02EC, 0x002501FF, 0xF200, 0xF400, 0, 320, 237},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Width and height are primed to 1 so a case whose writes never set them fails instead of
        // passing on the previous case's values.
        vi_frame_width = 1;
        vi_frame_height = 1;
        geometry(c.status, c.h_video, c.v_video, c.x_scale, c.y_scale);
        EXPECT_EQ(rcp_registers.vi_blank, c.blank);
        EXPECT_EQ(vi_frame_width, c.width);
        EXPECT_EQ(vi_frame_height, c.height);
    }
}

TEST_F(ViTest, BlankKeepsTheSize) {
    geometry(0x3, 0x006C02EC, 0x002501FF, 0x200, 0x400);
    EXPECT_EQ(vi_frame_size_changed, 1u);
    // The flag is cleared by hand so the later check sees only what re-enabling the picture does.
    vi_frame_size_changed = 0;
    // Status 0 blanks the picture but keeps the last width and height for when it comes back.
    bus_write32(VI_STATUS_REG, 0, ~0u);
    EXPECT_EQ(rcp_registers.vi_blank, 1u);
    EXPECT_EQ(vi_frame_width, 320u);
    EXPECT_EQ(vi_frame_height, 237u);
    bus_write32(VI_STATUS_REG, 3, ~0u);
    EXPECT_EQ(rcp_registers.vi_blank, 0u);
    EXPECT_EQ(vi_frame_size_changed, 0u) << "same geometry, no change";
    // A zero width or height blanks the picture too.
    bus_write32(VI_X_SCALE_REG, 0, ~0u);
    EXPECT_EQ(rcp_registers.vi_blank, 1u);
    EXPECT_EQ(vi_frame_width, 320u);
}

TEST_F(ViTest, RegisterWrites) {
    rcp_registers.MI_INTR = MI_INTR_VI | MI_INTR_SI;
    rcp_registers.VI_V_CURRENT = 0x20;
    // A write to V_CURRENT keeps the line counter and only acknowledges the VI interrupt; SI stays
    // pending.
    bus_write32(VI_V_CURRENT_REG, 0x1234, ~0u);
    EXPECT_EQ(rcp_registers.VI_V_CURRENT, 0x20u);
    EXPECT_EQ(rcp_registers.MI_INTR, MI_INTR_SI);

    bus_write32(VI_ORIGIN_REG, 0xFF123456, ~0u);
    // The origin reads back cut to its low 24 bits: 0xFF123456 becomes 0x123456.
    EXPECT_EQ(bus_read32(VI_ORIGIN_REG, ~0u), 0x123456u);

    // The width is stored after the size is re-derived from the other registers.
    rcp_registers.VI_STATUS = 3;
    // These fields are set directly, not through the bus, so nothing is derived until the width
    // write. They are the same values as the "320 x 237" case.
    rcp_registers.VI_H_VIDEO = 0x006C02EC;
    rcp_registers.VI_V_VIDEO = 0x002501FF;
    rcp_registers.VI_X_SCALE = 0x200;
    rcp_registers.VI_Y_SCALE = 0x400;
    bus_write32(VI_WIDTH_REG, 0, ~0u);
    EXPECT_EQ(vi_frame_width, 640u) << "a width of 0 does not re-derive";
    // A nonzero width yields vi_frame_width 320 and is stored in VI_WIDTH.
    bus_write32(VI_WIDTH_REG, 320, ~0u);
    EXPECT_EQ(vi_frame_width, 320u);
    EXPECT_EQ(rcp_registers.VI_WIDTH, 320u);

    // Writes past the registers are dropped.
    bus_write32(0x04400038, 0xFFFFFFFF, ~0u);
    // 0x04400038 lies past the Y scale register at 0x04400034. The write must not spill into
    // another field such as V_CURRENT.
    EXPECT_EQ(rcp_registers.VI_V_CURRENT, 0x20u);
}

// The resampler as the audio interface sees it, recording what it is given.
std::vector<int16_t> appended;
std::vector<std::pair<double, double>> rate_calls;
int rate_result = 1;

// Takes the rate hook's place: it logs each (input, output) pair and answers with rate_result,
// which a test sets to 0 to refuse a rate.
int record_rate(double input_hz, double output_hz) {
    rate_calls.emplace_back(input_hz, output_hz);
    return rate_result;
}

// frames counts stereo frames, so 2 x frames samples are copied, left then right for each.
void record_append(const int16_t* pairs, size_t frames) {
    appended.insert(appended.end(), pairs, pairs + 2 * frames);
}

constexpr uint32_t AI_DRAM_ADDR_REG = 0x04500000;
constexpr uint32_t AI_LEN_REG = 0x04500004;
constexpr uint32_t AI_STATUS_REG = 0x0450000C;
constexpr uint32_t AI_DACRATE_REG = 0x04500010;
// Expected ai_countdown for a 0x1000-byte buffer at DAC rate 1520. The half-length second buffer
// in TwoBuffers gets half of it.
constexpr int32_t COUNTDOWN_0X1000_AT_1520 = 2999395;

class AiTest : public MachineTest {
protected:
    // Each test starts with empty logs, the recording hooks installed, an accepting rate hook, a
    // zero frame size and no pending MI interrupt, because these globals outlive a single test.
    void SetUp() override {
        MachineTest::SetUp();
        appended.clear();
        rate_calls.clear();
        rate_result = 1;
        hooks.audio_set_rate_ratio = record_rate;
        hooks.audio_append = record_append;
        resampler_frame_samples = 0;
        rcp_registers.MI_INTR = 0;
    }

    // Writes the address, then the length. Tests expect the buffer to be started or queued by the
    // time the length write returns.
    void push(uint32_t address, uint32_t length) {
        bus_write32(AI_DRAM_ADDR_REG, address, ~0u);
        bus_write32(AI_LEN_REG, length, ~0u);
    }

    // Marks each buffer: the left sample of every frame holds the buffer's tag.
    void tag_buffer(uint32_t address, uint32_t length, uint16_t tag) {
        // Each 32-bit word is one stereo frame. Its high half (the left sample) gets the tag and
        // its low half the frame's index within the buffer, so the first appended sample of any
        // buffer shows which buffer played.
        for (uint32_t a = address; a < address + length; a += 4)
            rdram[a >> 2] = (uint32_t(tag) << 16) | ((a - address) >> 2);
    }
};

TEST_F(AiTest, RateWritesRetuneTheResampler) {
    bus_write32(AI_DACRATE_REG, 1520, ~0u);
    ASSERT_EQ(rate_calls.size(), 1u);
    // The exact rate (32,006.4 Hz), not its whole hertz.
    EXPECT_EQ(rate_calls[0].first, 48681812.0 / 1521.0);
    EXPECT_EQ(rate_calls[0].second, 44100.0);
    // 735 is 44100 / 60; further down, 882 is 44100 / 50.
    EXPECT_EQ(resampler_frame_samples, 735);
    EXPECT_EQ(rcp_registers.ai_frequency, 48681812.0 / 1521.0);
    bus_write32(AI_DACRATE_REG, 1520, ~0u);
    EXPECT_EQ(rate_calls.size(), 1u) << "the same rate re-tuned again";

    // A refused rate leaves the frame size and is not retried.
    rate_result = 0;
    resampler_frame_samples = 123;
    // Only the low bits are kept, so 0x10000 | 2000 stores 2000. The hook is still called, and its
    // refusal keeps the frame size of 123.
    bus_write32(AI_DACRATE_REG, 0x10000 | 2000, ~0u);
    EXPECT_EQ(rcp_registers.AI_DACRATE, 2000u);
    EXPECT_EQ(rate_calls.size(), 2u);
    EXPECT_EQ(resampler_frame_samples, 123);
    // Rewriting the refused 2000 does not call the hook again.
    bus_write32(AI_DACRATE_REG, 2000, ~0u);
    EXPECT_EQ(rate_calls.size(), 2u);

    // 50 Hz consoles run the VI clock faster and take 882 samples a frame.
    refresh_rate = 50;
    rate_result = 1;
    bus_write32(AI_DACRATE_REG, 1520, ~0u);
    EXPECT_EQ(rate_calls.back().first, 49656530.0 / 1521.0);
    EXPECT_EQ(resampler_frame_samples, 882);
}

TEST_F(AiTest, TwoBuffers) {
    bus_write32(AI_DACRATE_REG, 1520, ~0u);
    rdram[0x10000 >> 2] = 0x11112222;
    rdram[0x10004 >> 2] = 0x8000FFFF;
    // 0x1000 bytes are 0x800 samples, all appended at once because nothing else is playing.
    // 0x8000FFFF becomes -0x8000 and -1 as signed samples.
    push(0x10000, 0x1000);
    EXPECT_EQ(rcp_registers.AI_STATUS, 0x40000000u);
    EXPECT_EQ(rcp_registers.ai_countdown, COUNTDOWN_0X1000_AT_1520);
    ASSERT_EQ(appended.size(), 0x1000u / 2);
    // Left (the word's high half) first.
    EXPECT_EQ(appended[0], 0x1111);
    EXPECT_EQ(appended[1], 0x2222);
    EXPECT_EQ(appended[2], -0x8000);
    EXPECT_EQ(appended[3], -1);

    tag_buffer(0x20000, 0x800, 0x0B0B);
    // A second buffer pushed while one plays is queued: status becomes 0xC0000001 and nothing is
    // appended yet.
    push(0x20000, 0x800);
    EXPECT_EQ(rcp_registers.AI_STATUS, 0xC0000001u);
    EXPECT_EQ(appended.size(), 0x1000u / 2) << "a queued buffer is copied when it starts";

    // One cycle short of the countdown raises nothing. The last cycle ends the first buffer,
    // raises AI, and starts the queued one. Its first sample, at index 0x800, carries tag 0x0B0B,
    // and its countdown is half because it is half as long.
    sched_tick(COUNTDOWN_0X1000_AT_1520 - 1);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_AI, 0u);
    sched_tick(1);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_AI, MI_INTR_AI);
    EXPECT_EQ(rcp_registers.AI_STATUS, 0x40000000u);
    ASSERT_EQ(appended.size(), (0x1000u + 0x800) / 2);
    EXPECT_EQ(appended[0x800], 0x0B0B);
    EXPECT_EQ(rcp_registers.ai_countdown, COUNTDOWN_0X1000_AT_1520 / 2);

    // The AI_STATUS write clears the interrupt and leaves the status.
    bus_write32(AI_STATUS_REG, 0xFFFFFFFF, ~0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_AI, 0u);
    EXPECT_EQ(rcp_registers.AI_STATUS, 0x40000000u);

    // Running out the second countdown empties the queue and raises the interrupt again.
    sched_tick(rcp_registers.ai_countdown);
    EXPECT_EQ(rcp_registers.AI_STATUS, 0u);
    EXPECT_EQ(rcp_registers.ai_fifo_count, 0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_AI, MI_INTR_AI);
}

TEST_F(AiTest, ThirdBufferPlaysLastAndAFourthIsDropped) {
    // At rate 100 the three 0x100-byte buffers fill the queue, and the fourth push is expected to
    // leave the count at 3.
    bus_write32(AI_DACRATE_REG, 100, ~0u);
    tag_buffer(0x10000, 0x100, 0xA);
    tag_buffer(0x20000, 0x100, 0xB);
    tag_buffer(0x30000, 0x100, 0xC);
    tag_buffer(0x40000, 0x100, 0xD);
    push(0x10000, 0x100);
    push(0x20000, 0x100);
    push(0x30000, 0x100);
    EXPECT_EQ(rcp_registers.ai_fifo_count, 3u);
    push(0x40000, 0x100);
    EXPECT_EQ(rcp_registers.ai_fifo_count, 3u);
    // Five ticks cover more than the three buffers. A countdown of zero or below ticks 1, so the
    // loop never asks for a zero step.
    for (int i = 0; i < 5; ++i)
        sched_tick(rcp_registers.ai_countdown > 0 ? rcp_registers.ai_countdown : 1);
    std::vector<int16_t> order;
    // Each buffer holds 0x80 samples, so stepping by 0x100 / 2 picks each buffer's first left
    // sample, which is its tag.
    for (size_t i = 0; i < appended.size(); i += 0x100 / 2) order.push_back(appended[i]);
    EXPECT_EQ(order, (std::vector<int16_t>{0xA, 0xB, 0xC})) << "a queued buffer was lost";
    EXPECT_EQ(rcp_registers.AI_STATUS, 0u);
}

TEST_F(AiTest, EightKilobyteBoundary) {
    bus_write32(AI_DACRATE_REG, 100, ~0u);
    tag_buffer(0x100000, 0x2000, 0xA);
    tag_buffer(0x200000, 0x100, 0xB);
    tag_buffer(0x202000, 0x100, 0xC);
    // 0x100000 + 0x2000 ends on an 8 KB boundary, which sets ai_ended_on_8k.
    push(0x100000, 0x2000);
    EXPECT_EQ(rcp_registers.ai_ended_on_8k, 1u);
    // Although it is pushed at 0x200000, the next buffer is expected to be read from 0x202000. So
    // tag 0xB never appears and sample 0x1000 carries 0xC.
    push(0x200000, 0x100);
    sched_tick(rcp_registers.ai_countdown);
    ASSERT_EQ(appended.size(), (0x2000u + 0x100) / 2);
    EXPECT_EQ(appended[0x2000 / 2], 0xC) << "the next buffer is read 8 KB further on";
    EXPECT_EQ(rcp_registers.ai_fifo[1].dram_addr, 0x202000u);
    EXPECT_EQ(rcp_registers.ai_ended_on_8k, 0u);
}

TEST_F(AiTest, TinyBuffersStillEnd) {
    // At rate 0 a 2-byte push holds one sample, which is half a frame. The countdown still comes
    // out as 1, so the buffer ends after one cycle.
    bus_write32(AI_DACRATE_REG, 0, ~0u);
    push(0x1000, 2);
    EXPECT_EQ(rcp_registers.ai_countdown, 1);
    EXPECT_TRUE(appended.empty()) << "half a stereo frame is not delivered";
    sched_tick(1);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_AI, MI_INTR_AI);
    EXPECT_EQ(rcp_registers.AI_STATUS, 0u);
}

TEST_F(AiTest, QueueEdges) {
    // A zero length queues nothing.
    push(0x1000, 0);
    EXPECT_EQ(rcp_registers.ai_fifo_count, 0u);
    EXPECT_EQ(rcp_registers.AI_STATUS, 0u);
    // A completion with nothing queued does nothing.
    ai_dma_done();
    EXPECT_EQ(rcp_registers.ai_fifo_count, 0u);
    EXPECT_EQ(rcp_registers.MI_INTR & MI_INTR_AI, 0u);
    // Address and length are masked.
    push(0xFF7FFFFF, 0xFFFFFFFF);
    EXPECT_EQ(rcp_registers.AI_DRAM_ADDR, 0x7FFFF8u);
    EXPECT_EQ(rcp_registers.AI_LEN, 0x3FFFFu);
}

TEST_F(AiTest, SamplesPastRdramAreSilence) {
    rdram[(RDRAM_SIZE >> 2) - 2] = 0x00010002;
    rdram[(RDRAM_SIZE >> 2) - 1] = 0x00030004;
    // Reads the last two words of RDRAM and then 8 bytes past its end, which come back as four
    // zero samples.
    push(RDRAM_SIZE - 8, 16);
    EXPECT_EQ(appended, (std::vector<int16_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    // Up to 0xFFFFF8 + 0x3FFFF: all past RDRAM.
    appended.clear();
    // Finishing the first buffer lets the second push start at once and append, since a queued
    // buffer is copied only when it starts.
    sched_tick(rcp_registers.ai_countdown);
    push(0xFFFFF8, 0x3FFFF);
    // The odd 0x3FFFF length delivers 0x3FFFC bytes of whole frames, which is 0x1FFFE samples.
    EXPECT_EQ(appended.size(), 0x3FFFCu / 2);
    for (int16_t sample : appended) ASSERT_EQ(sample, 0);
}

}  // namespace
