OUTPUT_ARCH(mips)
ENTRY(boot)
SECTIONS
{
  /* Cartridge 0x0000-0x0FFF: the header, then the boot code that runs from DMEM 0x40. */
  .head 0xA4000000 : AT(0)
  {
    KEEP(*(.header))
    . = 0x40;
    KEEP(*(.boot))
    ASSERT(. <= 0xA4001000, "the boot code is longer than 0xFC0 bytes");
    . = 0x1000;
  }
  /* Cartridge 0x1000 on: the program, copied to RDRAM 0x400 and run uncached. */
  .main 0xA0000400 : AT(0x1000)
  {
    __main_start = .;
    *(.text) *(.rodata) *(.data)
    . = ALIGN(16);
    __main_end = .;
  }
  /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.gnu.attributes) *(.comment) *(.note*) *(.bss) }
}
