// The video interface's registers and the size of the picture they describe. Scan-out and the
// VI interrupt belong to the frame driver.
#include "system.h"

uint32_t vi_frame_width = 640;
uint32_t vi_frame_height = 480;
uint32_t vi_frame_size_changed = 1;

namespace {
constexpr uint32_t MAX_FRAME_WIDTH = 640;
constexpr uint32_t MAX_FRAME_HEIGHT = 480;
}  // namespace

void vi_update_frame_size() {
    rcp_register_block& r = rcp_registers;
    // Active video start and end are in the low and high halves (10 bits each); the scales are
    // 2.10 fixed point. Vertical positions count half-lines. A start past the end wraps to a huge
    // size that the clamp below turns into the largest picture.
    uint32_t h_start = (r.VI_H_VIDEO >> 16) & 0x3FF;
    uint32_t h_end = r.VI_H_VIDEO & 0x3FF;
    uint32_t v_start = ((r.VI_V_VIDEO >> 16) & 0x3FF) >> 1;
    uint32_t v_end = (r.VI_V_VIDEO & 0x3FF) >> 1;
    uint32_t width = ((r.VI_X_SCALE & 0xFFF) * (h_end - h_start)) >> 10;
    uint32_t height = ((r.VI_Y_SCALE & 0xFFF) * (v_end - v_start)) >> 10;
    if (width == 0 || height == 0 || (r.VI_STATUS & 3) == 0) {
        r.vi_blank = 1;
        return;
    }
    r.vi_blank = 0;
    if (width > MAX_FRAME_WIDTH) width = MAX_FRAME_WIDTH;
    if (height > MAX_FRAME_HEIGHT) height = MAX_FRAME_HEIGHT;
    if (width != vi_frame_width || height != vi_frame_height) {
        vi_frame_width = width;
        vi_frame_height = height;
        vi_frame_size_changed = 1;
    }
}

void vi_reg_write(uint32_t address, uint32_t value) {
    rcp_register_block& r = rcp_registers;
    switch ((address - 0x04400000) >> 2) {
        case 0:
            r.VI_STATUS = value;
            vi_update_frame_size();
            break;
        case 1:
            r.VI_ORIGIN = value & 0xFFFFFF;
            break;
        case 2:
            // The size is re-derived before the new width is stored.
            if (value != r.VI_WIDTH && value != 0) vi_update_frame_size();
            r.VI_WIDTH = value;
            break;
        case 3:
            r.VI_V_INTR = value;
            break;
        case 4:
            mi_clear_interrupt(MI_INTR_VI);
            break;  // VI_V_CURRENT is not stored
        case 5:
            r.VI_BURST = value;
            break;
        case 6:
            r.VI_V_SYNC = value;
            vi_update_frame_size();
            break;
        case 7:
            r.VI_H_SYNC = value;
            vi_update_frame_size();
            break;
        case 8:
            r.VI_LEAP = value;
            break;
        case 9:
            r.VI_H_VIDEO = value;
            vi_update_frame_size();
            break;
        case 10:
            r.VI_V_VIDEO = value;
            vi_update_frame_size();
            break;
        case 11:
            r.VI_V_BURST = value;
            break;
        case 12:
            r.VI_X_SCALE = value;
            vi_update_frame_size();
            break;
        case 13:
            r.VI_Y_SCALE = value;
            vi_update_frame_size();
            break;
        default:
            break;
    }
}
