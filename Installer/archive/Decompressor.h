// Inflation of one archive entry with `uncompress` from zlib2.dll. The
// installation (install/Installation.h) owns the one Decompressor and has it
// inflate every entry with the library its trial load proved.
#pragma once

#include <stdint.h>

#include "../common/RunError.h"
#include "../common/Str.h"
#include "../system/Win32Handles.h"
#include "Inflate.h"

class Decompressor {
public:
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // The library file that DecompressData binds to: the zlib2.dll that the
    // installation run has just provisioned, by its full path, never one
    // found through the search order (which would also look beside the
    // setup).
    void UseLibrary(const WStr& path) { libraryPath_ = path; }

    // Replaces Data with its inflated content. The size checks come first;
    // the library is bound at the first call that passes them and stays
    // loaded as long as this object lives. Every failure leaves Data holding
    // the compressed bytes.
    RunError DecompressData(Bytes& Data, int32_t OriginalSize);

private:
    RunError BindUncompress();

    WStr libraryPath_;
    UniqueModule library_;
    UncompressFn uncompress_ = nullptr;
};
