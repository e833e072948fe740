# The project's demo cartridge: a 320x240 32-bit picture drawn by the CPU alone (integer
# instructions, no RSP or RDP): a moving colour pattern with the emulator's name over it.
# The program runs uncached from RDRAM (cartridge.inc boots it).

        .set    noreorder
        .set    noat

        .equ    FRAMEBUFFER, 0xA0100000
        .equ    WIDTH, 320
        .equ    HEIGHT, 240
        .equ    SCALE, 4                # text pixels per font pixel

        .include "cartridge.inc"
        cartridge_header "OSTREL64 DEMO       ", "OD"

# ---------------------------------------------------------------------------------------------
        .text
main:
        # Video interface: 320x240 non-interlaced NTSC, 32-bit pixels.
        lui     $t0, %hi(vi_setup)
        addiu   $t0, $t0, %lo(vi_setup)
        lui     $t1, 0xA440
        addiu   $t2, $t1, 14 * 4
vi_loop:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, vi_loop
        nop

        # The general exception vector: our handler, copied to 0x80000180.
        copy_handler

        # The VI interrupt at the start of the vertical blank (half-line 0x200) wakes the idle
        # loop below; the CPU takes it through IP2 with interrupts enabled.
        lui     $t0, 0xA430
        ori     $t1, $zero, 0x0080      # MI_INTR_MASK: set VI
        sw      $t1, 0x0C($t0)
        lui     $t0, 0x3400             # Status: CU1, CU0, FR, IM2, IE
        ori     $t0, $t0, 0x0401
        mtc0    $t0, $12

        move    $s0, $zero              # frame counter

frame:

        # The pattern: red follows x, green y, blue x xor y, all sliding with the frame counter.
        lui     $a0, %hi(FRAMEBUFFER)
        move    $t1, $zero              # y
row:
        sll     $t2, $t1, 1             # green for the row
        subu    $t2, $t2, $s0
        andi    $t2, $t2, 0xFF
        sll     $t2, $t2, 16
        ori     $t2, $t2, 0xFF          # alpha
        move    $t3, $zero              # x
pixel:                                  # two pixels of one colour a step
        addu    $t4, $t3, $s0           # red
        andi    $t4, $t4, 0xFF
        sll     $t4, $t4, 24
        xor     $t5, $t3, $t1           # blue
        addu    $t5, $t5, $s0
        andi    $t5, $t5, 0xFF
        sll     $t5, $t5, 8
        or      $t4, $t4, $t5
        or      $t4, $t4, $t2
        sw      $t4, 0($a0)
        sw      $t4, 4($a0)
        addiu   $t3, $t3, 2
        sltiu   $t6, $t3, WIDTH
        bne     $t6, $zero, pixel
        addiu   $a0, $a0, 8
        addiu   $t1, $t1, 1
        sltiu   $t6, $t1, HEIGHT
        bne     $t6, $zero, row
        nop

        # The text, on a dark band.
        lui     $a0, %hi(FRAMEBUFFER + (64 * WIDTH * 4))
        addiu   $a0, $a0, %lo(FRAMEBUFFER + (64 * WIDTH * 4))
        lui     $t1, %hi(FRAMEBUFFER + (160 * WIDTH * 4))
        addiu   $t1, $t1, %lo(FRAMEBUFFER + (160 * WIDTH * 4))
band:
        sw      $zero, 0($a0)
        addiu   $a0, $a0, 4
        bne     $a0, $t1, band
        nop
        lui     $a0, %hi(line1)
        addiu   $a0, $a0, %lo(line1)
        ori     $a1, $zero, (WIDTH - 8 * 8 * SCALE) / 2
        jal     draw_text
        ori     $a2, $zero, 72
        lui     $a0, %hi(line2)
        addiu   $a0, $a0, %lo(line2)
        ori     $a1, $zero, (WIDTH - 4 * 8 * SCALE) / 2
        jal     draw_text
        ori     $a2, $zero, 116

        # Sleep until the vertical blank: a branch to itself lets the emulator skip ahead, and
        # the interrupt handler resumes after it.
idle:
        beq     $zero, $zero, idle
        nop
        b       frame
        addiu   $s0, $s0, 1

