/* The DOS executable: a 32-byte header, then the code segment, then the data segment.
 *
 * Code and data each start at offset 0 of their own segment. DOS loads the image one
 * paragraph behind the segment prefix; the header puts CS there and SS (= DS, set by the
 * start-up) at the first paragraph behind the code. Behind the initialised data come the
 * zeroed data and the stack, which DOS provides through the header's minimum allocation; the
 * near pointers of the data segment reach 64 KB from its start, where the platform places the
 * memory blocks the program asks for. The image holds no relocations: segments are found
 * from CS at run time.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(start)

HEADER_BYTES = 32;
STACK_BYTES = 4096;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__image_bytes % 512)                      /* bytes in the last 512-byte page */
    SHORT((__image_bytes + 511) / 512)              /* pages, the last one counted */
    SHORT(0)                                        /* relocations */
    SHORT(HEADER_BYTES / 16)                        /* header paragraphs */
    SHORT(__extra_paragraphs)                       /* least memory behind the image */
    SHORT(0xFFFF)                                   /* most memory: all, trimmed at start */
    SHORT(__code_paragraphs)                        /* SS, from the load segment */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum, unused */
    SHORT(start)                                    /* IP */
    SHORT(0)                                        /* CS, from the load segment */
    SHORT(HEADER_BYTES - 4)                         /* relocation table (empty) */
    SHORT(0)                                        /* overlay number */
    . = HEADER_BYTES;
  }

  .text 0 : AT(HEADER_BYTES)
  {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  __code_paragraphs = (SIZEOF(.text) + 15) / 16;

  .data 0 : AT(HEADER_BYTES + __code_paragraphs * 16)
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
    __init_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __init_end = .;
  }
  __image_bytes = HEADER_BYTES + __code_paragraphs * 16 + SIZEOF(.data);

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    . += STACK_BYTES;
    __bss_end = .;
  }
  __stack_top = __bss_end;
  __extra_paragraphs = (__bss_end - SIZEOF(.data) + 15) / 16;
  /* Paragraphs from the segment prefix to the end of the stack: what the program keeps. */
  __program_paragraphs = 16 + __code_paragraphs + (__bss_end + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.debug*) }
}

ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit in one 64 KB segment")
ASSERT(__stack_top <= 0xFFF0, "data, zeroed data and stack do not fit in one 64 KB segment")
ASSERT(__init_end == __init_start, "static constructors would never run")
