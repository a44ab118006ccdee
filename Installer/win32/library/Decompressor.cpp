#include "Decompressor.h"

#include "common/Texts.h"
#include "library/LibraryImage.h"
#include "system/FileSystem.h"
#include "system/LoadLibraryQuietly.h"
#include "system/SystemError.h"

// Loads the library by its full path and keeps `uncompress` for later calls.
RunError Decompressor::BindUncompress() {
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
    library_ = static_cast<UniqueModule&&>(library);
    uncompress_ = reinterpret_cast<UncompressFn>(reinterpret_cast<void*>(fn));
    return RunError::None();
}

RunError Decompressor::DecompressData(Bytes& Data, int32_t OriginalSize) {
    const WStr source(Texts::SourceDecompression);
    int32_t capacity = 0;
    RunError err = ComputeCapacity(OriginalSize, capacity, source);
    if (err.failed()) return err;
    err = BindUncompress();
    if (err.failed()) return err;
    return InflateWithCapacity(uncompress_, Data, capacity, source);
}

RunError Decompressor::DecompressData(const WStr& library, Bytes& data, int32_t originalSize) {
    UseLibrary(library);
    return DecompressData(data, originalSize);
}

bool Decompressor::FileExists(const WStr& path) { return ::FileExists(path); }
RunError Decompressor::ReadLibraryImage(Bytes& out) { return ::ReadLibraryImage(out); }

bool Decompressor::LoadTrialLibrary(const WStr& path) {
    trial_.reset(LoadLibraryQuietly(path));
    return static_cast<bool>(trial_);
}

RunError Decompressor::RemoveFile(const WStr& path) {
    if (!DeleteFileW(path.c_str())) return LastSystemError(Texts::SourceInstallation, path);
    return RunError::None();
}
