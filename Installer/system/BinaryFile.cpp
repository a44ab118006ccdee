#include "BinaryFile.h"

#include <stddef.h>
#include <string.h>

#include "../common/Texts.h"
#include "SystemError.h"

namespace {
// What a small read fetches ahead.
constexpr size_t kBlockSize = 0x10000;
// One call reads or writes at most this much.
constexpr DWORD kMaxTransfer = 0x4000000;  // 64 MiB

// Puts exactly `n` bytes at the start of the open file `h`. `again`: bytes
// may be there already (a retried write), so it goes to the start first and
// cuts the file behind the new bytes. Failures name `path`.
RunError WriteFromStart(HANDLE h, const void* p, size_t n, bool again, const char* source, const WStr& path) {
    LARGE_INTEGER zero = {};
    if (again && !SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return SystemError(GetLastError(), source, path);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
        DWORD chunk = n > kMaxTransfer ? kMaxTransfer : (DWORD)n;
        DWORD written = 0;
        if (!WriteFile(h, b, chunk, &written, nullptr)) return SystemError(GetLastError(), source, path);
        if (written == 0) return SystemError(ERROR_DISK_FULL, source, path);
        b += written;
        n -= written;
    }
    if (again && !SetEndOfFile(h)) return SystemError(GetLastError(), source, path);
    return RunError::None();
}

bool MarkForDeletion(HANDLE h, bool mark) {
    FILE_DISPOSITION_INFO info = {mark};
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != FALSE;
}
}  // namespace

RunError BinaryFile::OpenRead(const WStr& path, const char* source) {
    Close(source);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE) return SystemError(GetLastError(), source, path);
    handle_.reset(h);
    if (!GetFileSizeEx(h, &size)) return SystemError(GetLastError(), source, path);
    size_ = (uint64_t)size.QuadPart;
    path_ = path;
    source_ = source;
    return RunError::None();
}

