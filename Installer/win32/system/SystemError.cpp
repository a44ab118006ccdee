#include "SystemError.h"

#include "common/Texts.h"

// The error is filled in place: its description is written into it, not
// built beside it and copied in.
RunError SystemError(DWORD code, const char* source, const WStr& path, const char* label) {
    RunError e;
    // Win32 error codes are small positive numbers; show them as such.
    e.Number = code ? (long)code : (long)ERROR_GEN_FAILURE;
    e.Kind = ErrorKind::System;
    e.Source += source;
    wchar_t* text = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // German first, as the rest of the program speaks; the system's own
    // language when it has no German text.
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), (LPWSTR)&text, 0, nullptr);
    if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, (LPWSTR)&text, 0, nullptr);
    if (n != 0 && text) {
        while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
        e.Description.Append(text, n);
        LocalFree(text);
    } else {
        e.Description += Texts::SystemErrorPrefix;
        e.Description += WStr::FromInt((long long)code);
    }
    if (!path.empty()) AppendFileName(e.Description, path, label);
    return e;
}

RunError SystemError(DWORD code, const char* source, const WStr& path) {
    return SystemError(code, source, path, Texts::FileLabel);
}

RunError SystemError(DWORD code, const char* source) { return SystemError(code, source, WStr(), Texts::FileLabel); }

RunError LastSystemError(const char* source, const WStr& path, const char* label) {
    return SystemError(GetLastError(), source, path, label);
}
RunError LastSystemError(const char* source, const WStr& path) { return LastSystemError(source, path, Texts::FileLabel); }
RunError LastSystemError(const char* source) { return LastSystemError(source, WStr(), Texts::FileLabel); }
