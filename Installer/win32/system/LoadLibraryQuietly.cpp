#include "LoadLibraryQuietly.h"

namespace {
// The search flags came with SetDefaultDllDirectories; where it is missing,
// LoadLibraryEx refuses them.
DWORD SearchFlags() {
    const bool restricted =
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories") != nullptr;
    return restricted ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                      : LOAD_WITH_ALTERED_SEARCH_PATH;
}

// Both ways of loading take the library's directory from a full path only.
WStr FullPath(const WStr& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    WStr full;
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.Reserve(size), nullptr);
    if (length == 0 || length >= size) return path;
    full.Truncate(length);
    return full;
}
}  // namespace

HMODULE LoadLibraryQuietly(const WStr& path) {
    const WStr full = FullPath(path);
    DWORD oldMode = 0;
    const bool modeSet = SetThreadErrorMode(
        SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode) != FALSE;
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, SearchFlags());
    if (modeSet) SetThreadErrorMode(oldMode, nullptr);
    return module;
}

void RestrictLibrarySearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    auto fn = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (fn) fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");  // also takes the current directory out of the search
}
