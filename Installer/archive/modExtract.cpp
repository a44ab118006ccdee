#include "modExtract.h"

#include <windows.h>

#include "../common/Texts.h"
#include "../install/RunEngine.h"
#include "../system/modFunctions.h"
#include "../system/PathRules.h"
#include "Inflate.h"

namespace {
const wchar_t* const kSource = Texts::SourceDecompression;

WStr g_libraryPath;
UncompressFn g_uncompress = nullptr;

WStr LibraryPath() {
    if (g_libraryPath.empty()) return AddBackslash(GetSystemDir()) + WStr(LibraryFileName);
    return g_libraryPath;
}

// Loads the library by its full path (never through the search order, which
// would also look beside the setup) and keeps `uncompress` for later calls.
RunError BindUncompress() {
    if (g_uncompress) return RunError::None();
    WStr path = LibraryPath();
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib) {
        RunError e = RunError::Make(ErrNo::DllNotFound, Texts::ErrDllNotFound, kSource);
        e.Description += L": ";
        e.Description += path;
        return e;
    }
    FARPROC fn = GetProcAddress(lib, "uncompress");
    if (!fn) {
        FreeLibrary(lib);
        RunError e = RunError::Make(ErrNo::EntryPointNotFound, Texts::ErrEntryPointNotFound, kSource);
        e.Description += Texts::UncompressIn;
        e.Description += path;
        e.Description += L")";
        return e;
    }
    // The library stays loaded until the program ends.
    g_uncompress = reinterpret_cast<UncompressFn>(reinterpret_cast<void*>(fn));
    return RunError::None();
}
}  // namespace

void SetDecompressionLibraryPath(const WStr& path) { g_libraryPath = path; }

RunError DecompressData(Bytes& Data, int32_t OriginalSize) {
    // Size checks come before the library is touched.
    int32_t capacity = 0;
    RunError err = ComputeCapacity(OriginalSize, capacity, kSource);
    if (err.failed()) return err;
    err = BindUncompress();
    if (err.failed()) return err;
    return InflateEntryData(g_uncompress, Data, OriginalSize, kSource);
}
