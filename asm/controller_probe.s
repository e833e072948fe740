# A test cartridge for the headless runner: it reads controller 1 once through the PIF, as a
# game's input poll does, and prints the reply on the IS-Viewer debug console as
# "pad 0: BBBBXXYY" and a newline: the button word, then the stick's x and y as the controller
# sends them (signed bytes, 00 at the centre), in hex. Then it waits.
# The program runs uncached from RDRAM (cartridge.inc boots it).

        .set    noreorder
        .set    noat

        .equ    SEND, 0xA0200000        # the PIF RAM image sent
        .equ    BACK, 0xA0200040        # the PIF RAM image read back
        .equ    SI, 0xA4800000
        .equ    ISVIEWER, 0xB3FF0000    # length at +0x14, text from +0x20

        .include "cartridge.inc"
        cartridge_header "OSTREL64 PAD PROBE  ", "OP"

# ---------------------------------------------------------------------------------------------
        .text
main:
        # The commands: channel 0 sends one byte (0x01, read the controller) and takes four back,
        # then the end mark; byte 63 = 1 has the PIF run them.
        lui     $t0, %hi(SEND)
        addiu   $t1, $t0, 64
clear:
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, clear
        nop
        lui     $t0, %hi(SEND)
        lui     $t1, 0x0104
        ori     $t1, $t1, 0x01FF        # 01 04 01 FF
        sw      $t1, 0($t0)
        lui     $t1, 0xFFFF
        ori     $t1, $t1, 0xFFFE        # FF FF FF FE
        sw      $t1, 4($t0)
        ori     $t1, $zero, 1
        sw      $t1, 60($t0)

        # Into PIF RAM, and back with the replies.
        lui     $s0, %hi(SI)
        lui     $s1, 0x1FC0
        ori     $s1, $s1, 0x07C0
        lui     $t1, (SEND >> 16) & 0x1FFF
        sw      $t1, 0x00($s0)          # SI_DRAM_ADDR
        jal     si_wait
        sw      $s1, 0x10($s0)          # SI_PIF_ADDR_WR64B
        lui     $t1, (BACK >> 16) & 0x1FFF
        ori     $t1, $t1, BACK & 0xFFFF
        sw      $t1, 0x00($s0)
        jal     si_wait
        sw      $s1, 0x04($s0)          # SI_PIF_ADDR_RD64B

        # The four reply bytes (PIF RAM 3-6) as eight digits into the line.
        lui     $t0, %hi(BACK + 3)
        addiu   $t0, $t0, %lo(BACK + 3)
        addiu   $t1, $t0, 4
        lui     $t2, %hi(line + 7)
        addiu   $t2, $t2, %lo(line + 7)
        lui     $t3, %hi(digits)
        addiu   $t3, $t3, %lo(digits)
hex:
        lbu     $t4, 0($t0)
        srl     $t5, $t4, 4
        addu    $t5, $t5, $t3
        lbu     $t5, 0($t5)
        sb      $t5, 0($t2)
        andi    $t5, $t4, 0xF
        addu    $t5, $t5, $t3
        lbu     $t5, 0($t5)
        sb      $t5, 1($t2)
        addiu   $t0, $t0, 1
        bne     $t0, $t1, hex
        addiu   $t2, $t2, 2

        # The line to the console: word stores into its buffer, then the length.
        lui     $t0, %hi(line)
        addiu   $t0, $t0, %lo(line)
        lui     $t1, %hi(ISVIEWER)
        addiu   $t2, $t0, 16
print:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0x20($t1)
        bne     $t0, $t2, print
        addiu   $t1, $t1, 4
        lui     $t1, %hi(ISVIEWER)
        ori     $t3, $zero, 16
        sw      $t3, 0x14($t1)

idle:
        j       idle
        nop

# Waits while SI_STATUS shows the transfer busy.
si_wait:
        lw      $t1, 0x18($s0)
        andi    $t1, $t1, 1
        bne     $t1, $zero, si_wait
        nop
        jr      $ra
        nop

        .balign 4
line:
        .ascii  "pad 0: ........\n"
digits:
        .ascii  "0123456789ABCDEF"
