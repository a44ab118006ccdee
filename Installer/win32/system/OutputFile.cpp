#include "OutputFile.h"

#include <stddef.h>
#include <string.h>

#include "common/Texts.h"
#include "system/FileSystem.h"
#include "system/PathRules.h"
#include "system/PeLibrary.h"
#include "system/RegisterServer.h"
#include "system/SystemError.h"

namespace {
const char* const source = Texts::SourceInstallation;
// One call writes at most this much: small enough for the progress bar to
// move steadily through a large file, large enough to cost nothing in
// system calls.
constexpr DWORD kWriteBlock = 0x100000;  // 1 MiB
// A written file is read back for its registration in blocks of this size.
constexpr size_t kCompareBlock = 0x10000;

bool MarkForDeletion(HANDLE h, bool mark) {
    FILE_DISPOSITION_INFO info = {mark};
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != FALSE;
}

// Creates `path`, which must not exist yet, for writing, and marks it for
// deletion; `marked` tells whether the mark took. Shared for deletion only:
// Discard deletes it by name should it not be marked.
HANDLE CreateMarked(const wchar_t* path, bool& marked) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    marked = h != INVALID_HANDLE_VALUE && MarkForDeletion(h, true);
    return h;
}

// OpenExisting's answer for a destination that leads elsewhere.
constexpr DWORD kRedirected = ~(DWORD)0;

bool AlreadyThere(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }
// The digits of the temporary names: 0-9, then a-z.
wchar_t NameDigit(unsigned n) { return static_cast<wchar_t>(n < 10 ? L'0' + n : L'a' + n - 10); }

// Sets the attributes of the open file `h` (0 would leave them as they are).
bool SetAttributesOf(HANDLE h, DWORD attributes) {
    BasicInfoWords basic = {};  // times 0: left as they are
    basic[kAttributesWord] = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, basic, sizeof basic) != FALSE;
}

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

const wchar_t* LeafOf(const WStr& name) {
    size_t start = name.size();
    while (start > 0 && name[start - 1] != L'\\' && name[start - 1] != L'/') --start;
    return name.c_str() + start;
}
}  // namespace

RunError OutputFile::OpenOutput(const WStr& dir, const WStr& name) {
    DiscardOutput();
    held_.reset();
    path_ = dir + name;
    written_ = false;
    RunError e = folders_.Enter(dir, name, source);
    if (e.failed()) return e;
    target_ = folders_.Resolve(LeafOf(name));
    expected_ = folders_.Expected(LeafOf(name));
    // A new destination is written as itself. CREATE_NEW decides in one
    // step: a file that is there, even one that appeared a moment ago, is
    // replaced the careful way below; so is a link, which CREATE_NEW never
    // follows.
    HANDLE h = CreateMarked(target_.c_str(), markedForDeletion_);
    const DWORD error = GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
        handle_.reset(h);
        ownPath_ = target_;
        direct_ = true;
        // Made through the held folders, it is where it should be, unless a
        // folder became a link in the moment between: then it goes again.
        if (!IsPlainAt(h, expected_, true)) {
            DiscardOutput();
            return RedirectedPathError(path_, Texts::FileLabel, source);
        }
        return e;
    }
    if (!AlreadyThere(error)) return SystemError(error, source, path_);
    direct_ = false;
    const DWORD existing = OpenExisting();
    return existing ? ExistingError(existing) : CreateTemporary();
}

