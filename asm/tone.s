# A test cartridge for the sound path: it plays a sine of exactly a fiftieth of its rate through
# the audio interface, whose divider the build sets (--defsym DIVIDER=n: the rate is the video
# clock over n + 1), and keeps the interface's queue full for as long as it runs. One buffer of
# ten periods is queued again and again: at the start, then from the AI interrupt that each
# buffer's end raises, while the program sleeps in an idle loop as games do.
# The program runs uncached from RDRAM (cartridge.inc boots it).

        .set    noreorder
        .set    noat

        .equ    AI, 0xA4500000
        .equ    FRAMES, 500             # ten periods of the table

        .include "cartridge.inc"
        cartridge_header "OSTREL64 TONE       ", "OT"

# ---------------------------------------------------------------------------------------------
        .text
main:
        copy_handler
        lui     $s0, %hi(AI)
        ori     $t0, $zero, DIVIDER
        sw      $t0, 0x10($s0)          # AI_DACRATE
        ori     $t0, $zero, 15
        sw      $t0, 0x14($s0)          # AI_BITRATE
        ori     $t0, $zero, 1
        sw      $t0, 0x08($s0)          # AI_CONTROL: DMA on
        # The buffer's physical address (it lies far below the first 8 KB boundary, so the
        # interface reads every copy from the same place) and length in bytes; AI_STATUS with
        # two buffers queued, one of them playing.
        lui     $s1, %hi(buffer)
        addiu   $s1, $s1, %lo(buffer)
        lui     $t0, 0x1FFF
        ori     $t0, $t0, 0xFFFF
        and     $s1, $s1, $t0
        ori     $s2, $zero, FRAMES * 4
        lui     $s3, 0xC000
        ori     $s3, $s3, 0x0001
fill:
        lw      $t0, 0x0C($s0)
        beq     $t0, $s3, filled
        nop
        sw      $s1, 0x00($s0)          # AI_DRAM_ADDR
        b       fill
        sw      $s2, 0x04($s0)          # AI_LEN queues the buffer
filled:
        lui     $t0, 0xA430
        ori     $t1, $zero, 0x0020      # MI_INTR_MASK: set AI
        sw      $t1, 0x0C($t0)
        ori     $t0, $zero, 0x0401      # Status: IM2, IE
        mtc0    $t0, $12
idle:
        beq     $zero, $zero, idle
        nop

# Interrupt handler, run from 0x80000180: acknowledges the AI interrupt (a write to AI_STATUS)
# and queues the buffer until the queue is full again.
handler:
        sw      $zero, 0x0C($s0)
1:
        lw      $k0, 0x0C($s0)
        beq     $k0, $s3, 2f
        nop
        sw      $s1, 0x00($s0)
        b       1b
        sw      $s2, 0x04($s0)
2:
        eret
handler_end:

# Fifty frames a period, 12000 x sin(2 pi k / 50), the same sample left and right.
        .balign 8
buffer:
        .rept   FRAMES / 50
        .word   0x00000000, 0x05E005E0, 0x0BA80BA8, 0x11411141, 0x16951695
        .word   0x1B8D1B8D, 0x20172017, 0x241E241E, 0x27942794, 0x2A6A2A6A
        .word   0x2C952C95, 0x2E0B2E0B, 0x2EC82EC8, 0x2EC82EC8, 0x2E0B2E0B
        .word   0x2C952C95, 0x2A6A2A6A, 0x27942794, 0x241E241E, 0x20172017
        .word   0x1B8D1B8D, 0x16951695, 0x11411141, 0x0BA80BA8, 0x05E005E0
        .word   0x00000000, 0xFA20FA20, 0xF458F458, 0xEEBFEEBF, 0xE96BE96B
        .word   0xE473E473, 0xDFE9DFE9, 0xDBE2DBE2, 0xD86CD86C, 0xD596D596
        .word   0xD36BD36B, 0xD1F5D1F5, 0xD138D138, 0xD138D138, 0xD1F5D1F5
        .word   0xD36BD36B, 0xD596D596, 0xD86CD86C, 0xDBE2DBE2, 0xDFE9DFE9
        .word   0xE473E473, 0xE96BE96B, 0xEEBFEEBF, 0xF458F458, 0xFA20FA20
        .endr
