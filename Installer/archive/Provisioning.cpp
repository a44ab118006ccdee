/*
 * Takes the library image from the program's resources and trial-loads a library file by path,
 * suppressing system error boxes only around that one load.
 */
#include "Provisioning.h"

#include "../common/Texts.h"
#include "../modProgram.h"

namespace {
const wchar_t* const kSource = Texts::SourceLibrary;
}  // namespace

RunError ReadLibraryResource(Bytes& out) {
    HRSRC res = FindResourceExW(nullptr, L"EXE", L"PROG", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    // Without a German-language resource, the lookup falls back to the resource in any language.
    if (!res) res = FindResourceW(nullptr, L"PROG", L"EXE");
    if (!res) return RunError::Make(ErrNo::ResourceMissing, Texts::ErrResourceMissing, kSource);
    HGLOBAL data = LoadResource(nullptr, res);
    DWORD size = SizeofResource(nullptr, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    // A failed load or lock is reported with the system's last error code.
    if (!bytes) return SystemError(GetLastError(), kSource);
    if (!out.Assign(bytes, size)) return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, kSource);
    return RunError::None();
}

HMODULE TrialLoadLibrary(const WStr& path) {
    // No error box from the system for a damaged file; the run reports it.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Restores the caller's error mode whether or not the load succeeded.
    SetErrorMode(old);
    return h;
}
