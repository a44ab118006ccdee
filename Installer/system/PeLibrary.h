// Whether bytes can be a library with exported functions, without loading
// them. Portable; self-registration uses it to pass over written files that
// cannot have a registration entry point.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The fields the check reads, as the PE format has them:
//
//   DOS header      "MZ" at 0; at 0x3C the offset of the PE header (uint32)
//   PE header       "PE\0\0", then the 20-byte file header
//   optional header at PE header + 24: its magic (uint16), 0x10B for PE32,
//                   0x20B for PE32+; the number of data directories (uint32)
//                   at 92 (PE32) or 108 (PE32+), the directories behind it,
//                   8 bytes each (address, size), the export directory first
//
// True when all of these are in the bytes and the export directory has an
// address. The loader refuses a file without these headers, and without an
// export directory no entry point can be found in it, so a file for which
// this is false can never be registered. The converse does not hold: a file
// that passes may still fail to load. The file-header flag that marks a DLL
// is not required, since an executable with exports loads as well.
bool IsLibraryWithExports(const uint8_t* image, size_t size);
