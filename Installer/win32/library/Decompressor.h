// The decompression library zlib2.dll as the installation run uses it: its
// file provided from the program's resource, a trial load that proves it,
// and the inflation of each archive entry with its `uncompress`. The
// installation (install/Installation.h) owns the one Decompressor.
#pragma once

#include <stdint.h>

#include "common/RunError.h"
#include "common/Str.h"
#include "system/Win32Handles.h"
#include "archive/Inflate.h"
#include "install/RunRoles.h"

class Decompressor final : public RunLibrary {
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
    // UseLibrary(library), then DecompressData.
    RunError DecompressData(const WStr& library, Bytes& data, int32_t originalSize) override;

    bool FileExists(const WStr& path) override;
    RunError ReadLibraryImage(Bytes& out) override;
    bool LoadTrialLibrary(const WStr& path) override;
    void FreeTrialLibrary() override { trial_.reset(); }
    RunError RemoveFile(const WStr& path) override;

private:
    bool BindUncompress(RunError& err);

    WStr libraryPath_;
    UniqueModule library_;
    UncompressFn uncompress_ = nullptr;
    UniqueModule trial_;  // the trial load's
};
