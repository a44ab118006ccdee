// The image of the decompression library zlib2.dll that the program carries
// as its resource "PROG" of type "EXE", for the installation run to write
// into the system directory when the library is missing there.
//
// The resource holds the library compressed, in the LZNT1 format that every
// Windows since NT decompresses itself (ntdll's RtlDecompressBuffer), behind
// a header of eight bytes: the library's length and the CRC-32 of its bytes,
// little-endian (the build writes it with zlib2/lznt1.py).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/RunError.h"
#include "common/Str.h"

constexpr size_t LibraryImageHeaderSize = 8;

// The library's bytes from the resource's: a resource that does not
// decompress to exactly the recorded length and CRC-32 is damaged
// (ErrNo::DataDamaged), and `out` is then left as it was.
RunError UnpackLibraryImage(const uint8_t* resource, size_t size, Bytes& out);

// The library's bytes from the program's own resource.
RunError ReadLibraryImage(Bytes& out);
