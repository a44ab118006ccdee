/* Section layout of zlib2.dll. Every byte of the DLL is carried inside every
 * setup, and each section of a PE file costs on average half its 512-byte file
 * alignment plus a 40-byte header. So the DLL has as few sections as the PE
 * loader and GNU ld allow:
 *
 *   .text   code and read-only data (constant tables), read + execute
 *   .edata  the export directory; ld fills the directory entry from the
 *           output section of this name, so it stays a section of its own
 *   .reloc  base relocations; the DLL must load at any base, so they stay
 *
 * With three sections the headers fit into 512 bytes instead of 1,024.
 * .data and .bss appear only in a build that brings writable data (the
 * installer's build has none; see zlib2/CMakeLists.txt). Unwind tables are
 * dropped: nothing here unwinds. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    *(.rodata)
    *(.rodata.*)
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(SORT(.bss$*))
    *(COMMON)
  }
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.debug*)
    *(.comment)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    /* zlib2.dll imports nothing. A build that calls into another DLL stops
       here with "discarded section" instead of yielding a DLL whose imports
       the loader would never bind. */
    *(.idata*)
  }
}
