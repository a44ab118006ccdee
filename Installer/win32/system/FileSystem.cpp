#include "FileSystem.h"

#include <windows.h>

bool SameName(const wchar_t* a, size_t an, const wchar_t* b, size_t bn) {
    return CompareStringOrdinal(a, (int)an, b, (int)bn, TRUE) == CSTR_EQUAL;
}

WStr GetProgramFilePath() {
    // Grow the buffer until the whole module path fits; paths may exceed
    // MAX_PATH.
    for (DWORD size = MAX_PATH; size <= 65536; size *= 2) {
        WStr buf;
        wchar_t* p = buf.Reserve(size);
        DWORD n = GetModuleFileNameW(nullptr, p, size);
        if (n == 0) return WStr();
        if (n < size) {
            buf.Truncate(n);
            return buf;
        }
    }
    return WStr();
}

WStr GetSystemDir() {
    WStr buf;
    UINT size = 256;
    // The call answers the size it needs when the buffer is too small; ask
    // again with that size rather than returning a cut-off name.
    for (int attempt = 0; attempt < 3; ++attempt) {
        wchar_t* p = buf.Reserve(size);
        UINT n = GetSystemDirectoryW(p, size);
        if (n == 0) return WStr();
        if (n < size) {
            buf.Truncate(n);
            return buf;
        }
        size = n + 1;
    }
    return WStr();
}

bool FileExists(const WStr& path) {
    if (path.empty()) return false;
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    // 0x10 directory, 0x08 volume label: neither is a file.
    return (attrs & 0x18) == 0;
}

bool MakeSureDirectoryPathExists(const WStr& dirString) {
    // Create each level up to the last backslash, from the root onwards.
    // Failures on levels that exist (a drive root, a share) are expected;
    // only the last level's outcome is answered.
    bool ok = true;
    const wchar_t* s = dirString.c_str();
    const size_t n = dirString.size();
    size_t start = 0;
    // Skip a UNC server and share ("\\server\share\"), which cannot be created.
    if (n >= 2 && s[0] == L'\\' && s[1] == L'\\') {
        int seps = 0;
        for (start = 2; start < n && seps < 2; ++start)
            if (s[start] == L'\\') ++seps;
    }
    for (size_t i = start; i < n; ++i) {
        if (s[i] != L'\\' && s[i] != L'/') continue;
        if (i == 0 || s[i - 1] == L':') continue;  // root of a drive or path
        WStr level(s, i);
        if (CreateDirectoryW(level.c_str(), nullptr)) {
            ok = true;
        } else {
            DWORD attrs = GetFileAttributesW(level.c_str());
            ok = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
    return ok;
}
