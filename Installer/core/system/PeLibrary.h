// Whether bytes can be a library with exported functions, without loading
// them. Portable; self-registration uses it to pass over written files that
// cannot have a registration entry point.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/Str.h"

// True when the bytes hold "MZ", the PE header it points to with the
// optional header of a PE32 or PE32+ image (common/PeHeader.h has the
// fields), and an export directory with an address. The loader refuses a
// file without these headers, and without an export directory no entry
// point can be found in it, so a file for which this is false can never be
// registered. The converse does not hold: a file
// that passes may still fail to load. The file-header flag that marks a DLL
// is not required, since an executable with exports loads as well.
bool IsLibraryWithExports(const uint8_t* image, size_t size);

// Appends to `names` the name of every library that the library `image`
// (IsLibraryWithExports) imports, through its import table or its
// delay-import table, each as its bytes are and followed by a zero byte. What
// lies outside the bytes given, or outside every section, is passed over;
// so is a delay-import entry of the old kind that names its library by an
// address rather than a relative one. Without memory for them the program
// ends (FatalOutOfMemory), as it does without memory for a string.
void AppendImportNames(const uint8_t* image, size_t size, Bytes& names);
