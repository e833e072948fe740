OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  .text 0xBFC00000 : AT(0)
  {
    *(.text)
    ASSERT(. <= 0xBFC007C0, "the boot ROM runs into PIF RAM");
    . = 0x800;
  }
  /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.gnu.attributes) *(.comment) *(.note*) *(.data) *(.bss) }
}