// The older destination, opened as itself (a link there is refused, never
// followed) with no more rights than its attributes need, so that it can be
// opened while another program uses it. 0, the system's error, or
// kRedirected when the name leads elsewhere: to what a link points to, or to
// another long name whose short name it is, which would have two entries
// land in one file.
DWORD OutputFile::OpenExisting() {
    existing_.reset(CreateFileW(target_.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!existing_) return GetLastError();
    if (IsPlainAt(existing_.get(), expected_)) return 0;
    existing_.reset();
    return kRedirected;
}

RunError OutputFile::ExistingError(DWORD error) const {
    return error == kRedirected ? RedirectedPathError(path_, Texts::FileLabel, source)
                                : SystemError(error, source, path_);
}

// "~qvat+" and two letters or digits, "~qvat+00" to "~qvat+zz", the first one
// free: a name of its own, whatever the destination's length, never one of
// the files being installed. A name that is taken (left by an earlier try,
// or still pending deletion, which Windows answers with "access denied") is
// passed over. The "+" keeps the name from being a valid 8.3 name: looking
// for a new name that could be one, Wine works out the short name of every
// long name in the directory, a cost that grows with each file installed
// there. Made through the held folders' resolved path, which no path limit
// of the user's path restricts.
RunError OutputFile::CreateTemporary() {
    WStr temp = folders_.Resolve(L"~qvat+00");
    wchar_t* last = const_cast<wchar_t*>(temp.c_str()) + temp.size() - 2;  // its own buffer, changed in place
    DWORD error = 0;
    for (unsigned i = 0; i < 36 * 36; ++i) {
        last[0] = NameDigit(i / 36);
        last[1] = NameDigit(i % 36);
        HANDLE h = CreateMarked(temp.c_str(), markedForDeletion_);
        if (h != INVALID_HANDLE_VALUE) {
            handle_.reset(h);
            ownPath_ = static_cast<WStr&&>(temp);
            if (!IsPlainAt(h, folders_.Expected(last - 6), true)) {
                DiscardOutput();
                return RedirectedPathError(path_, Texts::FileLabel, source);
            }
            return RunError::None();
        }
        error = GetLastError();
        if (!AlreadyThere(error) && error != ERROR_ACCESS_DENIED) return SystemError(error, source, path_);
    }
    // Every name taken: say so, and where, rather than report the last name's
    // "file exists" as if the destination were in the way.
    RunError e = RunError::Make(ErrNo::NoTemporaryName, Texts::ErrNoTemporaryName, source);
    AppendFileName(e.Description, path_);
    return e;
}

RunError OutputFile::WriteOutput(const Bytes& data) {
    if (!IsOpen()) return RunError::Make(ErrNo::BadFileMode, Texts::ErrNoFileOpen, source);
    // The file starts empty: only a write after another one (a retry after a
    // partial write) has to go back to the start and cut behind the new
    // bytes.
    const bool again = written_;
    written_ = true;
    HANDLE h = handle_.get();
    LARGE_INTEGER zero = {};
    if (again && !SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return LastSystemError(source, path_);
    const uint8_t* b = data.data();
    size_t n = data.size();
    while (n > 0) {
        DWORD chunk = n > kWriteBlock ? kWriteBlock : (DWORD)n;
        DWORD written = 0;
        if (!WriteFile(h, b, chunk, &written, nullptr)) return LastSystemError(source, path_);
        if (written == 0) return SystemError(ERROR_DISK_FULL, source, path_);
        b += written;
        n -= written;
        if (progress_) progress_->Written(data.size() - n, data.size());
    }
    if (again && !SetEndOfFile(h)) return LastSystemError(source, path_);
    return RunError::None();
}

RunError OutputFile::CloseOutput() {
    if (!IsOpen()) return RunError::None();
    HANDLE h = handle_.get();
    if (markedForDeletion_) {
        if (!MarkForDeletion(h, false)) return LastSystemError(source, path_);
        markedForDeletion_ = false;
    }
    if (!direct_) {
        // A retry after a failed rename opens the older destination again;
        // one that has gone meanwhile leaves nothing to replace.
        DWORD error = existing_ ? 0 : OpenExisting();
        if (error == ERROR_FILE_NOT_FOUND) error = 0;
        DWORD old = 0;
        if (!error && existing_) AttributesOf(existing_.get(), old);
        // The file written aside replaces the destination; a hidden or system
        // one hands that on to it.
        const DWORD kept = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (!error && kept && !SetAttributesOf(h, kept | FILE_ATTRIBUTE_ARCHIVE)) error = GetLastError();
        // A read-only file is replaced as any other: Windows renames nothing
        // over it, so its attribute goes first, through the handle that is
        // the destination itself (Wine would replace it as it is). Should the
        // rename fail, it gets it back, unchanged.
        const bool readOnly = old & FILE_ATTRIBUTE_READONLY;
        if (!error && readOnly && !SetAttributesOf(existing_.get(), old & ~FILE_ATTRIBUTE_READONLY))
            error = GetLastError();
        // A file still open cannot be replaced by a rename.
        existing_.reset();
        if (!error) error = RenameTo(h, target_);
        if (error) {
            if (readOnly && OpenExisting() == 0) SetAttributesOf(existing_.get(), old);
            markedForDeletion_ = MarkForDeletion(h, true);
            return ExistingError(error);
        }
    }
    if (!CloseHandle(handle_.release())) return LastSystemError(source, path_);
    return RunError::None();
}

RunError OutputFile::HoldWritten(const Bytes& content) {
    held_.reset(CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held_) return LastSystemError(source, path_);
    // Read back through the handle that holds it, a block at a time: from
    // here on it cannot change, so what was compared is what will be loaded.
    const size_t n = content.size();
    LARGE_INTEGER size;
    bool same = IsPlainAt(held_.get(), expected_) && GetFileSizeEx(held_.get(), &size) && (uint64_t)size.QuadPart == n;
    Bytes block;
    if (same && !block.Resize(n < kCompareBlock ? n : kCompareBlock))
        return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source);
    for (size_t at = 0; same && at < n;) {
        DWORD got = 0;
        const DWORD want = n - at < block.size() ? (DWORD)(n - at) : (DWORD)block.size();
        if (!ReadFile(held_.get(), block.data(), want, &got, nullptr)) return LastSystemError(source, path_);
        same = got != 0 && memcmp(block.data(), content.data() + at, got) == 0;
        at += got;
    }
    if (same) return RunError::None();
    held_.reset();
    RunError e = RunError::Make(ErrNo::ChangedAfterWriting, Texts::ErrChangedAfterWriting, source);
    AppendFileName(e.Description, path_);
    return e;
}

void OutputFile::DiscardOutput() {
    existing_.reset();
    if (!IsOpen()) return;
    if (!markedForDeletion_) DeleteFileW(ownPath_.c_str());
    handle_.reset();
}

// The library at `path`, just written and held, loads for its registration
// what it imports (and delay-imports) first from its own folder: there,
// each must be a library this run wrote and holds, or the registration is
// refused. Anyone may have put a file of such a name into a folder before
// the run (a folder under C:\ others can write, an older copy of the
// product), and it would run with the installer's rights. Names not found
// in the folder come from the system directory, or the load fails. In the
// system directory itself that is where the loader would look in any case,
// and only administrators put files there.
void OutputFile::CheckImports(const WStr& path, const Bytes& content, RunError& e) {
    const WStr folder(path.c_str(), static_cast<size_t>(LeafOf(path) - path.c_str()));
    if (folder == systemDir_) return;
    Bytes names;  // each followed by a zero byte
    AppendImportNames(content.data(), content.size(), names);
    for (size_t at = 0; at < names.size(); at += strlen((const char*)names.data() + at) + 1) {
        const WStr name((const char*)names.data() + at);  // ASCII, as Windows' names of libraries are
        const WStr found = folders_.Resolve(name.c_str());
        if (!IsOurs(found) && GetFileAttributesW(found.c_str()) != INVALID_FILE_ATTRIBUTES) {
            e = RunError::Make(ErrNo::ForeignLibrary, Texts::ErrForeignLibrary, source);
            AppendFileName(e.Description, folder + name);
            return;
        }
    }
}

// Whether `path` (through the held folders) is a library this run wrote and
// holds, letter case aside.
bool OutputFile::IsOurs(const WStr& path) const {
    for (size_t at = 0, end; at < ours_.size(); at = end + 1) {
        for (end = at; ours_[end] != L'|'; ++end) {}
        if (CompareStringOrdinal(ours_.c_str() + at, (int)(end - at), path.c_str(), (int)path.size(), TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

RunError OutputFile::RegisterWrittenFile(const WStr& path, const Bytes& content) {
    if (!IsLibraryWithExports(content.data(), content.size())) return RunError::None();
    RunError e = HoldWritten(content);
    if (e.failed()) return e;
    // Held until the program ends, it is one of this run's libraries, which
    // another's registration may load.
    held_.release();
    ours_ += target_;
    ours_ += L'|';
    CheckImports(path, content, e);
    if (e.failed()) return e;
    // How it went, in the log: the entry point's result, or that it did not
    // run (no library, no entry point, or not in time).
    unsigned long result = 0;
    const bool ran = RegisterServer(path, true, nullptr, &result, end_);  // result not examined
    if (log_) {
        log_->Write(ran ? Texts::LogRegistered : Texts::LogNotRegistered, path);
        if (ran) log_->Write(Texts::LogResult, WStr::FromInt(static_cast<long>(result)));
    }
    return e;
}

WStr OutputFile::SystemDirectory() {
    WStr dir = GetSystemDir();
    systemDir_ = AddBackslash(dir);
    return dir;
}
// Held as soon as it is there: the folder made or found now is the one the
// files go into. Should that fail, the first file's open says why.
void OutputFile::MakeDirectoryPath(const WStr& dirString) {
    MakeSureDirectoryPathExists(dirString);
    if (folders_.Enter(dirString, WStr(), source).ok()) folders_.Pin();
}