# Interrupt handler, run from 0x80000180: acknowledges the VI interrupt (a write to
# VI_V_CURRENT) and, when the CPU was idling, returns past the idle loop.
handler:
        lui     $k0, 0xA440
        sw      $zero, 0x10($k0)
        mfc0    $k0, $14                # EPC
        lui     $k1, %hi(idle)
        addiu   $k1, $k1, %lo(idle)
        bne     $k0, $k1, handler_return
        nop
        addiu   $k0, $k0, 8
        mtc0    $k0, $14
handler_return:
        eret
handler_end:

# draw_text: a0 glyph indexes ending with 0xFF, a1 x, a2 y. Draws in white at SCALE times size.
draw_text:
        lui     $v0, %hi(FRAMEBUFFER)
        ori     $t0, $zero, WIDTH * 4
        multu   $a2, $t0
        mflo    $t0
        addu    $v0, $v0, $t0
        sll     $t0, $a1, 2
        addu    $v0, $v0, $t0           # top left corner of the first character
        addiu   $v1, $zero, -1          # white
next_char:
        lbu     $t0, 0($a0)
        ori     $t1, $zero, 0xFF
        beq     $t0, $t1, text_done
        addiu   $a0, $a0, 1
        lui     $t1, %hi(font)
        addiu   $t1, $t1, %lo(font)
        sll     $t0, $t0, 3
        addu    $t1, $t1, $t0           # the glyph's eight rows
        move    $t2, $v0                # row start in the framebuffer
        ori     $t3, $zero, 8           # rows left
glyph_row:
        lbu     $t4, 0($t1)
        addiu   $t1, $t1, 1
        ori     $t5, $zero, SCALE       # copies of the row
scaled_row:
        move    $t6, $t2
        ori     $t7, $zero, 0x80        # column bit
glyph_column:
        and     $t8, $t4, $t7
        beq     $t8, $zero, blank
        nop
        sw      $v1, 0($t6)
        sw      $v1, 4($t6)
        sw      $v1, 8($t6)
        sw      $v1, 12($t6)
blank:
        srl     $t7, $t7, 1
        bne     $t7, $zero, glyph_column
        addiu   $t6, $t6, SCALE * 4
        addiu   $t5, $t5, -1
        bne     $t5, $zero, scaled_row
        addiu   $t2, $t2, WIDTH * 4
        addiu   $t3, $t3, -1
        bne     $t3, $zero, glyph_row
        nop
        b       next_char
        addiu   $v0, $v0, 8 * SCALE * 4
text_done:
        jr      $ra
        nop

        .section .rodata
        .align  2
vi_setup:
        .word   0x00003203              # status: 32-bit pixels, resampling only
        .word   FRAMEBUFFER & 0xFFFFFF  # origin
        .word   WIDTH                   # row length
        .word   0x200                   # interrupt at the start of the vertical blank
        .word   0                       # current line
        .word   0x03E52239              # burst
        .word   0x0000020D              # lines per field
        .word   0x00000C15              # line length
        .word   0x0C150C15              # leap
        .word   0x006C02EC              # horizontal video start and end
        .word   0x002501FF              # vertical video start and end
        .word   0x000E0204              # vertical burst
        .word   0x00000200              # x scale: 320 of 640
        .word   0x00000400              # y scale: 1.0

line1:  .byte   0, 1, 2, 3, 4, 5, 6, 7, 0xFF      # OSTREL64
line2:  .byte   8, 4, 9, 0, 0xFF                  # DEMO

# 8x8 glyphs, one byte a row, top row first, leftmost pixel in bit 7.
font:
        .byte   0x3C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x00   # O
        .byte   0x3C, 0x66, 0x60, 0x3C, 0x06, 0x66, 0x3C, 0x00   # S
        .byte   0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00   # T
        .byte   0x7C, 0x66, 0x66, 0x7C, 0x6C, 0x66, 0x66, 0x00   # R
        .byte   0x7E, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x7E, 0x00   # E
        .byte   0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x7E, 0x00   # L
        .byte   0x3C, 0x66, 0x60, 0x7C, 0x66, 0x66, 0x3C, 0x00   # 6
        .byte   0x0C, 0x1C, 0x3C, 0x6C, 0x7E, 0x0C, 0x0C, 0x00   # 4
        .byte   0x78, 0x6C, 0x66, 0x66, 0x66, 0x6C, 0x78, 0x00   # D
        .byte   0x63, 0x77, 0x7F, 0x6B, 0x63, 0x63, 0x63, 0x00   # M
