// The image of the decompression library zlib2.dll that the program carries
// as its resource "PROG" of type "EXE", for the installation run to write
// into the system directory when the library is missing there.
#pragma once

#include "../common/RunError.h"
#include "../common/Str.h"

// The resource's bytes, unchanged.
RunError ReadLibraryImage(Bytes& out);
