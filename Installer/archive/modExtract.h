// Inflation of one archive entry with `uncompress` from zlib2.dll.
#pragma once

#include <stdint.h>

#include "../common/RunError.h"
#include "../common/Str.h"

// Replaces Data with its inflated content. The library is bound at the first
// call and stays loaded; every failure leaves Data holding the compressed
// bytes.
RunError DecompressData(Bytes& Data, int32_t OriginalSize);

// The library that DecompressData binds to: by default zlib2.dll in the
// system directory, never one found through the search order. The
// installation run sets it to the file it has just provisioned.
void SetDecompressionLibraryPath(const WStr& path);
