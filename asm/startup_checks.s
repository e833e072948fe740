# A test cartridge for three things programs built with the current open-source SDK do at
# start-up: loads and stores through the 64-bit kernel's unmapped window (0x9000000000000000 and
# 0x9800000000000000 with the physical address in the low 32 bits), the COP0 word 0x42800060
# (function 0x20 with a non-zero code field) and the MI's repeated write. The program writes what
# it saw into RDRAM at RESULTS and ends with "DONE" in its first word; the unit test reads it.
# The program runs uncached from RDRAM (cartridge.inc boots it).
#
# RESULTS (physical 0x300000):
#   0x000       "DONE"
#   0x010       load pairs, 16 bytes each: the doubleword a load gave through the window, then
#               what the same load gave through kseg1. Through 0x9000... then 0x9800..., for
#               RDRAM (DATA), the cartridge ROM (its header) and DMEM (DMEM_DATA): LW, LBU at
#               +1, LHU at +2, LD; 24 pairs.
#   0x190       store pairs: the word a store through the window left (read back through
#               kseg1), then the word stored. RDRAM, DMEM through 0x9000..., RDRAM, DMEM through
#               0x9800...; 4 pairs.
#   0x1D0       one load pair with Status.KX clear (LW from RDRAM through 0x9000...).
#   0x1E0       the doubleword LW gave through 0x9000000080000100 (physical 0x80000100).
#   0x200       exceptions taken so far (the handler counts them)
#   0x208       Cause and EPC as the handler saw them last
#   0x210       exceptions counted after the word 0x42800060, then after 0x42000021
#   0x218       the address of the word 0x42000021
#   0x300       MI_MODE before any repeat
#   0x304       MI_MODE after each repeated store: a word with lengths 7, 15 and 127, then a
#               doubleword with the same lengths
# REPEAT (physical 0x210000 + 0x100 * k, k = 0..5): the areas of the six repeated stores, each
# filled with 0x55 before.

        .set    noreorder
        .set    noat
        .set    gp=64

        .equ    RESULTS, 0xA0300000
        .equ    DATA, 0x00200000        # physical
        .equ    DMEM_DATA, 0x04000F00   # physical
        .equ    CART, 0x10000000        # physical: the header
        .equ    REPEAT, 0xA0210000

        .include "cartridge.inc"
        cartridge_header "OSTREL64 STARTUP    ", "OS"

# ---------------------------------------------------------------------------------------------
        .text
main:
        # The general exception vector: the counting handler, copied to 0x80000180.
        copy_handler

        lui     $s3, %hi(RESULTS)
        sw      $zero, 0($s3)
        sw      $zero, 0x200($s3)

        # MI_MODE as the reset left it: bit 7 may read set, but no repeat is armed.
        lui     $t0, 0xA430
        lw      $t1, 0($t0)
        sw      $t1, 0x300($s3)

        # Test data through kseg1: two words in RDRAM and two in DMEM.
        lui     $t0, 0xA000 | (DATA >> 16)
        lui     $t1, 0x0123
        ori     $t1, $t1, 0x4567
        sw      $t1, 0($t0)
        lui     $t1, 0x89AB
        ori     $t1, $t1, 0xCDEF
        sw      $t1, 4($t0)
        lui     $t0, 0xA400
        ori     $t0, $t0, DMEM_DATA & 0xFFFF
        lui     $t1, 0xFEDC
        ori     $t1, $t1, 0xBA98
        sw      $t1, 0($t0)
        lui     $t1, 0x7654
        ori     $t1, $t1, 0x3210
        sw      $t1, 4($t0)

        # Status.KX on, as the SDK's start-up leaves it.
        mfc0    $t0, $12
        ori     $t0, $t0, 0x80
        mtc0    $t0, $12

        # Loads through both windows.
        addiu   $s0, $s3, 0x10
        lui     $s1, 0x9000
        jal     window_loads
        dsll32  $s1, $s1, 0             # 0x9000000000000000
        lui     $s1, 0x9800
        jal     window_loads
        dsll32  $s1, $s1, 0             # 0x9800000000000000, the cached attribute

        # Stores through both windows, read back through kseg1.
        lui     $s1, 0x9000
        jal     window_stores
        dsll32  $s1, $s1, 0
        lui     $s1, 0x9800
        jal     window_stores
        dsll32  $s1, $s1, 0

        # Status.KX clear: the window is the same.
        mfc0    $t0, $12
        addiu   $t1, $zero, -1
        xori    $t1, $t1, 0x80
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        lui     $s1, 0x9000
        dsll32  $s1, $s1, 0
        lui     $a0, DATA >> 16
        or      $t6, $s1, $a0
        lui     $t7, 0xA000 | (DATA >> 16)
        lw      $t8, 0($t6)
        lw      $t9, 0($t7)
        sd      $t8, 0x1D0($s3)
        sd      $t9, 0x1D8($s3)
        mfc0    $t0, $12
        ori     $t0, $t0, 0x80
        mtc0    $t0, $12

        # Physical 0x80000100 through the window: nothing is mapped there (kseg0 would reach
        # RDRAM 0x100).
        lui     $t0, 0x8000
        ori     $t0, $t0, 0x0100
        dsll32  $t0, $t0, 0
        dsrl32  $t0, $t0, 0             # the physical address, zero-extended
        or      $t6, $s1, $t0
        lw      $t8, 0($t6)
        sd      $t8, 0x1E0($s3)

        # The COP0 wait code with a non-zero code field does nothing; function 0x21 is reserved.
        .word   0x42800060
        lw      $t0, 0x200($s3)
        sw      $t0, 0x210($s3)
