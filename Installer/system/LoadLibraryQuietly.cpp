/*
 * Loads a library by full path, with the thread's error mode set around the call so the loader
 * shows no boxes.
 */
#include "LoadLibraryQuietly.h"

HMODULE LoadLibraryQuietly(const WStr& path) {
    DWORD oldMode = 0;
    const bool modeSet = SetThreadErrorMode(
        SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode) != FALSE;
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Restores the old mode only when setting it succeeded, since oldMode is filled only then.
    if (modeSet) SetThreadErrorMode(oldMode, nullptr);
    return module;
}
