/*
 * Copies an embedded resource of type "EXE" named "PROG" out of the program's own module into
 * `out`.
 */
#include "LibraryImage.h"

#include <windows.h>

#include "../common/Texts.h"
#include "../system/SystemError.h"

RunError ReadLibraryImage(Bytes& out) {
    const char* const source = Texts::SourceLibrary;
    // The German-language resource is tried first, then the name in any language.
    HRSRC res = FindResourceExW(nullptr, L"EXE", L"PROG", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    if (!res) res = FindResourceW(nullptr, L"PROG", L"EXE");
    if (!res) return RunError::Make(ErrNo::ResourceMissing, Texts::ErrResourceMissing, source);
    HGLOBAL data = LoadResource(nullptr, res);
    DWORD size = SizeofResource(nullptr, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    // A resource that is found but cannot be loaded or locked is reported as the system's last
    // error.
    if (!bytes) return SystemError(GetLastError(), source);
    if (!out.Assign(bytes, size)) return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source);
    return RunError::None();
}
