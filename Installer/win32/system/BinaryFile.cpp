#include "BinaryFile.h"

#include <stddef.h>
#include <string.h>

#include "common/Texts.h"
#include "system/SystemError.h"

// Declared here: the SDK's headers for ntdll's own calls are the driver kit's.
extern "C" __declspec(dllimport) LONG NTAPI NtAreMappedFilesTheSame(PVOID mappedAsImage, PVOID mappedAsFile);

namespace {
// What a small read fetches ahead.
constexpr size_t kBlockSize = 0x10000;
// One call reads at most this much.
constexpr DWORD kMaxTransfer = 0x4000000;  // 64 MiB
}  // namespace

RunError BinaryFile::OpenRead(const WStr& path, const char* source) {
    Close(source);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE) return LastSystemError(source, path);
    handle_.reset(h);
    if (!GetFileSizeEx(h, &size)) return LastSystemError(source, path);
    size_ = (uint64_t)size.QuadPart;
    path_ = path;
    source_ = source;
    return RunError::None();
}

// The system compares two mappings by the file behind them: a view of the
// open file against the program's image.
bool BinaryFile::IsThisProgramsFile() const {
    UniqueKernelHandle mapping(CreateFileMappingW(handle_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return false;
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 1);
    if (!view) return false;
    const bool same = NtAreMappedFilesTheSame(GetModuleHandleW(nullptr), view) == 0;
    UnmapViewOfFile(view);
    return same;
}

RunError BinaryFile::Close(const char* source) {
    block_.Clear();
    size_ = 0;
    if (!IsOpen()) return RunError::None();
    HANDLE h = handle_.release();
    if (!CloseHandle(h)) return LastSystemError(source, path_);
    return RunError::None();
}

// At `pos` itself, without moving a file pointer first: one call per read.
RunError BinaryFile::ReadFromFile(uint64_t pos, void* dst, size_t n) {
    uint8_t* b = static_cast<uint8_t*>(dst);
    while (n > 0) {
        OVERLAPPED at = {};
        at.Offset = (DWORD)pos;
        at.OffsetHigh = (DWORD)(pos >> 32);
        DWORD chunk = n > kMaxTransfer ? kMaxTransfer : (DWORD)n;
        DWORD got = 0;
        if (!ReadFile(handle_.get(), b, chunk, &got, &at)) return LastSystemError(source_, path_);
        if (got == 0) return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, source_);
        b += got;
        pos += got;
        n -= got;
    }
    return RunError::None();
}

RunError BinaryFile::ReadAt(uint64_t pos, void* dst, size_t n) {
    // A closed file has no bytes: its size is 0.
    if (pos > size_ || n > size_ - pos) return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, source_);
    if (pos < blockPos_ || pos + n > blockPos_ + block_.size()) {
        // Not in the block read last. A small read fetches the block at
        // `pos`, as far as the file goes, so it holds the `n` bytes.
        const uint64_t rest = size_ - pos;
        const size_t ahead = rest < kBlockSize ? (size_t)rest : kBlockSize;
        if (n >= kBlockSize || !block_.Resize(ahead)) return ReadFromFile(pos, dst, n);
        blockPos_ = pos;
        RunError err = ReadFromFile(pos, block_.data(), ahead);
        if (err.failed()) {
            block_.Clear();
            return err;
        }
    }
    memcpy(dst, block_.data() + (size_t)(pos - blockPos_), n);
    return RunError::None();
}
