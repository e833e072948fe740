# Stand-in PIF boot ROM, for tests and the demo only (users supply their console's own dump).
# It leaves the machine as the console's boot program leaves it for a cartridge's boot code:
# coprocessor 0 set up, PI domain 1 timing from the header, the boot code copied from cartridge
# 0x40-0xFFF to DMEM 0x40, IMEM holding the first words of the console's second boot stage (the
# 6105 boot code decodes with them), the registers the boot code reads, then a jump to DMEM 0x40.
# The checksum handshake with the PIF is skipped.

        .set    noreorder
        .set    noat
        .text
        .globl  _start

# Header country codes of 50 Hz regions, one bit per letter from 'A': B C D F H I L P S U W X Y.
        .equ    PAL_LETTERS, (1<<1)|(1<<2)|(1<<3)|(1<<5)|(1<<7)|(1<<8)|(1<<11)|(1<<15)|(1<<18)|(1<<20)|(1<<22)|(1<<23)|(1<<24)

_start:
        lui     $t0, 0x3400             # Status: CU1, CU0, FR
        mtc0    $t0, $12
        lui     $t0, 0x0006             # Config: big-endian, kseg0 cacheable
        ori     $t0, $t0, 0xE463
        mtc0    $t0, $16

        # PI domain 1 timing from the header's first word: latency, pulse width, page size, release.
        lui     $t1, 0xA460
        lui     $t2, 0xB000
        lw      $t0, 0($t2)
        andi    $t3, $t0, 0xFF
        sw      $t3, 0x14($t1)
        srl     $t3, $t0, 8
        andi    $t3, $t3, 0xFF
        sw      $t3, 0x18($t1)
        srl     $t3, $t0, 16
        andi    $t3, $t3, 0x0F
        sw      $t3, 0x1C($t1)
        srl     $t3, $t0, 20
        andi    $t3, $t3, 0x03
        sw      $t3, 0x20($t1)

        # The cartridge's boot code: 0xFC0 bytes from cartridge 0x40 to DMEM 0x40.
        ori     $t0, $t2, 0x0040
        lui     $t1, 0xA400
        ori     $t1, $t1, 0x0040
        lui     $t2, 0xA400
        ori     $t2, $t2, 0x1000
copy_boot:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, copy_boot
        nop

        # IMEM 0x000-0x01F: the second stage's first eight instructions.
        lui     $t0, %hi(stage2_head)
        addiu   $t0, $t0, %lo(stage2_head)
        lui     $t1, 0xA400
        ori     $t1, $t1, 0x1000
        addiu   $t2, $t1, 0x20
copy_head:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, copy_head
        nop

        # The boot word at PIF RAM 0x24: bit 19 ROM type (s3), 17 reset type (s5), 8-15 the
        # checksum seed (s6), 18 version (s7).
        lui     $t0, 0xBFC0
        lw      $t0, 0x07E4($t0)
        srl     $s3, $t0, 19
        andi    $s3, $s3, 1
        srl     $s5, $t0, 17
        andi    $s5, $s5, 1
        srl     $s6, $t0, 8
        andi    $s6, $s6, 0xFF
        srl     $s7, $t0, 18
        andi    $s7, $s7, 1

        # TV type (s4) from the header's country code: 0 for 50 Hz regions (which also add 6 to
        # the version), 1 otherwise.
        ori     $s4, $zero, 1
        lui     $t0, 0xB000
        lw      $t0, 0x3C($t0)
        srl     $t0, $t0, 8
        andi    $t0, $t0, 0xFF
        addiu   $t0, $t0, -0x41
        sltiu   $t1, $t0, 26
        beq     $t1, $zero, registers
        nop
        lui     $t2, %hi(PAL_LETTERS)
        ori     $t2, $t2, %lo(PAL_LETTERS)
        srlv    $t2, $t2, $t0
        andi    $t2, $t2, 1
        beq     $t2, $zero, registers
        nop
        ori     $s4, $zero, 0
        ori     $s7, $s7, 6

registers:
        lui     $sp, 0xA400             # stack at the top of IMEM
        ori     $sp, $sp, 0x1FF0
        lui     $t3, 0xA400             # the boot code's entry
        ori     $t3, $t3, 0x0040
        lui     $ra, 0xA400             # a return address inside IMEM: negative
        ori     $ra, $ra, 0x1550
        jr      $t3
        nop

# The second stage's first instructions: wait for the PIF, then read the boot word.
stage2_head:
        lui     $t5, 0xBFC0
stage2_wait:
        lw      $t0, 0x07FC($t5)
        addiu   $t5, $t5, 0x07C0
        andi    $t0, $t0, 0x0080
        bnel    $t0, $zero, stage2_wait
        lui     $t5, 0xBFC0
        lw      $t0, 0x0024($t5)
        lui     $t3, 0xB000
