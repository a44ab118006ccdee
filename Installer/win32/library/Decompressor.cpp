/*
 * Inflates archive entries through the function `uncompress` of the library set by UseLibrary.
 * That function is looked up only at the first DecompressData whose size check passes, then kept
 * with its module for the object's life. A trial load is held apart in trial_, and the file and
 * resource calls pass straight to the system helpers.
 */
#include "Decompressor.h"

#include "common/Texts.h"
#include "library/LibraryImage.h"
#include "system/FileSystem.h"
#include "system/LoadLibraryQuietly.h"
#include "system/SystemError.h"

// Loads the library by its full path and keeps `uncompress` for later calls.
// False, with `err` set, when either fails.
bool Decompressor::BindUncompress(RunError& err) {
    // Bound once: a later UseLibrary with another path does not rebind, so the first library's
    // function stays in use.
    if (uncompress_) return true;
    UniqueModule library(LoadLibraryQuietly(libraryPath_));
    const bool loaded = static_cast<bool>(library);
    FARPROC fn = loaded ? GetProcAddress(library.get(), "uncompress") : nullptr;
    if (!fn) {
        // One error made for both failures: "...: path" when the library did
        // not load, "...: uncompress (path)" when it lacks the function.
        err = RunError::Make(loaded ? ErrNo::EntryPointNotFound : ErrNo::DllLoadFailed,
                             loaded ? Texts::ErrEntryPointNotFound : Texts::ErrDllLoadFailed,
                             Texts::SourceDecompression);
        err.Description += loaded ? Texts::UncompressInLibrary : ": ";
        err.Description += libraryPath_;
        if (loaded) err.Description += L")";
        return false;
    }
    // The module is kept only once its function is found, so library_ and uncompress_ are set
    // together.
    library_ = static_cast<UniqueModule&&>(library);
    uncompress_ = reinterpret_cast<UncompressFn>(reinterpret_cast<void*>(fn));
    return true;
}

RunError Decompressor::DecompressData(Bytes& Data, int32_t OriginalSize) {
    const WStr source(Texts::SourceDecompression);
    int32_t capacity = 0;
    RunError err = ComputeCapacity(OriginalSize, capacity, source);
    // The capacity comes first: a size it rejects fails without loading the library, and err
    // carries whichever failure came first.
    if (err.ok() && BindUncompress(err)) err = InflateWithCapacity(uncompress_, Data, capacity, source);
    return err;
}

RunError Decompressor::DecompressData(const WStr& library, Bytes& data, int32_t originalSize) {
    UseLibrary(library);
    return DecompressData(data, originalSize);
}

bool Decompressor::FileExists(const WStr& path) { return ::FileExists(path); }
RunError Decompressor::ReadLibraryImage(Bytes& out) { return ::ReadLibraryImage(out); }

bool Decompressor::LoadTrialLibrary(const WStr& path) {
    // A new trial load replaces any earlier one held in trial_.
    trial_.reset(LoadLibraryQuietly(path));
    return static_cast<bool>(trial_);
}

RunError Decompressor::RemoveFile(const WStr& path) {
    if (!DeleteFileW(path.c_str())) return LastSystemError(Texts::SourceInstallation, path);
    return RunError::None();
}
