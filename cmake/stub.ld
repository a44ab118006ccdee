/* Section layout of the setup stub. Each section of a PE file costs on
 * average half its 512-byte file alignment and a 40-byte header, and the
 * headers take 512 bytes for up to three sections, 1,024 beyond. So the stub
 * has as few as the loader allows:
 *
 *   .text   code, read-only data and the import tables, read + execute.
 *           The loader makes the import address table writable while it
 *           binds it, wherever it lies; ld finds the import directory by the
 *           symbols .idata$2 to .idata$6 (as RVAs), since the tables are not
 *           in a section named .idata.
 *   .rsrc   the resources
 *   .reloc  base relocations, which let the stub load at a random base
 *
 * .data and .bss appear only when the code brings writable data (it has
 * none). No static constructors, initialisers or TLS callbacks: no C
 * run-time calls them in the stub (StubRuntime.cpp), so the link fails on
 * one instead of leaving it silently uncalled. Unwind tables are dropped:
 * nothing in the stub unwinds. */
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
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    __ctors_start__ = .;
    KEEP (*(.ctors))
    KEEP (*(.ctors.*))
    KEEP (*(.CRT$*))
    KEEP (*(.tls*))
    __ctors_end__ = .;
  }
  ASSERT(__ctors_end__ == __ctors_start__, "The stub runs no static constructors, initialisers or TLS callbacks.")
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
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.dtors)
    *(.dtors.*)
  }
}
