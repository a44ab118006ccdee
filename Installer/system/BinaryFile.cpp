#include "BinaryFile.h"

#include "../common/Texts.h"
#include "SystemError.h"

RunError BinaryFile::Open(const WStr& path, DWORD access, DWORD share, DWORD disposition,
                          const wchar_t* source) {
    Close(source);
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return SystemError(GetLastError(), source, path);
    handle_.reset(h);
    path_ = path;
    source_ = source;
    return RunError::None();
}

RunError BinaryFile::OpenRead(const WStr& path, const wchar_t* source) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, source);
}

RunError BinaryFile::OpenWrite(const WStr& path, const wchar_t* source) {
    // OPEN_ALWAYS rather than CREATE_ALWAYS: the latter refuses an existing
    // hidden or system file, which the installer must overwrite like any
    // other. WriteWhole cuts the file behind the new bytes.
    return Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS, source);
}

RunError BinaryFile::WriteWhole(const void* p, size_t n, const wchar_t* source) {
    if (!IsOpen()) return RunError::Make(ErrNo::BadFileMode, Texts::ErrNoFileOpen, source);
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(handle_.get(), zero, nullptr, FILE_BEGIN))
        return SystemError(GetLastError(), source, path_);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
        DWORD chunk = n > 0x4000000 ? 0x4000000 : (DWORD)n;  // 64 MiB per call
        DWORD written = 0;
        if (!WriteFile(handle_.get(), b, chunk, &written, nullptr))
            return SystemError(GetLastError(), source, path_);
        if (written == 0) return SystemError(ERROR_DISK_FULL, source, path_);
        b += written;
        n -= written;
    }
    if (!SetEndOfFile(handle_.get())) return SystemError(GetLastError(), source, path_);
    return RunError::None();
}

RunError BinaryFile::Close(const wchar_t* source) {
    if (!IsOpen()) return RunError::None();
    HANDLE h = handle_.release();
    if (!CloseHandle(h)) return SystemError(GetLastError(), source, path_);
    return RunError::None();
}

uint64_t BinaryFile::Size() const {
    LARGE_INTEGER size = {};
    if (!IsOpen() || !GetFileSizeEx(handle_.get(), &size)) return 0;
    return (uint64_t)size.QuadPart;
}

RunError BinaryFile::ReadAt(uint64_t pos, void* dst, size_t n) {
    if (!IsOpen()) return RunError::Make(ErrNo::BadFileMode, Texts::ErrNoFileOpen, source_);
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)pos;
    if (!SetFilePointerEx(handle_.get(), at, nullptr, FILE_BEGIN))
        return SystemError(GetLastError(), source_, path_);
    uint8_t* b = static_cast<uint8_t*>(dst);
    while (n > 0) {
        DWORD chunk = n > 0x4000000 ? 0x4000000 : (DWORD)n;
        DWORD got = 0;
        if (!ReadFile(handle_.get(), b, chunk, &got, nullptr))
            return SystemError(GetLastError(), source_, path_);
        if (got == 0) return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, source_);
        b += got;
        n -= got;
    }
    return RunError::None();
}
