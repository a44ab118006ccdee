/*
 * Inflates one entry's compressed bytes with the `uncompress` function of a library loaded from a
 * fixed full path. The size check comes first, then binding, which runs only once per object, then
 * inflation through Inflate.cpp.
 */
#include "Decompressor.h"

#include "../common/Texts.h"
#include "../system/LoadLibraryQuietly.h"

// Loads the library by its full path and keeps `uncompress` for later calls.
RunError Decompressor::BindUncompress() {
    // Once bound, later calls reuse the same function.
    if (uncompress_) return RunError::None();
    UniqueModule library(LoadLibraryQuietly(libraryPath_));
    if (!library) {
        RunError e = RunError::Make(ErrNo::DllLoadFailed, Texts::ErrDllLoadFailed, Texts::SourceDecompression);
        e.Description += L": ";
        e.Description += libraryPath_;
        return e;
    }
    FARPROC fn = GetProcAddress(library.get(), "uncompress");
    if (!fn) {
        RunError e = RunError::Make(ErrNo::EntryPointNotFound, Texts::ErrEntryPointNotFound, Texts::SourceDecompression);
        e.Description += Texts::UncompressInLibrary;
        e.Description += libraryPath_;
        e.Description += L")";
        return e;
    }
    // The library is kept only after its entry point is found; on either failure uncompress_ stays
    // null, so the next call tries to bind again.
    library_ = static_cast<UniqueModule&&>(library);
    uncompress_ = reinterpret_cast<UncompressFn>(reinterpret_cast<void*>(fn));
    return RunError::None();
}

RunError Decompressor::DecompressData(Bytes& Data, int32_t OriginalSize) {
    const WStr source(Texts::SourceDecompression);
    int32_t capacity = 0;
    // The capacity is checked before binding, so a size that is refused never loads the library.
    RunError err = ComputeCapacity(OriginalSize, capacity, source);
    if (err.failed()) return err;
    err = BindUncompress();
    if (err.failed()) return err;
    return InflateWithCapacity(uncompress_, Data, capacity, source);
}