unlisted:
        .word   0x42000021
        lw      $t0, 0x200($s3)
        sw      $t0, 0x214($s3)
        lui     $t0, %hi(unlisted)
        addiu   $t0, $t0, %lo(unlisted)
        sw      $t0, 0x218($s3)

        # The MI's repeated write: a word, then a doubleword, each with lengths 7, 15 and 127.
        lui     $a0, %hi(REPEAT)
        addiu   $s0, $s3, 0x304
        lui     $a2, 0x1122
        ori     $a2, $a2, 0x3344
        jal     repeat_word
        ori     $a1, $zero, 7
        jal     repeat_word
        ori     $a1, $zero, 15
        jal     repeat_word
        ori     $a1, $zero, 127
        lui     $a2, 0x0102
        ori     $a2, $a2, 0x0304
        dsll32  $a2, $a2, 0
        lui     $t0, 0x0506
        ori     $t0, $t0, 0x0708
        dsll32  $t0, $t0, 0
        dsrl32  $t0, $t0, 0
        or      $a2, $a2, $t0           # 0x0102030405060708
        jal     repeat_doubleword
        ori     $a1, $zero, 7
        jal     repeat_doubleword
        ori     $a1, $zero, 15
        jal     repeat_doubleword
        ori     $a1, $zero, 127

        lui     $t0, 0x444F
        ori     $t0, $t0, 0x4E45        # "DONE"
        sw      $t0, 0($s3)
idle:
        beq     $zero, $zero, idle
        nop

# window_loads: s1 the window's upper bits, s0 where the pairs go (advanced). LW, LBU, LHU and LD
# from RDRAM, the cartridge ROM and DMEM, through the window and through kseg1.
window_loads:
        move    $s4, $ra
        lui     $a0, DATA >> 16
        jal     region_loads
        nop
        lui     $a0, CART >> 16
        jal     region_loads
        nop
        lui     $a0, DMEM_DATA >> 16
        jal     region_loads
        ori     $a0, $a0, DMEM_DATA & 0xFFFF
        jr      $s4
        nop

# region_loads: a0 the physical address.
region_loads:
        or      $t6, $s1, $a0           # through the window
        lui     $t7, 0xA000
        or      $t7, $t7, $a0           # through kseg1
        lw      $t8, 0($t6)
        lw      $t9, 0($t7)
        sd      $t8, 0($s0)
        sd      $t9, 8($s0)
        lbu     $t8, 1($t6)
        lbu     $t9, 1($t7)
        sd      $t8, 16($s0)
        sd      $t9, 24($s0)
        lhu     $t8, 2($t6)
        lhu     $t9, 2($t7)
        sd      $t8, 32($s0)
        sd      $t9, 40($s0)
        ld      $t8, 0($t6)
        ld      $t9, 0($t7)
        sd      $t8, 48($s0)
        sd      $t9, 56($s0)
        jr      $ra
        addiu   $s0, $s0, 64

# window_stores: SW through the window into RDRAM (DATA + 0x40) and DMEM (DMEM_DATA + 0x40),
# read back through kseg1; s0 where the pairs go (advanced).
window_stores:
        move    $s4, $ra
        lui     $a0, DATA >> 16
        jal     region_store
        nop
        lui     $a0, DMEM_DATA >> 16
        jal     region_store
        ori     $a0, $a0, DMEM_DATA & 0xFFFF
        jr      $s4
        nop

# region_store: a0 the physical address; a different word for each store.
region_store:
        lui     $t8, 0x5AC3
        ori     $t8, $t8, 0x3CA5
        addu    $t8, $t8, $s0
        or      $t6, $s1, $a0
        lui     $t7, 0xA000
        or      $t7, $t7, $a0
        sw      $t8, 0x40($t6)
        lw      $t9, 0x40($t7)
        sw      $t9, 0($s0)
        sw      $t8, 8($s0)
        jr      $ra
        addiu   $s0, $s0, 16

# fill: 0x100 bytes of 0x55 at a0.
fill:
        lui     $t0, 0x5555
        ori     $t0, $t0, 0x5555
        addiu   $t1, $a0, 0x100
fill_word:
        sw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        bne     $a0, $t1, fill_word
        nop
        jr      $ra
        addiu   $a0, $a0, -0x100

# repeat_word, repeat_doubleword: a0 the area (advanced by 0x100), a1 the length field, a2 the
# word or doubleword; the MI_MODE read after the store goes to s0 (advanced). Nothing but the
# repeated store writes RDRAM between the MI_MODE write and it.
        .macro  repeated_store name, store
\name:
        move    $s4, $ra
        jal     fill
        nop
        lui     $t0, 0xA430
        ori     $t1, $a1, 0x100
        sw      $t1, 0($t0)             # MI_MODE: repeat the next write
        \store  $a2, 0($a0)
        lw      $t1, 0($t0)
        sw      $t1, 0($s0)
        addiu   $s0, $s0, 4
        jr      $s4
        addiu   $a0, $a0, 0x100
        .endm
        repeated_store repeat_word, sw
        repeated_store repeat_doubleword, sd

# The exception handler, run from 0x80000180: counts the exception, keeps Cause and EPC, and
# resumes after the instruction that raised it.
handler:
        lui     $k0, %hi(RESULTS)
        lw      $k1, 0x200($k0)
        addiu   $k1, $k1, 1
        sw      $k1, 0x200($k0)
        mfc0    $k1, $13
        sw      $k1, 0x208($k0)
        mfc0    $k1, $14
        sw      $k1, 0x20C($k0)
        addiu   $k1, $k1, 4
        mtc0    $k1, $14
        eret
handler_end:
