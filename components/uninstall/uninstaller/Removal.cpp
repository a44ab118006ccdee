#include "Removal.h"

#include <string.h>

#include "UninstallTexts.h"
#include "archive/Crc32.h"
#include "common/Texts.h"
#include "system/FileSystem.h"
#include "system/PathRules.h"
#include "system/PeLibrary.h"
#include "system/RegisterServer.h"
#include "system/SystemError.h"

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kSharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

namespace {
const char* const source = UninstallTexts::Source;
// Read a block at a time; a file up to this size is held whole when it may
// be a library, for its unregistration (a larger one is deleted without).
constexpr DWORD kReadBlock = 0x10000;
constexpr uint32_t kLargestImage = 64u << 20;
// The libraries a library imports that are held while it is unregistered.
constexpr size_t kHelpersHeld = 16;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDirectory(const WStr& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The decompression library stays in the system directory for every setup
// that comes after: no product owns it.
bool IsDecompressionLibrary(const FileEntry& e) {
    static const wchar_t name[] = L"zlib2.dll";
    return e.toSystemDir && SameName(e.name.c_str(), e.name.size(), name, sizeof name / sizeof *name - 1);
}

bool MarkForDeletion(HANDLE h) {
    FILE_DISPOSITION_INFO info = {TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != FALSE;
}

// The shared files' count of `path`: false when there is none (or none that
// is a count).
bool ReadSharedCount(HKEY key, const WStr& path, DWORD& count) {
    DWORD type = 0, size = sizeof count;
    return RegQueryValueExW(key, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof count;
}
}  // namespace

FileEntry EntryOf(const UninstallData& data, size_t i) {
    const UninstallEntry& e = data.Entry(i);
    FileEntry f;
    f.toSystemDir = e.toSystemDir;
    f.name = data.EntryName(i);
    f.size = e.size;
    f.crc32 = e.crc32;
    return f;
}

const wchar_t* LeafOf(const WStr& name) {
    size_t start = name.size();
    while (start > 0 && !IsSeparator(name[start - 1])) --start;
    return name.c_str() + start;
}

bool FoldersExist(const WStr& dir, const WStr& name) {
    if (!IsDirectory(dir)) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (IsSeparator(name[i]) && !IsDirectory(dir + WStr(name.c_str(), i))) return false;
    return true;
}

FileState OpenHeld(const HeldFolders& folders, const wchar_t* leaf, bool whole, HeldFile& out, DWORD& error) {
    // Deletion is asked for now, so that the file deleted is the one
    // checked; the loader, which opens a library sharing deletion, may still
    // load it for its unregistration.
    out.handle.reset(CreateFileW(folders.Resolve(leaf).c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out.handle) {
        error = GetLastError();
        return IsGone(error) ? FileState::Gone : FileState::Failed;
    }
    HANDLE h = out.handle.get();
    DWORD attributes;
    LARGE_INTEGER size;
    if (!IsPlainAt(h, folders.Expected(leaf)) || !AttributesOf(h, attributes) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(h, &size) || size.QuadPart > 0xFFFFFFFFll)
        return FileState::Changed;
    out.size = static_cast<uint32_t>(size.QuadPart);
    out.crc32 = 0;
    uint8_t head[2] = {};
    DWORD got = 0;
    if (!ReadFile(h, head, sizeof head, &got, nullptr)) {
        error = GetLastError();
        return FileState::Failed;
    }
    const bool keep = out.size <= kLargestImage && (whole || (got == 2 && head[0] == 'M' && head[1] == 'Z'));
    Bytes block;
    if (!block.Resize(keep ? out.size : kReadBlock)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return FileState::Failed;
    }
    memcpy(block.data(), head, got < block.size() ? got : block.size());
    out.crc32 = ContinueCrc32(0, head, got);
    uint32_t at = got;
    while (at < out.size) {
        uint8_t* into = keep ? block.data() + at : block.data();
        const uint32_t left = out.size - at;
        const DWORD want = keep ? left : (left < kReadBlock ? left : kReadBlock);
        if (!ReadFile(h, into, want, &got, nullptr)) {
            error = GetLastError();
            return FileState::Failed;
        }
        if (got == 0) return FileState::Changed;  // shorter than it said: changing under us
        out.crc32 = ContinueCrc32(out.crc32, into, got);
        at += got;
    }
    if (keep) out.image.Swap(block);
    return FileState::Opened;
}

void Removal::Keep(const WStr& path) {
    log_.Write(UninstallTexts::LogKept, path);
    kept_ += L"\r\n";
    kept_ += path;
}

void Removal::Fail(const WStr& what, const RunError& e) {
    WStr line = what;
    line += L" (";
    line += WStr::FromInt(e.Number);
    line += L": ";
    line += e.Description;
    line += L")";
    log_.Write(UninstallTexts::LogFailed, line);
    failed_ += L"\r\n";
    failed_ += what;
}

bool Removal::Delete(HeldFile& file, const WStr& path) {
    HANDLE h = file.handle.get();
    // Windows deletes no read-only file; the attribute goes first.
    DWORD attributes;
    if (AttributesOf(h, attributes) && (attributes & FILE_ATTRIBUTE_READONLY)) {
        BasicInfoWords basic = {};
        basic[kAttributesWord] = (attributes & ~FILE_ATTRIBUTE_READONLY) ? attributes & ~FILE_ATTRIBUTE_READONLY
                                                                         : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(h, FileBasicInfo, basic, sizeof basic);
    }
    if (!MarkForDeletion(h)) {
        Fail(path, LastSystemError(source, path));
        return false;
    }
    file.handle.reset();  // the file goes with its last handle
    log_.Write(UninstallTexts::LogRemoved, path);
    return true;
}

void Removal::RemoveEntries() {
    for (size_t i = data_.EntryCount(); i-- > 0;) RemoveEntry(EntryOf(data_, i));
    folders_.Release();
}

// A file of the system directory may be another product's as well: the
// shared files' count says how many products installed it, and the file
// goes only with the last of them. One that has no count is kept: nothing
// tells that no other product needs it.
void Removal::RemoveEntry(const FileEntry& e) {
    if (!IsContainedRelativeName(e.name)) {
        Fail(e.name, RunError::Make(ErrNo::UnsafeFileName, UninstallTexts::UnsafeName, source));
        return;
    }
    if (IsDecompressionLibrary(e)) return;
    const WStr& dir = e.toSystemDir ? systemDir_ : installDir_;
    if (dir.empty()) return;  // the install folder is not known: nothing of it is there to remove
    const WStr path = dir + e.name;
    UniqueRegistryKey shared;
    if (e.toSystemDir) {
        HKEY key = nullptr;
        DWORD count = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) ==
            ERROR_SUCCESS)
            shared.reset(key);
        if (!shared || !ReadSharedCount(key, path, count) || count > 1) {
            if (shared && count > 1) {
                --count;
                RegSetValueExW(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
            }
            log_.Write(UninstallTexts::LogStillUsed, path);
            return;
        }
    }
    HeldFile file;
    DWORD error = 0;
    FileState state = FileState::Gone;
    if (FoldersExist(dir, e.name)) {
        // A folder on the way that leads elsewhere (a link put in its place)
        // is not entered: what lies there is not the product's file at its
        // place, and stays as a changed one does.
        const RunError entered = folders_.Enter(dir, e.name, source);
        if (entered.Is(ErrNo::PathRedirected)) {
            state = FileState::Changed;
        } else if (entered.failed()) {
            Fail(path, entered);
            return;
        } else {
            state = OpenHeld(folders_, LeafOf(e.name), false, file, error);
        }
    }
    if (state == FileState::Failed) {
        Fail(path, SystemError(error, source, path));
        return;
    }
    if (state == FileState::Opened && (file.size != e.size || file.crc32 != e.crc32)) state = FileState::Changed;
    if (state == FileState::Changed) Keep(path);
    if (state == FileState::Opened) {
        if (!file.image.empty() && IsLibraryWithExports(file.image.data(), file.image.size()))
            Unregister(path, &e, file.image, e.toSystemDir);
        if (!Delete(file, path)) return;  // counted still, as it is still there
    }
    if (shared) RegDeleteValueW(shared.get(), path.c_str());
}

// The libraries that `image` imports from its own folder (entry `entry`),
// held as `helpers` while it is unregistered: each must be an entry of this
// product in that folder, still holding its installed bytes. Anyone who may
// write there could have put a library of such a name beside it, and it
// would run with the uninstaller's rights.
bool Removal::HeldHelpersFor(const FileEntry* entry, const Bytes& image, UniqueFile* helpers, size_t room) {
    const size_t folderLength = static_cast<size_t>(LeafOf(entry->name) - entry->name.c_str());
    Bytes names;  // each followed by a zero byte
    AppendImportNames(image.data(), image.size(), names);
    size_t held = 0;
    for (size_t at = 0; at < names.size(); at += strlen((const char*)names.data() + at) + 1) {
        const WStr name((const char*)names.data() + at);  // ASCII, as Windows' names of libraries are
        if (GetFileAttributesW(folders_.Resolve(name.c_str()).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        WStr wanted(entry->name.c_str(), folderLength);
        wanted += name;
        const UninstallEntry* helper = nullptr;
        for (size_t i = 0; i < data_.EntryCount() && !helper; ++i)
            if (!data_.Entry(i).toSystemDir && SameName(data_.EntryName(i), wanted)) helper = &data_.Entry(i);
        if (!helper || held == room) return false;
        HeldFile file;
        DWORD error;
        if (OpenHeld(folders_, name.c_str(), false, file, error) != FileState::Opened || file.size != helper->size ||
            file.crc32 != helper->crc32)
            return false;
        helpers[held++] = static_cast<UniqueFile&&>(file.handle);
    }
    return true;
}

void Removal::Unregister(const WStr& path, const FileEntry* entry, const Bytes& image, bool inSystemDir) {
    UniqueFile helpers[kHelpersHeld];
    if (!inSystemDir && !HeldHelpersFor(entry, image, helpers, kHelpersHeld)) {
        log_.Write(UninstallTexts::LogNotUnregistered, path);
        return;
    }
    unsigned long result = 0;
    const bool ran = RegisterServer(path, false, &image, &result, &end_);  // result not examined
    log_.Write(ran ? UninstallTexts::LogUnregistered : UninstallTexts::LogNotUnregistered, path);
    if (ran) log_.Write(Texts::LogResult, WStr::FromInt(static_cast<long>(result)));
}

// The component's file is its library followed by the uninstall data it
// registered; it is this product's when those are the data the uninstaller
// has, entry for entry. Its imports are checked as those of any library in
// the install folder, against an entry of its own.
void Removal::RemoveComponent() {
    static const wchar_t leaf[] = L"qvuninst.dll";
    if (installDir_.empty() || !IsDirectory(installDir_)) return;
    const WStr path = installDir_ + leaf;
    const RunError entered = folders_.Enter(installDir_, WStr(leaf), source);
    if (entered.failed()) {
        Fail(path, entered);
        return;
    }
    HeldFile file;
    DWORD error = 0;
    const FileState state = OpenHeld(folders_, leaf, true, file, error);
    if (state == FileState::Gone) return;
    if (state == FileState::Failed) {
        Fail(path, SystemError(error, source, path));
        return;
    }
    size_t at = 0, length = 0;
    UninstallData own;
    bool same = state == FileState::Opened && !file.image.empty() &&
                FindUninstallOverlay(file.image.data(), file.image.size(), at, length) &&
                ParseUninstallData(file.image.data() + at, length, own) && own.Title == data_.Title &&
                own.EntryCount() == data_.EntryCount();
    for (size_t i = 0; same && i < own.EntryCount(); ++i) {
        const UninstallEntry &a = own.Entry(i), &b = data_.Entry(i);
        same = a.toSystemDir == b.toSystemDir && a.size == b.size && a.crc32 == b.crc32 &&
               own.EntryName(i) == data_.EntryName(i);
    }
    if (!same) {
        Keep(path);
        return;
    }
    if (IsLibraryWithExports(file.image.data(), file.image.size())) {
        FileEntry self;
        self.name = WStr(leaf);
        Unregister(path, &self, file.image, false);
    }
    Delete(file, path);
}

// Through the held folders above it, opened as itself: a link in its place
// is neither followed nor removed. Windows removes a folder only when it is
// empty; whether it went is asked afterwards, as a system that removes it
// at the close (Wine) cannot tell before.
void Removal::RemoveFolder(const WStr& relative) {
    if (!FoldersExist(installDir_, relative + WStr(L"\\"))) return;
    if (folders_.Enter(installDir_, relative, source).failed()) return;
    const wchar_t* leaf = LeafOf(relative);
    UniqueFile folder(CreateFileW(folders_.Resolve(leaf).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder || !IsPlainAt(folder.get(), folders_.Expected(leaf)) || !MarkForDeletion(folder.get())) return;
    folder.reset();
    const WStr path = installDir_ + relative;
    if (!IsDirectory(path)) log_.Write(UninstallTexts::LogRemoved, path + WStr(L"\\"));
}

void Removal::RemoveFolders() {
    if (installDir_.empty()) return;
    for (size_t i = data_.EntryCount(); i-- > 0;) {
        const FileEntry e = EntryOf(data_, i);
        if (e.toSystemDir || !IsContainedRelativeName(e.name)) continue;
        for (size_t end = static_cast<size_t>(LeafOf(e.name) - e.name.c_str()); end > 0;) {
            RemoveFolder(WStr(e.name.c_str(), end - 1));
            --end;
            while (end > 0 && !IsSeparator(e.name[end - 1])) --end;
        }
    }
    folders_.Release();
    // The install folder itself, unless it is a link (it was chosen as a
    // folder) or no longer there.
    const WStr dir(installDir_.c_str(), installDir_.size() - 1);
    UniqueFile folder(CreateFileW(dir.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD attributes;
    if (!folder || !AttributesOf(folder.get(), attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) || !MarkForDeletion(folder.get()))
        return;
    folder.reset();
    if (!IsDirectory(installDir_)) log_.Write(UninstallTexts::LogRemoved, installDir_);
}