RunError BinaryFile::Close(const char* source) {
    block_.Clear();
    size_ = 0;
    if (!IsOpen()) return RunError::None();
    HANDLE h = handle_.release();
    if (!CloseHandle(h)) return SystemError(GetLastError(), source, path_);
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
        if (!ReadFile(handle_.get(), b, chunk, &got, &at)) return SystemError(GetLastError(), source_, path_);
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

namespace {
// Creates `path`, which must not exist yet, for writing, and marks it for
// deletion; `marked` tells whether the mark took. Shared for deletion only:
// Discard deletes it by name should it not be marked.
HANDLE CreateMarked(const wchar_t* path, bool& marked) {
    HANDLE h =
        CreateFileW(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    marked = h != INVALID_HANDLE_VALUE && MarkForDeletion(h, true);
    return h;
}

bool AlreadyThere(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }
// The digits of the temporary names: 0-9, then a-z.
wchar_t NameDigit(unsigned n) { return static_cast<wchar_t>(n < 10 ? L'0' + n : L'a' + n - 10); }
}  // namespace

RunError OutputFile::Open(const WStr& path, const char* source) {
    Discard();
    path_ = path;
    written_ = false;
    // A new destination is written as itself. CREATE_NEW decides in one
    // step: a file that is there, even one that appeared a moment ago, is
    // replaced the careful way below.
    HANDLE h = CreateMarked(path.c_str(), markedForDeletion_);
    DWORD error = GetLastError();
    direct_ = h != INVALID_HANDLE_VALUE;
    if (direct_) {
        handle_.reset(h);
        ownPath_ = path;
        return RunError::None();
    }
    if (!AlreadyThere(error)) return SystemError(error, source, path);
    size_t nameStart = path.size();
    while (nameStart > 0 && path[nameStart - 1] != L'\\' && path[nameStart - 1] != L'/') --nameStart;
    // "~qvat+" and two letters or digits, "~qvat+00" to "~qvat+zz", the first
    // one free: a name of its own, whatever the destination's length, never
    // one of the files being installed. A name that is taken (left by an
    // earlier try, or still pending deletion, which Windows answers with
    // "access denied") is passed over. The "+" keeps the name from being a
    // valid 8.3 name: looking for a new name that could be one, Wine works
    // out the short name of every long name in the directory, a cost that
    // grows with each file installed there.
    WStr temp(path.c_str(), nameStart);
    temp += "~qvat+00";
    wchar_t* last = const_cast<wchar_t*>(temp.c_str()) + nameStart + 6;  // its own buffer, changed in place
    for (unsigned i = 0; i < 36 * 36; ++i) {
        last[0] = NameDigit(i / 36);
        last[1] = NameDigit(i % 36);
        h = CreateMarked(temp.c_str(), markedForDeletion_);
        if (h != INVALID_HANDLE_VALUE) {
            handle_.reset(h);
            ownPath_ = static_cast<WStr&&>(temp);
            return RunError::None();
        }
        error = GetLastError();
        if (!AlreadyThere(error) && error != ERROR_ACCESS_DENIED) break;
    }
    return SystemError(error, source, path);
}

RunError OutputFile::WriteWhole(const void* p, size_t n, const char* source) {
    if (!IsOpen()) return RunError::Make(ErrNo::BadFileMode, Texts::ErrNoFileOpen, source);
    // The file starts empty: only a write after another one (a retry after a
    // partial write) has to go back and cut.
    const bool again = written_;
    written_ = true;
    return WriteFromStart(handle_.get(), p, n, again, source, path_);
}

namespace {
// Renames the open file `h` to `path`, replacing a file of that name,
// through the handle itself (no second open, as MoveFileEx needs). 0 or the
// system's error code.
DWORD RenameTo(HANDLE h, const WStr& path) {
    // FILE_RENAME_INFO in a string's buffer: its fields (zeroed), then the
    // name and its terminator.
    constexpr size_t kHead = offsetof(FILE_RENAME_INFO, FileName) / sizeof(wchar_t);
    static_assert(offsetof(FILE_RENAME_INFO, FileName) % sizeof(wchar_t) == 0, "the name follows the fields");
    WStr buffer;
    wchar_t* b = buffer.Reserve(kHead + path.size());
    memcpy(b + kHead, path.c_str(), path.size() * sizeof(wchar_t));
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(b);
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = (DWORD)(path.size() * sizeof(wchar_t));
    return SetFileInformationByHandle(h, FileRenameInfo, rename, (DWORD)((kHead + path.size() + 1) * sizeof(wchar_t)))
               ? 0
               : GetLastError();
}
}  // namespace

RunError OutputFile::Close(const char* source) {
    if (!IsOpen()) return RunError::None();
    HANDLE h = handle_.get();
    if (markedForDeletion_) {
        if (!MarkForDeletion(h, false)) return SystemError(GetLastError(), source, path_);
        markedForDeletion_ = false;
    }
    if (!direct_) {
        // The file written aside replaces the destination, which was there
        // at the open; a hidden or system one hands that on to it.
        const DWORD old = GetFileAttributesW(path_.c_str());
        const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
        FILE_BASIC_INFO basic = {};  // times 0: left as they are
        basic.FileAttributes = old == INVALID_FILE_ATTRIBUTES ? 0 : old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        DWORD error = 0;
        if (basic.FileAttributes) {
            basic.FileAttributes |= FILE_ATTRIBUTE_ARCHIVE;  // what a new file gets
            if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) error = GetLastError();
        }
        // A read-only file is replaced as any other: Windows renames nothing
        // over it, so its attribute goes first (Wine would replace it as it
        // is). Should the rename fail, it gets it back, unchanged.
        if (!error && readOnly && !SetFileAttributesW(path_.c_str(), old & ~FILE_ATTRIBUTE_READONLY))
            error = GetLastError();
        if (!error) {
            error = RenameTo(h, path_);
            if (error && readOnly) SetFileAttributesW(path_.c_str(), old);
        }
        if (error) {
            markedForDeletion_ = MarkForDeletion(h, true);
            return SystemError(error, source, path_);
        }
    }
    if (!CloseHandle(handle_.release())) return SystemError(GetLastError(), source, path_);
    return RunError::None();
}

HANDLE HoldFileHolding(const WStr& path, const Bytes& content) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    // Read back through the handle that holds it: from here on it cannot
    // change, so what was compared is what will be loaded.
    const size_t n = content.size();
    LARGE_INTEGER size;
    Bytes now;
    bool same = GetFileSizeEx(h, &size) && (uint64_t)size.QuadPart == n && now.Resize(n);
    for (size_t at = 0; same && at < n;) {
        DWORD got = 0;
        const DWORD chunk = n - at > kMaxTransfer ? kMaxTransfer : (DWORD)(n - at);
        same = ReadFile(h, now.data() + at, chunk, &got, nullptr) && got != 0;
        at += got;
    }
    if (same && memcmp(now.data(), content.data(), n) == 0) return h;
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

void OutputFile::Discard() {
    if (!IsOpen()) return;
    if (!markedForDeletion_) DeleteFileW(ownPath_.c_str());
    handle_.reset();
}
