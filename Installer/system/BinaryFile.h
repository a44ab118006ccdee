// Binary files: the setup archive, read at any position, and the files that
// the installation writes, each written whole.
#pragma once

#include <windows.h>

#include "../common/ByteSource.h"
#include "../common/RunError.h"
#include "../common/Str.h"
#include "Win32Handles.h"

class BinaryFile : public ByteSource {
public:
    BinaryFile() = default;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Opens for reading; other programs may read it at the same time.
    RunError OpenRead(const WStr& path, const wchar_t* source);
    // Creates the file or opens an existing one (hidden and system files
    // included) for writing; the content is replaced by WriteWhole.
    RunError OpenWrite(const WStr& path, const wchar_t* source);
    // Puts exactly `n` bytes at the start of the file and cuts it behind
    // them, so a retried write after a partial one leaves exactly the data.
    RunError WriteWhole(const void* p, size_t n, const wchar_t* source);
    // Closes; nothing happens when no file is open.
    RunError Close(const wchar_t* source);
    bool IsOpen() const { return handle_.valid(); }

    uint64_t Size() const override;
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override;

private:
    RunError Open(const WStr& path, DWORD access, DWORD share, DWORD disposition, const wchar_t* source);

    UniqueFile handle_;
    WStr path_;
    const wchar_t* source_ = L"";
};
